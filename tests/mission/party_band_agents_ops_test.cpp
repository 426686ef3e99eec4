// The agent rows of the party band: healing the main party with the player's
// agent, an agent's ground point into a position register, the left-hand
// shield refill and the two agent state tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "campaign/game.h"
#include "campaign/party.h"
#include "mission/agent.h"
#include "mission/mission.h"
#include "mission/ops/families.h"
#include "module/item_kind.h"
#include "module/records.h"
#include "module/troop.h"
#include "script/script_harness.h"
#include "script/text_registers.h"

namespace {

using H = ScriptHarness;

// Index into game_.troops, which the fixture sizes to 3. The constructor gives this slot the hero
// flag; slot 2 keeps its default flags and so counts as a regular troop.
constexpr int32_t kBandHero = 1;
constexpr int32_t kBandRegular = 2;
constexpr int32_t kBandShieldKind = 1;
constexpr int32_t kBandSwordKind = 2;

// Puts its own Game and Mission behind the global pointers for one test. The saved pointers are
// read in the initializer list, before the constructor body overwrites gGame and gMission.
class PartyBandAgentOps : public ::testing::Test {
 protected:
  PartyBandAgentOps() : mission_(std::make_unique<Mission>()), savedMission_(gMission), savedGame_(gGame) {
    game_.troops.resize(3);
    game_.troops[kBandHero].flags = troop_flag::kHero;
    gGame = &game_;
    gMission = mission_.get();
    gItemKinds.resize(3);
    // The two item kinds differ in their flags and have the same hitPoints of 200, so the
    // different refill results in AgentRows come from the flags.
    gItemKinds[kBandShieldKind].flags = 7;
    gItemKinds[kBandShieldKind].hitPoints = 200;
    gItemKinds[kBandSwordKind].flags = 2;
    gItemKinds[kBandSwordKind].hitPoints = 200;
  }
  // The globals are put back here because game_ and mission_ are destroyed right after this body;
  // otherwise gGame and gMission would point at dead objects.
  ~PartyBandAgentOps() override {
    gMission = savedMission_;
    gGame = savedGame_;
    resetModuleData();
  }
  bool run(std::initializer_list<std::vector<int64_t>> statements, std::string* console = nullptr) {
    installMissionOperationFamilies();
    const bool r = h_.runText(H::text(statements));
    // Keeps the first line of the console. Without a newline find returns npos, and substr then
    // takes the whole text.
    if (console != nullptr) *console = h_.console().substr(0, h_.console().find('\n'));
    return r;
  }

  H h_;
  Game game_;
  std::unique_ptr<Mission> mission_;
  Mission* savedMission_;
  Game* savedGame_;
};

TEST_F(PartyBandAgentOps, HealingTakesHeroesWoundedAndThePlayerAgent) {
  const int32_t id = game_.parties.allocate();
  Party& p = *game_.party(id);
  p.reset();
  game_.mainPartyId = id;
  p.addTroops(kBandHero, 1, 0, 0, true);
  p.addTroops(kBandRegular, 6, 0, 4, true);
  game_.troops[kBandHero].hitPoints = 3.0f;
  const int32_t agent = mission_->allocateAgent();
  mission_->agent(agent).maxHealth = 80.0f;
  mission_->agent(agent).setHealth(5.0f);
  mission_->playerAgentId = agent;
  run({{op::heal_main_party_and_player_agent}});
  // A hero's health sits on the troop itself, a regular's in the wounded count of its stack. The
  // expected value is asked from the troop, so it follows whatever sets its maximum.
  EXPECT_EQ(game_.troops[kBandHero].hitPoints, static_cast<float>(game_.troops[kBandHero].maxHitPoints()));
  EXPECT_EQ(p.stack(1).wounded, 0);
  EXPECT_EQ(mission_->agent(agent).health, 80.0f);
}

TEST_F(PartyBandAgentOps, AgentRows) {
  const int32_t a = mission_->allocateAgent();
  Agent& agent = mission_->agent(a);
  agent.position.x = 3.0f;
  agent.position.y = 4.0f;
  agent.position.z = 9.0f;
  gPositionRegisters[2] = Position{};
  // A mark in the rotation: it has to survive, which shows that the operation writes the origin
  // and leaves the rest of the register.
  gPositionRegisters[2].rot.f.x = 0.5f;
  run({{op::position_set_from_agent_ground_point, 2, a}});
  EXPECT_EQ(gPositionRegisters[2].o.x, 3.0f);
  EXPECT_EQ(gPositionRegisters[2].o.y, 4.0f);
  EXPECT_EQ(gPositionRegisters[2].o.z, 0.0f);
  EXPECT_EQ(gPositionRegisters[2].rot.f.x, 0.5f);

  // A shield in the left hand is refilled; a sword there is not.
  struct ShieldCase {
    int32_t kind;
    int32_t hitPointsAfter;
  };
  // Each case starts at 10 hit points in item slot 3, with wieldedSlots[1] naming that slot as the
  // left hand. The shield rises to its kind's 200, the sword stays at 10.
  for (const ShieldCase& c : {ShieldCase{kBandShieldKind, 200}, ShieldCase{kBandSwordKind, 10}}) {
    agent.items[3] = ItemSlot(c.kind);
    agent.items[3].setHitPoints(10);
    agent.wieldedSlots[1] = 3;
    run({{op::agent_refill_left_hand_shield, a}});
    EXPECT_EQ(agent.items[3].hitPoints(), c.hitPointsAfter) << c.kind;
  }

  agent.ai.scriptedDestinationMode = 4;
  EXPECT_TRUE(run({{op::agent_has_scripted_destination_mode, a}}));
  agent.ai.scriptedDestinationMode = 0;
  EXPECT_FALSE(run({{op::agent_has_scripted_destination_mode, a}}));
  EXPECT_FALSE(run({{op::agent_spawn_flag_is_set, a}}));
  std::string console;
  // A refused agent id still makes the statement succeed, so true alone does not prove that the
  // flag is set; the console line tells the two apart.
  EXPECT_TRUE(run({{op::agent_spawn_flag_is_set, 77}}, &console));
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Agent ID: 77");
}

TEST_F(PartyBandAgentOps, SweepLeavesOnlyScriptErrors) {
  mission_->allocateAgent();
  // The sweep goes through the harness and not through run(), so the operations have to be
  // installed here first.
  installMissionOperationFamilies();
  EXPECT_GT(H::sweepFamily("party band agent operations"), 0);
}

}  // namespace
