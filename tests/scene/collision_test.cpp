// The pair test: dispatch, composites and the stop rule, each pair's
// contacts, counting past maxContacts, and the segment and triangle helpers.
#include "scene/collision.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "scene/body_part.h"

namespace {

std::unique_ptr<FaceBodyPart> face(std::vector<Vector3> points) {
  auto part = std::make_unique<FaceBodyPart>();
  part->vertexCount = static_cast<int32_t>(points.size());
  for (size_t i = 0; i < points.size(); ++i) part->vertices[i] = points[i];
  part->computeNormal();
  return part;
}

// The square of side 2 around the origin in the plane z = 0, normal +z.
std::unique_ptr<FaceBodyPart> floorQuad() { return face({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}); }

void expectNear(const Vector3& v, const Vector3& want, const std::string& what) {
  EXPECT_NEAR(v.x, want.x, 1e-5f) << what;
  EXPECT_NEAR(v.y, want.y, 1e-5f) << what;
  EXPECT_NEAR(v.z, want.z, 1e-5f) << what;
}

TEST(Collision, SingleContactPairs) {
  const auto floor = floorQuad();
  struct Case {
    const char* what;
    std::unique_ptr<BodyPart> a;
    const BodyPart* b;  // when set, b is this part instead of bOwned
    std::unique_ptr<BodyPart> bOwned;
    Vector3 normal;
    Vector3 point;
    float depth;
  };
  std::vector<Case> cases;
  // Just touching: depth exactly 0 still counts; the normal runs from b to a.
  cases.push_back({"sphere-sphere touching", std::make_unique<SphereBodyPart>(Vector3{0, 0, 0}, 1.0f),
                   nullptr, std::make_unique<SphereBodyPart>(Vector3{2, 0, 0}, 1.0f), {-1, 0, 0},
                   {1, 0, 0}, 0.0f});
  // Capsule-sphere: from the capsule to the sphere; swapped, from the
  // sphere to the capsule.
  cases.push_back({"capsule-sphere",
                   std::make_unique<CapsuleBodyPart>(Vector3{-1, 0, 0}, Vector3{1, 0, 0}, 0.5f), nullptr,
                   std::make_unique<SphereBodyPart>(Vector3{0, 1, 0}, 1.0f), {0, 1, 0}, {0, 0, 0}, 0.5f});
  cases.push_back({"sphere-capsule", std::make_unique<SphereBodyPart>(Vector3{0, 1, 0}, 1.0f), nullptr,
                   std::make_unique<CapsuleBodyPart>(Vector3{-1, 0, 0}, Vector3{1, 0, 0}, 0.5f),
                   {0, -1, 0}, {0, 0, 0}, 0.5f});
  cases.push_back({"capsule-capsule crossing",
                   std::make_unique<CapsuleBodyPart>(Vector3{0, 0, 1}, Vector3{2, 0, 1}, 0.5f), nullptr,
                   std::make_unique<CapsuleBodyPart>(Vector3{1, -1, 0}, Vector3{1, 1, 0}, 0.75f),
                   {0, 0, 1}, {1, 0, 0.6f}, 0.25f});
  // A capsule wholly above the face, within its radius: the projection of
  // its lower end.
  cases.push_back({"face-capsule above", floor->clone(), nullptr,
                   std::make_unique<CapsuleBodyPart>(Vector3{0.5f, 0.2f, 0.6f}, Vector3{0, 0, 0.3f}, 0.5f),
                   {0, 0, -1}, {0, 0, 0}, 0.2f});
  cases.push_back({"capsule-face above",
                   std::make_unique<CapsuleBodyPart>(Vector3{0, 0, 0.3f}, Vector3{0.5f, 0.2f, 0.6f}, 0.5f),
                   floor.get(), nullptr, {0, 0, 1}, {0, 0, 0}, 0.2f});
  // A capsule through the face: where its axis crosses the plane.
  cases.push_back({"face-capsule through", floor->clone(), nullptr,
                   std::make_unique<CapsuleBodyPart>(Vector3{0.5f, 0, -0.5f}, Vector3{0.5f, 0, 1.5f}, 0.1f),
                   {0, 0, -1}, {0.5f, 0, 0}, 0.6f});
  cases.push_back({"face-sphere inside", floor->clone(), nullptr,
                   std::make_unique<SphereBodyPart>(Vector3{0.5f, 0.5f, 0.25f}, 0.5f), {0, 0, -1},
                   {0.5f, 0.5f, 0}, 0.25f});
  // Beyond the edge x = 1: the nearest point of that edge.
  cases.push_back({"face-sphere over an edge", floor->clone(), nullptr,
                   std::make_unique<SphereBodyPart>(Vector3{1.3f, 0.5f, 0}, 0.5f), {0, 0, -1},
                   {1, 0.5f, 0}, 0.2f});
  cases.push_back({"sphere-face", std::make_unique<SphereBodyPart>(Vector3{0.5f, 0.5f, 0.25f}, 0.5f),
                   floor.get(), nullptr, {0, 0, 1}, {0.5f, 0.5f, 0}, 0.25f});

  for (const Case& c : cases) {
    const BodyPart& b = c.b ? *c.b : *c.bOwned;
    Contact contacts[4];
    ASSERT_EQ(collideBodyPartsFlag(*c.a, b, 4, contacts, false), 1) << c.what;
    expectNear(contacts[0].normal, c.normal, std::string(c.what) + " normal");
    expectNear(contacts[0].point, c.point, std::string(c.what) + " point");
    EXPECT_NEAR(contacts[0].depth, c.depth, 1e-5f) << c.what;
  }
}

TEST(Collision, PartsApartGiveNothing) {
  const auto floor = floorQuad();
  const std::pair<std::unique_ptr<BodyPart>, std::unique_ptr<BodyPart>> cases[] = {
      {std::make_unique<SphereBodyPart>(Vector3{0, 0, 0}, 1.0f),
       std::make_unique<SphereBodyPart>(Vector3{2.001f, 0, 0}, 1.0f)},
      {std::make_unique<CapsuleBodyPart>(Vector3{0, 0, 0}, Vector3{1, 0, 0}, 0.5f),
       std::make_unique<SphereBodyPart>(Vector3{3, 0, 0}, 1.0f)},
      {floor->clone(), std::make_unique<SphereBodyPart>(Vector3{0, 0, 0.6f}, 0.5f)},
      {floor->clone(), std::make_unique<SphereBodyPart>(Vector3{2, 0, 0}, 0.5f)},
      {floor->clone(), std::make_unique<CapsuleBodyPart>(Vector3{0, 0, 0.6f}, Vector3{0, 1, 0.7f}, 0.5f)},
      {floor->clone(), std::make_unique<CapsuleBodyPart>(Vector3{3, 0, -1}, Vector3{3, 0, 1}, 0.5f)},
      // Capsule against manifold is not tested.
      {std::make_unique<CapsuleBodyPart>(Vector3{0, 0, 0}, Vector3{1, 0, 0}, 0.5f),
       std::make_unique<ManifoldBodyPart>()},
  };
  for (const auto& [a, b] : cases) {
    EXPECT_EQ(collideBodyPartsFlag(*a, *b, 0, nullptr, true), 0) << a->typeName() << " " << b->typeName();
  }
}

// A composite of ten spheres of radius 1 along x, every one touching a
// sphere of radius 20 at the origin.
std::unique_ptr<CompositeBodyPart> tenSpheres() {
  auto composite = std::make_unique<CompositeBodyPart>();
  for (int i = 0; i < 10; ++i) {
    composite->parts.push_back(std::make_unique<SphereBodyPart>(Vector3{static_cast<float>(i), 0, 0}, 1.0f));
    composite->parts.back()->parent = composite.get();
  }
  return composite;
}

TEST(Collision, CountingAndTheStopRuleOfComposites) {
  const auto composite = tenSpheres();
  const SphereBodyPart big({0, 0, 0}, 20.0f);
  const SphereBodyPart touching({0, 0, 0}, 1.0f);
  struct Case {
    const BodyPart* a;
    const BodyPart* b;
    int32_t maxContacts;
    int32_t count;
  };
  const Case cases[] = {
      {&touching, &big, 0, 1},      // only counted, no array
      {composite.get(), &big, 0, 1},  // stops at the first contact
      {&big, composite.get(), 0, 1},
      {composite.get(), &big, 3, 3},
      {composite.get(), &big, 10, 10},
      {composite.get(), &big, 20, 10},
      {composite.get(), composite->parts[4].get(), 0, 0},  // never its own part
      {composite->parts[4].get(), composite.get(), 20, 0},
      {composite.get(), composite.get(), 20, 0},
  };
  for (const Case& c : cases) {
    std::vector<Contact> contacts(static_cast<size_t>(c.maxContacts));
    EXPECT_EQ(collideBodyPartsFlag(*c.a, *c.b, c.maxContacts, c.maxContacts ? contacts.data() : nullptr, false),
              c.count)
        << c.a->typeName() << " " << c.b->typeName() << " max " << c.maxContacts;
  }
  // A running count goes on counting past the records it may write.
  Contact one[1];
  int32_t count = 0;
  const SphereBodyPart second({0.5f, 0, 0}, 1.0f);
  collideBodyParts(touching, big, 1, one, count, false);
  collideBodyParts(second, big, 1, one, count, false);
  EXPECT_EQ(count, 2);
  expectNear(one[0].point, {0, 0, 0}, "only the first record is written");
}

TEST(Collision, CrossingQuadsOnlyWithFaceFaceAllowed) {
  const auto floor = floorQuad();
  // An upright quad in the plane y = 0, shifted by 0.3 along x: its
  // triangles split at x = 0.3, the floor's at x = 0.
  const auto wall = face({{-0.7f, 0, -1}, {1.3f, 0, -1}, {1.3f, 0, 1}, {-0.7f, 0, 1}});
  Contact contacts[8];
  EXPECT_EQ(collideBodyPartsFlag(*floor, *wall, 8, contacts, false), 0);
  ASSERT_EQ(collideBodyPartsFlag(*floor, *wall, 8, contacts, true), 3);
  const float middles[] = {0.65f, 0.15f, -0.35f};
  for (int i = 0; i < 3; ++i) {
    expectNear(contacts[i].point, {middles[i], 0, 0}, "middle of the crossing " + std::to_string(i));
    expectNear(contacts[i].normal, {0, 0, -1}, "minus the first face's normal");
    EXPECT_EQ(contacts[i].depth, 0.0f);
  }
  // Coplanar overlapping quads: every triangle pair that overlaps (all but
  // the two whose diagonals run parallel apart), at the centroid of the
  // first face's triangle.
  const auto shifted = face({{-0.5f, -1, 0}, {1.5f, -1, 0}, {1.5f, 1, 0}, {-0.5f, 1, 0}});
  ASSERT_EQ(collideBodyPartsFlag(*floor, *shifted, 8, contacts, true), 3);
  expectNear(contacts[0].point, {1.0f / 3.0f, -1.0f / 3.0f, 0}, "centroid");
}

TEST(Collision, ClosestPointsOfSegments) {
  struct Case {
    Vector3 p1, q1, p2, q2, c1, c2;
  };
  const Case cases[] = {
      // Parallel, overlapping: the far end of the second over the first.
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {1, 1, 0}},
      {{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {3, 1, 0}, {0.5f, 0, 0}, {0.5f, 1, 0}},
      // Parallel, beyond either end.
      {{0, 0, 0}, {1, 0, 0}, {3, 1, 0}, {2, 1, 0}, {1, 0, 0}, {2, 1, 0}},
      {{0, 0, 0}, {1, 0, 0}, {-3, 1, 0}, {-2, 1, 0}, {0, 0, 0}, {-2, 1, 0}},
      // Crossing at a right angle, one above the other.
      {{0, 0, 0}, {2, 0, 0}, {1, -1, 1}, {1, 1, 1}, {1, 0, 0}, {1, 0, 1}},
      // The nearest point of the second line lies before its start.
      {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 3, 0}, {1, 0, 0}, {1, 1, 0}},
  };
  for (const Case& c : cases) {
    Vector3 c1, c2;
    closestPointsSegmentSegment(c.p1, c.q1, c.p2, c.q2, c1, c2);
    expectNear(c1, c.c1, "c1");
    expectNear(c2, c.c2, "c2");
  }
}

TEST(Collision, TrianglePairs) {
  const Vector3 flat[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
  struct Case {
    const char* what;
    Vector3 other[3];
    bool intersects;
    bool coplanar;
  };
  const Case cases[] = {
      {"piercing", {{0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, {3, 3, 1}}, true, false},
      {"above", {{0, 0, 1}, {2, 0, 1}, {0, 2, 2}}, false, false},
      {"beside", {{3, 3, -1}, {3, 3, 1}, {4, 4, 1}}, false, false},
      {"coplanar overlapping", {{1, 1, 0}, {-1, 0, 0}, {0, -1, 0}}, true, true},
      {"coplanar inside", {{0.1f, 0.1f, 0}, {0.5f, 0.1f, 0}, {0.1f, 0.5f, 0}}, true, true},
      {"coplanar apart", {{3, 3, 0}, {4, 3, 0}, {3, 4, 0}}, false, true},
  };
  for (const Case& c : cases) {
    const TriangleIntersection hit = intersectTriangles(flat, c.other);
    EXPECT_EQ(hit.intersects, c.intersects) << c.what;
    if (c.intersects) {
      EXPECT_EQ(hit.coplanar, c.coplanar) << c.what;
    }
  }
  const TriangleIntersection hit = intersectTriangles(flat, cases[0].other);
  // The piercing triangle meets z = 0 along (0.5, 0.5)-(1.75, 1.75); the
  // flat one ends at x + y = 2, so the segment stops at (1, 1).
  const float lowX = std::min(hit.segmentStart.x, hit.segmentEnd.x);
  const float highX = std::max(hit.segmentStart.x, hit.segmentEnd.x);
  EXPECT_NEAR(lowX, 0.5f, 1e-5f);
  EXPECT_NEAR(highX, 1.0f, 1e-5f);
  EXPECT_NEAR(hit.segmentStart.z, 0.0f, 1e-5f);
}

TEST(Collision, CapsuleSphereGap) {
  const CapsuleBodyPart capsule({0, 0, 0}, {2, 0, 0}, 0.5f);
  EXPECT_FLOAT_EQ(capsuleSphereGap(capsule, SphereBodyPart({1, 2, 0}, 0.5f)), 1.0f);
  EXPECT_FLOAT_EQ(capsuleSphereGap(capsule, SphereBodyPart({3, 0, 0}, 0.25f)), 0.25f);
  EXPECT_FLOAT_EQ(capsuleSphereGap(capsule, SphereBodyPart({-1, 0, 0}, 1.0f)), -0.5f);
}

TEST(CollisionDeathTest, AManifoldFirstIsFatal) {
  const ManifoldBodyPart manifold;
  const SphereBodyPart sphere({0, 0, 0}, 1.0f);
  const auto floor = floorQuad();
  EXPECT_DEATH(collideBodyPartsFlag(manifold, sphere, 0, nullptr, false), "Unknown body type 4");
  EXPECT_DEATH(collideBodyPartsFlag(manifold, *floor, 0, nullptr, false), "Unknown body type 4");
  // A sphere against a manifold runs swapped, with the manifold first.
  EXPECT_DEATH(collideBodyPartsFlag(sphere, manifold, 0, nullptr, false), "Unknown body type 4");
}

}  // namespace
