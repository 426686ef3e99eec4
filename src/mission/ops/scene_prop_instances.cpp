// The scene prop instance operations: counting and finding mission objects
// by prop kind or item kind, an instance's frames, scale, hit points,
// variations and script fields, smooth movements toward a frame, sounds at
// an instance, and, while the mission sets up its scene (events -19 and
// -20), changing which prop kind an instance is. Frame and movement changes
// that clients must see go to every ready player (mission/prop_messages.h).
//
// Without a mission every count is 0 and every instance id is refused.
#include <cstdint>

#include "base/position.h"
#include "mission/id_checks.h"
#include "mission/mission.h"
#include "mission/mission_object.h"
#include "mission/ops/families.h"
#include "mission/prop_messages.h"
#include "module/id_checks.h"
#include "module/scene_prop_kind.h"
#include "scene/scene_object.h"
#include "scene/sound_table.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/registers.h"
#include "script/text_registers.h"
#include "script/validators.h"

namespace {

// The events of the mission's scene set-up, the only time an instance's
// prop kind may change.
constexpr int32_t kSceneSetUpEventA = -19;
constexpr int32_t kSceneSetUpEventB = -20;
// Durations and turns come in hundredths.
constexpr float kHundredths = 100.0f;

// The instance named by operand k, or null (reported) when it is not one.
MissionObject* propInstanceOperand(const OperationFrame& f, int32_t k) {
  const int32_t id = f.i(k);
  return checkPropInstanceId(id) ? &gMission->missionObject(id) : nullptr;
}

Position* propRegisterOperand(const OperationFrame& f, int32_t k) {
  const int32_t id = f.i(k);
  return checkRegisterId(id) ? &gPositionRegisters[id] : nullptr;
}

bool inSceneSetUp(const OperationFrame& f) {
  return f.eventId == kSceneSetUpEventA || f.eventId == kSceneSetUpEventB;
}

void opPropScriptTimer(OperationFrame& f) {
  MissionObject* o = propInstanceOperand(f, 1);
  if (o != nullptr) o->scriptTimer.resetWithDelay(static_cast<float>(f.x(2)) / kHundredths);
}

void opPropCarriesAgent(OperationFrame& f) {
  if (!checkPropInstanceId(f.i(1)) || !checkAgentId(f.i(2))) return;
  f.condition = gMission->isAgentOnProp(f.i(1), f.i(2));
}

// The count and n-th finds: a kind the module lacks stores nothing; a find
// past the end fails and stores nothing.
using ObjectCount = int32_t (Mission::*)(int32_t) const;
using ObjectFind = int32_t (Mission::*)(int32_t, int32_t) const;

void countObjects(OperationFrame& f, bool (*check)(int32_t), ObjectCount count) {
  if (!check(f.i(2))) return;
  f.store(gMission != nullptr ? (gMission->*count)(f.i(2)) : 0);
}

void findObjectOperand(OperationFrame& f, ObjectFind find) {
  const int32_t id = gMission != nullptr ? (gMission->*find)(f.i(2), f.i(3)) : -1;
  if (id < 0) {
    f.condition = false;
    return;
  }
  f.store(id);
}

void opCountPropInstances(OperationFrame& f) { countObjects(f, checkScenePropId, &Mission::countPropInstances); }
void opFindPropInstance(OperationFrame& f) { findObjectOperand(f, &Mission::findPropInstance); }
void opCountKind2Objects(OperationFrame& f) { countObjects(f, checkItemKindId, &Mission::countKind2Objects); }
void opFindKind2Object(OperationFrame& f) { findObjectOperand(f, &Mission::findKind2Object); }
void opCountItemObjects(OperationFrame& f) { countObjects(f, checkItemKindId, &Mission::countItemObjects); }
void opFindItemObject(OperationFrame& f) { findObjectOperand(f, &Mission::findItemObject); }

void opPropIsValid(OperationFrame& f) {
  f.condition = gMission != nullptr && gMission->isValidMissionObjectId(f.i(1));
}

// Stores a value of the instance named by operand 2.
template <class Read>
void storeOfInstance(OperationFrame& f, Read read) {
  const MissionObject* o = propInstanceOperand(f, 2);
  if (o != nullptr) f.store(read(*o));
}

int64_t truncatedHitPoints(float v) {
  // Far beyond any prop's hit points: kept inside the 64-bit range.
  constexpr float kLimit = 9.2e18f;
  return v > -kLimit && v < kLimit ? static_cast<int64_t>(v) : 0;
}

void opPropKind(OperationFrame& f) {
  storeOfInstance(f, [](const MissionObject& o) { return int64_t{o.kindId}; });
}
void opPropVariation(OperationFrame& f) {
  storeOfInstance(f, [](const MissionObject& o) { return int64_t{o.variation}; });
}
void opPropSecondVariation(OperationFrame& f) {
  storeOfInstance(f, [](const MissionObject& o) { return int64_t{o.secondVariation}; });
}
void opPropHitPoints(OperationFrame& f) {
  storeOfInstance(f, [](const MissionObject& o) { return truncatedHitPoints(o.hitPoints); });
}
void opPropMaxHitPoints(OperationFrame& f) {
  storeOfInstance(f, [](const MissionObject& o) { return truncatedHitPoints(o.initialHitPoints); });
}
void opPropScriptWord(OperationFrame& f) {
  storeOfInstance(f, [](const MissionObject& o) { return int64_t{o.scriptWord}; });
}
void opPropIsAnimating(OperationFrame& f) {
  storeOfInstance(f, [](const MissionObject& o) { return int64_t{o.movementState >= 0 ? 1 : 0}; });
}
void opPropScriptFlag(OperationFrame& f) {
  storeOfInstance(f, [](const MissionObject& o) {
    return int64_t{o.entity != nullptr && o.entity->scriptFlag != 0 ? 1 : 0};
  });
}

void opPropSetMaxHitPoints(OperationFrame& f) {
  MissionObject* o = propInstanceOperand(f, 1);
  if (o == nullptr) return;
  o->hitPoints = static_cast<float>(f.x(2));
  o->initialHitPoints = o->hitPoints;
}

void opPropSetHitPoints(OperationFrame& f) {
  MissionObject* o = propInstanceOperand(f, 1);
  if (o != nullptr) o->hitPoints = static_cast<float>(f.x(2));
}

void opPropRestoreHitPoints(OperationFrame& f) {
  MissionObject* o = propInstanceOperand(f, 1);
  if (o == nullptr) return;
  o->hitPoints = o->initialHitPoints;
  o->setBodiesActive(true);
}

void opPropEnableBodies(OperationFrame& f) {
  MissionObject* o = propInstanceOperand(f, 1);
  if (o != nullptr) o->setBodiesActive(f.x(2) != 0);
}

void opPropSetScriptWord(OperationFrame& f) {
  MissionObject* o = propInstanceOperand(f, 1);
  if (o != nullptr) o->scriptWord = f.i(2);
}

// Only objects spawned with a prune deadline take a new one.
void opPropSetPruneTime(OperationFrame& f) {
  MissionObject* o = propInstanceOperand(f, 1);
  if (o != nullptr && o->prunable != 0 && f.x(2) >= 0) o->setPruneTime(static_cast<float>(f.x(2)));
}

void opPropSetScriptFlag(OperationFrame& f) {
  MissionObject* o = propInstanceOperand(f, 1);
  if (o != nullptr && o->entity != nullptr) o->entity->scriptFlag = f.i(2) != 0 ? 1 : 0;
}

// The register of operand 1 and the instance of operand 2, both checked.
bool registerAndInstance(const OperationFrame& f, Position*& p, MissionObject*& o) {
  p = propRegisterOperand(f, 1);
  if (p == nullptr) return false;
  o = propInstanceOperand(f, 2);
  return o != nullptr;
}

// The frame as it stands: while the physics kit moves the instance (never
// here: no physics world exists) the body's transform, which is the
// object's frame with a unit fourth float in every row; else the frame.
void opPropPosition(OperationFrame& f) {
  Position* p = nullptr;
  MissionObject* o = nullptr;
  if (!registerAndInstance(f, p, o)) return;
  const SceneObject* e = o->entity;
  if (e != nullptr && e->rigidBodyActive != 0 && e->rigidBody != nullptr) {
    p->copyWithUnitW(o->frame);
  } else {
    *p = o->frame;
  }
}

void opPropInitialPosition(OperationFrame& f) {
  Position* p = nullptr;
  MissionObject* o = nullptr;
  if (registerAndInstance(f, p, o)) *p = o->spawnFrame;
}

// Only the three diagonal floats of the rotation take the scale.
void opPropScale(OperationFrame& f) {
  Position* p = nullptr;
  MissionObject* o = nullptr;
  if (!registerAndInstance(f, p, o)) return;
  p->rot.s.x = o->scale.x;
  p->rot.f.y = o->scale.y;
  p->rot.u.z = o->scale.z;
}

void opPropAnimationTarget(OperationFrame& f) {
  Position* p = nullptr;
  MissionObject* o = nullptr;
  if (registerAndInstance(f, p, o)) *p = o->targetFrame;
}

void opPropSetScale(OperationFrame& f) {
  MissionObject* o = propInstanceOperand(f, 1);
  if (o == nullptr) return;
  const auto m = static_cast<float>(gFixedPointMultiplier);
  o->setScale(Vector3{static_cast<float>(f.x(2)) / m, static_cast<float>(f.x(3)) / m,
                      static_cast<float>(f.x(4)) / m});
}

void opPropSetPosition(OperationFrame& f) {
  MissionObject* o = propInstanceOperand(f, 1);
  if (o == nullptr) return;
  const Position* p = propRegisterOperand(f, 2);
  if (p == nullptr) return;
  const Position target = *p;
  o->setFrame(target);
  if (f.x(3) == 0) queuePropPosition(f.i(1), target);
}

void animateProp(OperationFrame& f, bool withTurn) {
  MissionObject* o = propInstanceOperand(f, 1);
  if (o == nullptr) return;
  const Position* p = propRegisterOperand(f, 2);
  if (p == nullptr) return;
  const Position target = *p;
  const float duration = static_cast<float>(f.x(3)) / kHundredths;
  const float turn = withTurn ? static_cast<float>(f.x(4)) / kHundredths : 0.0f;
  o->startAnimation(target, turn, duration);
  queuePropAnimate(f.i(1), target, duration, withTurn, turn);
}

void opPropAnimate(OperationFrame& f) { animateProp(f, false); }
void opPropAnimateWithTurn(OperationFrame& f) { animateProp(f, true); }

void opPropStopAnimating(OperationFrame& f) {
  MissionObject* o = propInstanceOperand(f, 1);
  if (o == nullptr) return;
  o->stopAnimation();
  queuePropStopAnimating(f.i(1));
}

// The turn the instance's movements have added up.
void opPropClearTurn(OperationFrame& f) {
  MissionObject* o = propInstanceOperand(f, 1);
  if (o == nullptr) return;
  o->turnedAngle = 0.0f;
  o->currentAngle = 0.0f;
  o->baseAngle = 0.0f;
}

void opPropPlaySound(OperationFrame& f) {
  MissionObject* o = propInstanceOperand(f, 1);
  if (o == nullptr || !checkSoundId(f.i(2))) return;
  o->playSound(f.i(2), f.i(3));
}

void opPropChangeKind(OperationFrame& f) {
  if (!inSceneSetUp(f)) return;
  MissionObject* o = propInstanceOperand(f, 1);
  if (o == nullptr || !o->isSceneProp() || !checkScenePropId(f.i(2))) return;
  o->kindId = f.i(2);
  o->name = gScenePropKinds[static_cast<size_t>(f.i(2))].id;
}

// Kinds the module lacks change nothing (the mission's replacements look
// them up).
void opReplacePropKind(OperationFrame& f) {
  if (inSceneSetUp(f) && gMission != nullptr) gMission->replacePropKind(f.i(1), f.i(2));
}

void opReplaceKind2Objects(OperationFrame& f) {
  if (inSceneSetUp(f) && gMission != nullptr) gMission->replaceKind2ObjectsWithProp(f.i(1), f.i(2));
}

constexpr OperationRow kScenePropInstanceRows[] = {
    {op::prop_instance_restart_script_timer, opPropScriptTimer},
    {op::prop_instance_carries_agent, opPropCarriesAgent},
    {op::scene_prop_count_instances, opCountPropInstances},
    {op::scene_prop_find_instance, opFindPropInstance},
    {op::prop_instance_get_script_flag, opPropScriptFlag},
    {op::prop_instance_set_script_flag, opPropSetScriptFlag},
    {op::prop_instance_set_max_hit_points, opPropSetMaxHitPoints},
    {op::prop_instance_get_hit_points, opPropHitPoints},
    {op::prop_instance_get_max_hit_points, opPropMaxHitPoints},
    {op::prop_instance_get_script_word, opPropScriptWord},
    {op::prop_instance_set_script_word, opPropSetScriptWord},
    {op::prop_instance_set_prune_time, opPropSetPruneTime},
    {op::prop_instance_set_hit_points, opPropSetHitPoints},
    {op::item_count_kind2_objects, opCountKind2Objects},
    {op::item_find_kind2_object, opFindKind2Object},
    {op::item_count_scene_objects, opCountItemObjects},
    {op::item_find_scene_object, opFindItemObject},
    {op::prop_instance_is_valid, opPropIsValid},
    {op::prop_instance_get_variation, opPropVariation},
    {op::prop_instance_get_second_variation, opPropSecondVariation},
    {op::prop_instance_get_position, opPropPosition},
    {op::prop_instance_get_initial_position, opPropInitialPosition},
    {op::prop_instance_get_scale, opPropScale},
    {op::prop_instance_get_kind, opPropKind},
    {op::prop_instance_set_scale, opPropSetScale},
    {op::prop_instance_set_position, opPropSetPosition},
    {op::prop_instance_animate_to_position, opPropAnimate},
    {op::prop_instance_stop_animating, opPropStopAnimating},
    {op::prop_instance_is_animating, opPropIsAnimating},
    {op::prop_instance_get_animation_target, opPropAnimationTarget},
    {op::prop_instance_enable_bodies, opPropEnableBodies},
    {op::prop_instance_animate_with_turn, opPropAnimateWithTurn},
    {op::prop_instance_clear_turn, opPropClearTurn},
    {op::prop_instance_restore_hit_points, opPropRestoreHitPoints},
    {op::prop_instance_play_sound, opPropPlaySound},
    {op::prop_instance_change_kind, opPropChangeKind},
    {op::replace_prop_kind_instances, opReplacePropKind},
    {op::replace_kind2_objects_with_prop, opReplaceKind2Objects},
};

}  // namespace

void installScenePropInstanceOperations() {
  installOperationFamily("scene prop instances", kScenePropInstanceRows);
}
