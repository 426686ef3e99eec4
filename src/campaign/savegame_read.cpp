// Reading a savegame's game state (the header is read by the start-up's
// check). The file comes from outside: every count is checked against the
// bytes left before anything is allocated for it, a negative count or a
// read past the end is the fatal "Load error: damaged savegame %s at byte
// %d" (the byte where the damaged value starts), and ids that name records
// the module does not have are taken out before anything walks them. Values
// that the game could not hold (a stack's counts, a troop's level, ids and
// counts past kSavegameBounds, savegame.h) are damage too: the campaign's
// arithmetic and its tables are sound only within their ranges.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "base/byte_stream.h"
#include "base/clocks.h"
#include "base/log.h"
#include "base/stream.h"
#include "campaign/game.h"
#include "campaign/party_id_check.h"
#include "campaign/savegame.h"
#include "module/item_kind.h"
#include "module/module_files.h"
#include "module/party_template.h"
#include "module/skill.h"
#include "module/troop.h"
#include "script/registers.h"
#include "settings/config.h"

namespace {

// The smallest saved forms, for the count checks.
constexpr int64_t kSavedSlotsMin = 4;
constexpr int64_t kSavedQuestMin = 4 + 4 + 4 + 4 + 3 * 4 + NoteBlock::kMinSavedBytes + kSavedSlotsMin;
constexpr int64_t kSavedTemplateMin = 3 * 4 + kSavedSlotsMin;
constexpr int64_t kSavedTroopMin = kSavedSlotsMin + Troop::kAttributes * 4 + Troop::kProficiencies * 4 +
                                   Troop::kSkillWords * 4 + NoteBlock::kMinSavedBytes + 8 + 5 * 4 + 4;
constexpr int64_t kSavedTriggerBytes = 4 + 3 * 8;
constexpr int64_t kSavedSimpleTriggerBytes = 8;
constexpr int64_t kSavedPoolEntryMin = 4;

constexpr uint32_t kQuestStatusBits =
    Quest::kActive | Quest::kCompleted | Quest::kSucceeded | Quest::kFailed | Quest::kConcluded;

// Reads the game state from the BinaryReader's whole file in place through a
// ByteReader; the sections still read through the Stream interface
// (the triggers) take the file reader at the cursor (atStream) and
// hand the cursor back (fromStream). finish() leaves the file reader's
// cursor after what was read.
class StateReader {
 public:
  explicit StateReader(BinaryReader& file)
      : file_(file),
        in_(file.buffer().data(), static_cast<uint32_t>(file.buffer().length()), file.buffer().readPos()) {}

  [[noreturn]] void damaged(uint32_t at) const {
    fatalError("Load error: damaged savegame %s at byte %d", file_.fileName().c_str(), static_cast<int32_t>(at));
  }
  uint32_t pos() const { return in_.pos(); }
  int64_t left() const { return in_.bytesLeft(); }
  // After a section read through the file reader: either reader failed.
  void check(uint32_t at) const {
    if (!in_.isOk() || !file_.isOk()) damaged(at);
  }
  // After a value read in place; the file reader only changes in the
  // sections read through it, each checked at its end.
  void checkBytes(uint32_t at) const {
    if (!in_.isOk()) damaged(at);
  }

  int32_t i32() {
    const uint32_t at = pos();
    int32_t v = 0;
    in_.readInt32(v);
    checkBytes(at);
    return v;
  }
  uint32_t u32() {
    const uint32_t at = pos();
    uint32_t v = 0;
    in_.readUInt32(v);
    checkBytes(at);
    return v;
  }
  int64_t i64() {
    const uint32_t at = pos();
    int64_t v = 0;
    in_.readInt64(v);
    checkBytes(at);
    return v;
  }
  uint64_t u64() {
    const uint32_t at = pos();
    uint64_t v = 0;
    in_.readUInt64(v);
    checkBytes(at);
    return v;
  }
  float f32() {
    const uint32_t at = pos();
    float v = 0.0f;
    in_.readFloat(v);
    checkBytes(at);
    return v;
  }
  bool boolean() {
    const uint32_t at = pos();
    bool v = false;
    in_.readBool(v);
    checkBytes(at);
    return v;
  }
  void str(EngineString& out) {
    const uint32_t at = pos();
    in_.readString(out);
    checkBytes(at);
  }

  // A count (i32, or u32 when isUnsigned) of items that take at least
  // bytesPerItem each: negative, or more than the bytes left hold, is damage.
  int32_t count(int64_t bytesPerItem, bool isUnsigned = false) {
    const uint32_t at = pos();
    const int64_t n = isUnsigned ? static_cast<int64_t>(u32()) : static_cast<int64_t>(i32());
    if (n < 0 || n > INT32_MAX || n * bytesPerItem > left()) damaged(at);
    return static_cast<int32_t>(n);
  }
  // The same check on the count at the cursor, which a record reader of
  // its own then reads; also damage above most.
  void peekCount(int64_t bytesPerItem, int32_t most = INT32_MAX) {
    const uint32_t at = pos();
    if (left() < 4) damaged(at);
    int32_t n = 0;
    std::memcpy(&n, in_.cursorBytes(), 4);
    if (n < 0 || n > most || static_cast<int64_t>(n) * bytesPerItem > left() - 4) damaged(at);
  }
  // The i32 that starts `offset` bytes after the cursor, which a record
  // reader of its own then reads: damage when the file ends before it, or
  // it lies outside 0..most.
  void peekBounded(uint32_t offset, int32_t most) {
    const uint32_t at = pos() + offset;
    if (left() < static_cast<int64_t>(offset) + 4) damaged(at);
    int32_t v = 0;
    std::memcpy(&v, in_.cursorBytes() + offset, 4);
    if (v < 0 || v > most) damaged(at);
  }
  // A module record count: damage first, then the Part's fatal error when
  // the file holds more records than the module.
  int32_t recordCount(int64_t bytesPerItem, const char* kind, size_t moduleCount) {
    const int32_t n = count(bytesPerItem);
    if (static_cast<size_t>(n) > moduleCount) {
      fatalError("Load error: Number of %s in file: %d, exceeds %d", kind, n, static_cast<int32_t>(moduleCount));
    }
    return n;
  }

  // Inlined at each of its few hundred calls a load (most read a count of
  // 0): a call of its own cost as much again.
  [[gnu::always_inline]] void slots(SlotVector& out) {
    // Most are empty: a count of 0 that is there is taken with one look (a
    // reader that ran out has no bytes left, and goes the checked way).
    if (left() >= 4) [[likely]] {
      uint32_t n = 0;
      std::memcpy(&n, in_.cursorBytes(), 4);
      if (n == 0) {
        in_.advance(4);
        out.clear();
        return;
      }
    }
    const uint32_t at = pos();
    const int32_t n = count(8, true);
    if (n > kSavegameBounds.slots) damaged(at);
    if (n == 0) {
      out.clear();
      return;
    }
    out.resize(n);
    // The count is checked against the bytes left: the values are there.
    for (int32_t i = 0; i < n; ++i) {
      int64_t v = 0;
      in_.readInt64(v);
      out.set(i, v);
    }
  }
  void notes(NoteBlock& out) {
    const uint32_t at = pos();
    if (left() < NoteBlock::kMinSavedBytes) damaged(at);
    out.read(in_);
    checkBytes(at);
  }

  ByteReader& bytes() { return in_; }
  BinaryReader& atStream() {
    file_.buffer().setReadPos(in_.pos());
    return file_;
  }
  void fromStream() { in_.seek(file_.buffer().readPos()); }
  void finish() { file_.buffer().setReadPos(in_.pos()); }

 private:
  BinaryReader& file_;
  ByteReader in_;
};

// A troop's level lies on the level table (0 to 63), or at most at the
// module's own level for a troop that the module puts above the table.
static_assert(kSavegameBounds.troopLevel == static_cast<int32_t>(std::tuple_size_v<decltype(gTroopLevelXp)>) - 1,
              "the saved level's bound is the level table's top");

void readGameValues(StateReader& r, Game& g) {
  // Any stamp: a script may set the campaign clock to any value, which
  // puts the calendar's elapsed hours anywhere (the save writes what the
  // game holds), and the tick and the calendar's readers take any.
  g.calendarTimer.stamp = r.i64();
  g.hoursPassed = r.i32();
  g.daysPassed = r.i32();
  g.weeksPassed = r.i32();
  g.monthsPassed = r.i32();
  g.yearsPassed = r.i32();
  r.i32();
  g.cloudAmount = r.f32();
  g.hazeAmount = r.f32();
  g.weatherScale = r.f32();
  g.weatherOffset = r.f32();
  EngineString scratch;
  r.str(scratch);
  r.boolean();
  g.scriptFlags = r.u32();
  g.nextScene = r.i32();
  g.encounterPartyIds[0] = r.i32();
  g.encounterPartyIds[1] = r.i32();
  for (int32_t& v : g.campaignOptions) v = r.i32();
  g.templateShareMin = r.i32();
  g.templateShareMax = r.i32();
  r.str(g.menuText);
  if (g.menuText == "-1") {
    g.menuText.clear();
  } else {
    underscoresToSpaces(g.menuText);
  }
  for (int32_t i = 0; i < 6; ++i) r.i32();
  r.i64();
  g.waitHours = r.f32();
  g.waitTimeFactor = r.i32();
  g.waitInteractive = r.i32();
  g.waitHeld = r.i32();
  for (EngineString& name : g.partyGroupNames) r.str(name);
}

void readQuests(StateReader& r, Game& g) {
  const int32_t n = r.recordCount(kSavedQuestMin, "quests", g.quests.size());
  for (int32_t i = 0; i < n; ++i) {
    Quest& q = g.quests[static_cast<size_t>(i)];
    const uint32_t word = r.u32();
    q.status = word & kQuestStatusBits;
    q.flags = word & ~kQuestStatusBits;
    q.giver = r.i32();
    q.storedValues[2] = r.i32();
    q.startTime = r.f32();
    r.str(q.name);
    r.str(q.text);
    r.str(q.note);
    r.notes(q.notes);
    r.slots(q.slots);
  }
}

void readParties(StateReader& r, Game& g) {
  const uint32_t at = r.pos();
  r.peekCount(kSavedPoolEntryMin);
  r.peekBounded(4, kSavegameBounds.partyNextId);
  PartyIdCheck idCheck(g.parties, g.numFactions());
  if (!g.parties.load(r.bytes(), kPartyReadSavegame, idCheck)) r.damaged(at);
  if (Party* main = g.party(g.mainPartyId)) {
    for (int32_t i = 0; i < main->stackCount; ++i) {
      PartyStack& s = main->stack(i);
      if (g.troops[static_cast<size_t>(s.troop)].isHero()) continue;
      s.xp = r.f32();
      s.readyToUpgrade = r.i32();
      if (i < Party::kSeedRowLength) {
        for (int32_t k = 0; k < Party::kSeedRowLength; ++k) {
          g.mainPartySeeds[static_cast<size_t>(i * Party::kSeedRowLength + k)] = r.i32();
        }
      }
    }
  }
  idCheck.finish();
}

void readMapEvents(StateReader& r, Game& g) {
  const uint32_t at = r.pos();
  r.peekCount(kSavedPoolEntryMin, kSavegameBounds.mapEventSlots);
  if (!g.mapEvents.load(r.bytes())) r.damaged(at);
  g.settleMapEventsOfGoneParties();
}

// From the file's reader, or from a run of bytes checked as a whole: both
// give i32, u32 and f32 in order.
template <class Values>
void readItemSlot(Values& r, ItemSlot& slot, int32_t kindCount) {
  slot.kindId = r.i32();
  slot.packed = r.u32();
  if (slot.kindId < -1 || slot.kindId >= kindCount) slot = ItemSlot{};
}

// A troop's item slots: in one run when the bytes are all there, else
// value by value, so that a file that ends inside them is damaged at the
// value it ends in.
// When they are all there, the slots are copied whole (a slot is laid out
// as the file holds it) and those naming a kind the module lacks emptied in
// a pass after.
static_assert(sizeof(ItemSlot) == 8 && offsetof(ItemSlot, kindId) == 0 && offsetof(ItemSlot, packed) == 4 &&
                  std::is_trivially_copyable_v<ItemSlot>,
              "an item slot is its saved i32 kind and u32 word");
template <size_t N>
void readItemSlots(StateReader& r, std::array<ItemSlot, N>& slots, int32_t kindCount) {
  constexpr uint32_t kBytes = static_cast<uint32_t>(N) * 8;
  if (r.left() < kBytes) {
    for (ItemSlot& slot : slots) readItemSlot(r, slot, kindCount);
    return;
  }
  std::memcpy(static_cast<void*>(slots.data()), r.bytes().takeRun(kBytes), kBytes);
  // -1 <= kind < kindCount in one unsigned comparison; kindCount >= 0. The
  // kinds are looked at two slots at a time, four lanes of which the even
  // ones are the kinds, with no branch: kind + 1 < kindEnd unsigned is the
  // signed comparison of both with the top bit flipped (adding 0x80000000
  // flips it). The pass that empties slots runs only when a slot names a
  // kind the module lacks.
  typedef int32_t Lanes __attribute__((vector_size(16)));
  typedef uint32_t UnsignedLanes __attribute__((vector_size(16)));
  const uint32_t kindEnd = static_cast<uint32_t>(kindCount) + 1u;
  const auto flippedEnd = static_cast<int32_t>(kindEnd ^ 0x80000000u);
  const Lanes ends = {flippedEnd, flippedEnd, flippedEnd, flippedEnd};
  Lanes inside = {-1, -1, -1, -1};
  size_t i = 0;
#pragma GCC unroll 4
  for (; i + 2 <= N; i += 2) {
    UnsignedLanes pair;
    std::memcpy(&pair, &slots[i], sizeof pair);
    inside &= reinterpret_cast<Lanes>(pair + 0x80000001u) < ends;
  }
  bool outside = (inside[0] & inside[2]) != -1;
  if (i < N) outside = outside || static_cast<uint32_t>(slots[i].kindId) + 1u >= kindEnd;
  if (!outside) [[likely]] return;
  for (ItemSlot& slot : slots) {
    if (static_cast<uint32_t>(slot.kindId) + 1u >= kindEnd) slot = ItemSlot{};
  }
}

template <class Values>
void readTroopAbilityValues(Values& r, Troop& t) {
  for (int32_t& v : t.attributes) v = r.i32();
  for (float& v : t.proficiencies) v = r.f32();
  for (uint32_t& v : t.skills) v = r.u32();
}

// A troop's attributes, proficiencies and skills, the same way.
void readTroopAbilities(StateReader& r, Troop& t) {
  constexpr uint32_t kBytes = (Troop::kAttributes + Troop::kProficiencies + Troop::kSkillWords) * 4;
  if (r.left() < kBytes) {
    readTroopAbilityValues(r, t);
    return;
  }
  ByteRun run(r.bytes().takeRun(kBytes));
  readTroopAbilityValues(run, t);
}

void readTroops(StateReader& r, Game& g) {
  const int32_t n = r.recordCount(kSavedTroopMin, "troops", g.troops.size());
  const int32_t kindCount = static_cast<int32_t>(gItemKinds.size());
  for (int32_t i = 0; i < n; ++i) {
    Troop& t = g.troops[static_cast<size_t>(i)];
    r.slots(t.slots);
    readTroopAbilities(r, t);
    r.notes(t.notes);
    // The hero bit stays the module's: the main party's stacks, read before
    // the troops, were read by it, and the next save writes them by the
    // troops' flags. This record's own fields follow the saved flags.
    const uint64_t savedFlags = r.u64();
    const bool savedHero = (savedFlags & troop_flag::kHero) != 0;
    t.flags = (savedFlags & ~troop_flag::kHero) | (t.flags & troop_flag::kHero);
    const uint32_t place = r.u32();
    t.scene = static_cast<int32_t>(place & 0xFFFFu);
    t.entry = static_cast<int32_t>(place >> 16);
    t.freeAttributePoints = r.i32();
    t.freeSkillPoints = r.i32();
    t.freeWeaponPoints = r.i32();
    const uint32_t levelAt = r.pos();
    const int32_t level = r.i32();
    // 0 <= level <= the top, in one unsigned comparison.
    if (static_cast<uint32_t>(level) > static_cast<uint32_t>(std::max(kSavegameBounds.troopLevel, t.level))) {
      r.damaged(levelAt);
    }
    t.level = level;
    if (savedHero || !bDontLoadRegularTroopInventories) {
      t.gold = r.i32();
      t.experience = r.i32();
      t.hitPoints = r.f32();
      t.scriptValue = r.i32();
      readItemSlots(r, t.inventory, kindCount);
      readItemSlots(r, t.equipment, kindCount);
      for (uint64_t& key : t.faceKeys1.words) key = r.u64();
      t.customName = r.boolean() ? 1 : 0;
      if (t.customName != 0) {
        r.str(t.name);
        r.str(t.pluralName);
      }
    }
    t.classValue = r.i32();
  }
  for (Skill& skill : gSkills) skill.maxLevel = r.i32();
}

}  // namespace

void loadGameState(BinaryReader& reader) {
  Game& g = *gGame;
  StateReader r(reader);
  const int32_t version = gLoadedSaveVersion;

  gGameClocks[kCampaignClock] = r.i64();
  g.campaignSeed = r.i32();
  g.operationGroup[2] = r.i32();
  if (version > 1136) {
    static constexpr float kSelf[3] = {0.25f, 0.5f, 1.0f};
    static constexpr float kFriends[3] = {0.5f, 0.75f, 1.0f};
    const int32_t self = r.i32();
    const int32_t friends = r.i32();
    fDamageToSelf = kSelf[self == 2 ? 2 : (self == 1 ? 1 : 0)];
    fDamageToFriends = kFriends[friends == 2 ? 2 : (friends == 1 ? 1 : 0)];
    iReduceBattleAi = r.i32();
    iReduceCampaignAi = r.i32();
    iCombatSpeed = r.i32();
  }
  readGameValues(r, g);

  r.slots(gGlobalVariables);
  r.peekCount(kSavedTriggerBytes);
  g.triggers.loadState(r.atStream());
  r.fromStream();
  r.check(r.pos());
  r.peekCount(kSavedSimpleTriggerBytes);
  g.simpleTriggers.loadState(r.atStream());
  r.fromStream();
  r.check(r.pos());
  readQuests(r, g);

  const int32_t pages = r.recordCount(NoteBlock::kMinSavedBytes, "info_pages", g.infoPages.size());
  for (int32_t i = 0; i < pages; ++i) r.notes(g.infoPages[static_cast<size_t>(i)].notes);
  const int32_t scenes = r.recordCount(kSavedSlotsMin, "scenes", g.scenes.size());
  for (int32_t i = 0; i < scenes; ++i) r.slots(g.scenes[static_cast<size_t>(i)].slots);

  const int32_t factionCount = g.numFactions();
  const int64_t factionMin = kSavedSlotsMin + 4LL * factionCount + 4 + 1 + 4 + 4 + NoteBlock::kMinSavedBytes;
  const int32_t factions = r.recordCount(factionMin, "factions", g.factions.size());
  for (int32_t i = 0; i < factions; ++i) {
    const uint32_t at = r.pos();
    g.factions[static_cast<size_t>(i)].load(r.bytes(), factionCount);
    r.checkBytes(at);
  }

  const int32_t tracks = r.count(kSavedMapTrackBytes, true);
  readMapTracks(r.bytes(), g.mapTracks, static_cast<uint32_t>(tracks), gGameClocks[kCampaignClock]);

  const int32_t templates = r.recordCount(kSavedTemplateMin, "party_templates", gPartyTemplates.size());
  for (int32_t i = 0; i < templates; ++i) {
    PartyTemplate& t = gPartyTemplates[static_cast<size_t>(i)];
    for (int32_t& v : t.counters) v = r.i32();
    r.slots(t.slots);
  }

  readParties(r, g);
  readMapEvents(r, g);
  readTroops(r, g);

  const int32_t kinds = r.recordCount(kSavedSlotsMin, "item kinds", gItemKinds.size());
  for (int32_t i = 0; i < kinds; ++i) r.slots(gItemKinds[static_cast<size_t>(i)].slots);

  uint64_t keys[2] = {r.u64(), r.u64()};
  if (g.playerTroop >= 0 && g.playerTroop < g.numTroops()) {
    g.troops[static_cast<size_t>(g.playerTroop)].faceKeys1.words[0] = keys[0];
    g.troops[static_cast<size_t>(g.playerTroop)].faceKeys1.words[1] = keys[1];
  }
  g.playerBattleCounters[0] = r.i32();
  g.playerBattleCounters[2] = r.i32();
  g.playerBattleCounters[1] = r.i32();
  g.playerBattleCounters[3] = r.i32();
  r.finish();
}
