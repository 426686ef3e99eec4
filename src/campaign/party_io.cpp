// The party record in savegames (write, read mode 1) and in parties.txt
// (read mode 0).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/byte_stream.h"
#include "base/random.h"
#include "base/stream.h"
#include "campaign/game.h"
#include "campaign/party.h"
#include "campaign/savegame.h"
#include "module/module_files.h"
#include "module/nested_count.h"

namespace {

// What is left of a savegame reader's buffer. Savegames are read whole into
// memory, so the buffer bounds every count before anything is allocated for
// it.
int64_t binaryBytesLeft(const Stream& in) {
  const EngineString& data = in.buffer();
  return static_cast<int64_t>(data.length()) - static_cast<int64_t>(data.readPos());
}

// True when count items of bytesPerItem bytes fit in what is left.
bool fitsInBinary(const Stream& in, int64_t count, int64_t bytesPerItem) {
  if (count < 0) return false;
  return count * bytesPerItem <= binaryBytesLeft(in);
}

// A count read in the given mode and checked against the rest of the file:
// in parties.txt a bad count is fatal (naming the file); in a savegame it
// gives -1.
int32_t readCount(Stream& in, int32_t mode, int32_t tokensPerItem, int32_t bytesPerItem) {
  if (mode == kPartyReadModuleFile) return readNestedCount(in, tokensPerItem, static_cast<size_t>(bytesPerItem));
  uint32_t n = 0;
  in.readUInt32(n);
  if (!in.isOk() || n > static_cast<uint32_t>(INT32_MAX) || !fitsInBinary(in, n, bytesPerItem)) return -1;
  return static_cast<int32_t>(n);
}

// The optional fields a savegame record of a given version carries.
struct PartyRecordGates {
  static PartyRecordGates make(int32_t version) {
    PartyRecordGates g;
    g.version = version;
    g.cautious = (version >= 900 && version <= 999) || version >= 1020;
    g.extraParams = version > 1136;
    g.treatAsPlayer = version > 1160;
    g.middleBytes = kMiddleBytes + (g.cautious ? 4 : 0) + (g.extraParams ? 5 * 4 : 0) + (g.treatAsPlayer ? 4 : 0);
    return g;
  }
  // The gates of the version, worked out again only when the version is
  // not the one asked last (a file's records all have one).
  static const PartyRecordGates& of(int32_t version) {
    thread_local PartyRecordGates last;
    if (last.version != version) [[unlikely]] last = make(version);
    return last;
  }
  // Items 7 (after extraText) to 12 of the savegame record without the
  // gated ones.
  static constexpr uint32_t kMiddleBytes = 8 * 4 + 8 + 4 + 4 + 1;
  // The initial values are those of the lowest version, whose record has
  // no gated item.
  int32_t version = INT32_MIN;
  bool cautious = false;
  bool extraParams = false;
  bool treatAsPlayer = false;
  uint32_t middleBytes = kMiddleBytes;
};

void readIntList(Stream& in, std::vector<int32_t>& out, int32_t n) {
  out.assign(static_cast<size_t>(n), 0);
  for (int32_t& v : out) in.readInt32(v);
}

// A value of the file's bytes at p.
template <class T>
inline T loadValue(const char* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// A cursor over a ByteReader's bytes, kept in a local so that it stays in
// registers while a record's values are stored (the reader's own cursor
// lives in memory that any byte stored could be taken to change). Each run
// is checked against the end before it is taken; finish() moves the reader
// past what was taken. (A local copy of the ByteReader itself, tried in its
// place, made a load of 1,000 parties about 10 % slower.)
class SavedCursor {
 public:
  explicit SavedCursor(const ByteReader& in)
      : start_(in.cursorBytes()), at_(start_), end_(start_ + in.bytesLeft()) {}

  // The next n bytes, and the cursor past them; nullptr when fewer are left.
  const char* take(uint64_t n) {
    if (n > static_cast<uint64_t>(end_ - at_)) [[unlikely]] return nullptr;
    const char* run = at_;
    at_ += n;
    return run;
  }
  // The next n bytes without moving; nullptr when fewer are left.
  const char* peek(uint64_t n) const { return n <= static_cast<uint64_t>(end_ - at_) ? at_ : nullptr; }
  // The cursor past n bytes that a peek of n or more found there.
  void skip(uint64_t n) { at_ += n; }
  // The cursor back by the last n bytes taken.
  void back(uint64_t n) { at_ -= n; }
  // A string of the given length (its i32 length taken already) and the
  // fixed run of runBytes after it, with one check: the text where it lies,
  // and the run's start; nullptr for a negative length or when the text and
  // the run are not both there.
  const char* textAndRun(int32_t length, uint64_t runBytes, std::string_view& out) {
    if (length < 0) return nullptr;
    const char* bytes = take(static_cast<uint64_t>(length) + runBytes);
    if (bytes == nullptr) return nullptr;
    out = {bytes, static_cast<size_t>(length)};
    return bytes + length;
  }
  // A u32 count and that many i32 values; false for a count above most or
  // beyond the bytes left.
  bool intList(std::vector<int32_t>& out, int32_t most) {
    const char* count = take(4);
    if (count == nullptr) return false;
    const uint32_t n = loadValue<uint32_t>(count);
    if (n > static_cast<uint32_t>(most)) return false;
    const char* values = take(static_cast<uint64_t>(n) * 4);
    if (values == nullptr) return false;
    if (n == 0) {
      out.clear();
      return true;
    }
    out.resize(n);
    std::memcpy(out.data(), values, static_cast<size_t>(n) * 4);
    return true;
  }
  // The cursor never passes end_, which is the reader's end.
  void finish(ByteReader& in) const { in.advance(static_cast<uint32_t>(at_ - start_)); }

 private:
  const char* start_;
  const char* at_;
  const char* end_;
};

template <class Out>
void writeIntList(Out& out, const std::vector<int32_t>& list) {
  out.writeUInt32(static_cast<uint32_t>(list.size()));
  for (int32_t v : list) out.writeInt32(v);
}

// True when the text holds an underscore. The caller can read 16 bytes
// from the text's start: a text of 16 bytes or less is looked at with one
// compare of 16 bytes, the bytes past it dropped.
bool hasUnderscore(std::string_view text) {
#if defined(__SSE2__)
  if (text.size() <= 16) {
    typedef char Bytes16 __attribute__((vector_size(16)));
    Bytes16 v;
    __builtin_memcpy(&v, text.data(), sizeof v);
    const auto hits = static_cast<uint32_t>(__builtin_ia32_pmovmskb128(v == '_'));
    return (hits & ((1u << text.size()) - 1u)) != 0;
  }
#endif
  return !text.empty() && std::memchr(text.data(), '_', text.size()) != nullptr;
}

// Runs of members that a record reads and writes with one copy: each
// member starts where the one before it ends, so the run holds no padding
// and the file's bytes land in the members in the file's order.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define PARTY_FOLLOWS(a, b) (offsetof(Party, b) == offsetof(Party, a) + sizeof(Party::a))
static_assert(PARTY_FOLLOWS(templateAux, templateId) && PARTY_FOLLOWS(templateId, faction) &&
              PARTY_FOLLOWS(faction, aiTraits) && PARTY_FOLLOWS(aiTraits, defaultBehaviour));
static_assert(PARTY_FOLLOWS(defaultTargetPosition, targetPosition) && sizeof(Vector2) == 8);
static_assert(PARTY_FOLLOWS(wanderLeash, aggression) && PARTY_FOLLOWS(aggression, engagedFactor) &&
              PARTY_FOLLOWS(engagedFactor, reservedInt) && PARTY_FOLLOWS(reservedInt, attraction) &&
              PARTY_FOLLOWS(attraction, cautious));
static_assert(PARTY_FOLLOWS(extraInt, extraParamInt) && PARTY_FOLLOWS(extraParamInt, extraParams) &&
              PARTY_FOLLOWS(extraParams, treatAsPlayer) && sizeof(Party::extraParams) == 16);
#undef PARTY_FOLLOWS
#pragma GCC diagnostic pop
static_assert(sizeof(float) == 4 && sizeof(Party::aiTraits) == 4);
// A stack's savegame element: troop, count, wounded, flags.
static_assert(offsetof(PartyStack, troop) == 0 && offsetof(PartyStack, count) == 4 &&
              offsetof(PartyStack, wounded) == 8 && offsetof(PartyStack, flags) == 12 &&
              offsetof(PartyStack, reserved) == 16 && sizeof(PartyStack) == 28);
// The rest of a stack after its saved part: reserved, readyToUpgrade, xp.
constexpr size_t kStackSavedBytes = 16;

// The reset's draws, in this order: the track spacing, then the escort
// offset's x, y.
template <class Draw>
void drawSpacingAndOffset(Party& p, Draw draw) {
  const float r1 = draw();
  const float r2 = draw();
  p.trackSpacing = 0.5f + 0.7f * (r1 + r2);
  const float ex = 2.0f * draw() - 1.0f;
  const float ey = 2.0f * draw() - 1.0f;
  p.escortOffset = {ex, ey};
}

}  // namespace

template <class Out>
void Party::writeTo(Out& out) const {
  out.writeString(idString);
  out.writeString(name);
  out.writeUInt64(flags);
  out.writeInt32(templateAux);
  out.writeInt32(templateId);
  out.writeInt32(faction);
  out.writeInt32(static_cast<int32_t>(aiTraits));
  out.writeInt32(defaultBehaviour);
  out.writeInt32(behaviour);
  out.writeInt32(defaultObject);
  out.writeInt32(object);
  out.writeFloat(defaultTargetPosition.x);
  out.writeFloat(defaultTargetPosition.y);
  out.writeFloat(targetPosition.x);
  out.writeFloat(targetPosition.y);
  out.writeFloat(position[0]);
  out.writeFloat(position[1]);
  out.writeFloat(position[2]);
  out.writeInt32(stackCount);
  for (int32_t i = 0; i < stackCount; ++i) {
    const PartyStack& s = stack(i);
    out.writeInt32(s.troop);
    out.writeInt32(s.count);
    out.writeInt32(s.wounded);
    out.writeUInt32(s.flags);
  }
  out.writeFloat(heading);
  out.writeBool(customName != 0);
  out.writeString(extraText);
  out.writeFloat(morale);
  out.writeFloat(0.0f);
  out.writeFloat(0.0f);
  out.writeFloat(wanderLeash);
  out.writeFloat(aggression);
  out.writeFloat(engagedFactor);
  out.writeInt32(reservedInt);
  out.writeFloat(attraction);
  out.writeInt32(cautious);
  out.writeInt64(ignorePlayerTimer.stamp);
  out.writeInt32(extraInt);
  out.writeInt32(extraParamInt);
  for (float v : extraParams) out.writeFloat(v);
  out.writeInt32(treatAsPlayer);
  out.writeInt32(host);
  out.writeBool(joinedEncounter != 0);
  writeIntList(out, attached);
  writeIntList(out, auxList);
  // The note block's own savegame form.
  notes.write(out);
  slots.save(out);
}

// The reset lives with the savegame reader, which gives a loaded record
// the same values in the same pass as its own. The fields a savegame
// record does not always carry: the movement state, the version-gated
// fields, the position's fourth component.
inline void Party::resetUnsavedFields() {
  // In the order of the members, so that neighbouring stores can merge.
  position = {};
  moveDirection = {1.0f, 0.0f};
  baseSpeed = 0.0f;
  speedMultiplier = 1.0f;
  changed = 1;
  pathTried = 0;
  controlMode = 1;
  pathValid = 0;
  goalKind = 0;
  repathNeeded = 0;
  decisionInterval = 0.0f;
  steerInterval = 0.0f;
  moveTarget = {0.0f, 0.0f};
  currentFace = -1;
  mapEntity = nullptr;
  radius = 0.15f;
  pathTargetFace = -1;
  pathCursor = 0;
  pathLength = 0;
  pathCapacity = 0;
  pathGoalPoint = {0.0f, 0.0f};
  pathSteps.reset();
  pathEndFace = -1;
  mapEvent = -1;
  cautious = 0;
  extraParamInt = 0;
  extraParams = {};
  treatAsPlayer = 0;
  ownerPlayer = -1;
}

// The reset fields that every savegame record carries.
void Party::resetSavedFields() {
  customName = 0;
  heading = 0.0f;
  reservedInt = 0;
  faction = -1;
  aiTraits = 0;
  morale = 0.7f;
  templateId = 0;
  templateAux = 0;
  extraInt = 0;
  flags = 0;
  stackCount = 0;
  attached.clear();
  host = -1;
  joinedEncounter = 0;
  defaultBehaviour = 0;
  defaultTargetPosition = {0.0f, 0.0f};
  wanderLeash = 10.0f;
  behaviour = 0;
  object = -1;
  aggression = 1.0f;
  engagedFactor = 1.0f;
  slots.clear();
}

void Party::reset() {
  resetUnsavedFields();
  resetSavedFields();
  drawSpacingAndOffset(*this, [] { return randomUnitFloat(); });
}

// Beside reset(), and flattened, so that a pool page's construction of its
// records (16 at a time, at the first load of a savegame) has the reset and
// the stack array's making inlined, whichever batch of the unity build the
// files fall in (out of line, they cost a tenth more a record).
[[gnu::flatten]] Party::Party() {
  stacks.resize(kMinStackArray);
  notes.sharedValue = -1;
  notes.sharedFlag = 0;
  reset();
}

bool Party::read(Stream& in, int32_t mode) {
  in.readString(idString);
  in.readString(name);
  underscoresToSpaces(name);
  in.readUInt64(flags);
  in.readInt32(templateAux);
  in.readInt32(templateId);
  in.readInt32(faction);
  int32_t traits = 0;
  in.readInt32(traits);
  aiTraits = static_cast<uint32_t>(traits);
  in.readInt32(defaultBehaviour);
  in.readInt32(behaviour);
  in.readInt32(defaultObject);
  in.readInt32(object);
  in.readFloat(defaultTargetPosition.x);
  in.readFloat(defaultTargetPosition.y);
  in.readFloat(targetPosition.x);
  in.readFloat(targetPosition.y);
  in.readFloat(position[0]);
  in.readFloat(position[1]);
  in.readFloat(position[2]);

  // Stacks: 4 tokens (text) or 16 bytes (savegame) each.
  int32_t n = 0;
  if (mode == kPartyReadModuleFile) {
    n = readNestedCount(in, 4, sizeof(PartyStack));
  } else {
    in.readInt32(n);
    if (!in.isOk() || !fitsInBinary(in, n, 16)) return false;
  }
  setStackCount(n);
  bool countsInRange = true;
  for (int32_t i = 0; i < n; ++i) {
    PartyStack& s = stack(i);
    s = PartyStack{};
    in.readInt32(s.troop);
    in.readInt32(s.count);
    in.readInt32(s.wounded);
    in.readUInt32(s.flags);
    countsInRange = countsInRange && s.countsInRange();
  }
  // A savegame's stacks hold what the game can hold; parties.txt is the
  // module's own.
  if (mode != kPartyReadModuleFile && !countsInRange) return false;
  dropStacksOfUnknownTroops();
  in.readFloat(heading);
  if (mode == kPartyReadModuleFile) {
    attraction = static_cast<float>((flags >> 24) & 15) / 30.0f;
    return true;
  }

  const PartyRecordGates gates = PartyRecordGates::make(gLoadedSaveVersion);
  bool flag = false;
  in.readBool(flag);
  customName = flag ? 1 : 0;
  in.readString(extraText);
  // Fixed runs between the version gates.
  float dropped = 0.0f;
  in.readFloat(morale);
  in.readFloat(dropped);
  in.readFloat(dropped);
  in.readFloat(wanderLeash);
  in.readFloat(aggression);
  in.readFloat(engagedFactor);
  in.readInt32(reservedInt);
  in.readFloat(attraction);
  if (gates.cautious) in.readInt32(cautious);
  in.readInt64(ignorePlayerTimer.stamp);
  in.readInt32(extraInt);
  if (gates.extraParams) {
    in.readInt32(extraParamInt);
    for (float& v : extraParams) in.readFloat(v);
  }
  if (gates.treatAsPlayer) in.readInt32(treatAsPlayer);
  in.readInt32(host);
  in.readBool(flag);
  joinedEncounter = flag ? 1 : 0;
  const int32_t attachedCount = readCount(in, mode, 1, 4);
  if (attachedCount < 0) return false;
  readIntList(in, attached, attachedCount);
  const int32_t auxCount = readCount(in, mode, 1, 4);
  if (auxCount < 0) return false;
  readIntList(in, auxList, auxCount);
  notes.read(in);
  const int32_t slotCount = readCount(in, mode, 1, 8);
  if (slotCount < 0) return false;
  if (slotCount == 0) {
    slots.clear();
  } else if (!slots.resize(slotCount)) {
    return false;
  }
  for (int32_t i = 0; i < slotCount; ++i) {
    int64_t v = 0;
    in.readInt64(v);
    slots.set(i, v);
  }
  return in.isOk();
}

// Stacks of troops the module does not have are dropped without a word; the
// others keep their order, and the array's elements freed are cleared.
void Party::dropStacksOfUnknownTroops() {
  const int32_t troopCount = gGame != nullptr ? gGame->numTroops() : 0;
  int32_t kept = 0;
  for (int32_t i = 0; i < stackCount; ++i) {
    const PartyStack& s = stack(i);
    if (s.troop < 0 || s.troop >= troopCount) continue;
    if (kept != i) stack(kept) = s;
    ++kept;
  }
  for (int32_t i = kept; i < stackCount; ++i) stack(i) = PartyStack{};
  setStackCount(kept);
}

bool Party::readSaved(ByteReader& in, int32_t mode) {
  // A ByteReader holds a savegame: there is no other mode to read.
  static_cast<void>(mode);
  // The record is read with a cursor of this frame's own, held in a
  // register while the record's texts are stored, each run checked against
  // the end before it is read; the reader moves past the record once, at
  // its end (or to a note block with texts, which it reads itself). A
  // damaged record returns false.
  SavedCursor at(in);

  // 1. The names where they lie; 2-5 and the stack count follow them. Each
  // text is taken with the fixed run after it (the next length, or the
  // head) in one check.
  const char* idLength = at.take(4);
  if (idLength == nullptr) return false;
  std::string_view idText;
  std::string_view nameText;
  const char* nameLength = at.textAndRun(loadValue<int32_t>(idLength), 4, idText);
  if (nameLength == nullptr) return false;
  const char* head = at.textAndRun(loadValue<int32_t>(nameLength), 8 + 8 * 4 + 7 * 4 + 4, nameText);
  if (head == nullptr) return false;
  // The head's 72 bytes follow the names: 16 bytes from the start of either
  // can be read.
  idString.assignReadableBytes(idText.data(), static_cast<int32_t>(idText.size()));
  name.assignReadableBytes(nameText.data(), static_cast<int32_t>(nameText.size()));
  // The underscores are looked for in the file's bytes, which are only
  // read, not in the copy just stored.
  if (hasUnderscore(nameText)) underscoresToSpaces(name);
  flags = loadValue<uint64_t>(head);
  std::memcpy(&templateAux, head + 8, 5 * 4);
  behaviour = loadValue<int32_t>(head + 28);
  defaultObject = loadValue<int32_t>(head + 32);
  object = loadValue<int32_t>(head + 36);
  std::memcpy(&defaultTargetPosition, head + 40, 4 * 4);
  std::memcpy(position.data(), head + 56, 3 * 4);

  // 6. The stacks, 16 bytes each, then the heading, the custom name flag
  // and extraText's length.
  const int32_t n = loadValue<int32_t>(head + 68);
  if (n < 0 || n > kSavegameBounds.partyStacks) return false;
  const char* stackBytes = at.take(static_cast<uint64_t>(n) * kStackSavedBytes + 4 + 1 + 4);
  if (stackBytes == nullptr) return false;
  setStackCount(n);
  const uint32_t troopCount = gGame != nullptr ? static_cast<uint32_t>(gGame->numTroops()) : 0;
  bool unknownTroop = false;
  bool countsOutOfRange = false;
  PartyStack* out = stacks.writable();
  for (int32_t i = 0; i < n; ++i) {
    // The file's element is the stack's first 16 bytes; the rest is reset.
    const char* element = stackBytes + static_cast<size_t>(i) * kStackSavedBytes;
    std::memcpy(static_cast<void*>(out + i), element, kStackSavedBytes);
    out[i].reserved = 0;
    out[i].readyToUpgrade = 0;
    out[i].xp = 0.0f;
    unknownTroop |= static_cast<uint32_t>(loadValue<int32_t>(element)) >= troopCount;
    countsOutOfRange |= !out[i].countsInRange();
  }
  if (countsOutOfRange) return false;
  if (unknownTroop) dropStacksOfUnknownTroops();
  const char* afterStacks = stackBytes + static_cast<size_t>(n) * kStackSavedBytes;
  heading = loadValue<float>(afterStacks);
  customName = afterStacks[4] != 0 ? 1 : 0;

  // 7-12: the runs between the version gates, and the two list counts
  // after them, checked as one with the text before them. (A record without
  // the counts' 8 bytes after the runs is damaged either way.)
  std::string_view extra;
  const PartyRecordGates& gates = PartyRecordGates::of(gLoadedSaveVersion);
  const char* middle = at.textAndRun(loadValue<int32_t>(afterStacks + 5), gates.middleBytes + 8, extra);
  if (middle == nullptr) return false;
  const char* counts = middle + gates.middleBytes;
  // The middle run, 49 bytes at least, follows the text.
  extraText.assignReadableBytes(extra.data(), static_cast<int32_t>(extra.size()));
  morale = loadValue<float>(middle);
  // Two dropped values, then wanderLeash to attraction, and cautious when
  // the record has it.
  middle += 3 * 4;
  if (gates.cautious) {
    std::memcpy(&wanderLeash, middle, 6 * 4);
    middle += 6 * 4;
  } else {
    std::memcpy(&wanderLeash, middle, 5 * 4);
    middle += 5 * 4;
  }
  ignorePlayerTimer.stamp = loadValue<int64_t>(middle);
  middle += 8;
  // extraInt, and the extra parameters and treatAsPlayer when the record
  // has them (a record with treatAsPlayer has the parameters too).
  if (gates.treatAsPlayer) {
    std::memcpy(&extraInt, middle, 7 * 4);
    middle += 7 * 4;
  } else if (gates.extraParams) {
    std::memcpy(&extraInt, middle, 6 * 4);
    middle += 6 * 4;
  } else {
    extraInt = loadValue<int32_t>(middle);
    middle += 4;
  }
  host = loadValue<int32_t>(middle);
  joinedEncounter = middle[4] != 0 ? 1 : 0;

  // 13. Both lists are mostly empty: two zero counts cost no check more.
  if (loadValue<uint64_t>(counts) == 0) {
    attached.clear();
    auxList.clear();
  } else {
    at.back(8);
    // The attached parties are distinct parties; the other list is only
    // carried, as long as the file holds it.
    if (!at.intList(attached, kSavegameBounds.attachedParties) || !at.intList(auxList, INT32_MAX)) return false;
  }

  // 14. The notes where they lie when no note has a text (the usual block),
  // with the slot count after them in the same check; else the reader, moved
  // to them, reads them note by note. (A block is kMinSavedBytes at least, so
  // a record without kMinSavedBytes + 4 bytes left has no slot count.)
  const char* countBytes = nullptr;
  const char* noteBytes = at.peek(NoteBlock::kMinSavedBytes + 4);
  if (noteBytes != nullptr && notes.readWithoutTexts(noteBytes)) [[likely]] {
    at.skip(NoteBlock::kMinSavedBytes + 4);
    countBytes = noteBytes + NoteBlock::kMinSavedBytes;
  } else {
    at.finish(in);
    notes.read(in);
    at = SavedCursor(in);
    countBytes = at.take(4);
    if (countBytes == nullptr) return false;
  }

  // 15. The slots: a u32 count of i64 values.
  const uint32_t slotCount = loadValue<uint32_t>(countBytes);
  if (slotCount > static_cast<uint32_t>(kSavegameBounds.slots)) return false;
  const char* slotBytes = at.take(static_cast<uint64_t>(slotCount) * 8);
  if (slotBytes == nullptr) return false;
  at.finish(in);
  if (slotCount == 0) {
    slots.clear();
    return true;
  }
  if (!slots.resize(slotCount)) return false;
  ByteRun values(slotBytes);
  for (uint32_t i = 0; i < slotCount; ++i) slots.set(static_cast<int32_t>(i), values.next<int64_t>());
  return true;
}

bool Party::loadSaved(ByteReader& in, int32_t mode) {
  RandomRun draws;
  return loadSaved(in, mode, draws);
}

bool Party::loadSaved(ByteReader& in, int32_t mode, RandomRun& draws) {
  // The same draws as reset's, from the caller's run of the generator.
  float four[4];
  draws.fourUnitFloats(four);
  int next = 0;
  drawSpacingAndOffset(*this, [&four, &next] { return four[next++]; });
  // The record's own fields are read straight in; only the others take
  // their reset values first. A refused record gets the reset's values
  // again, so that no half-read values stay in it.
  resetUnsavedFields();
  if (readSaved(in, mode)) [[likely]] return true;
  resetUnsavedFields();
  resetSavedFields();
  return false;
}

void Party::write(Stream& out) const { writeTo(out); }
void Party::write(ByteWriter& out) const { writeTo(out); }

