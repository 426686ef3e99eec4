// Skeleton instances: channel advance, key search, sampling, the animated
// and static poses, and the task pool job of a threaded update.
#include "scene/skeleton_instance.h"

#include <algorithm>
#include <cmath>

#include "base/task_pool.h"
#include "settings/config.h"

namespace {

// Turns elapsed time into bone frames: update moves the channels on, then computeAnimatedPose
// picks one channel per bone, samples it and eases the shown rotation towards the sample. Bones
// are walked in index order and read their parent's result from the same pass, so a parent needs a
// lower index than its children. time gathers the seconds since the last pose, sets the blend
// speed and returns to 0 with each pose. Bones point into the model given to setModel, which must
// stay in place while they are posed.
constexpr Quaternion kIdentity{1.0f, 0.0f, 0.0f, 0.0f};

// Turns by b first, then by a, so a parent's rotation goes on the left.
Quaternion multiply(const Quaternion& a, const Quaternion& b) {
  return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}
Quaternion conjugate(const Quaternion& q) { return {q.w, -q.x, -q.y, -q.z}; }
float dot(const Quaternion& a, const Quaternion& b) { return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z; }
Quaternion negated(const Quaternion& q) { return {-q.w, -q.x, -q.y, -q.z}; }
Quaternion mix(const Quaternion& a, float ka, const Quaternion& b, float kb) {
  return {a.w * ka + b.w * kb, a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb};
}
// Unit length, or (w 0, x 1, y 0, z 0) when 1e-7 long or shorter.
Quaternion normalized(const Quaternion& q) {
  const float length = std::sqrt(dot(q, q));
  // The negated test also catches a NaN length, for which every comparison is false.
  if (!(length > 1e-7f)) return {0.0f, 1.0f, 0.0f, 0.0f};
  return mix(q, 1.0f / length, q, 0.0f);
}

// Needs a unit q. The vectors are the turned x, y and z axes: a quarter turn about z (w and z
// 0.7071) gives s (0, 1, 0) and f (-1, 0, 0).
Rotation toRotation(const Quaternion& q) {
  Rotation r{};
  const float w = q.w, x = q.x, y = q.y, z = q.z;
  r.s = Vector3{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)};
  r.f = Vector3{2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)};
  r.u = Vector3{2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
  return r;
}

bool drives(const AnimationChannel& channel, int32_t bone) {
  // A 64-bit shift by 64 or more is undefined, so the range test comes first; bones from 64 on
  // have no driving channel.
  return channel.weight > 0.0f && bone < 64 && ((channel.boneMask >> bone) & 1u) != 0;
}

}  // namespace

int32_t findKey(const std::vector<int32_t>& frames, int32_t& cachedIndex, float frame, float& fraction) {
  const auto count = static_cast<int32_t>(frames.size());
  fraction = 0.0f;
  if (count == 0) return -1;
  if (count == 1) {
    cachedIndex = 0;
    return 0;
  }
  auto at = [&](int32_t i) { return static_cast<float>(frames[static_cast<size_t>(i)]); };
  frame = std::clamp(frame, at(0), at(count - 1));
  int32_t i = cachedIndex;
  bool found = false;
  // Key i + 1 must exist, so the starting value -1000 or an index left from a longer channel falls
  // through to the search.
  if (i >= 0 && i < count - 1) {
    if (at(i) <= frame && frame < at(i + 1)) {
      found = true;
    } else if (i + 2 < count && at(i + 1) <= frame && frame < at(i + 2)) {
      i += 1;
      found = true;
    } else if (i >= 1 && at(i - 1) <= frame && frame < at(i)) {
      i -= 1;
      found = true;
    }
  }
  // The search stops at the last pair at the latest, which keeps i + 1 valid: frames 0, 10, 20
  // with frame 20 give index 1 and fraction 1.
  if (!found) {
    int32_t lo = 0;
    int32_t hi = count - 1;
    while (lo < hi - 1) {
      const int32_t mid = (lo + hi) / 2;
      if (frame >= at(mid)) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    i = lo;
  }
  cachedIndex = i;
  const float span = at(i + 1) - at(i);
  // Two keys on the same frame have no span; fraction 0 then takes the first and avoids a division
  // by zero.
  fraction = span > 0.0f ? (frame - at(i)) / span : 0.0f;
  return i;
}

void SkeletonInstance::setModel(const SkeletonModel* newModel) {
  model = newModel;
  bones.clear();
  const size_t count = newModel ? newModel->bones.size() : 0;
  bones.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const SkeletonModelBone& from = newModel->bones[i];
    SkeletonBone& bone = bones[i];
    bone.parent = from.parent;
    bone.modelBone = &from;
    bone.localFrame = from.localFrame;
    bone.rotation = from.localFrame.rot.toQuaternion();
    if (from.parent >= 0) {
      // The parent's rest frame and model rotation are read here, so they must already be filled
      // in.
      SkeletonBone& parent = bones[static_cast<size_t>(from.parent)];
      parent.children.push_back(static_cast<int32_t>(i));
      bone.restModelFrame = parent.restModelFrame.toGlobal(bone.localFrame);
      bone.modelRotation = multiply(parent.modelRotation, bone.rotation);
    } else {
      bone.restModelFrame = bone.localFrame;
      bone.modelRotation = bone.rotation;
    }
    bone.modelFrame = bone.restModelFrame;
    bone.frameValid = true;
  }
  for (AnimationChannel& channel : channels) channel.keyBuffer.assign(count, kIdentity);
}

void SkeletonInstance::resetChannels() {
  channels.assign(2, AnimationChannel{});
  for (AnimationChannel& channel : channels) channel.keyBuffer.assign(bones.size(), kIdentity);
}

void SkeletonInstance::runDeferredUpdate(void* instance) {
  auto* self = static_cast<SkeletonInstance*>(instance);
  // Passing true for synchronous makes the job do the work instead of submitting itself again.
  self->update(self->deferredFrame_, self->deferredVector_, true, self->deferredDt_);
}

void SkeletonInstance::update(const Position& frame, const Vector3& vector, bool synchronous, float dt) {
  if (disabled) return;
  if (!synchronous && bThreadedSkeletalAnimation) {
    // The job receives only the instance pointer, so the arguments wait in members. There is one
    // slot: a second update before the job has run would replace them.
    deferredDt_ = dt;
    deferredFrame_ = frame;
    deferredVector_ = vector;
    gTaskPool.submit(&SkeletonInstance::runDeferredUpdate, this);
    return;
  }
  if (!staticPose) advanceChannels(dt);
  time += dt;
  // A dt of 0 right after a pose keeps that pose; the starting time of 100 makes the first update
  // pose regardless.
  if (time > 0.0f) {
    poseValid = false;
    if (staticPose) {
      computeStaticPose();
    } else {
      computeAnimatedPose();
    }
  }
}

const Position& SkeletonInstance::boneFrame(int32_t bone) {
  if (!poseValid) {
    if (staticPose) {
      computeStaticPose();
    } else {
      computeAnimatedPose();
    }
  }
  return bones[static_cast<size_t>(bone)].modelFrame;
}

void SkeletonInstance::advanceChannels(float dt) {
  float fadeIn = 1.0f;
  for (AnimationChannel& channel : channels) {
    const float step = dt / channel.duration;
    channel.time += step;
    channel.lastStep = step;
    if (channel.looping && channel.time > 1.0f) {
      // One subtraction covers a single overrun (1.25 becomes 0.25); longer steps need the
      // remainder (2.5 becomes 0.5). Exactly 1.0 is not wrapped.
      channel.time = channel.time < 2.0f ? channel.time - 1.0f : std::fmod(channel.time, 1.0f);
    }
    if (channel.weight < channel.targetWeight) {
      channel.weight = std::min(channel.weight + dt / channel.fadeInTime, channel.targetWeight);
    } else if (channel.weight > channel.targetWeight) {
      channel.weight = std::max(channel.weight - dt / channel.fadeOutTime, channel.targetWeight);
    }
    if (channel.targetWeight > 0.5f) fadeIn = channel.fadeInTime;
  }
  // Only a fade-in below 0.5 seconds speeds this up: 0.3 gives 1.25 * dt, while 0.5 or more gives
  // plain dt. The last channel with a target above 0.5 decides.
  const float k = std::max(1.0f / (fadeIn + 0.5f), 1.0f) * dt;
  for (SkeletonBone& bone : bones) {
    bone.blendFactor = std::clamp(bone.blendFactor + bone.blendRate * k * (1.0f - bone.blendFactor), 0.0f, 1.0f);
  }
}

float SkeletonInstance::channelFrame(const AnimationChannel& channel, int32_t sample) const {
  float frame = 0.0f;
  if (channel.sequence != nullptr) {
    const auto start = static_cast<float>(channel.sequence->startFrame);
    const auto end = static_cast<float>(channel.sequence->endFrame);
    frame = start + (end - start) * channel.phase;
  }
  if (sample == 1) frame += static_cast<float>(channel.secondSampleOffset);
  return frame;
}

Quaternion SkeletonInstance::sampleBone(int32_t bone, int32_t channelIndex, int32_t sample) {
  const AnimationChannel& channel = channels[static_cast<size_t>(channelIndex)];
  const SkeletonAnimation* animation = channel.animation;
  if (animation == nullptr || static_cast<size_t>(bone) >= animation->rotations.size()) {
    return {0.0f, 0.0f, 1.0f, 0.0f};
  }
  const RotationChannel& keys = animation->rotations[static_cast<size_t>(bone)];
  // findKey's index comes from frames but is used on keys, so the sizes must match; an empty
  // channel would give index -1.
  if (keys.keys.empty() || keys.frames.size() != keys.keys.size()) return {0.0f, 0.0f, 1.0f, 0.0f};
  int32_t& cache = bones[static_cast<size_t>(bone)].keyCache[channelIndex & 1][sample & 1];
  float t = 0.0f;
  const int32_t i = findKey(keys.frames, cache, channelFrame(channel, sample), t);
  const Quaternion& first = keys.keys[static_cast<size_t>(i)];
  if (keys.keys.size() == 1) return first;
  const Quaternion& second = keys.keys[static_cast<size_t>(i) + 1];
  // q and -q are the same rotation, so a negative dot flips the second key's sign to blend along
  // the shorter arc. The result is not unit length; blendedSample normalises it.
  const float secondWeight = dot(first, second) < 0.0f ? -t : t;
  return mix(first, 1.0f - t, second, secondWeight);
}

Quaternion SkeletonInstance::blendedSample(int32_t bone, int32_t channelIndex) {
  const AnimationChannel& channel = channels[static_cast<size_t>(channelIndex)];
  Quaternion sum{0.0f, 0.0f, 0.0f, 0.0f};
  for (int32_t s = 0; s < 2; ++s) {
    const float weight = channel.sequenceWeights[s];
    if (weight > 0.001f) sum = mix(sum, 1.0f, sampleBone(bone, channelIndex, s), weight);
  }
  return normalized(sum);
}

// Multiplies the channel's own samples from the bone up to the root, each parent on the left.
// Shown rotations and key buffers take no part.
Quaternion SkeletonInstance::modelSample(int32_t bone, int32_t channelIndex) {
  Quaternion result = kIdentity;
  for (int32_t b = bone; b >= 0; b = bones[static_cast<size_t>(b)].parent) {
    result = multiply(blendedSample(b, channelIndex), result);
  }
  return result;
}

void SkeletonInstance::computeAnimatedPose() {
  for (AnimationChannel& channel : channels) {
    // Must precede the sampling, because channelFrame reads phase, not time.
    channel.phase = channel.looping ? channel.time : std::min(channel.time, 1.0f);
  }
  for (size_t index = 0; index < bones.size(); ++index) {
    const auto b = static_cast<int32_t>(index);
    SkeletonBone& bone = bones[index];
    const Quaternion parentModel =
        bone.parent >= 0 ? bones[static_cast<size_t>(bone.parent)].modelRotation : kIdentity;
    int32_t driver = -1;
    // The highest channel that drives the bone wins outright: channel 1 at weight 0.2 hides
    // channel 0 at weight 1.0. A bone without a driver keeps its rotation but still follows its
    // parent.
    for (int32_t c = static_cast<int32_t>(channels.size()) - 1; c >= 0; --c) {
      if (drives(channels[static_cast<size_t>(c)], b)) {
        driver = c;
        break;
      }
    }
    if (driver >= 0) {
      AnimationChannel& channel = channels[static_cast<size_t>(driver)];
      Quaternion target = blendedSample(b, driver);
      // The parent may be driven by another channel. Cancelling its shown rotation and putting in
      // this channel's sampled one gives the bone the model-space rotation the animation has.
      if (b == channel.rootBone) {
        const Quaternion parentSample = bone.parent >= 0 ? modelSample(bone.parent, driver) : kIdentity;
        target = multiply(conjugate(parentModel), multiply(parentSample, target));
      }
      if (index < channel.keyBuffer.size()) target = multiply(target, channel.keyBuffer[index]);
      if (dot(target, bone.rotation) < 0.0f) target = negated(target);

      Vector3 newRoot = rootTranslation;
      const bool movesRoot = bone.parent < 0 && channel.animation != nullptr;
      if (movesRoot) {
        const TranslationChannel& moves = channel.animation->translation;
        Vector3 at{0.0f, 0.0f, 0.0f};
        float t = 0.0f;
        const int32_t i = moves.positions.size() == moves.frames.size()
                              ? findKey(moves.frames, translationKeyCache, channelFrame(channel, 0), t)
                              : -1;
        if (i >= 0) {
          const Vector3& p = moves.positions[static_cast<size_t>(i)];
          const Vector3& q = moves.positions.size() > 1 ? moves.positions[static_cast<size_t>(i) + 1] : p;
          at = p.add(q.subtract(p).scale(t));
        }
        newRoot = at.add(channel.rootOffset);
      }

      const float f = bone.blendFactor * channel.weight;
      // At time 0.02 and f 0.5 the rate is 0.3, so the bone covers 30 percent of the remaining
      // way.
      const float rate = channel.immediate ? 1.0f : std::min(time * f * 30.0f, 1.0f);
      if (f > 0.99f) {
        bone.rotation = target;
        bone.rotationOffset = kIdentity;
      } else {
        Quaternion offset = bone.rotationOffset;
        // Raising w towards its own sign shrinks the offset to identity, faster for longer times.
        // At time 0.02 this adds 1.0, so a half turn (0, 1, 0, 0) normalises to a quarter turn.
        offset.w += (offset.w >= 0.0f ? 1.0f : -1.0f) * (time * 40.0f + 0.2f);
        offset = normalized(offset);
        Quaternion candidate = multiply(offset, target);
        if (dot(candidate, target) < 0.0f) candidate = negated(candidate);
        const Quaternion shown = normalized(mix(candidate, 1.0f - rate, target, rate));
        // Stored relative to the target, so a moving target is followed at once and only the
        // remaining difference fades.
        bone.rotationOffset = multiply(shown, conjugate(target));
        bone.rotation = shown;
      }
      if (movesRoot) {
        rootTranslation = previousRootTranslation.add(newRoot.subtract(previousRootTranslation).scale(f > 0.99f ? 1.0f : rate));
        previousRootTranslation = rootTranslation;
      }
    }

    bone.modelRotation = multiply(parentModel, bone.rotation);
    bone.localFrame.rot = toRotation(bone.rotation);
    // Starts again from the model's origin; adding rootTranslation to the last pose's origin would
    // pile it up.
    bone.localFrame.o = bone.modelBone->localFrame.o;
    if (bone.parent < 0) bone.localFrame.o = bone.localFrame.o.add(rootTranslation);
    bone.modelFrame = bone.parent >= 0 ? bones[static_cast<size_t>(bone.parent)].modelFrame.toGlobal(bone.localFrame)
                                       : bone.localFrame;
    // Children inherit the extra frame through modelFrame, but modelRotation does not contain it.
    if (bone.useExtraFrame) bone.modelFrame = bone.modelFrame.toGlobal(bone.extraFrame);
    bone.frameValid = true;
  }
  poseValid = true;
  lastPoseTime = time;
  time = 0.0f;
}

// Chains the local frames as they stand, without sampling; rotations and extra frames are ignored.
void SkeletonInstance::computeStaticPose() {
  for (SkeletonBone& bone : bones) {
    bone.modelFrame = bone.parent >= 0 ? bones[static_cast<size_t>(bone.parent)].modelFrame.toGlobal(bone.localFrame)
                                       : bone.localFrame;
    bone.frameValid = true;
  }
  poseValid = true;
  time = 0.0f;
}
