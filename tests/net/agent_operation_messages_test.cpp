// The messages two agent operations send, from the script statement to the
// bits on the wire: a script's missile launch (kind 6) and an AI agent's kick
// (kind 58). The expected bits are written field by field from the message
// layouts, least significant bit first.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/clocks.h"
#include "campaign/game.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/ops/families.h"
#include "module/action.h"
#include "module/item_kind.h"
#include "module/mission_template.h"
#include "module/records.h"
#include "net/mission_messages.h"
#include "net/net_message.h"
#include "net/network_services.h"
#include "net/wire_bits.h"
#include "script/registers.h"
#include "script/script_harness.h"
#include "script/text_registers.h"

namespace {

std::vector<MissionMessageFields> gAgentOpWire;
void recordAgentOpWire(const MissionMessageFields& f) { gAgentOpWire.push_back(f); }

class AgentOperationMessages : public testing::Test {
 protected:
  void SetUp() override {
    resetNetworkState();
    gNetworkManager.itemKindBits = 6;
    gItemKinds.clear();
    for (uint64_t type : {item_type::kGoods, item_type::kOneHanded, item_type::kArrows, item_type::kShield,
                          item_type::kBow}) {
      ItemKind kind;
      kind.flags = type;
      gItemKinds.push_back(std::move(kind));
    }
    gItemKinds[2].maxAmmo = 30;
    gActions.assign(600, Action());
    std::vector<MissionTemplate>(1).swap(gMissionTemplates);
    previousGame_ = gGame;
    gGame = &game_;
    mission_ = std::make_unique<Mission>();
    mission_->missionTemplate = 0;
    previousMission_ = gMission;
    gMission = mission_.get();
    gAgentOpWire.clear();
    previousSink_ = setMissionMessageSink(recordAgentOpWire);
    savedMultiplier_ = gFixedPointMultiplier;
    gFixedPointMultiplier = 100;
    installMissionOperationFamilies();
  }
  void TearDown() override {
    gFixedPointMultiplier = savedMultiplier_;
    setMissionMessageSink(previousSink_);
    gMission = previousMission_;
    mission_.reset();
    gGame = previousGame_;
    resetModuleData();
    gActions.clear();
    gMissionTemplates.clear();
    resetNetworkState();
  }
  Agent& spawnAgent() {
    Agent& a = mission_->agent(mission_->allocateAgent());
    a.lifeState = Agent::kAlive;
    a.controller = Agent::kAiController;
    return a;
  }
  NetMessage onlyMessage() {
    NetMessage message;
    EXPECT_EQ(gAgentOpWire.size(), 1u);
    if (gAgentOpWire.empty()) return message;
    EXPECT_TRUE(buildMissionMessage(gAgentOpWire[0], message));
    return message;
  }

  ScriptHarness h_;
  Game game_;
  Game* previousGame_ = nullptr;
  std::unique_ptr<Mission> mission_;
  Mission* previousMission_ = nullptr;
  MissionMessageSink previousSink_ = nullptr;
  int32_t savedMultiplier_ = 1;
};

TEST_F(AgentOperationMessages, ScriptedMissileLaunch) {
  const Agent& shooter = spawnAgent();
  ASSERT_EQ(shooter.id, 15);
  Position& p = gPositionRegisters[3];
  p = gIdentityFrame;
  p.o = PaddedVector3{{150.004f, 120.004f, 1.504f}, 0.0f};
  p.rot.f = PaddedVector3{{0.6001f, -0.7999f, 0.0001f}, 0.0f};
  // Speed 4001 / 100; the bow (4) with modifier 3, the arrows (2) with 7.
  ASSERT_TRUE(h_.runText(ScriptHarness::text({{op::add_missile, shooter.id, 3, 4001, 4, 3, 2, 7}})));
  const NetMessage m = onlyMessage();
  EXPECT_EQ(m.kind, 6);
  const int32_t missile = static_cast<int32_t>(gAgentOpWire[0].ints[0]);
  ASSERT_EQ(missile, 15) << "missile ids are handed out from 15 down, as agent ids";
  // Missile id 15 as it is; pos17 trunc((v + 50) / 0.01): 20000, 17000,
  // 5150; directions trunc((d + 1.01) / 0.005): 322, 42, 202; speed
  // r(40.01, 0.05) = 800; shooter 15 + 1; arrows 2 + 1 with the word of
  // modifier 7; bow 4 + 1 with the word of modifier 3.
  EXPECT_EQ(wireMessageBits(m),
            packWireFields({{15, 10}, {20000, 17}, {17000, 17}, {5150, 17}, {322, 9}, {42, 9}, {202, 9}, {800, 12},
                             {16, 10}, {3, 6}, {0x07000000, 32}, {5, 6}, {0x03000000, 32}}));
}

TEST_F(AgentOperationMessages, KickOfAnAiAgent) {
  const Agent& kicker = spawnAgent();
  advanceGameClock(kMissionClock, 1.0f);
  ASSERT_TRUE(h_.runText(ScriptHarness::text({{op::agent_kick, kicker.id}})));
  const NetMessage m = onlyMessage();
  EXPECT_EQ(m.kind, 58);
  // The agent 15 + 1 in 10 bits, nothing more.
  EXPECT_EQ(wireMessageBits(m), packWireFields({{16, 10}}));
}

}  // namespace
