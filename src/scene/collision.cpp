// The pair test's dispatch, the sphere and capsule tests and the segment
// helpers.
#include "scene/collision.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "scene/body_part.h"
#include "scene/collision_math.h"
#include "scene/collision_pairs.h"

using namespace collision;

namespace collision {

// Counts contacts beyond the limit but stores only the first maxContacts. With a limit of 2 and
// three contacts, count is 3 and two entries are filled, so readers must take the smaller of the
// two numbers.
void ContactSink::add(const Vector3& normal, const Vector3& point, float depth) {
  ++count;
  if (count <= maxContacts) contacts[count - 1] = Contact{normal, point, depth};
}

// The normal points from b towards a, and the point divides the line between the centres by the
// radii. With a of radius 2 at x = 2 and b of radius 1 at the origin, depth is 1 and the point
// lies at x = 0.67.
void sphereSphere(const SphereBodyPart& a, const SphereBodyPart& b, ContactSink& sink) {
  const Vector3 d = a.centre - b.centre;
  const float dist = d.length();
  const float depth = a.radius + b.radius - dist;
  // Spheres that just touch, at depth 0, still make a contact. Written as a negation so that a NaN
  // depth is rejected too.
  if (!(depth >= 0.0f)) return;
  sink.add(unit(d), b.centre + d * (b.radius / (a.radius + b.radius)), depth);
}

void capsuleSphere(const CapsuleBodyPart& capsule, const SphereBodyPart& sphere, ContactSink& sink) {
  const Vector3 axis = capsule.b - capsule.a;
  const float length = axis.length();
  const Vector3 u = unit(axis);
  const float t = (sphere.centre - capsule.a).dot(u);
  // u has unit length, so t is a distance along the axis. On an axis from x = 0 to x = 10, a
  // centre at x = 12 gives t = 12 and picks the end b.
  const Vector3 nearest = t < 0.0f ? capsule.a : (t > length ? capsule.b : capsule.a + u * t);
  const float dist2 = (nearest - sphere.centre).lengthSquared();
  const float reach = capsule.radius + sphere.radius;
  if (!(reach * reach - dist2 >= 0.0f)) return;
  const Vector3 point = nearest - u * std::sqrt(std::fabs(sphere.radius * sphere.radius - dist2));
  sink.add(unit(sphere.centre - point), point, reach - std::sqrt(dist2));
}

// Once the closest points of the two axes are known, this is the sphere pair test with spheres
// centred on those points.
void capsuleCapsule(const CapsuleBodyPart& a, const CapsuleBodyPart& b, ContactSink& sink) {
  Vector3 c1, c2;
  closestPointsSegmentSegment(a.a, a.b, b.a, b.b, c1, c2);
  const Vector3 d = c1 - c2;
  const float depth = a.radius + b.radius - d.length();
  if (!(depth >= 0.0f)) return;
  sink.add(unit(d), c2 + d * (b.radius / (a.radius + b.radius)), depth);
}

}  // namespace collision

namespace {

[[noreturn]] void unknownBodyType(const BodyPart& part) { fatalError("Unknown body type %d", part.typeId()); }

// The test for a non-zero count matters when maxContacts is 0: the search then runs until a first
// contact is found, which is counted but not stored, instead of stopping before it starts.
bool stopsHere(const ContactSink& sink) { return sink.count != 0 && sink.count >= sink.maxContacts; }

void dispatch(const BodyPart& a, const BodyPart& b, ContactSink& sink, bool faceFaceAllowed);

// Runs the test with the parts exchanged and turns round the normals it
// wrote.
void swapped(const BodyPart& a, const BodyPart& b, ContactSink& sink, bool faceFaceAllowed) {
  // Contacts already in the array belong to earlier pairs and must keep their normals, so turning
  // starts here.
  const int32_t before = sink.count;
  dispatch(b, a, sink, faceFaceAllowed);
  // count may exceed the array. With 2 contacts before, 5 after and a limit of 4, only entries 2
  // and 3 are turned.
  const int32_t written = std::min(sink.count, sink.maxContacts);
  for (int32_t i = before; i < written; ++i) sink.contacts[i].normal = -sink.contacts[i].normal;
}

// Composites are unpacked recursively until two simple parts remain, so nested ones work as well.
// The limit is checked between member pairs, not within a pair test, which can therefore take
// count past it.
void dispatch(const BodyPart& a, const BodyPart& b, ContactSink& sink, bool faceFaceAllowed) {
  if (&a == &b) return;
  if (a.typeId() == 3) {
    // A composite is not tested against a part it holds; the matching check below covers the
    // opposite argument order.
    if (b.parent == &a) return;
    const auto& partsA = static_cast<const CompositeBodyPart&>(a).parts;
    if (b.typeId() == 3) {
      const auto& partsB = static_cast<const CompositeBodyPart&>(b).parts;
      for (const auto& i : partsA) {
        for (const auto& j : partsB) {
          if (stopsHere(sink)) return;
          dispatch(*i, *j, sink, faceFaceAllowed);
        }
      }
    } else {
      for (const auto& i : partsA) {
        if (stopsHere(sink)) return;
        dispatch(*i, b, sink, faceFaceAllowed);
      }
    }
    return;
  }
  if (b.typeId() == 3) {
    if (a.parent == &b) return;
    for (const auto& j : static_cast<const CompositeBodyPart&>(b).parts) {
      if (stopsHere(sink)) return;
      dispatch(a, *j, sink, faceFaceAllowed);
    }
    return;
  }
  // Each part is cast to its type only once its type id is known.
  switch (a.typeId()) {
    case 0:
      switch (b.typeId()) {
        case 0:
          sphereSphere(static_cast<const SphereBodyPart&>(a), static_cast<const SphereBodyPart&>(b), sink);
          return;
        case 1:
        case 2:
        case 4: swapped(a, b, sink, faceFaceAllowed); return;
        default: unknownBodyType(b);
      }
    case 1: {
      const auto& capsuleA = static_cast<const CapsuleBodyPart&>(a);
      switch (b.typeId()) {
        case 0: capsuleSphere(capsuleA, static_cast<const SphereBodyPart&>(b), sink); return;
        case 1: capsuleCapsule(capsuleA, static_cast<const CapsuleBodyPart&>(b), sink); return;
        // Capsule against face is written only as faceCapsule, with the face first, so this order
        // goes through swapped().
        case 2: swapped(a, b, sink, faceFaceAllowed); return;
        case 4: return;
        default: unknownBodyType(b);
      }
    }
    case 2: {
      const auto& faceA = static_cast<const FaceBodyPart&>(a);
      switch (b.typeId()) {
        case 0: faceSphere(faceA, static_cast<const SphereBodyPart&>(b), sink); return;
        case 1: faceCapsule(faceA, static_cast<const CapsuleBodyPart&>(b), sink); return;
        case 2:
          // Without the caller's permission two faces yield no contacts, also when they are
          // members of composites, since the flag is handed down unchanged.
          if (faceFaceAllowed) faceFace(faceA, static_cast<const FaceBodyPart&>(b), sink);
          return;
        case 4: return;
        default: unknownBodyType(b);
      }
    }
    default: unknownBodyType(a);
  }
}

}  // namespace

// count is both input and output: new contacts go after those already counted, so one array can
// collect several calls. The caller must set it before the first call.
void collideBodyParts(const BodyPart& a, const BodyPart& b, int32_t maxContacts, Contact* contacts,
                      int32_t& count, bool faceFaceAllowed) {
  ContactSink sink{maxContacts, contacts, count};
  dispatch(a, b, sink, faceFaceAllowed);
  count = sink.count;
}

// Starts from zero and returns the number of contacts counted, which can be larger than the number
// stored.
int32_t collideBodyPartsFlag(const BodyPart& a, const BodyPart& b, int32_t maxContacts,
                             Contact* contacts, bool faceFaceAllowed) {
  int32_t count = 0;
  collideBodyParts(a, b, maxContacts, contacts, count, faceFaceAllowed);
  return count;
}

// Distance between the surfaces, negative when they overlap. For an axis from (0, 0, 0) to (10, 0,
// 0) and both radii 1, a centre at (5, 0, 4) gives 2 and one at (5, 0, 1) gives -1.
float capsuleSphereGap(const CapsuleBodyPart& capsule, const SphereBodyPart& sphere) {
  const Vector3 axis = capsule.b - capsule.a;
  const float length = axis.length();
  const Vector3 u = unit(axis);
  const float t = clampf((sphere.centre - capsule.a).dot(u), 0.0f, length);
  const Vector3 nearest = capsule.a + u * t;
  return (sphere.centre - nearest).length() - (capsule.radius + sphere.radius);
}

void closestPointsSegmentSegment(const Vector3& p1, const Vector3& q1, const Vector3& p2,
                                 const Vector3& q2, Vector3& c1, Vector3& c2) {
  const Vector3 d1 = q1 - p1;
  const Vector3 d2 = q2 - p2;
  const Vector3 r = p1 - p2;
  const float a = d1.dot(d1);
  const float e = d2.dot(d2);
  const float b = d1.dot(d2);
  const float c = d1.dot(r);
  const float f = d2.dot(r);
  const float denom = a * e - b * b;
  const Vector3 u = unit(d1);
  const float length1 = d1.length();
  // denom is 0 for parallel segments and for a segment of no length, so past this test e is above
  // 0 and both divisions are defined.
  if (denom >= 1e-6f) {
    const float s = clampf((b * f - c * e) / denom, 0.0f, 1.0f);
    float t = (b * s + f) / e;
    if (t >= 0.0f && t <= 1.0f) {
      c1 = p1 + d1 * s;
      c2 = p2 + d2 * t;
      return;
    }
    t = t < 0.0f ? 0.0f : 1.0f;
    c2 = p2 + d2 * t;
    // Clamping t moves c2, so c1 has to be found again from it. For (0, 0, 0)-(10, 0, 0) and (4,
    // 2, 0)-(5, 3, 0), s is 0.2 and t is -2; t becomes 0, c2 is (4, 2, 0) and c1 moves from x = 2
    // to x = 4.
    c1 = p1 + u * clampf((c2 - p1).dot(u), 0.0f, length1);
    return;
  }
  // Parallel or degenerate: order the second segment's ends along the first.
  const float projP2 = (p2 - p1).dot(u);
  const float projQ2 = (q2 - p1).dot(u);
  // Sorting the ends makes the result independent of the second segment's direction.
  const bool p2First = projP2 <= projQ2;
  const float lo = p2First ? projP2 : projQ2;
  const float hi = p2First ? projQ2 : projP2;
  const Vector3& low = p2First ? p2 : q2;
  const Vector3& high = p2First ? q2 : p2;
  // The second segment lies wholly past q1: with length 10 and projections 12 and 15, the pair is
  // q1 and the end at 12. The next branch mirrors this before p1.
  if (lo > length1) {
    c1 = q1;
    c2 = low;
  } else if (hi < 0.0f) {
    c1 = p1;
    c2 = high;
  } else {
    c2 = lo > 0.0f ? low : high;
    c1 = p1 + u * (c2 - p1).dot(u);
  }
}
