// A party: one group on the campaign map, a named band of troops held as a
// list of troop stacks, with a position, a faction, AI settings and
// behaviour, a movement state, notes and script slots. Parties live in the
// game's `parties` IdPool: ids count up from 0 and are never reused.
//
// Stacks: elements 0 .. stackCount - 1 of `stacks` are in use, member stacks
// before prisoner stacks (stack flag bit 0). Whenever the count is set the
// array's length becomes max(stackCount, 32). Every operation that changes
// the stacks sets `changed`; the ones that clients mirror queue a campaign
// message (campaign/campaign_messages.h).
//
// Savegame record (write; read in mode 1), little-endian, strings as i32
// length + bytes:
//   1 string idString, string name
//   2 u64 flags
//   3 i32 templateAux, template, faction, aiTraits
//   4 i32 defaultBehaviour, behaviour, defaultObject, object
//   5 f32 defaultTargetPosition x, y, targetPosition x, y, position x, y, z
//   6 i32 stackCount, per stack i32 troop, i32 count, i32 wounded, u32 flags
//   7 f32 heading, bool customName, string extraText, f32 morale, f32 0,
//     f32 0, f32 wanderLeash, aggression, engagedFactor, i32 reservedInt,
//     f32 attraction
//   8 i32 cautious        (read from versions 900-999 and 1020 and above)
//   9 i64 ignorePlayerTimer stamp, i32 extraInt
//  10 i32 extraParamInt, 4 x f32 extraParams   (read from versions > 1136)
//  11 i32 treatAsPlayer                        (read from versions > 1160)
//  12 i32 host, bool joinedEncounter
//  13 u32 n, n x i32 attached; u32 n, n x i32 auxList
//  14 16 x {string text, i32 value, i32 shared int, bool shared flag}
//  15 u32 n, n x i64 slots
// parties.txt (mode 0) holds items 1 to 6 (position as three numbers) and
// then heading; underscores in the name become blanks and
// attraction = ((flags >> 24) & 15) / 30.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/engine_string.h"
#include "base/game_timer.h"
#include "base/pooled_record.h"
#include "base/vector.h"
#include "campaign/campaign_ids.h"
#include "module/note_block.h"
#include "script/slot_vector.h"

class ByteReader;
class ByteWriter;
class RandomRun;
class SceneObject;
class Stream;

// Counts the changes to what Party::visibility() reads of a party: its map
// event, its stack count and its stacks. A look at the parties around one
// keeps the figures it worked out while this stands still, and while the
// troops' flags and the game's tables stand still too
// (campaign/party_sight.cpp). Each of the three is a member of a type below
// whose every write notes the change, so no write can go around the note:
// code that writes them another way does not compile.
inline uint64_t gPartyVisibilityChanges = 0;
inline void notePartyVisibilityChange() { ++gPartyVisibilityChanges; }

// A number Party::visibility() reads (the map event, the stack count): read
// as the plain number, every assignment notes a change.
class PartyVisibilityInput {
 public:
  constexpr PartyVisibilityInput(int32_t v) : value_(v) {}
  PartyVisibilityInput(const PartyVisibilityInput&) = delete;
  PartyVisibilityInput& operator=(const PartyVisibilityInput& other) { return *this = other.value_; }
  PartyVisibilityInput& operator=(int32_t v) {
    notePartyVisibilityChange();
    value_ = v;
    return *this;
  }
  constexpr operator int32_t() const { return value_; }
  constexpr int32_t get() const { return value_; }

 private:
  int32_t value_;
};

// The first four fields lie in the savegame's order of a stack, so that a
// stack is read and written as one 16-byte copy.
struct PartyStack {
  int32_t troop = -1;
  int32_t count = 0;
  // How many of the troops are wounded (regular stacks).
  int32_t wounded = 0;
  // Bit 0: prisoner stack.
  uint32_t flags = 0;
  int32_t reserved = 0;
  // How many have the experience to upgrade.
  int32_t readyToUpgrade = 0;
  // Experience collected toward the next upgrade.
  float xp = 0.0f;

  bool isPrisoner() const { return (flags & kPrisoner) != 0; }
  // The counts as the game keeps them, 0 <= wounded <= count (count up to
  // the largest 32-bit count, where additions saturate). A savegame stack
  // outside them is damage: the campaign's sums and differences of counts
  // are sound only within them.
  bool countsInRange() const {
    return count >= 0 && static_cast<uint32_t>(wounded) <= static_cast<uint32_t>(count);
  }

  // Stack flag bits.
  static constexpr uint32_t kPrisoner = 1;
};

// A party's array of stacks, which Party::visibility() reads: read through
// the const members, written only through writable(), which notes a change
// first. A pointer or reference writable() gave is not kept across a look at
// the parties (the figure kept there would outlive the writes through it).
// resize() needs no note: the array holds at least the stackCount stacks
// that visibility() reads, which a resize keeps as they are, and the count
// that moves with it notes its own change.
class PartyStackArray {
 public:
  const PartyStack& operator[](size_t i) const { return stacks_[i]; }
  const PartyStack* data() const { return stacks_.data(); }
  size_t size() const { return stacks_.size(); }
  bool empty() const { return stacks_.empty(); }
  std::vector<PartyStack>::const_iterator begin() const { return stacks_.begin(); }
  std::vector<PartyStack>::const_iterator end() const { return stacks_.end(); }
  PartyStack* writable() {
    notePartyVisibilityChange();
    return stacks_.data();
  }
  void resize(size_t n) { stacks_.resize(n); }

 private:
  std::vector<PartyStack> stacks_;
};

// One step of a party's path: the point to head for and the face it lies
// on.
struct PartyPathStep {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  int32_t face = -1;
};

// Party flags the server tests.
namespace party_flag {
// Bits 0-7: a small number that operations set and read.
inline constexpr uint64_t kNumberMask = 0xff;
inline constexpr uint64_t kHighWord = 0xffffffff00000000ull;
inline constexpr uint64_t kDisabled = 0x100;
inline constexpr uint64_t kShip = 0x200;
inline constexpr uint64_t kStatic = 0x400;
inline constexpr uint64_t kNotReplicated = 0x8000;
inline constexpr uint64_t kRemoveWhenIdle = 0x20000;
// With kDisabled: left out of the hourly update, the visible lists and the
// attack targets.
inline constexpr uint64_t kInactive = 0x80000;
inline constexpr uint64_t kLimitsApply = 0x100000;
// Left out of the lists of parties others see.
inline constexpr uint64_t kUnseen = 0x1000000;
// The party does not act on what it sees (it keeps its default behaviour).
inline constexpr uint64_t kIgnoresOthers = 0x10000;
// Parties of the first kind are never attacked by parties of the second.
inline constexpr uint64_t kSpared = 0x4000000;
inline constexpr uint64_t kSparing = 0x2000000;
// Bits 48-55: the goods the party carries, in units of 50 weight.
inline constexpr int kCargoShift = 48;
inline constexpr uint64_t kCargoMask = 0xff;
}  // namespace party_flag

// AI behaviours (Party::behaviour, defaultBehaviour).
namespace party_behaviour {
inline constexpr int32_t kHold = 0;
inline constexpr int32_t kGoTo = 1;
inline constexpr int32_t kWanderAroundPoint = 2;
inline constexpr int32_t kWanderAroundParty = 3;
inline constexpr int32_t kAttack = 4;
inline constexpr int32_t kFlee = 5;
inline constexpr int32_t kTravel = 6;
inline constexpr int32_t kInEncounter = 7;
inline constexpr int32_t kArrived = 8;
inline constexpr int32_t kBoardShip = 9;
inline constexpr int32_t kEscort = 10;
inline constexpr int32_t kFleeOften = 11;
inline constexpr int32_t kCount = 12;
}  // namespace party_behaviour

// Movement goals (Party::goalKind).
namespace party_goal {
inline constexpr int32_t kNone = 0;
inline constexpr int32_t kPoint = 1;
inline constexpr int32_t kFollow = 2;
inline constexpr int32_t kEscort = 3;
}  // namespace party_goal

// aiTraits bits.
namespace party_trait {
inline constexpr uint32_t kConfidenceMask = 0xf;
inline constexpr int kAggressivenessShift = 4;
inline constexpr uint32_t kAggressivenessMask = 0xf;
inline constexpr uint32_t kPlunders = 0x100;
}  // namespace party_trait

// Filter bits of Party::countTroops: each skips the stacks it names.
namespace troop_filter {
inline constexpr int32_t kFirstStackHero = 1;
inline constexpr int32_t kHeroes = 2;
inline constexpr int32_t kWoundedHeroes = 4;
inline constexpr int32_t kRegulars = 8;
inline constexpr int32_t kPrisoners = 16;
inline constexpr int32_t kPlayerTroop = 32;
// A regular stack counts its healthy troops only.
inline constexpr int32_t kHealthyOnly = 0x100;
}  // namespace troop_filter

// Modes of Party::read.
inline constexpr int32_t kPartyReadModuleFile = 0;
inline constexpr int32_t kPartyReadSavegame = 1;

class alignas(64) Party : public PooledRecord {
 public:
  // The party pool hands out ids below this (campaign_ids.h).
  static constexpr int32_t kIdEnd = kCampaignIdEnd;
  static constexpr int32_t kMinStackArray = 32;
  static constexpr int32_t kMaxStacks = 512;
  static constexpr int32_t kPathLength = 1024;
  // A stack may hold at most this many individual soldier seeds (a row of
  // the main party's seed table).
  static constexpr int32_t kSeedRowLength = 32;
  using SeedTable = std::array<int32_t, 32 * 32>;

  Party();
  ~Party() override;
  Party(const Party&) = delete;
  Party& operator=(const Party&) = delete;

  // The reset values of the record; name, ids, texts, attraction, terrain,
  // defaultObject, the stack elements, auxList and the notes are kept.
  // Draws trackSpacing, then escortOffset.
  void reset() override;

  // idString with bShowPartyIdsInsteadOfNames; else name when customName;
  // else the language string of idString when there is one; else name.
  const EngineString& displayName() const;
  void rename(const EngineString& text);

  Vector2 position2() const { return {position[0], position[1]}; }
  bool inMapEvent() const { return mapEvent >= 0; }
  bool isDisabled() const { return (flags & party_flag::kDisabled) != 0; }
  bool isShip() const { return (flags & party_flag::kShip) != 0; }
  bool isStatic() const { return (flags & party_flag::kStatic) != 0; }
  bool isNotReplicated() const { return (flags & party_flag::kNotReplicated) != 0; }
  bool isAiControlled() const { return controlMode == 1; }
  int32_t lowFlagByte() const { return static_cast<int32_t>(flags & party_flag::kNumberMask); }
  // Bits 0-7 = v; bits 32-63 are cleared.
  void setLowFlagByte(int32_t v);
  // v clamped to 0..15 into bits 0-3 (low) or 4-7 (high) of aiTraits.
  void setAiTraitLow(int32_t v);
  void setAiTraitHigh(int32_t v);
  void setExtraInt(int32_t v) { extraInt = v; }
  void setExtraParams(int32_t v, float a, float b, float c, float d);
  void setExtraText(const EngineString& text) { extraText = text; }
  void clearAuxList() { auxList.clear(); }

  // ---- stacks (party_stacks.cpp)
  // A writable stack, the count and the array note a change of what
  // visibility() reads as they are written (PartyStackArray,
  // PartyVisibilityInput).
  PartyStack& stack(int32_t i) { return stacks.writable()[i]; }
  const PartyStack& stack(int32_t i) const { return stacks[static_cast<size_t>(i)]; }
  PartyStack& stackAt(int32_t i) { return stacks.writable()[i]; }
  // The array keeps max(n, kMinStackArray) elements; it is resized only
  // when that changes.
  void setStackCount(int32_t n) {
    if (n < 0) n = 0;
    const size_t length = static_cast<size_t>(n > kMinStackArray ? n : kMinStackArray);
    if (stacks.size() != length) resizeStackArray(length);
    stackCount = n;
  }
  // The stack an addition goes to: an existing one of the troop with the
  // whole flags word, else stackCount; -1 when there is no room (512
  // stacks, or with checkLimits a party flagged 0x100000 at its limit
  // before the addition).
  int32_t findStackForAdd(int32_t troop, uint32_t stackFlags, bool checkLimits) const;
  // The index of the stack that took the troops (a new member stack's index
  // after it moved before the prisoners), or -1 with nothing changed.
  int32_t addTroops(int32_t troop, int32_t count, uint32_t stackFlags, int32_t wounded, bool ignoreLimits);
  void addUniqueStack(int32_t troop, int32_t count, uint32_t stackFlags, int32_t wounded);
  void insertFirstStack(int32_t troop, int32_t count);
  // seeds: the main party's soldier seed rows, else nullptr.
  PartyStack removeStack(int32_t index, SeedTable* seeds);
  bool removeTroopsFromStack(int32_t index, int32_t n, SeedTable* seeds, bool woundedFirst);
  void moveStack(int32_t to, int32_t from);
  void moveStackBeforePrisoners(int32_t index);
  void sortHeroesFirst();
  void clampReadyToUpgrade();
  void removeEmptyStacks(SeedTable* seeds);
  void clampWoundedRegulars();
  int32_t addStackXp(int32_t index, int32_t xp);

  // ---- counters and limits (party_counters.cpp)
  // (troops in member stacks, number of member stacks)
  std::pair<int32_t, int32_t> memberCount() const;
  int32_t prisonerCount() const;
  int32_t memberStackCount() const;
  int32_t prisonerStackCount() const;
  int32_t totalTroopCount() const;
  int32_t countTroops(int32_t filter) const;
  int32_t countStackTroops(int32_t index, int32_t filter) const;
  int32_t stackOfNthHealthyTroop(int32_t n) const;
  // Writes stackCount running sums of the stacks' healthy soldiers (as
  // stackOfNthHealthyTroop counts them) to out.
  void healthyStackSums(int64_t* out) const;
  int32_t memberLimit() const;
  int32_t prisonerLimit() const;
  int32_t bestSkillLevel(int32_t skill) const;
  float visibility() const;

  // ---- the map (map_setup.cpp)
  // Puts the party on the face under its position: height, terrain, the
  // movement goals at its point. A position off the map is the fatal
  // "Unable to position party %s at (%2.2f, %2.2f)." for the start-up's own
  // placement; after the start-up, or asked by a script, the same text is a
  // script error that changes nothing and returns false.
  bool placeOnMap();
  // ---- movement. One frame of gameHours (party_tick.cpp) and the hourly
  // healing (party_healing.cpp).
  void tick(float gameHours);
  // The same for the party in the pool's slot (the pass over the pool knows
  // it), which keys what the frame keeps of the party in the game's dense
  // tables; -1 keeps nothing there.
  void tick(float gameHours, int32_t slot);
  void hourlyUpdate();
  // The main party, or one whose controlMode is not 1.
  bool isPlayerControlled() const;
  // Map units per game hour: ships 15, land parties their cached base speed
  // slowed on rough terrain and at night; both times speedMultiplier.
  float speed() const;
  // The speed the party's troops (and those of the parties attached to it)
  // give on open land by day.
  float computeBaseSpeed() const;

  // ---- decisions (party_decision.cpp)
  static constexpr int32_t kMaxVisibleParties = 32;
  // Fills out (kMaxVisibleParties entries) with the parties this one sees,
  // in slot order; returns how many. slots, when given, gets the pool slot
  // each was found in (-1 where the party was looked up by its id), which
  // holds while nothing has changed the pool.
  int32_t collectVisibleParties(int32_t* out, int32_t* slots = nullptr) const;
  void decideBehaviour();
  // aiTraits bits 0-3 x 0.125, or 1.0 when they are 0.
  float confidence() const;
  // 1.0 with the plunder bit of aiTraits, else 0.
  float plunders() const;
  // aiTraits bits 4-7.
  int32_t aggressiveness() const;

  // ---- steering and goals (party_steering.cpp)
  void steer();
  void updateMoveGoal();
  void setMoveGoal(Vector2 point, int32_t face);
  void setMoveGoalPoint(Vector2 point);
  void followParty(int32_t id);
  void escortParty(int32_t id);
  void stopMoving();

  // ---- paths (party_paths.cpp)
  void updatePath();
  bool findPath(int32_t targetFace, Vector2 goal);
  void advancePath();

  // ---- attachment (party_attachment.cpp)
  // Leaves the encounter it joined (detached from its host), else its map
  // event: off the event's attached list, or the event ends when the party
  // is not on it.
  void leaveMapEvent();

  // ---- files (party_io.cpp)
  // The savegame record; a savegame goes through the ByteWriter and
  // ByteReader forms, the same bytes.
  void write(Stream& out) const;
  void write(ByteWriter& out) const;
  // mode 0: parties.txt; 1: savegame of version gLoadedSaveVersion. A
  // damaged parties.txt is a fatal error naming the file; a damaged
  // savegame record returns false.
  bool read(Stream& in, int32_t mode);
  // reset() and then the savegame record read in place (mode is
  // kPartyReadSavegame: a ByteReader holds savegames only), as the party
  // pool's loader does; the reset's draws advance the process generator
  // once for the four. A damaged record returns false and leaves the
  // fields reset() sets at their reset values.
  bool loadSaved(ByteReader& in, int32_t mode);
  // The same with the draws taken from a run of the generator that the
  // caller keeps over a whole section of records (the party pool's loader
  // does): the generator's state is read and written back once.
  using SavedLoadDraws = RandomRun;
  bool loadSaved(ByteReader& in, int32_t mode, RandomRun& draws);

  // The fields every frame of the tick reads or writes come first, together
  // in the record's first three cache lines (the record starts a line), and
  // packed so that those three lines also hold what a following party and
  // the path's walk read (its goal, cursor and target): a pass over
  // thousands of parties reads three lines of each. Small states are single
  // bytes and the three timers, all on the campaign clock, are bare 8-byte
  // stamps. The path's steps, its end face and its goal point, which the walk
  // reads every few frames, open the fourth line.
  uint64_t flags = 0;
  std::array<float, 4> position{};
  Vector2 moveDirection{1.0f, 0.0f};
  float heading = 0.0f;
  float baseSpeed = 0.0f;
  float speedMultiplier = 1.0f;
  int32_t host = -1;
  uint8_t changed = 1;
  uint8_t pathTried = 0;
  uint8_t wanderActive = 0;
  uint8_t joinedEncounter = 0;
  // 1 AI party; 0 a remote player's party; 2 the server's own player's.
  uint8_t controlMode = 1;
  uint8_t pathValid = 0;
  // A party_goal value.
  uint8_t goalKind = 0;
  uint8_t repathNeeded = 0;
  int32_t behaviour = 0;
  int32_t object = -1;
  using FrameTimer = ClockTimer<kCampaignClock>;
  FrameTimer decisionTimer;
  FrameTimer steerTimer;
  FrameTimer pathTimer;
  float decisionInterval = 0.0f;
  float steerInterval = 0.0f;
  Vector2 moveTarget{0.0f, 0.0f};
  // Map face indices, -1 none.
  int32_t currentFace = -1;
  int32_t terrain = 0;
  // The party's object in the campaign map scene; not owned here.
  SceneObject* mapEntity = nullptr;
  std::array<float, 4> lastTrackPoint{};
  float trackSpacing = 0.5f;
  // Read in the frame of a party that follows or meets another.
  float radius = 0.15f;
  int32_t pathTargetFace = -1;
  int32_t pathCursor = 0;
  int32_t pathLength = 0;
  int32_t goalFace = -1;
  Vector2 goalPoint{0.0f, 0.0f};
  int32_t goalParty = -1;
  // The path's steps: pathCapacity entries, of which the first pathLength
  // hold the path, each step's point and face side by side, so the walk
  // reads one line for the step it looks at. None until a path is first
  // stored (most parties never have one); grown to the longest path the
  // party held, not made for the longest there may be, so storing a path
  // writes its own lines only.
  int32_t pathCapacity = 0;
  Vector2 pathGoalPoint{0.0f, 0.0f};
  std::unique_ptr<PartyPathStep[]> pathSteps;
  // The face of the path's last step, stored with the path (meaningful
  // while pathLength is above 0), so that the walk's test for the path's
  // end reads the record's line instead of the step array's end.
  int32_t pathEndFace = -1;
  // The saved fields from here on lie in the savegame record's order with
  // its widths where the record has a run of them, so that each run is read
  // and written with one copy (party_io.cpp checks the offsets): items 3-4
  // templateAux to defaultBehaviour, item 5's two targets, item 7's
  // wanderLeash to cautious, item 9's extraInt to treatAsPlayer. The fields
  // the decision reads stay within the record's fourth and fifth lines.
  int32_t templateAux = 0;
  int32_t templateId = 0;
  int32_t faction = -1;
  uint32_t aiTraits = 0;
  int32_t defaultBehaviour = 0;
  int32_t defaultObject = 0;
  PartyVisibilityInput mapEvent = -1;
  Vector2 defaultTargetPosition{0.0f, 0.0f};
  Vector2 targetPosition{0.0f, 0.0f};
  float morale = 0.7f;
  float wanderLeash = 10.0f;
  float aggression = 1.0f;
  float engagedFactor = 1.0f;
  int32_t reservedInt = 0;
  float attraction = 0.0f;
  int32_t cautious = 0;
  PartyVisibilityInput stackCount = 0;
  PartyStackArray stacks;
  std::vector<int32_t> attached;
  GameTimer ignorePlayerTimer{kCampaignClock};
  int32_t extraInt = 0;
  int32_t extraParamInt = 0;
  std::array<float, 4> extraParams{};
  int32_t treatAsPlayer = 0;
  uint8_t customName = 0;

  EngineString name;
  EngineString idString;
  EngineString extraText;
  Vector2 escortOffset{0.0f, 0.0f};
  Vector2 escortReference{0.0f, 0.0f};
  int32_t pathExpanded = 0;
  // What the search that filled pathSteps was asked: from and
  // to which faces, under which rules (pathSearchRules) over which search
  // table (MapMesh::pathSearchVersion), and whether it found the target. A
  // search asked the same again delivers the same path, so findPath keeps it
  // (a chasing party asks every few frames while both stand on the same
  // faces). Meaningful only while pathLength is above 0: every other writer
  // of the path sets pathLength to 0.
  int32_t pathSearchFrom = -1;
  int32_t pathSearchTo = -1;
  int32_t pathSearchRules = 0;
  uint8_t pathSearchFound = 0;
  uint64_t pathSearchVersion = 0;
  int32_t ownerPlayer = -1;
  SlotVector slots;
  std::vector<int32_t> auxList;
  NoteBlock notes;

 private:
  template <class Out>
  void writeTo(Out& out) const;
  bool heroStack(int32_t i) const;
  void resizeStackArray(size_t length);
  // Removes the stacks of troops the game does not have, keeping the order.
  void dropStacksOfUnknownTroops();
  // reset() but for its random draws, in two parts: the fields a savegame
  // record does not always carry, and those it does. The first is inlined
  // into loadSaved, where its stores merge with the record's.
  [[gnu::always_inline]] inline void resetUnsavedFields();
  void resetSavedFields();
  // The savegame record read in place, each run of fixed-size values
  // checked once; false for a damaged record.
  // Only loadSaved reads it, in the same frame.
  [[gnu::always_inline]] inline bool readSaved(ByteReader& in, int32_t mode);
  // Appends a stack, moves a member stack before the prisoners; returns
  // where it ended up.
  int32_t appendStack(int32_t troop, int32_t count, uint32_t stackFlags, int32_t wounded);
};
