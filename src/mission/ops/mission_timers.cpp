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

void opStoreCurrentScene(OperationFrame& f) {
  if (gMission != nullptr) f.store(gMission->scene);
}

void opStoreLastTeamWithAgents(OperationFrame& f) {
  if (gMission != nullptr) f.store(gMission->lastTeamWithAgents());
}

template <int32_t kTimer>
void opStoreTimerMilliseconds(OperationFrame& f) {
  if (gMission == nullptr) return;
  f.store(roundToInt64(missionScriptTimer(*gMission, kTimer).elapsedSeconds() * 1000.0f));
}

template <int32_t kTimer>
void opStoreTimerSeconds(OperationFrame& f) {
  if (gMission == nullptr) return;
  f.store(roundToInt64(missionScriptTimer(*gMission, kTimer).elapsedSeconds()));
}

template <int32_t kTimer>
void opResetTimer(OperationFrame&) {
  if (gMission != nullptr) missionScriptTimer(*gMission, kTimer).reset();
}

void opSetAiSwitch(OperationFrame& f) {
  if (gMission != nullptr) gMission->aiSwitch = f.x(1) != 0 ? 1 : 0;
}

template <int32_t kTeam>
void opStoreTeamStrength(OperationFrame& f) {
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
    {op::store_current_scene, opStoreCurrentScene},
    {op::store_last_team_with_agents, opStoreLastTeamWithAgents},
    {op::store_mission_timer_0_ms, opStoreTimerMilliseconds<0>},
    {op::store_mission_timer_1_ms, opStoreTimerMilliseconds<1>},
    {op::store_mission_timer_2_ms, opStoreTimerMilliseconds<2>},
    {op::store_mission_timer_0, opStoreTimerSeconds<0>},
    {op::store_mission_timer_1, opStoreTimerSeconds<1>},
    {op::store_mission_timer_2, opStoreTimerSeconds<2>},
    {op::reset_mission_timer_0, opResetTimer<0>},
    {op::reset_mission_timer_1, opResetTimer<1>},
    {op::reset_mission_timer_2, opResetTimer<2>},
    {op::set_mission_ai_switch, opSetAiSwitch},
    {op::store_strength_of_team_1, opStoreTeamStrength<1>},
    {op::store_strength_of_team_0, opStoreTeamStrength<0>},
    {op::store_strength_of_own_side, opStoreOwnSideStrength},
    {op::store_strength_of_other_side, opStoreOtherSideStrength},
    {op::store_strength_of_team, opStoreStrengthOfTeam},
};

}  // namespace

void installMissionTimerOperations() {
  installOperationFamily("mission timers and team strength", kMissionTimerRows);
}
