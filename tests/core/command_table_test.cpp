// Every built-in command, in the order the dispatcher tests them: one line
// it answers and one whose word count or argument it refuses.
#include <algorithm>
#include <string>
#include <vector>

#include "base/logger.h"
#include "command_fixture.h"
#include "core/command_handlers.h"
#include "core/help_text.h"

namespace {

struct Row {
  const char* accepted;
  std::string reply;
  // A line with a word count or argument the command refuses; null for the
  // commands that take any words.
  const char* refused;
};

class CommandTable : public CommandTest {};

TEST_F(CommandTable, EachBuiltInCommandAnswersAndRefuses) {
  addPlayer(3, "Ann");
  gNetHost.gamePort = 7240;
  const Row rows[] = {
      {"exit", "Bye!", nullptr},
      {"get_version", "1.174 1146 Apr 11 2026 11:17:43", "get_version extra"},
      {"get_module", "Current module: Heartland", "get_module extra"},
      {"set_module NoModule", "Invalid module name: NoModule", "set_module"},
      {"schedule_exit 2", "Scheduled exit in 2 minutes", "schedule_exit 1 2 3"},
      {"schedule_restart 0", "Canceled scheduled exit", "schedule_restart 1 2 3"},
      {"help", consoleHelpText(), nullptr},
      {"set_server_fps_limit 90", "Max FPS set to: 90", "set_server_fps_limit 1000"},
      {"get_server_fps_limit", "Max FPS: 90", nullptr},
      {"set_mission 1", "Next mission template is set to: mt_second - 1", "set_mission"},
      {"get_mission", "Current mission: none", "get_mission 1"},
      {"set_map scn_town", "Next map is set to: scn_town - 1", "set_map a b"},
      {"get_map", "Current map: none", "get_map 1"},
      {"set_factions fac_a fac_b",
       "Next faction for team 1 is set to: fac_a - 0\nNext faction for team 2 is set to: fac_b - 1",
       "set_factions fac_a"},
      {"start", "Starting mission...", "start now"},
      {"add_map 2", "Added new map to list: 3 - 2", "add_map"},
      {"add_factions 2 3",
       "Added new faction for team 1: fac_c - 2\nAdded new faction for team 2: fac_d - 3", "add_factions 2"},
      {"set_randomize_factions 1", "Randomize factions is enabled", "set_randomize_factions"},
      {"get_randomize_factions", "Randomize factions is enabled", "get_randomize_factions 1"},
      {"set_broadcast_chat 1", "Broadcast chat is set to 1", "set_broadcast_chat"},
      {"get_broadcast_chat", "Broadcast chat: enabled", "get_broadcast_chat 1"},
      {"set_upload_limit 500", "Upload limit is set to 500", "set_upload_limit 0"},
      {"get_upload_limit", "Upload limit: 500 bps", "get_upload_limit 1"},
      {"shuffle_maps", "Maps shuffled", "shuffle_maps 1"},
      {"set_auto_shuffle_maps 1", "Automatic map shuffling enabled", "set_auto_shuffle_maps"},
      {"get_auto_shuffle_maps", "Automatic map shuffling is enabled", "get_auto_shuffle_maps 1"},
      {"set_shuffle_factions_with_maps 0", "Shuffling factions with maps disabled",
       "set_shuffle_factions_with_maps 0 1"},
      {"get_shuffle_factions_with_maps", "Shuffling factions with maps is disabled",
       "get_shuffle_factions_with_maps 1"},
      {"stats list", "\n - [0] SERVER\n - [3] Ann\n", "stats list extra"},
      {"get_pass", "Game password is ", "get_pass 1"},
      {"set_pass abc", "Game password set to abc", "set_pass a b"},
      {"get_pass_private", "Private password is ", "get_pass_private 1"},
      {"set_pass_private def", "Private password set to def", "set_pass_private a b"},
      {"get_pass_admin", "Admin password is ", "get_pass_admin 1"},
      {"set_pass_admin ghi", "Admin password set to ghi", "set_pass_admin a b"},
      {"get_server_name", "Server name is ", "get_server_name 1"},
      {"set_server_name Srv", "Server name set to Srv", "set_server_name a b"},
      {"get_port", "Server port is 7240", "get_port 1"},
      {"set_port 7241", "Server port set to 7241", "set_port 65536"},
      {"get_max_players", "Maximum number of players: 20\nMaximum number of private players: 20",
       "get_max_players 1"},
      {"set_max_players 8 12", "Number of players and private players set to 8 and 12", "set_max_players 8"},
      {"get_add_to_game_servers_list", "Add to game servers list is enabled", "get_add_to_game_servers_list 1"},
      {"set_add_to_game_servers_list 0", "Add to game servers list set to 0", "set_add_to_game_servers_list"},
      {"get_friendly_fire", "Friendly fire is enabled", "get_friendly_fire 1"},
      {"set_friendly_fire 0", "Friendly fire set to 0", "set_friendly_fire"},
      {"get_melee_friendly_fire", "Melee friendly fire is disabled", "get_melee_friendly_fire 1"},
      {"set_melee_friendly_fire 1", "Melee friendly fire set to 1", "set_melee_friendly_fire"},
      {"get_friendly_fire_damage_friend_ratio", "Friendly fire damage friend ratio is 0%",
       "get_friendly_fire_damage_friend_ratio 1"},
      {"set_friendly_fire_damage_friend_ratio 30", "Friendly fire damage friend ratio set to 30%",
       "set_friendly_fire_damage_friend_ratio"},
      {"get_friendly_fire_damage_self_ratio", "Friendly fire damage self ratio is 100%",
       "get_friendly_fire_damage_self_ratio 1"},
      {"set_friendly_fire_damage_self_ratio 50", "Friendly fire damage self ratio set to 50%",
       "set_friendly_fire_damage_self_ratio 1 2"},
      {"get_ghost_mode", "Ghost mode is 0 (free)", "get_ghost_mode 1"},
      {"set_ghost_mode 2", "Ghost mode set to 2", "set_ghost_mode 4"},
      {"get_combat_speed", "Combat speed is 2 (average)", "get_combat_speed 1"},
      {"set_combat_speed 3", "Combat speed set to 3", "set_combat_speed -1"},
      {"get_control_block_direction", "Control block direction is 0 (automatic)",
       "get_control_block_direction 1"},
      {"set_control_block_direction 1", "Control block direction set to 1", "set_control_block_direction 2"},
      {"get_welcome_message", "Welcome message is ", "get_welcome_message 1"},
      {"set_welcome_message Hi all", "Welcome message set to Hi all", "set_welcome_message"},
      {"read_command_file no_such_file.txt", "Specified file does not exist.", "read_command_file"},
      {"set_server_log_folder ..\\up", kInputError, "set_server_log_folder"},
      {"get_server_log_folder", "Server log folder is ", "get_server_log_folder 1"},
      {"set_server_ban_list_file \\abs\\bans.txt", kInputError, "set_server_ban_list_file"},
      {"get_server_ban_list_file", "Server ban list file is ban_list.txt", "get_server_ban_list_file 1"},
      {"set_hidden 1", ":D", nullptr},
      {"get_hidden", ":D", nullptr},
      {"allow_changing_mission 1", "Changing mission using admin panel is enabled.", "allow_changing_mission"},
      {"allow_renaming_server 0", "Renaming server using admin panel is disabled.", "allow_renaming_server"},
      {"get_maps_list", "Maps list:\n1- scn_town\n2- 3\n", "get_maps_list 1"},
      {"get_factions_list", "Factions list:\n1- Team 1: fac_a, Team 2: fac_b\n2- Team 1: fac_c, Team 2: fac_d\n",
       "get_factions_list 1"},
      {"ban_player", kInputError, "ban_player Ann"},
      {"kick_player Ann", "Kicked Ann", "kick_player"},
      {"announce hello", "Sent.", "announce"},
  };
  ASSERT_EQ(sizeof(rows) / sizeof(rows[0]), 73u);
  for (const Row& row : rows) {
    EXPECT_EQ(run(row.accepted), row.reply) << "line: " << row.accepted;
    if (row.refused != nullptr) {
      EXPECT_EQ(run(row.refused), kInputError) << "line: " << row.refused;
    }
    // The shuffled order is random; the list is put back for get_maps_list.
    if (std::string(row.accepted) == "shuffle_maps") gNetServer.mapList = {1, 2};
  }
  gMissionStartPending = 0;
}

// The command word followed by count - 1 copies of the argument.
std::string lineOf(const char* word, int32_t count, const char* argument) {
  std::string line = word;
  for (int32_t i = 1; i < count; ++i) line.append(" ").append(argument);
  return line;
}

// For every row of the command table: one word too few and one too many
// (where the row refuses them) get the input-error reply; lines with a count
// it accepts, and an argument the handler takes, get another reply.
TEST_F(CommandTable, EachRowRefusesTheWordCountsOutsideItsRange) {
  WorkingFolder folder;  // set_server_log_folder and friends create files
  // The argument for the accepted lines: one that every handler takes.
  auto argumentFor = [](const std::string& word) { return word == "set_server_fps_limit" ? "90" : "1"; };
  ASSERT_EQ(builtInCommands().size(), 73u);
  for (const BuiltInCommand& row : builtInCommands()) {
    const char* argument = argumentFor(row.word);
    if (row.handler == nullptr) {
      // A reserved word: no count is accepted and nothing runs.
      EXPECT_GT(row.minWords, row.maxWords) << row.word;
      for (int32_t count = 1; count <= 3; ++count) {
        EXPECT_EQ(run(lineOf(row.word, count, argument).c_str()), kInputError) << row.word << " " << count;
      }
      continue;
    }
    ASSERT_GE(row.minWords, 1) << row.word;
    ASSERT_LE(row.minWords, row.maxWords) << row.word;
    if (row.minWords > 1) {
      const std::string line = lineOf(row.word, row.minWords - 1, argument);
      EXPECT_EQ(run(line.c_str()), kInputError) << "line: " << line;
    }
    if (row.maxWords != kNoWordLimit) {
      const std::string line = lineOf(row.word, row.maxWords + 1, argument);
      EXPECT_EQ(run(line.c_str()), kInputError) << "line: " << line;
    }
    // Every accepted count, up to three words past the least.
    const int32_t last = std::min(row.maxWords, row.minWords + 3);
    for (int32_t count = row.minWords; count <= last; ++count) {
      const std::string line = lineOf(row.word, count, argument);
      EXPECT_NE(run(line.c_str()), kInputError) << "line: " << line;
    }
  }
  gServerLog.close();
  gMissionStartPending = 0;
}

// The commands that change the operator's settings (the game port, the
// frame limit, the upload limit) are the operator's: a line from a script,
// and every line of a command file it names, gets the rule's reply and
// changes nothing; the operator's console runs them. Every other command
// runs from a script as from the console. A new command is the operator's
// until its row says otherwise.
TEST_F(CommandTable, AScriptRunsEveryCommandButTheOperatorsOnes) {
  std::vector<std::string> operators;
  for (const BuiltInCommand& row : builtInCommands()) {
    if (row.reach == CommandReach::kOperatorOnly) operators.emplace_back(row.word);
  }
  EXPECT_EQ(operators, (std::vector<std::string>{"set_server_fps_limit", "set_upload_limit", "set_port"}));
  EXPECT_EQ(BuiltInCommand{}.reach, CommandReach::kOperatorOnly);

  WorkingFolder folder;
  gNetHost.gamePort = 7240;
  auto fromScript = [this](const char* line) {
    EngineString reply;
    app.executeScriptCommand(reply, EngineString(line));
    return reply.str();
  };
  const float frameTime = app.minFrameTime;
  const int32_t uploadLimit = gNetHost.uploadLimit;
  EXPECT_EQ(fromScript("set_port 7300"), "set_port is the operator's command: a script does not run it.");
  EXPECT_EQ(fromScript("set_server_fps_limit 999"),
            "set_server_fps_limit is the operator's command: a script does not run it.");
  EXPECT_EQ(fromScript("SET_UPLOAD_LIMIT 1"), "set_upload_limit is the operator's command: a script does not run it.");
  folder.write("ops.txt", "set_port 7301\nset_upload_limit 2\n");
  console_.clear();
  EXPECT_EQ(fromScript("read_command_file ops.txt"), "Command file is read.");
  EXPECT_NE(console_.find("set_port is the operator's command: a script does not run it.\n"), std::string::npos)
      << console_;
  EXPECT_EQ(gNetHost.gamePort, 7240);
  EXPECT_EQ(app.minFrameTime, frameTime);
  EXPECT_EQ(gNetHost.uploadLimit, uploadLimit);
  // The reading words of the same settings, and the game's own, run.
  EXPECT_EQ(fromScript("get_port"), "Server port is 7240");
  EXPECT_EQ(fromScript("set_friendly_fire 1"), "Friendly fire set to 1");
  // The operator's console runs them.
  EXPECT_EQ(run("set_port 7300"), "Server port set to 7300");
  EXPECT_EQ(run("set_upload_limit 5000"), "Upload limit is set to 5000");
  EXPECT_EQ(run("set_server_fps_limit 90"), "Max FPS set to: 90");
  app.minFrameTime = frameTime;
  gNetHost.uploadLimit = uploadLimit;
}

}  // namespace
