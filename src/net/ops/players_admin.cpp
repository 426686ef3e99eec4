// Players and server administration: what multiplayer scripts change of a
// player beyond the standard operations (the skin that every client is
// told of, letting go of the agent, the banner value, the name, a timed
// ban, the client build, the campaign party) and what an administrator
// would otherwise do at the console (the passwords, the map list, the two
// extra game-rule flags, the remote console's password, console commands,
// the names given to unique ids at the join, the extension flags).
//
// A rejected id prints its validator's message and leaves everything as it
// was, the result true. Refused passwords, map list indices out of range
// and a missing remote console are silent. Passwords never reach the log.
#include <cstdint>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "base/engine_string.h"
#include "base/log.h"
#include "base/paths.h"
#include "campaign/id_checks.h"
#include "mission/agent.h"
#include "mission/mission.h"
#include "module/id_checks.h"
#include "module/ops/text_operand.h"
#include "module/strings.h"
#include "net/bans.h"
#include "net/campaign_messages.h"
#include "net/id_checks.h"
#include "net/messages_players.h"
#include "net/module_commands.h"
#include "net/net_message.h"
#include "net/net_player.h"
#include "net/network_services.h"
#include "net/ops/families.h"
#include "net/rcon_server.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/script_error.h"
#include "script/validators.h"

namespace {

// Access level from which a player counts as an administrator.
constexpr int32_t kAdminLevelAdministrator = 3;
// Passwords of 50 bytes or more are refused.
constexpr int32_t kAdminMaxPasswordLength = 50;

ModuleCommandRunner gModuleCommandRunner = nullptr;
// A command may run a module hook that runs a command again: the nesting
// is bounded so that a hook that runs its own command cannot exhaust the
// stack.
constexpr int32_t kMaxModuleCommandNesting = 8;
int32_t gModuleCommandNesting = 0;

// The player named by operand k after checkPlayerId, or null (reported).
NetPlayer* adminCheckedPlayer(const OperationFrame& f, int32_t k) {
  const int32_t slot = f.i(k);
  if (!checkPlayerId(slot)) return nullptr;
  return &gNetServer.players[static_cast<size_t>(slot)];
}

// Operand k's text as the module wrote it (no token expansion); false when
// the id is refused.
bool adminRawTextOperand(const OperationFrame& f, int32_t k, EngineString& out) {
  if (!checkStringId(f.i(k), f.tag(k))) return false;
  out = toEngineString(getTextById(f.i(k), f.tag(k)));
  return true;
}

// A password the server takes: shorter than 50 bytes, letters, digits and
// "_" only.
bool adminPasswordAccepted(const EngineString& text) {
  return text.length() < kAdminMaxPasswordLength && isValidPassword(text);
}

// Tells every ready player the player's new skin, only when it changes.
void opPlayerChangeSkin(OperationFrame& f) {
  if (!checkCompatibilityBreakAllowed()) return;
  NetPlayer* p = adminCheckedPlayer(f, 1);
  if (p == nullptr || !checkSkinId(f.i(2))) return;
  const int32_t skin = f.i(2);
  if (p->skin == skin) return;
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  p->skin = skin;
  NetMessage message;
  buildPlayerSkin(message, f.i(1), skin);
  sendToAllReadyPlayers(message);
}

// The player's live agent goes back to the AI with fresh AI timers; the
// player is left without an agent and every ready player is told.
void opPlayerDetachAgent(OperationFrame& f) {
  if (!checkCompatibilityBreakAllowed()) return;
  NetPlayer* p = adminCheckedPlayer(f, 1);
  if (p == nullptr || gMission == nullptr || !gMission->isValidAgentId(p->agent)) return;
  Agent& agent = gMission->agent(p->agent);
  agent.player = -1;
  agent.controller = Agent::kAiController;
  agent.ai.decisionTimer.reset();
  agent.ai.orderTimer.reset();
  agent.ai.weaponTimer.reset();
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  p->agent = -1;
  p->hasAgent = 0;
  NetMessage message;
  buildPlayerAgentDetached(message, f.i(1));
  sendToAllReadyPlayers(message);
}

void opPlayerSetBannerId(OperationFrame& f) {
  if (NetPlayer* p = adminCheckedPlayer(f, 1)) p->banner = f.i(2);
}

void opPlayerSetUsername(OperationFrame& f) {
  NetPlayer* p = adminCheckedPlayer(f, 1);
  EngineString text;
  if (p == nullptr || !readTextOperand(f, 2, text)) return;
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  p->name.assign(text);
  p->lowerCaseName.assign(text);
  p->lowerCaseName.toLowerAscii();
}

// Never the server's own player, never an administrator, never for no
// time: a temporary ban by nobody, then the kick.
void opPlayerTempBan(OperationFrame& f) {
  const NetPlayer* p = adminCheckedPlayer(f, 1);
  const int64_t seconds = f.x(2);
  if (p == nullptr || f.i(1) == 0 || p->privilegeLevel >= kAdminLevelAdministrator || seconds <= 0) return;
  banPlayer(p->playerKey, p->uniqueId(), p->displayName(false), true, -1, static_cast<float>(seconds));
  gNetServer.kickPlayer(f.i(1));
}

void opPlayerGetClientBuild(OperationFrame& f) {
  if (const NetPlayer* p = adminCheckedPlayer(f, 2)) f.store(p->clientBuild);
}

void opPlayerGetParty(OperationFrame& f) {
  if (const NetPlayer* p = adminCheckedPlayer(f, 2)) f.store(p->party);
}

// -1 unbinds without a party check; the party the player has already is
// left alone (no message).
void opPlayerSetParty(OperationFrame& f) {
  const NetPlayer* p = adminCheckedPlayer(f, 1);
  const int32_t party = f.i(2);
  if (p == nullptr || p->party == party) return;
  if (party != -1 && !checkPartyId(party)) return;
  setPlayerParty(f.i(1), party);
}

template <SecretText NetServer::*kPassword>
void opServerSetPassword(OperationFrame& f) {
  EngineString text;
  if (!adminRawTextOperand(f, 1, text) || !adminPasswordAccepted(text)) return;
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  (gNetServer.*kPassword).assign(text);
}

int32_t mapListCount() { return static_cast<int32_t>(gNetServer.mapList.size()); }
bool isMapListIndex(int32_t index) { return index >= 0 && index < mapListCount(); }

void opServerMapListCount(OperationFrame& f) { f.store(mapListCount()); }
void opServerMapListIndex(OperationFrame& f) { f.store(gNetServer.mapListPosition); }

void opServerMapListSetIndex(OperationFrame& f) {
  if (isMapListIndex(f.i(1))) gNetServer.mapListPosition = f.i(1);
}

void opServerMapListGetMap(OperationFrame& f) {
  if (isMapListIndex(f.i(2))) f.store(gNetServer.mapList[static_cast<size_t>(f.i(2))]);
}

// Before entry o2 when o2 names one, else at the end.
void opServerMapListAdd(OperationFrame& f) {
  if (!checkSceneId(f.i(1))) return;
  std::vector<int32_t>& list = gNetServer.mapList;
  if (list.size() >= NetServer::kMaxMapListEntries) {
    reportScriptError("the server map list is full (%zu maps)", NetServer::kMaxMapListEntries);
    return;
  }
  if (f.operandCount >= 2 && isMapListIndex(f.i(2))) {
    list.insert(list.begin() + f.i(2), f.i(1));
  } else {
    list.push_back(f.i(1));
  }
}

// The list keeps at least one entry; without an index in range the last
// entry goes.
void opServerMapListRemove(OperationFrame& f) {
  std::vector<int32_t>& list = gNetServer.mapList;
  if (list.size() <= 1) return;
  if (f.operandCount >= 1 && isMapListIndex(f.i(1))) {
    list.erase(list.begin() + f.i(1));
  } else {
    list.pop_back();
  }
}

void opServerGetRuleFlagA(OperationFrame& f) {
  f.store(checkCompatibilityBreakAllowed() ? gNetworkManager.gameRuleFlag4 : 0);
}

void opServerGetRuleFlagB(OperationFrame& f) {
  f.store(checkCompatibilityBreakAllowed() ? gNetworkManager.gameRuleFlag5 : 0);
}

// One flag changes; all five rules are announced again.
template <bool kFlagA>
void opServerSetRuleFlag(OperationFrame& f) {
  if (!checkCompatibilityBreakAllowed()) return;
  const NetworkManager& m = gNetworkManager;
  const int32_t on = f.x(1) != 0 ? 1 : 0;
  broadcastGameRules(m.controlBlockDirection, m.ghostMode, m.combatSpeed, kFlagA ? on : m.gameRuleFlag4,
                     kFlagA ? m.gameRuleFlag5 : on);
}

// The remote console's password is the operator's ([Network]
// sRCONServerPassword): a script that set it would take the operator's
// console, and every file the server reads with it. The operation changes
// nothing and says why.
void opServerSetRconPassword(OperationFrame&) {
  reportScriptError("The remote console's password is the operator's setting; a script does not set it");
}

// The module is trusted with every console command; the log shows the
// line with its password arguments masked, as for the remote console.
void opServerRunCommand(OperationFrame& f) {
  EngineString* target = stringRegisterOperand(f, 1);
  EngineString line;
  if (target == nullptr || !readTextOperand(f, 2, line)) return;
  if (gModuleCommandNesting >= kMaxModuleCommandNesting) {
    reportScriptError("Console commands nested more than %d deep; not run", kMaxModuleCommandNesting);
    return;
  }
  logInfo("Script command : %s", rconCommandTextForLog(line).c_str());
  EngineString result;
  if (gModuleCommandRunner != nullptr) {
    // Counted for as long as the command runs, however it ends (a refused
    // allocation unwinds it).
    struct CommandLevel {
      CommandLevel() { ++gModuleCommandNesting; }
      ~CommandLevel() { --gModuleCommandNesting; }
      CommandLevel(const CommandLevel&) = delete;
      CommandLevel& operator=(const CommandLevel&) = delete;
    } level;
    gModuleCommandRunner(result, line);
  }
  target->assign(result);
}

// What the name overrides hold is made while a script runs: on the script
// memory account until removed.
void opServerSetNameOverride(OperationFrame& f) {
  try {
    EngineString text;
    if (!readTextOperand(f, 2, text)) return;
    std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
    EngineString* const existing = gNetHost.idToName.find(f.i(1));
    if (existing != nullptr) {
      *existing = text;  // the new block is taken before the old one goes
    } else {
      gNetHost.idToName.add(f.i(1), text);
    }
  } catch (const std::bad_alloc&) {
    reportScriptError("not enough script memory for the name override of [%i]", f.i(1));
  }
}

void opServerRemoveNameOverride(OperationFrame& f) {
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  gNetHost.idToName.remove(f.i(1));
}

void opServerClearNameOverrides(OperationFrame&) {
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  gNetHost.idToName.clear();
}

void opServerSetExtensionFlags(OperationFrame& f) {
  uint8_t flags[5];
  for (int32_t k = 0; k < 5; ++k) flags[k] = f.x(k + 1) != 0 ? 1 : 0;
  setExtensionFlags(flags);
}

constexpr OperationRow kPlayersAdminRows[] = {
    {op::player_change_skin, opPlayerChangeSkin},
    {op::player_detach_agent, opPlayerDetachAgent},
    {op::player_set_banner_id, opPlayerSetBannerId},
    {op::player_set_username, opPlayerSetUsername},
    {op::player_temp_ban, opPlayerTempBan},
    {op::player_get_client_build, opPlayerGetClientBuild},
    {op::player_get_party, opPlayerGetParty},
    {op::player_set_party, opPlayerSetParty},
    {op::server_set_password_admin, opServerSetPassword<&NetServer::adminPassword>},
    {op::server_set_password_private, opServerSetPassword<&NetServer::privatePassword>},
    {op::server_map_list_get_count, opServerMapListCount},
    {op::server_map_list_get_index, opServerMapListIndex},
    {op::server_map_list_set_index, opServerMapListSetIndex},
    {op::server_map_list_get_map, opServerMapListGetMap},
    {op::server_map_list_add_map, opServerMapListAdd},
    {op::server_map_list_remove_map, opServerMapListRemove},
    {op::server_get_rule_flag_a, opServerGetRuleFlagA},
    {op::server_set_rule_flag_a, opServerSetRuleFlag<true>},
    {op::server_get_rule_flag_b, opServerGetRuleFlagB},
    {op::server_set_rule_flag_b, opServerSetRuleFlag<false>},
    {op::no_effect_3512, operationDoesNothing},
    {op::server_set_rcon_password, opServerSetRconPassword},
    {op::server_run_console_command, opServerRunCommand},
    {op::server_set_name_override, opServerSetNameOverride},
    {op::server_remove_name_override, opServerRemoveNameOverride},
    {op::server_clear_name_overrides, opServerClearNameOverrides},
    {op::server_set_extension_flags, opServerSetExtensionFlags},
};

}  // namespace

ModuleCommandRunner setModuleCommandRunner(ModuleCommandRunner runner) {
  return std::exchange(gModuleCommandRunner, runner);
}

void installPlayersAdminOperations() { installOperationFamily("players_admin", kPlayersAdminRows); }
