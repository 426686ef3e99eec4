// The mission pool queries of the id checks, over the one mission.
#include "mission/mission_pools.h"

#include "mission/mission.h"

bool isAgentSlotTaken(int32_t id) { return gMission != nullptr && gMission->isValidAgentId(id); }
bool isMissionObjectSlotTaken(int32_t id) { return gMission != nullptr && gMission->isValidMissionObjectId(id); }
bool isMissileSlotTaken(int32_t id) { return gMission != nullptr && gMission->isValidMissileId(id); }

int32_t groupOwnerPlayer(int32_t group) {
  if (gMission == nullptr || group < 0 || group >= gMission->groupCount()) return -1;
  return gMission->groupAt(group).playerNumber;
}
