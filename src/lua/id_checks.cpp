/*
 * Accepts Lua stack indices from either end by comparing only their magnitude with the stack's
 * size.
 */
#include "lua/id_checks.h"

#include <cstdlib>

#include "lua/lua_host.h"
#include "script/script_error.h"

bool checkLuaStackIndex(int32_t index) {
  // Widened first, since INT32_MIN has no 32-bit magnitude.
  const int64_t magnitude = std::llabs(static_cast<int64_t>(index));
  if (index != 0 && magnitude <= gLuaHost.stackTop()) return true;
  reportScriptError("invalid stack index: %d", index);
  return false;
}
