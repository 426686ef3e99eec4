// Players and server administration operations against players in every
// state: the skin and agent messages (bits written by hand from the message
// layouts), names, timed bans, campaign parties, passwords, the map list,
// the game-rule flags, name overrides, extension flags, console commands
// and the remote console's password with a client connected.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "campaign/party.h"
#include "mission/agent.h"
#include "module/face.h"
#include "net/bans.h"
#include "net/module_commands.h"
#include "net/rcon_server.h"
#include "platform/clock.h"
#include "player_states_world.h"
#include "script/registers.h"
#include "script/text_registers.h"
#include "support/tcp_client.h"
#include "support/temp_dir.h"

namespace {

using H = ScriptHarness;
using W = PlayerStatesWorld;
using AdminStatements = std::vector<std::vector<int64_t>>;

// Preset in register 0 before a row runs. It differs from the 0 and -1 that operations write, so a
// register that was left alone can be told from one that was written.
constexpr int64_t kAdminUntouched = -77;
// The first console line of an operation that needs the compatibility flag while the flag is off.
constexpr const char* kAdminNeedsFlag =
    "SCRIPT ERROR: Operation requires bBreakTolvarkCompatibility=true in config";
// The operand that names register 0 as a destination, not the value held in it.
const int64_t kAdminR0 = H::reg(0);

std::string adminOpsText(const AdminStatements& statements) { return ScriptHarness::text(statements); }

// The players of PlayerStatesWorld with the compatibility flag as given,
// three skins (2 bits), four scenes, a live party and no ban list writes.
class AdminWorld : public W {
 public:
  // The base builds the world first, so game_ exists when the body fills it. The old settings are
  // saved in the initializer list, before the body overwrites them.
  explicit AdminWorld(bool breakCompatibility)
      : savedBreak_(bBreakTolvarkCompatibility), savedSkins_(gFace.skinCount), savedLogBans_(bLogBans) {
    bBreakTolvarkCompatibility = breakCompatibility;
    bLogBans = false;
    gFace.skinCount = 3;
    // Two bits could carry a skin of 3, so the row that refuses skin 3 tests the check against
    // skinCount and not the width of the field.
    gNetworkManager.skinBits = 2;
    game_->scenes.resize(4);
    // Scene ids 0 to 3 are valid; the map list rows use 4 as the first invalid one.
    game_->sceneCount = 4;
    // The only party in a new game. The player rows address it as party 0 and use 9 and -2 as ids
    // without a party.
    party_ = game_->parties.allocate();
    gRegisters[0] = kAdminUntouched;
  }
  // Puts back the settings this class changed; the base destructor runs after it and restores the
  // game, the mission and the players limit.
  ~AdminWorld() {
    bBreakTolvarkCompatibility = savedBreak_;
    gFace.skinCount = savedSkins_;
    bLogBans = savedLogBans_;
  }
  AdminWorld(const AdminWorld&) = delete;
  AdminWorld& operator=(const AdminWorld&) = delete;

  bool runAll(const AdminStatements& statements) { return h.runText(adminOpsText(statements)); }
  // Looks the party up by id at each call and dereferences the result unchecked, so it may be used
  // only while the party is alive.
  Party& party() { return *game_->parties.find(party_); }

  int32_t party_ = -1;

 private:
  bool savedBreak_;
  int32_t savedSkins_;
  bool savedLogBans_;
};

// One row runs in a world of its own, so neither queues nor player states carry over from the row
// before.
struct AdminPlayerCase {
  bool breakCompatibility;
  AdminStatements statements;
  // Register 0 afterwards (preset kAdminUntouched), the first console line
  // and the queued messages ("slot:kind").
  int64_t reg0;
  const char* firstLine;
  std::vector<std::string> queued;
};

TEST(PlayersAdminOps, PlayerRowsAgainstEveryState) {
  // Ready players 1 and 2 get the announcements; the loading player 3 and the leaving player 5 get
  // none, even when the skin changed is player 3's own. In the last row the second binding finds
  // the party already set, so each ready player still has one message and not two.
  const AdminPlayerCase kAdminPlayerRows[] = {
      // The skin: only a change is told, to the ready players 1 and 2.
      {false, {{op::player_change_skin, 1, 1}}, kAdminUntouched, kAdminNeedsFlag, {}},
      {true, {{op::player_change_skin, 1, 0}}, kAdminUntouched, "", {}},
      {true, {{op::player_change_skin, 1, 2}, {op::player_get_joined_skin, kAdminR0, 1}}, 2, "", {"1:1", "2:1"}},
      {true, {{op::player_change_skin, 3, 1}, {op::player_get_joined_skin, kAdminR0, 3}}, 1, "", {"1:1", "2:1"}},
      {true, {{op::player_change_skin, 1, 3}}, kAdminUntouched, "SCRIPT ERROR: Invalid Skin ID: 3", {}},
      {true, {{op::player_change_skin, 1, -1}}, kAdminUntouched, "SCRIPT ERROR: Invalid Skin ID: -1", {}},
      {true, {{op::player_change_skin, 6, 1}}, kAdminUntouched, "SCRIPT ERROR: Invalid Player ID: 6", {}},
      {true, {{op::player_change_skin, 4, 1}}, kAdminUntouched, "SCRIPT ERROR: Invalid Player ID: 4", {}},
      // Letting go of an agent the player does not have does nothing.
      {false, {{op::player_detach_agent, 1}}, kAdminUntouched, kAdminNeedsFlag, {}},
      {true, {{op::player_detach_agent, 1}}, kAdminUntouched, "", {}},
      {true, {{op::player_detach_agent, 7}}, kAdminUntouched, "SCRIPT ERROR: Invalid Player ID: 7", {}},
      // The banner value, the client build and the party need no flag.
      {false, {{op::player_set_banner_id, 1, 77}, {op::player_get_banner_id, kAdminR0, 1}}, 77, "", {}},
      {false, {{op::player_set_banner_id, 6, 77}}, kAdminUntouched, "SCRIPT ERROR: Invalid Player ID: 6", {}},
      {false, {{op::player_get_client_build, kAdminR0, 2}}, 1146, "", {}},
      {false, {{op::player_get_client_build, kAdminR0, 4}}, kAdminUntouched, "SCRIPT ERROR: Invalid Player ID: 4", {}},
      {false, {{op::player_get_party, kAdminR0, 1}}, -1, "", {}},
      {false, {{op::player_get_party, kAdminR0, 8}}, kAdminUntouched, "SCRIPT ERROR: Invalid Player ID: 8", {}},
      // The party the player has already: nothing, not even the check.
      {false, {{op::player_set_party, 1, -1}}, kAdminUntouched, "", {}},
      {false, {{op::player_set_party, 1, 9}}, kAdminUntouched, "SCRIPT ERROR: Invalid Party ID: 9", {}},
      {false, {{op::player_set_party, 1, -2}}, kAdminUntouched, "SCRIPT ERROR: Invalid Party ID: -2", {}},
      {false, {{op::player_set_party, 1, 0}, {op::player_get_party, kAdminR0, 1}}, 0, "", {"1:24", "2:24"}},
      {false, {{op::player_set_party, 1, 0}, {op::player_set_party, 1, 0}}, kAdminUntouched, "", {"1:24", "2:24"}},
  };
  for (const AdminPlayerCase& c : kAdminPlayerRows) {
    AdminWorld w(c.breakCompatibility);
    // Set once the world has connected its players; the client build row reads this number back
    // from slot 2.
    W::player(2).clientBuild = 1146;
    const std::string text = adminOpsText(c.statements);
    // A refused operation prints its error but does not fail the statement, so the run is expected
    // to succeed on the error rows too.
    EXPECT_TRUE(w.h.runText(text)) << text;
    EXPECT_EQ(gRegisters[0], c.reg0) << text;
    EXPECT_EQ(w.firstLine(), c.firstLine) << text;
    EXPECT_EQ(W::takeQueued(), c.queued) << text;
  }
}

TEST(PlayersAdminOps, SkinAndAgentMessagesCarryTheirBits) {
  AdminWorld w(true);
  ASSERT_TRUE(w.runAll({{op::player_change_skin, 1, 2}}));
  ASSERT_EQ(W::player(2).outgoingMessages.size(), 1u);
  const NetMessage& skin = W::player(2).outgoingMessages[0];
  // Each field goes out least significant bit first: sub-kind 1 in four bits is 1000, player 1 is
  // sent as 2 and gives 01000000, and skin 2 gives 01.
  EXPECT_EQ(skin.kind, 1);
  // variant 1 | sub-kind 1 | player + 1 (8) | skin (2)
  EXPECT_EQ(W::payloadBits(skin), "1" "1000" "01000000" "01");
  // Empties the queues so that the counts below see only the agent's messages. The reference to
  // the skin message is not used past this point.
  W::takeQueued();

  const int32_t agent = w.mission_->allocateAgent();
  ASSERT_GE(agent, 0);
  Agent& a = w.mission_->agent(agent);
  a.lifeState = Agent::kAlive;
  ASSERT_TRUE(w.run({{op::player_control_agent, 1, agent}}));
  // The player's side of the link is written directly, so that the detach has both sides to undo:
  // these two fields and the agent's own player and controller.
  W::player(1).agent = agent;
  W::player(1).hasAgent = 1;
  // With 500 seconds on the three timers, a reading of zero afterwards can come only from the
  // detach restarting them.
  a.ai.decisionTimer.resetWithElapsed(500.0f);
  a.ai.orderTimer.resetWithElapsed(500.0f);
  a.ai.weaponTimer.resetWithElapsed(500.0f);
  // Drops whatever giving control has queued, so that the single message expected below is the
  // detach's.
  W::takeQueued();

  ASSERT_TRUE(w.run({{op::player_detach_agent, 1}}));
  EXPECT_EQ(w.h.console(), "");
  EXPECT_EQ(a.player, -1);
  // The agent is handed to the AI rather than left without a controller, and its timers start
  // again from zero.
  EXPECT_EQ(a.controller, Agent::kAiController);
  EXPECT_EQ(a.ai.decisionTimer.elapsedSeconds(), 0.0f);
  EXPECT_EQ(a.ai.orderTimer.elapsedSeconds(), 0.0f);
  EXPECT_EQ(a.ai.weaponTimer.elapsedSeconds(), 0.0f);
  EXPECT_EQ(W::player(1).agent, -1);
  EXPECT_EQ(W::player(1).hasAgent, 0);
  // Sub-kind 3 in four bits is 1100 with the lowest bit first, and player 1 travels as 2, which
  // gives 01000000.
  ASSERT_EQ(W::player(1).outgoingMessages.size(), 1u);
  // variant 1 | sub-kind 3 | player + 1 (8)
  EXPECT_EQ(W::player(1).outgoingMessages[0]->kind, 1);
  EXPECT_EQ(W::payloadBits(W::player(1).outgoingMessages[0]), "1" "1100" "01000000");
  EXPECT_EQ(W::takeQueued(), (std::vector<std::string>{"1:1", "2:1"}));
  // Once let go, a second call finds no agent.
  ASSERT_TRUE(w.run({{op::player_detach_agent, 1}}));
  EXPECT_TRUE(W::takeQueued().empty());
}

// Follows one party through its three holders: a client, nobody, and the server's own player. Each
// step checks the player's view through the register and the party's own fields.
TEST(PlayersAdminOps, PartyBindingAndUnbinding) {
  AdminWorld w(false);
  const int64_t party = w.party_;
  ASSERT_TRUE(w.runAll({{op::player_set_party, 2, party}, {op::player_get_party, kAdminR0, 2}}));
  EXPECT_EQ(gRegisters[0], party);
  EXPECT_EQ(w.party().ownerPlayer, 2);
  // Mode 0 goes with a party held by a client. The steps below expect 1 once it is unbound and 2
  // when the server's own player holds it.
  EXPECT_EQ(w.party().controlMode, 0);
  // Removes the messages of the binding, so that the one found below is the unbinding.
  W::takeQueued();
  // -1 unbinds without a party check; the party goes back to the AI.
  ASSERT_TRUE(w.runAll({{op::player_set_party, 2, -1}, {op::player_get_party, kAdminR0, 2}}));
  EXPECT_EQ(w.firstLine(), "");
  EXPECT_EQ(gRegisters[0], -1);
  EXPECT_EQ(w.party().ownerPlayer, -1);
  EXPECT_EQ(w.party().controlMode, 1);
  // Adding one lets -1 travel in an unsigned field: player 2 is sent as 3, or 11000000, and party
  // -1 as 0, which makes 17 zero bits.
  ASSERT_EQ(W::player(1).outgoingMessages.size(), 1u);
  const NetMessage& m = W::player(1).outgoingMessages[0];
  EXPECT_EQ(m.kind, 24);
  // variant 1 | group 1 (4) | sub-kind 3 (4) | player + 1 (8) | party + 1 (17)
  EXPECT_EQ(W::payloadBits(m), "1" "1000" "1100" "11000000" "00000000000000000");
  // The server's own player makes the party the game's main party.
  W::takeQueued();
  ASSERT_TRUE(w.runAll({{op::player_set_party, 0, party}}));
  EXPECT_EQ(w.party().controlMode, 2);
  // Binding a party to slot 0 also changes the game itself, which binding it to a client is not
  // tested to do.
  EXPECT_EQ(w.game_->mainPartyId, party);
}

TEST(PlayersAdminOps, NamesAreExpandedWithALowerCaseCopy) {
  struct AdminNameCase {
    // The second number is the player slot, which the loop takes out again to find the player to
    // check.
    std::vector<int64_t> statement;
    const char* registerText;
    const char* name;
    const char* lowerCaseName;
    const char* firstLine;
  };
  // The register text is expanded first and lowered afterwards, so {reg1} appears as 42 in both
  // names. The bytes C3 84 are a capital A with two dots in UTF-8 and stay unchanged in the copy,
  // while the Z becomes z. With the bad register 200 player 1 keeps the name Ada.
  const AdminNameCase kAdminNameRows[] = {
      {{op::player_set_username, 1, 3}, "MiXed_Name {reg1}", "MiXed_Name 42", "mixed_name 42", ""},
      // Only A-Z are lowered; other bytes stay as they are.
      {{op::player_set_username, 2, 3}, "\xC3\x84rn Z", "\xC3\x84rn Z", "\xC3\x84rn z", ""},
      {{op::player_set_username, 1, 200}, "x", "Ada", "ada", "SCRIPT ERROR: Invalid String Register ID: 200"},
      {{op::player_set_username, 6, 3}, "x", "", "", "SCRIPT ERROR: Invalid Player ID: 6"},
  };
  for (const AdminNameCase& c : kAdminNameRows) {
    AdminWorld w(false);
    gRegisters[1] = 42;
    gStringRegisters[3].assignCString(c.registerText);
    const int32_t slot = static_cast<int32_t>(c.statement[1]);
    EXPECT_TRUE(w.run({c.statement})) << c.registerText;
    EXPECT_EQ(w.firstLine(), c.firstLine) << c.registerText;
    // The refused row names a free slot, which has no player whose names could be compared.
    if (slot != kStatesFreeSlot) {
      EXPECT_EQ(W::player(slot).name.str(), c.name) << c.registerText;
      EXPECT_EQ(W::player(slot).lowerCaseName.str(), c.lowerCaseName) << c.registerText;
    }
  }
}

class PlayersAdminBans : public testing::Test {
 protected:
  // Called in each row after its world is built, because building a world resets the network
  // state.
  void useBanList() { gNetHost.banListFile.assign((dir_.path() + "/ban_list.txt").c_str()); }
  TempDir dir_;
};

// A ban takes effect when the slot is not the server's, the player's level is below 3 and the
// duration is above 0. Otherwise nothing happens and, except for an invalid player, nothing is
// printed either.
TEST_F(PlayersAdminBans, TimedBansSpareTheServerAdministratorsAndNoTime) {
  struct AdminBanCase {
    int32_t slot;
    int32_t level;
    int64_t seconds;
    bool banned;
    const char* firstLine;
  };
  // Levels 1 and 2 are banned, 3 and 4 are spared. The row for slot 0 has level 1 on purpose:
  // there it is the slot, and not the level, that protects the player. 2^32 seconds would be 0 if
  // cut to 32 bits, so that row needs the full width.
  const AdminBanCase kAdminBanRows[] = {
      {1, 1, 60, true, ""},
      {2, 2, 1, true, ""},
      // The duration counts as a 64-bit number: 2^32 is above 0.
      {1, 1, int64_t{1} << 32, true, ""},
      {1, 3, 60, false, ""},
      {1, 4, 60, false, ""},
      {0, 1, 60, false, ""},
      {1, 1, 0, false, ""},
      {1, 1, -5, false, ""},
      {1, 1, INT64_MIN, false, ""},
      {6, 1, 60, false, "SCRIPT ERROR: Invalid Player ID: 6"},
  };
  for (const AdminBanCase& c : kAdminBanRows) {
    AdminWorld w(false);
    useBanList();
    // Overrides the levels the world gave its players, which are 3 for the server and 1 for the
    // others. The free slot 6 is left as it is.
    if (c.slot < kStatesLimit && c.slot != kStatesFreeSlot) W::player(c.slot).privilegeLevel = c.level;
    const std::string what = std::to_string(c.slot) + " " + std::to_string(c.level) + " " + std::to_string(c.seconds);
    EXPECT_TRUE(w.run({{op::player_temp_ban, c.slot, c.seconds}})) << what;
    EXPECT_EQ(w.firstLine(), c.firstLine) << what;
    // The expected id equals the slot number. The world builds each key from the slot, in the low
    // 24 bits and again above them, so slot 2 has the key 0x2000002.
    const std::vector<int32_t> expected = c.banned ? std::vector<int32_t>{c.slot} : std::vector<int32_t>{};
    EXPECT_EQ(gNetHost.temporaryBanIds, expected) << what;
    // A banned player is also marked as leaving; a spared one and the free slot must not be.
    EXPECT_EQ(c.slot < kStatesLimit && W::player(c.slot).disconnecting != 0, c.banned) << what;
    EXPECT_EQ(isBanned(c.slot), c.banned) << what;
    // Temporary: nothing written to the ban list.
    gNetHost.loadBanList();
    EXPECT_TRUE(gNetHost.permanentBanIds.empty()) << what;
  }
}

// The field starts as "old", so an expected "old" means the text was refused and another value
// means it was taken.
struct AdminPasswordCase {
  const char* what;
  int32_t opcode;
  std::string text;
  std::string after;
};

// A password is taken when it is at most 49 characters long and made of letters, digits and
// underscores. Any other row text is refused without a console line, and the old password stays.
TEST(PlayersAdminOps, PasswordsAreTakenRawAndNeverLogged) {
  const std::string letters49(49, 'q');
  const std::string letters50(50, 'q');
  // The {reg1} row proves that the text is judged as it stands: expanded it would be 42, two
  // digits that would have been accepted.
  const AdminPasswordCase kAdminPasswordRows[] = {
      {"admin of 49 letters", op::server_set_password_admin, letters49, letters49},
      {"admin of 50 letters", op::server_set_password_admin, letters50, "old"},
      {"admin with a blank", op::server_set_password_admin, "a b", "old"},
      {"admin not expanded", op::server_set_password_admin, "{reg1}", "old"},
      {"admin of digits and _", op::server_set_password_admin, "Ab_09", "Ab_09"},
      {"private of 49 letters", op::server_set_password_private, letters49, letters49},
      {"private of 50 letters", op::server_set_password_private, letters50, "old"},
      {"private with a minus", op::server_set_password_private, "a-b", "old"},
      {"private of digits and _", op::server_set_password_private, "Zz_7", "Zz_7"},
  };
  for (const AdminPasswordCase& c : kAdminPasswordRows) {
    AdminWorld w(false);
    gRegisters[1] = 42;
    // The field that the row's opcode sets; the one below is its counterpart. They start with
    // different texts, so a write to the wrong password shows.
    SecretText& field =
        c.opcode == op::server_set_password_admin ? gNetServer.adminPassword : gNetServer.privatePassword;
    SecretText& other =
        c.opcode == op::server_set_password_admin ? gNetServer.privatePassword : gNetServer.adminPassword;
    field.assign(EngineString("old"));
    other.assign(EngineString("other"));
    gStringRegisters[3].assignCString(c.text.c_str());
    EXPECT_TRUE(w.run({{c.opcode, 3}})) << c.what;
    EXPECT_EQ(w.h.console(), "") << c.what;
    EXPECT_TRUE(field.matches(c.after.c_str())) << c.what;
    EXPECT_TRUE(other.matches("other")) << c.what;
    // Refused texts must stay out of the log as well. The search covers the whole log, so a new
    // row needs a text that the log does not contain for some other reason.
    EXPECT_EQ(w.h.log().find(c.text), std::string::npos) << c.what;
  }
  AdminWorld w(false);
  gNetServer.adminPassword.assign(EngineString("kept"));
  // A register number out of range does print an error, unlike a refused text, and leaves the
  // password alone.
  EXPECT_TRUE(w.run({{op::server_set_password_admin, 200}}));
  EXPECT_EQ(w.firstLine(), "SCRIPT ERROR: Invalid String Register ID: 200");
  EXPECT_TRUE(gNetServer.adminPassword.matches("kept"));
}

struct AdminMapListCase {
  std::vector<int32_t> before;
  AdminStatements statements;
  std::vector<int32_t> after;
  // The expected position in the list, which starts at 0 in every row.
  int32_t position;
  int64_t reg0;
  const char* firstLine;
};

TEST(PlayersAdminOps, MapListRows) {
  const std::vector<int32_t> three = {1, 2, 3};
  // 4095 ones and a final 2 make exactly 4096 entries. The same list is the result of the last add
  // that fits and the start of the add that is refused.
  std::vector<int32_t> full(4095, 1);
  full.push_back(2);
  // An index out of range prints nothing: set leaves the position, get_map leaves the register,
  // add appends and remove takes the last entry. Only an invalid scene or a full list gives an
  // error. Three removals from 1, 2, 3 leave 1, 2, then 1, and the third does nothing because one
  // entry must remain.
  const AdminMapListCase kAdminMapListRows[] = {
      {three, {{op::server_map_list_get_count, kAdminR0}}, three, 0, 3, ""},
      {{}, {{op::server_map_list_get_count, kAdminR0}}, {}, 0, 0, ""},
      {three, {{op::server_map_list_get_index, kAdminR0}}, three, 0, 0, ""},
      {three, {{op::server_map_list_set_index, 2}, {op::server_map_list_get_index, kAdminR0}}, three, 2, 2, ""},
      {three, {{op::server_map_list_set_index, 3}}, three, 0, kAdminUntouched, ""},
      {three, {{op::server_map_list_set_index, -1}}, three, 0, kAdminUntouched, ""},
      {three, {{op::server_map_list_get_map, kAdminR0, 1}}, three, 0, 2, ""},
      {three, {{op::server_map_list_get_map, kAdminR0, 3}}, three, 0, kAdminUntouched, ""},
      {three, {{op::server_map_list_get_map, kAdminR0, -1}}, three, 0, kAdminUntouched, ""},
      // Inserted before entry o2, else appended (also at o2 = count).
      {three, {{op::server_map_list_add_map, 0}}, {1, 2, 3, 0}, 0, kAdminUntouched, ""},
      {three, {{op::server_map_list_add_map, 0, 0}}, {0, 1, 2, 3}, 0, kAdminUntouched, ""},
      {three, {{op::server_map_list_add_map, 0, 2}}, {1, 2, 0, 3}, 0, kAdminUntouched, ""},
      {three, {{op::server_map_list_add_map, 0, 3}}, {1, 2, 3, 0}, 0, kAdminUntouched, ""},
      {three, {{op::server_map_list_add_map, 0, -1}}, {1, 2, 3, 0}, 0, kAdminUntouched, ""},
      {{}, {{op::server_map_list_add_map, 3, 0}}, {3}, 0, kAdminUntouched, ""},
      {three, {{op::server_map_list_add_map, 4}}, three, 0, kAdminUntouched, "SCRIPT ERROR: Invalid Scene ID: 4"},
      // At most 4096 entries: an add to a full list is refused.
      {std::vector<int32_t>(4095, 1), {{op::server_map_list_add_map, 2}}, full, 0, kAdminUntouched, ""},
      {full, {{op::server_map_list_add_map, 2}}, full, 0, kAdminUntouched,
       "SCRIPT ERROR: the server map list is full (4096 maps)"},
      // The list keeps one entry; without an index in range the last goes.
      {{2}, {{op::server_map_list_remove_map}}, {2}, 0, kAdminUntouched, ""},
      {{2}, {{op::server_map_list_remove_map, 0}}, {2}, 0, kAdminUntouched, ""},
      {{}, {{op::server_map_list_remove_map}}, {}, 0, kAdminUntouched, ""},
      {three, {{op::server_map_list_remove_map}}, {1, 2}, 0, kAdminUntouched, ""},
      {three, {{op::server_map_list_remove_map, 0}}, {2, 3}, 0, kAdminUntouched, ""},
      {three, {{op::server_map_list_remove_map, 3}}, {1, 2}, 0, kAdminUntouched, ""},
      {three,
       {{op::server_map_list_remove_map}, {op::server_map_list_remove_map}, {op::server_map_list_remove_map}},
       {1},
       0,
       kAdminUntouched,
       ""},
  };
  for (const AdminMapListCase& c : kAdminMapListRows) {
    AdminWorld w(false);
    // The list is written directly, past the operations, so a row can start from an empty or a
    // full one.
    gNetServer.mapList = c.before;
    gNetServer.mapListPosition = 0;
    const std::string text = adminOpsText(c.statements);
    EXPECT_TRUE(w.h.runText(text)) << text;
    EXPECT_EQ(w.firstLine(), c.firstLine) << text;
    EXPECT_EQ(gNetServer.mapList, c.after) << text;
    // Adding and removing leave the position at 0 in these rows, even when an entry goes in or out
    // before it; only set_index moves it.
    EXPECT_EQ(gNetServer.mapListPosition, c.position) << text;
    EXPECT_EQ(gRegisters[0], c.reg0) << text;
  }
}

TEST(PlayersAdminOps, RuleFlagsAreAnnouncedWithTheOtherRules) {
  struct AdminRuleCase {
    bool breakCompatibility;
    AdminStatements statements;
    int64_t reg0;
    const char* firstLine;
    // Flags A and B afterwards and the bits the ready players got last.
    int32_t flagA;
    int32_t flagB;
    // An empty text means that nothing was queued for the ready players.
    std::string bits;
  };
  // variant 0 | direction (1) | ghost mode (2) | combat speed (3) | A | B
  const AdminRuleCase kAdminRuleRows[] = {
      {false, {{op::server_get_rule_flag_a, kAdminR0}}, 0, kAdminNeedsFlag, 0, 1, ""},
      {false, {{op::server_get_rule_flag_b, kAdminR0}}, 0, kAdminNeedsFlag, 0, 1, ""},
      {false, {{op::server_set_rule_flag_a, 1}}, kAdminUntouched, kAdminNeedsFlag, 0, 1, ""},
      {false, {{op::server_set_rule_flag_b, 0}}, kAdminUntouched, kAdminNeedsFlag, 0, 1, ""},
      {true, {{op::server_get_rule_flag_b, kAdminR0}}, 1, "", 0, 1, ""},
      {true, {{op::server_set_rule_flag_a, 5}, {op::server_get_rule_flag_a, kAdminR0}}, 1, "", 1, 1,
       "0" "0" "00" "010" "1" "1"},
      {true, {{op::server_set_rule_flag_b, 0}, {op::server_get_rule_flag_b, kAdminR0}}, 0, "", 0, 0,
       "0" "0" "00" "010" "0" "0"},
      // The whole 64-bit value counts: 2^32 is on.
      {true, {{op::server_set_rule_flag_a, int64_t{1} << 32}}, kAdminUntouched, "", 1, 1,
       "0" "0" "00" "010" "1" "1"},
  };
  for (const AdminRuleCase& c : kAdminRuleRows) {
    AdminWorld w(c.breakCompatibility);
    const std::string text = adminOpsText(c.statements);
    EXPECT_TRUE(w.h.runText(text)) << text;
    EXPECT_EQ(gRegisters[0], c.reg0) << text;
    EXPECT_EQ(w.firstLine(), c.firstLine) << text;
    // These two members hold flags A and B. They are checked on the refused rows too, where they
    // must keep their starting values.
    EXPECT_EQ(gNetworkManager.gameRuleFlag4, c.flagA) << text;
    EXPECT_EQ(gNetworkManager.gameRuleFlag5, c.flagB) << text;
    for (int32_t slot : {kStatesReadySlot, kStatesSecondReadySlot}) {
      const std::vector<QueuedMessage>& queue = W::player(slot).outgoingMessages;
      // The last message is the one that counts, as a set announces the whole group of rules with
      // the new flag among them.
      EXPECT_EQ(queue.empty() ? std::string() : W::payloadBits(queue.back()), c.bits) << text;
      if (!queue.empty()) {
        EXPECT_EQ(queue.back()->kind, 1) << text;
      }
    }
    // The server's own player, the loading one and the leaving one are connected as well but must
    // not be told.
    for (int32_t slot : {kStatesServerSlot, kStatesLoadingSlot, kStatesLeavingSlot}) {
      EXPECT_TRUE(W::player(slot).outgoingMessages.empty()) << text << " slot " << slot;
    }
  }
}

TEST(PlayersAdminOps, NameOverridesAndExtensionFlags) {
  using Overrides = std::vector<std::pair<int32_t, std::string>>;
  struct AdminOverrideCase {
    AdminStatements statements;
    // Compared as an ordered list, so a row also fixes the order in which the overrides are kept.
    Overrides after;
    const char* firstLine;
  };
  // Setting an id that is already there replaces its name in place. In the long row, removing 11
  // from 10, 11, 12 moves 12 up; setting 12 again must then change that entry and not add a second
  // one, and 13 goes to the end. Removing the unknown id 99 changes nothing.
  const AdminOverrideCase kAdminOverrideRows[] = {
      {{{op::server_set_name_override, 10, 3}}, {{10, "Sir 42"}}, ""},
      {{{op::server_set_name_override, 10, 3}, {op::server_set_name_override, 10, 4}}, {{10, "Dame"}}, ""},
      {{{op::server_set_name_override, 10, 3}, {op::server_set_name_override, 11, 4}},
       {{10, "Sir 42"}, {11, "Dame"}},
       ""},
      {{{op::server_set_name_override, 10, 3}, {op::server_remove_name_override, 10}}, {}, ""},
      {{{op::server_set_name_override, 10, 3}, {op::server_remove_name_override, 99}}, {{10, "Sir 42"}}, ""},
      // A removal in the middle keeps the order, and the ids after it are
      // still found where they moved.
      {{{op::server_set_name_override, 10, 3}, {op::server_set_name_override, 11, 3},
        {op::server_set_name_override, 12, 3}, {op::server_remove_name_override, 11},
        {op::server_set_name_override, 12, 4}, {op::server_set_name_override, 13, 4}},
       {{10, "Sir 42"}, {12, "Dame"}, {13, "Dame"}},
       ""},
      {{{op::server_set_name_override, 10, 3}, {op::server_set_name_override, 11, 4},
        {op::server_clear_name_overrides}},
       {},
       ""},
      {{{op::server_set_name_override, 10, 200}}, {}, "SCRIPT ERROR: Invalid String Register ID: 200"},
  };
  for (const AdminOverrideCase& c : kAdminOverrideRows) {
    AdminWorld w(false);
    gRegisters[1] = 42;
    // Register 3 needs expanding and register 4 does not, so the names show which text was used
    // and that it was expanded when it was set.
    gStringRegisters[3].assignCString("Sir {reg1}");
    gStringRegisters[4].assignCString("Dame");
    const std::string text = adminOpsText(c.statements);
    EXPECT_TRUE(w.h.runText(text)) << text;
    EXPECT_EQ(w.firstLine(), c.firstLine) << text;
    Overrides now;
    for (const auto& [id, name] : gNetHost.idToName) now.emplace_back(id, name.str());
    EXPECT_EQ(now, c.after) << text;
  }

  // The five flags in order, to the ready players of build 1113 and later.
  AdminWorld w(false);
  // The two builds lie on either side of the limit, so player 1 must get nothing and player 2 the
  // message.
  W::player(1).clientBuild = 1112;
  W::player(2).clientBuild = 1113;
  // Any value other than 0 switches a flag on: -3 does, and so does 2^32, whose low 32 bits are
  // all zero and would read as off if the value were cut.
  ASSERT_TRUE(w.runAll({{op::server_set_extension_flags, 1, 0, -3, 0, int64_t{1} << 32}}));
  const uint8_t expected[5] = {1, 0, 1, 0, 1};
  for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(gNetworkManager.extensionFlags[k], expected[k]) << k;
  // Group 8 in four bits is 0001 with the lowest bit first, and the flags follow as one bit each
  // in the order given.
  ASSERT_EQ(W::player(2).outgoingMessages.size(), 1u);
  EXPECT_EQ(W::player(2).outgoingMessages[0]->kind, 24);
  // variant 1 | group 8 (4) | the five flags
  EXPECT_EQ(W::payloadBits(W::player(2).outgoingMessages[0]), "1" "0001" "10101");
  EXPECT_EQ(W::takeQueued(), std::vector<std::string>{"2:24"});
}

// The console's stand-in: the line it was given, or "Server port is 7240"
// for get_port.
void adminFakeConsole(EngineString& result, const EngineString& line) {
  if (line.str() == "get_port") {
    result.assignCString("Server port is 7240");
    return;
  }
  // Echoes the line as it arrived, which lets a row see that {reg1} was expanded before the
  // console got it.
  result.assignCString("ran ");
  result.append(line);
}

TEST(PlayersAdminOps, ConsoleCommandsRunWithTheirResultAndMaskedPasswordsInTheLog) {
  struct AdminCommandCase {
    const char* line;
    // False runs the row with no console installed.
    bool runner;
    std::string stored;
    const char* logged;
    // The text that must not turn up in the log, or null where the line holds no password.
    const char* secret;
  };
  // The mask applies to the log alone: the console still gets the real password, as the stored
  // result shows. The command word is recognised in capitals too. Without a runner the line is
  // still logged and the result register is emptied.
  const AdminCommandCase kAdminCommandRows[] = {
      {"get_port", true, "Server port is 7240", "Script command : get_port", nullptr},
      {"kick {reg1}", true, "ran kick 42", "Script command : kick 42", nullptr},
      {"set_pass_admin Secret_1", true, "ran set_pass_admin Secret_1", "Script command : set_pass_admin ****",
       "Secret_1"},
      {"SET_PASS hush", true, "ran SET_PASS hush", "Script command : SET_PASS ****", "hush"},
      {"get_port", false, "", "Script command : get_port", nullptr},
  };
  for (const AdminCommandCase& c : kAdminCommandRows) {
    AdminWorld w(false);
    // The runner is a global, so the previous one is kept and put back right after the run, ahead
    // of the checks.
    const ModuleCommandRunner saved = setModuleCommandRunner(c.runner ? &adminFakeConsole : nullptr);
    gRegisters[1] = 42;
    // Holds "old" so that the row without a runner shows the register being overwritten and not
    // merely left alone.
    gStringRegisters[2].assignCString("old");
    gStringRegisters[4].assignCString(c.line);
    EXPECT_TRUE(w.run({{op::server_run_console_command, 2, 4}})) << c.line;
    setModuleCommandRunner(saved);
    EXPECT_EQ(w.h.console(), "") << c.line;
    EXPECT_EQ(gStringRegisters[2].str(), c.stored) << c.line;
    const std::string log = w.h.log();
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.line << "\n" << log;
    if (c.secret != nullptr) {
      EXPECT_EQ(log.find(c.secret), std::string::npos) << c.line;
    }
  }
  // A refused register or text runs nothing.
  const std::pair<std::vector<int64_t>, const char*> kAdminRefusedCommandRows[] = {
      {{op::server_run_console_command, 200, 4}, "SCRIPT ERROR: Invalid Register ID: 200"},
      {{op::server_run_console_command, 2, 200}, "SCRIPT ERROR: Invalid String Register ID: 200"},
  };
  // The fake console is installed and would answer get_port, so an unchanged "old" proves that it
  // was not called. A refused line is not logged either. The result register and the text register
  // are refused with different messages.
  for (const auto& [statement, message] : kAdminRefusedCommandRows) {
    AdminWorld w(false);
    const ModuleCommandRunner saved = setModuleCommandRunner(&adminFakeConsole);
    gStringRegisters[2].assignCString("old");
    gStringRegisters[4].assignCString("get_port");
    EXPECT_TRUE(w.run({statement}));
    setModuleCommandRunner(saved);
    EXPECT_EQ(w.firstLine(), message);
    EXPECT_EQ(gStringRegisters[2].str(), "old");
    EXPECT_EQ(w.h.log().find("Script command"), std::string::npos);
  }
}

// A console that runs the command line of string register 4 again, as a
// module's command hook could: the nesting stops with a script error.
int32_t gAdminNestedRuns = 0;
void adminNestingConsole(EngineString& result, const EngineString& line) {
  ++gAdminNestedRuns;
  // Builds the same statement that started the outer run, with result register 2 and line register
  // 4. Running it enters this function again; nothing here ends the recursion, so it relies on the
  // limit kept by the operation.
  StatementBlock again;
  const int64_t operands[2] = {2, 4};
  again.append(static_cast<uint32_t>(op::server_run_console_command), operands, 2);
  again.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
  // Written after the nested run has returned, so the answer of the outermost call is the last one
  // stored in register 2.
  result.assignCString("depth ");
  result.append(line);
}

TEST(PlayersAdminOps, ConsoleCommandsThatRunThemselvesStop) {
  AdminWorld w(false);
  const ModuleCommandRunner saved = setModuleCommandRunner(&adminNestingConsole);
  gAdminNestedRuns = 0;
  gStringRegisters[4].assignCString("loop");
  EXPECT_TRUE(w.run({{op::server_run_console_command, 2, 4}}));
  setModuleCommandRunner(saved);
  // The command of the script is the first run and each run starts one more. The eighth run's own
  // attempt is refused with the error below, so the console is entered eight times. The runs then
  // return one by one and still give their results.
  EXPECT_EQ(gAdminNestedRuns, 8);
  EXPECT_EQ(w.firstLine(), "SCRIPT ERROR: Console commands nested more than 8 deep; not run");
  EXPECT_EQ(gStringRegisters[2].str(), "depth loop");
}

// --- the remote console's password, with a client on a loopback port ---

void adminRconPong(EngineString& reply, const EngineString&) { reply.assignCString("pong"); }

// The remote console's password is the operator's: a script that set it
// (and so logged in itself, with the operator locked out) would hold the
// operator's console. Operation 3513 changes nothing, says why, and every
// client stays logged in.
TEST(PlayersAdminOps, RconPasswordStaysTheOperatorsAndItsClientsStayLoggedIn) {
  AdminWorld w(false);
  gRegisters[1] = 42;
  // Contains a register reference, so the checks below can rule out both the raw text and its
  // expanded form fresh_42 as a password.
  gStringRegisters[3].assignCString("fresh_{reg1}");
  const std::string refusal =
      "SCRIPT ERROR: The remote console's password is the operator's setting; a script does not set it";
  // The first refusal comes before this test has started its console server; the second one
  // further down comes with a client logged in.
  EXPECT_TRUE(w.run({{op::server_set_rcon_password, 3}}));
  EXPECT_EQ(w.firstLine(), refusal);

  // Installed before the server starts and removed after it has stopped, so a command from a
  // client always finds it.
  setRconCommandRunner(&adminRconPong);
  // Port 0 leaves the choice of a free port to the system, which is why the clients ask the server
  // for its bound port.
  gRconServer = std::make_unique<RconServer>(0, EngineString("secret"));
  gRconServer->start();
  // The server may still be starting when start returns. This waits up to 5000 sleeps of a
  // millisecond, about five seconds, and the assertion after it decides whether the server came
  // up.
  for (int i = 0; i < 5000 && gRconServer->state() == RconServer::kStarting; ++i) platform::sleepMillis(1);
  ASSERT_EQ(gRconServer->state(), RconServer::kRunning);
  TcpClient client(gRconServer->boundPort());
  ASSERT_TRUE(client.connected());
  // The arguments are request id, packet type and text; type 3 logs in and type 2 runs a command.
  // A login is answered by two packets, an empty one and then the verdict. Both have to be read,
  // or the next read would get the second one.
  client.send(rconPacket(1, 3, "secret"));
  EXPECT_EQ(rconAnswer(client), "1 0 ");
  EXPECT_EQ(rconAnswer(client), "1 2 ");
  client.send(rconPacket(2, 2, "status"));
  EXPECT_EQ(rconAnswer(client), "2 0 pong");

  EXPECT_TRUE(w.run({{op::server_set_rcon_password, 3}}));
  EXPECT_EQ(w.firstLine(), refusal);
  // The old password still matches, and neither form of the script's text does.
  EXPECT_TRUE(gRconServer->passwordMatches(EngineString("secret")));
  EXPECT_FALSE(gRconServer->passwordMatches(EngineString("fresh_{reg1}")));
  EXPECT_FALSE(gRconServer->passwordMatches(EngineString("fresh_42")));
  // The client logged in with the operator's password is still served.
  client.send(rconPacket(3, 2, "status"));
  EXPECT_EQ(rconAnswer(client), "3 0 pong");
  // The script's text does not log in.
  TcpClient other(gRconServer->boundPort());
  ASSERT_TRUE(other.connected());
  // A failed login also gets two answers. The verdict carries the id -1 in place of the request's
  // 4, which is how the client learns that it was turned away.
  other.send(rconPacket(4, 3, "fresh_{reg1}"));
  EXPECT_EQ(rconAnswer(other), "4 0 ");
  EXPECT_EQ(rconAnswer(other), "-1 2 ");
  // Register 200 does not exist, yet the answer is the same refusal and not a register error.
  EXPECT_TRUE(w.run({{op::server_set_rcon_password, 200}}));
  EXPECT_EQ(w.firstLine(), refusal);
  // The common start of both forms, so neither the raw nor the expanded text may have been logged.
  EXPECT_EQ(w.h.log().find("fresh_"), std::string::npos);
  // The server is stopped and destroyed before the runner is taken away, so no command can arrive
  // without one.
  gRconServer->stop();
  gRconServer.reset();
  setRconCommandRunner(nullptr);
}

TEST(PlayersAdminOps, SweepWithPlayersInEveryState) {
  // Run with the compatibility flag off and on, because part of the family refuses to work without
  // it.
  for (const bool breakCompatibility : {false, true}) {
    AdminWorld w(breakCompatibility);
    // Build 1146 lies above the limit for the extension flags, so that message can reach the ready
    // players as well.
    for (int32_t slot = 0; slot < kStatesLimit; ++slot) W::player(slot).clientBuild = 1146;
    // The values offered as operands include four connected slots, the party's id, and 60, which
    // is no slot but is a valid ban duration.
    EXPECT_EQ(H::sweepFamily("players_admin", {1, 2, 3, 5, 60, w.party_}), 27);
    // The server's own player, a connecting and a free slot are never sent
    // anything; the loading player only its kick.
    for (int32_t slot : {kStatesServerSlot, kStatesConnectingSlot, kStatesFreeSlot}) {
      EXPECT_TRUE(W::player(slot).outgoingMessages.empty()) << slot;
    }
    // Kind 61 is the kick, the one message a player who is still loading may get.
    for (const NetMessage& m : W::player(kStatesLoadingSlot).outgoingMessages) EXPECT_EQ(m.kind, 61);
    // Ready players may receive the announcements of kinds 1 and 24 and their own kick; another
    // kind here means that an operation sends something these tests do not know.
    for (int32_t slot : {kStatesReadySlot, kStatesSecondReadySlot}) {
      for (const NetMessage& m : W::player(slot).outgoingMessages) {
        EXPECT_TRUE(m.kind == 1 || m.kind == 24 || m.kind == 61) << slot << ": " << m.kind;
      }
    }
    // The server's own player is never kicked.
    EXPECT_EQ(W::player(kStatesServerSlot).disconnecting, 0);
  }
}

}  // namespace
