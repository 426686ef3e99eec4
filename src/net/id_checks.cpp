/*
 * Validates ids against the live player table; a group is judged by its owner, not by its own
 * number alone.
 */
#include "net/id_checks.h"

#include "mission/mission_pools.h"
#include "net/network_services.h"
#include "script/script_error.h"
#include "settings/config.h"

namespace {

bool isConnectedPlayer(int32_t slot) {
  return slot >= 0 && static_cast<size_t>(slot) < gNetServer.players.size() &&
         gNetServer.players[static_cast<size_t>(slot)].state == NetPlayer::kConnected;
}

}  // namespace

bool checkGroupId(int32_t id) {
  // The range admits iNumPlayersLimit itself, one id more than checkPlayerId takes. A negative
  // owner is refused.
  if (id >= 0 && id < iNumPlayersLimit + 1) {
    const int32_t owner = groupOwnerPlayer(id);
    if (owner == iNumPlayersLimit || (owner >= 0 && isConnectedPlayer(owner))) return true;
  }
  reportScriptError("Invalid Group ID: %d", id);
  return false;
}

bool checkPlayerId(int32_t id) {
  if (id >= 0 && id < iNumPlayersLimit && isConnectedPlayer(id)) return true;
  reportScriptError("Invalid Player ID: %d", id);
  return false;
}
