// Vector arithmetic shorthands for the collision tests.
#pragma once

#include <cmath>

#include "base/vector.h"

namespace collision {

inline Vector3 operator+(const Vector3& a, const Vector3& b) { return a.add(b); }
inline Vector3 operator-(const Vector3& a, const Vector3& b) { return a.subtract(b); }
inline Vector3 operator*(const Vector3& a, float k) { return a.scale(k); }
inline Vector3 operator-(const Vector3& a) { return a.negate(); }

// The unit direction of v, or (0, 1, 0) when v is 1e-10 long or shorter.
inline Vector3 unit(Vector3 v) {
  v.normalize();
  return v;
}

inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace collision
