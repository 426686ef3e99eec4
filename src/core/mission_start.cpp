#include "core/mission_start.h"

uint8_t gMissionStartPending = 0;
GameTimer gMissionStartTimer(0);
uint8_t gFirstMissionStart = 1;
