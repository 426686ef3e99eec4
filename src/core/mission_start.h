// A pending mission start: the console command start sets it 0.2 s ahead;
// the main loop handles it when it is due and, the first time, starts the
// network server.
#pragma once

#include <cstdint>

#include "base/game_timer.h"

extern uint8_t gMissionStartPending;
// On clock 0; due when its elapsed time reaches 0.
extern GameTimer gMissionStartTimer;
// Set until the network server has been started.
extern uint8_t gFirstMissionStart;
