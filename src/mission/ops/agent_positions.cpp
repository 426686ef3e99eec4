// Agent positions, scripted movement and AI control: an agent's position
// and frame into position registers and back, scripted targets and
// destinations of AI agents, retreat and thinking, attached prop instances,
// timed marks and relation overrides, the navigation faces' script switch
// and the line test from an agent's eye to a point.
//
// Every row checks its agent (and register, prop instance) first; a
// rejected id has printed its message and the row ends true with nothing
// changed. Operands "in range" end the row silently when they are not.
// Without a scene collision the ground snap of the destinations does not
// happen and the line test finds nothing in the way.
#include <cstddef>
#include <cstdint>

#include "base/game_timer.h"
#include "base/pool_slot.h"
#include "base/position.h"
#include "base/vector.h"
#include "mission/agent.h"
#include "mission/id_checks.h"
#include "mission/mission.h"
#include "mission/ops/families.h"
#include "scene/body_part.h"
#include "scene/navigation_graph.h"
#include "scene/scene_collision.h"
#include "scene/scene_object.h"
#include "scene/skeleton_instance.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/script_error.h"
#include "script/text_registers.h"
#include "script/validators.h"

namespace {

// A waiting period of the AI restarted this long ago counts as over.
constexpr float kAiTimerLongAgo = 10000.0f;
// The eye point of the line test above the agent's position, standing and
// with the lowered posture; the target point is raised a little, and the
// test capsule is thin.
constexpr float kEyeHeight = 1.2f;
constexpr float kLowEyeHeight = 0.6f;
constexpr float kLineTargetRaise = 0.1f;
constexpr float kLineRadius = 0.05f;
// Scripted target modes and destination modes.
constexpr int32_t kTargetPointMode = 1;
constexpr int32_t kTargetAgentMode = 2;
constexpr int32_t kDestinationMode = 1;
constexpr int32_t kDestinationModeFour = 4;
// The last navigation check of an agent that has never looked for its face:
// the next look finds it afresh.
const PaddedVector3 kNavCheckNever{{100000.0f, 10000.0f, 100000.0f}, 0.0f};

Agent* positionAgent(const OperationFrame& f, int32_t k) {
  const int32_t id = f.i(k);
  return checkAgentId(id) ? &gMission->agent(id) : nullptr;
}

Position* positionRegister(const OperationFrame& f, int32_t k) {
  const int32_t id = f.i(k);
  return checkRegisterId(id) ? &gPositionRegisters[id] : nullptr;
}

// The attachment slot of operand k: 0..3, or -1 when out of range.
int32_t attachedSlot(const OperationFrame& f, int32_t k) {
  const int32_t slot = f.i(k);
  return slot >= 0 && slot < Agent::kAttachedPropSlots ? slot : -1;
}

void restartAiTimers(Agent& a) {
  a.ai.decisionTimer.resetWithElapsed(kAiTimerLongAgo);
  a.ai.orderTimer.resetWithElapsed(kAiTimerLongAgo);
  a.ai.weaponTimer.resetWithElapsed(kAiTimerLongAgo);
}

// The agent's position with an identity rotation; with a scene entity the
// forward row looks where the agent looks.
void opAgentGetPosition(OperationFrame& f) {
  Position* p = positionRegister(f, 1);
  if (p == nullptr) return;
  Agent* a = positionAgent(f, 2);
  if (a == nullptr) return;
  p->rot = gIdentityFrame.rot;
  p->o = a->position;
  if (a->visual != nullptr) {
    p->rot.f = a->lookDirection;
    p->rot.orthonormalize();
  }
}

// The entity's whole frame; without an entity, the position as 1709 gives it.
void opAgentGetFrame(OperationFrame& f) {
  Position* p = positionRegister(f, 1);
  if (p == nullptr) return;
  Agent* a = positionAgent(f, 2);
  if (a == nullptr) return;
  if (a->visual != nullptr) {
    *p = a->visual->frame;
  } else {
    p->rot = gIdentityFrame.rot;
    p->o = a->position;
  }
}

void opAgentSetPosition(OperationFrame& f) {
  Agent* a = positionAgent(f, 1);
  if (a == nullptr) return;
  const Position* p = positionRegister(f, 2);
  if (p == nullptr) return;
  a->position = p->o;
  a->setDirection(p->rot.f);
  a->placeOnGround(false);
}

void opAgentSetScriptedTargetAgent(OperationFrame& f) {
  Agent* a = positionAgent(f, 1);
  if (a == nullptr || !a->isAiControlled()) return;
  // Kept unchecked: the AI checks the id whenever it uses it.
  a->ai.scriptedTarget = f.i(2);
  a->ai.scriptedTargetMode = kTargetAgentMode;
  a->ai.weaponTimer.resetWithElapsed(kAiTimerLongAgo);
}

void opAgentSetScriptedTargetPosition(OperationFrame& f) {
  Agent* a = positionAgent(f, 1);
  if (a == nullptr) return;
  const Position* p = positionRegister(f, 2);
  if (p == nullptr || !a->isAiControlled()) return;
  a->ai.scriptedTargetPoint = p->o;
  a->ai.scriptedTargetMode = kTargetPointMode;
  a->ai.weaponTimer.resetWithElapsed(kAiTimerLongAgo);
}

void opAgentClearScriptedTarget(OperationFrame& f) {
  Agent* a = positionAgent(f, 1);
  if (a == nullptr || !a->isAiControlled()) return;
  a->ai.scriptedTarget = -1;
  restartAiTimers(*a);
}

// A destination from the register (its z on the ground first when asked
// and the point lies inside the scene); keep 0 clears the state's value.
void setScriptedDestination(OperationFrame& f, int32_t mode) {
  Agent* a = positionAgent(f, 1);
  if (a == nullptr) return;
  Position* p = positionRegister(f, 2);
  if (p == nullptr) return;
  const SceneCollision* scene = gMission->sceneCollision;
  if (f.x(3) != 0 && scene != nullptr && gMission->isInsideSceneBounds(p->o)) {
    p->o.z = scene->getGroundHeightAt(p->o);
  }
  a->ai.scriptedDestinationFrame = *p;
  a->ai.scriptedDestination = p->o;
  a->ai.scriptedDestinationMode = mode;
  if (f.x(4) == 0) a->ai.stateValue = 0.0f;
}

void opAgentSetScriptedDestination(OperationFrame& f) { setScriptedDestination(f, kDestinationMode); }
void opAgentSetScriptedDestinationModeFour(OperationFrame& f) { setScriptedDestination(f, kDestinationModeFour); }

void opAgentGetScriptedDestination(OperationFrame& f) {
  Position* p = positionRegister(f, 1);
  if (p == nullptr) return;
  if (Agent* a = positionAgent(f, 2); a != nullptr) *p = a->ai.scriptedDestinationFrame;
}

void opAgentClearScriptedDestination(OperationFrame& f) {
  if (Agent* a = positionAgent(f, 1); a != nullptr) a->ai.scriptedDestinationMode = 0;
}

// Register 0 or a rejected one: the agent picks the scene border itself.
void opAgentStartRetreat(OperationFrame& f) {
  Agent* a = positionAgent(f, 1);
  if (a == nullptr) return;
  Vector3 point{0.0f, 0.0f, 0.0f};
  const int32_t k = f.i(2);
  if (checkRegisterId(k) && k > 0) point = gPositionRegisters[k].o;
  a->startRetreat(point);
}

void opAgentStartThinking(OperationFrame& f) {
  if (Agent* a = positionAgent(f, 1); a != nullptr) a->startThinking();
}

void opAgentGetAttachedProp(OperationFrame& f) {
  Agent* a = positionAgent(f, 2);
  if (a == nullptr) return;
  const int32_t slot = attachedSlot(f, 3);
  if (slot >= 0) f.store(a->attachedProps[static_cast<size_t>(slot)].prop);
}

// Prop -1 detaches; the bone counts only when the agent's skeleton has it.
void opAgentAttachProp(OperationFrame& f) {
  Agent* a = positionAgent(f, 1);
  if (a == nullptr) return;
  const int32_t prop = f.i(2);
  if (prop != -1 && !checkPropInstanceId(prop)) return;
  const int32_t slot = attachedSlot(f, 3);
  if (slot < 0) return;
  Agent::AttachedProp& entry = a->attachedProps[static_cast<size_t>(slot)];
  entry.prop = prop;
  const int32_t bone = f.i(4);
  const SkeletonInstance* skeleton = a->visual != nullptr ? a->visual->skeleton : nullptr;
  const bool known = skeleton != nullptr && bone >= 0 && static_cast<size_t>(bone) < skeleton->bones.size();
  entry.bone = known ? bone : 0;
  entry.flag = f.i(5) != 0 ? 1 : 0;
}

// One of the slot's three values, unscaled.
void setAttachedPropValue(OperationFrame& f, size_t value) {
  Agent* a = positionAgent(f, 1);
  if (a == nullptr) return;
  const int32_t slot = attachedSlot(f, 3);
  if (slot >= 0) a->attachedProps[static_cast<size_t>(slot)].values[value] = static_cast<float>(f.x(2));
}

void opAgentSetAttachedPropValueA(OperationFrame& f) { setAttachedPropValue(f, 0); }
void opAgentSetAttachedPropValueB(OperationFrame& f) { setAttachedPropValue(f, 1); }
void opAgentSetAttachedPropValueC(OperationFrame& f) { setAttachedPropValue(f, 2); }

void opAgentCountEnemiesTargeting(OperationFrame& f) {
  if (Agent* a = positionAgent(f, 2); a != nullptr) f.store(a->countEnemiesTargetingMe());
}

void opAgentAddTimedMark(OperationFrame& f) {
  Agent* a = positionAgent(f, 1);
  if (a == nullptr) return;
  if (!a->addTimedMark(f.i(2), static_cast<float>(f.x(3)) * 0.001f)) {
    reportScriptError("Too many timed marks on agent %d", a->id);
  }
}

void opAgentHasTimedMark(OperationFrame& f) {
  if (Agent* a = positionAgent(f, 1); a != nullptr) f.condition = a->hasTimedMark(f.i(2));
}

void opAgentClearRelationOverrides(OperationFrame& f) {
  if (Agent* a = positionAgent(f, 1); a != nullptr) a->clearRelationOverrides();
}

void opAgentSetRelationOverride(OperationFrame& f) {
  Agent* a = positionAgent(f, 1);
  if (a == nullptr) return;
  const int32_t relation = f.i(3);
  if (relation < -1 || relation > 1) return;
  if (!a->setRelationOverride(f.i(2), relation)) reportScriptError("Too many relation overrides on agent %d", a->id);
}

// Every face of the id takes the switch; every AI agent then finds its
// navigation face afresh (also when no face has the id).
void opNavFacesSetSwitch(OperationFrame& f) {
  if (gMission == nullptr) return;
  const int32_t faceId = f.i(1);
  const uint8_t on = f.x(2) != 0 ? 1 : 0;
  for (NavFace* face = gMission->navigationGraph.firstFace(); face != nullptr; face = face->nextInGraph) {
    if (face->faceId == faceId) face->scriptSwitch = on;
  }
  SlotPool<Agent>& agents = gMission->agents;
  for (int32_t id = agents.firstUsed(); id < agents.usedEnd(); agents.nextUsed(id)) {
    Agent& a = gMission->agent(id);
    if (!a.isAiControlled()) continue;
    a.ai.navFace = nullptr;
    a.ai.lastNavCheck = kNavCheckNever;
  }
}

void opAgentIsAlarmed(OperationFrame& f) {
  if (Agent* a = positionAgent(f, 1); a != nullptr) {
    f.condition = a->isAiControlled() && (a->ai.stateFlags & AgentAi::kAlarmed) != 0;
  }
}

void opAgentSetAlarmed(OperationFrame& f) {
  Agent* a = positionAgent(f, 1);
  if (a == nullptr || !a->isAiControlled()) return;
  if (f.x(2) != 0) {
    a->ai.stateFlags |= AgentAi::kAlarmed;
  } else {
    a->ai.stateFlags &= ~AgentAi::kAlarmed;
  }
  restartAiTimers(*a);
}

// True when a thin capsule from the agent's eye to just above the point
// touches no part of the scene.
void opAgentHasClearLineToPosition(OperationFrame& f) {
  Agent* a = positionAgent(f, 1);
  if (a == nullptr) return;
  const Position* p = positionRegister(f, 2);
  if (p == nullptr) return;
  Vector3 eye = a->position;
  eye.z += a->lowEyeFlag != 0 ? kLowEyeHeight : kEyeHeight;
  Vector3 target = p->o;
  target.z += kLineTargetRaise;
  DynamicCapsuleBodyPart capsule(eye, target, kLineRadius);
  f.condition = gMission->probeBodyAgainstScene(capsule, nullptr) == 0;
}

constexpr OperationRow kAgentPositionRows[] = {
    {op::agent_get_position, opAgentGetPosition},
    {op::agent_get_frame, opAgentGetFrame},
    {op::agent_set_position, opAgentSetPosition},
    {op::agent_set_scripted_target_agent, opAgentSetScriptedTargetAgent},
    {op::agent_set_scripted_destination, opAgentSetScriptedDestination},
    {op::agent_get_scripted_destination, opAgentGetScriptedDestination},
    {op::agent_clear_scripted_target, opAgentClearScriptedTarget},
    {op::agent_clear_scripted_destination, opAgentClearScriptedDestination},
    {op::agent_set_scripted_target_position, opAgentSetScriptedTargetPosition},
    {op::agent_set_scripted_destination_mode_4, opAgentSetScriptedDestinationModeFour},
    {op::agent_start_retreat, opAgentStartRetreat},
    {op::agent_start_thinking, opAgentStartThinking},
    {op::agent_get_attached_prop, opAgentGetAttachedProp},
    {op::agent_attach_prop, opAgentAttachProp},
    {op::agent_set_attached_prop_value_a, opAgentSetAttachedPropValueA},
    {op::agent_set_attached_prop_value_c, opAgentSetAttachedPropValueC},
    {op::agent_count_enemies_targeting, opAgentCountEnemiesTargeting},
    {op::agent_add_timed_mark, opAgentAddTimedMark},
    {op::agent_has_timed_mark, opAgentHasTimedMark},
    {op::agent_clear_relation_overrides, opAgentClearRelationOverrides},
    {op::agent_set_relation_override, opAgentSetRelationOverride},
    {op::nav_faces_set_switch, opNavFacesSetSwitch},
    {op::agent_is_alarmed, opAgentIsAlarmed},
    {op::agent_set_alarmed, opAgentSetAlarmed},
    {op::agent_set_attached_prop_value_b, opAgentSetAttachedPropValueB},
    {op::agent_has_clear_line_to_position, opAgentHasClearLineToPosition},
};

}  // namespace

void installAgentPositionOperations() {
  installOperationFamily("agent positions and AI control", kAgentPositionRows);
}
