// Triangle against triangle by interval overlap: each triangle crosses the
// other's plane along a line segment; both segments lie on the line where
// the planes meet, and the triangles intersect when their intervals on that
// line overlap. The overlap is the crossing segment. Coplanar triangles are
// tested in two dimensions.
#include <cmath>
#include <utility>

#include "scene/collision.h"
#include "scene/collision_math.h"

using namespace collision;

namespace {

constexpr float kPlaneEpsilon = 1e-6f;

float component(const Vector3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// The two axes of the plane onto which a triangle of normal n projects
// with the least loss: the ones other than n's largest component.
void projectionAxes(const Vector3& n, int& i0, int& i1) {
  const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  if (ax > ay) {
    if (ax > az) {
      i0 = 1, i1 = 2;
    } else {
      i0 = 0, i1 = 1;
    }
  } else {
    if (az > ay) {
      i0 = 0, i1 = 1;
    } else {
      i0 = 0, i1 = 2;
    }
  }
}

// Whether segment v0-v1 crosses segment u0-u1 in the projection plane.
bool edgeCrossesEdge(const Vector3& v0, const Vector3& v1, const Vector3& u0, const Vector3& u1,
                     int i0, int i1) {
  const float ax = component(v1, i0) - component(v0, i0);
  const float ay = component(v1, i1) - component(v0, i1);
  const float bx = component(u0, i0) - component(u1, i0);
  const float by = component(u0, i1) - component(u1, i1);
  const float cx = component(v0, i0) - component(u0, i0);
  const float cy = component(v0, i1) - component(u0, i1);
  const float f = ay * bx - ax * by;
  const float d = by * cx - bx * cy;
  if ((f > 0.0f && d >= 0.0f && d <= f) || (f < 0.0f && d <= 0.0f && d >= f)) {
    const float e = ax * cy - ay * cx;
    if (f > 0.0f) return e >= 0.0f && e <= f;
    return e <= 0.0f && e >= f;
  }
  return false;
}

bool edgeCrossesTriangle(const Vector3& v0, const Vector3& v1, const Vector3 u[3], int i0, int i1) {
  return edgeCrossesEdge(v0, v1, u[0], u[1], i0, i1) || edgeCrossesEdge(v0, v1, u[1], u[2], i0, i1) ||
         edgeCrossesEdge(v0, v1, u[2], u[0], i0, i1);
}

// Whether p lies strictly on the same side of all three edges of u.
bool pointInTriangle(const Vector3& p, const Vector3 u[3], int i0, int i1) {
  float side[3];
  for (int k = 0; k < 3; ++k) {
    const Vector3& from = u[k];
    const Vector3& to = u[(k + 1) % 3];
    const float a = component(to, i1) - component(from, i1);
    const float b = -(component(to, i0) - component(from, i0));
    const float c = -a * component(from, i0) - b * component(from, i1);
    side[k] = a * component(p, i0) + b * component(p, i1) + c;
  }
  return side[0] * side[1] > 0.0f && side[0] * side[2] > 0.0f;
}

bool coplanarTrianglesMeet(const Vector3& n, const Vector3 v[3], const Vector3 u[3]) {
  int i0 = 0, i1 = 1;
  projectionAxes(n, i0, i1);
  for (int k = 0; k < 3; ++k) {
    if (edgeCrossesTriangle(v[k], v[(k + 1) % 3], u, i0, i1)) return true;
  }
  return pointInTriangle(v[0], u, i0, i1) || pointInTriangle(u[0], v, i0, i1);
}

// Where the triangle crosses the other plane: the two edges from the vertex
// alone on its side. Interval ends along the line (from the projections pv)
// and their points.
struct Interval {
  float ends[2];
  Vector3 points[2];
};

void crossing(const Vector3& lone, const Vector3& other1, const Vector3& other2, float pLone,
              float p1, float p2, float dLone, float d1, float d2, Interval& out) {
  float t = dLone / (dLone - d1);
  out.ends[0] = pLone + (p1 - pLone) * t;
  out.points[0] = lone + (other1 - lone) * t;
  t = dLone / (dLone - d2);
  out.ends[1] = pLone + (p2 - pLone) * t;
  out.points[1] = lone + (other2 - lone) * t;
}

// False when all three distances are 0 (coplanar).
bool interval(const Vector3 v[3], const float p[3], const float d[3], Interval& out) {
  if (d[0] * d[1] > 0.0f) {
    crossing(v[2], v[0], v[1], p[2], p[0], p[1], d[2], d[0], d[1], out);
  } else if (d[0] * d[2] > 0.0f) {
    crossing(v[1], v[0], v[2], p[1], p[0], p[2], d[1], d[0], d[2], out);
  } else if (d[1] * d[2] > 0.0f || d[0] != 0.0f) {
    crossing(v[0], v[1], v[2], p[0], p[1], p[2], d[0], d[1], d[2], out);
  } else if (d[1] != 0.0f) {
    crossing(v[1], v[0], v[2], p[1], p[0], p[2], d[1], d[0], d[2], out);
  } else if (d[2] != 0.0f) {
    crossing(v[2], v[0], v[1], p[2], p[0], p[1], d[2], d[0], d[1], out);
  } else {
    return false;
  }
  return true;
}

// Signed distances of v's vertices to the plane (n, through q); near-zero
// ones count as 0. False when all three lie strictly on one side.
bool planeDistances(const Vector3& n, const Vector3& q, const Vector3 v[3], float d[3]) {
  const float offset = -n.dot(q);
  for (int k = 0; k < 3; ++k) {
    d[k] = n.dot(v[k]) + offset;
    if (std::fabs(d[k]) < kPlaneEpsilon) d[k] = 0.0f;
  }
  return !(d[0] * d[1] > 0.0f && d[0] * d[2] > 0.0f);
}

}  // namespace

TriangleIntersection intersectTriangles(const Vector3 t1[3], const Vector3 t2[3]) {
  TriangleIntersection result;
  const Vector3 n2 = (t2[1] - t2[0]).cross(t2[2] - t2[0]);
  float d1[3];
  if (!planeDistances(n2, t2[0], t1, d1)) return result;
  const Vector3 n1 = (t1[1] - t1[0]).cross(t1[2] - t1[0]);
  float d2[3];
  if (!planeDistances(n1, t1[0], t2, d2)) return result;

  // Project onto the largest axis of the line where the planes meet.
  const Vector3 line = n1.cross(n2);
  int axis = 0;
  float largest = std::fabs(line.x);
  if (std::fabs(line.y) > largest) axis = 1, largest = std::fabs(line.y);
  if (std::fabs(line.z) > largest) axis = 2;
  float p1[3], p2[3];
  for (int k = 0; k < 3; ++k) {
    p1[k] = component(t1[k], axis);
    p2[k] = component(t2[k], axis);
  }

  Interval a, b;
  if (!interval(t1, p1, d1, a)) {
    result.coplanar = true;
    result.intersects = coplanarTrianglesMeet(n1, t1, t2);
    return result;
  }
  if (!interval(t2, p2, d2, b)) {
    result.coplanar = true;
    result.intersects = coplanarTrianglesMeet(n1, t1, t2);
    return result;
  }
  const bool aSwapped = a.ends[0] > a.ends[1];
  if (aSwapped) std::swap(a.ends[0], a.ends[1]);
  const bool bSwapped = b.ends[0] > b.ends[1];
  if (bSwapped) std::swap(b.ends[0], b.ends[1]);
  if (a.ends[1] < b.ends[0] || b.ends[1] < a.ends[0]) return result;

  // The points in the order of their ends along the line.
  const Vector3& aLow = a.points[aSwapped ? 1 : 0];
  const Vector3& aHigh = a.points[aSwapped ? 0 : 1];
  const Vector3& bLow = b.points[bSwapped ? 1 : 0];
  const Vector3& bHigh = b.points[bSwapped ? 0 : 1];
  result.intersects = true;
  result.segmentStart = b.ends[0] < a.ends[0] ? aLow : bLow;
  result.segmentEnd = b.ends[1] < a.ends[1] ? bHigh : aHigh;
  return result;
}
