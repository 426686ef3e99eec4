// The physics facade: the kit's error filter, the shapes of body parts, the
// box test of buildBodyShape, collision layers and the part-entity maps.
#include "scene/physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/position.h"
#include "scene/body_part.h"
#include "scene/resource_fixture.h"

namespace {

using Kind = PhysicsShape::Kind;

// Builds a face from the given points, which are copied in without a bound check, so callers pass
// three or four. The vertices go in before transform, so that the identity frame is applied to the
// finished face.
std::unique_ptr<FaceBodyPart> facePart(std::vector<Vector3> points) {
  auto part = std::make_unique<FaceBodyPart>();
  part->vertexCount = static_cast<int32_t>(points.size());
  for (size_t i = 0; i < points.size(); ++i) part->localVertices[i] = points[i];
  part->transform(gIdentityFrame);
  return part;
}

// A cube from (0, 0, 0) to (2, 2, 2) made of six faces, wound outwards;
// with tilt the top face is lifted at one edge.
std::unique_ptr<CompositeBodyPart> cube(float tilt = 0.0f) {
  auto composite = std::make_unique<CompositeBodyPart>();
  // The parent pointer is a plain pointer to the heap object. It stays valid after cube returns,
  // since moving the unique_ptr does not move the composite.
  auto add = [&](std::vector<Vector3> points) {
    composite->parts.push_back(facePart(std::move(points)));
    composite->parts.back()->parent = composite.get();
  };
  // Winding example: the edges (0, 2, 0) and (2, 0, 0) have the cross product (0, 0, -4), which
  // points down and out of the cube.
  add({{0, 0, 0}, {0, 2, 0}, {2, 2, 0}, {2, 0, 0}});
  // A tilt of 0.3 raises the two corners at y = 2 to z = 2.3. The neighbouring faces keep z = 2,
  // so this one face alone stops being axis aligned.
  add({{0, 0, 2}, {2, 0, 2}, {2, 2, 2 + tilt}, {0, 2, 2 + tilt}});
  add({{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}});
  add({{0, 2, 0}, {0, 2, 2}, {2, 2, 2}, {2, 2, 0}});
  add({{0, 0, 0}, {0, 0, 2}, {0, 2, 2}, {0, 2, 0}});
  add({{2, 0, 0}, {2, 2, 0}, {2, 2, 2}, {2, 0, 2}});
  composite->transform(gIdentityFrame);
  return composite;
}

void expectVector(const Vector3& v, const Vector3& want) {
  EXPECT_FLOAT_EQ(v.x, want.x);
  EXPECT_FLOAT_EQ(v.y, want.y);
  EXPECT_FLOAT_EQ(v.z, want.z);
}

TEST(Physics, KitMessagesAreFilteredByTheirText) {
  // The match is on text and case: "Welding" silences a message, while "welding" lets it through.
  const std::pair<const char*, bool> cases[] = {
      {"Warning: Building MOPP code at runtime", false},
      {"some Welding happened", false},
      {"Server started", false},
      {"Listening on port", false},
      {"welding in lower case", true},
      {"Out of memory", true},
  };
  for (const auto& [message, logged] : cases) {
    // A fresh log for each message keeps the lines of earlier cases out of the counts.
    CapturedLog log;
    havokErrorReport(message);
    EXPECT_EQ(log.count(std::string("Havok: ") + message + "\n"), logged ? 1 : 0) << message;
    // The bare prefix is counted too, so a message logged with altered text or logged twice would
    // also fail.
    EXPECT_EQ(log.count("Havok: "), logged ? 1 : 0) << message;
  }
}

TEST(Physics, ShapesOfEachPartKind) {
  ShapeList shapes;
  addPhysicsShapes(SphereBodyPart({0, 0, 0}, 0.5f), shapes);
  // Off the origin, so the sphere is expected inside a Translate shape; the one at the origin
  // above stays bare.
  addPhysicsShapes(SphereBodyPart({0, 0, 1}, 0.25f), shapes);
  addPhysicsShapes(CapsuleBodyPart({0, 0, 0}, {0, 0, 2}, 0.3f), shapes);
  addPhysicsShapes(*facePart({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}), shapes);
  addPhysicsShapes(*facePart({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), shapes);
  addPhysicsShapes(ManifoldBodyPart(), shapes);
  // The sum is 1 + 1 + 1 + 2 + 1 + 0: the four-vertex face gives two triangles and the empty
  // manifold adds nothing. The indices below rest on this, hence the ASSERT.
  ASSERT_EQ(shapes.size(), 6u);

  EXPECT_EQ(shapes[0]->kind, Kind::Sphere);
  EXPECT_FLOAT_EQ(shapes[0]->radius, 0.5f);
  EXPECT_TRUE(shapes[0]->children.empty());
  ASSERT_EQ(shapes[1]->kind, Kind::Translate);
  expectVector(shapes[1]->translation, {0, 0, 1});
  ASSERT_EQ(shapes[1]->children.size(), 1u);
  EXPECT_EQ(shapes[1]->children[0]->kind, Kind::Sphere);
  EXPECT_FLOAT_EQ(shapes[1]->children[0]->radius, 0.25f);
  EXPECT_EQ(shapes[2]->kind, Kind::Capsule);
  expectVector(shapes[2]->b, {0, 0, 2});
  EXPECT_FLOAT_EQ(shapes[2]->radius, 0.3f);
  // Four vertices: (L0, L1, L2) and (L0, L2, L3).
  EXPECT_EQ(shapes[3]->kind, Kind::Triangle);
  expectVector(shapes[3]->c, {1, 1, 0});
  EXPECT_EQ(shapes[4]->kind, Kind::Triangle);
  expectVector(shapes[4]->b, {1, 1, 0});
  expectVector(shapes[4]->c, {0, 1, 0});
  EXPECT_FLOAT_EQ(shapes[4]->radius, kDefaultConvexRadius);
  EXPECT_EQ(shapes[5]->kind, Kind::Triangle);
}

TEST(Physics, BodyShapes) {
  // A cube of six axis faces is one box around its centre.
  auto box = cube();
  std::unique_ptr<PhysicsShape> shape = buildBodyShape(*box, gIdentityFrame);
  ASSERT_NE(shape, nullptr);
  ASSERT_EQ(shape->kind, Kind::Translate);
  // The corners run from 0 to 2 on each axis, so the centre is (0 + 2) / 2 = 1 and the half extent
  // is also 1.
  expectVector(shape->translation, {1, 1, 1});
  ASSERT_EQ(shape->children.size(), 1u);
  EXPECT_EQ(shape->children[0]->kind, Kind::Box);
  expectVector(shape->children[0]->halfExtents, {1, 1, 1});

  // One face tilted: a mesh of the 12 triangles under a bounding tree.
  auto tilted = cube(0.3f);
  shape = buildBodyShape(*tilted, gIdentityFrame);
  ASSERT_EQ(shape->kind, Kind::BoundingTree);
  EXPECT_FLOAT_EQ(shape->fitTolerance, 0.1f);
  ASSERT_EQ(shape->children.size(), 1u);
  const PhysicsShape& mesh = *shape->children[0];
  EXPECT_EQ(mesh.kind, Kind::Mesh);
  // Six faces of two triangles with three corners give 36. Triangles share no vertices, so the
  // last index is simply 35.
  EXPECT_EQ(mesh.vertices.size(), 36u);
  ASSERT_EQ(mesh.indices.size(), 36u);
  EXPECT_EQ(mesh.indices[35], 35);

  // The cube's box placed elsewhere than the part: the centres differ.
  Position moved = gIdentityFrame;
  // The part itself keeps its identity transform; the frame passed in is what differs. The shape
  // then falls back to the mesh form instead of being refused.
  moved.o.x = 5.0f;
  EXPECT_EQ(buildBodyShape(*box, moved)->kind, Kind::BoundingTree);

  // A sphere and a face: the sphere and the mesh in a list.
  CompositeBodyPart mixed;
  mixed.parts.push_back(std::make_unique<SphereBodyPart>(Vector3{0, 0, 0}, 1.0f));
  mixed.parts.push_back(facePart({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
  shape = buildBodyShape(mixed, gIdentityFrame);
  ASSERT_EQ(shape->kind, Kind::List);
  ASSERT_EQ(shape->children.size(), 2u);
  EXPECT_EQ(shape->children[0]->kind, Kind::Sphere);
  EXPECT_EQ(shape->children[1]->kind, Kind::BoundingTree);

  // A single shape is returned as it is, with no list around it.
  SphereBodyPart bare({0, 0, 0}, 1.0f);
  EXPECT_EQ(buildBodyShape(bare, gIdentityFrame)->kind, Kind::Sphere);
  ManifoldBodyPart manifold;
  // A part that yields no shapes gives null, so a caller must check the result before using it.
  EXPECT_EQ(buildBodyShape(manifold, gIdentityFrame), nullptr);
}

TEST(Physics, CollisionLayerOfFlags) {
  // The combined cases fix the precedence: 0x8002 with 0x100 gives 10, so 0x100 loses there, but
  // 0x100 with bit 24 gives 7, so it wins over that bit. Flags that select nothing, such as 0x409,
  // fall to layer 4.
  const std::pair<uint32_t, int32_t> cases[] = {
      {0x8002, 10}, {0x2, 10},       {0x8000, 10},  {0x8002 | 0x100, 10}, {0x100, 7},
      {1u << 24, 17}, {0x100 | (1u << 24), 7}, {1u << 21, 16}, {1u << 16, 6}, {1u << 20, 15},
      {1u << 17, 13}, {0, 4},        {0x1 | 0x8 | 0x400, 4},
  };
  for (const auto& [flags, layer] : cases) {
    EXPECT_EQ(collisionLayerForFlags(flags), layer) << std::hex << flags;
    PhysicsEntity entity;
    setEntityCollisionLayer(entity, flags);
    EXPECT_EQ(entity.collisionLayer, layer);
  }
}

TEST(Physics, PartEntityMapsAndNoWorld) {
  // The world is global state; with one present, the flag changes below could reach the entity.
  ASSERT_FALSE(physicsWorldExists());
  SphereBodyPart part({0, 0, 0}, 1.0f);
  PhysicsEntity entity;
  // No case of the layer table gives 99, so a write by the refresh would show. Flag 0x100, for
  // one, would turn it into 7.
  entity.collisionLayer = 99;
  addPartEntity(part, entity);
  EXPECT_EQ(findPartEntity(part), &entity);
  // Without a world a refresh never reaches the entity.
  part.clearFlags(0xFFFFFFFF, true);
  part.setFlags(0x100, true);
  EXPECT_EQ(entity.collisionLayer, 99);
  // Removal goes by the entity but must clear both directions. The maps hold addresses of locals
  // of this test, which would dangle once it returns.
  removePartEntity(entity);
  EXPECT_EQ(findPartEntity(part), nullptr);
  EXPECT_TRUE(gPhysicsManager.entityToPart.empty());
  clearPhysics();
  EXPECT_FALSE(physicsWorldExists());
}

}  // namespace
