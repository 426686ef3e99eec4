// The spawn announcements (agents 5, missiles 6, items 7 and 17) from the
// records' own writers to the bits on the wire. The expected bits are
// written here field by field from the message layouts and packed by the
// test's own packer, least significant bit first.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "campaign/game.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/mission_object.h"
#include "mission/test_seam.h"
#include "module/item_kind.h"
#include "module/mission_template.h"
#include "net/mission_messages.h"
#include "net/net_message.h"
#include "net/network_services.h"
#include "net/wire_bits.h"

namespace {

// Checks that a record's spawn message carries the right values, in the right order and widths. In
// each test a message goes from filled MissionMessageFields through build() to a NetMessage, whose
// bits are compared with a list of value and width pairs. Three tests call writeSpawnMessage on a
// record directly; the last takes its fields from the mission through the sink that appends to
// gSpawnWire. The fixture sets the bit widths and the global mission first, since the expected
// lists repeat those widths as plain numbers.
std::vector<MissionMessageFields> gSpawnWire;
void recordSpawnWire(const MissionMessageFields& f) { gSpawnWire.push_back(f); }

class SpawnMessages : public testing::Test {
 protected:
  void SetUp() override {
    resetNetworkState();
    NetworkManager& n = gNetworkManager;
    // The five widths all differ, so a field packed with another one's width changes the length of
    // the message and fails the comparison.
    n.playerBits = 8;
    n.teamBits = 3;
    n.troopBits = 5;
    n.itemKindBits = 6;
    n.scenePropBits = 7;
    mission_ = std::make_unique<Mission>();
    previousMission_ = gMission;
    gMission = mission_.get();
    gSpawnWire.clear();
    previousSink_ = setMissionMessageSink(recordSpawnWire);
  }
  void TearDown() override {
    // The sink and gMission go back before the mission is destroyed, so the global does not point
    // at a freed mission.
    setMissionMessageSink(previousSink_);
    gMission = previousMission_;
    mission_.reset();
    resetNetworkState();
  }
  NetMessage build(const MissionMessageFields& fields) {
    NetMessage message;
    // A failed build is reported but does not stop the test: ASSERT_TRUE cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(buildMissionMessage(fields, message));
    return message;
  }

  std::unique_ptr<Mission> mission_;
  Mission* previousMission_ = nullptr;
  MissionMessageSink previousSink_ = nullptr;
};

TEST_F(SpawnMessages, AgentSpawnedFromTheAgentRecord) {
  const int32_t id = mission_->allocateAgent();
  // The expected list below hard-codes this id as 15 + 1 = 16, so another id would make the
  // comparison meaningless.
  ASSERT_EQ(id, 15);
  Agent& a = mission_->agent(id);
  a.player = -1;
  a.troop = 1;
  a.teamNumber = -1;
  a.group = -1;
  a.seed = -1;
  a.horseItem = ItemSlot(1);
  a.horse = -1;
  a.rider = 4;
  a.items[2] = ItemSlot(9);
  // The extra 0.004 keeps the quotient clear of a whole number: (150.004 + 50) / 0.01 is about
  // 20000.4, so float rounding cannot tip the truncated 20000 to 19999.
  a.position = PaddedVector3{{150.004f, 160.004f, 0.004f}, 0.0f};
  a.yaw = 0.0f;
  a.gridCell = {7, 8, 0};
  a.lifeState = Agent::kAlive;
  MissionMessageFields fields;
  a.writeSpawnMessage(fields);
  const NetMessage m = build(fields);
  EXPECT_EQ(m.kind, 5);
  // Troop 1 travels as 2, and the -1 of player, team and group as 0. The seed gets no 1 added: its
  // -1 fills all 32 bits.
  std::vector<WireField> want = {{16, 10}, {0, 8}, {2, 5}, {0, 3}, {0, 8}, {0xFFFFFFFF, 32}};
  // Ten item slots of 6 bits, each kind plus 1: slot 2 holds kind 9 and sends 10, the untouched
  // slots send 0.
  for (int32_t s = 0; s < 10; ++s) want.push_back({s == 2 ? 10u : 0u, 6});
  // Horse item 1 + 1; links -1 + 1 and 4 + 1; pos17 (v + 50) / 0.01
  // truncated; yaw r(0 + 4, 0.01) = 400; cells + 3; alive.
  const std::vector<WireField> tail = {{2, 6},     {0, 10},    {5, 10}, {20000, 17}, {21000, 17}, {5000, 17},
                                       {400, 10},  {10, 7},    {11, 7}, {3, 7},      {0, 1}};
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(wireMessageBits(m), packWireFields(want));

  // The life state is the last field, a single bit, so only the end of the message needs a look.
  a.lifeState = Agent::kKilled;
  a.writeSpawnMessage(fields);
  EXPECT_EQ(wireMessageBits(build(fields)).back(), '1');
}

TEST_F(SpawnMessages, MissileLaunchedFromTheMissileRecord) {
  Missile missile;
  missile.position = PaddedVector3{{0.004f, 100.004f, 1.004f}, 0.0f};
  missile.direction = PaddedVector3{{0.6001f, -0.7999f, 0.0001f}, 0.0f};
  missile.speed = 40.01f;
  missile.launcherAgent = 4;
  missile.ammunition = ItemSlot(2);
  // Kind and packed word travel apart: kind 2 as 3 in 6 bits, then this word unchanged in 32. The
  // launcher's untouched word goes out as 0.
  missile.ammunition.packed = 0x05000007;
  missile.launcher = ItemSlot(3);
  MissionMessageFields fields;
  missile.writeSpawnMessage(fields, 3);
  const NetMessage m = build(fields);
  EXPECT_EQ(m.kind, 6);
  // Id 3 as it is; directions trunc((d + 1.01) / 0.005): 322, 42, 202;
  // speed r(40.01, 0.05) = 800.
  EXPECT_EQ(wireMessageBits(m),
            packWireFields({{3, 10}, {5000, 17}, {15000, 17}, {5100, 17}, {322, 9}, {42, 9}, {202, 9}, {800, 12},
                           {5, 10}, {3, 6}, {0x05000007, 32}, {4, 6}, {0, 32}}));
}

// The object block from the record itself: kind + 1 (4), kind id
// (scenePropBits, 7 here), variation (32), prunable (32), frame: origin
// 3 x 17 bits of (v + 50) / 0.01, rotation w, x, y, z in 12 bits each of
// (q + 1.01) / 0.0005, truncated. A quarter turn about the up axis (side
// row +y) is w = z = 0.70711: 3434; 0 travels as 2019 (1.01 / 0.0005 falls
// just short of 2020 in floats), 1 as 4019.
TEST_F(SpawnMessages, MissionObjectWritesItsOwnBlock) {
  struct ObjectBlockCase {
    const char* what;
    int32_t kind, kindId, variation;
    uint8_t prunable;
    bool quarterTurn;
    float x, y, z;
    // Parent -1 is a single 0 bit. Parent 12 is a 1 bit followed by the id in 14 bits, which moves
    // all later fields.
    int32_t object, parent;
    std::vector<WireField> want;
  };
  // The last row sits on the limits: 16383 and 127 fill their 14 and 7 bits, and x = -50 gives 0,
  // the lowest origin value.
  const ObjectBlockCase kObjectBlockRows[] = {
      {"a spawned prop, turned, loose", 10, 3, 0, 0, true, 10.5f, -20.25f, 3.0f, 9, -1,
       {{9, 14}, {0, 10}, {0, 1}, {11, 4}, {3, 7}, {0, 32}, {0, 32},
        {6050, 17}, {2975, 17}, {5300, 17}, {3434, 12}, {2019, 12}, {2019, 12}, {3434, 12}}},
      {"a pruned item on another object", 6, 1, 0x0500002A, 1, false, 0.0f, 0.0f, 0.0f, 40, 12,
       {{40, 14}, {0, 10}, {1, 1}, {12, 14}, {7, 4}, {1, 7}, {0x0500002A, 32}, {1, 32},
        {5000, 17}, {5000, 17}, {5000, 17}, {4019, 12}, {2019, 12}, {2019, 12}, {2019, 12}}},
      {"a scene prop of the scene, any prunable word is a flag", 0, 127, 0, 7, false, -50.0f, 0.0f, 0.0f, 16383,
       -1,
       {{16383, 14}, {0, 10}, {0, 1}, {1, 4}, {127, 7}, {0, 32}, {1, 32},
        {0, 17}, {5000, 17}, {5000, 17}, {4019, 12}, {2019, 12}, {2019, 12}, {2019, 12}}},
  };
  for (const ObjectBlockCase& c : kObjectBlockRows) {
    MissionObject o;
    o.kind = c.kind;
    o.kindId = c.kindId;
    o.variation = c.variation;
    o.prunable = c.prunable;
    o.frame = gIdentityFrame;
    if (c.quarterTurn) {
      // Both rows change together: side +y and forward -x still form a right-handed frame with the
      // untouched third row.
      o.frame.rot.s = Vector3{0.0f, 1.0f, 0.0f};
      o.frame.rot.f = Vector3{-1.0f, 0.0f, 0.0f};
    }
    o.frame.o.set(c.x, c.y, c.z);
    MissionMessageFields fields;
    o.writeSpawnMessage(fields, c.object, c.parent);
    EXPECT_EQ(fields.audience, MissionAudience::kAll) << c.what;
    const NetMessage m = build(fields);
    EXPECT_EQ(m.kind, 7) << c.what;
    EXPECT_EQ(wireMessageBits(m), packWireFields(c.want)) << c.what;
  }
}

TEST_F(SpawnMessages, ItemSpawnedAndRemovedFromTheMission) {
  std::vector<MissionTemplate>(1).swap(gMissionTemplates);
  gItemKinds.clear();
  gItemKinds.resize(2);
  gItemKinds[1].flags = 2;
  Game game;
  Game* const previousGame = gGame;
  gGame = &game;
  ASSERT_TRUE(setUpFlatTestScene(0));
  Position at = gIdentityFrame;
  at.o.set(150.004f, 150.004f, 0.0f);
  game.setSceneFrame(at);
  ItemSlot sword(1);
  sword.packed = 0x2A;
  const int32_t id = mission_->spawnItemAtSpawnPosition(sword, 30.0f);
  ASSERT_GE(id, 0);
  // Stops the test before gSpawnWire[0] is read from an empty list, and rules out a second message
  // for one spawn.
  ASSERT_EQ(gSpawnWire.size(), 1u);
  const NetMessage spawned = build(gSpawnWire[0]);
  EXPECT_EQ(spawned.kind, 7);
  // The object stands where it was placed (z as it lies); identity rotation:
  // w = (1 + 1.01) / 0.0005, the others 1.01 / 0.0005, truncated.
  const float z = mission_->missionObject(id).frame.o.z;
  // The division is done in float, as double could round to a neighbouring step and miss by one.
  const float step = 0.0005f;
  const auto w = static_cast<uint64_t>((1.0f + 1.01f) / step);
  const auto zero = static_cast<uint64_t>(1.01f / step);
  // The item is a mission object of kind 6, sent as 7, with item kind 1 as its kind id and the
  // packed word 0x2A as its variation.
  EXPECT_EQ(wireMessageBits(spawned),
            packWireFields({{static_cast<uint64_t>(id), 14}, {0, 10}, {0, 1}, {7, 4}, {1, 7}, {0x2A, 32}, {1, 32},
                           {20000, 17}, {20000, 17}, {static_cast<uint64_t>((z + 50.0f) / 0.01f), 17}, {w, 12},
                           {zero, 12}, {zero, 12}, {zero, 12}}));

  mission_->removeMissionObject(id, true);
  ASSERT_EQ(gSpawnWire.size(), 2u);
  const NetMessage removed = build(gSpawnWire[1]);
  EXPECT_EQ(removed.kind, 17);
  EXPECT_EQ(wireMessageBits(removed), packWireFields({{static_cast<uint64_t>(id), 14}}));
  EXPECT_FALSE(mission_->isValidMissionObjectId(id));

  gGame = previousGame;
  gItemKinds.clear();
  gMissionTemplates.clear();
}

}  // namespace
