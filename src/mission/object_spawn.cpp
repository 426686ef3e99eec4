// Mission object spawning. The mission never receives a scene collision
// world in this server, so no object is made here; the spawning code that
// places objects into a scene replaces this body.
#include "mission/mission.h"

int32_t Mission::spawnMissionObject(int32_t, int32_t, uint32_t, const Position&, float) { return -1; }
