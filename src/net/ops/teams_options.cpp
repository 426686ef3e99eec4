// The multiplayer game-mode scripts' operations on the match: clearing the
// mission between rounds, team relations, the two teams' counters and
// factions, the spawn choice's flag kinds and objects, the next mission,
// and the server's options and game rules (three of which every ready
// player is told of when they change).
//
// Out-of-range option and rule values are ignored without a message; a
// rejected team, faction, scene, template, prop kind or prop instance id
// reports its validator's message and changes nothing.
#include <cstdint>
#include <mutex>
#include <string_view>
#include <tuple>

#include "base/engine_string.h"
#include "base/paths.h"
#include "campaign/id_checks.h"
#include "mission/id_checks.h"
#include "mission/mission.h"
#include "mission/team.h"
#include "module/id_checks.h"
#include "module/ops/text_operand.h"
#include "module/strings.h"
#include "net/network_services.h"
#include "net/ops/families.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "settings/config.h"

namespace {

// The two multiplayer teams' records in gNetServer.teams: four counters,
// then the faction.
constexpr int32_t kTeamFactionField = 4;
// Texts of 50 bytes or more are refused as password or server name.
constexpr size_t kMaxServerTextLength = 50;
constexpr int32_t kSpawnFlagObjectCount =
    static_cast<int32_t>(std::tuple_size_v<decltype(Mission::flagObjects)>);

void opClearMissionContent(OperationFrame&) {
  if (gMission != nullptr) gMission->clearDynamicContentAndNotify();
}

void opResetTeamRelations(OperationFrame&) {
  if (gMission == nullptr) return;
  for (int32_t t = 0; t < TeamInfo::kTeamCount; ++t) gMission->teamInfo(t).resetRelations();
}

void opStoreServerCampaignAi(OperationFrame& f) { f.store(iReduceCampaignAi); }

void opStoreSpawnPointForTeam(OperationFrame& f) {
  if (!checkTeamId(f.i(2)) || gMission == nullptr) return;
  f.store(gMission->chooseSpawnPoint(f.i(2), f.i(3)));
}

void opSetTeamFlagPropKind(OperationFrame& f) {
  const int32_t team = f.i(1);
  const int32_t kind = f.i(2);
  if (!checkTeamId(team)) return;
  if (kind != -1 && !checkScenePropId(kind)) return;
  if (gMission != nullptr) gMission->teamFlagKinds[static_cast<size_t>(team)] = kind;
}

void opSetSpawnFlagObject(OperationFrame& f) {
  const int32_t index = f.i(1);
  const int32_t object = f.i(2);
  if (index < 0 || index >= kSpawnFlagObjectCount) return;
  if (object != -1 && !checkPropInstanceId(object)) return;
  if (gMission != nullptr) gMission->flagObjects[static_cast<size_t>(index)] = object;
}

// Counter k of team t (t already checked to be 0 or 1).
int32_t& matchTeamField(int32_t team, int32_t field) {
  return gNetServer.teams[static_cast<size_t>(team)][static_cast<size_t>(field)];
}

template <int32_t kField>
void opStoreTeamCounter(OperationFrame& f) {
  if (checkTeamId(f.i(2))) f.store(matchTeamField(f.i(2), kField));
}

template <int32_t kField>
void opSetTeamCounter(OperationFrame& f) {
  if (checkTeamId(f.i(1))) matchTeamField(f.i(1), kField) = f.i(2);
}

// A negative value leaves counter 2 as it is.
void opSetTeamCounter2(OperationFrame& f) {
  if (checkTeamId(f.i(1)) && f.i(2) >= 0) matchTeamField(f.i(1), 2) = f.i(2);
}

void opSetPendingTeamFaction(OperationFrame& f) {
  const int32_t team = f.i(1);
  if (team < 0 || team >= 2 || !checkFactionId(f.i(2))) return;
  gNetServer.pendingFactions[team] = f.i(2);
}

void opStoreTeamFaction(OperationFrame& f) {
  const int32_t team = f.i(2);
  if (team >= 0 && team < 2) f.store(matchTeamField(team, kTeamFactionField));
}

// The scene is checked before the template; the network server's own step
// loads the mission once it is marked pending.
void opStartPendingMission(OperationFrame& f) {
  if (!checkSceneId(f.i(2)) || !checkMissionTemplateId(f.i(1))) return;
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  gNetServer.pendingScene = f.i(2);
  gNetServer.pendingMissionTemplate = f.i(1);
  gNetServer.pendingMissionFlag = f.i(3) != 0 ? 1 : 0;
  gNetServer.pendingMission = 1;
  gNetServer.newMissionSeed();
}

void opStoreAllowRenamingServer(OperationFrame& f) { f.store(gNetworkManager.allowRenamingServer); }
void opStoreAllowChangingMission(OperationFrame& f) { f.store(gNetworkManager.allowChangingMission); }
void opStoreCombatSpeedRule(OperationFrame& f) { f.store(gNetworkManager.combatSpeed); }
void opStoreFriendlyFire(OperationFrame& f) { f.store(gNetworkManager.friendlyFire); }
void opStoreControlBlockDirection(OperationFrame& f) { f.store(gNetworkManager.controlBlockDirection); }
void opStoreAddToServersList(OperationFrame& f) { f.store(gNetworkManager.addToGameServersList); }
void opStoreGhostMode(OperationFrame& f) { f.store(gNetworkManager.ghostMode); }
void opStoreMaxPlayers(OperationFrame& f) { f.store(gNetServer.maxPlayers); }
void opStoreMeleeFriendlyFire(OperationFrame& f) { f.store(gNetworkManager.meleeFriendlyFire); }
void opStoreFriendlyFireDamageSelf(OperationFrame& f) {
  f.store(gNetworkManager.friendlyFireDamageSelfRatio);
}
void opStoreFriendlyFireDamageFriend(OperationFrame& f) {
  f.store(gNetworkManager.friendlyFireDamageFriendRatio);
}
void opStoreZeroServerOption(OperationFrame& f) { f.store(0); }

// A change of one game rule re-announces all five.
enum class AnnouncedRule { kCombatSpeed, kControlBlockDirection, kGhostMode };

template <AnnouncedRule kRule, int32_t kLimit>
void opSetAnnouncedRule(OperationFrame& f) {
  const int32_t v = f.i(1);
  if (v < 0 || v >= kLimit) return;
  const NetworkManager& m = gNetworkManager;
  broadcastGameRules(kRule == AnnouncedRule::kControlBlockDirection ? v : m.controlBlockDirection,
                     kRule == AnnouncedRule::kGhostMode ? v : m.ghostMode,
                     kRule == AnnouncedRule::kCombatSpeed ? v : m.combatSpeed, m.gameRuleFlag4,
                     m.gameRuleFlag5);
}

// The options that are stored only; the value is taken when it lies in
// 0..kLimit - 1.
template <int32_t NetworkManager::*kOption, int32_t kLimit>
void opSetStoredOption(OperationFrame& f) {
  const int32_t v = f.i(1);
  if (v >= 0 && v < kLimit) gNetworkManager.*kOption = v;
}

void opSetAddToServersList(OperationFrame& f) {
  gNetworkManager.addToGameServersList = f.x(1) != 0 ? 1 : 0;
}

// The operand's text as the module wrote it (no token expansion); false
// when the id is refused.
bool unexpandedTextOperand(const OperationFrame& f, EngineString& out) {
  if (!checkStringId(f.i(1), f.tag(1))) return false;
  out = toEngineString(getTextById(f.i(1), f.tag(1)));
  return true;
}

void opSetRegularPassword(OperationFrame& f) {
  EngineString text;
  if (!unexpandedTextOperand(f, text)) return;
  if (static_cast<size_t>(text.length()) >= kMaxServerTextLength || !isValidPassword(text)) return;
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  gNetServer.gamePassword.assign(text);
}

// Only while renaming is allowed; a refused text leaves the name, or gives
// the server its default name when it has none.
void opSetServerName(OperationFrame& f) {
  EngineString text;
  if (!unexpandedTextOperand(f, text) || gNetworkManager.allowRenamingServer == 0) return;
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  if (static_cast<size_t>(text.length()) < kMaxServerTextLength && isValidName(text)) {
    gNetServer.setName(text);
  } else {
    gNetServer.setDefaultName();
  }
}

// One operand sets both maxima.
void opSetMaxPlayers(OperationFrame& f) {
  const int32_t players = f.i(1);
  const int32_t privatePlayers = f.operandCount < 2 ? players : f.i(2);
  if (players < 2 || players > iNumPlayersLimit) return;
  if (privatePlayers < players || privatePlayers > iNumPlayersLimit) return;
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  gNetServer.maxPlayers = players;
  gNetServer.maxPrivatePlayers = privatePlayers;
}

void opSetWelcomeMessage(OperationFrame& f) {
  EngineString text;
  if (!readTextOperand(f, 1, text)) return;
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  gNetServer.welcomeMessage.assign(text);
}

constexpr OperationRow kTeamsOptionsRows[] = {
    {op::clear_mission_content, opClearMissionContent},
    {op::is_multiplayer, operationDoesNothing},
    {op::is_server, operationDoesNothing},
    {op::is_dedicated_server, operationDoesNothing},
    {op::reset_team_relations, opResetTeamRelations},
    {op::store_server_campaign_ai, opStoreServerCampaignAi},
    {op::store_spawn_point_for_team, opStoreSpawnPointForTeam},
    {op::set_team_flag_prop_kind, opSetTeamFlagPropKind},
    {op::set_spawn_flag_object, opSetSpawnFlagObject},
    {op::store_team_counter1, opStoreTeamCounter<1>},
    {op::set_team_counter1, opSetTeamCounter<1>},
    {op::store_team_counter2, opStoreTeamCounter<2>},
    {op::set_team_counter2, opSetTeamCounter2},
    {op::store_team_counter0, opStoreTeamCounter<0>},
    {op::store_team_counter3, opStoreTeamCounter<3>},
    {op::set_team_counter3, opSetTeamCounter<3>},
    {op::set_pending_team_faction, opSetPendingTeamFaction},
    {op::store_team_faction, opStoreTeamFaction},
    {op::start_pending_mission, opStartPendingMission},
    {op::store_allow_renaming_server, opStoreAllowRenamingServer},
    {op::store_allow_changing_mission, opStoreAllowChangingMission},
    {op::no_effect_477, operationDoesNothing},
    {op::store_combat_speed_rule, opStoreCombatSpeedRule},
    {op::set_combat_speed_rule, opSetAnnouncedRule<AnnouncedRule::kCombatSpeed, 5>},
    {op::store_friendly_fire, opStoreFriendlyFire},
    {op::set_friendly_fire, opSetStoredOption<&NetworkManager::friendlyFire, 2>},
    {op::store_control_block_direction, opStoreControlBlockDirection},
    {op::set_control_block_direction, opSetAnnouncedRule<AnnouncedRule::kControlBlockDirection, 2>},
    {op::set_regular_password, opSetRegularPassword},
    {op::store_add_to_servers_list, opStoreAddToServersList},
    {op::set_add_to_servers_list, opSetAddToServersList},
    {op::store_ghost_mode, opStoreGhostMode},
    {op::set_ghost_mode, opSetAnnouncedRule<AnnouncedRule::kGhostMode, 4>},
    {op::set_server_name, opSetServerName},
    {op::store_max_players, opStoreMaxPlayers},
    {op::set_max_players, opSetMaxPlayers},
    {op::set_welcome_message, opSetWelcomeMessage},
    {op::store_melee_friendly_fire, opStoreMeleeFriendlyFire},
    {op::set_melee_friendly_fire, opSetStoredOption<&NetworkManager::meleeFriendlyFire, 2>},
    {op::store_friendly_fire_damage_self, opStoreFriendlyFireDamageSelf},
    {op::set_friendly_fire_damage_self,
     opSetStoredOption<&NetworkManager::friendlyFireDamageSelfRatio, 101>},
    {op::store_friendly_fire_damage_friend, opStoreFriendlyFireDamageFriend},
    {op::set_friendly_fire_damage_friend,
     opSetStoredOption<&NetworkManager::friendlyFireDamageFriendRatio, 101>},
    {op::store_zero_server_option, opStoreZeroServerOption},
};

}  // namespace

void installTeamsOptionsOperations() { installOperationFamily("teams_options", kTeamsOptionsRows); }
