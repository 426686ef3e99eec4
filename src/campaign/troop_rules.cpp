/*
 * Computes a troop's skill level and upgrade cost from the game's tables, letting a hook script
 * adjust the first and replace the second; both read the answer from the global gTriggerResult,
 * preset just before the hook runs so that no earlier script's result leaks in.
 */
#include "campaign/troop_rules.h"

#include <algorithm>

#include "campaign/game.h"
#include "module/skill.h"
#include "module/troop.h"
#include "script/hook_scripts.h"
#include "script/registers.h"

namespace {
constexpr int32_t kHookSkillModifier = 27;
constexpr int32_t kHookUpgradeXp = 43;
}  // namespace

int32_t troopSkillLevel(int32_t troop, int32_t skill, bool withModifiers) {
  if (gGame == nullptr || troop < 0 || troop >= gGame->numTroops() || skill < 0 || skill >= kSkillCount) return 0;
  int32_t level = gGame->troops[static_cast<size_t>(troop)].skillLevel(skill);
  if (withModifiers) {
    gTriggerResult = 0;
    if (runHookScript(kHookSkillModifier, troop, skill)) level += static_cast<int32_t>(gTriggerResult);
    // The hook's result may be negative: level 3 with -5 gives -2, raised here to 0.
    level = std::clamp(level, 0, skillMaxLevel(skill));
  }
  return level;
}

int32_t upgradeXpCost(int32_t troop) {
  if (troop < 0) return 1000;
  gTriggerResult = 1000;
  if (runHookScript(kHookUpgradeXp, troop, 0)) return static_cast<int32_t>(gTriggerResult);
  int32_t level = 1;
  // Without a game, or for a troop past the table, level 1 stands.
  if (gGame != nullptr && troop < gGame->numTroops()) level = gGame->troops[static_cast<size_t>(troop)].level;
  // gTroopLevelXp[L] is where level L starts (level 1 at 0), so the
  // boundary of level + 1 is entry level + 2.
  const size_t next = static_cast<size_t>(std::clamp(level + 2, 0, static_cast<int32_t>(gTroopLevelXp.size()) - 1));
  // The cast drops the fraction; a boundary of 1000 costs 6 + 30 = 36.
  return static_cast<int32_t>(static_cast<float>(gTroopLevelXp[next]) * 0.006f + 30.0f);
}
