// The prop physics and damage operations: pushing an instance that the
// physics kit simulates (no physics world exists on this server, so those
// rows only check their operands), damage to an instance with its hit and
// destruction triggers and the clients told, the overlap test between
// instances, and the ray through the scene that finds the first surface and
// the instance it belongs to.
#include <cstdint>
#include <vector>

#include "base/position.h"
#include "campaign/game.h"
#include "mission/id_checks.h"
#include "mission/kind_lookups.h"
#include "mission/mission.h"
#include "mission/mission_object.h"
#include "mission/ops/families.h"
#include "mission/prop_messages.h"
#include "module/scene_prop_kind.h"
#include "scene/body_part.h"
#include "scene/collision.h"
#include "scene/scene_collision.h"
#include "scene/scene_object.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/registers.h"
#include "script/text_registers.h"
#include "script/validators.h"

namespace {

// The prop kind's triggers for a hit on an instance and for its destruction.
constexpr int32_t kPropHitEvent = -42;
constexpr int32_t kPropDestroyedEvent = -43;
// The entity kind of a mission object's scene entity.
constexpr int32_t kPropEntityKind = 12;
// Parts the overlap test never pairs with: switched off, not ground, or
// making no contacts.
constexpr uint32_t kOverlapSkipMask = body_part_flag::kNoContact | body_part_flag::kNoGround;
// Parts a ray passes through whatever the script asks.
constexpr uint32_t kRaySkipMask = body_part_flag::kLayer7 | body_part_flag::kLayer16 | body_part_flag::kLayer17;
constexpr float kDefaultRayLength = 10000.0f;
constexpr float kRayRadius = 0.0001f;
constexpr float kNoHitYet = 1.0e10f;

MissionObject* physicsInstanceOperand(const OperationFrame& f, int32_t k) {
  const int32_t id = f.i(k);
  return checkPropInstanceId(id) ? &gMission->missionObject(id) : nullptr;
}

Position* physicsRegisterOperand(const OperationFrame& f, int32_t k) {
  const int32_t id = f.i(k);
  return checkRegisterId(id) ? &gPositionRegisters[id] : nullptr;
}

// The instance's entity when the physics kit simulates it with a rigid
// body, else null. Both operands are checked first.
SceneObject* simulatedEntity(const OperationFrame& f, const Position*& p) {
  MissionObject* o = physicsInstanceOperand(f, 1);
  if (o == nullptr) return nullptr;
  p = physicsRegisterOperand(f, 2);
  if (p == nullptr) return nullptr;
  SceneObject* e = o->entity;
  return e != nullptr && e->rigidBodyActive != 0 && e->rigidBody != nullptr ? e : nullptr;
}

void opPropMassAndFriction(OperationFrame& f) {
  const Position* p = nullptr;
  SceneObject* e = simulatedEntity(f, p);
  if (e == nullptr) return;
  e->rigidBody->mass = p->o.x;
  e->rigidBody->friction = p->o.y;
}

void opPropLinearVelocity(OperationFrame& f) {
  const Position* p = nullptr;
  SceneObject* e = simulatedEntity(f, p);
  if (e == nullptr) return;
  e->physicsSettled = 0;
  e->rigidBody->linearVelocity = Vector3{p->o.x, p->o.y, p->o.z};
  e->physicsPushed = 1;
}

void opPropAngularVelocity(OperationFrame& f) {
  const Position* p = nullptr;
  SceneObject* e = simulatedEntity(f, p);
  if (e == nullptr) return;
  e->physicsSettled = 0;
  e->rigidBody->angularVelocity = Vector3{p->o.x, p->o.y, p->o.z};
  e->physicsPushed = 1;
}

// An impulse at the entity's position changes only the linear velocity, by
// impulse / mass (a body without mass takes none).
void opPropImpulse(OperationFrame& f) {
  const Position* p = nullptr;
  SceneObject* e = simulatedEntity(f, p);
  if (e == nullptr) return;
  e->physicsSettled = 0;
  RigidBody& body = *e->rigidBody;
  if (body.mass > 0.0f) {
    body.linearVelocity = body.linearVelocity.add(Vector3{p->o.x, p->o.y, p->o.z}.scale(1.0f / body.mass));
  }
  e->physicsPushed = 1;
}

ScenePropKind* propKindOf(const MissionObject& o) {
  if (!o.isSceneProp()) return nullptr;
  const int32_t index = findScenePropKindById(o.kindId);
  return index >= 0 && static_cast<size_t>(index) < gScenePropKinds.size() ? &gScenePropKinds[static_cast<size_t>(index)]
                                                                           : nullptr;
}

// The kind's triggers for the event; the list is looked up again each time,
// since a trigger may change the instance.
void runPropKindTriggers(int32_t instance, int32_t event) {
  if (gMission == nullptr || !gMission->isValidMissionObjectId(instance)) return;
  ScenePropKind* kind = propKindOf(gMission->missionObject(instance));
  if (kind != nullptr) kind->triggers.tick(event);
}

// Damage to an instance. The hit trigger may change the damage through the
// trigger result (0 or more replaces it); it may also remove the instance or
// hit it again (the run nesting limit bounds that), so the instance and its
// hit points are read again after it.
void opPropReceiveDamage(OperationFrame& f) {
  const int32_t id = f.i(1);
  const int32_t agent = f.i(2);
  if (!checkPropInstanceId(id) || (agent != -1 && !checkAgentId(agent)) || f.x(3) < 0) return;
  const MissionObject& before = gMission->missionObject(id);
  if (propKindOf(before) == nullptr || before.hitPoints <= 0.0f) return;
  const bool notify = f.x(4) != 0;
  const Position hitFrame = gGame != nullptr ? gGame->sceneFrame.frame : gIdentityFrame;
  int64_t damage = f.x(3);
  if (notify) {
    gTriggerResult = -1;
    const int64_t params[7] = {id, f.i(3), agent, -1, -1, -1, -1};
    for (int32_t k = 0; k < 7; ++k) gTriggerParams[k] = params[k];
    gPositionRegisters[1] = hitFrame;
    gPositionRegisters[2].o.x = static_cast<float>(agent);
    runPropKindTriggers(id, kPropHitEvent);
    if (gTriggerResult >= 0) damage = static_cast<int32_t>(gTriggerResult);
    if (gMission == nullptr || !gMission->isValidMissionObjectId(id)) return;
  }
  MissionObject& o = gMission->missionObject(id);
  o.hitPoints -= static_cast<float>(damage);
  const bool destroyed = o.hitPoints <= 0.0f;
  if (destroyed) o.setBodiesActive(false);
  if (notify) queuePropAgentUpdate(id, agent, hitFrame, o.hitPoints);
  const ScenePropKind* kind = propKindOf(o);
  if (destroyed && kind != nullptr && (kind->flags & scene_prop_flag::kRunsDestroyedTriggers) != 0) {
    gTriggerParams[0] = id;
    gTriggerParams[1] = agent;
    runPropKindTriggers(id, kPropDestroyedEvent);
  }
}

// A scene prop's resource body part (the one made from its kind's collision
// body), or null.
BodyPart* resourcePartOf(const MissionObject& o) {
  return o.isSceneProp() && o.entity != nullptr ? o.entity->physicsPart : nullptr;
}

// The scene prop instance that owns a part through its entity, or -1.
int32_t scenePropOwning(const BodyPart& part) {
  const SceneCollision* scene = gMission->sceneCollision;
  if (part.ownerIndex < 0 || scene == nullptr) return -1;
  const SceneObject* owner = scene->findObject(part.ownerIndex);
  if (owner == nullptr || owner->kind != kPropEntityKind || !gMission->isValidMissionObjectId(owner->ownerIndex)) {
    return -1;
  }
  return gMission->missionObject(owner->ownerIndex).isSceneProp() ? owner->ownerIndex : -1;
}

// The candidate lists of the scene queries (main thread only).
std::vector<BodyPart*>& propQueryParts() {
  static std::vector<BodyPart*> parts(static_cast<size_t>(SceneCollision::kMaxCandidates));
  return parts;
}

// Operand 2 = -1: any other scene prop instance whose parts touch this
// one's; otherwise the two instances' resource parts.
void opPropIntersects(OperationFrame& f) {
  const int32_t a = f.i(1);
  const int32_t b = f.i(2);
  if (!checkPropInstanceId(a) || (b != -1 && !checkPropInstanceId(b))) return;
  f.condition = false;
  const bool exact = f.operandCount >= 3 && f.x(3) != 0;
  BodyPart* partA = resourcePartOf(gMission->missionObject(a));
  if (b != -1) {
    if (a == b || partA == nullptr) return;
    BodyPart* partB = resourcePartOf(gMission->missionObject(b));
    if (partB == nullptr || (partA->flags & body_part_flag::kNoContact) != 0 ||
        (partB->flags & body_part_flag::kNoContact) != 0) {
      return;
    }
    f.condition = collideBodyPartsFlag(*partA, *partB, 0, nullptr, exact) != 0;
    return;
  }
  const SceneCollision* scene = gMission->sceneCollision;
  if (partA == nullptr || scene == nullptr) return;
  std::vector<BodyPart*>& parts = propQueryParts();
  const int32_t count = scene->collectObjectsInBox(partA->boxMin(), partA->boxMax(), kOverlapSkipMask, parts.data());
  for (int32_t k = 0; k < count && !f.condition; ++k) {
    const BodyPart* other = parts[static_cast<size_t>(k)];
    if (other == partA) continue;
    const int32_t owner = scenePropOwning(*other);
    if (owner < 0 || owner == a) continue;
    f.condition = collideBodyPartsFlag(*partA, *other, 0, nullptr, exact) != 0;
  }
}

// The first surface along the register's forward row: the point, and the
// scene prop instance it belongs to (-1 for anything else or nothing), which
// is stored either way.
void opCastRay(OperationFrame& f) {
  Position* result = physicsRegisterOperand(f, 2);
  if (result == nullptr) return;
  const Position* ray = physicsRegisterOperand(f, 3);
  if (ray == nullptr) return;
  const float length =
      f.x(4) == 0 ? kDefaultRayLength : static_cast<float>(f.x(4)) / static_cast<float>(gFixedPointMultiplier);
  const Vector3 start = ray->o;
  const Vector3 end = start.add(Vector3(ray->rot.f).scale(length));
  const SceneCollision* scene = gMission != nullptr ? gMission->sceneCollision : nullptr;
  int32_t count = 0;
  std::vector<BodyPart*>& parts = propQueryParts();
  if (scene != nullptr) {
    count = scene->collectPartsAlongSegment(start, end, static_cast<uint32_t>(f.i(5)) | kRaySkipMask, parts.data());
  }
  DynamicCapsuleBodyPart capsule(start, end, kRayRadius);
  float best = kNoHitYet;
  const BodyPart* kept = nullptr;
  Contact keptContact;
  for (int32_t k = 0; k < count; ++k) {
    Contact contact;
    if (collideBodyPartsFlag(capsule, *parts[static_cast<size_t>(k)], 1, &contact, false) == 0) continue;
    const float distance = contact.point.subtract(start).lengthSquared();
    if (distance < best) {
      best = distance;
      kept = parts[static_cast<size_t>(k)];
      keptContact = contact;
    }
  }
  int32_t value = -1;
  f.condition = kept != nullptr;
  if (kept != nullptr) {
    value = scenePropOwning(*kept);
    result->o = keptContact.point;
    result->rot.f = keptContact.normal.negate();
    result->rot.u = Vector3{0.0f, 0.0f, 1.0f};
    result->rot.u.w = 0.0f;
    result->rot.orthonormalize();
  }
  f.store(value);
}

constexpr OperationRow kPropPhysicsRows[] = {
    {op::prop_instance_set_mass_and_friction, opPropMassAndFriction},
    {op::prop_instance_set_linear_velocity, opPropLinearVelocity},
    {op::prop_instance_set_angular_velocity, opPropAngularVelocity},
    {op::prop_instance_apply_impulse, opPropImpulse},
    {op::prop_instance_receive_damage, opPropReceiveDamage},
    {op::prop_instance_intersects, opPropIntersects},
    {op::cast_ray, opCastRay},
};

}  // namespace

void installPropPhysicsOperations() { installOperationFamily("prop physics and damage", kPropPhysicsRows); }
