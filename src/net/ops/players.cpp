// Player operations: what multiplayer scripts read and change of the
// people on the server through their slots (team, troop, agent, balance,
// skin, stored items, access level, the four counters, the client flag and
// the mute flags), and kicks and bans. A rejected player id prints its
// message and leaves everything as it was, the result true.
//
// Slot 0 is the server's own player: it is never sent a message, kicked or
// banned. Administrators (access level 3 or more) are never kicked or banned
// here either.
#include <cstdint>
#include <mutex>

#include "base/engine_string.h"
#include "campaign/game.h"
#include "campaign/id_checks.h"
#include "mission/id_checks.h"
#include "mission/mission.h"
#include "module/id_checks.h"
#include "net/bans.h"
#include "net/id_checks.h"
#include "net/messages_players.h"
#include "net/net_message.h"
#include "net/net_player.h"
#include "net/network_services.h"
#include "net/ops/families.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "settings/config.h"

namespace {

// Access level from which a player counts as an administrator.
constexpr int32_t kAdministratorLevel = 3;
constexpr int32_t kOrdinaryLevel = 1;
// The balance when a script gives no maximum of its own.
constexpr int32_t kDefaultBalanceMaximum = 1000000000;
// Seconds a temporary ban of these operations lasts.
constexpr float kScriptBanSeconds = 3600.0f;
// Skins a script may choose: 0..127.
constexpr int32_t kChosenSkinLimit = 128;

// The player named by operand k after checkPlayerId, or null (reported).
template <typename Frame>
NetPlayer* checkedPlayer(const Frame& f, int32_t k) {
  const int32_t slot = f.i(k);
  // checkPlayerId's own test in line; only a refused id takes the call,
  // which reports it.
  if (slot >= 0 && slot < iNumPlayersLimit && static_cast<size_t>(slot) < gNetServer.players.size() &&
      gNetServer.players[static_cast<size_t>(slot)].isConnected()) [[likely]] {
    return &gNetServer.players[static_cast<size_t>(slot)];
  }
  checkPlayerId(slot);
  return nullptr;
}

// The server's own player record, or null while the server has none.
NetPlayer* localPlayer() {
  const int32_t slot = gNetServer.localPlayerSlot;
  if (slot < 0 || static_cast<size_t>(slot) >= gNetServer.players.size()) return nullptr;
  return &gNetServer.players[static_cast<size_t>(slot)];
}

bool isStoredItemSlot(int32_t slot) {
  return slot >= 0 && slot < NetPlayer::kStoredItemSlots;
}

// Neither the server's own slot nor an administrator.
bool mayBeRemoved(int32_t slot, const NetPlayer& player) {
  return slot != 0 && player.privilegeLevel < kAdministratorLevel;
}

void opGetMaxPlayers(OperationFrame& f) { f.store(iNumPlayersLimit); }

// The three reads scripts run in their player loops are written for every
// frame, so that they have direct and shaped forms (see kPlayerDirectForms).
template <typename Frame>
void opPlayerIsActive(Frame& f) {
  const int32_t slot = f.i(1);
  if (slot < 0 || slot >= iNumPlayersLimit || static_cast<size_t>(slot) >= gNetServer.players.size()) {
    f.condition = false;
    return;
  }
  const NetPlayer& player = gNetServer.players[static_cast<size_t>(slot)];
  f.condition = player.isConnected() && player.ready != 0;
}

template <typename Frame>
void opPlayerGetTeamNo(Frame& f) {
  if (const NetPlayer* p = checkedPlayer(f, 2)) f.store(p->team);
}

void opPlayerSetTeamNo(OperationFrame& f) {
  const NetPlayer* p = checkedPlayer(f, 1);
  const int32_t team = f.i(2);
  if (p != nullptr && p->team != team && team >= 0 && team < 4) setPlayerTeam(f.i(1), team);
}

void opPlayerGetTroopId(OperationFrame& f) {
  if (const NetPlayer* p = checkedPlayer(f, 2)) f.store(p->troop);
}

void opPlayerSetTroopId(OperationFrame& f) {
  const NetPlayer* p = checkedPlayer(f, 1);
  const int32_t troop = f.i(2);
  if (p == nullptr || p->troop == troop) return;
  if (troop == -1 || checkTroopId(troop)) setPlayerTroop(f.i(1), troop);
}

// A link to an agent that is gone is cleared on the way.
void opPlayerGetAgentId(OperationFrame& f) {
  NetPlayer* p = checkedPlayer(f, 2);
  if (p == nullptr) return;
  if (gMission != nullptr && gMission->isValidAgentId(p->agent)) {
    f.store(p->agent);
    return;
  }
  p->agent = -1;
  p->hasAgent = 0;
  f.store(-1);
}

void opPlayerGetGold(OperationFrame& f) {
  if (const NetPlayer* p = checkedPlayer(f, 2)) f.store(p->balance);
}

// Negative amounts are ignored; the amount is capped by operand 3 when it
// is positive, else by 1000000000. Only a change is stored and told to the
// player (never to slot 0).
void opPlayerSetGold(OperationFrame& f) {
  NetPlayer* p = checkedPlayer(f, 1);
  const int32_t amount = f.i(2);
  if (p == nullptr || amount < 0) return;
  const int32_t maximum = f.i(3) > 0 ? f.i(3) : kDefaultBalanceMaximum;
  const int32_t balance = amount < maximum ? amount : maximum;
  if (balance == p->balance) return;
  p->balance = balance;
  if (f.i(1) == 0) return;
  NetMessage message;
  buildPlayerBalance(message, balance);
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  p->queueIfReady(message);
}

void opPlayerSetSkin(OperationFrame& f) {
  NetPlayer* p = checkedPlayer(f, 1);
  const int32_t skin = f.i(2);
  if (p == nullptr || skin < 0 || skin >= kChosenSkinLimit) return;
  p->chosenSkinFlag = 1;
  p->chosenSkin = skin;
}

void opPlayerAddSpawnItem(OperationFrame& f) {
  NetPlayer* p = checkedPlayer(f, 1);
  if (p == nullptr || !isStoredItemSlot(f.i(2)) || !checkItemKindId(f.i(3))) return;
  p->setStoredItem(f.i(2), f.i(3));
}

void opMultiplayerGetMyTeam(OperationFrame& f) {
  if (const NetPlayer* p = localPlayer()) f.store(p->team);
}

void opMultiplayerGetMyTroop(OperationFrame& f) {
  if (const NetPlayer* p = localPlayer()) f.store(p->troop);
}

// The server's own troop changes without a message and without the troop
// check's report.
void opMultiplayerSetMyTroop(OperationFrame& f) {
  NetPlayer* p = localPlayer();
  const int32_t troop = f.i(1);
  if (p == nullptr || p->troop == troop) return;
  const int32_t troopCount = gGame != nullptr ? gGame->numTroops() : 0;
  if (troop == -1 || (troop >= 0 && troop < troopCount)) p->troop = troop;
}

void opMultiplayerGetMyGold(OperationFrame& f) {
  if (const NetPlayer* p = localPlayer()) f.store(p->balance);
}

void opMultiplayerGetMyPlayer(OperationFrame& f) {
  f.store(gNetServer.localPlayerSlot >= 0 ? gNetServer.localPlayerSlot : -1);
}

void opPlayerControlAgent(OperationFrame& f) {
  if (checkedPlayer(f, 1) == nullptr || !checkAgentId(f.i(2)) || gMission == nullptr) return;
  gMission->setPlayerAgent(f.i(1), f.i(2));
}

void opPlayerGetItemId(OperationFrame& f) {
  const NetPlayer* p = checkedPlayer(f, 2);
  if (p != nullptr && isStoredItemSlot(f.i(3))) f.store(p->storedItems[f.i(3)]);
}

void opPlayerGetBannerId(OperationFrame& f) {
  if (const NetPlayer* p = checkedPlayer(f, 2)) f.store(p->banner);
}

void opPlayerGetJoinedSkin(OperationFrame& f) {
  if (const NetPlayer* p = checkedPlayer(f, 2)) f.store(p->skin);
}

void opPlayerSetIsAdmin(OperationFrame& f) {
  if (NetPlayer* p = checkedPlayer(f, 1)) p->privilegeLevel = f.x(2) != 0 ? kAdministratorLevel : kOrdinaryLevel;
}

void opPlayerIsAdmin(OperationFrame& f) {
  if (const NetPlayer* p = checkedPlayer(f, 1)) f.condition = p->privilegeLevel >= kAdministratorLevel;
}

// The counters are 16-bit: a set keeps the low 16 bits, a read gives them
// sign-extended. Counter 4 (the ping) is the network's to measure.
int16_t low16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

template <typename Frame>
void opPlayerGetScore(Frame& f) {
  if (const NetPlayer* p = checkedPlayer(f, 2)) f.store(p->score);
}
void opPlayerSetScore(OperationFrame& f) {
  if (NetPlayer* p = checkedPlayer(f, 1)) p->score = low16(f.i(2));
}
void opPlayerGetKillCount(OperationFrame& f) {
  if (const NetPlayer* p = checkedPlayer(f, 2)) f.store(p->kills);
}
void opPlayerSetKillCount(OperationFrame& f) {
  if (NetPlayer* p = checkedPlayer(f, 1)) p->kills = low16(f.i(2));
}
void opPlayerGetDeathCount(OperationFrame& f) {
  if (const NetPlayer* p = checkedPlayer(f, 2)) f.store(p->deaths);
}
void opPlayerSetDeathCount(OperationFrame& f) {
  if (NetPlayer* p = checkedPlayer(f, 1)) p->deaths = low16(f.i(2));
}
void opPlayerGetPing(OperationFrame& f) {
  if (const NetPlayer* p = checkedPlayer(f, 2)) f.store(p->ping);
}

void opPlayerIsBusyWithMenus(OperationFrame& f) {
  if (const NetPlayer* p = checkedPlayer(f, 1)) f.condition = p->clientFlag != 0;
}

void opPlayerGetIsMuted(OperationFrame& f) {
  if (const NetPlayer* p = checkedPlayer(f, 2)) f.store(p->muteFlag != 0 ? 1 : 0);
}

// With operand 3 set the chat mute follows, so that the player's chat and
// team chat are dropped or accepted again.
void opPlayerSetIsMuted(OperationFrame& f) {
  NetPlayer* p = checkedPlayer(f, 1);
  if (p == nullptr) return;
  const uint8_t on = f.x(2) != 0 ? 1 : 0;
  p->muteFlag = on;
  if (f.x(3) != 0) p->chatMuted = on;
}

void opPlayerGetUniqueId(OperationFrame& f) {
  if (const NetPlayer* p = checkedPlayer(f, 2)) f.store(p->uniqueId());
}

void opPlayerSavePickedUpItems(OperationFrame& f) {
  if (NetPlayer* p = checkedPlayer(f, 1)) p->storeAgentEquipment();
}

void opPlayerGetValueOfOriginalItems(OperationFrame& f) {
  const NetPlayer* p = checkedPlayer(f, 2);
  if (p != nullptr && checkAgentId(p->agent)) f.store(p->equipmentValue());
}

// A slot outside 0..9 holds nothing: the operation fails without a message.
void opPlayerItemSlotIsPickedUp(OperationFrame& f) {
  if (const NetPlayer* p = checkedPlayer(f, 1)) f.condition = p->hasStoredItem(f.i(2));
}

void opKickPlayer(OperationFrame& f) {
  const NetPlayer* p = checkedPlayer(f, 1);
  if (p != nullptr && mayBeRemoved(f.i(1), *p)) gNetServer.kickPlayer(f.i(1));
}

// Operand 2 above 0 makes the ban temporary; a permanent ban needs a valid
// banning player in operand 3, whose name goes into the ban list.
void opBanPlayer(OperationFrame& f) {
  const NetPlayer* p = checkedPlayer(f, 1);
  if (p == nullptr || !mayBeRemoved(f.i(1), *p)) return;
  const bool temporary = f.i(2) > 0;
  if (!temporary && !checkPlayerId(f.i(3))) return;
  banPlayer(p->playerKey, p->uniqueId(), p->displayName(false), temporary, f.i(3), kScriptBanSeconds);
  gNetServer.kickPlayer(f.i(1));
}

// Records who is to be banned while the player is certainly connected; a
// second record before the ban is carried out replaces the first.
void opSaveBanInfoOfPlayer(OperationFrame& f) {
  const NetPlayer* p = checkedPlayer(f, 1);
  if (p == nullptr || !mayBeRemoved(f.i(1), *p)) return;
  NetServer::PendingBan& ban = gNetServer.pendingBan;
  ban.slot = f.i(1);
  ban.key = p->playerKey;
  ban.uniqueId = p->uniqueId();
  ban.name = p->displayName(false);
  ban.pending = 1;
}

// Carries out the recorded ban (temporary, an hour, by nobody), even when
// the player has left since; only a slot still connected is kicked.
void opBanPlayerUsingSavedBanInfo(OperationFrame&) {
  NetServer::PendingBan& ban = gNetServer.pendingBan;
  if (ban.pending == 0) return;
  ban.pending = 0;
  banPlayer(ban.key, ban.uniqueId, ban.name, true, -1, kScriptBanSeconds);
  const int32_t slot = ban.slot;
  if (slot >= 0 && slot < iNumPlayersLimit && static_cast<size_t>(slot) < gNetServer.players.size() &&
      gNetServer.players[static_cast<size_t>(slot)].isConnected()) {
    gNetServer.kickPlayer(slot);
  }
}

constexpr OperationRow kPlayerOperationRows[] = {
    {op::get_max_players, opGetMaxPlayers},
    {op::player_is_active, opPlayerIsActive<OperationFrame>},
    {op::player_get_team_no, opPlayerGetTeamNo<OperationFrame>},
    {op::player_set_team_no, opPlayerSetTeamNo},
    {op::player_get_troop_id, opPlayerGetTroopId},
    {op::player_set_troop_id, opPlayerSetTroopId},
    {op::player_get_agent_id, opPlayerGetAgentId},
    {op::player_get_gold, opPlayerGetGold},
    {op::player_set_gold, opPlayerSetGold},
    {op::player_set_skin, opPlayerSetSkin},
    {op::player_add_spawn_item, opPlayerAddSpawnItem},
    {op::multiplayer_get_my_team, opMultiplayerGetMyTeam},
    {op::multiplayer_get_my_troop, opMultiplayerGetMyTroop},
    {op::multiplayer_set_my_troop, opMultiplayerSetMyTroop},
    {op::multiplayer_get_my_gold, opMultiplayerGetMyGold},
    {op::multiplayer_get_my_player, opMultiplayerGetMyPlayer},
    {op::player_control_agent, opPlayerControlAgent},
    {op::player_get_item_id, opPlayerGetItemId},
    {op::player_get_banner_id, opPlayerGetBannerId},
    {op::player_set_is_admin, opPlayerSetIsAdmin},
    {op::player_is_admin, opPlayerIsAdmin},
    {op::player_get_score, opPlayerGetScore<OperationFrame>},
    {op::player_set_score, opPlayerSetScore},
    {op::player_get_kill_count, opPlayerGetKillCount},
    {op::player_set_kill_count, opPlayerSetKillCount},
    {op::player_get_death_count, opPlayerGetDeathCount},
    {op::player_set_death_count, opPlayerSetDeathCount},
    {op::player_get_ping, opPlayerGetPing},
    {op::player_is_busy_with_menus, opPlayerIsBusyWithMenus},
    {op::player_get_is_muted, opPlayerGetIsMuted},
    {op::player_set_is_muted, opPlayerSetIsMuted},
    {op::player_get_unique_id, opPlayerGetUniqueId},
    {op::player_get_joined_skin, opPlayerGetJoinedSkin},
    {op::player_save_picked_up_items_for_next_spawn, opPlayerSavePickedUpItems},
    {op::player_get_value_of_original_items, opPlayerGetValueOfOriginalItems},
    {op::player_item_slot_is_picked_up, opPlayerItemSlotIsPickedUp},
    {op::kick_player, opKickPlayer},
    {op::ban_player, opBanPlayer},
    {op::save_ban_info_of_player, opSaveBanInfoOfPlayer},
    {op::ban_player_using_saved_ban_info, opBanPlayerUsingSavedBanInfo},
};

constexpr auto kPlayerIsActiveShapes = shapedForms([](auto& f) { opPlayerIsActive(f); });
constexpr auto kPlayerGetTeamNoShapes = shapedForms([](auto& f) { opPlayerGetTeamNo(f); });
constexpr auto kPlayerGetScoreShapes = shapedForms([](auto& f) { opPlayerGetScore(f); });

constexpr DirectRow kPlayerDirectForms[] = {
    {op::player_is_active, directForm<opPlayerIsActive<DirectFrame>>, 1, nullptr, false, kPlayerIsActiveShapes.data()},
    {op::player_get_team_no, directForm<opPlayerGetTeamNo<DirectFrame>>, 2, nullptr, false,
     kPlayerGetTeamNoShapes.data()},
    {op::player_get_score, directForm<opPlayerGetScore<DirectFrame>>, 2, nullptr, false, kPlayerGetScoreShapes.data()},
};

}  // namespace

void installPlayerOperations() {
  installOperationFamily("players", kPlayerOperationRows);
  installDirectForms(kPlayerDirectForms);
}
