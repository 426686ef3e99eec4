// Empty-world forms of the scene collision queries.
#include "scene/scene_collision.h"

#include "base/vector.h"

bool SceneCollision::castRay(const Vector3&, const Vector3&, BodyPart** hitPart, float) const {
  if (hitPart != nullptr) *hitPart = nullptr;
  return true;
}

float SceneCollision::getGroundHeightAt(const Vector3&) const { return 0.0f; }
