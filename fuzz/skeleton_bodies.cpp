// The skeleton bodies document over arbitrary bytes.
//
// Properties: a document the parser refuses leaves the list as it was and
// gives an error text; one it takes appends its skeletons, every bone's
// socket and plane directions are unit length when their components are
// finite numbers, a twist maximum is never left at the "absent" -1.0 with a
// minimum other than 1.0, and capsule flags use only the two defined bits.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "scene/skeleton_bodies.h"

namespace {

bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gSkeletonBodies.clear();
  gSkeletonBodies.emplace_back().name = "before";
  EngineString error;
  if (!parseSkeletonBodies(fuzz::asText(data, size), error)) {
    fuzz::require(gSkeletonBodies.size() == 1 && gSkeletonBodies[0].name == "before",
                  "a refused document changes nothing");
    fuzz::require(error.length() > 0, "a refused document has an error text");
    return 0;
  }
  fuzz::require(!gSkeletonBodies.empty() && gSkeletonBodies[0].name == "before", "entries are appended");
  for (const SkeletonBodyEntry& entry : gSkeletonBodies) {
    for (const SkeletonBodyBone& bone : entry.bones) {
      for (const Vector3& v : {bone.socketDir, bone.planeDir}) {
        if (finite(v)) fuzz::require(std::fabs(v.length() - 1.0f) < 1e-3f, "directions are unit length");
      }
      if (bone.twistMax == -1.0f) fuzz::require(bone.twistMin == 1.0f, "the twist limits were made symmetric");
      for (const BoneCapsule& capsule : bone.capsules) {
        fuzz::require((capsule.flags & ~3u) == 0, "capsule flags use two bits");
      }
    }
  }
  gSkeletonBodies.clear();
  return 0;
}
