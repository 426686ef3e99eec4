// The running module (gModuleName, gModulePath: base/paths.h) and a requested
// module switch.
#pragma once

#include <cstdint>

#include "base/engine_string.h"
#include "base/paths.h"

// A module switch asked for by the console (set_module); the relaunch at
// exit starts the program on gModuleSwitchName. At start-up
// gModuleSwitchName also receives the raw "--module" value.
extern uint8_t gModuleSwitchPending;
extern EngineString gModuleSwitchName;

// The id of the thread that runs the entry point (read by the crash handler).
extern uint32_t gMainThreadId;
