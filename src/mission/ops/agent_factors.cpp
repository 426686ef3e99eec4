// Agent factors, flags, bones and AI queries: the six per-agent factors
// (damage, stored, two client factors, listed-action and prop-use speed),
// the maximum health, the script flags and the lowered posture, the
// visibility of the agent's entity, a bone's frame and the AI's choices and
// candidates.
//
// Factors are set from a percent in 0..1000 (the whole operand tested and
// converted) and read back as roundToInt(factor x 100). The
// four factors the clients apply are sent to every ready player as an
// agent value message (kind 51) each time a script sets one.
#include <cstddef>
#include <cstdint>

#include "base/math_utils.h"
#include "base/position.h"
#include "mission/agent.h"
#include "mission/id_checks.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/ops/families.h"
#include "scene/scene_object.h"
#include "scene/skeleton_instance.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/text_registers.h"
#include "script/validators.h"

namespace {

constexpr int32_t kAgentValueKind = 51;
constexpr int32_t kMaxFactorPercent = 1000;
// The posture actions: lowering and raising the eye point.
constexpr int32_t kLowerPostureAction = 123;
constexpr int32_t kRaisePostureAction = 124;

Agent* factorAgent(const OperationFrame& f, int32_t k) {
  const int32_t id = f.i(k);
  return checkAgentId(id) ? &gMission->agent(id) : nullptr;
}

// The value kinds of the agent value message, and the factor each sends.
enum class ClientValue : int32_t { kFactor0 = 0, kFactor1 = 1, kListedActionSpeed = 2, kUseSpeed = 3 };

float& clientValueField(Agent& a, ClientValue kind) {
  switch (kind) {
    case ClientValue::kFactor0: return a.clientFactor0;
    case ClientValue::kFactor1: return a.clientFactor1;
    case ClientValue::kListedActionSpeed: return a.speedFactors[Agent::kListedActionSpeedFactor];
    case ClientValue::kUseSpeed: break;
  }
  return a.speedFactors[Agent::kUseSpeedFactor];
}

// factor = float(x2) / 100 when the whole percent lies in 0..1000 (a value
// beyond 32 bits is out of range, never taken by its low word); false, with
// nothing changed, otherwise.
bool setFactor(const OperationFrame& f, float& factor) {
  const int64_t percent = f.x(2);
  if (percent < 0 || percent > kMaxFactorPercent) return false;
  factor = static_cast<float>(percent) / 100.0f;
  return true;
}

void storeFactor(OperationFrame& f, float factor) { f.store(roundToInt(factor * 100.0f)); }

void opAgentGetDamageFactor(OperationFrame& f) {
  if (Agent* a = factorAgent(f, 2); a != nullptr) storeFactor(f, a->damageFactor);
}
void opAgentGetClientFactor0(OperationFrame& f) {
  if (Agent* a = factorAgent(f, 2); a != nullptr) storeFactor(f, a->clientFactor0);
}
void opAgentGetClientFactor1(OperationFrame& f) {
  if (Agent* a = factorAgent(f, 2); a != nullptr) storeFactor(f, a->clientFactor1);
}
void opAgentGetListedActionSpeedFactor(OperationFrame& f) {
  if (Agent* a = factorAgent(f, 2); a != nullptr) storeFactor(f, a->speedFactors[Agent::kListedActionSpeedFactor]);
}
void opAgentGetUseSpeedFactor(OperationFrame& f) {
  if (Agent* a = factorAgent(f, 2); a != nullptr) storeFactor(f, a->speedFactors[Agent::kUseSpeedFactor]);
}

void opAgentSetDamageFactor(OperationFrame& f) {
  if (Agent* a = factorAgent(f, 1); a != nullptr) setFactor(f, a->damageFactor);
}
void opAgentSetStoredFactor(OperationFrame& f) {
  if (Agent* a = factorAgent(f, 1); a != nullptr) setFactor(f, a->storedFactor);
}

// Sets a factor the clients apply and tells every ready player.
void setClientValue(OperationFrame& f, ClientValue kind) {
  Agent* a = factorAgent(f, 1);
  if (a == nullptr) return;
  float& factor = clientValueField(*a, kind);
  if (!setFactor(f, factor)) return;
  MissionMessageFields message;
  message.kind = kAgentValueKind;
  message.audience = MissionAudience::kAll;
  message.intCount = 2;
  message.ints[0] = a->id;
  message.ints[1] = static_cast<int32_t>(kind);
  message.floatCount = 1;
  message.floats[0] = factor;
  queueMissionMessage(message);
}

void opAgentSetClientFactor0(OperationFrame& f) { setClientValue(f, ClientValue::kFactor0); }
void opAgentSetClientFactor1(OperationFrame& f) { setClientValue(f, ClientValue::kFactor1); }
void opAgentSetListedActionSpeedFactor(OperationFrame& f) { setClientValue(f, ClientValue::kListedActionSpeed); }
void opAgentSetUseSpeedFactor(OperationFrame& f) { setClientValue(f, ClientValue::kUseSpeed); }

// A float truncated toward zero, clamped to the 32-bit range (NaN: 0).
int32_t truncSaturated(float v) {
  if (!(v == v)) return 0;
  if (v <= -2147483648.0f) return INT32_MIN;
  if (v >= 2147483648.0f) return INT32_MAX;
  return truncToInt32(v);
}

// x3 = 1: both the maximum and the health become i2; otherwise the maximum
// is scaled by x2 percent and the health set to it.
void opAgentSetMaxHealth(OperationFrame& f) {
  Agent* a = factorAgent(f, 1);
  if (a == nullptr) return;
  const int32_t v = f.x(3) == 1 ? f.i(2) : truncSaturated(static_cast<float>(f.x(2)) * a->maxHealth / 100.0f);
  a->maxHealth = static_cast<float>(v);
  a->setHealth(static_cast<float>(v));
}

// A bone's frame, relative to the agent's body (i4 = 0) or in the scene.
void opAgentGetBonePosition(OperationFrame& f) {
  const int32_t reg = f.i(1);
  if (!checkRegisterId(reg)) return;
  Agent* a = factorAgent(f, 2);
  if (a == nullptr || a->visual == nullptr || a->visual->skeleton == nullptr) return;
  SkeletonInstance& skeleton = *a->visual->skeleton;
  const int32_t bone = f.i(3);
  if (bone < 0 || static_cast<size_t>(bone) >= skeleton.bones.size()) return;
  const Position& local = skeleton.boneFrame(bone);
  gPositionRegisters[reg] = f.i(4) == 0 ? local : a->frames[1].toGlobal(local);
}

void opAgentSetScriptFlagC(OperationFrame& f) {
  if (Agent* a = factorAgent(f, 1); a != nullptr) a->scriptFlagC = f.i(2) != 0 ? 1 : 0;
}
void opAgentSetScriptFlagD(OperationFrame& f) {
  if (Agent* a = factorAgent(f, 1); a != nullptr) a->scriptFlagD = f.i(2) != 0 ? 1 : 0;
}

void opAgentGetScriptedTargetAgent(OperationFrame& f) {
  if (Agent* a = factorAgent(f, 2); a != nullptr) f.store(a->ai.scriptedTarget);
}
void opAgentGetAiTargetAgent(OperationFrame& f) {
  if (Agent* a = factorAgent(f, 2); a != nullptr) f.store(a->chaseTarget);
}
void opAgentGetAiChoice(OperationFrame& f) {
  if (Agent* a = factorAgent(f, 2); a != nullptr) f.store(a->ai.chosenWeaponKind);
}

void opAgentSetVisibility(OperationFrame& f) {
  Agent* a = factorAgent(f, 1);
  if (a != nullptr && a->visual != nullptr) a->visual->visible = f.i(2) != 0 ? 1 : 0;
}

void opAgentGetLowEyeFlag(OperationFrame& f) {
  if (Agent* a = factorAgent(f, 2); a != nullptr) f.store(a->lowEyeFlag);
}

// A change of the posture plays its action on the lower body.
void opAgentSetLowEyeFlag(OperationFrame& f) {
  Agent* a = factorAgent(f, 1);
  if (a == nullptr) return;
  const uint8_t low = f.i(2) != 0 ? 1 : 0;
  if (low == a->lowEyeFlag) return;
  a->lowEyeFlag = low;
  a->setAnimation(0, low != 0 ? kLowerPostureAction : kRaisePostureAction);
}

void opAgentGetAiCandidateCount(OperationFrame& f) {
  if (Agent* a = factorAgent(f, 2); a != nullptr) f.store(a->ai.nearestCount);
}

// The agent of a candidate entry, -1 when it is gone.
void opAgentGetAiCandidate(OperationFrame& f) {
  Agent* a = factorAgent(f, 2);
  if (a == nullptr) return;
  const int32_t index = f.i(3);
  if (index < 0 || index >= a->ai.nearestCount || index >= AgentAi::kMaxNearestEnemies) return;
  const int32_t other = a->ai.nearest[static_cast<size_t>(index)].agent;
  f.store(gMission->isValidAgentId(other) ? other : -1);
}

constexpr OperationRow kAgentFactorRows[] = {
    {op::agent_get_damage_factor, opAgentGetDamageFactor},
    {op::agent_get_client_factor_0, opAgentGetClientFactor0},
    {op::agent_get_client_factor_1, opAgentGetClientFactor1},
    {op::agent_get_listed_action_speed_factor, opAgentGetListedActionSpeedFactor},
    {op::agent_get_use_speed_factor, opAgentGetUseSpeedFactor},
    {op::agent_get_bone_position, opAgentGetBonePosition},
    {op::agent_set_script_flag_c, opAgentSetScriptFlagC},
    {op::agent_get_scripted_target_agent, opAgentGetScriptedTargetAgent},
    {op::agent_get_ai_target_agent, opAgentGetAiTargetAgent},
    {op::agent_get_ai_choice, opAgentGetAiChoice},
    {op::agent_set_script_flag_d, opAgentSetScriptFlagD},
    {op::agent_set_max_health, opAgentSetMaxHealth},
    {op::agent_set_damage_factor, opAgentSetDamageFactor},
    {op::agent_set_client_factor_0, opAgentSetClientFactor0},
    {op::agent_set_client_factor_1, opAgentSetClientFactor1},
    {op::agent_set_listed_action_speed_factor, opAgentSetListedActionSpeedFactor},
    {op::agent_set_use_speed_factor, opAgentSetUseSpeedFactor},
    {op::agent_set_visibility, opAgentSetVisibility},
    {op::agent_get_low_eye_flag, opAgentGetLowEyeFlag},
    {op::agent_set_low_eye_flag, opAgentSetLowEyeFlag},
    {op::agent_set_stored_factor, opAgentSetStoredFactor},
    {op::agent_get_ai_candidate_count, opAgentGetAiCandidateCount},
    {op::agent_get_ai_candidate, opAgentGetAiCandidate},
};

}  // namespace

void installAgentFactorOperations() {
  installOperationFamily("agent factors and bones", kAgentFactorRows);
}
