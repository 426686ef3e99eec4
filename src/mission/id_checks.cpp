#include "mission/id_checks.h"

#include "mission/mission_pools.h"
#include "script/script_error.h"

bool checkPropInstanceId(int32_t id) {
  if (isMissionObjectSlotTaken(id)) return true;
  reportScriptError("Invalid Scene_prop Instance ID: %d", id);
  return false;
}

bool checkAgentId(int32_t id) {
  if (isAgentSlotTaken(id)) return true;
  reportScriptError("Invalid Agent ID: %d", id);
  return false;
}

bool checkTeamId(int32_t id) {
  if (static_cast<uint32_t>(id) < 2u) return true;
  reportScriptError("Invalid Team ID: %d", id);
  return false;
}

bool checkMissileId(int32_t id) {
  if (isMissileSlotTaken(id)) return true;
  reportScriptError("Invalid Missile ID: %d", id);
  return false;
}
