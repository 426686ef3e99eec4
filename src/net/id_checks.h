// Id checks of operands that name players and the groups they own; each
// reports its own script error when it refuses.
#pragma once

#include <cstdint>

// A group of the mission whose owner is the server (iNumPlayersLimit) or a
// connected player.
bool checkGroupId(int32_t id);
bool checkPlayerId(int32_t id);
