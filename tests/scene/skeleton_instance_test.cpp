// Skeleton instances: channel advance and fades, key search, which channel
// drives a bone, sampling and the bone frames, and threaded updates.
#include "scene/skeleton_instance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/task_pool.h"
#include "settings/config.h"

namespace {

// Drives skeleton instances through update and compares channel times, weights, bone rotations and
// bone frames with values worked out by hand. The fixture joins a three-bone chain, a sequence of
// frames 0 to 10 and an instance; play then starts an animation on a channel, and update advances
// the channels and poses the bones. Rotations are built from quarter turns so that the expected
// positions come out as whole numbers. The last test runs the same steps on the task pool and on
// the calling thread and expects equal frames.
const float kHalf = std::sqrt(0.5f);
// 90 degrees about z: local x turns to world y, local y to world -x.
const Quaternion kQuarterZ{kHalf, 0.0f, 0.0f, kHalf};
// 90 degrees about x.
const Quaternion kQuarterX{kHalf, kHalf, 0.0f, 0.0f};
const Quaternion kNone{1.0f, 0.0f, 0.0f, 0.0f};

// A chain of three bones: the root at (0, 0, 1), each child 1 along local y.
std::unique_ptr<SkeletonModel> chainModel() {
  auto model = std::make_unique<SkeletonModel>();
  model->name = "skel_chain";
  model->bones.resize(3);
  for (int i = 0; i < 3; ++i) {
    SkeletonModelBone& bone = model->bones[static_cast<size_t>(i)];
    // The root gets parent -1, and each other bone comes right after its parent, so parents stand
    // before their children in the list.
    bone.parent = i - 1;
    bone.localFrame = gIdentityFrame;
    bone.localFrame.o = i == 0 ? Vector3{0, 0, 1} : Vector3{0, 1, 0};
  }
  return model;
}

// Every bone: keys at frames 0 and 10, from first to second.
std::unique_ptr<SkeletonAnimation> twoKeyAnimation(const Quaternion& first, const Quaternion& second) {
  auto animation = std::make_unique<SkeletonAnimation>();
  // One rotation channel for each bone of chainModel; a longer chain would need this count raised
  // as well.
  animation->rotations.resize(3);
  for (RotationChannel& channel : animation->rotations) {
    channel.keys = {first, second};
    channel.frames = {0, 10};
  }
  // The translation climbs 2 along z over the sequence. It is added to the root's own offset, so
  // at the last key the root stands at 1 + 2 = 3.
  animation->translation.positions = {{0, 0, 0}, {0, 0, 2}};
  animation->translation.frames = {0, 10};
  return animation;
}

void expectQuaternion(const Quaternion& q, const Quaternion& want, const std::string& what) {
  EXPECT_NEAR(q.w, want.w, 1e-5f) << what;
  EXPECT_NEAR(q.x, want.x, 1e-5f) << what;
  EXPECT_NEAR(q.y, want.y, 1e-5f) << what;
  EXPECT_NEAR(q.z, want.z, 1e-5f) << what;
}

void expectVector(const Vector3& v, const Vector3& want, const std::string& what) {
  EXPECT_NEAR(v.x, want.x, 1e-5f) << what;
  EXPECT_NEAR(v.y, want.y, 1e-5f) << what;
  EXPECT_NEAR(v.z, want.z, 1e-5f) << what;
}

class SkeletonInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The channels are reset before the model is set, and the other tests that build their own
    // instances keep the same order.
    instance_.resetChannels();
    instance_.setModel(model_.get());
    sequence_.startFrame = 0;
    sequence_.endFrame = 10;
  }
  // Channel c plays animation at full weight from the given time.
  void play(int c, const SkeletonAnimation* animation, float time, bool looping = true) {
    AnimationChannel& channel = instance_.channels[static_cast<size_t>(c)];
    channel.animation = animation;
    channel.sequence = &sequence_;
    channel.weight = channel.targetWeight = 1.0f;
    channel.time = time;
    channel.looping = looping;
  }

  // The instance holds a raw pointer to the model. Members are destroyed in reverse order, so the
  // model, declared first, outlives the instance.
  std::unique_ptr<SkeletonModel> model_ = chainModel();
  AnimationSequence sequence_;
  SkeletonInstance instance_;
};

TEST_F(SkeletonInstanceTest, ChannelsAdvanceLoopAndFade) {
  struct Case {
    float time;
    bool looping;
    float after;
    float phase;
  };
  // A duration of 2 s advanced by 1 s: half the sequence.
  const Case cases[] = {
      {1.6f, true, 0.1f, 0.1f}, {0.8f, true, 0.3f, 0.3f}, {0.2f, true, 0.7f, 0.7f},
      {1.6f, false, 2.1f, 1.0f}, {0.2f, false, 0.7f, 0.7f},
  };
  for (const Case& c : cases) {
    SkeletonInstance instance;
    instance.resetChannels();
    instance.setModel(model_.get());
    AnimationChannel& channel = instance.channels[0];
    channel.time = c.time;
    channel.looping = c.looping;
    channel.duration = 2.0f;
    channel.weight = 0.5f;
    channel.targetWeight = 1.0f;
    // Channel 1 has no target weight of its own, so after the reset it fades out while channel 0
    // fades in. Both move by 1 / 4.3, about 0.233, in the one second of this step.
    instance.channels[1].weight = 0.5f;
    instance.update(gIdentityFrame, {}, true, 1.0f);
    EXPECT_NEAR(channel.time, c.after, 1e-5f) << c.time << " looping " << c.looping;
    EXPECT_NEAR(channel.phase, c.phase, 1e-5f) << c.time << " looping " << c.looping;
    EXPECT_FLOAT_EQ(channel.lastStep, 0.5f);
    // Up by dt / 4.3 towards 1; the other channel down towards 0.
    EXPECT_NEAR(channel.weight, 0.5f + 1.0f / 4.3f, 1e-6f);
    EXPECT_NEAR(instance.channels[1].weight, 0.5f - 1.0f / 4.3f, 1e-6f);
    EXPECT_FLOAT_EQ(instance.time, 0.0f);
    EXPECT_FLOAT_EQ(instance.lastPoseTime, 1.0f + 100.0f);
  }
}

TEST(SkeletonKeys, FindKeyWithAndWithoutItsCache) {
  const std::vector<int32_t> frames = {0, 10, 20, 30};
  struct Case {
    int32_t cache;
    float frame;
    int32_t index;
    float fraction;
  };
  // A cache of -1000 stands for no earlier result. Frame 15 lies between the keys at 10 and 20, so
  // the index is 1 and the fraction 0.5. Frames past the end give index 2 with fraction 1 and not
  // index 3, so index + 1 is still a valid key. The rows with a real cache check that a search can
  // move forwards, as from 0 to 2, as well as backwards, as from 2 to 1.
  const Case cases[] = {
      {-1000, 15.0f, 1, 0.5f}, {-1000, -5.0f, 0, 0.0f}, {-1000, 35.0f, 2, 1.0f}, {-1000, 30.0f, 2, 1.0f},
      {1, 25.0f, 2, 0.5f},     {2, 12.0f, 1, 0.2f},     {0, 29.0f, 2, 0.9f},     {1, 10.0f, 1, 0.0f},
  };
  for (const Case& c : cases) {
    // The cache is both input and output, so the search works on a copy and the table row stays
    // intact for the failure message.
    int32_t cache = c.cache;
    float fraction = -1.0f;
    EXPECT_EQ(findKey(frames, cache, c.frame, fraction), c.index) << c.cache << " " << c.frame;
    EXPECT_NEAR(fraction, c.fraction, 1e-6f) << c.cache << " " << c.frame;
    EXPECT_EQ(cache, c.index);
  }
  int32_t cache = -1000;
  float fraction = -1.0f;
  // With a single key there is no next one to blend with, so the fraction is 0 however far the
  // frame lies beyond it. An empty list gives -1, which a caller must not use as an index.
  EXPECT_EQ(findKey({7}, cache, 100.0f, fraction), 0);
  EXPECT_EQ(fraction, 0.0f);
  EXPECT_EQ(findKey({}, cache, 1.0f, fraction), -1);
}

TEST_F(SkeletonInstanceTest, SamplesAndBoneFrames) {
  const auto animation = twoKeyAnimation(kNone, kQuarterZ);
  // A non-looping channel past its end samples the last key (phase 1).
  play(0, animation.get(), 1.6f, false);
  instance_.update(gIdentityFrame, {}, true, 0.5f);
  for (const SkeletonBone& bone : instance_.bones) expectQuaternion(bone.rotation, kQuarterZ, "last key");
  // The root turned a quarter about z and moved by the translation keys'
  // last position: (0, 0, 1) + (0, 0, 2).
  expectVector(instance_.boneFrame(0).o, {0, 0, 3}, "root");
  expectVector(instance_.boneFrame(0).rot.s, {0, 1, 0}, "root side axis");
  // Each child turns another quarter: 1 along -x, then 1 along -y.
  expectVector(instance_.boneFrame(1).o, {-1, 0, 3}, "child");
  expectVector(instance_.boneFrame(2).o, {-1, -1, 3}, "grandchild");

  // Half way between the keys: the sum of the keys, normalised.
  play(0, animation.get(), 0.5f, true);
  // The long duration makes this step advance the time by only 0.001 / 1000, so the sample stays
  // at frame 5 within the tolerance of the comparison.
  instance_.channels[0].duration = 1000.0f;
  instance_.update(gIdentityFrame, {}, true, 0.001f);
  // The sum of the two keys has w = 1.7071 and z = 0.7071 and a length of 1.8478. Normalised, that
  // gives w = 0.9239 and z = 0.3827, a turn of 45 degrees.
  const float length = std::sqrt((1 + kHalf) * (1 + kHalf) + kHalf * kHalf) * 0.5f;
  const Quaternion middle{(1 + kHalf) * 0.5f / length, 0, 0, kHalf * 0.5f / length};
  expectQuaternion(instance_.bones[0].rotation, middle, "between the keys");
}

TEST_F(SkeletonInstanceTest, ABoneOutsideAMaskGoesToTheNextLowerChannel) {
  const auto low = twoKeyAnimation(kQuarterX, kQuarterX);
  const auto high = twoKeyAnimation(kQuarterZ, kQuarterZ);
  play(0, low.get(), 0.0f);
  play(1, high.get(), 0.0f);
  // All bits are set except the one for bone 1, so channel 1 drives bones 0 and 2 and leaves bone
  // 1 to channel 0.
  instance_.channels[1].boneMask = ~uint64_t{0} & ~(uint64_t{1} << 1);
  instance_.update(gIdentityFrame, {}, true, 0.1f);
  expectQuaternion(instance_.bones[0].rotation, kQuarterZ, "bone 0 from channel 1");
  expectQuaternion(instance_.bones[1].rotation, kQuarterX, "bone 1 from channel 0");
  expectQuaternion(instance_.bones[2].rotation, kQuarterZ, "bone 2 from channel 1");
  // A channel of weight 0 drives nothing: the bones keep their rotations.
  instance_.channels[0].weight = instance_.channels[0].targetWeight = 0.0f;
  instance_.channels[1].weight = instance_.channels[1].targetWeight = 0.0f;
  instance_.update(gIdentityFrame, {}, true, 0.1f);
  expectQuaternion(instance_.bones[1].rotation, kQuarterX, "kept");
}

TEST_F(SkeletonInstanceTest, AChannelsRootBoneKeepsTheChannelsModelRotation) {
  const auto low = twoKeyAnimation(kQuarterX, kQuarterX);
  const auto high = twoKeyAnimation(kQuarterZ, kQuarterZ);
  play(0, low.get(), 0.0f);
  play(1, high.get(), 0.0f);
  // Channel 1 drives only bone 1, whose model rotation follows the
  // channel's own chain (two quarters about z: a half turn), whatever
  // channel 0 did to the parent.
  instance_.channels[1].boneMask = uint64_t{1} << 1;
  instance_.channels[1].rootBone = 1;
  instance_.update(gIdentityFrame, {}, true, 0.1f);
  expectQuaternion(instance_.bones[0].rotation, kQuarterX, "parent from channel 0");
  Quaternion model = instance_.bones[1].modelRotation;
  // A quaternion and its negative describe the same rotation, so the sign is fixed before
  // comparing the components.
  if (model.z < 0.0f) model = {-model.w, -model.x, -model.y, -model.z};
  expectQuaternion(model, {0, 0, 0, 1}, "half turn about z in model space");
  // After a half turn about z, local y points along world -y. Subtracting the position of bone 1
  // leaves only the offset that its rotation has turned.
  expectVector(instance_.boneFrame(2).o.subtract(instance_.boneFrame(1).o), {0, -1, 0}, "grandchild along -y");
}

TEST_F(SkeletonInstanceTest, AChannelOfOneKeyHoldsIt) {
  auto animation = twoKeyAnimation(kQuarterX, kQuarterX);
  for (RotationChannel& channel : animation->rotations) {
    channel.keys = {kQuarterZ};
    channel.frames = {4};
  }
  animation->translation.positions = {{0, 0, 5}};
  animation->translation.frames = {4};
  // The start times correspond to frames 0, 3 and 9, on both sides of the only key at frame 4. The
  // root stands at 1 + 5 = 6 each time.
  for (float time : {0.0f, 0.3f, 0.9f}) {
    play(0, animation.get(), time);
    instance_.update(gIdentityFrame, {}, true, 0.1f);
    expectQuaternion(instance_.bones[2].rotation, kQuarterZ, "held key");
    expectVector(instance_.boneFrame(0).o, {0, 0, 6}, "held position");
  }
}

TEST_F(SkeletonInstanceTest, StaticPoseFollowsTheLocalFrames) {
  // The animation would turn each bone by a quarter, but a static pose ignores it and adds up the
  // local offsets: (0, 0, 1) + (0, 1, 0) + (0, 1, 0) = (0, 2, 1). The channel time stands still
  // too.
  instance_.staticPose = true;
  const auto animation = twoKeyAnimation(kQuarterZ, kQuarterZ);
  play(0, animation.get(), 0.5f);
  instance_.update(gIdentityFrame, {}, true, 0.1f);
  EXPECT_FLOAT_EQ(instance_.channels[0].time, 0.5f);
  EXPECT_TRUE(instance_.poseValid);
  expectVector(instance_.boneFrame(2).o, {0, 2, 1}, "rest");
  // Disabled: nothing moves.
  instance_.staticPose = false;
  instance_.disabled = true;
  instance_.update(gIdentityFrame, {}, true, 0.1f);
  EXPECT_FLOAT_EQ(instance_.channels[0].time, 0.5f);
}

TEST_F(SkeletonInstanceTest, ThreadedAndSynchronousUpdatesGiveTheSameFrames) {
  const auto walk = twoKeyAnimation(kNone, kQuarterZ);
  const auto wave = twoKeyAnimation(kQuarterX, kNone);
  auto setUp = [&](SkeletonInstance& instance) {
    instance.resetChannels();
    instance.setModel(model_.get());
    for (int c = 0; c < 2; ++c) {
      AnimationChannel& channel = instance.channels[static_cast<size_t>(c)];
      channel.animation = c == 0 ? walk.get() : wave.get();
      channel.sequence = &sequence_;
      channel.targetWeight = 1.0f;
      channel.fadeInTime = 0.5f;
      channel.duration = 1.5f + static_cast<float>(c);
    }
    // The mask 0x5 has bits 0 and 2 set, so bone 1 is left to channel 0 and the two channels are
    // mixed over the skeleton.
    instance.channels[1].boneMask = 0x5;
    instance.bones[1].blendFactor = 0.2f;
  };
  // Both vectors get their full size at once, so no instance changes its address while tasks are
  // working on it.
  std::vector<SkeletonInstance> threaded(8);
  std::vector<SkeletonInstance> synchronous(8);
  for (auto& instance : threaded) setUp(instance);
  for (auto& instance : synchronous) setUp(instance);

  const bool saved = bThreadedSkeletalAnimation;
  bThreadedSkeletalAnimation = true;
  gTaskPool.init(3, 0);
  for (int step = 0; step < 20; ++step) {
    const float dt = 0.05f + 0.01f * static_cast<float>(step % 3);
    gTaskPool.beginBatch();
    for (auto& instance : threaded) instance.update(gIdentityFrame, {}, false, dt);
    // The frames may be read only after this wait, because until then tasks can still be writing
    // them.
    gTaskPool.wait();
    for (auto& instance : synchronous) instance.update(gIdentityFrame, {}, true, dt);
    for (size_t i = 0; i < threaded.size(); ++i) {
      for (int32_t b = 0; b < 3; ++b) {
        EXPECT_TRUE(threaded[i].boneFrame(b).equals(synchronous[i].boneFrame(b))) << step << " bone " << b;
      }
    }
  }
  gTaskPool.init(0, 0);
  bThreadedSkeletalAnimation = saved;
  // The frames moved: the walk turned the root away from its rest.
  EXPECT_FALSE(synchronous[0].boneFrame(1).equals(synchronous[0].bones[1].restModelFrame));
}

}  // namespace
