// The collision world: its grid, the ground and ray queries, the segment and
// box collections, objects and their step.
#include "scene/scene_collision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/engine_string.h"
#include "base/log.h"
#include "base/position.h"
#include "scene/body_part.h"
#include "scene/map_faces.h"
#include "scene/scene_object.h"

namespace {

// Builds small collision worlds by hand and checks the answers they give. Face tests make a table
// with tableOf, pass it to buildFromMapMesh and then ask for ground, rays or collected parts. The
// world keeps a pointer to the table and writes into it, so the table is declared first and
// outlives the world. Object tests create objects, write their fields directly and call update,
// which moves them from newObjects to activeObjects and brings frames, boxes and cells up to date.
// Tests that rewrite a frame between steps set moved along with it.
struct FatalThrown {};

// The hook throws, so a fatal error unwinds back to this function, and the message is then read
// from gFatalErrorText. A run without a fatal error gives an empty string, which fails the
// caller's prefix check. The hook is cleared before returning so that it does not stay installed
// for later tests. The run argument is a plain function pointer, so a lambda passed here cannot
// capture, and the world comes in as an argument instead.
std::string fatalTextOf(void (*run)(SceneCollision&), SceneCollision& world) {
  setFatalErrorHook([](const EngineString&) { throw FatalThrown{}; });
  std::string text;
  try {
    run(world);
  } catch (const FatalThrown&) {
    text = gFatalErrorText.str();
  }
  setFatalErrorHook(nullptr);
  return text;
}

// A face table of the given faces (each a list of points, counter-clockwise
// seen from above), with area 1 and the normal of its first three points.
std::unique_ptr<MapFaceTable> tableOf(const std::vector<std::vector<Vector3>>& faces, uint32_t flags = 0) {
  // Each face gets vertices of its own even where corners coincide: two quads use indices 0 to 3
  // and 4 to 7. A test that needs a shared vertex has to edit the table afterwards.
  auto table = std::make_unique<MapFaceTable>();
  for (const auto& points : faces) {
    MapFace face;
    face.vertexCount = static_cast<int32_t>(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      // The index is the vertex count before the push below; with the two steps reversed each
      // index would be one too high.
      face.vertexIndices[i] = static_cast<int32_t>(table->vertices.size());
      MapVertex vertex;
      vertex.position = points[i];
      table->vertices.push_back(vertex);
    }
    // The first three points must not lie on one line, or the cross product is zero and gives no
    // direction to normalise.
    Vector3 n = points[1].subtract(points[0]).cross(points[2].subtract(points[0]));
    n.normalize();
    face.normal = n;
    face.flags = flags;
    table->faces.push_back(face);
  }
  return table;
}

// The corners run counter-clockwise seen from above only while x0 < x1 and y0 < y1, which gives
// the normal (0, 0, 1). Swapping one pair would turn it downwards.
std::vector<Vector3> flatQuad(float x0, float y0, float x1, float y1, float z) {
  return {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
}

// The rectangle fills 30 of the 32 cells on each axis, so a cell measures 300 / 30 = 10 by 600 /
// 30 = 20. Cells 0 and 31 take what lies outside.
TEST(SceneGrid, CellsClampOutsideTheRectangle) {
  SceneCollision world({0.0f, 0.0f}, {300.0f, 600.0f});
  EXPECT_EQ(world.nx, 32);
  EXPECT_EQ(world.cellSizeX, 10.0f);
  EXPECT_EQ(world.cellSizeY, 20.0f);
  // The lower edge itself counts as outside: 0.0 is in cell 0 and 0.5 in cell 1. On the y axis 39
  // / 20 rounds down to 1, and the border cell adds 1, giving 2. The values of 1e30 do not fit an
  // integer, so they check that clamping copes with a quotient that cannot be converted.
  const struct {
    float p;
    int axis;
    int cell;
  } cases[] = {
      {-5.0f, 0, 0}, {0.0f, 0, 0},   {0.5f, 0, 1},  {9.9f, 0, 1},     {10.0f, 0, 2},    {299.0f, 0, 30},
      {300.0f, 0, 31}, {1e30f, 0, 31}, {-1e30f, 1, 0}, {39.0f, 1, 2}, {600.0f, 1, 31},
  };
  for (const auto& c : cases) EXPECT_EQ(world.cellOf(c.p, c.axis), c.cell) << c.p;
}

// These grids have no room for a border on both sides. A single cell starts at 1e12, so 5 lies
// below the start and lands in cell 0. Two cells are split at the middle of the rectangle, here
// (5, 10), so x = 4 falls in cell 0 and x = 6 in cell 1.
TEST(SceneGrid, OneAndTwoCellGridsTakeTheirOwnSizes) {
  SceneCollision one({0.0f, 0.0f}, {10.0f, 10.0f}, 0);
  EXPECT_EQ(one.nx, 1);
  EXPECT_EQ(one.minX, 1e12f);
  EXPECT_EQ(one.maxX, 1e12f);
  EXPECT_EQ(one.cellSizeX, 1.0f);
  EXPECT_EQ(one.cellOf(5.0f, 0), 0);
  SceneCollision two({0.0f, 0.0f}, {10.0f, 20.0f}, 1);
  EXPECT_EQ(two.minX, 5.0f);
  EXPECT_EQ(two.minY, 10.0f);
  EXPECT_EQ(two.maxX, 1e12f);
  // Neighbouring floats just below 1e12 are 65536 apart, so in float this difference rounds back
  // to 1e12.
  EXPECT_EQ(two.cellSizeX, 1e12f - 5.0f);
  EXPECT_EQ(two.cellOf(4.0f, 0), 0);
  EXPECT_EQ(two.cellOf(6.0f, 0), 1);
}

TEST(SceneGround, HeightIsTheHighestFaceBelowOrTheFaceAbove) {
  // The last face has the edges (30, 0, 0) and (30, 1, 40). Their cross product (0, -1200, 30)
  // normalises to a z of about 0.025, which is why it gives no ground.
  const auto table = tableOf({flatQuad(0, 0, 50, 50, 2.0f), flatQuad(0, 0, 50, 50, 8.0f),
                              flatQuad(50, 0, 100, 50, 5.0f),
                              // near-vertical: normal z below 0.04
                              {{60, 60, 0}, {90, 60, 0}, {90, 61, 40}}});
  SceneCollision world({0.0f, 0.0f}, {100.0f, 100.0f});
  world.buildFromMapMesh(*table);
  ASSERT_EQ(world.ownedParts.size(), 4u);
  // The height of each flat face, and of no face.
  const auto heightOf = [](int face) { return face < 0 ? 100000.0f : std::vector<float>{2.0f, 8.0f, 5.0f}[face]; };
  // A face counts as below while its height is under z + 1. From z = 5 the limit is 6, so the face
  // at 2 answers and the one at 8 does not. From 7.5 the limit is 8.5, both qualify and the higher
  // one wins.
  const struct {
    Vector3 point;
    std::vector<int> faces;  // the faces that may answer
  } cases[] = {
      {{10, 10, 5}, {0}},       // highest below z + 1
      {{10, 10, 7.5f}, {1}},    // 8 < 8.5
      // Only faces above: the last one met in the cell answers with its own
      // height (which one is pinned by TheLastFaceAboveFollowsFaceOrder...).
      {{10, 10, -10}, {0, 1}},
      {{70, 10, 0}, {2}},       // a single face above the point
      {{200, 200, 0}, {-1}},    // uncovered
      {{75, 60.5f, 0}, {-1}},   // under a near-vertical face only
  };
  for (const auto& c : cases) {
    const GroundHit hit = world.getGroundHeight(c.point);
    // A null face is mapped to -1, for which heightOf expects the "no ground" height of 100000.
    const int face = hit.face == nullptr ? -1 : hit.face->index;
    EXPECT_NE(std::find(c.faces.begin(), c.faces.end(), face), c.faces.end()) << c.point.x << " " << c.point.z;
    EXPECT_EQ(hit.height, heightOf(face)) << c.point.x << " " << c.point.z;
  }
  EXPECT_EQ(world.getGroundHeightAt({70, 10, 0}), 5.0f);
}

// Faces that all lie above the point: the last one met is the last in face
// order even when the allocator hands blocks back in falling address order
// (freed blocks of one size come back last-freed first).
TEST(SceneGround, TheLastFaceAboveFollowsFaceOrderWhateverBlocksComeBack) {
  const auto table = tableOf({flatQuad(0, 0, 50, 50, 2.0f), flatQuad(0, 0, 50, 50, 8.0f)});
  for (const bool reused : {false, true}) {
    if (reused) {
      std::vector<FaceBodyPart*> blocks;
      for (int i = 0; i < 4; ++i) blocks.push_back(new FaceBodyPart());
      // Deleting in rising address order frees the highest block last. An allocator that returns
      // the last freed block first then gives the new parts falling addresses, so any dependence
      // on address order would make face 0 answer. std::less is used because it gives a total
      // order for unrelated pointers, which the plain operator does not promise.
      std::sort(blocks.begin(), blocks.end(), std::less<FaceBodyPart*>());
      for (FaceBodyPart* block : blocks) delete block;
    }
    SceneCollision world({0.0f, 0.0f}, {100.0f, 100.0f});
    world.buildFromMapMesh(*table);
    const GroundHit hit = world.getGroundHeight({10, 10, -10});
    EXPECT_EQ(hit.height, 8.0f) << reused;
    EXPECT_EQ(hit.face == nullptr ? -1 : hit.face->index, 1) << reused;
  }
}

// Bit 0x2 alone takes a face out of the ground query, and so does 0x10 alone. Adding 0x10000 to
// 0x10 brings the face back, and the query finds it at height 1.
TEST(SceneGround, MaskedFacesAndNoMeshFacesCarryNoGround) {
  const auto masked = tableOf({flatQuad(0, 0, 10, 10, 1.0f)}, 0x2);
  SceneCollision world({0.0f, 0.0f}, {10.0f, 10.0f});
  world.buildFromMapMesh(*masked);
  EXPECT_EQ(world.getGroundHeight({5, 5, 0}).height, 100000.0f);
  const auto noMesh = tableOf({flatQuad(0, 0, 10, 10, 1.0f)}, 0x10);
  SceneCollision other({0.0f, 0.0f}, {10.0f, 10.0f});
  other.buildFromMapMesh(*noMesh);
  EXPECT_EQ(other.getGroundHeight({5, 5, 0}).face, nullptr) << "bit 0x10 without 0x10000";
  const auto both = tableOf({flatQuad(0, 0, 10, 10, 1.0f)}, 0x10010);
  SceneCollision third({0.0f, 0.0f}, {10.0f, 10.0f});
  third.buildFromMapMesh(*both);
  EXPECT_EQ(third.getGroundHeight({5, 5, 0}).height, 1.0f);
}

TEST(SceneBuild, VertexNormalsAreAreaWeighted) {
  auto table = tableOf({flatQuad(0, 0, 1, 1, 0)});
  SceneCollision world({0.0f, 0.0f}, {10.0f, 10.0f});
  // Share vertex 1 with a face tilted about y (normal (-1, 0, 1)/sqrt 2).
  table->faces[0].area = 3.0f;
  // This is a copy by value, so the push_back further down may reallocate the face list without
  // harming it. Index 4 in the copy is the vertex pushed there, since the quad already holds 0 to
  // 3.
  MapFace tilted = table->faces[0];
  tilted.vertexCount = 3;
  tilted.vertexIndices[0] = 1;
  tilted.vertexIndices[1] = 4;
  tilted.vertexIndices[2] = 2;
  tilted.area = 1.0f;
  tilted.normal = {-0.70710678f, 0.0f, 0.70710678f};
  table->vertices.push_back(MapVertex{{2, 0, 1}, {0, 0, 0}, -1.0f});
  table->faces.push_back(tilted);
  MapFaceTable* raw = table.get();
  world.buildFromMapMesh(*table);
  EXPECT_EQ(world.mapMesh, raw) << "borrowed, not copied";
  EXPECT_EQ(raw->faces[1].part, world.ownedParts[1]);
  const Vector3 n0 = raw->vertices[0].normal;
  EXPECT_EQ(n0.z, 1.0f);
  // Vertex 1 belongs to both faces: 3 * (0, 0, 1) + 1 * (-0.707, 0, 0.707) = (-0.707, 0, 3.707),
  // or about (-0.187, 0, 0.982) at unit length. Vertex 0 belongs to the quad alone and keeps
  // exactly z = 1.
  Vector3 expected{-0.70710678f, 0.0f, 3.0f + 0.70710678f};
  expected.normalize();
  EXPECT_NEAR(raw->vertices[1].normal.x, expected.x, 1e-6);
  EXPECT_NEAR(raw->vertices[1].normal.z, expected.z, 1e-6);
}

TEST(SceneRay, ClearLinesAndTheHitPart) {
  // Floor at z 0 and a wall across x = 50.
  const auto table =
      tableOf({flatQuad(0, 0, 100, 100, 0.0f), {{50, 0, 0}, {50, 100, 0}, {50, 100, 10}, {50, 0, 10}}});
  SceneCollision world({0.0f, 0.0f}, {100.0f, 100.0f});
  world.buildFromMapMesh(*table);
  // The pointer starts as a non-null dummy that is not dereferenced, so the null check after the
  // first cast proves that a clear line resets it.
  BodyPart* hit = reinterpret_cast<BodyPart*>(&world);
  EXPECT_TRUE(world.castRay({10, 10, 5}, {40, 80, 5}, &hit, 1000.0f));
  EXPECT_EQ(hit, nullptr);
  EXPECT_FALSE(world.castRay({10, 10, 5}, {90, 10, 5}, &hit, 1000.0f));
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->index, 1);
  // The last argument limits the length: the ray stops at x = 10 + 20 = 30, short of the wall at
  // 50, so the line counts as clear.
  EXPECT_TRUE(world.castRay({10, 10, 5}, {90, 10, 5}, &hit, 20.0f)) << "clamped before the wall";
  EXPECT_FALSE(world.castRay({10, 10, 5}, {10, 10, -5}, &hit, 1000.0f));
  EXPECT_EQ(hit->index, 0);
  EXPECT_TRUE(world.castRay({10, 10, 5}, {10, 10, 5}, nullptr, 1000.0f)) << "from = to: zero-length capsule";
}

TEST(SceneCollect, SegmentsAndBoxesMergeCellsWithoutDuplicates) {
  // A long face over the whole bottom row and a small one in the middle.
  const auto table = tableOf({flatQuad(-50, 0, 350, 5, 0.0f), flatQuad(140, 140, 160, 160, 0.0f),
                              flatQuad(0, 200, 10, 210, 0.0f)});
  SceneCollision world({0.0f, 0.0f}, {300.0f, 300.0f});
  world.buildFromMapMesh(*table);
  // The caller supplies the array; kMaxCandidates is its size, and the returned count says how
  // many entries are filled.
  BodyPart* out[SceneCollision::kMaxCandidates];
  // From far left to far right along the bottom row.
  int32_t count = world.collectPartsAlongSegment({-1000, 2, 0}, {1000, 2, 0}, 0, out);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(out[0]->index, 0);
  // A diagonal over the whole grid meets the bottom face and the middle one.
  count = world.collectPartsAlongSegment({-10, -10, 0}, {310, 310, 0}, 0, out);
  ASSERT_EQ(count, 2);
  // Face 0 lies in many of the crossed cells but is reported once. The results come in address
  // order, not face order, so this check compares pointers and not indices.
  EXPECT_TRUE(std::less<BodyPart*>()(out[0], out[1]));
  count = world.collectObjectsInBox({130, 130, -1}, {150, 150, 1}, 0, out);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(out[0]->index, 1);
  EXPECT_EQ(world.collectObjectsInBox({130, 130, 2}, {150, 150, 3}, 0, out), 0) << "above the face";
  EXPECT_EQ(world.findWalkableFace()->normal.z, 1.0f);
}

TEST(SceneObjects, RemovingAnUnknownIdIsFatal) {
  SceneCollision world({0.0f, 0.0f}, {10.0f, 10.0f});
  const std::string text = fatalTextOf([](SceneCollision& w) { w.removeObject(7); }, world);
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // rest of the message open.
  EXPECT_EQ(text.rfind("ERROR: unable to remove entity 7", 0), 0u) << text;
  SceneObject* object = world.createObject();
  EXPECT_EQ(object->id, 1);
  EXPECT_EQ(world.findObject(1), object);
  world.update(0.0f);
  world.removeObject(1);
  EXPECT_EQ(world.findObject(1), nullptr);
  // No further update is needed here: removing the last remaining object empties the active list
  // at once.
  EXPECT_TRUE(world.activeObjects.empty());
}

TEST(SceneObjects, AFirstStepBoxesTheObjectAtItsOriginOrItsPart) {
  SceneCollision world({0.0f, 0.0f}, {100.0f, 100.0f});
  SceneObject* bare = world.createObject();
  bare->frame.o = Vector3{10, 20, 3};
  SceneObject* sphere = world.createObject();
  sphere->frame.o = Vector3{50, 50, 0};
  sphere->part = new SphereBodyPart({0, 0, 0}, 0.3f);
  sphere->changed = 1;
  // The box starts with its minimum at the largest finite float, so before the first step it
  // encloses nothing.
  EXPECT_EQ(bare->boxMin.x, 3.4028235e38f);
  world.update(0.0f);
  EXPECT_EQ(world.newObjects.size(), 0u);
  EXPECT_EQ(world.activeObjects.size(), 2u);
  EXPECT_EQ(bare->boxMin.x, 10.0f);
  EXPECT_EQ(bare->boxMax.y, 20.0f);
  // The box is the centre plus and minus the radius: 50 - 0.3 = 49.7 and 50 + 0.3 = 50.3. An
  // object without a part gets a box of zero size at its origin.
  EXPECT_FLOAT_EQ(sphere->boxMin.x, 49.7f);
  EXPECT_FLOAT_EQ(sphere->boxMax.y, 50.3f);
  EXPECT_EQ(sphere->changed, 0);
  EXPECT_EQ(sphere->changedLastStep, 1);
}

TEST(SceneObjects, SmallScaleChangesDoNotRescale) {
  SceneCollision world({0.0f, 0.0f}, {100.0f, 100.0f});
  SceneObject* object = world.createObject();
  auto* part = new SphereBodyPart({0, 0, 0}, 1.0f);
  object->part = part;
  // The scale differs from 1 by at most 0.01 on each axis, so the part and the stored scale both
  // stay at 1. The object is marked as changed all the same.
  object->setFrameAndScale(gIdentityFrame, {1.01f, 1.0f, 0.995f});
  EXPECT_EQ(part->radius, 1.0f);
  EXPECT_EQ(object->scale.x, 1.0f);
  EXPECT_EQ(object->changed, 1);
  object->setFrameAndScale(gIdentityFrame, {2.0f, 2.0f, 2.0f});
  EXPECT_EQ(part->radius, 2.0f);
  EXPECT_EQ(object->scale.x, 2.0f);
  EXPECT_EQ(object->frame.rot.s.x, 2.0f) << "the axis rows carry the scale";
}

TEST(SceneObjects, WithoutAPhysicsWorldNoBodyComesAlive) {
  SceneCollision world({0.0f, 0.0f}, {100.0f, 100.0f});
  SceneObject* object = world.createObject();
  auto* body = new SphereBodyPart({0, 0, 0}, 1.0f);
  body->flags = 0x20000;
  object->attachPropBody(body, gIdentityFrame, false);
  EXPECT_EQ(object->refileFromPhysicsPart, 1);
  ASSERT_NE(object->rigidBody, nullptr);
  EXPECT_FALSE(object->rigidBody->inWorld);
  EXPECT_EQ(object->rigidBody->motionKind, 1);
  EXPECT_EQ(body->ownerIndex, object->id);
  for (int step = 0; step < 3; ++step) {
    object->frame.o = Vector3{10.0f + static_cast<float>(step), 10, 0};
    // The frame is written directly, so moved has to be set again for each step.
    object->moved = 1;
    world.update(0.1f);
    EXPECT_EQ(object->rigidBodyActive, 0);
  }
  EXPECT_FLOAT_EQ(body->centre.x, 12.0f) << "the physics part follows the frame";
  // The last step puts the centre at x = 12, and the radius of 1 gives a box minimum of 11.
  EXPECT_FLOAT_EQ(object->boxMin.x, 11.0f);
  EXPECT_NE(object->cellRefs, nullptr);
}

TEST(SceneObjects, AFollowerMovesWithTheObjectItFollows) {
  SceneCollision world({0.0f, 0.0f}, {100.0f, 100.0f});
  SceneObject* leader = world.createObject();
  leader->attachPropBody(new SphereBodyPart({0, 0, 0}, 1.0f), gIdentityFrame, true);
  SceneObject* follower = world.createObject();
  follower->frame.o = Vector3{5, 0, 0};
  // The offset comes from where both stand now, (5, 0, 0) against the origin. Moving the leader to
  // (0, 3, 0) therefore puts the follower at (5, 3, 0).
  follower->follow(leader);
  world.update(0.1f);
  leader->frame.o = Vector3{0, 3, 0};
  leader->moved = 1;
  world.update(0.1f);
  EXPECT_EQ(follower->frame.o.x, 5.0f);
  EXPECT_EQ(follower->frame.o.y, 3.0f);
  EXPECT_EQ(follower->movedLastStep, 1);
  world.removeObject(leader->id);
  EXPECT_EQ(follower->followed(), nullptr);
}

// Removals from the new and the active list, in any order: the others keep
// the order they were made in, followers of a removed object follow
// nothing, and a removed follower leaves no link in its leader.
TEST(SceneObjects, RemovalKeepsTheOthersInOrderAndUnlinksFollowers) {
  SceneCollision world({0.0f, 0.0f}, {100.0f, 100.0f});
  std::vector<SceneObject*> made;
  for (int i = 0; i < 6; ++i) made.push_back(world.createObject());
  world.update(0.0f);
  for (int i = 0; i < 3; ++i) made.push_back(world.createObject());
  made[1]->follow(made[0]);
  made[2]->follow(made[0]);
  made[7]->follow(made[2]);
  world.removeObject(made[2]->id);  // a follower and a leader
  world.removeObject(made[6]->id);  // from the new list
  world.removeObject(made[4]->id);
  EXPECT_EQ(made[7]->followed(), nullptr);
  EXPECT_EQ(made[1]->followed(), made[0]);
  world.removeObject(made[0]->id);
  EXPECT_EQ(made[1]->followed(), nullptr);
  made[8]->follow(made[5]);
  world.removeObject(made[8]->id);  // the leader outlives its follower
  world.update(0.0f);
  // The follower of this leader is already gone, so a link left behind would make this removal
  // reach for a removed object.
  world.removeObject(made[5]->id);
  std::vector<int32_t> ids;
  for (const SceneObject* object : world.activeObjects) {
    // Removal can leave null slots in the active list until the next update, so any loop over it
    // has to check for them.
    if (object != nullptr) ids.push_back(object->id);
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 4, 8}));
  EXPECT_TRUE(world.newObjects.empty());
  EXPECT_EQ(world.objectsById.size(), 3u);
  world.update(0.0f);
  EXPECT_EQ(world.activeObjects.size(), 3u) << "the update closes up the removed slots";
  for (int32_t id : {2, 4, 8}) {
    SceneObject* object = world.findObject(id);
    ASSERT_NE(object, nullptr) << id;
    world.removeObject(id);
  }
  EXPECT_TRUE(world.activeObjects.empty());
}

TEST(SceneObjects, ManyObjectsFileAndLeaveTheirCells) {
  SceneCollision world({0.0f, 0.0f}, {100.0f, 100.0f});
  std::vector<SceneObject*> objects;
  for (int i = 0; i < 3000; ++i) {
    SceneObject* object = world.createObject();
    // The division i / 30 is done on integers, so y runs from 0 to 99 and the objects spread over
    // the whole grid.
    object->frame.o = Vector3{static_cast<float>(i % 100), static_cast<float>(i / 30), 0};
    object->part = new SphereBodyPart({0, 0, 0}, 2.0f);
    object->changed = 1;
    objects.push_back(object);
  }
  world.update(0.0f);
  for (SceneObject* object : objects) {
    object->frame.o.x += 1.0f;
    object->moved = 1;
    object->changed = 1;
  }
  world.update(0.1f);
  int linked = 0;
  for (int x = 0; x < world.nx; ++x) {
    for (int y = 0; y < world.ny; ++y) {
      for (ObjectNode* node = world.cell(x, y).objects; node != nullptr; node = node->next) ++linked;
    }
  }
  // One object can be linked in several cells, so the node count has only a lower bound of one
  // node for each object.
  EXPECT_GE(linked, 3000);
  for (int i = 0; i < 3000; i += 2) world.removeObject(objects[static_cast<size_t>(i)]->id);
  EXPECT_EQ(world.objectsById.size(), 1500u);
  world.clearObjects();
  EXPECT_TRUE(world.objectsById.empty());
}

}  // namespace
