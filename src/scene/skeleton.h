// Skeleton models (bone hierarchies with rest frames, resource kind 7) and
// skeleton animations (per-bone rotation keys and root translation keys,
// kind 8), with their record readers and writers, and the animation
// reference of the module's action sequences.
//
// File forms, after the record's name string:
//
//   skeleton       i32 bone count n (at most 64) | n bones: i32 parent
//                  (-1 for the root, else an earlier bone) | string name |
//                  u32 flags | 12 f32 frame relative to the parent (s, f, u,
//                  origin; x, y, z each)
//   skeleton_anim  u32 rotation channel count | per channel: i32 key count
//                  k | k times (i32 frame, f32 x, y, z, w) | then one
//                  translation channel: i32 key count k | k times (i32
//                  frame, f32 x, y, z)
#pragma once

#include <cstdint>
#include <vector>

#include "base/position.h"
#include "base/rotation.h"
#include "scene/resource.h"

// One capsule of a bone from the skeleton bodies file.
struct BoneCapsule {
  static constexpr uint32_t kRagdollOnly = 1u << 0;
  static constexpr uint32_t kCollisionOnly = 1u << 1;
  uint32_t flags = 0;
  Vector3 a{};
  Vector3 b{};
  float radius = 0.05f;
};

struct SkeletonModelBone {
  int32_t parent = -1;
  uint32_t flags = 0;
  Position localFrame{};
  // The parent's model frame applied to the local frame (the root: the
  // local frame).
  Position modelFrame{};
  EngineString name;
  // The ragdoll and collision set-up of the skeleton bodies file.
  float mass = 2.0f;
  float coneMin = 0.0f;
  float coneMax = 0.0f;
  float rotateSide = 0.0f;
  float rotateForward = 0.0f;
  float rotateUp = 0.0f;
  Vector3 socketDir{0.0f, 1.0f, 0.0f};
  float planeMin = 0.0f;
  float planeMax = 0.0f;
  Vector3 planeDir{1.0f, 0.0f, 0.0f};
  float twistMin = 1.0f;
  float twistMax = -1.0f;
  // Every capsule in file order, then the ragdoll's and the hit tests'
  // lists drawn from it (a capsule marked for one only goes to that one,
  // the ragdoll mark winning; an unmarked one goes to both).
  std::vector<BoneCapsule> capsules;
  std::vector<BoneCapsule> ragdollCapsules;
  std::vector<BoneCapsule> collisionCapsules;
};

class SkeletonModel : public Resource {
 public:
  static constexpr int32_t kMaxBones = 64;

  uint32_t typeId() const override { return 7; }
  // Refuses a model of more than 64 bones and a parent that is not an
  // earlier bone (ResourceReadError).
  void read(Stream& stream);
  void write(Stream& stream) const;

  std::vector<SkeletonModelBone> bones;
  // Each bone's model-space origin, fourth component 0.
  std::vector<PaddedVector3> restOrigins;
  // Bone masks, bit i = bone i: "skel_horse" 0x0FFFFF0F, 0x0FFFFFFF,
  // 0x0FFFFFFF; every other model 0x7F, 0xF83FF, 0xFBFFF.
  uint64_t boneSets[3] = {};
};

struct RotationChannel {
  // Held as w, x, y, z; each key after the first has a non-negative dot
  // product with the one before it.
  std::vector<Quaternion> keys;
  std::vector<int32_t> frames;
};

struct TranslationChannel {
  std::vector<Vector3> positions;
  std::vector<int32_t> frames;
};

class SkeletonAnimation : public Resource {
 public:
  uint32_t typeId() const override { return 8; }
  void read(Stream& stream);
  // Keys written back as x, y, z, w.
  void write(Stream& stream) const;

  std::vector<RotationChannel> rotations;
  TranslationChannel translation;
};

// The animation part of a module action sequence.
struct AnimationSequence {
  float duration = 0.0f;
  const SkeletonAnimation* animation = nullptr;
  int32_t startFrame = 0;
  int32_t endFrame = 0;
};

// Reads f32 duration, the animation's name, i32 start frame and i32 end
// frame. An animation that is not registered logs "Failed to get skeleton
// animation %s" (once per name) and the first registered animation stands
// in for it, or none when none is registered.
void readAnimationSequence(Stream& stream, AnimationSequence& sequence);
