// The mission conditions of the party band (enemies defeated, teams left,
// the player agent fallen) and the operations on the encounter state: its
// three flags, its menu and the battle advantage.
#include <algorithm>
#include <cstdint>

#include "mission/agent.h"
#include "mission/mission.h"
#include "mission/ops/families.h"
#include "module/id_checks.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "settings/config.h"

namespace {

// The player agent of the mission, alive or not; nullptr without one.
const Agent* encounterPlayerAgent() {
  const Mission* m = gMission;
  if (m == nullptr || !m->isValidAgentId(m->playerAgentId)) return nullptr;
  return &m->agent(m->playerAgentId);
}

// The player agent must be alive; the rest (no hostile team with alive
// agents, and the seconds on the mission clock since the last enemy) is the
// mission's own query.
void opEnemiesDefeatedFor(OperationFrame& f) {
  const Agent* player = encounterPlayerAgent();
  f.condition = player != nullptr && player->isAlive() && gMission->noEnemiesLeftFor(static_cast<float>(f.i(1)));
}

void opTeamsWithAgentsAtMost(OperationFrame& f) {
  f.condition = gMission != nullptr && gMission->countTeamsWithAgents() <= f.i(1);
}

void opPlayerAgentFallen(OperationFrame& f) {
  const Agent* player = encounterPlayerAgent();
  f.condition = player != nullptr && !player->isAlive();
}

void opClearFlagC(OperationFrame&) { gEncounterState.flagC = 0; }
void opSetFlagC(OperationFrame&) { gEncounterState.flagC = 1; }
void opClearFlagA(OperationFrame&) { gEncounterState.flagA = 0; }
void opSetFlagB(OperationFrame&) { gEncounterState.flagB = 1; }

void opComputeAdvantage(OperationFrame& f) {
  const int32_t side = f.i(1);
  if (side == 0 || side == 1) gEncounterState.computeAdvantage(1 - side);
}

void opSetEncounterMenu(OperationFrame& f) {
  if (checkMenuId(f.i(1))) gEncounterState.menuId = f.i(1);
}

void opStoreAdvantage(OperationFrame& f) { f.store(gEncounterState.advantage); }

void opSetAdvantage(OperationFrame& f) {
  // One below the configured maximum, so that only a computed advantage
  // reaches the maximum itself.
  const int64_t top = static_cast<int64_t>(iMaxBattleAdvantage) - 1;
  const int64_t v = std::min<int64_t>(std::max<int64_t>(f.i(1), iMinBattleAdvantage), top);
  gEncounterState.advantage = static_cast<int32_t>(std::max<int64_t>(v, INT32_MIN));
}

constexpr OperationRow kEncounterConditionRows[] = {
    {op::all_enemies_defeated_for, opEnemiesDefeatedFor},
    {op::teams_with_agents_at_most, opTeamsWithAgentsAtMost},
    {op::main_hero_fallen, opPlayerAgentFallen},
    {op::clear_encounter_flag_c, opClearFlagC},
    {op::set_encounter_flag_c, opSetFlagC},
    {op::compute_battle_advantage, opComputeAdvantage},
    {op::set_encounter_menu, opSetEncounterMenu},
    {op::clear_encounter_flag_a, opClearFlagA},
    {op::set_encounter_flag_b, opSetFlagB},
    {op::store_battle_advantage, opStoreAdvantage},
    {op::set_battle_advantage, opSetAdvantage},
};

}  // namespace

void installEncounterConditionOperations() {
  installOperationFamily("encounter and mission conditions", kEncounterConditionRows);
}
