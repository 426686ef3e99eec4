// Reinforcements: how many more troops a spawn group of the current
// mission template may bring, and which arrival notice the next agent of a
// side clears.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "mission/mission.h"
#include "module/mission_template.h"
#include "module/scene.h"
#include "settings/config.h"

namespace {

namespace reinforcement_flag {
constexpr uint32_t kSideFlip = 0x1;
constexpr uint32_t kAlly = 0x2;
// Two bits in one mask: either of them is enough, as the test is for a nonzero result.
constexpr uint32_t kAsGiven = 0x2000004;
constexpr uint32_t kOne = 0x8;
constexpr uint32_t kEntryList = 0x10;
constexpr uint32_t kSideA = 0x40;
constexpr uint32_t kSideB = 0x80;
}  // namespace reinforcement_flag

// Returns null for an index outside the template's count or its stored groups. The const_cast lets
// addReinforcementCount change troopCount in the template itself, not in a copy.
SpawnGroup* currentSpawnGroup(const Mission& m, int32_t index) {
  const MissionTemplate* t = m.currentMissionTemplate();
  if (t == nullptr || index < 0 || index >= t->spawnGroupCount ||
      static_cast<size_t>(index) >= t->spawnGroups.size()) {
    return nullptr;
  }
  return const_cast<SpawnGroup*>(&t->spawnGroups[static_cast<size_t>(index)]);
}

}  // namespace

float battleSizeFactor(int32_t advantage) {
  // An advantage of 0 gives 1 and 15 gives 2. The clamp holds from -12 down (0.2) and from 23 up
  // (2.5).
  const float side = std::clamp((static_cast<float>(advantage) + 15.0f) / 15.0f, 0.2f, 2.5f);
  return (fBattleSize * 4.0f + 1.25f) * side;
}

// Adds to the group's pending troops by the first flag that matches: the count as given, one, the
// length of the entry's troop list, or the count scaled by battle size and advantage. A count of 0
// leaves everything as it was, the entry flag included.
void Mission::addReinforcementCount(int32_t spawnGroup, int32_t count) {
  if (count == 0) return;
  SpawnGroup* g = currentSpawnGroup(*this, spawnGroup);
  if (g == nullptr) return;
  namespace f = reinforcement_flag;
  const uint32_t flagsWord = g->spawnFlags;
  int32_t added = 0;
  if ((flagsWord & f::kAsGiven) != 0) {
    // The one branch that can lower the pending count, since a negative count passes through
    // unchanged.
    added = count;
  } else if ((flagsWord & f::kOne) != 0) {
    added = 1;
  } else if ((flagsWord & f::kEntryList) != 0) {
    const Scene* scene = currentScene();
    if (scene != nullptr && scene->hasEntryRecords() && spawnGroup < Scene::kEntryRecordCount) {
      // The list's length replaces count, and the spawn group's number doubles as the entry's
      // number.
      added = static_cast<int32_t>(const_cast<Scene*>(scene)->entry(spawnGroup).troops.size());
    }
  } else {
    const int32_t s1 = sideWords[0];
    const int32_t s2 = sideWords[1];
    const bool a = (flagsWord & f::kSideA) != 0;
    const bool b = (flagsWord & f::kSideB) != 0;
    // The advantage is turned round for the opposing side: an advantage of 15 then counts as -15,
    // a side factor of 0.2 instead of 2. The second side word matters only when the first is 2.
    const bool negate = (flagsWord & f::kSideFlip) != 0 || (s1 == 1 && a) || (s1 == 0 && b) ||
                        (s1 == 2 && ((a && s2 == 0) || (b && s2 == 1)));
    const int32_t advantage = negate ? -battleAdvantage : battleAdvantage;
    const float product = battleSizeFactor(advantage) * static_cast<float>(count);
    // Halves round up: count 10, fBattleSize 0.5 and advantage 0 give 3.25 x 10 = 32.5, so 33 are
    // added.
    const double rounded = std::floor(static_cast<double>(product) + 0.5);
    // A product below 1 (a negative count, however large) adds one.
    added = static_cast<int32_t>(std::clamp(rounded, 1.0, 2147483647.0));
  }
  // The pending count stays within 32 bits whatever the scripts add.
  g->troopCount = static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{g->troopCount} + added, INT32_MIN, INT32_MAX));
  // A template may have more spawn groups than there are entry flags.
  if (spawnGroup < kEntryCount) entryFlags[static_cast<size_t>(spawnGroup)] = 0;
}

bool Mission::addReinforcements(int32_t entry, int32_t count) {
  SpawnGroup* g = currentSpawnGroup(*this, entry);
  // "Invalid entry no for add_reinforcements" is reported nowhere.
  if (g == nullptr || entry >= kEntryCount) return false;
  // The entry's placement starts over from its start frame before troops are added. This happens,
  // and an arrival flag may be set below, even when count is 0.
  EntrySpawnRecord& record = entrySpawnRecords[static_cast<size_t>(entry)];
  record.liveFrame = record.startFrame;
  record.rowCount = 0;
  record.placeCount = 0;
  addReinforcementCount(entry, count);
  namespace f = reinforcement_flag;
  const uint32_t w = g->spawnFlags;
  const bool a = (w & f::kSideA) != 0;
  const bool b = (w & f::kSideB) != 0;
  const int32_t s1 = sideWords[0];
  const int32_t s2 = sideWords[1];
  // The order decides: the flip flag beats the ally flag, and sideWords[1] is consulted only when
  // sideWords[0] is neither 0 nor 1. With kSideA, words 2 and 1 set the ally flag, words 2 and 0
  // the enemy flag. If no case fits, both flags stay as they are.
  if ((w & f::kSideFlip) != 0) {
    enemyArrivalFlag = 1;
  } else if ((w & f::kAlly) != 0 || (!a && !b) || (a && s1 == 0) || (b && s1 == 1)) {
    allyArrivalFlag = 1;
  } else if ((a && s1 == 1) || (b && s1 == 0)) {
    enemyArrivalFlag = 1;
  } else if ((a && s2 == 1) || (b && s2 == 0)) {
    allyArrivalFlag = 1;
  } else if ((a && s2 == 0) || (b && s2 == 1)) {
    enemyArrivalFlag = 1;
  }
  return true;
}
