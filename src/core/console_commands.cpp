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

struct CommandEntry {
  const char* word;
  CommandHandler handler;
};

// The built-in words in the order they are tested; the first equal word wins.
constexpr CommandEntry kBuiltInCommands[] = {
    {"exit", commandExit},
    {"get_version", commandGetVersion},
    {"get_module", commandGetModule},
    {"set_module", commandSetModule},
    {"schedule_exit", commandSchedule},
    {"schedule_restart", commandSchedule},
    {"help", commandHelp},
    {"set_server_fps_limit", commandSetServerFpsLimit},
    {"get_server_fps_limit", commandGetServerFpsLimit},
    {"set_mission", commandSetMission},
    {"get_mission", commandGetMission},
    {"set_map", commandSetMap},
    {"get_map", commandGetMap},
    {"set_factions", commandSetFactions},
    {"start", commandStart},
    {"add_map", commandAddMap},
    {"add_factions", commandAddFactions},
    {"set_randomize_factions", commandSetRandomizeFactions},
    {"get_randomize_factions", commandGetRandomizeFactions},
    {"set_broadcast_chat", commandSetBroadcastChat},
    {"get_broadcast_chat", commandGetBroadcastChat},
    {"set_upload_limit", commandSetUploadLimit},
    {"get_upload_limit", commandGetUploadLimit},
    {"shuffle_maps", commandShuffleMaps},
    {"set_auto_shuffle_maps", commandSetAutoShuffleMaps},
    {"get_auto_shuffle_maps", commandGetAutoShuffleMaps},
    {"set_shuffle_factions_with_maps", commandSetShuffleFactionsWithMaps},
    {"get_shuffle_factions_with_maps", commandGetShuffleFactionsWithMaps},
    {"stats", commandStats},
    {"get_pass", commandGetPass},
    {"set_pass", commandSetPass},
    {"get_pass_private", commandGetPassPrivate},
    {"set_pass_private", commandSetPassPrivate},
    {"get_pass_admin", commandGetPassAdmin},
    {"set_pass_admin", commandSetPassAdmin},
    {"get_server_name", commandGetServerName},
    {"set_server_name", commandSetServerName},
    {"get_port", commandGetPort},
    {"set_port", commandSetPort},
    {"get_max_players", commandGetMaxPlayers},
    {"set_max_players", commandSetMaxPlayers},
    {"get_add_to_game_servers_list", commandGetAddToGameServersList},
    {"set_add_to_game_servers_list", commandSetAddToGameServersList},
    {"get_friendly_fire", commandGetFriendlyFire},
    {"set_friendly_fire", commandSetFriendlyFire},
    {"get_melee_friendly_fire", commandGetMeleeFriendlyFire},
    {"set_melee_friendly_fire", commandSetMeleeFriendlyFire},
    {"get_friendly_fire_damage_friend_ratio", commandGetFriendlyFireDamageFriendRatio},
    {"set_friendly_fire_damage_friend_ratio", commandSetFriendlyFireDamageFriendRatio},
    {"get_friendly_fire_damage_self_ratio", commandGetFriendlyFireDamageSelfRatio},
    {"set_friendly_fire_damage_self_ratio", commandSetFriendlyFireDamageSelfRatio},
    {"get_ghost_mode", commandGetGhostMode},
    {"set_ghost_mode", commandSetGhostMode},
    {"get_combat_speed", commandGetCombatSpeed},
    {"set_combat_speed", commandSetCombatSpeed},
    {"get_control_block_direction", commandGetControlBlockDirection},
    {"set_control_block_direction", commandSetControlBlockDirection},
    {"get_welcome_message", commandGetWelcomeMessage},
    {"set_welcome_message", commandSetWelcomeMessage},
    {"read_command_file", commandReadCommandFile},
    {"set_server_log_folder", commandSetServerLogFolder},
    {"get_server_log_folder", commandGetServerLogFolder},
    {"set_server_ban_list_file", commandSetServerBanListFile},
    {"get_server_ban_list_file", commandGetServerBanListFile},
    {"set_hidden", commandHidden},
    {"get_hidden", commandHidden},
    {"allow_changing_mission", commandAllowChangingMission},
    {"allow_renaming_server", commandAllowRenamingServer},
    {"get_maps_list", commandGetMapsList},
    {"get_factions_list", commandGetFactionsList},
    {"ban_player", commandBanPlayer},
    {"kick_player", commandKickPlayer},
    {"announce", commandAnnounce},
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

bool runBuiltInCommand(CommandCall& call) {
  const EngineString& word = call.words[0];
  for (const CommandEntry& entry : kBuiltInCommands) {
    if (word.equals(entry.word)) {
      entry.handler(call);
      return true;
    }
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

EngineString commandTextForLog(const EngineString& line) {
  EngineString trimmed(line);
  trimmed.trim();
  const int32_t blank = trimmed.findChar(' ', 0);
  if (blank < 0) return EngineString(line);
  EngineString word = trimmed.substring(0, blank);
  word.toLowerAscii();
  if (word.equals("set_pass") || word.equals("set_pass_private") || word.equals("set_pass_admin")) {
    EngineString text(trimmed.substring(0, blank));
    text.appendCString(" ***");
    return text;
  }
  return EngineString(line);
}

void ServerApp::executeCommand(EngineString& result, const EngineString& line, bool rcon) {
  if (gCommandRelay.mustHandOver()) {
    gCommandRelay.handOver(result, line, rcon);
    return;
  }
  result.clear();
  EngineString trimmed(line);
  trimmed.trim();
  std::vector<EngineString> words = trimmed.split(' ', true);
  for (EngineString& word : words) word.trim();
  if (words.empty()) return;
  words[0].toLowerAscii();

  CommandCall call{*this, words, rcon, result};
  if (runBuiltInCommand(call)) return;
  runModuleCommand(call, trimmed);
}
