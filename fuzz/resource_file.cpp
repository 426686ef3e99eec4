// Resource files parsed from memory. Property: a file that parses, written
// back (its bodies through the parts' write, its skeletons, animations and
// physics materials through theirs), reads back to equal resources.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/stream.h"
#include "scene/body_part.h"
#include "scene/resource.h"
#include "scene/resource_file.h"
#include "scene/resource_manager.h"
#include "scene/skeleton.h"

namespace {

// Equality is by raw bytes, not by float comparison: a NaN that survives the round trip unchanged
// counts as equal, while 0.0 read back as -0.0 counts as a difference.
bool same(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }
bool sameVector(const Vector3& a, const Vector3& b) { return same(&a, &b, sizeof a); }

// Composites are compared by recursion, child by child in list order, so the same children in
// another order are unequal.
bool samePart(const BodyPart& a, const BodyPart& b) {
  // This check must come first: the switch looks only at a's type, and the casts of b below are
  // valid only because both ids match.
  if (a.typeId() != b.typeId() || a.flags != b.flags) return false;
  switch (a.typeId()) {
    case 0: {
      const auto& x = static_cast<const SphereBodyPart&>(a);
      const auto& y = static_cast<const SphereBodyPart&>(b);
      return sameVector(x.localCentre, y.localCentre) && same(&x.radius, &y.radius, 4);
    }
    case 1: {
      const auto& x = static_cast<const CapsuleBodyPart&>(a);
      const auto& y = static_cast<const CapsuleBodyPart&>(b);
      return sameVector(x.localA, y.localA) && sameVector(x.localB, y.localB) && same(&x.radius, &y.radius, 4);
    }
    case 2: {
      const auto& x = static_cast<const FaceBodyPart&>(a);
      const auto& y = static_cast<const FaceBodyPart&>(b);
      // The loop indexes both vertex arrays by x's count, so the counts have to agree before it
      // starts.
      if (x.vertexCount != y.vertexCount) return false;
      for (int i = 0; i < x.vertexCount; ++i) {
        if (!sameVector(x.localVertices[i], y.localVertices[i])) return false;
      }
      return true;
    }
    case 3: {
      const auto& x = static_cast<const CompositeBodyPart&>(a);
      const auto& y = static_cast<const CompositeBodyPart&>(b);
      if (x.parts.size() != y.parts.size()) return false;
      for (size_t i = 0; i < x.parts.size(); ++i) {
        if (!samePart(*x.parts[i], *y.parts[i])) return false;
      }
      return true;
    }
    case 4: {
      const auto& x = static_cast<const ManifoldBodyPart&>(a);
      const auto& y = static_cast<const ManifoldBodyPart&>(b);
      if (x.localVertices.size() != y.localVertices.size() || x.faces.size() != y.faces.size()) return false;
      for (size_t i = 0; i < x.localVertices.size(); ++i) {
        if (!sameVector(x.localVertices[i], y.localVertices[i])) return false;
      }
      for (size_t i = 0; i < x.faces.size(); ++i) {
        const ManifoldFace& f = x.faces[i];
        const ManifoldFace& g = y.faces[i];
        if (f.flags != g.flags || f.vertexCount != g.vertexCount) return false;
        // Just the indices in use are compared: a face with vertexCount 3 compares 12 bytes, and
        // whatever lies after them is ignored.
        if (!same(f.vertexIndices, g.vertexIndices, sizeof(int32_t) * static_cast<size_t>(f.vertexCount))) return false;
      }
      return true;
    }
    default:
      // A type id without a case here is unequal even to itself, so a new part type needs its own
      // case or its round trip aborts.
      return false;
  }
}

// Bones are matched by index, so a write that reordered them would fail even if each bone
// survived.
bool sameSkeleton(const SkeletonModel& a, const SkeletonModel& b) {
  if (a.bones.size() != b.bones.size()) return false;
  for (size_t i = 0; i < a.bones.size(); ++i) {
    const SkeletonModelBone& x = a.bones[i];
    const SkeletonModelBone& y = b.bones[i];
    if (x.parent != y.parent || x.flags != y.flags || !(x.name == y.name)) return false;
    const Rotation& r = x.localFrame.rot;
    const Rotation& s = y.localFrame.rot;
    if (!sameVector(r.s, s.s) || !sameVector(r.f, s.f) || !sameVector(r.u, s.u) ||
        !sameVector(x.localFrame.o, y.localFrame.o)) {
      return false;
    }
  }
  return same(a.boneSets, b.boneSets, sizeof a.boneSets);
}

bool sameAnimation(const SkeletonAnimation& a, const SkeletonAnimation& b) {
  if (a.rotations.size() != b.rotations.size()) return false;
  for (size_t i = 0; i < a.rotations.size(); ++i) {
    const RotationChannel& x = a.rotations[i];
    const RotationChannel& y = b.rotations[i];
    if (x.keys.size() != y.keys.size() || x.frames != y.frames) return false;
    // The sizes already match, so x's byte count also fits y. The empty test is needed because
    // data() of an empty vector may be null, which memcmp must not be given even for zero bytes.
    if (!x.keys.empty() && !same(x.keys.data(), y.keys.data(), x.keys.size() * sizeof(Quaternion))) return false;
  }
  const TranslationChannel& x = a.translation;
  const TranslationChannel& y = b.translation;
  return x.frames == y.frames && x.positions.size() == y.positions.size() &&
         (x.positions.empty() || same(x.positions.data(), y.positions.data(), x.positions.size() * sizeof(Vector3)));
}

// Writes the kind word, the count, then each resource through its own write. An empty list still
// produces a chunk, with count 0.
template <typename T>
void writeChunk(BinaryWriter& out, const char* kind, const std::vector<std::unique_ptr<T>>& list) {
  out.writeCString(kind);
  out.writeInt32(static_cast<int32_t>(list.size()));
  for (const auto& resource : list) resource->write(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs over 16777216 bytes (16 MiB) are skipped; one of exactly that size still runs.
  if (size > (1u << 24)) return 0;
  ResourceManager first;
  MemoryBinaryReader reader(data, size, "fuzz.brf");
  // The parser returns an error text, empty on success. Refusing arbitrary input is a normal
  // outcome, so the run ends without a failure.
  if (!tryParseResourceFile(reader, "fuzz.brf", first).empty()) return 0;

  BinaryWriter out;
  // Chunks are grouped by kind whatever their order in the input, so resources can be matched
  // later only by their index within a kind.
  writeChunk(out, "body", first.bodies);
  writeChunk(out, "skeleton", first.skeletonModels);
  writeChunk(out, "skeleton_anim", first.skeletonAnimations);
  writeChunk(out, "physics_material", first.physicsMaterials);
  out.writeCString("end");

  ResourceManager second;
  const EngineString& bytes = out.buffer();
  // The length is passed explicitly because the binary output can hold zero bytes.
  MemoryBinaryReader again(bytes.data(), static_cast<size_t>(bytes.length()), "again.brf");
  // Here a refusal is a failure, unlike for the first parse, since these bytes came from the
  // writers. The abort makes the fuzzer report the input as a crash.
  if (!tryParseResourceFile(again, "again.brf", second).empty()) std::abort();
  // Equal counts catch lost or extra resources, and they let the loops below index second by
  // first's sizes.
  if (first.bodies.size() != second.bodies.size() || first.skeletonModels.size() != second.skeletonModels.size() ||
      first.skeletonAnimations.size() != second.skeletonAnimations.size() ||
      first.physicsMaterials.size() != second.physicsMaterials.size()) {
    std::abort();
  }
  for (size_t i = 0; i < first.bodies.size(); ++i) {
    if (!(first.bodies[i]->name == second.bodies[i]->name) ||
        !samePart(*first.bodies[i]->root, *second.bodies[i]->root)) {
      std::abort();
    }
  }
  for (size_t i = 0; i < first.skeletonModels.size(); ++i) {
    if (!sameSkeleton(*first.skeletonModels[i], *second.skeletonModels[i])) std::abort();
  }
  for (size_t i = 0; i < first.skeletonAnimations.size(); ++i) {
    if (!sameAnimation(*first.skeletonAnimations[i], *second.skeletonAnimations[i])) std::abort();
  }
  for (size_t i = 0; i < first.physicsMaterials.size(); ++i) {
    const PhysicsMaterial& a = *first.physicsMaterials[i];
    const PhysicsMaterial& b = *second.physicsMaterials[i];
    // The value is compared as four raw bytes, so a NaN here does not fail the check.
    if (!(a.name == b.name) || a.flags != b.flags || !same(&a.value, &b.value, 4)) std::abort();
  }
  return 0;
}
