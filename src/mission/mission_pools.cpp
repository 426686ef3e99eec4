// Empty-world forms of the mission pool queries.
#include "mission/mission_pools.h"

bool isAgentSlotTaken(int32_t) { return false; }
bool isMissionObjectSlotTaken(int32_t) { return false; }
bool isMissileSlotTaken(int32_t) { return false; }
int32_t groupOwnerPlayer(int32_t) { return -1; }
