// The agent query and state rows and the mission band's statements that do
// nothing, on the flat test scene with agents spawned from troops.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "base/clocks.h"
#include "campaign/game.h"
#include "mission/agent.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/mission_players.h"
#include "mission/ops/families.h"
#include "mission/test_seam.h"
#include "module/action.h"
#include "module/face.h"
#include "module/item_kind.h"
#include "module/mission_template.h"
#include "module/skin.h"
#include "module/troop.h"
#include "scene/scene_collision.h"
#include "scene/scene_object.h"
#include "scene/skeleton_instance.h"
#include "scene/sound_table.h"
#include "script/opcodes.h"
#include "script/registers.h"
#include "script/script_harness.h"
#include "settings/config.h"

namespace {

using H = ScriptHarness;

// Filled by the free function below, which has no fixture to write to. Tests clear it directly
// before the statement whose messages they check.
std::vector<MissionMessageFields> gAgentStateMessages;
void recordAgentStateMessage(const MissionMessageFields& fields) { gAgentStateMessages.push_back(fields); }

// Slots 0..3, all active and ready, listening where the test says.
class AgentStatePlayers : public MissionPlayers {
 public:
  int32_t slotCount() const override { return 4; }
  bool isActive(int32_t) const override { return true; }
  bool isReady(int32_t) const override { return true; }
  int32_t agent(int32_t) const override { return -1; }
  void setAgent(int32_t, int32_t) override {}
  uint16_t priority(int32_t) const override { return 0; }
  // Every slot listens from the same point. The sound test moves it onto the agent, so distance
  // cannot keep a player from hearing.
  Vector3 viewPosition(int32_t) const override { return listenAt; }
  Vector3 listenAt{0.0f, 0.0f, 0.0f};
};

// The count is itself the first id refused, as in the message for animation 600. It also has to
// stay above the action numbers used here, of which 490 is the highest.
constexpr int32_t kStateActionCount = 600;
constexpr int32_t kStateSoundCount = 5;
// A free slot of the pool: agents are handed out from 15 downwards.
constexpr int32_t kStateFreeSlot = 3;

// Troop 0 walks, troop 1 rides item kind 1 (a horse).
class AgentStateOps : public ::testing::Test {
 protected:
  // Builds the module tables first, then the game with its troops, then the mission and its scene,
  // since each step draws on the ones before. The message sink and the players are installed
  // before the mission exists, and the script operations last.
  void SetUp() override {
    std::vector<MissionTemplate>(1).swap(gMissionTemplates);
    gActions.assign(kStateActionCount, Action());
    gItemKinds.clear();
    gItemKinds.emplace_back();
    gItemKinds.emplace_back();
    gItemKinds[1].flags = 1;
    gItemKinds[1].hitPoints = 90;
    gFace.skins.assign(1, Skin());
    gFace.skins[0].scale = 1.0f;
    gSounds.assign(kStateSoundCount, SoundRecord());
    savedSound_ = bSound;
    // Switched on so that the sound statement has something to send; the old setting is kept and
    // restored.
    bSound = true;
    game_ = std::make_unique<Game>();
    previousGame_ = gGame;
    gGame = game_.get();
    Troop walker;
    walker.flags = troop_flag::kHero | troop_flag::kAutoEquipOff;
    walker.hitPoints = static_cast<float>(walker.maxHitPoints());
    // Copied after the walker is complete, so both troops have the same flags and hit points and
    // differ in the horse slot alone.
    Troop rider = walker;
    rider.equipment[8] = ItemSlot(1);
    game_->troops = {walker, rider};
    gAgentStateMessages.clear();
    previousSink_ = setMissionMessageSink(recordAgentStateMessage);
    // The mission side receives a pointer to a fixture member, so TearDown has to put the previous
    // players back before the fixture goes away.
    previousPlayers_ = setMissionPlayers(&players_);
    mission_ = std::make_unique<Mission>();
    previousMission_ = gMission;
    gMission = mission_.get();
    ASSERT_TRUE(setUpFlatTestScene(0));
    installMissionOperationFamilies();
  }
  void TearDown() override {
    gMission = previousMission_;
    mission_.reset();
    gGame = previousGame_;
    game_.reset();
    setMissionMessageSink(previousSink_);
    setMissionPlayers(previousPlayers_);
    bSound = savedSound_;
    gMissionTemplates.clear();
    gActions.clear();
    gItemKinds.clear();
    gFace.skins.clear();
    gSounds.clear();
  }

  int32_t spawnWalker() {
    const int32_t id = mission_->spawnTroopAgent(0);
    // A non-fatal check, because GoogleTest's ASSERT macros can be used only in functions that
    // return void. A failed spawn is reported, but its id is still returned.
    EXPECT_GE(id, 0);
    return id;
  }
  Agent& agent(int32_t id) { return mission_->agent(id); }

  // Runs the statements; the result, with the console's first line.
  bool run(std::initializer_list<std::vector<int64_t>> statements, std::string* firstLine = nullptr) {
    // The console holds the output of the latest run alone: tests expect it empty right after a
    // run that printed an error. If there is no newline, find returns npos and substr yields the
    // whole text.
    const bool r = h_.runText(H::text(statements));
    if (firstLine != nullptr) *firstLine = h_.console().substr(0, h_.console().find('\n'));
    return r;
  }
  // Register 0 after the store row (register 0 starts at -77).
  int64_t stored(std::vector<int64_t> statement) {
    // The marker makes a row that stores nothing distinguishable from one that stores 0 or -1. The
    // result of the run is dropped here, so tests that care about success call run as well.
    gRegisters[0] = -77;
    h_.runText(H::text({statement}));
    return gRegisters[0];
  }

  H h_;
  AgentStatePlayers players_;
  std::unique_ptr<Game> game_;
  std::unique_ptr<Mission> mission_;
  Game* previousGame_ = nullptr;
  Mission* previousMission_ = nullptr;
  MissionMessageSink previousSink_ = nullptr;
  MissionPlayers* previousPlayers_ = nullptr;
  bool savedSound_ = false;
};

// Pins the values a fresh agent has before a script touches it. Later tests lean on them: flag B
// starts at 1, so switching it off is visible, and a ragdoll state of 2 is the one from which a
// fall can start.
TEST_F(AgentStateOps, SpawnValuesOfTheScriptFields) {
  const Agent& a = agent(spawnWalker());
  EXPECT_EQ(a.spawnWord, 0);
  EXPECT_EQ(a.voiceVariant, -1);
  EXPECT_EQ(a.scriptWordA, -1);
  EXPECT_EQ(a.scriptFlagB, 1);
  EXPECT_EQ(a.speedFactor, 1.0f);
  EXPECT_EQ(a.scriptChoiceA, -1);
  EXPECT_EQ(a.scriptChoiceB, -1);
  EXPECT_EQ(a.placementPair, (std::array<int32_t, 2>{1, 74}));
  EXPECT_EQ(a.ragdollState, 2);
  EXPECT_EQ(a.placeOnDefaultFace, 0);
}

// Every store row of one agent field: the value set on the agent comes back;
// a rejected agent prints its id, stores nothing and stays true.
TEST_F(AgentStateOps, FieldQueriesStoreTheFieldOrNothing) {
  const int32_t id = spawnWalker();
  Agent& a = agent(id);
  // Plain numbers, not spawned agents. The rows must hand back the stored id as it is, and giving
  // each field a different value exposes a row that reads its neighbour.
  a.horse = 9;
  a.rider = 8;
  a.voiceVariant = 3;
  a.scriptWordA = 44;
  a.spawnWord = -5;
  a.killCounter = 6;
  a.woundCounter = 2;
  a.player = 1;
  a.ai.state = AgentAi::kCharge;
  a.aiDecisionWord = 12;
  a.attackState = 1;
  a.defendState = 7;
  struct FieldQueryCase {
    int32_t opcode;
    int64_t third;
    int64_t want;
  };
  // The kill count row returns wounds for any third operand other than 0, judged on all 64 bits: 1
  // << 32 has a zero low word and still selects the 2 wounds. For the remaining rows the third
  // operand is 0 and plays no part.
  const FieldQueryCase cases[] = {
      {op::agent_get_horse, 0, 9},
      {op::agent_get_rider, 0, 8},
      {op::agent_get_voice_variant, 0, 3},
      {op::agent_get_script_word_a, 0, 44},
      {op::agent_get_troop, 0, 0},
      {op::agent_get_spawn_word, 0, -5},
      {op::agent_get_kill_count, 0, 6},
      {op::agent_get_kill_count, 1, 2},
      {op::agent_get_kill_count, int64_t{1} << 32, 2},
      {op::agent_get_player, 0, 1},
      {op::agent_get_ai_state, 0, AgentAi::kCharge},
      {op::agent_get_ai_decision_word, 0, 12},
      {op::agent_get_attack_state, 0, 1},
      {op::agent_get_defend_state, 0, 7},
  };
  for (const FieldQueryCase& c : cases) {
    SCOPED_TRACE(opcodeName(c.opcode));
    EXPECT_EQ(stored({c.opcode, H::reg(0), id, c.third}), c.want);
    EXPECT_EQ(h_.console(), "");
    std::string line;
    gRegisters[0] = -77;
    // The error is reported on the console, not through the result: the statement counts as
    // successful, so a script goes on after a bad agent id.
    EXPECT_TRUE(run({{c.opcode, H::reg(0), 77, c.third}}, &line));
    EXPECT_EQ(line, "SCRIPT ERROR: Invalid Agent ID: 77");
    EXPECT_EQ(gRegisters[0], -77);
  }
}

TEST_F(AgentStateOps, PlayerAgentAndTheGamesKillCounters) {
  mission_->playerAgentId = 14;
  EXPECT_EQ(stored({op::get_player_agent, H::reg(0)}), 14);
  // The player's own counters are entries 0 and 2, the allies' are 1 and 3. A nonzero operand
  // selects the later entry of the pair, so the player row gives 5 or 4 and the ally row 2 or 1.
  game_->playerBattleCounters = {5, 2, 4, 1};
  struct KillCounterCase {
    int32_t opcode;
    int64_t which;
    int64_t want;
  };
  const KillCounterCase cases[] = {
      {op::get_player_agent_kill_count, 0, 5},
      {op::get_player_agent_kill_count, 1, 4},
      {op::get_player_agent_kill_count, int64_t{1} << 32, 4},
      {op::get_player_agent_ally_kill_count, 0, 2},
      {op::get_player_agent_ally_kill_count, -1, 1},
  };
  for (const KillCounterCase& c : cases) {
    EXPECT_EQ(stored({c.opcode, H::reg(0), c.which}), c.want) << opcodeName(c.opcode) << " " << c.which;
  }
  // Before the game object exists nothing is stored, and the row succeeds.
  gGame = nullptr;
  for (int32_t opcode : {op::get_player_agent_kill_count, op::get_player_agent_ally_kill_count}) {
    EXPECT_EQ(stored({opcode, H::reg(0), 0}), -77);
    EXPECT_TRUE(run({{opcode, H::reg(0), 0}}));
  }
  // Put back so that the rest of the fixture finds its game again.
  gGame = game_.get();
}

// The state tests on a good agent, and on ids the check rejects: -1, past
// the pool and a free slot. 1712 fails quietly; the others report the id and
// succeed.
TEST_F(AgentStateOps, StateTestsAndTheQuietActiveTest) {
  const int32_t id = spawnWalker();
  Agent& a = agent(id);
  struct StateTestCase {
    const char* name;
    int32_t lifeState;
    int32_t kind;
    int32_t controller;
    int32_t opcode;
    bool want;
  };
  // A wounded agent is neither alive nor killed, and each test accepts exactly one life state.
  // Being active means only that the slot is in use, so a killed agent still passes. Of the
  // controllers, kAiController alone counts as AI control.
  const StateTestCase cases[] = {
      {"alive", Agent::kAlive, Agent::kHuman, 0, op::agent_is_alive, true},
      {"wounded is not alive", Agent::kWounded, Agent::kHuman, 0, op::agent_is_alive, false},
      {"wounded", Agent::kWounded, Agent::kHuman, 0, op::agent_is_wounded, true},
      {"killed is not wounded", Agent::kKilled, Agent::kHuman, 0, op::agent_is_wounded, false},
      {"human", Agent::kAlive, Agent::kHuman, 0, op::agent_is_human, true},
      {"horse", Agent::kAlive, Agent::kHorse, 0, op::agent_is_human, false},
      {"ai", Agent::kAlive, Agent::kHuman, Agent::kAiController, op::agent_is_ai_controlled, true},
      {"client", Agent::kAlive, Agent::kHuman, Agent::kClientController, op::agent_is_ai_controlled, false},
      {"mission player", Agent::kAlive, Agent::kHuman, Agent::kMissionPlayerController, op::agent_is_ai_controlled,
       false},
      {"dead agents stay active", Agent::kKilled, Agent::kHuman, 0, op::agent_is_active, true},
  };
  for (const StateTestCase& c : cases) {
    // All three fields are written for each row, so no case inherits a state from the one before
    // it.
    a.lifeState = c.lifeState;
    a.creatureKind = c.kind;
    a.controller = c.controller;
    EXPECT_EQ(run({{c.opcode, id}}), c.want) << c.name;
    EXPECT_EQ(h_.console(), "") << c.name;
  }
  // Three ways of being invalid: below the range, far above it, and inside the pool but without an
  // agent.
  for (int64_t bad : {int64_t{-1}, int64_t{100000}, int64_t{kStateFreeSlot}}) {
    EXPECT_FALSE(run({{op::agent_is_active, bad}})) << bad;
    EXPECT_EQ(h_.console(), "") << bad;
    for (int32_t opcode : {op::agent_is_alive, op::agent_is_wounded, op::agent_is_human, op::agent_is_ai_controlled,
                           op::agent_is_ally, op::agent_is_on_player_side}) {
      std::string line;
      EXPECT_TRUE(run({{opcode, bad}}, &line)) << opcodeName(opcode);
      EXPECT_EQ(line, "SCRIPT ERROR: Invalid Agent ID: " + std::to_string(bad)) << opcodeName(opcode);
    }
  }
}

// 1706 asks for an ally of the player agent; 1708 for an ally or, in the
// other side modes, an enemy. Without a player agent both succeed quietly.
TEST_F(AgentStateOps, AllyAndSideTestsFollowThePlayerAgentAndTheSideMode) {
  const int32_t player = spawnWalker();
  const int32_t other = spawnWalker();
  agent(player).setTeam(0);
  agent(other).setTeam(1);
  struct SideCase {
    const char* name;
    int32_t relation;  // of team 0 toward team 1
    int32_t sideMode;
    int32_t sideFlag;
    bool ally;
    bool onSide;
  };
  // Mode 0 accepts allies. Mode 2 goes by the flag: 1 accepts allies and 0 enemies. Modes 1 and 5
  // accept enemies, whatever the flag says. A neutral team is refused in both modes it is tried
  // in. The plain ally test ignores mode and flag throughout.
  const SideCase cases[] = {
      {"ally, mode 0", 1, 0, 0, true, true},
      {"enemy, mode 0", -1, 0, 0, false, false},
      {"neutral, mode 0", 0, 0, 0, false, false},
      {"ally, mode 2 flag 1", 1, 2, 1, true, true},
      {"enemy, mode 2 flag 0", -1, 2, 0, false, true},
      {"ally, mode 2 flag 0", 1, 2, 0, true, false},
      {"enemy, mode 1", -1, 1, 0, false, true},
      {"neutral, mode 1", 0, 1, 0, false, false},
      {"enemy, mode 5", -1, 5, 1, false, true},
  };
  for (const SideCase& c : cases) {
    // The relation is written in both directions, so the result does not depend on which team's
    // table a row looks at.
    mission_->teams[0].relations[1] = c.relation;
    mission_->teams[1].relations[0] = c.relation;
    mission_->sideWords = {c.sideMode, c.sideFlag};
    mission_->playerAgentId = player;
    EXPECT_EQ(run({{op::agent_is_ally, other}}), c.ally) << c.name;
    EXPECT_EQ(run({{op::agent_is_on_player_side, other}}), c.onSide) << c.name;
    // Checked again for every row, because without a player agent the relation, mode and flag must
    // all have no influence.
    mission_->playerAgentId = -1;
    EXPECT_TRUE(run({{op::agent_is_ally, other}})) << c.name;
    EXPECT_TRUE(run({{op::agent_is_on_player_side, other}})) << c.name;
    EXPECT_EQ(h_.console(), "") << c.name;
  }
}

// Health as whole hit points (mode 1) or a percentage of the maximum in
// single precision, and the setter's clamp to 0 .. the maximum rounded down.
TEST_F(AgentStateOps, HealthStoredAndSetAsPointsOrPercentages) {
  const int32_t id = spawnWalker();
  Agent& a = agent(id);
  struct HealthCase {
    const char* name;
    float maxHealth;
    int64_t value;
    int64_t mode;
    float wantHealth;
    int64_t wantPoints;
    int64_t wantPercent;
  };
  // Rounding is downward at both steps. Setting 50 percent of 35 gives 17.5, stored as 17; reading
  // it back gives 17 / 35 = 48.57, so 48. With a maximum of 35.7 the health stops at 35, which
  // reads as 98 percent. A maximum of 0 or less gives 0 percent and no division trouble.
  const HealthCase cases[] = {
      {"half of 35", 35.0f, 50, 0, 17.0f, 17, 48},
      {"points", 35.0f, 20, 1, 20.0f, 20, 57},
      {"points above the maximum", 35.0f, 1000, 1, 35.0f, 35, 100},
      {"fractional maximum", 35.7f, 1000, 1, 35.0f, 35, 98},
      {"percent above 100", 35.0f, 150, 0, 35.0f, 35, 100},
      {"negative points", 35.0f, -4, 1, 0.0f, 0, 0},
      {"negative percent", 35.0f, -50, 0, 0.0f, 0, 0},
      {"mode 1 reads the low 32 bits", 35.0f, (int64_t{1} << 32) + 7, 1, 7.0f, 7, 20},
      {"mode 0 reads all 64 bits", 35.0f, (int64_t{1} << 32) + 7, 0, 35.0f, 35, 100},
      {"mode 2 is a percentage", 100.0f, 30, 2, 30.0f, 30, 30},
      {"lowest 64-bit value", 35.0f, INT64_MIN, 0, 0.0f, 0, 0},
      {"maximum 0", 0.0f, 50, 1, 0.0f, 0, 0},
      {"negative maximum", -5.0f, 50, 1, 0.0f, 0, 0},
  };
  for (const HealthCase& c : cases) {
    a.maxHealth = c.maxHealth;
    // None of the cases wants 1, so a setter that did nothing would be noticed.
    a.setHealth(1.0f);
    EXPECT_TRUE(run({{op::agent_set_health, id, c.value, c.mode}})) << c.name;
    EXPECT_EQ(a.health, c.wantHealth) << c.name;
    EXPECT_EQ(stored({op::store_agent_health, H::reg(0), id, 1}), c.wantPoints) << c.name;
    EXPECT_EQ(stored({op::store_agent_health, H::reg(0), id, 0}), c.wantPercent) << c.name;
    // The store row does not take this operand as 1, so it falls to the percentage like any other
    // mode.
    EXPECT_EQ(stored({op::store_agent_health, H::reg(0), id, int64_t{1} << 32}), c.wantPercent) << c.name;
  }
  a.maxHealth = 35.0f;
  a.setHealth(20.0f);
  std::string line;
  EXPECT_TRUE(run({{op::agent_set_health, 77, 5, 1}}, &line));
  EXPECT_EQ(line, "SCRIPT ERROR: Invalid Agent ID: 77");
  EXPECT_EQ(a.health, 20.0f);
}

// The setters of plain fields, each with its range: out of range (or
// negative where the row wants 0 or more) changes nothing and prints nothing.
TEST_F(AgentStateOps, FieldSettersWithTheirRanges) {
  const int32_t id = spawnWalker();
  Agent& a = agent(id);
  // Each row names one field through a pointer to member and leaves the other two null; the loop
  // compares whichever is set. This lets float, integer and byte fields share one table.
  struct SetterCase {
    const char* name;
    std::vector<int64_t> statement;
    float Agent::*floatField;
    int32_t Agent::*intField;
    uint8_t Agent::*byteField;
    double want;
  };
  const int64_t big = int64_t{1} << 32;
  // The rows run in order on one agent, and some rely on the one before: the refused -100 is seen
  // by the 1.5 left from 150. Speed factors are hundredths, while the script speed is divided by
  // 3.6, so 36 gives 10 and -18 gives -5. Flags are stored as 0 or 1 after testing all 64 bits,
  // but word B keeps the low 32, so 2^32 + 3 gives 3.
  const SetterCase cases[] = {
      {"flag a on", {op::agent_set_script_flag_a, id, 5}, nullptr, nullptr, &Agent::scriptFlagA, 1},
      {"flag a from the high word", {op::agent_set_script_flag_a, id, big}, nullptr, nullptr, &Agent::scriptFlagA, 1},
      {"flag a off", {op::agent_set_script_flag_a, id, 0}, nullptr, nullptr, &Agent::scriptFlagA, 0},
      {"no death", {op::agent_set_no_death, id, big}, nullptr, nullptr, &Agent::noDeath, 1},
      {"flag b off", {op::agent_set_script_flag_b, id, 0}, nullptr, nullptr, &Agent::scriptFlagB, 0},
      {"ground flag", {op::agent_set_ground_flag, id, -1}, nullptr, nullptr, &Agent::placeOnDefaultFace, 1},
      {"speed factor", {op::agent_set_speed_factor, id, 150}, &Agent::speedFactor, nullptr, nullptr, 1.5},
      {"negative speed factor", {op::agent_set_speed_factor, id, -100}, &Agent::speedFactor, nullptr, nullptr, 1.5},
      {"speed factor 0", {op::agent_set_speed_factor, id, 0}, &Agent::speedFactor, nullptr, nullptr, 0.0},
      {"script speed", {op::agent_set_script_speed, id, 36}, &Agent::scriptSpeed, nullptr, nullptr, 10.0},
      {"script speed negative", {op::agent_set_script_speed, id, -18}, &Agent::scriptSpeed, nullptr, nullptr, -5.0},
      {"word b low bits", {op::agent_set_script_word_b, id, big + 3}, nullptr, &Agent::scriptWordB, nullptr, 3},
  };
  for (const SetterCase& c : cases) {
    h_.runText(H::text({c.statement}));
    EXPECT_EQ(h_.console(), "") << c.name;
    if (c.floatField != nullptr) {
      EXPECT_FLOAT_EQ(a.*c.floatField, static_cast<float>(c.want)) << c.name;
    }
    if (c.intField != nullptr) {
      EXPECT_EQ(a.*c.intField, static_cast<int32_t>(c.want)) << c.name;
    }
    if (c.byteField != nullptr) {
      EXPECT_EQ(a.*c.byteField, static_cast<uint8_t>(c.want)) << c.name;
    }
  }

  // The choices: operand 2 in -2..3, the flag 0..1, the delay 0 or more.
  struct ChoiceCase {
    const char* name;
    int32_t opcode;
    int64_t choice;
    int64_t third;
    int32_t wantChoice;
    int32_t wantFlag;
    float wantDelay;
  };
  // The third operand is a flag for A and a delay in thousandths for B, so 1500 becomes 1.5. Both
  // operands are checked before anything is stored: a bad flag or a negative delay also keeps a
  // valid choice from being written.
  const ChoiceCase choices[] = {
      {"a", op::agent_set_script_choice_a, 3, 1, 3, 1, 0.0f},
      {"a low edge", op::agent_set_script_choice_a, -2, 0, -2, 0, 0.0f},
      {"a choice too low", op::agent_set_script_choice_a, -3, 0, -1, 0, 0.0f},
      {"a choice too high", op::agent_set_script_choice_a, 4, 0, -1, 0, 0.0f},
      {"a flag out of range", op::agent_set_script_choice_a, 1, 2, -1, 0, 0.0f},
      {"b", op::agent_set_script_choice_b, 2, 1500, 2, 0, 1.5f},
      {"b negative delay", op::agent_set_script_choice_b, 2, -1, -1, 0, 0.0f},
      {"b choice too high", op::agent_set_script_choice_b, 4, 10, -1, 0, 0.0f},
  };
  for (const ChoiceCase& c : choices) {
    // Reset before each row, so that -1 afterwards means the statement was refused.
    a.scriptChoiceA = -1;
    a.scriptChoiceFlagA = 0;
    a.scriptChoiceB = -1;
    a.scriptDelayB = 0.0f;
    EXPECT_TRUE(run({{c.opcode, id, c.choice, c.third}})) << c.name;
    EXPECT_EQ(h_.console(), "") << c.name;
    const bool isA = c.opcode == op::agent_set_script_choice_a;
    EXPECT_EQ(isA ? a.scriptChoiceA : a.scriptChoiceB, c.wantChoice) << c.name;
    if (isA) {
      EXPECT_EQ(a.scriptChoiceFlagA, c.wantFlag) << c.name;
    } else {
      EXPECT_FLOAT_EQ(a.scriptDelayB, c.wantDelay) << c.name;
    }
  }

  // The AI delay only for AI agents and a delay of 0 or more.
  struct AiDelayCase {
    int32_t controller;
    int64_t value;
    float want;
  };
  // Thousandths again: 250 becomes 0.25. The delay stays at 0 for a negative value and for an
  // agent that a client controls.
  for (const AiDelayCase& c : {AiDelayCase{Agent::kAiController, 250, 0.25f},
                               AiDelayCase{Agent::kAiController, -250, 0.0f},
                               AiDelayCase{Agent::kClientController, 250, 0.0f}}) {
    a.controller = c.controller;
    a.aiDelay = 0.0f;
    EXPECT_TRUE(run({{op::agent_set_ai_delay, id, c.value}}));
    EXPECT_FLOAT_EQ(a.aiDelay, c.want) << c.controller << " " << c.value;
  }
}

// The base actions and the channel animation take -1 unchecked and refuse an
// action past the action count; a channel other than 0 and 1 does nothing.
TEST_F(AgentStateOps, ActionsAreCheckedUnlessMinusOne) {
  const int32_t id = spawnWalker();
  Agent& a = agent(id);
  struct BaseActionCase {
    int32_t opcode;
    size_t index;
  };
  for (const BaseActionCase& c :
       {BaseActionCase{op::agent_set_base_action_a, 0}, BaseActionCase{op::agent_set_base_action_b, 1}}) {
    SCOPED_TRACE(opcodeName(c.opcode));
    EXPECT_TRUE(run({{c.opcode, id, 12}}));
    EXPECT_EQ(a.placementPair[c.index], 12);
    EXPECT_TRUE(run({{c.opcode, id, -1}}));
    EXPECT_EQ(a.placementPair[c.index], -1);
    EXPECT_EQ(h_.console(), "");
    std::string line;
    EXPECT_TRUE(run({{c.opcode, id, kStateActionCount}}, &line));
    EXPECT_EQ(line, "SCRIPT ERROR: Invalid Animation ID: 600");
    // The refused action leaves the -1 from the statement before it in place.
    EXPECT_EQ(a.placementPair[c.index], -1);
    // -1 in the low word only is not -1.
    EXPECT_TRUE(run({{c.opcode, id, int64_t{0xFFFFFFFF}}}, &line));
    EXPECT_EQ(line, "SCRIPT ERROR: Invalid Animation ID: -1");
  }

  // A known action, placed directly, shows whether the statement for channel 2 touched either real
  // channel.
  a.channels[1].currentAction = 40;
  EXPECT_TRUE(run({{op::agent_set_animation, id, 30, 2}}));
  EXPECT_EQ(a.channels[1].currentAction, 40);
  EXPECT_EQ(a.channels[0].currentAction, -1);
  EXPECT_EQ(h_.console(), "");
  std::string line;
  EXPECT_TRUE(run({{op::agent_set_animation, id, kStateActionCount, 1}}, &line));
  EXPECT_EQ(line, "SCRIPT ERROR: Invalid Animation ID: 600");
  EXPECT_TRUE(run({{op::agent_set_animation, id, 30, 1}}));
  EXPECT_EQ(a.channels[1].currentAction, 30);
  EXPECT_EQ(stored({op::agent_get_channel_action, H::reg(0), id, 1}), 30);
  EXPECT_TRUE(run({{op::agent_set_animation, id, 31, 0}}));
  EXPECT_EQ(stored({op::agent_get_channel_action, H::reg(0), id, 0}), 31);
  // Channels outside 0 and 1 store nothing, so the marker from stored comes back; -1 would instead
  // mean a channel without an action.
  EXPECT_EQ(stored({op::agent_get_channel_action, H::reg(0), id, 2}), -77);
  EXPECT_EQ(stored({op::agent_get_channel_action, H::reg(0), id, -1}), -77);
}

// Only the fraction of the fixed-point progress counts, with its sign.
TEST_F(AgentStateOps, AnimationProgressKeepsTheFractionOfTheFixedPointValue) {
  const int32_t id = spawnWalker();
  Agent& a = agent(id);
  const int32_t savedMultiplier = gFixedPointMultiplier;
  struct ProgressCase {
    int32_t multiplier;
    int64_t progress;
    int64_t channel;
    float want;
  };
  // The value is the remainder of progress by the multiplier, divided by the multiplier: 250 at
  // 100 leaves 50, so 0.5, and -250 gives -0.5 because the remainder takes the sign of the
  // dividend. A multiplier of 1 leaves no remainder, so the result is 0 for any progress.
  const ProgressCase cases[] = {
      {100, 250, 0, 0.5f},
      {100, 100, 1, 0.0f},
      {100, 99, 1, 0.99f},
      {1000, 1250, 0, 0.25f},
      {100, -250, 0, -0.5f},
      {100, INT64_MIN, 0, -0.08f},  // INT64_MIN ends in ...808
      {1, 12345, 0, 0.0f},
  };
  for (const ProgressCase& c : cases) {
    gFixedPointMultiplier = c.multiplier;
    // A fraction always lies between -1 and 1, so 7 cannot be mistaken for a stored result.
    a.channels[static_cast<size_t>(c.channel)].progressOverride = 7.0f;
    EXPECT_TRUE(run({{op::agent_set_animation_progress, id, c.progress, c.channel}}));
    EXPECT_FLOAT_EQ(a.channels[static_cast<size_t>(c.channel)].progressOverride, c.want) << c.progress;
  }
  gFixedPointMultiplier = 100;
  a.channels[0].progressOverride = 7.0f;
  a.channels[1].progressOverride = 7.0f;
  EXPECT_TRUE(run({{op::agent_set_animation_progress, id, 50, 2}}));
  EXPECT_EQ(a.channels[0].progressOverride, 7.0f);
  EXPECT_EQ(a.channels[1].progressOverride, 7.0f);
  // The multiplier is a global that the fixture does not restore. The checks above are non-fatal,
  // so this line is reached even after a failure.
  gFixedPointMultiplier = savedMultiplier;
}

// The direction of the upper-body action follows the attack and defence
// states; the late attack steps come from the step classifiers.
TEST_F(AgentStateOps, ActionDirectionAndLateAttackSteps) {
  const int32_t id = spawnWalker();
  Agent& a = agent(id);
  struct DirectionCase {
    const char* name;
    int32_t attackState;
    int32_t defendState;
    int32_t action;
    int64_t want;
    bool late;
  };
  // The attack state is looked at first and the defence state only when there is no attack. An
  // action of neither kind gives 0 during an attack but -1 during a defence. The late-step test
  // goes by the action alone and holds for 223, 224 and 128 with both states at 0.
  const DirectionCase cases[] = {
      {"idle", 0, 0, 215, -1, false},
      {"attack, direction 2", 1, 0, 225, 2, false},
      {"attack, no attack action", 1, 0, 12, 0, false},
      {"attack wins over defence", 1, 1, 211, 3, false},
      {"defence, direction 1", 0, 1, 355, 1, false},
      {"defence, direction 5", 0, 1, 320, 5, false},
      {"defence, no defence action", 0, 1, 12, -1, false},
      {"step four", 0, 0, 223, -1, true},
      {"step five", 0, 0, 224, -1, true},
      {"both steps", 0, 0, 128, -1, true},
  };
  for (const DirectionCase& c : cases) {
    // States and action are written directly, so combinations can be tried that starting an action
    // would not leave behind. The next test covers the route through agent_set_animation.
    a.attackState = c.attackState;
    a.defendState = c.defendState;
    a.channels[1].currentAction = c.action;
    EXPECT_EQ(stored({op::agent_get_action_direction, H::reg(0), id}), c.want) << c.name;
    EXPECT_EQ(run({{op::agent_is_in_late_attack_step, id}}), c.late) << c.name;
  }
  std::string line;
  EXPECT_TRUE(run({{op::agent_is_in_late_attack_step, 77}}, &line));
  EXPECT_EQ(line, "SCRIPT ERROR: Invalid Agent ID: 77");
}

// The attack and defence states follow the class of the action that starts
// on the upper body, and end with it; the action's direction reads from
// them. Each step starts an action, then reads 1763, 1764 and 1767.
TEST_F(AgentStateOps, UpperBodyActionsSetTheAttackAndDefenceStates) {
  const int32_t id = spawnWalker();
  // A full-body lower action above the upper body's priority stops it.
  constexpr int32_t kFullBodyAction = 14;
  gActions[kFullBodyAction].secondFlags = 80;
  gActions[kFullBodyAction].flags = action_flag::kFullBody;
  struct ActionClassStep {
    const char* name;
    int32_t channel;
    int32_t action;
    int64_t attack;
    int64_t defend;
    int64_t direction;
  };
  // The steps form one sequence on one agent, and each starts from what the last left. The
  // lower-body attack 215 thus still reads defence and direction 1 from action 355. Reordering or
  // removing a step changes what the following ones expect.
  const ActionClassStep steps[] = {
      {"attack 225, direction 2", 1, 225, 1, 0, 2},
      {"attack 211, direction 3", 1, 211, 1, 0, 3},
      {"defence 355, direction 1", 1, 355, 0, 1, 1},
      {"a lower-body attack leaves the upper body's state", 0, 215, 0, 1, 1},
      {"defence 320, direction 5", 1, 320, 0, 1, 5},
      {"an action of neither kind", 1, 12, 0, 0, -1},
      {"attack 490 again", 1, 490, 1, 0, 0},
      {"a stop ends the attack", 1, -1, 0, 0, -1},
      {"attack 206 again", 1, 206, 1, 0, 2},
      {"a full-body lower action stops it", 0, kFullBodyAction, 0, 0, -1},
  };
  for (const ActionClassStep& c : steps) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(run({{op::agent_set_animation, id, c.action, c.channel}}));
    EXPECT_EQ(stored({op::agent_get_attack_state, H::reg(0), id}), c.attack);
    EXPECT_EQ(stored({op::agent_get_defend_state, H::reg(0), id}), c.defend);
    EXPECT_EQ(stored({op::agent_get_action_direction, H::reg(0), id}), c.direction);
  }
}

// The AI decision stores the state it chose in the decision word; a state
// set by a script afterwards leaves the word alone.
TEST_F(AgentStateOps, TheAiDecisionStoresItsChoice) {
  const int32_t id = spawnWalker();
  EXPECT_EQ(stored({op::agent_get_ai_decision_word, H::reg(0), id}), 0);
  // Not alarmed: the agent decides to stand idle.
  EXPECT_TRUE(run({{op::agent_start_thinking, id}}));
  EXPECT_EQ(stored({op::agent_get_ai_state, H::reg(0), id}), AgentAi::kIdle);
  EXPECT_EQ(stored({op::agent_get_ai_decision_word, H::reg(0), id}), AgentAi::kIdle);
  // The script changes the current state to retreat. The decision word still says idle, so the two
  // rows can be seen to read different fields.
  EXPECT_TRUE(run({{op::agent_set_ai_state, id, AgentAi::kRetreat, 0}}));
  EXPECT_EQ(stored({op::agent_get_ai_state, H::reg(0), id}), AgentAi::kRetreat);
  EXPECT_EQ(stored({op::agent_get_ai_decision_word, H::reg(0), id}), AgentAi::kIdle);
}

// The animation time scale multiplies the time step of the agent's skeleton
// animation when the scene steps its objects.
TEST_F(AgentStateOps, AnimationTimeScaleStretchesTheSkeletonStep) {
  const int32_t fast = spawnWalker();
  const int32_t plain = spawnWalker();
  const int32_t held = spawnWalker();
  const int64_t m = gFixedPointMultiplier;
  // Factors are given in units of the current fixed-point multiplier, so 2 * m means 2.0 whatever
  // the multiplier is. The third agent gets -1.0, which stops its animation and does not run it
  // backwards.
  EXPECT_TRUE(run({{op::agent_set_animation_time_scale, fast, 2 * m}, {op::agent_set_animation_time_scale, held, -m}}));
  for (int32_t id : {fast, plain, held}) {
    ASSERT_NE(agent(id).visual, nullptr);
    ASSERT_NE(agent(id).visual->skeleton, nullptr);
    // Done before the step, so the channel time read afterwards comes from that one update: 0.25 x
    // 2 = 0.5, 0.25 unscaled, and 0 for the negative factor.
    agent(id).visual->skeleton->resetChannels();
  }
  mission_->sceneCollision->update(0.25f);
  struct TimeScaleCase {
    int32_t agent;
    float time;
  };
  for (const TimeScaleCase& c : {TimeScaleCase{fast, 0.5f}, TimeScaleCase{plain, 0.25f}, TimeScaleCase{held, 0.0f}}) {
    const SkeletonInstance& skeleton = *agent(c.agent).visual->skeleton;
    ASSERT_FALSE(skeleton.channels.empty());
    EXPECT_FLOAT_EQ(skeleton.channels[0].time, c.time) << "agent " << c.agent;
  }
}

TEST_F(AgentStateOps, RagdollFallOnlyFromTheStandingState) {
  const int32_t id = spawnWalker();
  Agent& a = agent(id);
  // 2 is the state an agent spawns in. From the others the statement still succeeds, but changes
  // neither the state nor the flag.
  for (int32_t state : {2, 0, 3, 4}) {
    a.ragdollState = state;
    a.ragdollFlag = 0;
    EXPECT_TRUE(run({{op::agent_start_ragdoll_fall, id}}));
    EXPECT_EQ(a.ragdollState, state == 2 ? Agent::kRagdollFallen : state) << state;
    EXPECT_EQ(a.ragdollFlag, state == 2 ? 1 : 0) << state;
  }
}

// The life timer counts from the spawn and again from the death, rounded
// with an exact half down.
TEST_F(AgentStateOps, LifeSecondsRoundHalfDown) {
  const int32_t id = spawnWalker();
  struct LifeCase {
    float advance;
    int64_t want;
  };
  // The advances add up: after 2.5 the exact half goes down to 2, 2.75 gives 3, and 3.25 gives 3.
  for (const LifeCase& c : {LifeCase{0.0f, 0}, LifeCase{2.5f, 2}, LifeCase{0.25f, 3}, LifeCase{0.5f, 3}}) {
    advanceMissionTestClock(c.advance);
    EXPECT_EQ(stored({op::agent_get_life_seconds, H::reg(0), id}), c.want) << c.advance;
  }
  EXPECT_TRUE(run({{op::agent_kill, id}}));
  // The clock has not moved since the death, so a timer restarted by it reads 0. Had it kept
  // counting from the spawn, it would still say 3.
  EXPECT_EQ(stored({op::agent_get_life_seconds, H::reg(0), id}), 0);
}

// Killing by script: an alive agent dies even with the no-death flag set (and
// keeps its slot); a dead or wounded agent is left alone; a horse carrying a
// rider dies with the rider's cells, anything else with -10000 three times.
TEST_F(AgentStateOps, KillByScript) {
  const int32_t id = spawnWalker();
  Agent& a = agent(id);
  a.noDeath = 1;
  EXPECT_TRUE(run({{op::agent_is_alive, id}}));
  gAgentStateMessages.clear();
  EXPECT_TRUE(run({{op::agent_kill, id}}));
  EXPECT_FALSE(run({{op::agent_is_alive, id}}));
  EXPECT_TRUE(run({{op::agent_is_active, id}}));
  // The flag is cleared as part of the kill, so a script that wants the protection again has to
  // set it anew.
  EXPECT_EQ(a.noDeath, 0);
  EXPECT_NE(a.lifeState, Agent::kAlive);
  EXPECT_EQ(h_.console(), "");
  ASSERT_EQ(gAgentStateMessages.size(), 1u);
  const MissionMessageFields& death = gAgentStateMessages[0];
  EXPECT_EQ(death.kind, 13);
  EXPECT_EQ(death.ints[0], id);
  EXPECT_EQ(death.ints[1], -1) << "no killer";
  EXPECT_EQ(death.ints[2], 0);
  EXPECT_EQ(death.ints[5], -10000);
  EXPECT_EQ(death.ints[6], -10000);
  EXPECT_EQ(death.ints[7], -10000);

  for (int32_t state : {Agent::kKilled, Agent::kWounded}) {
    a.lifeState = state;
    // Cleared for each state so that a second death message would be seen; a repeated kill must
    // not announce the death again.
    gAgentStateMessages.clear();
    EXPECT_TRUE(run({{op::agent_kill, id}}));
    EXPECT_TRUE(gAgentStateMessages.empty()) << state;
    EXPECT_EQ(a.lifeState, state);
  }

  const int32_t rider = mission_->spawnTroopAgent(1);
  ASSERT_GE(rider, 0);
  const int32_t horse = mission_->lastSpawnedHorse();
  ASSERT_GE(horse, 0);
  // Distinct values that can be recognised in the message. They are set on the rider, not on the
  // horse that is killed, to show whose cells are sent.
  agent(rider).gridCell = {7, 8, 9};
  gAgentStateMessages.clear();
  EXPECT_TRUE(run({{op::agent_kill, horse}}));
  // Only the first message is examined, since the death of a mounted horse may be followed by
  // others.
  ASSERT_FALSE(gAgentStateMessages.empty());
  EXPECT_EQ(gAgentStateMessages[0].kind, 13);
  EXPECT_EQ(gAgentStateMessages[0].ints[0], horse);
  EXPECT_EQ(gAgentStateMessages[0].ints[5], 7);
  EXPECT_EQ(gAgentStateMessages[0].ints[6], 8);
  EXPECT_EQ(gAgentStateMessages[0].ints[7], 9);
  EXPECT_TRUE(run({{op::agent_is_alive, rider}})) << "the rider lives on";
}

// 1750 plays an agent sound in its flagged form; a sound the table lacks is
// refused with its message.
TEST_F(AgentStateOps, PlaySoundSendsTheFlaggedAgentSound) {
  const int32_t id = spawnWalker();
  players_.listenAt = static_cast<Vector3>(agent(id).position);
  gAgentStateMessages.clear();
  EXPECT_TRUE(run({{op::agent_play_sound, id, 2}}));
  // The players class reports four slots, yet three messages are sent: slot 0 gets none.
  ASSERT_EQ(gAgentStateMessages.size(), 3u) << "slots 1..3";
  EXPECT_EQ(gAgentStateMessages[0].kind, 52);
  EXPECT_EQ(gAgentStateMessages[0].ints[0], id);
  EXPECT_EQ(gAgentStateMessages[0].ints[1], 2);
  gAgentStateMessages.clear();
  std::string line;
  // The table has ids 0 to 4, so its size is the first id past the end. The refusal is printed,
  // nothing is sent and the statement still succeeds.
  EXPECT_TRUE(run({{op::agent_play_sound, id, kStateSoundCount}}, &line));
  EXPECT_EQ(line, "SCRIPT ERROR: Invalid Sound ID: 5");
  EXPECT_TRUE(gAgentStateMessages.empty());
}

TEST_F(AgentStateOps, MissionBandNoOpsSucceedQuietly) {
  const int32_t expected[] = {1789, 1808, 1822, 1823, 1882, 1885, 1886, 1887, 1960, 1961, 1964, 1965,
                              1968, 1975, 1978, 1980, 1981, 1982, 1983, 1984, 1985, 1986, 1987, 1988,
                              1989, 1990, 1991, 1992, 1993, 1994, 1995, 1996, 1997, 1998, 1999};
  for (int32_t opcode : expected) {
    EXPECT_EQ(operationFamilyOf(opcode), "mission band no-ops") << opcode;
    // Given operands although the rows do nothing, to show that they are accepted without
    // complaint.
    EXPECT_TRUE(run({{opcode, 1, 2, 3}})) << opcode;
    EXPECT_EQ(h_.console(), "") << opcode;
  }
  int32_t count = 0;
  // The list above shows that these opcodes belong to the family. Counting over the whole band
  // shows that no other opcode from 1700 to 1999 does, so an addition has to change both the list
  // and the total.
  for (int32_t opcode = 1700; opcode <= 1999; ++opcode) count += operationFamilyOf(opcode) == "mission band no-ops";
  EXPECT_EQ(count, 35);
}

TEST_F(AgentStateOps, SweepsWithoutAndWithAgents) {
  // The sweep's result is compared with the size of the family; the 35 agrees with the count in
  // the test above. It is expected to be the same with no agents, with agents and with no mission,
  // so no row may depend on any of these being there.
  EXPECT_EQ(H::sweepFamily("agent queries and state"), 45);
  EXPECT_EQ(H::sweepFamily("mission band no-ops"), 35);
  std::vector<int64_t> ids;
  ids.push_back(spawnWalker());
  ids.push_back(spawnWalker());
  // The rider brings its horse along, so the ids cover walkers, a mounted human and a horse. The
  // horse's id has to be read before another spawn replaces it.
  ids.push_back(mission_->spawnTroopAgent(1));
  ids.push_back(mission_->lastSpawnedHorse());
  mission_->playerAgentId = static_cast<int32_t>(ids[0]);
  EXPECT_EQ(H::sweepFamily("agent queries and state", ids), 45);
  EXPECT_EQ(H::sweepFamily("mission band no-ops", ids), 35);
  // Without a mission at all.
  gMission = nullptr;
  EXPECT_EQ(H::sweepFamily("agent queries and state"), 45);
  // Restored so that the fixture's mission is the current one again when the test ends.
  gMission = mission_.get();
}

}  // namespace
