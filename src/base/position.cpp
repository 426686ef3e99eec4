/*
 * Converts frames into and out of one another's coordinates, and copies, compares and blends them.
 * toLocal takes dot products with this frame's rows, while toGlobal sums those rows weighted by
 * the local components. The two undo each other only while the rows are unit length and mutually
 * perpendicular.
 */
#include "base/position.h"

// constinit sets the frame before any dynamic initialisation runs, so other static initialisers
// can already use it.
constinit const Position gIdentityFrame{
    {{{1.0f, 0.0f, 0.0f}, 0.0f}, {{0.0f, 1.0f, 0.0f}, 0.0f}, {{0.0f, 0.0f, 1.0f}, 0.0f}},
    {{0.0f, 0.0f, 0.0f}, 0.0f}};

namespace {

// (r . s, r . f, r . u)
Vector3 project(const Vector3& r, const Rotation& rot) {
  return {r.dot(rot.s), r.dot(rot.f), r.dot(rot.u)};
}

void lerpSlot(PaddedVector3& out, const Vector3& a, const Vector3& b, float t) {
  float keep = 1.0f - t;
  out.x = a.x * keep + b.x * t;
  out.y = a.y * keep + b.y * t;
  out.z = a.z * keep + b.z * t;
}

// Exact float comparison without tolerance: a NaN makes equals false, while 0 and -0 match.
bool sameXyz(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

Position Position::toLocal(const Position& other) const {
  Position result{};
  Vector3 d = other.o.subtract(o);
  // With o = (5, 0, 0), s = (0, 1, 0) and f = (-1, 0, 0), an origin at (5, 2, 0) gives d = (0, 2,
  // 0) and the local origin (2, 0, 0).
  result.o = project(d, rot);
  result.rot.s = project(other.rot.s, rot);
  result.rot.f = project(other.rot.f, rot);
  result.rot.u = project(other.rot.u, rot);
  return result;
}

Position Position::toGlobal(const Position& local) const {
  // The rows are the rotation product; only the origin differs.
  Position result = rot.multiply(local.rot);
  const Vector3& lo = local.o;
  result.o = Vector3{o.x + lo.x * rot.s.x + lo.y * rot.f.x + lo.z * rot.u.x,
                     o.y + lo.x * rot.s.y + lo.y * rot.f.y + lo.z * rot.u.y,
                     o.z + lo.x * rot.s.z + lo.y * rot.f.z + lo.z * rot.u.z};
  return result;
}

void Position::copyWithUnitW(const Position& source) {
  rot.s = PaddedVector3{source.rot.s, 1.0f};
  rot.f = PaddedVector3{source.rot.f, 1.0f};
  rot.u = PaddedVector3{source.rot.u, 1.0f};
  o = PaddedVector3{source.o, 1.0f};
}

bool Position::equals(const Position& other) const {
  return sameXyz(rot.s, other.rot.s) && sameXyz(rot.f, other.rot.f) &&
         sameXyz(rot.u, other.rot.u) && sameXyz(o, other.o);
}

Position Position::lerp(const Position& a, const Position& b, float t) {
  // lerpSlot writes only x, y and z, so the fourth floats keep what this initialisation gives
  // them.
  Position result{};
  lerpSlot(result.rot.s, a.rot.s, b.rot.s, t);
  lerpSlot(result.rot.f, a.rot.f, b.rot.f, t);
  lerpSlot(result.rot.u, a.rot.u, b.rot.u, t);
  lerpSlot(result.o, a.o, b.o, t);
  return result;
}
