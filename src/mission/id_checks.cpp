#include "mission/id_checks.h"

#include "mission/mission_pools.h"
#include "script/script_error.h"

namespace {

// True when the pool slot is taken; otherwise reports the message with the id.
bool checkTaken(bool taken, const char* message, int32_t id) {
  if (taken) return true;
  reportScriptError(message, id);
  return false;
}

}  // namespace

bool checkPropInstanceId(int32_t id) {
  return checkTaken(isMissionObjectSlotTaken(id), "Invalid Scene_prop Instance ID: %d", id);
}

bool checkAgentId(int32_t id) { return checkTaken(isAgentSlotTaken(id), "Invalid Agent ID: %d", id); }

bool checkTeamId(int32_t id) {
  return checkTaken(static_cast<uint32_t>(id) < 2u, "Invalid Team ID: %d", id);
}

bool checkMissileId(int32_t id) {
  return checkTaken(isMissileSlotTaken(id), "Invalid Missile ID: %d", id);
}
