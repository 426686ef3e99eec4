// The console command dispatcher: every administration path (the console,
// command files, RCON, a script operation) ends in ServerApp::executeCommand.
// A line is answered by the built-in commands, tested in a fixed order, then
// by the module's command words, then by the module's console-command hook.
#include "core/console_commands.h"

#include <cstdarg>
#include <string_view>

#include "base/text_utils.h"
#include "core/command_handlers.h"
#include "core/command_relay.h"
#include "core/server_app.h"

namespace {

// The built-in words in the order they are tested (the first equal word
// wins), each with the word counts it accepts: minWords..maxWords, the
// command word included.
constexpr BuiltInCommand kBuiltInCommands[] = {
    {"exit", 1, kNoWordLimit, commandExit, CommandReach::kScriptsToo},
    {"get_version", 1, 1, commandGetVersion, CommandReach::kScriptsToo},
    {"get_module", 1, 1, commandGetModule, CommandReach::kScriptsToo},
    {"set_module", 2, 2, commandSetModule, CommandReach::kScriptsToo},
    // schedule_*: 1 word reports, 2 or 3 schedule or cancel.
    {"schedule_exit", 1, 3, commandSchedule, CommandReach::kScriptsToo},
    {"schedule_restart", 1, 3, commandSchedule, CommandReach::kScriptsToo},
    {"help", 1, kNoWordLimit, commandHelp, CommandReach::kScriptsToo},
    {"set_server_fps_limit", 2, 2, commandSetServerFpsLimit},
    {"get_server_fps_limit", 1, kNoWordLimit, commandGetServerFpsLimit, CommandReach::kScriptsToo},
    {"set_mission", 2, 2, commandSetMission, CommandReach::kScriptsToo},
    {"get_mission", 1, 1, commandGetMission, CommandReach::kScriptsToo},
    {"set_map", 2, 2, commandSetMap, CommandReach::kScriptsToo},
    {"get_map", 1, 1, commandGetMap, CommandReach::kScriptsToo},
    {"set_factions", 3, 3, commandSetFactions, CommandReach::kScriptsToo},
    {"start", 1, 1, commandStart, CommandReach::kScriptsToo},
    {"add_map", 2, 2, commandAddMap, CommandReach::kScriptsToo},
    {"add_factions", 3, 3, commandAddFactions, CommandReach::kScriptsToo},
    {"set_randomize_factions", 2, 2, commandSetRandomizeFactions, CommandReach::kScriptsToo},
    {"get_randomize_factions", 1, 1, commandGetRandomizeFactions, CommandReach::kScriptsToo},
    {"set_broadcast_chat", 2, 2, commandSetBroadcastChat, CommandReach::kScriptsToo},
    {"get_broadcast_chat", 1, 1, commandGetBroadcastChat, CommandReach::kScriptsToo},
    {"set_upload_limit", 2, 2, commandSetUploadLimit},
    {"get_upload_limit", 1, 1, commandGetUploadLimit, CommandReach::kScriptsToo},
    {"shuffle_maps", 1, 1, commandShuffleMaps, CommandReach::kScriptsToo},
    {"set_auto_shuffle_maps", 2, 2, commandSetAutoShuffleMaps, CommandReach::kScriptsToo},
    {"get_auto_shuffle_maps", 1, 1, commandGetAutoShuffleMaps, CommandReach::kScriptsToo},
    {"set_shuffle_factions_with_maps", 2, 2, commandSetShuffleFactionsWithMaps, CommandReach::kScriptsToo},
    {"get_shuffle_factions_with_maps", 1, 1, commandGetShuffleFactionsWithMaps, CommandReach::kScriptsToo},
    // stats: 1 word for the server, 2 for the player list or one player.
    {"stats", 1, 2, commandStats, CommandReach::kScriptsToo},
    {"get_pass", 1, 1, commandGetPass, CommandReach::kScriptsToo},
    // set_pass*: 1 word clears the password, 2 set it.
    {"set_pass", 1, 2, commandSetPass, CommandReach::kScriptsToo},
    {"get_pass_private", 1, 1, commandGetPassPrivate, CommandReach::kScriptsToo},
    {"set_pass_private", 1, 2, commandSetPassPrivate, CommandReach::kScriptsToo},
    {"get_pass_admin", 1, 1, commandGetPassAdmin, CommandReach::kScriptsToo},
    {"set_pass_admin", 1, 2, commandSetPassAdmin, CommandReach::kScriptsToo},
    {"get_server_name", 1, 1, commandGetServerName, CommandReach::kScriptsToo},
    {"set_server_name", 2, 2, commandSetServerName, CommandReach::kScriptsToo},
    {"get_port", 1, 1, commandGetPort, CommandReach::kScriptsToo},
    {"set_port", 2, 2, commandSetPort},
    {"get_max_players", 1, 1, commandGetMaxPlayers, CommandReach::kScriptsToo},
    {"set_max_players", 3, 3, commandSetMaxPlayers, CommandReach::kScriptsToo},
    {"get_add_to_game_servers_list", 1, 1, commandGetAddToGameServersList, CommandReach::kScriptsToo},
    {"set_add_to_game_servers_list", 2, 2, commandSetAddToGameServersList, CommandReach::kScriptsToo},
    {"get_friendly_fire", 1, 1, commandGetFriendlyFire, CommandReach::kScriptsToo},
    {"set_friendly_fire", 2, 2, commandSetFriendlyFire, CommandReach::kScriptsToo},
    {"get_melee_friendly_fire", 1, 1, commandGetMeleeFriendlyFire, CommandReach::kScriptsToo},
    {"set_melee_friendly_fire", 2, 2, commandSetMeleeFriendlyFire, CommandReach::kScriptsToo},
    {"get_friendly_fire_damage_friend_ratio", 1, 1, commandGetFriendlyFireDamageFriendRatio, CommandReach::kScriptsToo},
    {"set_friendly_fire_damage_friend_ratio", 2, 2, commandSetFriendlyFireDamageFriendRatio, CommandReach::kScriptsToo},
    {"get_friendly_fire_damage_self_ratio", 1, 1, commandGetFriendlyFireDamageSelfRatio, CommandReach::kScriptsToo},
    {"set_friendly_fire_damage_self_ratio", 2, 2, commandSetFriendlyFireDamageSelfRatio, CommandReach::kScriptsToo},
    {"get_ghost_mode", 1, 1, commandGetGhostMode, CommandReach::kScriptsToo},
    {"set_ghost_mode", 2, 2, commandSetGhostMode, CommandReach::kScriptsToo},
    {"get_combat_speed", 1, 1, commandGetCombatSpeed, CommandReach::kScriptsToo},
    {"set_combat_speed", 2, 2, commandSetCombatSpeed, CommandReach::kScriptsToo},
    {"get_control_block_direction", 1, 1, commandGetControlBlockDirection, CommandReach::kScriptsToo},
    {"set_control_block_direction", 2, 2, commandSetControlBlockDirection, CommandReach::kScriptsToo},
    {"get_welcome_message", 1, 1, commandGetWelcomeMessage, CommandReach::kScriptsToo},
    {"set_welcome_message", 2, kNoWordLimit, commandSetWelcomeMessage, CommandReach::kScriptsToo},
    {"read_command_file", 2, kNoWordLimit, commandReadCommandFile, CommandReach::kScriptsToo},
    {"set_server_log_folder", 2, kNoWordLimit, commandSetServerLogFolder, CommandReach::kScriptsToo},
    {"get_server_log_folder", 1, 1, commandGetServerLogFolder, CommandReach::kScriptsToo},
    {"set_server_ban_list_file", 2, kNoWordLimit, commandSetServerBanListFile, CommandReach::kScriptsToo},
    {"get_server_ban_list_file", 1, 1, commandGetServerBanListFile, CommandReach::kScriptsToo},
    {"set_hidden", 1, kNoWordLimit, commandHidden, CommandReach::kScriptsToo},
    {"get_hidden", 1, kNoWordLimit, commandHidden, CommandReach::kScriptsToo},
    {"allow_changing_mission", 2, 2, commandAllowChangingMission, CommandReach::kScriptsToo},
    {"allow_renaming_server", 2, 2, commandAllowRenamingServer, CommandReach::kScriptsToo},
    {"get_maps_list", 1, 1, commandGetMapsList, CommandReach::kScriptsToo},
    {"get_factions_list", 1, 1, commandGetFactionsList, CommandReach::kScriptsToo},
    // Reserved: the word is taken here so that it never reaches the module
    // stage, but no word count is accepted, so every line gets the
    // input-error reply and there is no handler to run.
    {"ban_player", 1, 0, nullptr, CommandReach::kScriptsToo},
    {"kick_player", 2, kNoWordLimit, commandKickPlayer, CommandReach::kScriptsToo},
    {"announce", 2, kNoWordLimit, commandAnnounce, CommandReach::kScriptsToo},
};
static_assert(sizeof(kBuiltInCommands) / sizeof(kBuiltInCommands[0]) == 73);

bool isComponentByte(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view(" ._-*[]~").find(c) != std::string_view::npos;
}

}  // namespace

EngineString CommandCall::joinFrom(int32_t from) const {
  EngineString text;
  for (int32_t i = from; i < n(); ++i) {
    if (i > from) text.appendChar(' ');
    text.append(words[static_cast<size_t>(i)]);
  }
  return text;
}

void CommandCall::replyFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  reply = formatStringV(format, args);
  va_end(args);
}

std::span<const BuiltInCommand> builtInCommands() { return kBuiltInCommands; }

bool runBuiltInCommand(CommandCall& call) {
  const EngineString& word = call.words[0];
  for (const BuiltInCommand& entry : kBuiltInCommands) {
    if (!word.equals(entry.word)) continue;
    if (call.fromScript() && entry.reach != CommandReach::kScriptsToo) {
      call.replyFormat(kOperatorsCommandReply, entry.word);
    } else if (entry.acceptsWordCount(call.n())) {
      entry.handler(call);
    } else {
      call.inputError();
    }
    return true;
  }
  return false;
}

bool isServerFolderPath(const EngineString& path) {
  const std::string_view text = path.view();
  if (text.empty()) return false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\\/", start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    const std::string_view component = text.substr(start, end - start);
    if (component.empty()) {
      // Only a trailing separator may leave an empty component; a leading
      // one makes the path absolute.
      if (!(last && start > 0)) return false;
    } else {
      if (component == "." || component == "..") return false;
      for (char c : component) {
        if (!isComponentByte(c)) return false;
      }
    }
    if (last) break;
    start = end + 1;
  }
  return true;
}

EngineString commandTextForLog(const EngineString& line) { return consoleLineForLog(line, "***"); }

void ServerApp::executeCommand(EngineString& result, const EngineString& line, bool rcon) {
  if (gCommandRelay.mustHandOver()) {
    gCommandRelay.handOver(result, line, rcon);
    return;
  }
  runCommandLine(*this, result, line, rcon, CommandSource::kOperator);
}

void ServerApp::executeScriptCommand(EngineString& result, const EngineString& line) {
  runCommandLine(*this, result, line, false, CommandSource::kScript);
}

void runCommandLine(ServerApp& app, EngineString& result, const EngineString& line, bool rcon,
                    CommandSource source) {
  result.clear();
  // The line from its command word on: the hook reads it as the dispatcher
  // does, without the bytes before the word.
  const EngineString trimmed = toEngineString(consoleLineCommandText(line.view()));
  std::vector<EngineString> words = consoleLineWords(line);
  if (words.empty()) return;

  CommandCall call{app, words, rcon, result, source};
  if (runBuiltInCommand(call)) return;
  // A password command whose word has another byte glued to it (no blank
  // or tab before the password) is no command the dispatcher runs, and
  // never goes to the module's hook, which would read the password.
  if (isPasswordCommandLine(line)) return call.inputError();
  runModuleCommand(call, trimmed);
}
