// The mission's pools as the id checks see them: whether a pool slot of
// agents, mission objects or missiles is taken, and a group's owner.
#pragma once

#include <cstdint>

// 0 <= id < the pool's slot count and the slot is not free.
bool isAgentSlotTaken(int32_t id);
bool isMissionObjectSlotTaken(int32_t id);
bool isMissileSlotTaken(int32_t id);
// The owner player index of group [group], or -1 when there is no such
// group.
int32_t groupOwnerPlayer(int32_t group);
