// The conversation's agents: the scripted agent a script names and the
// agent of the conversation partner (its own agent for a regular troop, the
// last agent of the troop for a hero).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "campaign/game.h"
#include "mission/mission.h"
#include "mission/ops/families.h"
#include "module/conversation.h"
#include "module/troop.h"
#include "script/script_harness.h"

namespace {

using H = ScriptHarness;

// These ids index game_.troops, which the fixture sizes to 3. Troop 0 stays a default record, and
// the rows that need a partner who is not a hero use it.
constexpr int32_t kConversationHero = 1;
constexpr int32_t kConversationRegular = 2;

class ConversationAgentOps : public ::testing::Test {
 protected:
  // The saved pointers are read in the initialiser list, before the body overwrites gMission and
  // gGame. The scripted agent starts at -1, so a later value of 0 or more must come from the
  // operation under test.
  ConversationAgentOps() : mission_(std::make_unique<Mission>()), savedMission_(gMission), savedGame_(gGame) {
    game_.troops.resize(3);
    game_.troops[kConversationHero].flags = troop_flag::kHero;
    gGame = &game_;
    gMission = mission_.get();
    gConversation.partnerTroop = 0;
    gConversation.partnerAgent = 0;
    gConversation.scriptedAgent = -1;
  }
  // The body of a destructor runs before the members are destroyed, so the globals are already
  // back at their old targets when mission_ and game_ go.
  ~ConversationAgentOps() override {
    gMission = savedMission_;
    gGame = savedGame_;
    gConversation.partnerTroop = 0;
    gConversation.partnerAgent = 0;
    gConversation.scriptedAgent = -1;
  }
  // Only the troop is set. Everything else stays as allocateAgent leaves it, so the lookup by
  // troop must work on such a record.
  int32_t agentOf(int32_t troop) {
    const int32_t id = mission_->allocateAgent();
    mission_->agent(id).troop = troop;
    return id;
  }
  // Returns the first console line. Without a line break find gives npos and substr takes the
  // whole text, so a quiet run returns an empty string. Results are read from the global
  // gRegisters, which outlives the local harness.
  std::string runAgentOps(std::initializer_list<std::vector<int64_t>> statements) {
    H h;
    installMissionOperationFamilies();
    EXPECT_TRUE(h.runText(H::text(statements)));
    return h.console().substr(0, h.console().find('\n'));
  }

  Game game_;
  std::unique_ptr<Mission> mission_;
  Mission* savedMission_;
  Game* savedGame_;
};

TEST_F(ConversationAgentOps, PartnerAgent) {
  // The pool decides the indices; the agent of the higher index is the last.
  const int32_t heroA = agentOf(kConversationHero);
  const int32_t regularA = agentOf(kConversationRegular);
  const int32_t heroB = agentOf(kConversationHero);
  const int32_t regularB = agentOf(kConversationRegular);
  const int32_t lastHeroAgent = std::max(heroA, heroB);
  const int32_t regularAgent = std::max(regularA, regularB);
  // A partner agent of 0 or more is taken as it stands for a regular troop: 7 comes back although
  // no agent 7 was allocated here. Only -1 starts the search by troop, while a hero is searched
  // for even with 0.
  const struct {
    const char* name;
    int32_t partnerTroop;
    int32_t partnerAgent;
    int64_t want;
  } kPartnerAgentRows[] = {
      {"both at their start value, troop 0 not a hero", 0, 0, 0},
      {"a regular partner's own agent", kConversationRegular, 7, 7},
      {"a regular partner without an agent: the last of its troop", kConversationRegular, -1, regularAgent},
      {"a hero ignores the partner agent: the last of its troop wins", kConversationHero, 0, lastHeroAgent},
      {"no agent of the troop", 0, -1, -1},
  };
  for (const auto& c : kPartnerAgentRows) {
    gConversation.partnerTroop = c.partnerTroop;
    gConversation.partnerAgent = c.partnerAgent;
    EXPECT_EQ(runAgentOps({{op::store_conversation_agent, H::reg(1)}}), "") << c.name;
    EXPECT_EQ(gRegisters[1], c.want) << c.name;
  }
  // Without a current mission there is no pool to search, so even a hero gives -1. The destructor
  // puts the saved mission back, not this null.
  gMission = nullptr;
  gConversation.partnerTroop = kConversationHero;
  runAgentOps({{op::store_conversation_agent, H::reg(1)}});
  EXPECT_EQ(gRegisters[1], -1);
}

TEST_F(ConversationAgentOps, ScriptedAgent) {
  const int32_t agent = agentOf(kConversationRegular);
  EXPECT_EQ(runAgentOps({{op::set_conversation_speaker_agent, agent}}), "");
  EXPECT_EQ(gConversation.scriptedAgent, agent);
  // The id is cut to its low 32 bits before the check. Those of INT64_MAX are all ones, which read
  // as -1, the number the message shows.
  EXPECT_EQ(runAgentOps({{op::set_conversation_speaker_agent, INT64_MAX}}), "SCRIPT ERROR: Invalid Agent ID: -1");
  EXPECT_EQ(runAgentOps({{op::set_conversation_speaker_agent, agent + 1}}),
            "SCRIPT ERROR: Invalid Agent ID: " + std::to_string(agent + 1));
  // Both refused ids must leave the agent stored by the first call.
  EXPECT_EQ(gConversation.scriptedAgent, agent);
}

TEST_F(ConversationAgentOps, SweepOfTheFamily) {
  agentOf(kConversationHero);
  installMissionOperationFamilies();
  // The expected 2 equals the number of different operations the tests above run, so a change in
  // the family's size has to be followed here.
  EXPECT_EQ(H::sweepFamily("conversation agents"), 2);
}

}  // namespace
