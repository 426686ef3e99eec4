// Where a body part meets an agent's bones: the first bone capsule that it
// touches, and where along the capsule's segment the contact begins and
// ends.
#include "mission/agent.h"
#include "scene/body_part.h"
#include "scene/collision.h"
#include "scene/scene_object.h"
#include "scene/skeleton.h"
#include "scene/skeleton_instance.h"

namespace {

constexpr int32_t kBoneContactHalvings = 20;
// Two ends closer than this (squared) end the refinement.
constexpr float kBoneContactPrecision = 0.001f;
constexpr int32_t kBoneContactMaxContacts = 4;

Vector3 pointOnSegment(const Vector3& a, const Vector3& b, float t) { return a.add(b.subtract(a).scale(t)); }

bool capsuleTouches(const Vector3& a, const Vector3& b, float radius, const BodyPart& part, Contact* contacts) {
  const CapsuleBodyPart piece(a, b, radius);
  return collideBodyPartsFlag(piece, part, kBoneContactMaxContacts, contacts, false) > 0;
}

}  // namespace

bool Agent::findBoneContact(const BodyPart& part, Vector3& entryPoint, Vector3& exitPoint, Vector3& normal,
                            int32_t& bone) {
  if (visual == nullptr || visual->skeleton == nullptr || visual->skeleton->model == nullptr) return false;
  const SkeletonModel& model = *visual->skeleton->model;
  Contact contacts[kBoneContactMaxContacts];
  for (int32_t b = 0; b < static_cast<int32_t>(model.bones.size()); ++b) {
    const SkeletonModelBone& modelBone = model.bones[static_cast<size_t>(b)];
    if (modelBone.collisionCapsules.empty()) continue;
    const Position frame = boneFrame(b);
    for (const BoneCapsule& capsule : modelBone.collisionCapsules) {
      CapsuleBodyPart placed(capsule.a.scale(scale), capsule.b.scale(scale), capsule.radius * scale);
      placed.transform(frame);
      if (collideBodyPartsFlag(placed, part, kBoneContactMaxContacts, contacts, false) <= 0) continue;
      normal = contacts[0].normal;
      // The entry: the shortest piece from the segment's start that still
      // touches; the exit: the shortest piece ending at the segment's end.
      float lo = 0.0f;
      float hi = 1.0f;
      for (int32_t k = 0; k < kBoneContactHalvings; ++k) {
        const Vector3 gap = pointOnSegment(placed.a, placed.b, hi).subtract(pointOnSegment(placed.a, placed.b, lo));
        if (gap.dot(gap) <= kBoneContactPrecision) break;
        const float mid = 0.5f * (lo + hi);
        if (capsuleTouches(placed.a, pointOnSegment(placed.a, placed.b, mid), placed.radius, part, contacts)) {
          hi = mid;
        } else {
          lo = mid;
        }
      }
      entryPoint = pointOnSegment(placed.a, placed.b, hi);
      lo = 0.0f;
      hi = 1.0f;
      for (int32_t k = 0; k < kBoneContactHalvings; ++k) {
        const Vector3 gap = pointOnSegment(placed.a, placed.b, hi).subtract(pointOnSegment(placed.a, placed.b, lo));
        if (gap.dot(gap) <= kBoneContactPrecision) break;
        const float mid = 0.5f * (lo + hi);
        if (capsuleTouches(pointOnSegment(placed.a, placed.b, mid), placed.b, placed.radius, part, contacts)) {
          lo = mid;
        } else {
          hi = mid;
        }
      }
      exitPoint = pointOnSegment(placed.a, placed.b, lo);
      bone = b;
      return true;
    }
  }
  return false;
}
