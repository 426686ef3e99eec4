// The pair tests behind collideBodyParts (scene/collision.h), each adding
// its contacts to a sink.
#pragma once

#include <cstdint>

#include "scene/collision.h"

class FaceBodyPart;

namespace collision {

struct ContactSink {
  int32_t maxContacts;
  Contact* contacts;
  int32_t count;
  // Counts one contact; writes it when the count is then at most
  // maxContacts.
  void add(const Vector3& normal, const Vector3& point, float depth);
};

void sphereSphere(const SphereBodyPart& a, const SphereBodyPart& b, ContactSink& sink);
void capsuleSphere(const CapsuleBodyPart& capsule, const SphereBodyPart& sphere, ContactSink& sink);
void capsuleCapsule(const CapsuleBodyPart& a, const CapsuleBodyPart& b, ContactSink& sink);
void faceSphere(const FaceBodyPart& face, const SphereBodyPart& sphere, ContactSink& sink);
void faceCapsule(const FaceBodyPart& face, const CapsuleBodyPart& capsule, ContactSink& sink);
void faceFace(const FaceBodyPart& a, const FaceBodyPart& b, ContactSink& sink);

}  // namespace collision
