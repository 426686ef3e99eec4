#include "scene/skeleton.h"

#include "base/log.h"
#include "base/stream.h"
#include "scene/resource_error.h"
#include "scene/resource_manager.h"

namespace {

// Twelve floats in all; the fourth component of each row is not written.
void writeFrame(Stream& stream, const Position& frame) {
  for (const PaddedVector3* row : {&frame.rot.s, &frame.rot.f, &frame.rot.u, &frame.o}) {
    stream.writeFloat(row->x);
    stream.writeFloat(row->y);
    stream.writeFloat(row->z);
  }
}

}  // namespace

void SkeletonModel::read(Stream& stream) {
  stream.readString(name);
  int32_t count = 0;
  stream.readInt32(count);
  requireResourceData(stream);
  // A boneSets mask has 64 bits, one for each bone allowed here.
  if (count > kMaxBones) throwBadResource("a skeleton of %d bones", count);
  // parent, name length, flags and the frame.
  count = boundResourceCount(stream, count, 60);
  // Fresh bones replace the old ones, so a second read keeps no capsules or joint limits from
  // before.
  bones.assign(static_cast<size_t>(count), SkeletonModelBone{});
  for (int32_t i = 0; i < count; ++i) {
    SkeletonModelBone& bone = bones[static_cast<size_t>(i)];
    stream.readInt32(bone.parent);
    stream.readString(bone.name);
    stream.readUInt32(bone.flags);
    bone.localFrame.read(stream);
    requireResourceData(stream);
    // Model frames are built parent first; any other order cannot be posed.
    if (bone.parent < -1 || bone.parent >= i) {
      throwBadResource("bone %d with parent %d", i, bone.parent);
    }
  }
  restOrigins.assign(static_cast<size_t>(count), PaddedVector3{});
  for (int32_t i = 0; i < count; ++i) {
    SkeletonModelBone& bone = bones[static_cast<size_t>(i)];
    // The parent has a lower index, so its model frame is already built. With unrotated axes, a
    // root at (0, 0, 1) and a child at local (0, 0, 2) give the child (0, 0, 3).
    bone.modelFrame = bone.parent < 0
                          ? bone.localFrame
                          : bones[static_cast<size_t>(bone.parent)].modelFrame.toGlobal(bone.localFrame);
    restOrigins[static_cast<size_t>(i)] = PaddedVector3{bone.modelFrame.o, 0.0f};
  }
  // The name alone picks the masks, whatever the bone count. 0x0FFFFF0F is bones 0 to 3 and 8 to
  // 27; 0xF83FF is bones 0 to 9 and 15 to 19.
  if (name == "skel_horse") {
    boneSets[0] = 0x0FFFFF0F;
    boneSets[1] = 0x0FFFFFFF;
    boneSets[2] = 0x0FFFFFFF;
  } else {
    boneSets[0] = 0x7F;
    boneSets[1] = 0xF83FF;
    boneSets[2] = 0xFBFFF;
  }
}

// Masses, joint limits and capsules are not part of this record and are not saved.
void SkeletonModel::write(Stream& stream) const {
  stream.writeString(name);
  stream.writeInt32(static_cast<int32_t>(bones.size()));
  for (const SkeletonModelBone& bone : bones) {
    stream.writeInt32(bone.parent);
    stream.writeString(bone.name);
    stream.writeUInt32(bone.flags);
    writeFrame(stream, bone.localFrame);
  }
}

void SkeletonAnimation::read(Stream& stream) {
  stream.readString(name);
  uint32_t channelCount = 0;
  stream.readUInt32(channelCount);
  // Each channel holds at least its key count.
  int32_t channels = boundResourceCount(stream, channelCount, 4);
  rotations.assign(static_cast<size_t>(channels), RotationChannel{});
  for (RotationChannel& channel : rotations) {
    int32_t keyCount = 0;
    stream.readInt32(keyCount);
    // A key takes at least 20 bytes: a 4-byte frame number and four floats.
    keyCount = boundResourceCount(stream, keyCount, 20);
    channel.keys.resize(static_cast<size_t>(keyCount));
    channel.frames.resize(static_cast<size_t>(keyCount));
    for (int32_t k = 0; k < keyCount; ++k) {
      Quaternion& q = channel.keys[static_cast<size_t>(k)];
      stream.readInt32(channel.frames[static_cast<size_t>(k)]);
      stream.readFloat(q.x);
      stream.readFloat(q.y);
      stream.readFloat(q.z);
      stream.readFloat(q.w);
      if (k > 0) {
        // q and -q are the same rotation; keep neighbours on one side so
        // that blending between them takes the short way.
        const Quaternion& p = channel.keys[static_cast<size_t>(k - 1)];
        // The braces follow the w, x, y, z member order, unlike the file's x, y, z, w. The
        // previous key may itself have been flipped, so the comparison carries along the channel:
        // after w = 1, a key of w = -1 is stored as w = 1.
        if (p.w * q.w + p.x * q.x + p.y * q.y + p.z * q.z < 0.0f) q = {-q.w, -q.x, -q.y, -q.z};
      }
    }
  }
  int32_t keyCount = 0;
  stream.readInt32(keyCount);
  // Here a key is 16 bytes, a frame number and three floats.
  keyCount = boundResourceCount(stream, keyCount, 16);
  translation.positions.resize(static_cast<size_t>(keyCount));
  translation.frames.resize(static_cast<size_t>(keyCount));
  for (int32_t k = 0; k < keyCount; ++k) {
    stream.readInt32(translation.frames[static_cast<size_t>(k)]);
    Vector3& p = translation.positions[static_cast<size_t>(k)];
    stream.readFloat(p.x);
    stream.readFloat(p.y);
    stream.readFloat(p.z);
  }
  requireResourceData(stream);
}

// Keys flipped while reading are written flipped, so the output can differ from the file read
// although the rotations are the same.
void SkeletonAnimation::write(Stream& stream) const {
  stream.writeString(name);
  stream.writeUInt32(static_cast<uint32_t>(rotations.size()));
  for (const RotationChannel& channel : rotations) {
    stream.writeInt32(static_cast<int32_t>(channel.keys.size()));
    for (size_t k = 0; k < channel.keys.size(); ++k) {
      const Quaternion& q = channel.keys[k];
      stream.writeInt32(channel.frames[k]);
      stream.writeFloat(q.x);
      stream.writeFloat(q.y);
      stream.writeFloat(q.z);
      stream.writeFloat(q.w);
    }
  }
  stream.writeInt32(static_cast<int32_t>(translation.positions.size()));
  for (size_t k = 0; k < translation.positions.size(); ++k) {
    const Vector3& p = translation.positions[k];
    stream.writeInt32(translation.frames[k]);
    stream.writeFloat(p.x);
    stream.writeFloat(p.y);
    stream.writeFloat(p.z);
  }
}

void readAnimationSequence(Stream& stream, AnimationSequence& sequence) {
  EngineString name;
  stream.readFloat(sequence.duration);
  stream.readString(name);
  stream.readInt32(sequence.startFrame);
  stream.readInt32(sequence.endFrame);
  sequence.animation = gResourceManager.findSkeletonAnimation(name);
  if (sequence.animation == nullptr) {
    logWarningOnce("Failed to get skeleton animation %s", name.c_str());
    const auto& all = gResourceManager.skeletonAnimations;
    // The resource manager keeps ownership; the sequence only borrows the pointer. The start and
    // end frames stay as read, even when another animation stands in.
    sequence.animation = all.empty() ? nullptr : all.front().get();
  }
}
