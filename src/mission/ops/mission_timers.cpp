// The mission's three script timers (restarted and read in seconds or
// milliseconds), its scene and highest team with living agents, a team's
// strength scaled to the battle size, and the AI switch. The timers run on
// the mission clock, which this server never advances: they read 0.
#include <cstdint>

#include "base/math_utils.h"
#include "mission/mission.h"
#include "mission/ops/families.h"
#include "script/dispatch.h"
#include "script/opcodes.h"

namespace {

// Mission timers 0..2 are the first three of the mission's timers.
GameTimer& missionScriptTimer(Mission& m, int32_t k) { return m.timers[static_cast<size_t>(k)]; }

// The side mode of the reinforcement rules: 0 or 1 name a side.
int32_t missionSideMode(const Mission& m) { return m.sideWords[0]; }

void opStoreMissionSceneId(OperationFrame& f) {
  if (gMission != nullptr) f.store(gMission->scene);
}

void opStoreLastTeamWithAgents(OperationFrame& f) {
  if (gMission != nullptr) f.store(gMission->lastTeamWithAgents());
}

template <int32_t kTimer>
void opStoreMissionTimerMs(OperationFrame& f) {
  if (gMission == nullptr) return;
  f.store(roundToInt64(missionScriptTimer(*gMission, kTimer).elapsedSeconds() * 1000.0f));
}

template <int32_t kTimer>
void opStoreMissionTimerSeconds(OperationFrame& f) {
  if (gMission == nullptr) return;
  f.store(roundToInt64(missionScriptTimer(*gMission, kTimer).elapsedSeconds()));
}

template <int32_t kTimer>
void opResetMissionTimer(OperationFrame&) {
  if (gMission != nullptr) missionScriptTimer(*gMission, kTimer).reset();
}

void opSetMissionAiSwitch(OperationFrame& f) {
  if (gMission != nullptr) gMission->aiSwitch = f.x(1) != 0 ? 1 : 0;
}

template <int32_t kTeam>
void opStoreFixedTeamStrength(OperationFrame& f) {
  if (gMission != nullptr) f.store(gMission->scaledAllyStrength(kTeam));
}

// The side the mode names, else the side the encounter recorded: team 1
// for side 0.
void opStoreOwnSideStrength(OperationFrame& f) {
  if (gMission == nullptr) return;
  const int32_t mode = missionSideMode(*gMission);
  int32_t team = 0;
  if (mode == 1 || mode == 0) {
    team = mode;
  } else {
    team = gEncounterState.side == 0 ? 1 : 0;
  }
  f.store(gMission->scaledAllyStrength(team));
}

void opStoreOtherSideStrength(OperationFrame& f) {
  if (gMission == nullptr) return;
  const int32_t mode = missionSideMode(*gMission);
  int32_t team = 0;
  if (mode == 1 || mode == 0) {
    team = 1 - mode;
  } else {
    team = gEncounterState.side == 1 ? 1 : 0;
  }
  f.store(gMission->scaledAllyStrength(team));
}

void opStoreStrengthOfTeam(OperationFrame& f) {
  if (gMission == nullptr) return;
  const int32_t team = f.i(2);
  f.store(team >= 0 && team < TeamInfo::kTeamCount ? gMission->scaledAllyStrength(team) : 0);
}

constexpr OperationRow kMissionTimerRows[] = {
    {op::store_current_scene, opStoreMissionSceneId},
    {op::store_last_team_with_agents, opStoreLastTeamWithAgents},
    {op::store_mission_timer_0_ms, opStoreMissionTimerMs<0>},
    {op::store_mission_timer_1_ms, opStoreMissionTimerMs<1>},
    {op::store_mission_timer_2_ms, opStoreMissionTimerMs<2>},
    {op::store_mission_timer_0, opStoreMissionTimerSeconds<0>},
    {op::store_mission_timer_1, opStoreMissionTimerSeconds<1>},
    {op::store_mission_timer_2, opStoreMissionTimerSeconds<2>},
    {op::reset_mission_timer_0, opResetMissionTimer<0>},
    {op::reset_mission_timer_1, opResetMissionTimer<1>},
    {op::reset_mission_timer_2, opResetMissionTimer<2>},
    {op::set_mission_ai_switch, opSetMissionAiSwitch},
    {op::store_strength_of_team_1, opStoreFixedTeamStrength<1>},
    {op::store_strength_of_team_0, opStoreFixedTeamStrength<0>},
    {op::store_strength_of_own_side, opStoreOwnSideStrength},
    {op::store_strength_of_other_side, opStoreOtherSideStrength},
    {op::store_strength_of_team, opStoreStrengthOfTeam},
};

}  // namespace

void installMissionTimerOperations() {
  installOperationFamily("mission timers and team strength", kMissionTimerRows);
}
