// The extension band's agent operations: item-slot details, the horse link,
// the AI state, pushes, per-agent action and sound overrides, animation
// factors, prune times, kicks and the attack angle limits of the running
// mission's agents.
//
// Every row checks its agent with checkAgentId; a rejected agent, or an index
// outside its range, ends the row with nothing stored or changed and the
// condition true. Values in fixed point are scaled by gFixedPointMultiplier;
// a scaled value too large for an integer reads back as the conversion
// helpers of base/math_utils.h define it, never as undefined behaviour.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/math_utils.h"
#include "base/position.h"
#include "mission/agent.h"
#include "mission/id_checks.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/mission_object.h"
#include "mission/ops/families.h"
#include "module/action.h"
#include "module/id_checks.h"
#include "module/item_slot.h"
#include "scene/navigation_graph.h"
#include "scene/scene_object.h"
#include "scene/sound_table.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/registers.h"
#include "script/text_registers.h"
#include "script/validators.h"
#include "settings/config.h"

namespace {

// The scene object kind of a mission object's entity.
constexpr int32_t kExtAgentMissionObjectEntity = 12;
// The network kind of a kick's announcement.
constexpr int32_t kExtAgentKickMessage = 58;
// An AI state value that is not above 0 becomes this.
constexpr float kExtAgentLongStateValue = 10000000.0f;
// What an unmounted horse's AI state value becomes.
constexpr float kExtAgentRiderlessValue = 10.0f;
constexpr float kExtAgentPi = 3.14159265358979f;
constexpr float kExtAgentDegreesPerRadian = 57.29578f;
constexpr float kExtAgentRadiansPerDegree = 0.017453292f;
// The largest animation speed percentage a script may set.
constexpr uint32_t kExtAgentMaxSpeedPercent = 1000;
// A kick's cooldown is this share of fKickCooldown.
constexpr float kExtAgentKickCooldownShare = 0.9f;

Agent* xaAgent(const OperationFrame& f, int32_t k) {
  const int32_t id = f.i(k);
  return checkAgentId(id) ? &gMission->agent(id) : nullptr;
}

// Operand k as an index lo..hi (low 32 bits), or -1 out of range.
int32_t xaIndex(const OperationFrame& f, int32_t k, int32_t lo, int32_t hi) {
  const int32_t v = f.i(k);
  return v >= lo && v <= hi ? v : -1;
}

// The agent of operand 2 and the item slot index of operand 3 (0..9); the
// slot is null when either is rejected.
ItemSlot* xaQuerySlot(const OperationFrame& f, Agent*& a) {
  a = xaAgent(f, 2);
  if (a == nullptr) return nullptr;
  const int32_t slot = xaIndex(f, 3, 0, Agent::kItemSlotCount - 1);
  return slot < 0 ? nullptr : &a->items[static_cast<size_t>(slot)];
}

// The same for a change: the agent of operand 1, the slot of operand 2.
ItemSlot* xaChangeSlot(const OperationFrame& f) {
  Agent* a = xaAgent(f, 1);
  if (a == nullptr) return nullptr;
  const int32_t slot = xaIndex(f, 2, 0, Agent::kItemSlotCount - 1);
  return slot < 0 ? nullptr : &a->items[static_cast<size_t>(slot)];
}

float xaMultiplier() { return static_cast<float>(gFixedPointMultiplier); }

// Queries.

void opXaHorseModifier(OperationFrame& f) {
  const Agent* a = xaAgent(f, 2);
  if (a != nullptr) f.store(a->creatureKind == Agent::kHorse ? a->horseItem.modifier() : -1);
}

void opXaSlotModifier(OperationFrame& f) {
  Agent* a = nullptr;
  if (const ItemSlot* s = xaQuerySlot(f, a)) f.store(s->modifier());
}

void opXaChannelValue(OperationFrame& f) {
  const Agent* a = xaAgent(f, 2);
  if (a == nullptr) return;
  const int32_t c = xaIndex(f, 3, 0, 1);
  if (c >= 0) f.store(truncToInt64(a->channelValue[static_cast<size_t>(c)] * 100.0f));
}

void opXaFaceSeed(OperationFrame& f) {
  if (const Agent* a = xaAgent(f, 2)) f.store(a->seed);
}

// The scene prop instance whose entity owns the agent's ground face.
void opXaPropUnder(OperationFrame& f) {
  const Agent* a = xaAgent(f, 2);
  if (a == nullptr) return;
  int32_t prop = -1;
  const SceneObject* entity = a->groundEntity();
  if (entity != nullptr && entity->kind == kExtAgentMissionObjectEntity &&
      gMission->isValidMissionObjectId(entity->ownerIndex) &&
      gMission->missionObject(entity->ownerIndex).isSceneProp()) {
    prop = entity->ownerIndex;
  }
  f.store(prop);
}

void opXaSlotHitPoints(OperationFrame& f) {
  Agent* a = nullptr;
  if (const ItemSlot* s = xaQuerySlot(f, a)) f.store(s->hitPoints());
}

void opXaWieldedSlot(OperationFrame& f) {
  const Agent* a = xaAgent(f, 2);
  if (a == nullptr) return;
  const int32_t hand = xaIndex(f, 3, 0, 1);
  if (hand >= 0) f.store(a->wieldedSlots[static_cast<size_t>(hand)]);
}

void opXaScale(OperationFrame& f) {
  if (const Agent* a = xaAgent(f, 2)) f.store(roundToInt(xaMultiplier() * a->scale));
}

void opXaSlotWord(OperationFrame& f) {
  Agent* a = nullptr;
  if (const ItemSlot* s = xaQuerySlot(f, a)) f.store(static_cast<int64_t>(s->packed));
}

// With an own action table, the global action copied into the row.
void opXaActionOverride(OperationFrame& f) {
  const Agent* a = xaAgent(f, 2);
  if (a == nullptr || !checkAnimationId(f.i(3))) return;
  const int32_t row = f.i(3);
  int32_t action = row;
  if (a->hasOwnActionRows != 0) {
    const auto it = a->actionReplacements.find(row);
    if (it != a->actionReplacements.end()) action = it->second;
  }
  f.store(action);
}

void opXaStoredFactor(OperationFrame& f) {
  if (const Agent* a = xaAgent(f, 2)) f.store(roundToInt(a->storedFactor * 100.0f));
}

void opXaMotionValue(OperationFrame& f) {
  if (const Agent* a = xaAgent(f, 2)) f.store(roundToInt64(xaMultiplier() * a->motionValue));
}

// The speed along the agent's facing (the forward movement value).
void opXaSpeed(OperationFrame& f) {
  if (const Agent* a = xaAgent(f, 2)) f.store(roundToInt(a->movementSpeeds[1] * 100.0f));
}

// The index of the navigation face in the order the graph took its faces.
void opXaNavFace(OperationFrame& f) {
  Agent* a = xaAgent(f, 2);
  if (a == nullptr) return;
  const NavFace* face = a->updateNavFace();
  int32_t index = -1;
  if (face != nullptr) {
    const NavigationGraph& graph = gMission->navigationGraph;
    int32_t fromLast = 0;
    for (const NavFace* n = graph.firstFace(); n != nullptr; n = n->nextInGraph, ++fromLast) {
      if (n == face) {
        index = graph.faceCount() - 1 - fromLast;
        break;
      }
    }
  }
  f.store(index);
}

void opXaAnimationTimeScale(OperationFrame& f) {
  if (const Agent* a = xaAgent(f, 2)) f.store(roundToInt(xaMultiplier() * a->animationTimeScale));
}

void opXaAnimationSpeedFactor(OperationFrame& f) {
  if (const Agent* a = xaAgent(f, 2)) f.store(roundToInt(a->speedFactors[Agent::kAnimationSpeedFactor] * 100.0f));
}

// The bound in degrees, scaled by the multiplier.
void opXaAngleLimit(OperationFrame& f) {
  const Agent* a = xaAgent(f, 2);
  if (a == nullptr) return;
  const int32_t c = xaIndex(f, 3, 0, Agent::kAttackSectorCount - 1);
  const int32_t bound = xaIndex(f, 4, 0, 1);
  if (c < 0 || bound < 0) return;
  const float limit = a->attackSectors[static_cast<size_t>(c)][static_cast<size_t>(bound)];
  f.store(truncToInt64(xaMultiplier() * limit * kExtAgentDegreesPerRadian));
}

// Position register results.

// The AI's move target, facing away from its move direction.
void opXaMoveTarget(OperationFrame& f) {
  if (!checkRegisterId(f.i(1))) return;
  const Agent* a = xaAgent(f, 2);
  if (a == nullptr) return;
  Position& p = gPositionRegisters[f.i(1)];
  p.o = a->ai.moveTarget;
  p.rot.f = a->moveTargetDirection;
  p.rot.u = PaddedVector3{{0.0f, 0.0f, 1.0f}, 0.0f};
  p.rot.orthonormalize();
  p.rot.rotateZ(kExtAgentPi);
}

void opXaFormationPosition(OperationFrame& f) {
  if (!checkRegisterId(f.i(1))) return;
  const Agent* a = xaAgent(f, 2);
  if (a == nullptr) return;
  Position& p = gPositionRegisters[f.i(1)];
  p.rot.setIdentity();
  p.o = a->formationPosition().toPadded();
}

// Changes.

void opXaSetSlotAmmo(OperationFrame& f) {
  if (ItemSlot* s = xaChangeSlot(f)) s->setAmmoLeft(f.i(3));
}

void opXaSetSlotHitPoints(OperationFrame& f) {
  if (ItemSlot* s = xaChangeSlot(f)) s->setHitPoints(f.i(3));
}

// Unlinks the rider's old horse (when it lives), then links the new one;
// -1 leaves the rider on foot.
void opXaSetHorse(OperationFrame& f) {
  Agent* r = xaAgent(f, 1);
  if (r == nullptr) return;
  Mission& m = *gMission;
  if (m.isValidAgentId(r->horse) && m.agent(r->horse).isAlive()) {
    Agent& old = m.agent(r->horse);
    old.rider = -1;
    old.ai.state = 0;
    old.ai.decisionPeriod = kExtAgentRiderlessValue;
    old.ai.decisionTimer.reset();
    old.ai.stateElapsed = 0;
  }
  const int32_t horse = f.i(2);
  if (horse < 0) {
    r->horse = -1;
    return;
  }
  if (!m.isValidAgentId(horse) || !m.agent(horse).isAlive()) return;
  m.setRiderLink(horse, r->id);
  m.setHorseLink(r->id, horse);
}

void opXaSetAiState(OperationFrame& f) {
  Agent* a = xaAgent(f, 1);
  if (a == nullptr) return;
  const int32_t state = xaIndex(f, 2, 0, AgentAi::kStateCount - 1);
  if (state < 0) return;
  const int32_t value = f.i(3);
  a->setAiState(state);
  a->ai.decisionTimer.reset();
  a->ai.decisionPeriod = value > 0 ? static_cast<float>(value) : kExtAgentLongStateValue;
}

void opXaAddPush(OperationFrame& f) {
  Agent* a = xaAgent(f, 1);
  if (a == nullptr || !checkRegisterId(f.i(2))) return;
  const Position& p = gPositionRegisters[f.i(2)];
  a->pushFlag = 0;
  a->pushVector.x += p.o.x;
  a->pushVector.y += p.o.y;
  a->pushVector.z += p.o.z;
  if (f.x(3) != 0) a->pushTimer.resetWithDelay(static_cast<float>(f.x(3)) / xaMultiplier());
}

void opXaSetSlotModifier(OperationFrame& f) {
  ItemSlot* s = xaChangeSlot(f);
  if (s != nullptr && checkItemModifierId(f.i(3))) s->setModifier(f.i(3));
}

// The first override gives the agent its own copy of the action table;
// then the row plays the action's data.
void opXaSetActionOverride(OperationFrame& f) {
  Agent* a = xaAgent(f, 1);
  if (a == nullptr || !checkAnimationId(f.i(2)) || !checkAnimationId(f.i(3))) return;
  if (a->hasOwnActionRows == 0 || a->ownActions == nullptr) {
    a->ownActions = std::make_unique<std::vector<Action>>(gActions);
    a->ownActionRowCount = static_cast<int32_t>(gActions.size());
    a->actionReplacements.clear();
    for (int32_t i = 0; i < a->ownActionRowCount; ++i) a->actionReplacements[i] = i;
    a->hasOwnActionRows = 1;
  }
  const int32_t row = f.i(2);
  const int32_t action = f.i(3);
  if (row >= a->ownActionRowCount) return;
  (*a->ownActions)[static_cast<size_t>(row)] = gActions[static_cast<size_t>(action)];
  a->actionReplacements[row] = action;
}

void opXaClearActionOverrides(OperationFrame& f) {
  Agent* a = xaAgent(f, 1);
  if (a == nullptr || a->hasOwnActionRows == 0 || a->ownActions == nullptr) return;
  std::vector<Action>& own = *a->ownActions;
  for (int32_t i = 0; i < a->ownActionRowCount && static_cast<size_t>(i) < gActions.size(); ++i) {
    own[static_cast<size_t>(i)] = gActions[static_cast<size_t>(i)];
    a->actionReplacements[i] = i;
  }
}

void opXaClearChannelAction(OperationFrame& f) {
  Agent* a = xaAgent(f, 1);
  if (a == nullptr) return;
  const int32_t c = xaIndex(f, 2, 0, 1);
  if (c < 0) return;
  AgentActionChannel& ch = a->channels[static_cast<size_t>(c)];
  ch.currentAction = -1;
  ch.queuedAction = -1;
}

void opXaExtendLockTimer(OperationFrame& f) {
  Agent* a = xaAgent(f, 1);
  if (a != nullptr && f.i(2) > 0) a->extendLockTimer(static_cast<float>(f.i(2) / 1000.0));
}

// -1 is silence; any other sound must exist.
bool xaSoundOperand(int32_t sound) { return sound == -1 || checkSoundId(sound); }

void opXaSetSoundOverride(OperationFrame& f) {
  Agent* a = xaAgent(f, 1);
  if (a == nullptr) return;
  const int32_t index = xaIndex(f, 2, 0, Agent::kSoundOverrideCount - 1);
  if (index < 0 || !xaSoundOperand(f.i(3))) return;
  a->soundOverrides[static_cast<size_t>(index)] = f.i(3);
}

void opXaSetVoiceOverride(OperationFrame& f) {
  Agent* a = xaAgent(f, 1);
  if (a == nullptr) return;
  const int32_t index = xaIndex(f, 2, 0, Agent::kVoiceOverrideCount - 1);
  if (index < 0 || !xaSoundOperand(f.i(3))) return;
  a->voiceOverrides[static_cast<size_t>(index)] = f.i(3);
}

// A horse also shows the direction it moves in.
void opXaSetSpeed(OperationFrame& f) {
  Agent* a = xaAgent(f, 1);
  if (a == nullptr) return;
  const float speed = static_cast<float>(f.x(2)) / 100.0f;
  a->movementSpeeds[1] = speed;
  if (a->creatureKind != Agent::kHorse) return;
  a->movementFlags &= ~(Agent::kMovingForward | Agent::kMovingBackward);
  if (speed > 0.0f) a->movementFlags |= Agent::kMovingForward;
  if (speed < 0.0f) a->movementFlags |= Agent::kMovingBackward;
}

void opXaSetAnimationTimeScale(OperationFrame& f) {
  if (Agent* a = xaAgent(f, 1)) a->animationTimeScale = static_cast<float>(f.x(2)) / xaMultiplier();
}

// Only an AI-controlled human on foot that may act now kicks; every ready
// player is told.
void opXaKick(OperationFrame& f) {
  Agent* a = xaAgent(f, 1);
  if (a == nullptr) return;
  if (!a->isAiControlled() || a->scriptFlagB == 0 || !a->isHuman() || a->hasHorse() || !a->canStartAction()) return;
  MissionMessageFields message;
  message.kind = kExtAgentKickMessage;
  message.audience = MissionAudience::kAll;
  message.intCount = 1;
  message.ints[0] = a->id;
  queueMissionMessage(message);
  a->kickTimer.resetWithDelay(fKickCooldown * kExtAgentKickCooldownShare);
  a->pickMovementAnimation();
  a->kickState = 1;
}

void opXaSetDroppedPruneTime(OperationFrame& f) {
  Agent* a = xaAgent(f, 1);
  if (a != nullptr && f.x(2) >= 0) a->droppedItemPruneTime = static_cast<float>(f.x(2));
}

void opXaSetMissilePruneTime(OperationFrame& f) {
  Agent* a = xaAgent(f, 1);
  if (a != nullptr && f.x(2) >= 0) a->missileItemPruneTime = static_cast<float>(f.x(2));
}

// The percentage is checked on the operand's low 32 bits and taken from
// them too, so that high bits cannot carry a factor past the bound.
void opXaSetAnimationSpeedFactor(OperationFrame& f) {
  Agent* a = xaAgent(f, 1);
  if (a != nullptr && static_cast<uint32_t>(f.i(2)) <= kExtAgentMaxSpeedPercent) {
    a->speedFactors[Agent::kAnimationSpeedFactor] = static_cast<float>(f.i(2)) / 100.0f;
  }
}

void opXaSetScriptByteA(OperationFrame& f) {
  if (Agent* a = xaAgent(f, 1)) a->scriptByteA = f.i(2) != 0 ? 1 : 0;
}
void opXaSetPathResetFlag(OperationFrame& f) {
  if (Agent* a = xaAgent(f, 1)) a->pathResetFlag = f.i(2) != 0 ? 1 : 0;
}
void opXaSetScriptByteB(OperationFrame& f) {
  if (Agent* a = xaAgent(f, 1)) a->scriptByteB = f.i(2) != 0 ? 1 : 0;
}
void opXaSetFrameRollFlag(OperationFrame& f) {
  if (Agent* a = xaAgent(f, 1)) a->frameRollFlag = f.i(2) != 0 ? 1 : 0;
}
void opXaSetScriptByteC(OperationFrame& f) {
  if (Agent* a = xaAgent(f, 1)) a->scriptByteC = f.i(2) != 0 ? 1 : 0;
}

// Degrees in fixed point to radians.
void opXaSetAngleLimits(OperationFrame& f) {
  Agent* a = xaAgent(f, 1);
  if (a == nullptr) return;
  const int32_t c = xaIndex(f, 2, 0, Agent::kAttackSectorCount - 1);
  if (c < 0) return;
  const float m = xaMultiplier();
  a->attackSectors[static_cast<size_t>(c)] = {static_cast<float>(f.x(3)) / m * kExtAgentRadiansPerDegree,
                                               static_cast<float>(f.x(4)) / m * kExtAgentRadiansPerDegree};
}

void opXaResetAngleLimits(OperationFrame& f) {
  if (Agent* a = xaAgent(f, 1)) a->attackSectors = kMountedAttackSectors;
}

constexpr OperationRow kExtensionAgentRows[] = {
    {op::agent_get_horse_modifier, opXaHorseModifier},
    {op::agent_get_item_slot_modifier, opXaSlotModifier},
    {op::agent_get_channel_value, opXaChannelValue},
    {op::agent_get_face_seed, opXaFaceSeed},
    {op::agent_get_prop_under, opXaPropUnder},
    {op::agent_set_item_slot_ammo, opXaSetSlotAmmo},
    {op::agent_get_item_slot_hit_points, opXaSlotHitPoints},
    {op::agent_set_item_slot_hit_points, opXaSetSlotHitPoints},
    {op::agent_get_wielded_item_slot, opXaWieldedSlot},
    {op::agent_get_scale, opXaScale},
    {op::no_effect_3310, operationDoesNothing},
    {op::agent_get_item_slot_word, opXaSlotWord},
    {op::agent_get_move_target, opXaMoveTarget},
    {op::agent_set_horse, opXaSetHorse},
    {op::agent_set_ai_state, opXaSetAiState},
    {op::agent_add_push, opXaAddPush},
    {op::agent_set_item_slot_modifier, opXaSetSlotModifier},
    {op::no_effect_3317, operationDoesNothing},
    {op::no_effect_3318, operationDoesNothing},
    {op::agent_set_action_override, opXaSetActionOverride},
    {op::agent_get_action_override, opXaActionOverride},
    {op::agent_clear_action_overrides, opXaClearActionOverrides},
    {op::agent_clear_channel_action, opXaClearChannelAction},
    {op::agent_get_stored_factor, opXaStoredFactor},
    {op::agent_extend_lock_timer, opXaExtendLockTimer},
    {op::no_effect_3325, operationDoesNothing},
    {op::no_effect_3326, operationDoesNothing},
    {op::no_effect_3327, operationDoesNothing},
    {op::no_effect_3328, operationDoesNothing},
    {op::agent_set_sound_override, opXaSetSoundOverride},
    {op::agent_get_motion_value, opXaMotionValue},
    {op::agent_get_speed, opXaSpeed},
    {op::agent_set_speed, opXaSetSpeed},
    {op::agent_get_formation_position, opXaFormationPosition},
    {op::agent_get_nav_face, opXaNavFace},
    {op::agent_set_animation_time_scale, opXaSetAnimationTimeScale},
    {op::agent_get_animation_time_scale, opXaAnimationTimeScale},
    {op::agent_kick, opXaKick},
    {op::agent_set_dropped_item_prune_time, opXaSetDroppedPruneTime},
    {op::agent_set_missile_prune_time, opXaSetMissilePruneTime},
    {op::agent_set_animation_speed_factor, opXaSetAnimationSpeedFactor},
    {op::agent_get_animation_speed_factor, opXaAnimationSpeedFactor},
    {op::agent_set_script_byte_a, opXaSetScriptByteA},
    {op::agent_set_path_reset_flag, opXaSetPathResetFlag},
    {op::agent_set_script_byte_b, opXaSetScriptByteB},
    {op::no_effect_3345, operationDoesNothing},
    {op::no_effect_3346, operationDoesNothing},
    {op::agent_set_voice_override, opXaSetVoiceOverride},
    {op::agent_set_frame_roll_flag, opXaSetFrameRollFlag},
    {op::agent_set_angle_limits, opXaSetAngleLimits},
    {op::agent_get_angle_limit, opXaAngleLimit},
    {op::agent_reset_angle_limits, opXaResetAngleLimits},
    {op::agent_set_script_byte_c, opXaSetScriptByteC},
};

}  // namespace

void installExtensionAgentOperations() {
  installOperationFamily("extension agent operations", kExtensionAgentRows);
}
