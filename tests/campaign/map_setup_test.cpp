#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "campaign/campaign_world_fixture.h"
#include "campaign/ops/families.h"
#include "campaign/party_movement.h"
#include "settings/config.h"
#include "module/record_fixture.h"
#include "scene/body_part.h"
#include "scene/scene_collision.h"
#include "scene/scene_object.h"
#include "script/hook_scripts.h"
#include "script/opcodes.h"
#include "script/registers.h"

using namespace campaign_test;
using H = ScriptHarness;

namespace {

using MapSetupTest = CampaignWorldTest;

// A land face (kind 2) of its own corners, in order.
void addLandFace(MapMesh& mesh, std::span<const Vector3> corners) {
  MapFace f;
  f.vertexCount = static_cast<int32_t>(corners.size());
  for (size_t i = 0; i < corners.size(); ++i) {
    f.vertexIndices[i] = static_cast<int32_t>(mesh.vertices.size());
    MapVertex v;
    v.position = corners[i];
    mesh.vertices.push_back(v);
  }
  f.kind = 2;
  mesh.faces.push_back(f);
}

TEST_F(MapSetupTest, FindsTheFaceUnderAPoint) {
  struct Case {
    float x, y;
    int32_t hint;
    int32_t face;
  } cases[] = {
      {2.5f, 3.5f, -1, 32}, {2.5f, 3.5f, 32, 32}, {2.5f, 3.5f, 7, 32},
      {9.9f, 9.9f, -1, 99}, {-1.0f, 3.0f, -1, -1}, {10.5f, 0.5f, 99, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(findMapFace({c.x, c.y}, c.hint), c.face) << c.x << ", " << c.y;
}

// A map of 40,000 faces gets a finer collision grid than a small one; the
// face under a point must not change with it, in the middle of a face, on
// its sides and corners, at the map's edges and off the map.
TEST_F(MapSetupTest, FindsTheFaceUnderAPointOnALargeMap) {
  constexpr int kSide = 200;
  buildMap(kSide, kSide, [](int i, int) { return i % 40 == 20 ? 0 : 2; });
  auto faceAt = [](int i, int j) { return j * kSide + i; };
  struct Case {
    float x, y;
    int32_t hint;
    std::vector<int32_t> faces;  // any of these; none: off the map
  } cases[] = {
      {0.5f, 0.5f, -1, {faceAt(0, 0)}},
      {199.5f, 199.5f, -1, {faceAt(199, 199)}},
      {123.25f, 77.75f, -1, {faceAt(123, 77)}},
      {123.25f, 77.75f, faceAt(5, 5), {faceAt(123, 77)}},
      {123.25f, 77.75f, faceAt(123, 77), {faceAt(123, 77)}},
      {20.5f, 150.5f, -1, {faceAt(20, 150)}},
      // On a side or a corner: the lowest of the faces that hold the point,
      // whatever the order of the parts in the grid cell.
      {64.0f, 10.5f, -1, {faceAt(63, 10)}},
      {64.0f, 64.0f, -1, {faceAt(63, 63)}},
      {200.0f, 100.5f, -1, {faceAt(199, 100)}},
      {200.5f, 100.5f, -1, {}},
      {100.5f, -0.5f, faceAt(100, 0), {}},
  };
  for (const Case& c : cases) {
    const int32_t found = findMapFace({c.x, c.y}, c.hint);
    if (c.faces.empty()) {
      EXPECT_EQ(found, -1) << c.x << ", " << c.y;
    } else {
      EXPECT_NE(std::find(c.faces.begin(), c.faces.end(), found), c.faces.end()) << c.x << ", " << c.y << ": " << found;
    }
  }
}

// Faces of every shape the lookup meets, side by side in a strip 4 long:
// a slope, a face too steep to stand on, a triangle, and two faces over the
// same ground. The face under a point and its height there are the face's
// own, whatever table the lookup reads.
TEST_F(MapSetupTest, FaceShapesGiveTheirFacesAndHeights) {
  gCampaignMap.release();
  auto mesh = std::make_unique<MapMesh>();
  const std::vector<std::vector<Vector3>> shapes = {
      {{0, 0, 0}, {1, 0, 0.5f}, {1, 1, 0.5f}, {0, 1, 0}},   // 0: z = x / 2
      {{1, 0, 0}, {2, 0, 100}, {2, 1, 100}, {1, 1, 0}},     // 1: z = 100 (x - 1), steep
      {{2, 0, 1}, {3, 0, 1}, {2, 1, 1}},                    // 2: triangle at z = 1
      {{3, 0, 2}, {4, 0, 2}, {4, 1, 2}, {3, 1, 2}},         // 3
      {{3, 0, 3}, {4, 0, 3}, {4, 1, 3}, {3, 1, 3}},         // 4: over face 3
  };
  for (const auto& shape : shapes) addLandFace(*mesh, shape);
  useMesh(std::move(mesh));
  struct ShapeCase {
    float x, y;
    int32_t hint;
    int32_t face;
    float height;  // when a face is found
  } cases[] = {
      {0.5f, 0.5f, -1, 0, 0.25f},  {0.8f, 0.2f, -1, 0, 0.4f},   {0.8f, 0.2f, 3, 0, 0.4f},
      {1.5f, 0.5f, -1, -1, 0.0f},  {1.5f, 0.5f, 1, -1, 0.0f},   {2.2f, 0.2f, -1, 2, 1.0f},
      {2.8f, 0.8f, -1, -1, 0.0f},  {2.8f, 0.8f, 2, -1, 0.0f},   {3.5f, 0.5f, -1, 3, 2.0f},
      {3.5f, 0.5f, 4, 4, 3.0f},    {3.5f, 0.5f, 0, 3, 2.0f},    {4.5f, 0.5f, 3, -1, 0.0f},
  };
  for (const ShapeCase& c : cases) {
    const int32_t face = findMapFace({c.x, c.y}, c.hint);
    EXPECT_EQ(face, c.face) << c.x << ", " << c.y << " hint " << c.hint;
    if (face >= 0 && face == c.face) {
      EXPECT_NEAR(mapFaceHeightAt(face, c.x, c.y), c.height, 1e-5f) << c.x << ", " << c.y;
    }
  }
}

// Two clusters of small faces over one large face that covers the map: the
// first puts more faces in its grid cell than the cell's line holds, the
// second fills the line exactly. The face under a point is the lowest that
// holds it either way, on sides and corners too.
TEST_F(MapSetupTest, FindsTheFaceUnderAPointInCrowdedCells) {
  gCampaignMap.release();
  auto mesh = std::make_unique<MapMesh>();
  auto addQuad = [&](float x0, float y0, float side, float z) {
    const Vector3 corners[4] = {{x0, y0, z}, {x0 + side, y0, z}, {x0 + side, y0 + side, z}, {x0, y0 + side, z}};
    addLandFace(*mesh, corners);
  };
  // Sides and corners in binary fractions, which the sums hold exactly; a
  // map 30 wide has grid cells of 1 (the grid's outer cells lie past it).
  // Faces 0-15: 4 x 4 quads of 1/8 from (10, 10), in the cell of (10, 10).
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) addQuad(10.0f + 0.125f * static_cast<float>(i), 10.0f + 0.125f * static_cast<float>(j), 0.125f, 1.0f);
  }
  // Faces 16-29: 7 x 2 quads of 1/16 from (20.25, 20.25), in one cell.
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 7; ++i) {
      addQuad(20.25f + 0.0625f * static_cast<float>(i), 20.25f + 0.0625f * static_cast<float>(j), 0.0625f, 1.0f);
    }
  }
  // Face 30: the ground under everything.
  addQuad(0.0f, 0.0f, 30.0f, 0.0f);
  useMesh(std::move(mesh));
  ASSERT_TRUE(gCampaignMap.faceIndexBuilt());

  // Both kinds of crowded cell are there to be read.
  const LargePageVector<MapFaceIndex::CellLine>& lines = gCampaignMap.faceIndex.cellLines;
  auto countIs = [&](int32_t n) {
    return std::any_of(lines.begin(), lines.end(), [n](const MapFaceIndex::CellLine& l) { return l.count == n; });
  };
  EXPECT_TRUE(countIs(MapFaceIndex::kInRun));
  EXPECT_TRUE(countIs(MapFaceIndex::kLineFaces));

  struct Case {
    float x, y;
    int32_t hint;
    int32_t face;
  } cases[] = {
      // More faces than a line.
      {10.0625f, 10.0625f, -1, 0},
      {10.4375f, 10.3125f, -1, 11},
      {10.4375f, 10.3125f, 5, 11},
      {10.125f, 10.0625f, -1, 0},  // the side of faces 0 and 1
      {10.75f, 10.75f, -1, 30},
      // A full line.
      {20.28125f, 20.28125f, -1, 16},
      {20.65625f, 20.34375f, -1, 29},
      {20.375f, 20.3125f, -1, 17},  // the corner of faces 17, 18, 24 and 25
      {20.875f, 20.875f, -1, 30},
      // A line of one face, and off the map.
      {5.5f, 25.5f, -1, 30},
      {31.0f, 5.0f, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findMapFace({c.x, c.y}, c.hint), c.face) << c.x << ", " << c.y << " hint " << c.hint;
  }
}

// Land | connector | sea, a closed face and a land island, with the strict
// ship rules: the campaign map's answers on kinds and shared regions are the
// mesh's.
TEST_F(MapSetupTest, FaceKindsAndSharedRegionsOnTheCampaignMap) {
  const bool strict = bUseStrictPathfindingForShips;
  bUseStrictPathfindingForShips = true;
  static constexpr int kStripKinds[] = {2, 2, 7, 0, 0, 1, 3};
  buildMap(7, 1, [](int i, int) { return kStripKinds[i]; });
  bUseStrictPathfindingForShips = strict;
  for (int32_t face = 0; face < 7; ++face) EXPECT_EQ(faceKind(face), kStripKinds[face]) << face;
  EXPECT_EQ(faceKind(7), 0);
  EXPECT_EQ(faceKind(-1), 0);
  struct SharedRegionCase {
    int32_t a, b;
    bool shared;
  } cases[] = {
      {0, 1, true},  {0, 2, true},  {2, 0, true},  {2, 4, true},   {3, 2, true},  {2, 2, true},
      {0, 4, false}, {0, 6, false}, {5, 5, true},  {5, 6, false},  {6, 6, true},  {0, 7, false},
      {-1, 0, false},
  };
  for (const SharedRegionCase& c : cases) {
    EXPECT_EQ(mapFacesCompatible(c.a, c.b), c.shared) << c.a << ", " << c.b;
  }
}

TEST_F(MapSetupTest, PartiesGetTheirEntitiesAndStandOnTheGround) {
  const int32_t band = addParty(2.5f, 3.5f);
  const int32_t town = addParty(5.5f, 1.5f);
  game_.party(town)->flags |= party_flag::kStatic;
  setupMapObjects();
  struct Case {
    int32_t id;
    int32_t category;
    float radius;
    int32_t terrain;
  } cases[] = {{band, 4, 0.3f, 2}, {town, 0, 0.6f, 0}};
  for (const Case& c : cases) {
    const Party& p = *game_.party(c.id);
    ASSERT_NE(p.mapEntity, nullptr);
    EXPECT_EQ(p.mapEntity->category, c.category);
    EXPECT_EQ(p.mapEntity->kind, SceneObject::kParty);
    EXPECT_EQ(p.mapEntity->ownerIndex, c.id);
    ASSERT_NE(p.mapEntity->part, nullptr);
    EXPECT_FLOAT_EQ(static_cast<SphereBodyPart*>(p.mapEntity->part)->radius, c.radius);
    EXPECT_FLOAT_EQ(p.position[2], 0.5f);
    EXPECT_FLOAT_EQ(p.mapEntity->frame.o.x, p.position[0]);
    EXPECT_EQ(p.terrain, c.terrain);
    EXPECT_FLOAT_EQ(p.goalPoint.x, p.position[0]);
    EXPECT_EQ(p.pathTargetFace, -1);
  }
}

TEST_F(MapSetupTest, APartyOffTheMapStopsTheServer) {
  Party& p = *game_.party(addParty(20.0f, -3.5f));
  p.name = "Lost Band";
  EXPECT_EQ(record_test::fatalTextOf([] { setupMapObjects(); }),
            "ERROR: Unable to position party Lost Band at (20.00, -3.50).");
}

// The game_start hook runs before the map counts as set up: a placement it
// asks for off the map is its script's error, not the end of the server.
TEST_F(MapSetupTest, AScriptPlacingAPartyOffTheMapAtTheStartIsAScriptError) {
  installCampaignOperationFamilies();
  Party& p = *game_.party(addParty(2.5f, 2.5f));
  p.name = "Drifters";
  gPositionRegisters[4] = gIdentityFrame;
  gPositionRegisters[4].o = Vector3{20.0f, -3.5f, 0.0f};
  gHookScripts[kHookGameStart] = h_.addScript("game_start", H::text({{op::party_set_position, p.id, 4}}));
  game_.showNotifications = 0;
  std::string fatal = "not run";
  bool unused = false;
  const std::string printed = H::printed(
      [&fatal] {
        fatal = record_test::fatalTextOf([] { setupMapObjects(); });
        return true;
      },
      unused);
  EXPECT_EQ(fatal, "");
  EXPECT_NE(printed.find("SCRIPT ERROR: Unable to position party Drifters at (20.00, -3.50)."), std::string::npos);
  EXPECT_FLOAT_EQ(p.position[0], 2.5f);
  EXPECT_FLOAT_EQ(p.position[1], 2.5f);
}

TEST_F(MapSetupTest, GameStartRunsOnlyOnANewGame) {
  gHookScripts[kHookGameStart] = h_.addScript("game_start", H::text({{H::kTraceOpcode, 7}}));
  for (int32_t notifications : {0, 1}) {
    ScriptHarness::trace().clear();
    game_.showNotifications = notifications;
    setupMapObjects();
    EXPECT_EQ(ScriptHarness::trace().size(), notifications == 0 ? 1u : 0u);
    EXPECT_EQ(game_.showNotifications, 1);
  }
}

TEST_F(MapSetupTest, ABattleEntityStandsAboveTheGroundAndBindsItsParties) {
  const int32_t a = addParty(2.5f, 2.5f);
  const int32_t d = addParty(3.5f, 2.5f);
  setupMapObjects();
  const int32_t slot = game_.createMapEvent({3.0f, 2.5f}, a, d);
  const MapEvent& e = game_.mapEvents.recordAt(slot);
  ASSERT_NE(e.sceneObject, nullptr);
  EXPECT_EQ(e.sceneObject->category, 8);
  EXPECT_EQ(e.sceneObject->kind, SceneObject::kMapEvent);
  EXPECT_EQ(e.sceneObject->ownerIndex, slot);
  EXPECT_FLOAT_EQ(e.sceneObject->frame.o.z, 0.9f);
  EXPECT_EQ(e.startSize, 10);
  EXPECT_FLOAT_EQ(e.simulationInterval, 0.1f);
  for (int32_t id : {a, d}) {
    EXPECT_EQ(game_.party(id)->behaviour, 7);
    EXPECT_EQ(game_.party(id)->mapEvent, slot);
  }
}

TEST_F(MapSetupTest, AShipOffWaterIsReportedOnce) {
  const int32_t slot = game_.mapEvents.allocate();
  MapEvent& e = game_.mapEvents.recordAt(slot);
  e.reset();
  e.eventState = MapEvent::kShipLanding;
  e.position = {2.5f, 2.5f};         // land
  e.landingPosition = {5.5f, 2.5f};  // water
  e.place();
  e.place();
  const std::string log = h_.log();
  auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Ship position not in water"), 1u);
  EXPECT_EQ(count("Ship land position not on land"), 1u);
}

TEST_F(MapSetupTest, TracksAreScaledBySizeAndCarryTheirFaction) {
  addBattleTrack({2.5f, 2.5f, 0.0f}, 200);
  addBattleTrack({2.5f, 2.5f, 0.0f}, 50);
  ASSERT_EQ(game_.mapTracks.size(), 2u);
  EXPECT_TRUE(game_.mapTracks[0].isBattle());
  EXPECT_EQ(game_.mapTracks[0].size(), 200);
  EXPECT_NEAR(game_.mapTracks[0].frame.rot.f.length(), 2.5f, 1e-5f);
  EXPECT_NEAR(game_.mapTracks[1].frame.rot.f.length(), 1.0f, 1e-5f);
  EXPECT_FLOAT_EQ(game_.mapTracks[0].frame.o.z, 0.51f);

  struct Case {
    int32_t faction;
    int32_t stored;
  } cases[] = {{-1, 255}, {-3, 0}, {4, 4}, {300, 255}};
  for (const Case& c : cases) {
    const int32_t id = addParty(1.5f, 1.5f, 3);
    game_.party(id)->faction = c.faction;
    addPartyTrack(id, {1.5f, 1.5f, 0.5f}, 0.3f);
    const MapTrack& t = game_.mapTracks.back();
    EXPECT_EQ(t.faction(), c.stored) << c.faction;
    EXPECT_EQ(t.size(), 3);
    EXPECT_FALSE(t.isBattle());
  }
}

}  // namespace
