// The spawning operations' messages on the wire: an item spawned by 1976
// (kind 7) and a particle burst by 1969 (kind 47), with the players the
// burst reaches. Expected bits are written field by field from the message
// layouts and packed by the test's own packer, least significant bit first.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "campaign/game.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/mission_players.h"
#include "mission/ops/families.h"
#include "mission/test_seam.h"
#include "module/item_kind.h"
#include "module/mission_template.h"
#include "module/module_loaders.h"
#include "net/mission_messages.h"
#include "net/net_message.h"
#include "net/network_services.h"
#include "net/wire_bits.h"
#include "net/test_players.h"
#include "script/opcodes.h"
#include "script/registers.h"
#include "script/script_harness.h"
#include "script/text_registers.h"

namespace {

using H = ScriptHarness;

std::vector<MissionMessageFields> gBurstWire;
void recordBurstWire(const MissionMessageFields& f) { gBurstWire.push_back(f); }

// The identity rotation as the frame writes it: each quaternion component
// trunc((q + 1.01) / 0.0005) in single precision, w first: 2.01 / 0.0005
// comes to 4019.99.. and 1.01 / 0.0005 to 2019.99...
constexpr uint64_t kUnitW = 4019;
constexpr uint64_t kZeroQ = 2019;

class BurstMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    resetNetworkState();
    NetworkManager& n = gNetworkManager;
    n.playerBits = 8;
    n.teamBits = 3;
    n.troopBits = 5;
    n.itemKindBits = 6;
    n.scenePropBits = 7;
    savedParticles_ = gParticleSystemCount;
    gParticleSystemCount = 3;
    savedMission_ = gMission;
    savedGame_ = gGame;
    mission_ = std::make_unique<Mission>();
    game_ = std::make_unique<Game>();
    gMission = mission_.get();
    gGame = game_.get();
    gBurstWire.clear();
    savedSink_ = setMissionMessageSink(nullptr);
    savedPlayers_ = missionPlayers();
  }
  void TearDown() override {
    setMissionMessageSink(savedSink_);
    setMissionPlayers(savedPlayers_);
    gMission = savedMission_;
    gGame = savedGame_;
    gParticleSystemCount = savedParticles_;
    gItemKinds.clear();
    gMissionTemplates.clear();
    resetNetworkState();
  }
  bool run(std::initializer_list<std::vector<int64_t>> statements) {
    installMissionOperationFamilies();
    return h_.runText(H::text(statements));
  }

  H h_;
  std::unique_ptr<Mission> mission_;
  std::unique_ptr<Game> game_;
  Mission* savedMission_ = nullptr;
  Game* savedGame_ = nullptr;
  int32_t savedParticles_ = 0;
  MissionMessageSink savedSink_ = nullptr;
  MissionPlayers* savedPlayers_ = nullptr;
};

TEST_F(BurstMessages, ItemSpawnedWithOneShotSpent) {
  std::vector<MissionTemplate>(1).swap(gMissionTemplates);
  gItemKinds.clear();
  gItemKinds.resize(3);
  gItemKinds[2].flags = 5;
  gItemKinds[2].maxAmmo = 30;
  ASSERT_TRUE(setUpFlatTestScene(0));
  setMissionMessageSink(recordBurstWire);
  gPositionRegisters[6] = frameAt(150.004f, 120.004f, 0.0f);
  ASSERT_TRUE(run({{op::set_spawn_position, 6}, {op::spawn_item_without_refill, 2, 3, 0}}));
  ASSERT_EQ(gBurstWire.size(), 1u);
  NetMessage m;
  ASSERT_TRUE(buildMissionMessage(gBurstWire[0], m));
  EXPECT_EQ(m.kind, 7);
  const auto id = static_cast<uint64_t>(gRegisters[0]);
  // Object id (14), ten 0 bits, not attached; kind 6 + 1 (4), item kind 2
  // (7), the packed word: modifier 3 in the top byte, one shot spent (32),
  // not prunable (32); the frame at (150.00, 120.00, 0.10), an item lying
  // 0.1 above the flat ground: pos17 trunc((v + 50) / 0.01).
  EXPECT_EQ(wireMessageBits(m),
            packWireFields({{id, 14}, {0, 10}, {0, 1}, {7, 4}, {2, 7}, {0x03000001, 32}, {0, 32}, {20000, 17},
                           {17000, 17}, {5010, 17}, {kUnitW, 12}, {kZeroQ, 12}, {kZeroQ, 12}, {kZeroQ, 12}}));
}

TEST_F(BurstMessages, BurstPayload) {
  setMissionMessageSink(recordBurstWire);
  struct BurstPayloadCase {
    int64_t system;
    int64_t strength;
    uint64_t sentStrength;
  };
  // The origin's components are cut, not rounded: 260.005 / 0.01 gives
  // 26000. The strength is r(s, 0.01, 17).
  for (const BurstPayloadCase& c : {BurstPayloadCase{2, 0, 10000}, BurstPayloadCase{1, 7, 700},
                                    BurstPayloadCase{0, 1, 100}}) {
    gBurstWire.clear();
    gPositionRegisters[3] = frameAt(210.005f, 200.005f, 0.005f);
    ASSERT_TRUE(run({{op::particle_system_burst, c.system, 3, c.strength}}));
    ASSERT_EQ(gBurstWire.size(), 1u);
    NetMessage m;
    ASSERT_TRUE(buildMissionMessage(gBurstWire[0], m));
    EXPECT_EQ(m.kind, 47);
    EXPECT_EQ(m.expiryClass, 4u);
    EXPECT_EQ(wireMessageBits(m),
              packWireFields({{static_cast<uint64_t>(c.system), 14}, {26000, 17}, {25000, 17}, {5000, 17},
                             {kUnitW, 12}, {kZeroQ, 12}, {kZeroQ, 12}, {kZeroQ, 12}, {c.sentStrength, 17}}))
        << c.strength;
  }
}

// Each player slot's queued message kinds, in order.
std::vector<std::string> queuedKinds(int32_t players) {
  std::vector<std::string> kinds;
  for (const std::string& line : describeTestPlayerMessages(players)) {
    const size_t at = line.find("kind=");
    kinds.push_back(line.substr(0, line.find(' ', line.find("slot="))) + " " +
                    line.substr(at, line.find(' ', at) - at));
  }
  return kinds;
}

TEST_F(BurstMessages, BurstReachesThePlayersInItsRadius) {
  ASSERT_TRUE(connectTestPlayers(2));
  struct BurstReachCase {
    float playerX;
    int64_t strength;
    bool reached;
  };
  // Radius s / 2 + 20: 70 for strength 0 (100), 23 for 7; the players stand
  // at (200, 200, 0) and the burst x units along x from them.
  const BurstReachCase cases[] = {
      {0.0f, 0, true}, {70.0f, 0, true}, {70.5f, 0, false}, {22.5f, 7, true}, {23.5f, 7, false},
  };
  for (const BurstReachCase& c : cases) {
    resetNetworkState();
    ASSERT_TRUE(connectTestPlayers(2));
    gPositionRegisters[3] = frameAt(200.0f + c.playerX, 200.0f, 0.0f);
    ASSERT_TRUE(run({{op::particle_system_burst, 1, 3, c.strength}}));
    const std::vector<std::string> expected =
        c.reached ? std::vector<std::string>{"message: slot=1 kind=47", "message: slot=2 kind=47"}
                  : std::vector<std::string>{};
    EXPECT_EQ(queuedKinds(2), expected) << c.playerX << " " << c.strength;
  }
  // A player further away than the other gets none.
  resetNetworkState();
  ASSERT_TRUE(connectTestPlayers(2));
  ASSERT_TRUE(setTestPlayerView(2, 200.0f, 300.0f, 0.0f));
  gPositionRegisters[3] = frameAt(200.0f, 210.0f, 0.0f);
  ASSERT_TRUE(run({{op::particle_system_burst, 1, 3, 0}}));
  EXPECT_EQ(queuedKinds(2), std::vector<std::string>{"message: slot=1 kind=47"});
}

}  // namespace
