// A posed skeleton: one skeleton model driven by two animation channels.
// Each update advances the channels by the elapsed time, samples each
// channel's animation into a rotation per bone, blends it into the bone's
// shown rotation and builds every bone's frame in model space.
//
// Quaternions are (w, x, y, z), Hamilton products; a bone's model rotation
// is its parent's model rotation times its own (parent first), as a bone's
// model frame is its parent's model frame applied to its local frame.
//
// Threads: with bThreadedSkeletalAnimation an asynchronous update becomes a
// task pool job that poses only its own instance; the caller opens the
// batch and waits for it (TaskPool::beginBatch / wait). Animation resources
// are read-only after loading.
#pragma once

#include <cstdint>
#include <vector>

#include "base/position.h"
#include "base/rotation.h"
#include "scene/skeleton.h"

struct AnimationChannel {
  float weight = 0.0f;
  // Bit b: the channel drives bone b.
  uint64_t boneMask = ~uint64_t{0};
  // The time clamped to 1 unless looping, taken at each pose.
  float phase = 0.0f;
  // The bones take the channel's rotation at once.
  bool immediate = false;
  // Position in the sequence, 0 to 1 (past 1 unless looping).
  float time = 0.0f;
  float lastStep = 0.0f;
  float targetWeight = 0.0f;
  // Seconds to fall or rise by a weight of 1.
  float fadeOutTime = 4.3f;
  float fadeInTime = 4.3f;
  // The bone whose model-space rotation this channel keeps, -1 for none.
  int32_t rootBone = -1;
  const SkeletonAnimation* animation = nullptr;
  // One extra rotation per bone applied on top of the channel's target
  // (identity by default).
  std::vector<Quaternion> keyBuffer;
  // Added to the root translation.
  Vector3 rootOffset{0.0f, 0.0f, 0.0f};
  // Start and end frames of the animation; none: frame 0.
  const AnimationSequence* sequence = nullptr;
  // Seconds for a time of 1.
  float duration = 1.0f;
  bool looping = true;
  // Weights of the two samples; a weight counts when above 0.001.
  float sequenceWeights[2] = {1.0f, 0.0f};
  // Frames added for the second sample.
  int32_t secondSampleOffset = 0;
};

struct SkeletonBone {
  Position restModelFrame{};
  Position localFrame{};
  Position modelFrame{};
  bool frameValid = false;
  // Relative to the parent; the model rotation is the parent's model
  // rotation times it.
  Quaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};
  Quaternion modelRotation{1.0f, 0.0f, 0.0f, 0.0f};
  // The shown rotation relative to the target at the last pose.
  Quaternion rotationOffset{1.0f, 0.0f, 0.0f, 0.0f};
  Position extraFrame = gIdentityFrame;
  bool useExtraFrame = false;
  // findKey's cached key index per channel and sample.
  int32_t keyCache[2][2] = {{-1000, -1000}, {-1000, -1000}};
  int32_t parent = -1;
  std::vector<int32_t> children;
  const SkeletonModelBone* modelBone = nullptr;
  float blendFactor = 1.0f;
  float blendRate = 1.0f;
};

// The key at or before frame in a channel's frame numbers (the frame
// clamped to the first and last), trying the cached index and its
// neighbours before a binary search; the cache takes the result. fraction
// is the frame's place between that key and the next. A channel of one key
// holds it (index 0, fraction 0). -1 for no keys.
int32_t findKey(const std::vector<int32_t>& frames, int32_t& cachedIndex, float frame, float& fraction);

class SkeletonInstance {
 public:
  SkeletonInstance() = default;

  // One bone per model bone at its rest frame; resizes the key buffers.
  void setModel(const SkeletonModel* model);
  // Two fresh channels with key buffers for the current bone count.
  void resetChannels();
  // Advances the channels by dt (unless in static pose), then poses the
  // skeleton when time has passed. Asynchronous with
  // bThreadedSkeletalAnimation: submitted to the task pool instead. The
  // frame and the vector take no part in the computation.
  void update(const Position& frame, const Vector3& vector, bool synchronous, float dt);
  // Bone i's frame in model space, posing first when the pose is not valid.
  const Position& boneFrame(int32_t bone);

  void advanceChannels(float dt);
  void computeStaticPose();
  void computeAnimatedPose();
  // A bone's rotation sampled from a channel's animation (sample 0 or 1).
  Quaternion sampleBone(int32_t bone, int32_t channel, int32_t sample);

  std::vector<SkeletonBone> bones;
  const SkeletonModel* model = nullptr;
  Vector3 rootTranslation{0.0f, 0.0f, 0.0f};
  Vector3 previousRootTranslation{0.0f, 0.0f, 0.0f};
  int32_t translationKeyCache = 0;
  std::vector<AnimationChannel> channels;
  bool poseValid = false;
  // Time accumulated since the last pose.
  float time = 100.0f;
  float lastPoseTime = 0.0f;
  bool disabled = false;
  bool staticPose = false;

 private:
  static void runDeferredUpdate(void* instance);
  float channelFrame(const AnimationChannel& channel, int32_t sample) const;
  Quaternion blendedSample(int32_t bone, int32_t channel);
  Quaternion modelSample(int32_t bone, int32_t channel);

  float deferredDt_ = 0.0f;
  Position deferredFrame_{};
  Vector3 deferredVector_{0.0f, 0.0f, 0.0f};
};
