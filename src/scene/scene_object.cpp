/*
 * Carries an object's placement through one step. The setters and followStep write the frame and
 * raise the moved and changed flags; objectStep then spends them, refreshing the box, posing the
 * skeleton and placing the physics part before it clears them. The stored frame has the scale
 * multiplied into its axis rows, so it is divided out again wherever a part or a follower needs
 * plain axes.
 */
#include "scene/scene_object.h"

#include <cmath>

#include "base/task_pool.h"
#include "scene/body_part.h"
#include "scene/physics.h"
#include "scene/scene_collision.h"
#include "scene/skeleton_instance.h"
#include "settings/config.h"

namespace {

AgentTimeFactorHook gAgentTimeFactor = nullptr;

// The reverse of applyScale: with a side scale of 2, a side row of (2, 0, 0) becomes (1, 0, 0). An
// axis whose scale is 0 is left as it stands, since it cannot be divided; the origin is not
// touched.
Position withoutScale(const Position& frame, const Vector3& scale) {
  Position result = frame;
  if (scale.x != 0.0f) result.rot.s = frame.rot.s.scale(1.0f / scale.x);
  if (scale.y != 0.0f) result.rot.f = frame.rot.f.scale(1.0f / scale.y);
  if (scale.z != 0.0f) result.rot.u = frame.rot.u.scale(1.0f / scale.z);
  return result;
}

void applyScale(Position& frame, const Vector3& scale) {
  frame.rot.s = frame.rot.s.scale(scale.x);
  frame.rot.f = frame.rot.f.scale(scale.y);
  frame.rot.u = frame.rot.u.scale(scale.z);
}

}  // namespace

void setAgentTimeFactorHook(AgentTimeFactorHook hook) { gAgentTimeFactor = hook; }

RigidBody::RigidBody() = default;
RigidBody::~RigidBody() = default;

Position orthonormalizedFrame(const Position& frame) {
  Position result = frame;
  Vector3 forward = frame.rot.f;
  forward.normalize();
  Vector3 side = forward.cross(frame.rot.u);
  side.normalize();
  const Vector3 up = side.cross(forward);
  result.rot.f = forward;
  result.rot.s = side;
  result.rot.u = up;
  return result;
}

SceneObject::SceneObject(SceneCollision* world, int32_t objectId) : owner(world), id(objectId) {}

SceneObject::~SceneObject() { release(); }

// The pointers are nulled so that a second call, such as the destructor's after an explicit
// release, finds nothing to delete. physicsPart is not deleted here.
void SceneObject::release() {
  if (rigidBody != nullptr) {
    // With a physics world the body would leave it here; there is none.
    rigidBody->inWorld = false;
    delete rigidBody;
    rigidBody = nullptr;
  }
  delete part;
  part = nullptr;
  delete skeleton;
  skeleton = nullptr;
}

void SceneObject::setFrameAndScale(const Position& newFrame, const Vector3& newScale) {
  frame = newFrame;
  // The comparison is with the stored scale, so small changes add up: from 1, a request for 1.006
  // is ignored and a later 1.012 is taken. An ignored change leaves the old scale in force for the
  // frame below as well.
  if (std::fabs(newScale.x - scale.x) > 0.01f || std::fabs(newScale.y - scale.y) > 0.01f ||
      std::fabs(newScale.z - scale.z) > 0.01f) {
    if (part != nullptr) {
      // The part already carries the old scale, so going from 2 to 3 scales it by 1.5.
      const Vector3 ratio{scale.x != 0.0f ? newScale.x / scale.x : newScale.x,
                          scale.y != 0.0f ? newScale.y / scale.y : newScale.y,
                          scale.z != 0.0f ? newScale.z / scale.z : newScale.z};
      part->scale(ratio);
      part->transform(newFrame);
      // With a physics world the part's shape would be rebuilt here.
    }
    scale = newScale;
  }
  // This uses the stored scale, not newScale, so that withoutScale later divides out exactly what
  // was multiplied in.
  applyScale(frame, scale);
  changed = 1;
}

void SceneObject::attachPropBody(BodyPart* bodyPart, const Position& bodyFrame, bool keyframed) {
  physicsPart = bodyPart;
  bodyPart->setOwnerIndex(id);
  const Position placed = orthonormalizedFrame(bodyFrame);
  delete rigidBody;
  rigidBody = owner->createRigidBody(bodyPart, placed, keyframed);
  if ((bodyPart->flags & body_part_flag::kDynamic) != 0) refileFromPhysicsPart = 1;
}

void SceneObject::updatePartTransform() {
  if (part == nullptr) return;
  part->transform(isUnitScale() ? frame : withoutScale(frame, scale));
  boxMin = part->boxMin();
  boxMax = part->boxMax();
}

void SceneObject::follow(SceneObject* leader) {
  // Leaving the old leader first keeps this object at most once in a list, even when it follows
  // the same leader again.
  if (followed_ != nullptr) std::erase(followed_->followers_, this);
  followed_ = leader;
  if (leader != nullptr) leader->followers_.push_back(this);
}

void SceneObject::dropFollowLinks() {
  follow(nullptr);
  // The links are cleared directly because follow(nullptr) would erase from followers_ during this
  // walk.
  for (SceneObject* follower : followers_) follower->followed_ = nullptr;
  followers_.clear();
}

void SceneObject::followStep(float dt) {
  const SceneObject* leader = followed_;
  // Written as a negation so that a NaN step is refused too.
  if (leader == nullptr || leader->physicsPart == nullptr || !(dt > 0.0f)) return;
  if (leader->moved == 0 && leader->movedLastStep == 0 && leader->rigidBodyActive == 0) return;
  const Vector3& s = leader->scale;
  const bool unit = s.x == 1.0f && s.y == 1.0f && s.z == 1.0f;
  const Position before = unit ? leader->previousFrame : withoutScale(leader->previousFrame, s);
  const Position now = unit ? leader->frame : withoutScale(leader->frame, s);
  // The position is taken relative to the leader's old frame and put back through its new one: an
  // unrotated leader going from (0, 0, 0) to (3, 0, 0) takes a follower from (1, 2, 0) to (4, 2,
  // 0). A turning leader swings the follower round it, but only the origin is copied, so the
  // follower's own axes stay.
  const Position next = now.toGlobal(before.toLocal(frame));
  if (next.o.x != frame.o.x || next.o.y != frame.o.y || next.o.z != frame.o.z) {
    frame.o = next.o;
    moved = 1;
    changed = 1;
  }
}

void SceneObject::objectStep(float dt) {
  if (kind == kAgent && ownerIndex >= 0 && gAgentTimeFactor != nullptr) dt *= gAgentTimeFactor(ownerIndex);
  if (changed != 0 && part != nullptr) {
    // A part of type 3 keeps its transform and box unless the setting or its own flag lets it
    // move.
    if (part->typeId() != 3 || bAllBodiesAreMoveable || (part->flags & body_part_flag::kMovingComposite) != 0) updatePartTransform();
  }
  if (skeleton != nullptr && !skeleton->disabled) {
    skeleton->update(frame, Vector3{0.0f, 0.0f, 0.0f}, false, dt);
  }
  if (refileFromPhysicsPart != 0 && rigidBody != nullptr && moved == 0 && physicsWorldExists()) {
    // An active body would be read from the world here.
    rigidBodyActive = 0;
  }
  if (physicsPart != nullptr && (moved != 0 || movedLastStep != 0 || rigidBodyActive != 0)) physicsSync();
  movedLastStep = moved;
  changedLastStep = changed;
  // From here the leader's old and new frames are equal, so its followers must have run followStep
  // before this or they miss the move.
  previousFrame = frame;
  moved = 0;
  changed = 0;
}

Position SceneObject::physicsFrame() const { return orthonormalizedFrame(withoutScale(frame, scale)); }

void SceneObject::physicsSync() {
  // An object without a physics part (a prop kind without a body) has
  // nothing to place.
  if (physicsPart == nullptr) return;
  // A re-filing object is placed only in a step in which it moved; any other is placed on each
  // call.
  if (refileFromPhysicsPart == 0 || moved != 0) {
    const Position placed = physicsFrame();
    physicsPart->transform(placed);
    owner->updatePart(physicsPart);
    if (refileFromPhysicsPart != 0) {
      BodyPart* source = part != nullptr ? part : physicsPart;
      boxMin = source->boxMin();
      boxMax = source->boxMax();
      owner->fileObject(*this);
    }
  }
  // Driven by an active body, the frame would be read back from the world,
  // and a world would be given the new frame; without one nothing more
  // happens.
}

bool skeletonBoneFrame(SceneObject& object, int32_t bone, bool pose, Position& out) {
  SkeletonInstance* skeleton = object.skeleton;
  if (skeleton == nullptr || bone < 0 || static_cast<size_t>(bone) >= skeleton->bones.size()) return false;
  out = pose ? skeleton->boneFrame(bone) : skeleton->bones[static_cast<size_t>(bone)].modelFrame;
  return true;
}

void resetSkeletonChannelTime(SceneObject& object, int32_t channel) {
  SkeletonInstance* skeleton = object.skeleton;
  if (skeleton == nullptr || channel < 0 || static_cast<size_t>(channel) >= skeleton->channels.size()) return;
  skeleton->channels[static_cast<size_t>(channel)].time = 0.0f;
}
