// The global functions printStack, _print, _log and getTime.
#include <lua.hpp>

#include <chrono>
#include <cstdio>

#include "base/log.h"
#include "lua/lua_api_support.h"
#include "lua/lua_game_api.h"
#include "lua/lua_host.h"

int luaPrintStack(lua_State* L) {
  const int top = lua_gettop(L);
  logInfo("Stack top: %i", top);
  for (int i = top; i >= 1; --i) logInfo("slot%i: %s", i, lua_typename(L, lua_type(L, i)));
  return 0;
}

int luaPrintRaw(lua_State* L) {
  luaCheckArgs(L, 1, 1, {lua_arg::kString});
  size_t length = 0;
  const char* text = lua_tolstring(L, 1, &length);
  std::fwrite(text, 1, length, stdout);
  std::fflush(stdout);
  return 0;
}

int luaLogLine(lua_State* L) {
  luaCheckArgs(L, 1, 1, {lua_arg::kString});
  // The log is safe from any thread; the log callback gets the line on the
  // main thread's next frame step.
  logInfo("%s", lua_tostring(L, 1));
  return 0;
}

int luaGetTime(lua_State* L) {
  const auto elapsed = std::chrono::steady_clock::now() - gLuaHost.builtAt;
  const int64_t millis = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  lua_pushinteger(L, static_cast<int32_t>(static_cast<uint32_t>(millis)));
  return 1;
}
