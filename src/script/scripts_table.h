// The module's named scripts (scripts.txt), indexed by script number; the
// call statement runs them by number.
#pragma once

#include <vector>

#include "base/engine_string.h"
#include "script/statement_block.h"

struct Script {
  EngineString name;
  // Read from the file; not used by the server.
  float value = 0.0f;
  // Named "Script [%d] %s".
  StatementBlock body;
};

extern std::vector<Script> gScripts;
