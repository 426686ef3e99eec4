// Mission objects by kind, their bodies on a flat scene, the entry places
// and the queries over mission objects.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "campaign/game.h"
#include "mission/kind_lookups.h"
#include "mission/mission.h"
#include "mission/test_seam.h"
#include "module/flora_kind.h"
#include "module/item_kind.h"
#include "module/mission_template.h"
#include "module/scene_prop_kind.h"
#include "platform/process.h"
#include "scene/body_part.h"
#include "scene/resource.h"
#include "scene/scene_collision.h"
#include "scene/scene_object.h"

namespace {

// A mission of its own with the flat scene, one mission template, three
// scene prop kinds (two named alike) and a flora kind of three variants.
class SceneSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Swapping with a new vector drops whatever an earlier test left, so each element starts from
    // its default values.
    std::vector<MissionTemplate>(1).swap(gMissionTemplates);
    std::vector<ScenePropKind>(3).swap(gScenePropKinds);
    gScenePropKinds[0].id.assignCString("spr_gate");
    gScenePropKinds[1].id.assignCString("spr_wall");
    gScenePropKinds[2].id.assignCString("spr_gate");
    gFloraKinds.clear();
    gFloraKinds.resize(1);
    gFloraKinds[0].id.assignCString("bush");
    gFloraKinds[0].meshCount = 3;
    gFloraKinds[0].meshes.resize(3);
    mission_ = std::make_unique<Mission>();
    previous_ = gMission;
    // gMission must be set before the flat scene is built, because that call is given no mission
    // to work on.
    gMission = mission_.get();
    // A failed ASSERT here skips the test body, but TearDown still runs and puts the globals back.
    ASSERT_TRUE(setUpFlatTestScene(0));
  }
  // The global is restored before the mission is destroyed, and the kind tables are emptied only
  // after the mission that refers to them is gone.
  void TearDown() override {
    gMission = previous_;
    mission_.reset();
    gMissionTemplates.clear();
    gScenePropKinds.clear();
    gFloraKinds.clear();
  }
  // Places the object at (50, 60, 3) with unturned axes, three units above the flat ground, so a
  // test can tell an object that settles from one that stays. No bodies are built; a test that
  // needs them calls setUpBodies on the returned id.
  int32_t addObject(int32_t kind, int32_t kindId, int32_t variation) {
    const int32_t id = mission_->allocateMissionObject();
    Position at = gIdentityFrame;
    at.o.set(50.0f, 60.0f, 3.0f);
    mission_->missionObject(id).initByKind(kind, kindId, variation, at);
    return id;
  }

  std::unique_ptr<Mission> mission_;
  Mission* previous_ = nullptr;
};

struct VariationCase {
  int32_t kind;
  int32_t variation;
  int32_t stored;
};

// The rows show three treatments: kinds 0 and 10 drop the variation to 0, kind 3 clamps it to
// 0..127 (300 becomes 127, -4 becomes 0), and kinds 1 and 4 keep it as given.
TEST_F(SceneSetupTest, InitByKindStoresTheVariationByKind) {
  const VariationCase kVariationRows[] = {
      {0, 5, 0}, {10, 5, 0}, {3, 300, 127}, {3, -4, 0}, {1, 60, 60}, {4, 7, 7},
  };
  for (const VariationCase& c : kVariationRows) {
    const int32_t id = addObject(c.kind, 0, c.variation);
    EXPECT_EQ(mission_->missionObject(id).variation, c.stored) << c.kind << " " << c.variation;
  }
  // The name is looked up in the table that fits the object kind: scene props for kind 0, flora
  // for kind 4.
  EXPECT_EQ(mission_->missionObject(addObject(0, 1, 0)).name, "spr_wall");
  EXPECT_EQ(mission_->missionObject(addObject(4, 0, 0)).name, "bush");
}

TEST_F(SceneSetupTest, FloraVariationWrapsToItsVariantsAndItemsSettleOnTheGround) {
  const int32_t flora = addObject(4, 0, 7);
  ASSERT_TRUE(mission_->missionObject(flora).setUpBodies());
  // With three variants, 7 % 3 = 1. The wrap happens in setUpBodies; initByKind alone still stores
  // 7.
  EXPECT_EQ(mission_->missionObject(flora).variation, 1);
  EXPECT_NE(mission_->missionObject(flora).entity, nullptr);
  const int32_t item = addObject(6, 0, 0);
  ASSERT_TRUE(mission_->missionObject(item).setUpBodies());
  // The item was put at z = 3 and comes down to 0.1 above the ground at z = 0.
  EXPECT_FLOAT_EQ(mission_->missionObject(item).frame.o.z, 0.1f);
  EXPECT_FLOAT_EQ(mission_->missionObject(item).hitPoints, 100.0f);
  const int32_t prop = addObject(10, 1, 0);
  ASSERT_TRUE(mission_->missionObject(prop).setUpBodies());
  EXPECT_FLOAT_EQ(mission_->missionObject(prop).frame.o.z, 3.0f) << "a scene prop stays where it was put";
}

TEST_F(SceneSetupTest, NoBodiesWithoutAScene) {
  delete mission_->sceneCollision;
  // The pointer is cleared at once so that the calls below see no scene rather than a freed one.
  mission_->sceneCollision = nullptr;
  const int32_t id = addObject(10, 0, 0);
  EXPECT_FALSE(mission_->missionObject(id).setUpBodies());
  EXPECT_EQ(mission_->missionObject(id).entity, nullptr);
  // Without a scene the entry does not move on, so its place count stays 0.
  mission_->advanceEntryPosition(0);
  EXPECT_EQ(mission_->entrySpawnRecords[0].placeCount, 0);
}

TEST_F(SceneSetupTest, EleventhAdvanceStartsASecondRowBehindAndHalfAPlaceAside) {
  // Entry 0 stands at (100, 100, 0) facing +y: places go along +x.
  for (int32_t k = 1; k <= 10; ++k) {
    mission_->advanceEntryPosition(0);
    EXPECT_NEAR(mission_->entrySpawnRecords[0].liveFrame.o.x, 100.0f + 1.2f * static_cast<float>(k), 1e-3) << k;
  }
  // The row holds ten steps of 1.2, ending at x = 112. The next call goes back to the row's start,
  // 0.6 aside (100 - 0.6 = 99.4) and 1.8 behind (100 - 1.8 = 98.2).
  mission_->advanceEntryPosition(0);
  const EntrySpawnRecord& e = mission_->entrySpawnRecords[0];
  EXPECT_EQ(e.rowCount, 1);
  EXPECT_NEAR(e.liveFrame.o.x, 99.4f, 1e-3);
  EXPECT_NEAR(e.liveFrame.o.y, 98.2f, 1e-3);
  mission_->advanceEntryPosition(0);
  // The second row steps on from its own start: 99.4 + 1.2 = 100.6.
  EXPECT_NEAR(mission_->entrySpawnRecords[0].liveFrame.o.x, 100.6f, 1e-3) << "the row goes on from its start";
}

TEST_F(SceneSetupTest, AdvanceAtTheSceneEdgeFindsGroundOrStays) {
  // Entry 15 stands at (250, 100); move its frame to the scene's edge,
  // where every place along +x lies off the ground.
  EntrySpawnRecord& e = mission_->entrySpawnRecords[15];
  // One step of 1.2 from here gives x = 400.7, past the edge at 400.
  e.liveFrame.o.set(399.5f, 100.0f, 0.0f);
  // The row's start moves along with the live frame, or a new row would begin back at the old
  // place.
  e.rowFrame = e.liveFrame;
  // A fixed seed keeps any random choice in the search the same from run to run.
  platform::cSrand(5);
  mission_->advanceEntryPosition(15);
  // Finding ground and staying put are both accepted, so only the scene's range and the ground
  // height are checked.
  EXPECT_GE(e.liveFrame.o.x, 0.0f);
  EXPECT_LE(e.liveFrame.o.x, 400.0f);
  EXPECT_FLOAT_EQ(e.liveFrame.o.z, 0.0f);
}

// n counts matches from 0 in pool order, and count is the total for propKind whatever n is.
struct PropQueryCase {
  int32_t propKind;
  int32_t n;
  int32_t count;
  int32_t found;  // index into the ids added, -1 none
};

TEST_F(SceneSetupTest, CountAndFindWalkThePoolInOrder) {
  // A fresh page hands out 15, 14, 13, 12: pool order is the reverse.
  const int32_t ids[] = {addObject(0, 1, 0), addObject(10, 1, 0), addObject(6, 1, 0), addObject(10, 0, 0)};
  // Objects 0 and 1 both have prop kind 1, and the later one comes first in the pool, so n = 0
  // finds ids[1] and n = 1 finds ids[0]. An n of 2 or -1 finds nothing. Object kinds 0 and 10 both
  // count as prop instances; the kind 6 object does not, although its kindId is 1 too.
  const PropQueryCase kPropQueryRows[] = {
      {1, 0, 2, 1}, {1, 1, 2, 0}, {1, 2, 2, -1}, {0, 0, 1, 3}, {2, 0, 0, -1}, {1, -1, 2, -1},
  };
  for (const PropQueryCase& c : kPropQueryRows) {
    EXPECT_EQ(mission_->countPropInstances(c.propKind), c.count) << c.propKind;
    EXPECT_EQ(mission_->findPropInstance(c.propKind, c.n), c.found < 0 ? -1 : ids[c.found])
        << c.propKind << " n=" << c.n;
  }
  // The item queries see the kind 6 object that the prop queries passed over.
  EXPECT_EQ(mission_->countItemObjects(1), 1);
  EXPECT_EQ(mission_->findItemObject(1, 0), ids[2]);
  EXPECT_EQ(mission_->findItemObject(1, 1), -1);
  EXPECT_EQ(mission_->countKind2Objects(1), 0);
}

TEST_F(SceneSetupTest, ReplacePropKindMatchesByName) {
  const int32_t a = addObject(0, 0, 0);
  const int32_t b = addObject(10, 2, 0);
  const int32_t c = addObject(0, 1, 0);
  const int32_t d = addObject(2, 5, 0);
  // Kind 0 is named spr_gate, so every object whose prop kind bears that name changes, b with kind
  // 2 among them. Object c already had kind 1 and stays as it is.
  mission_->replacePropKind(0, 1);
  EXPECT_EQ(mission_->missionObject(a).kindId, 1);
  EXPECT_EQ(mission_->missionObject(b).kindId, 1) << "kind 2 is also named spr_gate";
  EXPECT_EQ(mission_->missionObject(b).name, "spr_wall");
  EXPECT_EQ(mission_->missionObject(c).kindId, 1);
  // The object changes its own kind from 2 to 0 as well as its kindId, and takes the name of its
  // new prop kind.
  mission_->replaceKind2ObjectsWithProp(5, 2);
  EXPECT_EQ(mission_->missionObject(d).kind, 0);
  EXPECT_EQ(mission_->missionObject(d).kindId, 2);
  EXPECT_EQ(mission_->missionObject(d).name, "spr_gate");
}

struct PropBodyFlagCase {
  uint64_t propFlags;
  uint32_t bodyFlags;
};

// The last row shows the order: type 0x0D gives 0x0020000C, bit 0x8000 takes away 0x8, leaving
// 0x00200004, and bit 0x2000000 adds 0x00800000, which makes 0x00A00004.
TEST(ScenePropBodyFlags, TypeThenAddedAndRemovedBits) {
  const PropBodyFlagCase kPropBodyFlagRows[] = {
      {0x00, 0x00000008}, {0x08, 0x0000010C}, {0x09, 0x00010008}, {0x0A, 0x00000008},
      {0x0B, 0x00080008}, {0x0C, 0x00100008}, {0x0D, 0x0020000C}, {0x0E, 0x0100000C},
      {0x4000, 0x0000000C}, {0x8000, 0x00000000}, {0x10000, 0x00040008}, {0x2000000, 0x00800008},
      {0x0D | 0x8000 | 0x2000000, 0x00A00004},
  };
  for (const PropBodyFlagCase& c : kPropBodyFlagRows) {
    EXPECT_EQ(scenePropBodyFlags(c.propFlags), c.bodyFlags) << std::hex << c.propFlags;
  }
}

// An unknown scene prop id gives -1, but flora and item lookups give 0, which a caller cannot tell
// from a real first entry.
TEST(MissionKindLookups, UnknownIdsFallBack) {
  std::vector<ScenePropKind>(2).swap(gScenePropKinds);
  EXPECT_EQ(findScenePropKindById(1), 1);
  EXPECT_EQ(findScenePropKindById(2), -1);
  EXPECT_EQ(findScenePropKindById(-1), -1);
  EXPECT_EQ(findFloraKindById(-3), 0);
  EXPECT_EQ(findItemKindById(1 << 30), 0);
  gScenePropKinds.clear();
}

TEST_F(SceneSetupTest, FlatSceneReadOut) {
  const std::vector<std::string> lines = describeMissionTestState();
  ASSERT_FALSE(lines.empty());
  // rfind with position 0 matches only at the start of the line, so this checks the prefix and
  // leaves the clock value after it open.
  EXPECT_EQ(lines[0].rfind("mission: agents=0 used_end=0 missiles=0 objects=0 clock2=", 0), 0u);
  EXPECT_EQ(lines.size(), 1u) << "no division differs from its reset values";
  EXPECT_TRUE(mission_->isInsideSceneBounds(Vector3{399.5f, 0.0f, 0.0f}));
  EXPECT_FALSE(mission_->isInsideSceneBounds(Vector3{400.0f, 0.0f, 0.0f})) << "the upper edge is outside";
  EXPECT_FALSE(mission_->isInsideSceneBounds(Vector3{400.5f, 0.0f, 0.0f}));
  EXPECT_FLOAT_EQ(mission_->groundQueryAt(Vector3{123.0f, 321.0f, 5.0f}), 0.0f);
  EXPECT_EQ(mission_->navigationGraph.faceCount(), 2);
}

}  // namespace

namespace {

// reset drops the scene and the object's entity but keeps the pool record, so the id stays valid
// while its bodies have to be built again.
TEST_F(SceneSetupTest, ResetKeepsMissionObjectsWithoutTheirEntities) {
  const int32_t id = addObject(10, 1, 0);
  ASSERT_TRUE(mission_->missionObject(id).setUpBodies());
  mission_->reset();
  EXPECT_EQ(mission_->sceneCollision, nullptr);
  ASSERT_TRUE(mission_->isValidMissionObjectId(id));
  EXPECT_EQ(mission_->missionObject(id).entity, nullptr);
}

}  // namespace

namespace {

struct OwnPartCase {
  int32_t kind;
  uint64_t propFlags;
  bool ownPart;
};

// A scene prop kind with a body: the own part and its flags follow the kind.
TEST_F(SceneSetupTest, PropTypesFiveAndTenKeepAnOwnPart) {
  // The test owns the body; the prop kind gets only a raw pointer to it.
  auto body = std::make_unique<Body>();
  body->root = std::make_unique<SphereBodyPart>(Vector3{0.0f, 0.0f, 0.0f}, 0.5f);
  gScenePropKinds[1].body = body.get();
  const OwnPartCase kOwnPartRows[] = {
      {10, 0x00, false}, {10, 0x05, true}, {0, 0x0A, true}, {0, 0x0D, false},
  };
  for (const OwnPartCase& c : kOwnPartRows) {
    // The flags are set before the object is made, so each object is built from its own row.
    gScenePropKinds[1].flags = c.propFlags;
    const int32_t id = addObject(c.kind, 1, 0);
    ASSERT_TRUE(mission_->missionObject(id).setUpBodies());
    const SceneObject* entity = mission_->missionObject(id).entity;
    ASSERT_NE(entity, nullptr);
    // Types 0x05 and 0x0A give the entity a part of its own, 0x00 and 0x0D do not; the physics
    // part and its flags are there in all four rows.
    EXPECT_EQ(entity->part != nullptr, c.ownPart) << std::hex << c.propFlags;
    ASSERT_NE(entity->physicsPart, nullptr);
    EXPECT_EQ(entity->physicsPart->flags, scenePropBodyFlags(c.propFlags));
    EXPECT_EQ(entity->kind, 12);
    EXPECT_EQ(entity->ownerIndex, id);
  }
  // The mission's entities go first and the kind's pointer next, both before the local body is
  // freed at the end of the test.
  mission_->reset();
  gScenePropKinds[1].body = nullptr;
}

// Shield bodies, from the reading of the set-up's two-capsule text: with
// P = (0.14142272, 0.14142272, -0.009128) and P' = (-P.x, P.y, P.z), capsule
// one runs from P - a to P + a, a = (ww 0.70711356, -ww 0.70711356,
// ww 0.078563), capsule two from P' - b to P' + b, b = (hh -0.70711356, 0,
// hh 0.04564); ww = w / 2, hh = h - 0.2, w the width (x 1.1 for an item
// lying in the scene), h the height, at least w. Points worked out by hand.
struct ShieldBodyCase {
  const char* name;
  int32_t kind;
  int32_t height;
  float radius;
  std::array<Vector3, 4> ends;  // capsule one A, B; capsule two A, B
};

TEST_F(SceneSetupTest, ShieldsGetTheirTwoCapsuleBody) {
  gItemKinds.clear();
  gItemKinds.resize(1);
  gItemKinds[0].flags = item_type::kShield;
  // Lengths are in hundredths: 60 gives w = 0.6 and so ww = 0.3.
  gItemKinds[0].weaponLength = 60;
  // ww = 0.3, hh = 0.8: a = (0.21213407, -0.21213407, 0.02356890),
  // b = (-0.56569085, 0, 0.036512).
  const std::array<Vector3, 4> kind9Ends = {Vector3{-0.07071135f, 0.35355679f, -0.03269690f},
                                            Vector3{0.35355679f, -0.07071135f, 0.01444090f},
                                            Vector3{0.42426813f, 0.14142272f, -0.04564000f},
                                            Vector3{-0.70711357f, 0.14142272f, 0.02738400f}};
  // ww = 0.33: a = (0.23334748, -0.23334748, 0.02592579).
  const std::array<Vector3, 4> itemEnds = {Vector3{-0.09192476f, 0.37477020f, -0.03505379f},
                                           Vector3{0.37477020f, -0.09192476f, 0.01679779f}, kind9Ends[2],
                                           kind9Ends[3]};
  // Height 0 reads as the width 0.6: hh = 0.4, b = (-0.28284542, 0, 0.018256).
  const std::array<Vector3, 4> lowEnds = {kind9Ends[0], kind9Ends[1], Vector3{0.14142270f, 0.14142272f, -0.02738400f},
                                          Vector3{-0.42426814f, 0.14142272f, 0.00912800f}};
  // Kind 9 takes the plain width and radius 0.08; the other kinds take the width times 1.1 and
  // radius 0.1. The width moves only capsule one, so itemEnds shares its last two points with
  // kind9Ends, and the height moves only capsule two, so lowEnds shares the first two.
  const ShieldBodyCase kShieldBodyRows[] = {
      {"kind 9", 9, 100, 0.08f, kind9Ends},    {"kind 9, low", 9, 0, 0.08f, lowEnds},
      {"kind 6", 6, 100, 0.1f, itemEnds},      {"kind 2", 2, 100, 0.1f, itemEnds},
      {"kind 7", 7, 100, 0.1f, itemEnds},      {"kind 8", 8, 100, 0.1f, itemEnds},
  };
  for (const ShieldBodyCase& c : kShieldBodyRows) {
    SCOPED_TRACE(c.name);
    // For a shield the height is read from missileSpeed: 100 gives h = 1.0 and hh = 0.8. It has to
    // be set before setUpBodies reads it.
    gItemKinds[0].missileSpeed = c.height;
    const int32_t id = addObject(c.kind, 0, 0);
    ASSERT_TRUE(mission_->missionObject(id).setUpBodies());
    const SceneObject* entity = mission_->missionObject(id).entity;
    ASSERT_NE(entity, nullptr);
    // The cast gives null for any other kind of part, so the next check also proves the body's
    // type.
    const auto* body = dynamic_cast<const CompositeBodyPart*>(entity->physicsPart);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->parts.size(), 2u);
    if (c.kind == 9) {
      EXPECT_EQ(body->flags, 0x60000u);
    }
    for (size_t k = 0; k < 2; ++k) {
      const auto* capsule = dynamic_cast<const CapsuleBodyPart*>(body->parts[k].get());
      ASSERT_NE(capsule, nullptr);
      EXPECT_FLOAT_EQ(capsule->radius, c.radius);
      const Vector3 ends[2] = {capsule->localA, capsule->localB};
      for (size_t e = 0; e < 2; ++e) {
        // ends lists capsule one's A and B, then capsule two's: k = 1, e = 1 picks index 3.
        const Vector3& want = c.ends[2 * k + e];
        EXPECT_NEAR(ends[e].x, want.x, 1e-6) << "capsule " << k << " end " << e;
        EXPECT_NEAR(ends[e].y, want.y, 1e-6) << "capsule " << k << " end " << e;
        EXPECT_NEAR(ends[e].z, want.z, 1e-6) << "capsule " << k << " end " << e;
      }
      // Placed by the object's frame at (50, 60).
      EXPECT_NEAR(capsule->a.x, 50.0f + capsule->localA.x, 1e-4);
      EXPECT_NEAR(capsule->a.y, 60.0f + capsule->localA.y, 1e-4);
    }
  }
  // Any other item of kind 9 takes the named body, not a built one.
  gItemKinds[0].flags = item_type::kOneHanded;
  const int32_t sword = addObject(9, 0, 0);
  ASSERT_TRUE(mission_->missionObject(sword).setUpBodies());
  EXPECT_EQ(dynamic_cast<const CompositeBodyPart*>(mission_->missionObject(sword).entity->physicsPart), nullptr);
  // The objects go before the item table that their kindId points into.
  mission_->reset();
  gItemKinds.clear();
}

}  // namespace
