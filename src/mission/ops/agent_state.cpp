// Agent queries and agent state: the mission's player agent and its kill
// counters, an agent's life, kind, side and links, its counters, health and
// actions, and the simple fields scripts set on it (flags, speeds, choices,
// base actions, animations); killing an agent by script. Every agent row
// checks the agent with checkAgentId first: a rejected id has printed its
// message and the row ends with its condition true and nothing changed
// (1712 alone asks without a message). Without the mission test seam the
// agent pool is empty, so every agent row reports the id and changes nothing.
#include <array>
#include <cstdint>

#include "base/math_utils.h"
#include "campaign/game.h"
#include "mission/agent.h"
#include "mission/id_checks.h"
#include "mission/mission.h"
#include "mission/ops/families.h"
#include "module/action.h"
#include "module/id_checks.h"
#include "scene/sound_table.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/registers.h"

namespace {

// The cells Agent::die gets for a death without a rider's cell.
constexpr int32_t kAgentStateNoCell = -10000;
// The ragdoll state of a standing agent, which 1749 lets fall.
constexpr int32_t kAgentStateRagdollStanding = 2;

// Operand k as an agent that checkAgentId accepted, or null (the message
// printed).
Agent* agentOperand(const OperationFrame& f, int32_t k) {
  return checkAgentId(f.i(k)) ? &gMission->agent(f.i(k)) : nullptr;
}

// Operand k as an action channel, 0 or 1.
bool channelOperand(const OperationFrame& f, int32_t k) { return f.i(k) == 0 || f.i(k) == 1; }

// The player agent's record, or null when the mission has none (no message).
const Agent* playerAgent() {
  if (gMission == nullptr || !gMission->isValidAgentId(gMission->playerAgentId)) return nullptr;
  return &gMission->agent(gMission->playerAgentId);
}

void opGetPlayerAgent(OperationFrame& f) { f.store(gMission != nullptr ? gMission->playerAgentId : -1); }

// The game's counters: kills, of them allies, wounded, of them allies.
void storePlayerBattleCounter(OperationFrame& f, size_t kills, size_t wounds) {
  if (gGame == nullptr) return;
  f.store(gGame->playerBattleCounters[f.x(2) == 0 ? kills : wounds]);
}
void opGetPlayerAgentKillCount(OperationFrame& f) { storePlayerBattleCounter(f, 0, 2); }
void opGetPlayerAgentAllyKillCount(OperationFrame& f) { storePlayerBattleCounter(f, 1, 3); }

void opAgentIsAlive(OperationFrame& f) {
  if (const Agent* a = agentOperand(f, 1)) f.condition = a->lifeState == Agent::kAlive;
}

void opAgentIsWounded(OperationFrame& f) {
  if (const Agent* a = agentOperand(f, 1)) f.condition = a->lifeState == Agent::kWounded;
}

void opAgentIsHuman(OperationFrame& f) {
  if (const Agent* a = agentOperand(f, 1)) f.condition = a->creatureKind == Agent::kHuman;
}

void opAgentIsAiControlled(OperationFrame& f) {
  if (const Agent* a = agentOperand(f, 1)) f.condition = a->controller == Agent::kAiController;
}

void opAgentIsAlly(OperationFrame& f) {
  if (agentOperand(f, 1) == nullptr) return;
  if (const Agent* p = playerAgent()) f.condition = p->isAllyOf(f.i(1));
}

// Side mode 0, or 2 with its flag 1: the player's allies are on its side;
// any other mode asks for its enemies.
void opAgentIsOnPlayerSide(OperationFrame& f) {
  if (agentOperand(f, 1) == nullptr) return;
  const Agent* p = playerAgent();
  if (p == nullptr) return;
  const int32_t mode = gMission->sideWords[0];
  const bool allies = mode == 0 || (mode == 2 && gMission->sideWords[1] == 1);
  f.condition = allies ? p->isAllyOf(f.i(1)) : p->isEnemyOf(f.i(1));
}

void opAgentIsActive(OperationFrame& f) {
  f.condition = gMission != nullptr && gMission->isValidAgentId(f.i(1));
}

// The rows that store one field of the agent named by operand 2.
void opAgentGetHorse(OperationFrame& f) {
  if (const Agent* a = agentOperand(f, 2)) f.store(a->horse);
}
void opAgentGetRider(OperationFrame& f) {
  if (const Agent* a = agentOperand(f, 2)) f.store(a->rider);
}
void opAgentGetVoiceVariant(OperationFrame& f) {
  if (const Agent* a = agentOperand(f, 2)) f.store(a->voiceVariant);
}
void opAgentGetScriptWordA(OperationFrame& f) {
  if (const Agent* a = agentOperand(f, 2)) f.store(a->scriptWordA);
}
void opAgentGetTroop(OperationFrame& f) {
  if (const Agent* a = agentOperand(f, 2)) f.store(a->troop);
}
void opAgentGetSpawnWord(OperationFrame& f) {
  if (const Agent* a = agentOperand(f, 2)) f.store(a->spawnWord);
}
void opAgentGetKillCount(OperationFrame& f) {
  if (const Agent* a = agentOperand(f, 2)) f.store(f.x(3) == 0 ? a->killCounter : a->woundCounter);
}
void opAgentGetPlayer(OperationFrame& f) {
  if (const Agent* a = agentOperand(f, 2)) f.store(a->player);
}
void opAgentGetAiState(OperationFrame& f) {
  if (const Agent* a = agentOperand(f, 2)) f.store(a->ai.state);
}
void opAgentGetAiDecisionWord(OperationFrame& f) {
  if (const Agent* a = agentOperand(f, 2)) f.store(a->aiDecisionWord);
}
void opAgentGetAttackState(OperationFrame& f) {
  if (const Agent* a = agentOperand(f, 2)) f.store(a->attackState);
}
void opAgentGetDefendState(OperationFrame& f) {
  if (const Agent* a = agentOperand(f, 2)) f.store(a->defendState);
}

// Seconds since the spawn or the death, rounded (an exact half down).
void opAgentGetLifeSeconds(OperationFrame& f) {
  if (const Agent* a = agentOperand(f, 2)) f.store(roundToInt(a->deathStamp.elapsedSeconds()));
}

// Mode 1: whole hit points; otherwise a percentage of the maximum, computed
// in single precision (health x 100 first). A maximum of 0 or less would
// divide by zero (or give a meaningless negative share): 0.
void opStoreAgentHealth(OperationFrame& f) {
  const Agent* a = agentOperand(f, 2);
  if (a == nullptr) return;
  if (f.x(3) == 1) {
    f.store(truncToInt32(a->health));
  } else if (a->maxHealth > 0.0f) {
    f.store(truncToInt32(a->health * 100.0f / a->maxHealth));
  } else {
    f.store(0);
  }
}

// Mode 1: whole hit points; otherwise a percentage of the maximum. The value
// is held within 0 .. the maximum rounded down (0 for a negative maximum).
void opAgentSetHealth(OperationFrame& f) {
  Agent* a = agentOperand(f, 1);
  if (a == nullptr) return;
  const float maxHealth = a->maxHealth;
  const int64_t wanted = f.x(3) == 1 ? int64_t{f.i(2)}
                                     : truncToInt64(static_cast<float>(f.x(2)) * maxHealth / 100.0f);
  int64_t top = truncToInt64(maxHealth + 1.0f) - 1;
  if (top > INT32_MAX) top = INT32_MAX;
  int64_t v = wanted < top ? wanted : top;
  if (v < 0) v = 0;
  a->setHealth(static_cast<float>(v));
}

void opAgentSetScriptFlagA(OperationFrame& f) {
  if (Agent* a = agentOperand(f, 1)) a->scriptFlagA = f.x(2) != 0 ? 1 : 0;
}
void opAgentSetNoDeath(OperationFrame& f) {
  if (Agent* a = agentOperand(f, 1)) a->noDeath = f.x(2) != 0 ? 1 : 0;
}
void opAgentSetScriptFlagB(OperationFrame& f) {
  if (Agent* a = agentOperand(f, 1)) a->scriptFlagB = f.x(2) != 0 ? 1 : 0;
}
void opAgentSetGroundFlag(OperationFrame& f) {
  if (Agent* a = agentOperand(f, 1)) a->placeOnDefaultFace = f.x(2) != 0 ? 1 : 0;
}

// A percentage, 0 or more.
void opAgentSetSpeedFactor(OperationFrame& f) {
  Agent* a = agentOperand(f, 1);
  if (a != nullptr && f.x(2) >= 0) a->speedFactor = static_cast<float>(f.x(2)) / 100.0f;
}

// Kilometres an hour into metres a second.
void opAgentSetScriptSpeed(OperationFrame& f) {
  if (Agent* a = agentOperand(f, 1)) a->scriptSpeed = static_cast<float>(f.x(2)) / 3.6f;
}

void opAgentSetScriptWordB(OperationFrame& f) {
  if (Agent* a = agentOperand(f, 1)) a->scriptWordB = f.i(2);
}

// An action id operand: -1 (none) passes unchecked.
bool actionOperand(const OperationFrame& f, int32_t k) { return f.x(k) == -1 || checkAnimationId(f.i(k)); }

void opAgentSetAnimation(OperationFrame& f) {
  Agent* a = agentOperand(f, 1);
  if (a == nullptr || !actionOperand(f, 2) || !channelOperand(f, 3)) return;
  a->setAnimation(f.i(3), f.i(2));
}

void opAgentSetBaseActionA(OperationFrame& f) {
  Agent* a = agentOperand(f, 1);
  if (a != nullptr && actionOperand(f, 2)) a->placementPair[0] = f.i(2);
}

void opAgentSetBaseActionB(OperationFrame& f) {
  Agent* a = agentOperand(f, 1);
  if (a != nullptr && actionOperand(f, 2)) a->placementPair[1] = f.i(2);
}

// Only the fractional part of the fixed-point progress counts; the
// remainder keeps the sign of the progress. The multiplier is at least 1;
// a smaller one counts as 1, so the division stays defined.
void opAgentSetAnimationProgress(OperationFrame& f) {
  Agent* a = agentOperand(f, 1);
  if (a == nullptr || !channelOperand(f, 3)) return;
  const int64_t m = gFixedPointMultiplier >= 1 ? gFixedPointMultiplier : 1;
  a->setAnimationProgress(f.i(3), static_cast<float>(f.x(2) % m) / static_cast<float>(m));
}

bool choiceOperand(const OperationFrame& f, int32_t k) { return f.i(k) >= -2 && f.i(k) <= 3; }

void opAgentSetScriptChoiceA(OperationFrame& f) {
  Agent* a = agentOperand(f, 1);
  if (a == nullptr || !choiceOperand(f, 2) || (f.i(3) != 0 && f.i(3) != 1)) return;
  a->scriptChoiceA = f.i(2);
  a->scriptChoiceFlagA = f.i(3);
}

// The delay in milliseconds, 0 or more.
void opAgentSetScriptChoiceB(OperationFrame& f) {
  Agent* a = agentOperand(f, 1);
  if (a == nullptr || !choiceOperand(f, 2) || f.x(3) < 0) return;
  a->scriptChoiceB = f.i(2);
  a->scriptDelayB = static_cast<float>(f.x(3)) / 1000.0f;
  a->scriptTimerB.reset();
}

void opAgentStartRagdollFall(OperationFrame& f) {
  Agent* a = agentOperand(f, 1);
  if (a == nullptr || a->ragdollState != kAgentStateRagdollStanding) return;
  a->ragdollFlag = 1;
  a->ragdollState = Agent::kRagdollFallen;
  a->ragdollStateTimer.reset();
}

void opAgentPlaySound(OperationFrame& f) {
  const Agent* a = agentOperand(f, 1);
  if (a != nullptr && checkSoundId(f.i(2))) a->playSound(true, f.i(2), true);
}

// AI agents only; the delay in milliseconds, 0 or more.
void opAgentSetAiDelay(OperationFrame& f) {
  Agent* a = agentOperand(f, 1);
  if (a != nullptr && a->isAiControlled() && f.x(2) >= 0) a->aiDelay = static_cast<float>(f.x(2)) / 1000.0f;
}

// A living agent dies with no killer; the no-death flag is cleared first so
// that the death cannot turn into a fall. A horse carrying a rider dies with
// the rider's cells, as a horse killed by a blow does.
void opAgentKill(OperationFrame& f) {
  Agent* a = agentOperand(f, 1);
  if (a == nullptr || !a->isAlive()) return;
  a->noDeath = 0;
  std::array<int32_t, 3> cells{kAgentStateNoCell, kAgentStateNoCell, kAgentStateNoCell};
  if (a->hasRider()) cells = a->riderRecord().gridCell;
  a->die(-1, 0, cells);
}

// The direction of the upper-body action: an attack's (0..3) while
// attacking, a defence's (0..3 or 5, -1 for another action) while
// defending, else -1.
void opAgentGetActionDirection(OperationFrame& f) {
  const Agent* a = agentOperand(f, 2);
  if (a == nullptr) return;
  const int32_t action = a->channels[1].currentAction;
  if (a->attackState != 0) {
    f.store(getAttackActionPhaseAndDirection(action).direction);
  } else if (a->defendState != 0) {
    f.store(getDefendActionPhaseAndDirection(action).direction);
  } else {
    f.store(-1);
  }
}

void opAgentGetChannelAction(OperationFrame& f) {
  const Agent* a = agentOperand(f, 2);
  if (a != nullptr && channelOperand(f, 3)) f.store(a->channels[static_cast<size_t>(f.i(3))].currentAction);
}

// The upper-body action is the fourth or the fifth step of an attack.
void opAgentIsInLateAttackStep(OperationFrame& f) {
  const Agent* a = agentOperand(f, 1);
  if (a == nullptr) return;
  const int32_t action = a->channels[1].currentAction;
  f.condition = isAttackActionStep4(action) || isAttackActionStep5(action);
}

constexpr OperationRow kAgentStateRows[] = {
    {op::get_player_agent, opGetPlayerAgent},
    {op::get_player_agent_kill_count, opGetPlayerAgentKillCount},
    {op::agent_is_alive, opAgentIsAlive},
    {op::agent_is_wounded, opAgentIsWounded},
    {op::agent_is_human, opAgentIsHuman},
    {op::get_player_agent_ally_kill_count, opGetPlayerAgentAllyKillCount},
    {op::agent_is_ally, opAgentIsAlly},
    {op::agent_is_ai_controlled, opAgentIsAiControlled},
    {op::agent_is_on_player_side, opAgentIsOnPlayerSide},
    {op::agent_is_active, opAgentIsActive},
    {op::agent_get_horse, opAgentGetHorse},
    {op::agent_get_rider, opAgentGetRider},
    {op::agent_get_voice_variant, opAgentGetVoiceVariant},
    {op::agent_get_script_word_a, opAgentGetScriptWordA},
    {op::agent_get_troop, opAgentGetTroop},
    {op::agent_get_spawn_word, opAgentGetSpawnWord},
    {op::store_agent_health, opStoreAgentHealth},
    {op::agent_set_health, opAgentSetHealth},
    {op::agent_get_kill_count, opAgentGetKillCount},
    {op::agent_get_player, opAgentGetPlayer},
    {op::agent_set_script_flag_a, opAgentSetScriptFlagA},
    {op::agent_set_no_death, opAgentSetNoDeath},
    {op::agent_set_speed_factor, opAgentSetSpeedFactor},
    {op::agent_set_script_speed, opAgentSetScriptSpeed},
    {op::agent_set_script_word_b, opAgentSetScriptWordB},
    {op::agent_get_ai_state, opAgentGetAiState},
    {op::agent_get_ai_decision_word, opAgentGetAiDecisionWord},
    {op::agent_set_animation, opAgentSetAnimation},
    {op::agent_set_base_action_a, opAgentSetBaseActionA},
    {op::agent_set_base_action_b, opAgentSetBaseActionB},
    {op::agent_set_animation_progress, opAgentSetAnimationProgress},
    {op::agent_set_script_choice_a, opAgentSetScriptChoiceA},
    {op::agent_set_script_choice_b, opAgentSetScriptChoiceB},
    {op::agent_start_ragdoll_fall, opAgentStartRagdollFall},
    {op::agent_play_sound, opAgentPlaySound},
    {op::agent_set_ai_delay, opAgentSetAiDelay},
    {op::agent_set_script_flag_b, opAgentSetScriptFlagB},
    {op::agent_kill, opAgentKill},
    {op::agent_get_life_seconds, opAgentGetLifeSeconds},
    {op::agent_set_ground_flag, opAgentSetGroundFlag},
    {op::agent_get_attack_state, opAgentGetAttackState},
    {op::agent_get_defend_state, opAgentGetDefendState},
    {op::agent_get_action_direction, opAgentGetActionDirection},
    {op::agent_get_channel_action, opAgentGetChannelAction},
    {op::agent_is_in_late_attack_step, opAgentIsInLateAttackStep},
};

}  // namespace

void installAgentStateOperations() { installOperationFamily("agent queries and state", kAgentStateRows); }
