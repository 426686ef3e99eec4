// The face pair tests: face against sphere, capsule and face.
#include <cmath>

#include "scene/body_part.h"
#include "scene/collision_math.h"
#include "scene/collision_pairs.h"

namespace collision {

// Takes the centre's signed distance from the face's plane, then looks for an edge with the centre
// outside it. If there is none, the contact is the centre's projection onto the plane; otherwise
// the first such edge alone decides and later edges are not looked at.
void faceSphere(const FaceBodyPart& face, const SphereBodyPart& sphere, ContactSink& sink) {
  const Vector3& n = face.normal;
  const Vector3& c = sphere.centre;
  const float r = sphere.radius;
  const float dist = n.dot(c - face.vertices[0]);
  if (dist > r || dist < -r) return;
  const int32_t k = face.vertexCount;
  Vector3 point = c - n * dist;
  // Depth keeps growing once the centre is behind the plane: with r = 1, a centre 0.25 in front
  // gives 0.75 and one 0.25 behind gives 1.25.
  float depth = r - dist;
  for (int32_t i = 0; i < k; ++i) {
    const Vector3& from = face.vertices[i];
    const Vector3 edge = face.vertices[(i + 1) % k] - from;
    const float length = edge.length();
    const Vector3 u = unit(edge);
    const Vector3 w = c - from;
    // Since u has unit length, the length of side is the centre's distance from the edge's line,
    // and its sign along n tells which side of the edge the centre is on.
    const Vector3 side = u.cross(w);
    if (n.dot(side) >= 0.0f) continue;
    // The centre lies outside this edge: only the edge itself can touch.
    if (side.lengthSquared() > r * r) return;
    const float t = w.dot(u);
    if (!(t > -r && t < r + length)) return;
    point = from + u * t;
    depth = r - (point - c).length();
    break;
  }
  sink.add(-n, point, depth);
}

// Works like faceSphere but with the capsule's axis a-b: a plane test first, then a walk over the
// edges that stops at the first one able to reject the pair or decide the contact.
void faceCapsule(const FaceBodyPart& face, const CapsuleBodyPart& capsule, ContactSink& sink) {
  const Vector3& n = face.normal;
  const Vector3& a = capsule.a;
  const Vector3& b = capsule.b;
  const float r = capsule.radius;
  const Vector3& p0 = face.vertices[0];
  const float dA = n.dot(a - p0);
  const float dB = n.dot(b - p0);
  // Both ends must be beyond r on the same side to be rejected; with r = 1, distances of -3 and 3
  // go on, because the axis crosses the plane.
  if ((dA < -r && dB < -r) || (dA > r && dB > r)) return;
  float depth = r - std::fmin(dA, dB);
  bool contact = true;
  bool edgeContact = false;
  Vector3 edgePoint{0.0f, 0.0f, 0.0f};
  const int32_t k = face.vertexCount;
  for (int32_t i = 0; i < k; ++i) {
    // Once the walk reaches an edge of zero length, each branch below ends without a contact.
    const bool degenerate = !(face.edgeLengthsSquared[i] > 0.0f);
    const Vector3& from = face.vertices[i];
    const Vector3& to = face.vertices[(i + 1) % k];
    const Vector3& e = face.edgeNormals[i];
    const float sA = e.dot(a - from);
    const float sB = e.dot(b - from);
    // Edge normals point into the face, so two positive values put the whole axis inside this
    // edge.
    if (sA > 0.0f && sB > 0.0f) {
      if (degenerate) {
        contact = false;
        break;
      }
      continue;
    }
    if (sA < -r && sB < -r) {
      contact = false;
      break;
    }
    Vector3 c1, c2;
    closestPointsSegmentSegment(a, b, from, to, c1, c2);
    const Vector3 u = unit(to - from);
    const Vector3 d = c1 - c2;
    // A negative value means the axis point nearest to this edge lies outside it, so the edge
    // itself must be within r of the axis.
    if (n.dot(u.cross(d)) < 0.0f) {
      if (r * r - d.lengthSquared() < 0.0f) {
        contact = false;
      } else {
        edgeContact = true;
        edgePoint = c2;
        depth = r - d.length();
      }
      if (degenerate) contact = false;
      break;
    }
    if (degenerate) {
      contact = false;
      break;
    }
  }
  if (!contact) return;
  Vector3 point;
  if (edgeContact) {
    point = edgePoint;
  } else if ((dA >= 0.0f && dB > 0.0f) || (dA < 0.0f && dB < 0.0f)) {
    // Both ends on one side: the end nearer to the plane, projected onto it.
    point = std::fabs(dA) <= std::fabs(dB) ? a - n * dA : b - n * dB;
  } else {
    const Vector3 v = unit(b - a);
    // With a 2 above the plane and b 1 below on a perpendicular axis, across is -1 and the
    // quotient is -2 / -1 = 2 units from a. An axis parallel to the plane would divide by zero, so
    // its midpoint is used.
    const float across = n.dot(v);
    point = across == 0.0f ? (a + b) * 0.5f : a + v * (n.dot(p0 - a) / across);
  }
  sink.add(-n, point, depth);
}

namespace {

// The triangles of a face: (P0, P1, P2) and, for four vertices,
// (P0, P2, P3).
int32_t faceTriangles(const FaceBodyPart& face, Vector3 out[2][3]) {
  if (face.vertexCount < 3) return 0;
  out[0][0] = face.vertices[0];
  out[0][1] = face.vertices[1];
  out[0][2] = face.vertices[2];
  if (face.vertexCount < 4) return 1;
  out[1][0] = face.vertices[0];
  out[1][1] = face.vertices[2];
  out[1][2] = face.vertices[3];
  return 2;
}

}  // namespace

// Each intersecting pair of triangles adds its own contact, so two four-sided faces can add up to
// four.
void faceFace(const FaceBodyPart& a, const FaceBodyPart& b, ContactSink& sink) {
  Vector3 trianglesA[2][3];
  Vector3 trianglesB[2][3];
  const int32_t countA = faceTriangles(a, trianglesA);
  const int32_t countB = faceTriangles(b, trianglesB);
  for (int32_t i = 0; i < countA; ++i) {
    for (int32_t j = 0; j < countB; ++j) {
      const TriangleIntersection hit = intersectTriangles(trianglesA[i], trianglesB[j]);
      if (!hit.intersects) continue;
      const Vector3 point =
          hit.coplanar ? (trianglesA[i][0] + trianglesA[i][1] + trianglesA[i][2]) * (1.0f / 3.0f)
                       : (hit.segmentStart + hit.segmentEnd) * 0.5f;
      sink.add(-a.normal, point, 0.0f);
    }
  }
}

}  // namespace collision
