/*
 * Measures, normalises and takes headings of vectors; a vector too short to divide by becomes the
 * unit +y axis, so a zero input still yields a direction.
 */
#include "base/vector.h"

#include <cmath>

constinit const PaddedVector3 gZeroVector{{0.0f, 0.0f, 0.0f}, 0.0f};

float Vector2::length() const { return std::sqrt(x * x + y * y); }

void Vector2::normalize() {
  float len = length();
  if (len > 0.0f) {
    x /= len;
    y /= len;
  } else {
    x = 0.0f;
    y = 1.0f;
  }
}

Vector2 Vector2::normalized() const {
  Vector2 copy = *this;
  copy.normalize();
  return copy;
}

// Negating x makes +y the zero: (0, 1) gives 0, (-1, 0) gives pi/2 and (1, 0) gives -pi/2.
float Vector2::heading() const { return std::atan2(-x, y); }

float Vector3::length() const { return std::sqrt(lengthSquared()); }

float Vector3::normalize() {
  float len = length();
  if (len > 1e-10f) {
    x /= len;
    y /= len;
    z /= len;
  } else {
    // Also taken when len is NaN: the comparison above is false.
    x = 0.0f;
    y = 1.0f;
    z = 0.0f;
  }
  return len;
}

PaddedVector3 Vector3::normalizedPadded(const PaddedVector3& slot) {
  PaddedVector3 copy = slot;
  copy.normalize();
  return copy;
}
