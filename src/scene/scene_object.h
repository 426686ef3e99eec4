// One entity of a collision world (scene/scene_collision.h): something with a
// frame and a box, filed in the world's grid and stepped once per frame. On
// the campaign map every party and map event has one. An object may own a
// body part, carry a physics part with a rigid body, follow another object
// and own a skeleton instance.
//
// No physics world exists in this server (scene/physics.h): every step that
// would move a rigid body or read one back does nothing without one, so
// rigidBodyActive never becomes true.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/position.h"
#include "base/vector.h"

class BodyPart;
class SceneCollision;
class SkeletonInstance;
struct CellRefNode;
struct PhysicsShape;

// A rigid body of the physics kit as the object holds it: its shape and the
// motion it was made with. It joins a physics world only when one exists.
struct RigidBody {
  RigidBody();
  ~RigidBody();
  std::unique_ptr<PhysicsShape> shape;
  float mass = 0.0f;
  float value = 0.0f;
  float friction = 0.0f;
  Vector3 linearVelocity{0.0f, 0.0f, 0.0f};
  Vector3 angularVelocity{0.0f, 0.0f, 0.0f};
  // Motion kind and quality: dynamic 1 / 4; keyframed 4 / 1; fixed 5 / 0.
  int32_t motionKind = 5;
  int32_t quality = 0;
  bool dynamic = false;
  bool inWorld = false;
};

class alignas(64) SceneObject {
 public:
  // Kinds of the entity an object stands for.
  static constexpr int32_t kParty = 1;
  static constexpr int32_t kMapEvent = 3;
  static constexpr int32_t kAgent = 11;

  SceneObject(SceneCollision* owner, int32_t id);
  ~SceneObject();
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;

  // Drops the rigid body (leaving the physics world when there is one),
  // deletes the owned part and the skeleton.
  void release();
  const PaddedVector3& position() const { return frame.o; }
  // Copies the frame; when any axis of the scale differs from the stored one
  // by more than 0.01 the owned part is rescaled by the ratio and
  // re-transformed. Stores the scale, multiplies the frame's axis rows by
  // it and marks the object changed.
  void setFrameAndScale(const Position& newFrame, const Vector3& newScale);
  // Makes part the physics part, with this object's id as its owner index,
  // and gives it a rigid body at the orthonormalised frame; a dynamic part
  // (flag 0x20000) makes the object re-file from its physics part.
  void attachPropBody(BodyPart* part, const Position& bodyFrame, bool keyframed);
  // Box refresh: the owned part placed by the frame (the scale divided out
  // of the axis rows first), the box taken from it.
  void updatePartTransform();
  // Follows the followed object's move of this step (before objectStep).
  void followStep(float dt);
  // Makes this object follow leader (null: none). The leader keeps a list of
  // its followers, so that its removal unlinks them without a walk of the
  // world's objects.
  void follow(SceneObject* leader);
  SceneObject* followed() const { return followed_; }
  // Unlinks this object from the object it follows and every follower from
  // this object (before the object is deleted).
  void dropFollowLinks();
  void objectStep(float dt);
  void physicsSync();

  // The object starts a cache line and its frame fills the second, so that
  // moving it (the frame, changed and visible: what a campaign party's frame
  // writes for thousands of parties) touches two lines.
  SceneCollision* owner = nullptr;
  int32_t id = 0;
  int32_t ownerIndex = -1;
  int32_t kind = 0;
  // 4 ordinary party, 0 party with flag 0x400, 8 map event.
  int32_t category = 0;
  CellRefNode* cellRefs = nullptr;
  BodyPart* part = nullptr;
  uint8_t refileFromPhysicsPart = 0;
  uint8_t visible = 1;
  uint8_t moved = 0;
  uint8_t movedLastStep = 0;
  uint8_t changed = 0;
  uint8_t changedLastStep = 0;
  Vector3 scale{1.0f, 1.0f, 1.0f};
  float scaleExtra = 0.0f;
  Position frame = gIdentityFrame;
  Position previousFrame = gIdentityFrame;
  PaddedVector3 boxMin{{3.4028235e38f, 3.4028235e38f, 3.4028235e38f}, 3.4028235e38f};
  PaddedVector3 boxMax{{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f}, -3.4028235e38f};
  BodyPart* physicsPart = nullptr;
  RigidBody* rigidBody = nullptr;
  uint8_t rigidBodyActive = 0;
  // Set and read only by the module's scripts; 1 when the object is made.
  uint8_t scriptFlag = 1;
  // Read by the physics sync: cleared and set when a script pushes the
  // rigid body.
  uint8_t physicsSettled = 0;
  uint8_t physicsPushed = 0;
  SkeletonInstance* skeleton = nullptr;
  // Where the world keeps the object: its slot in the new or the active
  // list (set and read by the world only).
  int32_t listSlot = -1;
  bool inNewList = true;

 private:
  SceneObject* followed_ = nullptr;
  std::vector<SceneObject*> followers_;

  // The frame with the scale divided out of the axis rows, orthonormalised.
  Position physicsFrame() const;
  bool isUnitScale() const { return scale.x == 1.0f && scale.y == 1.0f && scale.z == 1.0f; }
};

// Bone b's model-space frame in the object's skeleton instance: posed first
// when pose is set and the pose is stale, else read as it stands. False,
// with out untouched, without a skeleton or for a bone it lacks.
bool skeletonBoneFrame(SceneObject& object, int32_t bone, bool pose, Position& out);
// Puts the time of channel c of the object's skeleton instance back to 0
// (nothing without a skeleton or such a channel).
void resetSkeletonChannelTime(SceneObject& object, int32_t channel);

// The frame with its forward axis normalised ((0, 1, 0) when its length is
// at most 1e-10), side = normalised forward x up, up = side x forward.
Position orthonormalizedFrame(const Position& frame);

// The factor on an agent object's step time (kind 11, owner index the
// agent's id): the mission installs it; without it the factor is 1.
using AgentTimeFactorHook = float (*)(int32_t agentId);
void setAgentTimeFactorHook(AgentTimeFactorHook hook);
