// Id checks of operands that name the mission's agents, prop instances,
// missiles and teams; each reports its own script error when it refuses.
#pragma once

#include <cstdint>

bool checkPropInstanceId(int32_t id);
bool checkAgentId(int32_t id);
bool checkTeamId(int32_t id);
bool checkMissileId(int32_t id);
