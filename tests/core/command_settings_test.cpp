// The setting commands: passwords, server name, port, player limits, game
// rules, chat echo, upload limit, log folder, ban-list file and the
// admin-panel permissions.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/logger.h"
#include "command_fixture.h"
#include "core/console_commands.h"
#include "net/rcon_server.h"
#include "support/temp_dir.h"

namespace {

// Adds nothing to the shared fixture; it gives these tests their own suite name and is the base of
// InFolder.
class Settings : public CommandTest {};

// One text serves the game, private and admin passwords, for a wrong character as well as for a
// password that is too long.
const std::string kPasswordRefusal = "Passwords may only contain letters, numbers or '_' character.";
const std::string kNameRefusal = "Names may only contain letters, numbers or _ - * [ ] ~ characters.";

// The longest password accepted is 49 characters; 50 is refused and leaves the earlier one in
// force. A set command without an argument clears the password, whereas two words are an input
// error. The bytes \xc3\xa9 are a letter in UTF-8, but only plain ASCII letters pass.
TEST_F(Settings, Passwords) {
  const std::string pass49(49, 'p');
  const std::string pass50(50, 'p');
  expectReplies({
      {"get_pass", "Game password is "},
      {"set_pass secret_1", "Game password set to secret_1"},
      {"get_pass", "Game password is secret_1"},
      {"get_pass x", kInputError},
      {"set_pass a b", kInputError},
      {"set_pass bad-char", kPasswordRefusal},
      {("set_pass " + pass50).c_str(), kPasswordRefusal},
      {"get_pass", "Game password is secret_1"},
      {("set_pass " + pass49).c_str(), "Game password set to " + pass49},
      {"set_pass", "Game password is cleared."},
      {"get_pass", "Game password is "},
      {"set_pass_private Priv", "Private password set to Priv"},
      {"get_pass_private", "Private password is Priv"},
      {"set_pass_private", "Private password is cleared."},
      {"set_pass_private p#", kPasswordRefusal},
      {"set_pass_admin Adm1n", "Admin password set to Adm1n"},
      {"get_pass_admin", "Admin password is Adm1n"},
      {"set_pass_admin \xc3\xa9", kPasswordRefusal},
      {"set_pass_admin", "Admin password is cleared."},
      {"get_pass_admin extra", kInputError},
  });
  // Every password was cleared by its last accepted line, and the refused "p#" after the private
  // one's clearing stored nothing.
  EXPECT_TRUE(gNetServer.gamePassword.empty());
  EXPECT_TRUE(gNetServer.privatePassword.empty());
  EXPECT_TRUE(gNetServer.adminPassword.empty());
}

// The passwords are the operator's secrets. A line from a script
// (operation 3514) reads each as the empty text, as the operations do, and
// so does every line of a command file it names (whose replies go to the
// console only); the operator's own lines still show them. A script still
// sets them, as operations 484, 3500 and 3501 do for a module's admin
// menus.
TEST_F(Settings, AScriptsLinesReadThePasswordsAsTheEmptyText) {
  WorkingFolder folder;
  expectReplies({{"set_pass Game1", "Game password set to Game1"},
                 {"set_pass_private Priv1", "Private password set to Priv1"},
                 {"set_pass_admin Adm1n", "Admin password set to Adm1n"}});
  // Sends a line by the script's route and returns its reply; run() is the operator's route to the
  // same commands.
  auto fromScript = [this](const char* line) {
    EngineString reply;
    app.executeScriptCommand(reply, EngineString(line));
    return reply.str();
  };
  EXPECT_EQ(fromScript("get_pass"), "Game password is ");
  EXPECT_EQ(fromScript("get_pass_private"), "Private password is ");
  EXPECT_EQ(fromScript("get_pass_admin"), "Admin password is ");
  folder.write("passwords.txt", "get_pass\nget_pass_private\nget_pass_admin\n");
  // Emptied so that the searches below see only what the command file prints, not earlier replies
  // that contain the passwords.
  console_.clear();
  EXPECT_EQ(fromScript("read_command_file passwords.txt"), "Command file is read.");
  for (const char* secret : {"Game1", "Priv1", "Adm1n"}) {
    EXPECT_EQ(console_.find(secret), std::string::npos) << console_;
  }
  // Shows that the file's lines did run. Without this, the searches above would also pass if
  // nothing had been printed.
  EXPECT_NE(console_.find("Admin password is \n"), std::string::npos) << console_;
  // The operator's console, and RCON, show them.
  expectReplies({{"get_pass", "Game password is Game1"}, {"get_pass_admin", "Admin password is Adm1n"}});
  // The second argument makes this an RCON line, which reads passwords as the console does.
  EXPECT_EQ(run("get_pass_private", true), "Private password is Priv1");
  // A script sets one; it reads it no more than the others.
  EXPECT_EQ(fromScript("set_pass_admin Scr1pt"), "Admin password set to Scr1pt");
  // The stored value is checked directly, because the script's own get command would show an empty
  // text whether or not the change was made.
  EXPECT_TRUE(gNetServer.adminPassword.matches("Scr1pt"));
  EXPECT_EQ(fromScript("get_pass_admin"), "Admin password is ");
  expectReplies({{"set_pass", "Game password is cleared."},
                 {"set_pass_private", "Private password is cleared."},
                 {"set_pass_admin", "Admin password is cleared."}});
}

// Flags differ in what they keep: friendly fire echoes the number as given (5 stays 5, and any
// tested nonzero value reads as enabled), while broadcast chat reduces it to 0 or 1. The damage
// ratios have no range check at 250 or -5, but the upload limit must be above zero. A server name
// is a single word, so a blank makes it an input error; a welcome message takes many words and
// joins them with one blank each, which turns "Hello   there" into "Hello there".
TEST_F(Settings, NameWelcomeMessageAndFlags) {
  expectReplies({
      {"set_server_name My Server", kInputError},
      {"set_server_name My_Server", "Server name set to My_Server"},
      {"set_server_name [EU]~one*-x", "Server name set to [EU]~one*-x"},
      {"set_server_name bad.name", kNameRefusal},
      {("set_server_name " + std::string(50, 'n')).c_str(), kNameRefusal},
      {"get_server_name", "Server name is [EU]~one*-x"},
      {"get_server_name x", kInputError},
      {"set_welcome_message Hello   there", "Welcome message set to Hello there"},
      {"get_welcome_message", "Welcome message is Hello there"},
      {"set_welcome_message", kInputError},
      {"get_add_to_game_servers_list", "Add to game servers list is enabled"},
      {"set_add_to_game_servers_list 0", "Add to game servers list set to 0"},
      {"get_add_to_game_servers_list", "Add to game servers list is disabled"},
      {"set_add_to_game_servers_list", kInputError},
      {"get_friendly_fire", "Friendly fire is enabled"},
      {"set_friendly_fire 5", "Friendly fire set to 5"},
      {"get_friendly_fire", "Friendly fire is enabled"},
      {"set_friendly_fire 0", "Friendly fire set to 0"},
      {"get_friendly_fire", "Friendly fire is disabled"},
      {"get_melee_friendly_fire", "Melee friendly fire is disabled"},
      {"set_melee_friendly_fire -2", "Melee friendly fire set to -2"},
      {"get_melee_friendly_fire", "Melee friendly fire is enabled"},
      {"get_friendly_fire_damage_friend_ratio", "Friendly fire damage friend ratio is 0%"},
      {"set_friendly_fire_damage_friend_ratio 250", "Friendly fire damage friend ratio set to 250%"},
      {"get_friendly_fire_damage_self_ratio", "Friendly fire damage self ratio is 100%"},
      {"set_friendly_fire_damage_self_ratio -5", "Friendly fire damage self ratio set to -5%"},
      {"get_friendly_fire_damage_self_ratio", "Friendly fire damage self ratio is -5%"},
      {"set_friendly_fire_damage_self_ratio", kInputError},
      {"get_broadcast_chat", "Broadcast chat: disabled"},
      {"set_broadcast_chat 7", "Broadcast chat is set to 1"},
      {"get_broadcast_chat", "Broadcast chat: enabled"},
      {"set_broadcast_chat x", "Broadcast chat is set to 0"},
      {"set_broadcast_chat", kInputError},
      {"get_upload_limit", "Upload limit: 100000000 bps"},
      {"set_upload_limit 0", kInputError},
      {"set_upload_limit -4", kInputError},
      {"set_upload_limit 20000", "Upload limit is set to 20000"},
      {"get_upload_limit", "Upload limit: 20000 bps"},
      {"allow_changing_mission 0", "Changing mission using admin panel is is disabled."},
      {"allow_changing_mission 3", "Changing mission using admin panel is enabled."},
      {"allow_changing_mission", kInputError},
      {"allow_renaming_server 0", "Renaming server using admin panel is disabled."},
      {"allow_renaming_server 1", "Renaming server using admin panel is enabled."},
      {"allow_renaming_server 1 2", kInputError},
  });
  // The refused names, one with a dot and one of 50 characters, left the last accepted name in
  // place.
  EXPECT_EQ(gNetServer.serverName.str(), "[EU]~one*-x");
  EXPECT_EQ(gNetworkManager.friendlyFireDamageFriendRatio, 250);
  // The argument 3 is stored as 1.
  EXPECT_EQ(gNetworkManager.allowChangingMission, 1);
  EXPECT_EQ(gNetHost.uploadLimit, 20000);
}

// Ports from 1 to 65535 are the valid range, of which 65535, 0, -1 and 70000 are tried here. The
// refusal while a mission runs needs both a mission object and its scene, and it has a reply of
// its own instead of the input error.
TEST_F(Settings, PortIsRefusedOutsideItsRangeAndWhileAMissionRuns) {
  gNetHost.gamePort = 7240;
  expectReplies({
      {"get_port", "Server port is 7240"},
      {"set_port 7300", "Server port set to 7300"},
      {"get_port", "Server port is 7300"},
      {"set_port 70000", kInputError},
      {"set_port 0", kInputError},
      {"set_port -1", kInputError},
      {"set_port 65535", "Server port set to 65535"},
      {"set_port", kInputError},
  });
  Mission mission;
  gMission = &mission;
  EXPECT_EQ(run("set_port 7400"), "Server port set to 7400") << "a mission object without a scene";
  // The address of a plain int serves as the scene pointer. This holds only while set_port does no
  // more than compare the pointer with null; code that read through it would read an int as a
  // scene.
  int sceneStandIn = 0;
  mission.sceneCollision = reinterpret_cast<SceneCollision*>(&sceneStandIn);
  EXPECT_EQ(run("set_port 7500"), "Port can only be set before a mission is started.");
  // The 7400 accepted before the scene was present is kept; the refused 7500 is not stored.
  EXPECT_EQ(gNetHost.gamePort, 7400);
  // Reset before the mission is destroyed, so that nothing can follow a pointer that does not lead
  // to a real scene.
  mission.sceneCollision = nullptr;
  // The mission lives on this test's stack, so the global has to let go of it before the test
  // returns.
  gMission = nullptr;
}

// The first number is the player limit, the second the private player limit. Both must lie between
// 2 and the upper bound, and the second may not be smaller than the first: 20 with 10 is refused,
// 10 with 40 is accepted. Both numbers are required.
TEST_F(Settings, PlayerLimits) {
  expectReplies({
      {"get_max_players", "Maximum number of players: 20\nMaximum number of private players: 20"},
      {"set_max_players 20 10", "Number of players cannot exceed number of private players."},
      {"set_max_players 1 10", "Number of players must be between 2 and 250"},
      {"set_max_players 10 251", "Number of players must be between 2 and 250"},
      {"set_max_players 10", kInputError},
      {"set_max_players 10 40", "Number of players and private players set to 10 and 40"},
      {"get_max_players", "Maximum number of players: 10\nMaximum number of private players: 40"},
  });
  // This limit replaces the 250 in both the check and the reply. The same "10 40" accepted above
  // now fails, because 40 is over 16, so the private count is held to the bound too.
  iNumPlayersLimit = 16;
  EXPECT_EQ(run("set_max_players 10 40"), "Number of players must be between 2 and 16");
}

// Ghost mode takes 0 to 3, combat speed 0 to 4 and block direction 0 or 1. A value outside is
// refused, not clamped, and the earlier one stays.
TEST_F(Settings, GameRulesAreStoredAndBroadcastWithinTheirRanges) {
  // The two flags get different values, so that a command that swapped them or reset both to one
  // value would be noticed at the end.
  gNetworkManager.gameRuleFlag4 = 1;
  gNetworkManager.gameRuleFlag5 = 0;
  expectReplies({
      {"get_ghost_mode", "Ghost mode is 0 (free)"},
      {"set_ghost_mode 4", kInputError},
      {"set_ghost_mode -1", kInputError},
      {"set_ghost_mode", kInputError},
      {"get_ghost_mode", "Ghost mode is 0 (free)"},
      {"set_ghost_mode 3", "Ghost mode set to 3"},
      {"get_ghost_mode", "Ghost mode is 3 (stick to team members' view)"},
      {"set_ghost_mode 1", "Ghost mode set to 1"},
      {"get_ghost_mode", "Ghost mode is 1 (stick to any player)"},
      {"get_combat_speed", "Combat speed is 2 (average)"},
      {"set_combat_speed 5", kInputError},
      {"set_combat_speed 4", "Combat speed set to 4"},
      {"get_combat_speed", "Combat speed is 4 (fastest)"},
      {"set_combat_speed 0", "Combat speed set to 0"},
      {"get_combat_speed", "Combat speed is 0 (slowest)"},
      {"get_control_block_direction", "Control block direction is 0 (automatic)"},
      {"set_control_block_direction 2", kInputError},
      {"set_control_block_direction 1", "Control block direction set to 1"},
      {"get_control_block_direction", "Control block direction is 1 (by mouse movement)"},
  });
  // The rules set one at a time keep each other and the two flags.
  EXPECT_EQ(gNetworkManager.ghostMode, 1);
  // The last accepted speed, 0, is kept even though another rule was set after it.
  EXPECT_EQ(gNetworkManager.combatSpeed, 0);
  EXPECT_EQ(gNetworkManager.controlBlockDirection, 1);
  EXPECT_EQ(gNetworkManager.gameRuleFlag4, 1);
  EXPECT_EQ(gNetworkManager.gameRuleFlag5, 0);
  // The command refuses 9, so it is written directly: the getter has to name a value outside its
  // list instead of looking up a text for it.
  gNetworkManager.combatSpeed = 9;
  EXPECT_EQ(run("get_combat_speed"), "Combat speed is 9 (invalid)");
}

// Runs each test with a temporary folder as the working directory, so that the relative log
// folders and ban-list paths are created there. The working directory belongs to the whole
// process, which is why it has to be put back for the tests that follow.
class InFolder : public Settings {
 protected:
  void SetUp() override {
    Settings::SetUp();
    char buffer[4096];
    // getcwd returns null when it fails, and "." is kept then. The path is copied into old_, as
    // the buffer ends with this method.
    old_ = ::getcwd(buffer, sizeof(buffer)) != nullptr ? buffer : ".";
    // A fatal failure in SetUp keeps the test body from running, so no test creates its folders in
    // the wrong place.
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override {
    // Setting the log folder reopens the server log inside the temporary folder, so the log is
    // closed before the process leaves it.
    gServerLog.close();
    // Members are destroyed after TearDown, so the process is out of the folder by the time dir_
    // goes away.
    EXPECT_EQ(::chdir(old_.c_str()), 0);
    Settings::TearDown();
  }
  // False for a missing path as well as for a plain file, so a true result means that the folder
  // was really created.
  static bool isFolder(const char* path) {
    struct stat s;
    return ::stat(path, &s) == 0 && S_ISDIR(s.st_mode);
  }

  // Created with the fixture object, so its path is ready when SetUp changes into it.
  TempDir dir_;
  std::string old_;
};

// Each missing level of the path is created, first logs and then logs/srv1. The rest of the line
// is taken as one path, so "my logs\" may contain a blank. With no argument the command is
// refused; it does not clear the folder as the password commands do.
TEST_F(InFolder, ServerLogFolderIsCreatedAndTheServerLogReopened) {
  EXPECT_EQ(run("set_server_log_folder logs\\srv1"), "Server log folder set.");
  EXPECT_TRUE(isFolder("logs"));
  EXPECT_TRUE(isFolder("logs/srv1"));
  // The stored text keeps the backslashes as typed and gains a closing one, while the folders on
  // disk are found with forward slashes.
  EXPECT_EQ(gNetHost.serverLogFolder.str(), "logs\\srv1\\");
  EXPECT_EQ(run("get_server_log_folder"), "Server log folder is logs\\srv1\\");
  EXPECT_EQ(run("set_server_log_folder my logs\\"), "Server log folder set.");
  EXPECT_TRUE(isFolder("my logs"));
  EXPECT_EQ(run("set_server_log_folder"), kInputError);
}

// (A tab separates a line's words as a blank does: "tab<Tab>name" names the
// folder "tab name", as typing the blank would.)
TEST_F(InFolder, ServerLogFolderAndBanListFileStayInsideTheServerFolder) {
  // A known folder is set first, so that the check after the loop can show that no refused path
  // replaced it.
  gNetHost.serverLogFolder.assignCString("logs\\");
  // The refused shapes are a parent step at the start or in the middle, a leading separator of
  // either kind, a drive letter, an empty part between two backslashes, a "." part, the character
  // | and a control character (\a is the bell). Each one goes to both commands, which must agree.
  for (const char* path : {"..\\outside", "logs\\..\\..\\outside", "\\abs", "/tmp/abs", "C:\\logs",
                           "a\\\\b", ".\\logs", "bad|name", "bell\aname"}) {
    const std::string folder = std::string("set_server_log_folder ") + path;
    EXPECT_EQ(run(folder.c_str()), kInputError) << path;
    const std::string file = std::string("set_server_ban_list_file ") + path;
    EXPECT_EQ(run(file.c_str()), kInputError) << path;
  }
  EXPECT_EQ(gNetHost.serverLogFolder.str(), "logs\\");
  // Still the default name, so no refused path was stored for the ban list either.
  EXPECT_EQ(gNetHost.banListFile.str(), "ban_list.txt");
  // Had "..\outside" been followed, the folder would now stand beside the temporary one.
  EXPECT_FALSE(isFolder("../outside"));
}

// A path that ends in a backslash names a folder, and the default file name is added: "bans\"
// becomes "bans\ban_list.txt". Otherwise the last part is the file itself and may contain a blank.
TEST_F(InFolder, BanListFile) {
  expectReplies({
      {"get_server_ban_list_file", "Server ban list file is ban_list.txt"},
      {"set_server_ban_list_file bans\\", "Server ban list file is set to: bans\\ban_list.txt"},
      {"set_server_ban_list_file my bans.txt", "Server ban list file is set to: my bans.txt"},
      {"set_server_ban_list_file lists\\2026\\bans.txt",
       "Server ban list file is set to: lists\\2026\\bans.txt"},
      {"get_server_ban_list_file", "Server ban list file is lists\\2026\\bans.txt"},
      {"set_server_ban_list_file", kInputError},
  });
  // The folders in front of the file name are created, at every level, when the setting is made.
  EXPECT_TRUE(isFolder("bans"));
  EXPECT_TRUE(isFolder("lists/2026"));
}

// The log masks a password command's argument where the dispatcher reads
// that line as setting the password: white space beside the command word
// (a tab before the blank, a carriage return) neither hides the word from
// the mask nor from the dispatcher.
TEST_F(Settings, TheLogMasksEveryLineThatSetsAPassword) {
  // The list mixes lines that set the password with at least one that does not, the longer word
  // set_pass_admin_. The loop doesn't state which is which; it asks the dispatcher by running each
  // line.
  const char* const lines[] = {
      "set_pass_admin Hunter2",       "set_pass_admin\t Hunter2",     "SET_PASS_ADMIN\r\n Hunter2",
      "\tset_pass_admin \tHunter2\t", "set_pass_admin\v\f Hunter2", "set_pass_admin \t Hunter2",
      "set_pass_admin\tHunter2",      "set_pass_admin\t\tHunter2",    "set_pass_admin_ Hunter2",
  };
  for (const char* line : lines) {
    // Cleared for each line, so that a password left by the previous one is not taken for this
    // line's work.
    gNetServer.adminPassword.clear();
    run(line);
    // Decides whether the mask is required. The log texts are checked only for lines that did
    // store the password, which ties the mask to the dispatcher's own reading of the words.
    const bool set = gNetServer.adminPassword.matches("Hunter2");
    const std::string logged = commandTextForLog(EngineString(line)).str();
    // RCON lines have their own function for the log text, so both must hide the argument.
    const std::string rconLogged = rconCommandTextForLog(EngineString(line)).str();
    if (set) {
      EXPECT_EQ(logged.find("Hunter2"), std::string::npos) << line << " -> " << logged;
      EXPECT_EQ(rconLogged.find("Hunter2"), std::string::npos) << line << " -> " << rconLogged;
    }
  }
  // Another word is logged as it is.
  EXPECT_EQ(commandTextForLog(EngineString("set_pass_admin_ Hunter2")).str(), "set_pass_admin_ Hunter2");
  // The shapes that set it.
  for (const char* line : {"set_pass_admin\t Hunter2", "\tset_pass_admin \tHunter2\t"}) {
    // These two must set the password. Otherwise the loop above could skip its checks for them and
    // still pass.
    gNetServer.adminPassword.clear();
    EXPECT_EQ(run(line), "Admin password set to Hunter2") << line;
  }
}

}  // namespace
