// The collision scene of a loaded mission scene: the queries the script
// operations make of it.
//
// Until the scene collision grid is built this is its empty-world form: a
// scene with nothing in it and flat ground at height 0. (No mission holds
// one yet: Mission::sceneCollision stays null.)
#pragma once

struct Vector3;
class BodyPart;

class SceneCollision {
 public:
  // Tests the segment from `from` towards `to`, clamped to maxLength, against
  // the scene; true when nothing is hit. The part hit goes to *hitPart when
  // hitPart is not null (null when nothing is hit).
  bool castRay(const Vector3& from, const Vector3& to, BodyPart** hitPart, float maxLength) const;
  // The height of the scene ground under the horizontal position.
  float getGroundHeightAt(const Vector3& position) const;
};
