// The get_ and set_ commands of the server's access, naming, network and
// game-rule settings. They change the values of the running server only;
// nothing is written to the configuration files.
#include "base/log.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/secret_text.h"
#include "core/command_handlers.h"
#include "core/operator_files.h"
#include "core/script_paths.h"
#include "core/server_app.h"
#include "mission/mission.h"
#include "net/network_services.h"
#include "platform/file_gate.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "settings/config.h"

namespace {

constexpr int32_t kMaxTextLength = 50;

const char* flagText(int32_t value) { return value != 0 ? "enabled" : "disabled"; }

const char* ghostModeName(int32_t value) {
  switch (value) {
    case 0: return "free";
    case 1: return "stick to any player";
    case 2: return "stick to team members";
    case 3: return "stick to team members' view";
    default: return "invalid";
  }
}

const char* combatSpeedName(int32_t value) {
  switch (value) {
    case 0: return "slowest";
    case 1: return "slow";
    case 2: return "average";
    case 3: return "faster";
    case 4: return "fastest";
    default: return "invalid";
  }
}

const char* controlBlockDirectionName(int32_t value) {
  switch (value) {
    case 0: return "automatic";
    case 1: return "by mouse movement";
    default: return "invalid";
  }
}

// The three passwords share their commands' rules. They are the operator's
// secrets: a line from a script (operation 3514, and the command files it
// names) reads each as the empty text, as the operations do.
void getPassword(CommandCall& call, const SecretText& password, const char* label) {
  const EngineString shown = call.fromScript() ? EngineString() : password.textForOperator();
  call.replyFormat("%s password is %s", label, shown.c_str());
}

// 1 word clears the password, 2 set it (the command table lets no other
// count through).
void setPassword(CommandCall& call, SecretText& password, const char* label) {
  if (call.n() == 1) {
    password.clear();
    return call.replyFormat("%s password is cleared.", label);
  }
  const EngineString& word = call.words[1];
  if (word.length() >= kMaxTextLength || !isValidPassword(word)) {
    return call.reply.assignCString("Passwords may only contain letters, numbers or '_' character.");
  }
  password.assign(word);
  call.replyFormat("%s password set to %s", label, word.c_str());
}

// An integer value stored as given.
void setPlainValue(CommandCall& call, int32_t& value, const char* format) {
  value = call.intArg(1);
  call.replyFormat(format, value);
}

void getFlag(CommandCall& call, int32_t value, const char* format) {
  call.replyFormat(format, flagText(value));
}

void getValue(CommandCall& call, int32_t value, const char* format) {
  call.replyFormat(format, value);
}

// A numbered choice with its name: format takes the number, then the name.
void getNamedValue(CommandCall& call, int32_t value, const char* (*name)(int32_t), const char* format) {
  call.replyFormat(format, value, name(value));
}

enum class GameRule { kGhostMode, kCombatSpeed, kControlBlockDirection };

// Stores one game rule through broadcastGameRules, which sends all five to
// the clients; a value outside the rule's range changes and sends nothing.
void setGameRule(CommandCall& call, GameRule rule, int32_t highest, const char* format) {
  const int32_t value = call.intArg(1);
  if (value < 0 || value > highest) return call.inputError();
  const NetworkManager& m = gNetworkManager;
  int32_t direction = m.controlBlockDirection;
  int32_t ghostMode = m.ghostMode;
  int32_t combatSpeed = m.combatSpeed;
  switch (rule) {
    case GameRule::kGhostMode: ghostMode = value; break;
    case GameRule::kCombatSpeed: combatSpeed = value; break;
    case GameRule::kControlBlockDirection: direction = value; break;
  }
  broadcastGameRules(direction, ghostMode, combatSpeed, m.gameRuleFlag4, m.gameRuleFlag5);
  call.replyFormat(format, value);
}

// Creates every folder on the path: the text before each '\\'.
void makeFoldersOnPath(const EngineString& path) {
  for (int32_t i = path.findChar('\\', 0); i >= 0; i = path.findChar('\\', i + 1)) {
    if (i > 0) platform::makeDirectories(path.substring(0, i).view());
  }
}

// Makes the folders of a path that the server writes by name later (the
// log folder, the ban list file). A script's path must lie in its own
// module's folder with links resolved, outside the Lua folder, or be the
// default (defaultPath, resolved form), and it becomes its resolved form;
// false when it is refused.
bool makeFoldersFor(const CommandCall& call, EngineString& path, bool isFolder, std::string_view defaultPath) {
  if (!call.fromScript()) {
    makeFoldersOnPath(path);
    return true;
  }
  EngineString resolved;
  if (!resolveScriptWritePath(path.view(), isFolder, defaultPath, resolved)) return false;
  path = resolved;
  return true;
}

}  // namespace

void commandGetPass(CommandCall& call) { getPassword(call, gNetServer.gamePassword, "Game"); }
void commandSetPass(CommandCall& call) { setPassword(call, gNetServer.gamePassword, "Game"); }
void commandGetPassPrivate(CommandCall& call) { getPassword(call, gNetServer.privatePassword, "Private"); }
void commandSetPassPrivate(CommandCall& call) { setPassword(call, gNetServer.privatePassword, "Private"); }
void commandGetPassAdmin(CommandCall& call) { getPassword(call, gNetServer.adminPassword, "Admin"); }
void commandSetPassAdmin(CommandCall& call) { setPassword(call, gNetServer.adminPassword, "Admin"); }

void commandGetServerName(CommandCall& call) {
  call.replyFormat("Server name is %s", gNetServer.serverName.c_str());
}

void commandSetServerName(CommandCall& call) {
  const EngineString& name = call.words[1];
  if (name.length() >= kMaxTextLength || !isValidName(name)) {
    return call.reply.assignCString("Names may only contain letters, numbers or _ - * [ ] ~ characters.");
  }
  gNetServer.setName(name);
  call.replyFormat("Server name set to %s", name.c_str());
}

void commandGetPort(CommandCall& call) { getValue(call, gNetHost.gamePort, "Server port is %d"); }

void commandSetPort(CommandCall& call) {
  // The campaign server loads no mission scene: its open game port stands
  // for one. A port changed then would be announced but never opened.
  if ((gMission != nullptr && gMission->sceneCollision != nullptr) || networkRunning()) {
    return call.reply.assignCString("Port can only be set before a mission is started.");
  }
  // A port outside 1..65535 is refused rather than cut to 16 bits.
  const int32_t port = call.intArg(1);
  if (port < 1 || port > 65535) return call.inputError();
  gNetHost.gamePort = static_cast<uint16_t>(port);
  call.replyFormat("Server port set to %d", gNetHost.gamePort);
}

void commandGetMaxPlayers(CommandCall& call) {
  call.reply.assignCString("Maximum number of players: ");
  call.reply.append(EngineString::fromInt(gNetServer.maxPlayers));
  call.reply.appendCString("\nMaximum number of private players: ");
  call.reply.append(EngineString::fromInt(gNetServer.maxPrivatePlayers));
}

void commandSetMaxPlayers(CommandCall& call) {
  const int32_t players = call.intArg(1);
  const int32_t privatePlayers = call.intArg(2);
  if (players < 2 || players > iNumPlayersLimit || privatePlayers < 2 || privatePlayers > iNumPlayersLimit) {
    return call.replyFormat("Number of players must be between %d and %d", 2, iNumPlayersLimit);
  }
  if (players > privatePlayers) {
    return call.reply.assignCString("Number of players cannot exceed number of private players.");
  }
  gNetServer.maxPlayers = players;
  gNetServer.maxPrivatePlayers = privatePlayers;
  call.replyFormat("Number of players and private players set to %d and %d", players, privatePlayers);
}

void commandGetAddToGameServersList(CommandCall& call) {
  getFlag(call, gNetworkManager.addToGameServersList, "Add to game servers list is %s");
}
void commandSetAddToGameServersList(CommandCall& call) {
  setPlainValue(call, gNetworkManager.addToGameServersList, "Add to game servers list set to %d");
}
void commandGetFriendlyFire(CommandCall& call) {
  getFlag(call, gNetworkManager.friendlyFire, "Friendly fire is %s");
}
void commandSetFriendlyFire(CommandCall& call) {
  setPlainValue(call, gNetworkManager.friendlyFire, "Friendly fire set to %d");
}
void commandGetMeleeFriendlyFire(CommandCall& call) {
  getFlag(call, gNetworkManager.meleeFriendlyFire, "Melee friendly fire is %s");
}
void commandSetMeleeFriendlyFire(CommandCall& call) {
  setPlainValue(call, gNetworkManager.meleeFriendlyFire, "Melee friendly fire set to %d");
}
void commandGetFriendlyFireDamageFriendRatio(CommandCall& call) {
  getValue(call, gNetworkManager.friendlyFireDamageFriendRatio, "Friendly fire damage friend ratio is %d%%");
}
void commandSetFriendlyFireDamageFriendRatio(CommandCall& call) {
  setPlainValue(call, gNetworkManager.friendlyFireDamageFriendRatio,
                "Friendly fire damage friend ratio set to %d%%");
}
void commandGetFriendlyFireDamageSelfRatio(CommandCall& call) {
  getValue(call, gNetworkManager.friendlyFireDamageSelfRatio, "Friendly fire damage self ratio is %d%%");
}
void commandSetFriendlyFireDamageSelfRatio(CommandCall& call) {
  setPlainValue(call, gNetworkManager.friendlyFireDamageSelfRatio,
                "Friendly fire damage self ratio set to %d%%");
}

void commandGetGhostMode(CommandCall& call) {
  getNamedValue(call, gNetworkManager.ghostMode, ghostModeName, "Ghost mode is %d (%s)");
}
void commandSetGhostMode(CommandCall& call) {
  setGameRule(call, GameRule::kGhostMode, 3, "Ghost mode set to %d");
}
void commandGetCombatSpeed(CommandCall& call) {
  getNamedValue(call, gNetworkManager.combatSpeed, combatSpeedName, "Combat speed is %d (%s)");
}
void commandSetCombatSpeed(CommandCall& call) {
  setGameRule(call, GameRule::kCombatSpeed, 4, "Combat speed set to %d");
}
void commandGetControlBlockDirection(CommandCall& call) {
  getNamedValue(call, gNetworkManager.controlBlockDirection, controlBlockDirectionName,
                "Control block direction is %d (%s)");
}
void commandSetControlBlockDirection(CommandCall& call) {
  setGameRule(call, GameRule::kControlBlockDirection, 1, "Control block direction set to %d");
}

void commandGetWelcomeMessage(CommandCall& call) {
  call.replyFormat("Welcome message is %s", gNetServer.welcomeMessage.c_str());
}

void commandSetWelcomeMessage(CommandCall& call) {
  EngineString message = call.joinFrom(1);
  message.trim();
  gNetServer.welcomeMessage.assign(message);
  call.replyFormat("Welcome message set to %s", message.c_str());
}

void commandGetBroadcastChat(CommandCall& call) {
  getFlag(call, gNetHost.broadcastChat, "Broadcast chat: %s");
}

void commandSetBroadcastChat(CommandCall& call) {
  gNetHost.broadcastChat = call.intArg(1) != 0 ? 1 : 0;
  call.replyFormat("Broadcast chat is set to %d", gNetHost.broadcastChat);
}

void commandGetUploadLimit(CommandCall& call) {
  getValue(call, gNetHost.uploadLimit, "Upload limit: %d bps");
}

void commandSetUploadLimit(CommandCall& call) {
  const int32_t limit = call.intArg(1);
  if (limit <= 0) return call.inputError();
  gNetHost.uploadLimit = limit;
  call.replyFormat("Upload limit is set to %d", limit);
}

// True when the place lies in the storage root, the reply set: the
// operator's (console, RCON, a command file) names the rule; a script's line
// gets the input-error reply alone, as its other refused paths do.
static bool refusedInStorageRoot(CommandCall& call, const char* what, const EngineString& path) {
  const std::string refusal = operatorPlaceInStorageRoot(what, path);
  if (refusal.empty()) return false;
  if (call.fromScript()) {
    call.inputError();
  } else {
    call.reply.assignStdString(refusal);
  }
  return true;
}

void commandGetServerLogFolder(CommandCall& call) {
  call.replyFormat("Server log folder is %s", gNetHost.serverLogFolder.c_str());
}

void commandSetServerLogFolder(CommandCall& call) {
  EngineString folder = call.joinFrom(1);
  folder.trim();
  if (!folder.endsWithChar('\\')) folder.appendChar('\\');
  // The folder comes from an administrator, possibly over RCON: it stays
  // inside the server's folder.
  if (!isServerFolderPath(folder)) return call.inputError();
  // Scripts read and write the storage root: the operator's log, with its
  // chat lines and addresses, lies elsewhere.
  if (refusedInStorageRoot(call, "The server log folder", folder)) return;
  // The default log folder is the server's own.
  if (!makeFoldersFor(call, folder, true, ".\\")) return call.inputError();
  gNetHost.serverLogFolder.assign(folder);
  EngineString path(folder);
  path.appendCString("server_log.txt");
  // A folder a script chose: a day's file there that has other names is
  // refused as well (the module may ship one as a second name of a file
  // every start reads).
  const bool scriptFolder = call.fromScript() && !folder.equals(".\\");
  if (gServerLog.open(path, true, true, true, scriptFolder)) {
    call.reply.assignCString("Server log folder set.");
  } else {
    // A link, a FIFO or a device named like the day's log is refused by the
    // gate: the operator sees why.
    const int error = gServerLog.openError();
    logWarningOnConsole("Could not open the server log file %s: %s", gServerLog.currentPath().c_str(),
                        error == platform::kHasOtherNames ? platform::gateRuleText(error, "", 0).c_str()
                                                          : platform::systemErrorText(error).c_str());
    call.reply.assignCString("Failed to open new server log file.");
  }
}

void commandGetServerBanListFile(CommandCall& call) {
  call.replyFormat("Server ban list file is %s", gNetHost.banListFile.c_str());
}

void commandSetServerBanListFile(CommandCall& call) {
  EngineString path = call.joinFrom(1);
  path.trim();
  if (path.endsWithChar('\\')) path.appendCString("ban_list.txt");
  if (!isServerFolderPath(path)) return call.inputError();
  if (refusedInStorageRoot(call, "The ban list file", path)) return;
  if (!makeFoldersFor(call, path, false, kDefaultBanListFile)) return call.inputError();
  gNetHost.banListFile.assign(path);
  gNetHost.banListFileFromScript = call.fromScript() && !path.equals(kDefaultBanListFile);
  call.replyFormat("Server ban list file is set to: %s", path.c_str());
}

void commandAllowChangingMission(CommandCall& call) {
  gNetworkManager.allowChangingMission = call.intArg(1) != 0 ? 1 : 0;
  call.reply.assignCString(gNetworkManager.allowChangingMission != 0
                               ? "Changing mission using admin panel is enabled."
                               : "Changing mission using admin panel is is disabled.");
}

void commandAllowRenamingServer(CommandCall& call) {
  gNetworkManager.allowRenamingServer = call.intArg(1) != 0 ? 1 : 0;
  call.reply.assignCString(gNetworkManager.allowRenamingServer != 0
                               ? "Renaming server using admin panel is enabled."
                               : "Renaming server using admin panel is disabled.");
}
