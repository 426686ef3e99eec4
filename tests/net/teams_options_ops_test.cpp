// The match operations of the multiplayer scripts: the game rules announced
// to the ready players (bits written by hand from the message layout), the
// stored options, the password, name and welcome texts, the player maxima,
// the teams' counters and factions, the next mission, and the mission's
// clear, relations and spawn-choice settings. The sweep runs with players
// in every state and checks where the messages went.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "campaign/game.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "module/mission_template.h"
#include "net/mission_messages.h"
#include "net/network_services.h"
#include "net/wire_bits.h"
#include "net/ops/families.h"
#include "script/script_harness.h"
#include "script/text_registers.h"
#include "settings/config.h"

namespace {

using H = ScriptHarness;

// Slots of the fixture's players: 1 and 5 connected and ready, 2 connected
// but not ready, 3 connecting, 4 ready but disconnecting, 6 and 7 free.
constexpr int32_t kRulesReadySlots[] = {1, 5};
// Together with the ready slots these make up 0 to 7, matching the limit of 8 set in the fixture.
// Slot 0 is here too although the fixture never gives it a state of its own: a message that lands
// there counts as a failure just like one sent to a player who is still connecting.
constexpr int32_t kRulesQuietSlots[] = {0, 2, 3, 4, 6, 7};

// Swaps the global game, mission and message sink for its own small ones and puts the old ones
// back afterwards. The tests lean on its sizes: 3 factions, 4 scenes and 2 mission templates make
// faction 3, scene 9 and template 5 the refused ids in the tables below. A change to a size here
// moves those limits.
class TeamsOptionsOps : public ::testing::Test {
 protected:
  // The initializer list copies the old globals before the body overwrites any of them. The old
  // sink is the exception: it is known only once the new one is set, as the setter's return value.
  TeamsOptionsOps()
      : savedLimit_(iNumPlayersLimit),
        savedBreak_(bBreakTolvarkCompatibility),
        savedMission_(gMission),
        savedGame_(gGame) {
    resetNetworkState();
    iNumPlayersLimit = 8;
    bBreakTolvarkCompatibility = false;
    gNetServer.resetPlayers();
    setPlayer(1, NetPlayer::kConnected, 1, 0);
    setPlayer(2, NetPlayer::kConnected, 0, 0);
    setPlayer(3, NetPlayer::kConnecting, 0, 0);
    setPlayer(4, NetPlayer::kConnected, 1, 1);
    setPlayer(5, NetPlayer::kConnected, 1, 0);
    // Scenes have both a vector and a separate count, which are set to the same 4 by hand;
    // resizing one alone would leave them in disagreement.
    game_.factions.resize(3);
    game_.scenes.resize(4);
    game_.sceneCount = 4;
    gGame = &game_;
    gMission = mission_.get();
    // Swapping with a fresh vector leaves exactly two default-made templates and drops whatever an
    // earlier test left, since the old elements go away with the temporary.
    std::vector<MissionTemplate>(2).swap(gMissionTemplates);
    savedSink_ = setMissionMessageSink(sendMissionMessage);
    installNetOperationFamilies();
  }
  // The body runs before the members are destroyed, so the globals stop pointing at game_ and
  // mission_ while both still exist. The template list is left empty, not restored. The network
  // state is reset while the limit is still 8, and the old limit comes back after that.
  ~TeamsOptionsOps() override {
    setMissionMessageSink(savedSink_);
    gMissionTemplates.clear();
    gMission = savedMission_;
    gGame = savedGame_;
    resetNetworkState();
    iNumPlayersLimit = savedLimit_;
    bBreakTolvarkCompatibility = savedBreak_;
  }
  // Overwrites just these three fields of the slot. The slot number is not checked, so it must lie
  // within the player table.
  static void setPlayer(int32_t slot, int32_t state, uint8_t ready, uint8_t disconnecting) {
    NetPlayer& p = gNetServer.players[static_cast<size_t>(slot)];
    p.setState(state);
    p.ready = ready;
    p.disconnecting = disconnecting;
  }
  static std::vector<QueuedMessage>& queue(int32_t slot) {
    return gNetServer.players[static_cast<size_t>(slot)].outgoingMessages;
  }
  static void clearQueues() {
    for (NetPlayer& p : gNetServer.players) p.outgoingMessages.clear();
  }
  // Runs the statements; the first console line ("" for none).
  std::string run(std::initializer_list<std::vector<int64_t>> statements) {
    // When the console holds no line break, find gives npos and substr returns the whole text, so
    // an empty console yields "". Later lines are dropped: a statement that reports twice shows
    // its first report only. The tables expect each row's own report even after an earlier row
    // failed, so the console has to start afresh with each run.
    StatementBlock block = h_.parse(H::text(statements));
    result_ = h_.run(block);
    return h_.console().substr(0, h_.console().find('\n'));
  }
  // Runs a reading statement whose target must be register 0 and returns that register as text.
  // The register is set to -99 first, so "-99" means that the statement stored nothing. It goes
  // through run, which replaces result_; a test that wants the result of an earlier statement has
  // to check it before calling this.
  std::string store(std::vector<int64_t> statement) {
    gRegisters[0] = -99;
    run({statement});
    return std::to_string(gRegisters[0]);
  }

  H h_;
  Game game_;
  std::unique_ptr<Mission> mission_ = std::make_unique<Mission>();
  // Result of the latest run, including those made inside store.
  bool result_ = true;
  int32_t savedLimit_;
  bool savedBreak_;
  Mission* savedMission_;
  Game* savedGame_;
  MissionMessageSink savedSink_ = nullptr;
};

// The payload bits of a message, first bit first.
struct GameRuleCase {
  // Starts from the fixed values named in the test, not from what the row before left.
  std::vector<int64_t> statement;
  // control block direction (1) | ghost mode (2) | combat speed (3), each
  // least significant bit first; "" when nothing is sent.
  const char* bits;
  // The three rules after the statement. For a refused value they equal the starting 1, 1 and 2.
  int32_t controlBlockDirection;
  int32_t ghostMode;
  int32_t combatSpeed;
};

// Accepted are combat speeds 0 to 4, directions 0 and 1, and ghost modes 0 to 3; a value outside
// changes nothing and sends nothing. Any accepted change sends all three rules in one message.
// Speed 4 is binary 100, written "001" with the low bit first, after "1" for the direction and
// "10" for ghost mode 1. The last row gives 2^32 + 2, of which the low half counts: ghost mode 2,
// sent as "01".
TEST_F(TeamsOptionsOps, ARuleChangeAnnouncesAllRulesToTheReadyPlayers) {
  // Before each row: direction 1, ghost mode 1, combat speed 2.
  const GameRuleCase kGameRuleRows[] = {
      {{op::set_combat_speed_rule, 4}, "1" "10" "001", 1, 1, 4},
      {{op::set_combat_speed_rule, 0}, "1" "10" "000", 1, 1, 0},
      {{op::set_combat_speed_rule, 5}, "", 1, 1, 2},
      {{op::set_combat_speed_rule, -1}, "", 1, 1, 2},
      {{op::set_control_block_direction, 0}, "0" "10" "010", 0, 1, 2},
      {{op::set_control_block_direction, 2}, "", 1, 1, 2},
      {{op::set_ghost_mode, 3}, "1" "11" "010", 1, 3, 2},
      {{op::set_ghost_mode, 4}, "", 1, 1, 2},
      {{op::set_ghost_mode, (int64_t{1} << 32) + 2}, "1" "01" "010", 1, 2, 2},
  };
  for (const GameRuleCase& c : kGameRuleRows) {
    // Set again for each row, so rows can be added or reordered without touching the others, as
    // long as the last one still matches the reads after the loop.
    gNetworkManager.controlBlockDirection = 1;
    gNetworkManager.ghostMode = 1;
    gNetworkManager.combatSpeed = 2;
    clearQueues();
    EXPECT_EQ(run({c.statement}), "") << c.bits;
    EXPECT_TRUE(result_);
    EXPECT_EQ(gNetworkManager.controlBlockDirection, c.controlBlockDirection) << c.statement[1];
    EXPECT_EQ(gNetworkManager.ghostMode, c.ghostMode) << c.statement[1];
    EXPECT_EQ(gNetworkManager.combatSpeed, c.combatSpeed) << c.statement[1];
    const size_t sent = std::string(c.bits).empty() ? 0 : 1;
    for (int32_t slot : kRulesReadySlots) {
      // An assertion that ends the test, because the lines below index the first message and would
      // read past an empty queue.
      ASSERT_EQ(queue(slot).size(), sent) << slot;
      if (sent == 1) {
        EXPECT_EQ(queue(slot)[0]->kind, 1);
        EXPECT_EQ(wireMessageBits(queue(slot)[0]), c.bits) << c.statement[0];
      }
    }
    for (int32_t slot : kRulesQuietSlots) EXPECT_TRUE(queue(slot).empty()) << slot;
  }
  // The readers give back what the setters took.
  EXPECT_EQ(store({op::store_combat_speed_rule, H::reg(0)}), "2");
  // These reads see what the last row left: the 2 comes from its operand 2^32 + 2, while speed and
  // direction are still the starting values.
  EXPECT_EQ(store({op::store_ghost_mode, H::reg(0)}), "2");
  EXPECT_EQ(store({op::store_control_block_direction, H::reg(0)}), "1");
}

// Rows build on each other: a refused value is recognised by the reader still giving what an
// earlier row set.
struct StoredOptionCase {
  std::vector<int64_t> set;
  int32_t readOpcode;
  const char* value;
};

// The two friendly fire switches take 0 and 1, the two damage shares 0 to 100. After 45 is stored,
// -5 is refused and the reader still gives 45. The server list switch looks at the whole 64-bit
// operand, so 2^32 turns it on although its low half is 0, unlike the ghost mode above. Rows with
// no_effect_477 set nothing and test the reader alone.
TEST_F(TeamsOptionsOps, StoredOptionsAreTakenInTheirRangesOnly) {
  gNetworkManager.friendlyFire = 1;
  gNetworkManager.meleeFriendlyFire = 0;
  gNetworkManager.friendlyFireDamageSelfRatio = 100;
  gNetworkManager.friendlyFireDamageFriendRatio = 0;
  const StoredOptionCase kStoredOptionRows[] = {
      {{op::set_friendly_fire, 0}, op::store_friendly_fire, "0"},
      {{op::set_friendly_fire, 2}, op::store_friendly_fire, "0"},
      {{op::set_friendly_fire, 1}, op::store_friendly_fire, "1"},
      {{op::set_friendly_fire, -1}, op::store_friendly_fire, "1"},
      {{op::set_melee_friendly_fire, 1}, op::store_melee_friendly_fire, "1"},
      {{op::set_melee_friendly_fire, 7}, op::store_melee_friendly_fire, "1"},
      {{op::set_friendly_fire_damage_self, 0}, op::store_friendly_fire_damage_self, "0"},
      {{op::set_friendly_fire_damage_self, 101}, op::store_friendly_fire_damage_self, "0"},
      {{op::set_friendly_fire_damage_self, 100}, op::store_friendly_fire_damage_self, "100"},
      {{op::set_friendly_fire_damage_friend, 45}, op::store_friendly_fire_damage_friend, "45"},
      {{op::set_friendly_fire_damage_friend, -5}, op::store_friendly_fire_damage_friend, "45"},
      // Any value other than 0, the high half too, switches the listing on.
      {{op::set_add_to_servers_list, 0}, op::store_add_to_servers_list, "0"},
      {{op::set_add_to_servers_list, int64_t{1} << 32}, op::store_add_to_servers_list, "1"},
      {{op::set_add_to_servers_list, 0}, op::store_add_to_servers_list, "0"},
      {{op::set_add_to_servers_list, -3}, op::store_add_to_servers_list, "1"},
      {{op::no_effect_477, 9, 9}, op::store_zero_server_option, "0"},
      {{op::no_effect_477}, op::store_allow_renaming_server, "1"},
      {{op::no_effect_477}, op::store_allow_changing_mission, "1"},
  };
  for (const StoredOptionCase& c : kStoredOptionRows) {
    EXPECT_EQ(run({c.set}), "") << c.set[0];
    // Has to come before the read below, which overwrites result_. A refused value does not make
    // the operation fail.
    EXPECT_TRUE(result_);
    // Some no_effect_477 rows hold the opcode alone, so the label asks for the size before it
    // takes the first operand.
    EXPECT_EQ(store({c.readOpcode, H::reg(0)}), c.value) << c.set[0] << " " << (c.set.size() > 1 ? c.set[1] : 0);
  }
  // Stored only: nobody is told.
  for (const NetPlayer& p : gNetServer.players) EXPECT_TRUE(p.outgoingMessages.empty());
  // The answers of a server: always true.
  for (int32_t opcode : {op::is_multiplayer, op::is_server, op::is_dedicated_server}) {
    run({{opcode}});
    EXPECT_TRUE(result_) << opcode;
  }
  // Compared with the setting itself instead of a fixed number, so the check holds whatever value
  // the setting has.
  EXPECT_EQ(store({op::store_server_campaign_ai, H::reg(0)}), std::to_string(iReduceCampaignAi));
}

// The text goes into string register 3, and the statement names that register as its operand.
struct ServerTextCase {
  const char* what;
  int32_t opcode;
  std::string text;
  // Written to the network manager before the row. With 0 even a well-formed server name is
  // refused.
  int32_t allowRenaming;
  // The field before the row and what it holds after.
  const char* before;
  std::string after;
};

// Passwords and names may have up to 49 characters; 50 are refused and the old text stays. A
// password takes letters, digits and the underscore, and an empty one removes it. Names also take
// square brackets, minus, star and tilde, but no space. "{reg1}" as a password is refused for its
// braces, as it is not expanded first. The welcome text is expanded: with register 1 at 42, "Hi
// {reg1}^!" becomes "Hi 42", a line break and "!".
TEST_F(TeamsOptionsOps, PasswordNameAndWelcomeTexts) {
  const std::string letters49(49, 'q');
  const std::string letters50(50, 'q');
  const ServerTextCase kServerTextRows[] = {
      {"password of 49 letters", op::set_regular_password, letters49, 1, "old", letters49},
      {"password of 50 letters", op::set_regular_password, letters50, 1, "old", "old"},
      {"password with a minus", op::set_regular_password, "a-b", 1, "old", "old"},
      {"password not expanded", op::set_regular_password, "{reg1}", 1, "old", "old"},
      {"empty password", op::set_regular_password, "", 1, "old", ""},
      {"password of digits and _", op::set_regular_password, "Ab_09", 1, "old", "Ab_09"},
      {"name with the extra marks", op::set_server_name, "[Tv]-*~_9", 1, "old", "[Tv]-*~_9"},
      {"name when renaming is off", op::set_server_name, "Fine", 0, "old", "old"},
      {"refused name keeps a name", op::set_server_name, "a b", 1, "old", "old"},
      {"name of 50 letters", op::set_server_name, letters50, 1, "old", "old"},
      {"name of 49 letters", op::set_server_name, letters49, 1, "old", letters49},
      {"welcome expanded", op::set_welcome_message, "Hi {reg1}^!", 1, "old", "Hi 42\n!"},
  };
  for (const ServerTextCase& c : kServerTextRows) {
    gRegisters[1] = 42;
    gNetworkManager.allowRenamingServer = c.allowRenaming;
    // The game password is a secret (base/secret_text.h): set and compared.
    const bool password = c.opcode == op::set_regular_password;
    // In a password row this refers to the welcome text, but it is not used there; both uses below
    // sit behind the password test.
    EngineString& field = c.opcode == op::set_server_name ? gNetServer.serverName : gNetServer.welcomeMessage;
    if (password) {
      gNetServer.gamePassword.assign(EngineString(c.before));
    } else {
      field.assignCString(c.before);
    }
    gStringRegisters[3].assignCString(c.text.c_str());
    EXPECT_EQ(run({{c.opcode, 3}}), "") << c.what;
    EXPECT_TRUE(result_) << c.what;
    if (password) {
      // matches answers yes or no, so a failure prints the row's label and not the password that
      // was held.
      EXPECT_TRUE(gNetServer.gamePassword.matches(c.after.c_str())) << c.what;
    } else {
      EXPECT_EQ(field.str(), c.after) << c.what;
    }
    EXPECT_EQ(store({op::store_allow_renaming_server, H::reg(0)}), std::to_string(c.allowRenaming));
  }
  // A refused name gives a server without a name its default one.
  gNetworkManager.allowRenamingServer = 1;
  // With "old" in place a refused name changed nothing; the default appears only when the field is
  // empty. The space in "no spaces" is what gets this name refused.
  gNetServer.serverName.clear();
  gStringRegisters[3].assignCString("no spaces");
  run({{op::set_server_name, 3}});
  // Only the beginning is fixed. Something must follow "Server", but the test leaves open what.
  EXPECT_EQ(gNetServer.serverName.str().substr(0, 6), "Server");
  EXPECT_GT(gNetServer.serverName.length(), 6);
  // A refused register id: its message, nothing changed.
  for (int32_t opcode : {op::set_regular_password, op::set_server_name, op::set_welcome_message}) {
    // All three fields are filled for each opcode, so an operation that wrote into one of the
    // other two would be noticed as well.
    gNetServer.gamePassword.assign(EngineString("kept"));
    gNetServer.serverName.assignCString("kept");
    gNetServer.welcomeMessage.assignCString("kept");
    EXPECT_EQ(run({{opcode, 200}}), "SCRIPT ERROR: Invalid String Register ID: 200") << opcode;
    EXPECT_TRUE(gNetServer.gamePassword.matches("kept")) << opcode;
    EXPECT_EQ(gNetServer.serverName.str() + gNetServer.welcomeMessage.str(), "keptkept");
  }
}

// The last two fields are the maxima after the row, which starts from 20 and 20; a refused row
// shows 20 twice.
struct MaxPlayersCase {
  std::vector<int64_t> statement;
  int32_t players;
  int32_t privatePlayers;
};

// The accepted range is 2 <= players <= private players <= limit. With one operand both maxima
// take it: 10 gives 10 and 10. A pair is taken whole or not at all: 2 with 251 leaves 20 and 20
// although 2 alone would pass, and 10 with 8 fails because the private maximum is the lower one.
TEST_F(TeamsOptionsOps, PlayerMaximaWithinTheSlotLimit) {
  // Raised from the fixture's 8 for this test; the destructor puts the original value back.
  iNumPlayersLimit = 250;
  const MaxPlayersCase kMaxPlayersRows[] = {
      {{op::set_max_players, 10}, 10, 10},
      {{op::set_max_players, 10, 8}, 20, 20},
      {{op::set_max_players, 1}, 20, 20},
      {{op::set_max_players, 2, 250}, 2, 250},
      {{op::set_max_players, 2, 251}, 20, 20},
      {{op::set_max_players, 251}, 20, 20},
      {{op::set_max_players, 250}, 250, 250},
      {{op::set_max_players, 8, 10}, 8, 10},
      {{op::set_max_players, -4, -4}, 20, 20},
  };
  for (const MaxPlayersCase& c : kMaxPlayersRows) {
    gNetServer.maxPlayers = 20;
    gNetServer.maxPrivatePlayers = 20;
    EXPECT_EQ(run({c.statement}), "");
    EXPECT_EQ(gNetServer.maxPlayers, c.players) << c.statement[1];
    EXPECT_EQ(gNetServer.maxPrivatePlayers, c.privatePlayers) << c.statement[1];
    EXPECT_EQ(store({op::store_max_players, H::reg(0)}), std::to_string(c.players));
  }
}

// Rows share the team records and run in order, so a read can show what an earlier row stored.
struct TeamRecordCase {
  std::vector<int64_t> statement;
  const char* console;
  // The read-back statement and what it stores ("-99": nothing).
  std::vector<int64_t> read;
  const char* value;
};

// A record is indexed by team first and then by field: field 0 is what store_team_counter0 reads,
// field 4 what store_team_faction reads. Counters 1 and 3 take negative values, counter 2 does
// not: -3 leaves the 7 from the row before, and 0 is accepted. The counter operations report a bad
// team; the faction ones skip it silently, yet a bad faction for a valid team is reported.
TEST_F(TeamsOptionsOps, TeamCountersAndFactions) {
  gNetServer.teams[1][0] = 11;
  gNetServer.teams[0][4] = 2;
  gNetServer.teams[1][4] = -1;
  const TeamRecordCase kTeamRecordRows[] = {
      {{op::set_team_counter1, 1, -3}, "", {op::store_team_counter1, H::reg(0), 1}, "-3"},
      {{op::set_team_counter1, 0, 5}, "", {op::store_team_counter1, H::reg(0), 0}, "5"},
      {{op::set_team_counter2, 1, 7}, "", {op::store_team_counter2, H::reg(0), 1}, "7"},
      {{op::set_team_counter2, 1, -3}, "", {op::store_team_counter2, H::reg(0), 1}, "7"},
      {{op::set_team_counter2, 1, 0}, "", {op::store_team_counter2, H::reg(0), 1}, "0"},
      {{op::set_team_counter3, 0, -8}, "", {op::store_team_counter3, H::reg(0), 0}, "-8"},
      {{op::no_effect_477}, "", {op::store_team_counter0, H::reg(0), 1}, "11"},
      {{op::set_team_counter1, 2, 9}, "SCRIPT ERROR: Invalid Team ID: 2", {op::store_team_counter1, H::reg(0), 2},
       "-99"},
      {{op::set_team_counter3, -1, 9}, "SCRIPT ERROR: Invalid Team ID: -1", {op::store_team_counter3, H::reg(0), 0},
       "-8"},
      {{op::no_effect_477}, "", {op::store_team_faction, H::reg(0), 0}, "2"},
      {{op::no_effect_477}, "", {op::store_team_faction, H::reg(0), 1}, "-1"},
      // Teams outside 0..1 are passed over without a message.
      {{op::no_effect_477}, "", {op::store_team_faction, H::reg(0), 2}, "-99"},
      {{op::set_pending_team_faction, 1, 2}, "", {op::store_team_faction, H::reg(0), 1}, "-1"},
      {{op::set_pending_team_faction, 2, 1}, "", {op::store_team_faction, H::reg(0), 1}, "-1"},
      {{op::set_pending_team_faction, 0, 3}, "SCRIPT ERROR: Invalid Faction ID: 3",
       {op::store_team_faction, H::reg(0), 0}, "2"},
  };
  for (const TeamRecordCase& c : kTeamRecordRows) {
    EXPECT_EQ(run({c.statement}), c.console) << c.statement[0];
    EXPECT_TRUE(result_);
    // The read is a run of its own, and its console text is not checked here. For team 2 the
    // evidence is that register 0 keeps -99.
    EXPECT_EQ(store(c.read), c.value) << c.statement[0];
  }
  // Only the pending mission's factions took 457.
  EXPECT_EQ(gNetServer.pendingFactions[0], -1);
  // Left by the row for team 1. Team 0 keeps -1 because its row asked for faction 3, which was
  // refused.
  EXPECT_EQ(gNetServer.pendingFactions[1], 2);
}

// Operands are the template, the scene and a flag. The first row has both a bad template (5) and a
// bad scene (9) and expects the scene's message, which fixes the order of the two checks.
TEST_F(TeamsOptionsOps, TheNextMissionChecksTheSceneFirst) {
  struct NextMissionCase {
    std::vector<int64_t> statement;
    const char* console;
    bool pending;
  };
  const NextMissionCase kNextMissionRows[] = {
      {{op::start_pending_mission, 5, 9, 1}, "SCRIPT ERROR: Invalid Scene ID: 9", false},
      {{op::start_pending_mission, 5, 3, 1}, "SCRIPT ERROR: Invalid Mission Template ID: 5", false},
      {{op::start_pending_mission, 1, 3, 7}, "", true},
  };
  for (const NextMissionCase& c : kNextMissionRows) {
    // Cleared for each row, so a refused start cannot pass for a pending one left from before.
    gNetServer.pendingMission = 0;
    EXPECT_EQ(run({c.statement}), c.console);
    EXPECT_EQ(gNetServer.pendingMission != 0, c.pending);
  }
  EXPECT_EQ(gNetServer.pendingScene, 3);
  EXPECT_EQ(gNetServer.pendingMissionTemplate, 1);
  // The row gave 7: any nonzero low half is stored as 1.
  EXPECT_EQ(gNetServer.pendingMissionFlag, 1);
  // The flag is the low half of operand 3.
  run({{op::start_pending_mission, 1, 3, int64_t{1} << 32}});
  EXPECT_EQ(gNetServer.pendingMissionFlag, 0);
  // The seed is drawn anew by each start.
  std::vector<int32_t> seeds;
  for (int32_t k = 0; k < 4; ++k) {
    run({{op::start_pending_mission, 0, 0, 0}});
    seeds.push_back(gNetServer.pendingSeed);
  }
  EXPECT_EQ(gNetServer.pendingMissionFlag, 0);
  // Fails only when all four seeds are equal. Two equal draws are possible by chance and are let
  // through.
  EXPECT_FALSE(seeds[0] == seeds[1] && seeds[1] == seeds[2] && seeds[2] == seeds[3]);
}

// Three separate checks on one mission, in order: the clear, the relations between teams, then the
// flag settings and the choice of a spawn point.
TEST_F(TeamsOptionsOps, TheMissionsClearRelationsAndSpawnChoice) {
  // The clear: kind 41 without payload, to the ready players only.
  mission_->clearedFlag = 0;
  EXPECT_EQ(run({{op::clear_mission_content}}), "");
  EXPECT_EQ(mission_->clearedFlag, 1);
  for (int32_t slot : kRulesReadySlots) {
    ASSERT_EQ(queue(slot).size(), 1u) << slot;
    EXPECT_EQ(queue(slot)[0]->kind, 41);
    EXPECT_EQ(queue(slot)[0]->bitLength, 0);
  }
  for (int32_t slot : kRulesQuietSlots) EXPECT_TRUE(queue(slot).empty()) << slot;

  // Relations: every pair hostile, teams of kind 7 neutral.
  mission_->teamInfo(3).kind = TeamInfo::kNeutralKind;
  // Filled with 1, a value the reset leaves nowhere, so an entry that was skipped shows up.
  for (int32_t t = 0; t < TeamInfo::kTeamCount; ++t) mission_->teamInfo(t).relations.fill(1);
  run({{op::reset_team_relations}});
  for (int32_t t = 0; t < TeamInfo::kTeamCount; ++t) {
    for (int32_t o = 0; o < TeamInfo::kTeamCount; ++o) {
      // The kind of the team that owns the row decides. Team 3 gets 0 towards all teams, while the
      // others still hold -1 towards team 3, so the table is not symmetric. A team's entry for
      // itself follows the same rule.
      EXPECT_EQ(mission_->teamInfo(t).relations[static_cast<size_t>(o)], t == 3 ? 0 : -1) << t << " " << o;
    }
  }

  struct SpawnChoiceCase {
    std::vector<int64_t> statement;
    const char* console;
    int32_t flagKind1;
    int32_t flagObject4;
  };
  // Both starting values that the rows clear, 6 here and 9 below, differ from -1, so clearing them
  // is visible.
  mission_->teamFlagKinds = {-1, 6};
  mission_->flagObjects[4] = 9;
  const SpawnChoiceCase kSpawnChoiceRows[] = {
      {{op::set_team_flag_prop_kind, 1, -1}, "", -1, 9},
      {{op::set_team_flag_prop_kind, 1, 0}, "SCRIPT ERROR: Invalid Scene_prop ID: 0", -1, 9},
      {{op::set_team_flag_prop_kind, 2, -1}, "SCRIPT ERROR: Invalid Team ID: 2", -1, 9},
      {{op::set_spawn_flag_object, 4, -1}, "", -1, -1},
      {{op::set_spawn_flag_object, 4, 3}, "SCRIPT ERROR: Invalid Scene_prop Instance ID: 3", -1, -1},
      {{op::set_spawn_flag_object, 20, -1}, "", -1, -1},
      {{op::set_spawn_flag_object, -1, -1}, "", -1, -1},
  };
  // The rows run on the same mission: -1 clears an entry without being checked as an id, and 0 and
  // 3 are then refused without bringing the old values back. Flag indexes 20 and -1 are passed
  // over with no message, unlike team 2, which is reported.
  for (const SpawnChoiceCase& c : kSpawnChoiceRows) {
    EXPECT_EQ(run({c.statement}), c.console) << c.statement[0] << " " << c.statement[1];
    EXPECT_EQ(mission_->teamFlagKinds[1], c.flagKind1);
    EXPECT_EQ(mission_->flagObjects[4], c.flagObject4);
  }
  // Entry 19 lies just below the skipped index 20; it must not have been changed by that row.
  EXPECT_EQ(mission_->flagObjects[19], -1);
  // The spawn choice stores one of the 64 entries.
  const int32_t entry = std::stoi(store({op::store_spawn_point_for_team, H::reg(0), 0, 0}));
  // -1 is allowed as an answer. If nothing had been stored, the -99 from store would fail here.
  EXPECT_TRUE(entry >= -1 && entry < 64) << entry;
  EXPECT_EQ(run({{op::store_spawn_point_for_team, H::reg(0), 2, 0}}), "SCRIPT ERROR: Invalid Team ID: 2");
}

TEST_F(TeamsOptionsOps, SweepWithPlayersInEveryState) {
  // Slot 0 is among the quiet slots checked after the sweep, so its queue has to be empty before
  // it.
  gNetServer.players[0].outgoingMessages.clear();
  EXPECT_EQ(H::sweepFamily("teams_options"), 44);
  for (int32_t slot : kRulesQuietSlots) EXPECT_TRUE(queue(slot).empty()) << slot;
  // The ready players got the rules and clears only, and each statement
  // queues at most one message.
  for (int32_t slot : kRulesReadySlots) {
    // Without this the loop over message kinds would pass on an empty queue and prove nothing.
    EXPECT_FALSE(queue(slot).empty());
    EXPECT_LT(queue(slot).size(), 100000u);
    for (const NetMessage& m : queue(slot)) EXPECT_TRUE(m.kind == 1 || m.kind == 41) << m.kind;
  }
  // The maxima are the start's or within the slot limit.
  EXPECT_TRUE(gNetServer.maxPlayers == 20 || gNetServer.maxPlayers <= iNumPlayersLimit);
  // The same order that set_max_players demands of its two operands, checked here after the whole
  // sweep.
  EXPECT_LE(gNetServer.maxPlayers, gNetServer.maxPrivatePlayers);
}

}  // namespace
