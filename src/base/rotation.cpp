/*
 * Turns, repairs, multiplies and converts a rotation held as three row vectors s, f and u.
 * rotateX, rotateY and rotateZ mix two rows and so turn about the frame's own axes, while the
 * rotateWorld methods mix two components within each row and so turn about the fixed axes.
 * Repeated turns build up rounding error, which orthonormalize removes.
 */
#include "base/rotation.h"

#include <cmath>
#include <initializer_list>

#include "base/position.h"

namespace {

// r.x * s + r.y * f + r.z * u, evaluated in that order per component.
Vector3 combine(const Vector3& r, const Rotation& rot) {
  return {r.x * rot.s.x + r.y * rot.f.x + r.z * rot.u.x,
          r.x * rot.s.y + r.y * rot.f.y + r.z * rot.u.y,
          r.x * rot.s.z + r.y * rot.f.z + r.z * rot.u.z};
}

// a * ka + b * kb per component.
Vector3 blend(const Vector3& a, float ka, const Vector3& b, float kb) {
  return {a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb};
}

}  // namespace

void Rotation::rotateX(float angle) {
  float c = std::cos(angle);
  float n = std::sin(angle);
  // Both new rows need both old ones, hence the copies. A quarter turn makes f the old u, and u
  // the old f negated.
  Vector3 oldF = f;
  Vector3 oldU = u;
  f = blend(oldF, c, oldU, n);
  u = blend(oldU, c, oldF, -n);
}

void Rotation::rotateY(float angle) {
  float c = std::cos(angle);
  float n = std::sin(angle);
  Vector3 oldS = s;
  Vector3 oldU = u;
  // The signs are the reverse of rotateX and rotateZ: a quarter turn makes s the old u negated,
  // and u the old s.
  s = blend(oldS, c, oldU, -n);
  u = blend(oldS, n, oldU, c);
}

void Rotation::rotateZ(float angle) {
  float c = std::cos(angle);
  float n = std::sin(angle);
  Vector3 oldS = s;
  Vector3 oldF = f;
  s = blend(oldS, c, oldF, n);
  f = blend(oldF, c, oldS, -n);
}

void Rotation::rotateWorldX(float angle) {
  float c = std::cos(angle);
  float n = std::sin(angle);
  for (PaddedVector3* r : {&s, &f, &u}) {
    float y = r->y;
    float z = r->z;
    // y and z are read beforehand because each result uses both. A quarter turn takes (0, 1, 0) to
    // (0, 0, 1).
    r->y = y * c - z * n;
    r->z = y * n + z * c;
  }
}

void Rotation::rotateWorldY(float angle) {
  float c = std::cos(angle);
  float n = std::sin(angle);
  for (PaddedVector3* r : {&s, &f, &u}) {
    float x = r->x;
    float z = r->z;
    r->x = x * c + z * n;
    r->z = z * c - x * n;
  }
}

void Rotation::rotateWorldZ(float angle) {
  float c = std::cos(angle);
  float n = std::sin(angle);
  for (PaddedVector3* r : {&s, &f, &u}) {
    float x = r->x;
    float y = r->y;
    r->x = x * c - y * n;
    r->y = x * n + y * c;
  }
}

void Rotation::recomputeS() {
  // The operand order sets the handedness: u.cross(f) would point s the opposite way. Parallel f
  // and u have a zero cross product and give no direction.
  s = f.cross(u);
  s.normalize();
}

void Rotation::recomputeF() {
  f = u.cross(s);
  f.normalize();
}

void Rotation::recomputeU() {
  u = s.cross(f);
  u.normalize();
}

void Rotation::orthonormalize() {
  // f keeps its direction and u gives way: f = (0, 1, 0) with u = (0, 1, 1) yields s = (1, 0, 0)
  // and u = (0, 0, 1). The last product needs no normalising, since s and f are already
  // perpendicular unit vectors.
  f.normalize();
  s = f.cross(u);
  s.normalize();
  u = s.cross(f);
}

void Rotation::normalizeAxes() {
  // Corrects lengths only; rows that are not perpendicular stay that way.
  s.normalize();
  f.normalize();
  u.normalize();
}

void Rotation::assign(const Rotation& other) {
  s = other.s;
  f = other.f;
  u = other.u;
}

void Rotation::setIdentity() { assign(gIdentityFrame.rot); }

Position Rotation::multiply(const Rotation& other) const {
  Position result{};
  // Each row of other is read as local coordinates in this rotation, so the order of the operands
  // matters.
  result.rot.s = combine(other.s, *this);
  result.rot.f = combine(other.f, *this);
  result.rot.u = combine(other.u, *this);
  result.o = gZeroVector;
  return result;
}

Quaternion Rotation::toQuaternion() const {
  Quaternion q{};
  float t = s.x + f.y + u.z;
  // Here r is twice w, so a positive trace keeps the divisor above 1. A quarter turn by rotateZ
  // from identity has trace 1, giving r = 1.414, k = 0.354 and w = z = 0.707.
  if (t > 0.0f) {
    float r = std::sqrt(t + 1.0f);
    q.w = r * 0.5f;
    float k = 0.5f / r;
    q.x = (f.z - u.y) * k;
    q.y = (u.x - s.z) * k;
    q.z = (s.y - f.x) * k;
    return q;
  }
  // A degenerate matrix gives r = 0; k = r then keeps every component 0.
  auto scaleOf = [](float r) { return r != 0.0f ? 0.5f / r : r; };
  // With w small, the largest diagonal element picks the component to divide by, which keeps r at
  // 1 or more for a true rotation. A half turn about x has diagonal 1, -1, -1, so r = 2 and x = 1.
  if (s.x >= f.y && s.x >= u.z) {
    float r = std::sqrt(s.x - u.z - f.y + 1.0f);
    float k = scaleOf(r);
    q.x = r * 0.5f;
    q.w = (f.z - u.y) * k;
    q.y = (f.x + s.y) * k;
    q.z = (u.x + s.z) * k;
  } else if (f.y >= u.z) {
    float r = std::sqrt(f.y - s.x - u.z + 1.0f);
    float k = scaleOf(r);
    q.y = r * 0.5f;
    q.w = (u.x - s.z) * k;
    q.x = (f.x + s.y) * k;
    q.z = (u.y + f.z) * k;
  } else {
    float r = std::sqrt(u.z - f.y - s.x + 1.0f);
    float k = scaleOf(r);
    q.z = r * 0.5f;
    q.w = (s.y - f.x) * k;
    q.x = (u.x + s.z) * k;
    q.y = (u.y + f.z) * k;
  }
  return q;
}
