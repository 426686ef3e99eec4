/*
 * Sets the initial state: no start pending, network server not started.
 */
#include "core/mission_start.h"

uint8_t gMissionStartPending = 0;
GameTimer gMissionStartTimer(kServerClock);
uint8_t gFirstMissionStart = 1;
