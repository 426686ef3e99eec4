// Console commands that module scripts run (the players_admin operation that
// runs a command line). The console dispatcher belongs to the application,
// above this layer: the application installs it here at start-up. Without
// one, a command does nothing and its result is empty.
#pragma once

#include "base/engine_string.h"

// Runs one console line on the calling (main) thread; result receives the
// reply text.
using ModuleCommandRunner = void (*)(EngineString& result, const EngineString& line);
// Installs the runner (null removes it) and returns the one it replaces.
ModuleCommandRunner setModuleCommandRunner(ModuleCommandRunner runner);
