// The pair test between two placed body parts: whether they touch and, when
// they do, contact records (a normal, a point, a penetration depth).
//
// A test is given maxContacts, an array of at least that many records (it
// may be null when maxContacts is 0) and a running count. Every contact
// found raises the count; a record is written only when the raised count is
// at most maxContacts, so with maxContacts 0 a test only counts.
//
// Dispatch of collideBodyParts: a part never meets itself; a composite
// never meets its own part; composites are walked part by part (a against
// each part of b, or every pair when both are composites), stopping before
// a call once the count is not 0 and has reached maxContacts. Other pairs
// by kind (rows a, columns b):
//
//   a \ b     sphere             capsule            face               manifold
//   sphere    sphere-sphere      capsule-sphere*    face-sphere*       fatal*
//   capsule   capsule-sphere     capsule-capsule    face-capsule*      nothing
//   face      face-sphere        face-capsule       face-face (a)      nothing
//   manifold  fatal              fatal              fatal              fatal
//
// (*) swapped: run with the parts exchanged, then the normals of the records
// it wrote are negated. (a) only with faceFaceAllowed. A manifold as the
// first part is the fatal error "Unknown body type 4" (manifolds are never
// placed in a scene).
//
// Normal senses: sphere-sphere and capsule-capsule from b towards a;
// capsule-sphere from the capsule towards the sphere; the face tests -n of
// the face (a). Face-face contacts have depth 0 and lie at the centroid of
// a's triangle (coplanar triangles) or the middle of the crossing segment.
#pragma once

#include <cstdint>

#include "base/vector.h"

class BodyPart;
class CapsuleBodyPart;
class SphereBodyPart;

struct Contact {
  Vector3 normal{0.0f, 0.0f, 0.0f};
  Vector3 point{0.0f, 0.0f, 0.0f};
  float depth = 0.0f;
};

void collideBodyParts(const BodyPart& a, const BodyPart& b, int32_t maxContacts, Contact* contacts,
                      int32_t& count, bool faceFaceAllowed);
// The number of contacts between a and b (0 when they do not touch),
// counted from 0.
int32_t collideBodyPartsFlag(const BodyPart& a, const BodyPart& b, int32_t maxContacts,
                             Contact* contacts, bool faceFaceAllowed);

// Distance from the sphere's centre to the capsule's segment, minus both
// radii: negative when they overlap.
float capsuleSphereGap(const CapsuleBodyPart& capsule, const SphereBodyPart& sphere);

// The points c1 of segment p1-q1 and c2 of segment p2-q2 nearest to each
// other. Parallel (or degenerate) segments take the end of the second one
// that lies over the first, or the end nearest to it.
void closestPointsSegmentSegment(const Vector3& p1, const Vector3& q1, const Vector3& p2,
                                 const Vector3& q2, Vector3& c1, Vector3& c2);

struct TriangleIntersection {
  bool intersects = false;
  bool coplanar = false;
  // The crossing segment, when the triangles intersect and are not coplanar.
  Vector3 segmentStart{0.0f, 0.0f, 0.0f};
  Vector3 segmentEnd{0.0f, 0.0f, 0.0f};
};

// Triangle against triangle by the interval-overlap method: plane distances
// below 1e-6 in magnitude count as 0; coplanar triangles are decided in the
// axis plane where their normal is largest (edges crossing, or a vertex of
// one inside the other).
TriangleIntersection intersectTriangles(const Vector3 t1[3], const Vector3 t2[3]);
