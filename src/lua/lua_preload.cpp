#include "lua/lua_preload.h"

#include <lua.hpp>

#include <cstring>

#include "base/log.h"
#include "lua/lua_host.h"
#include "lua/lua_lanes.h"
#include "lua/lua_regex.h"
#include "lua/lua_sqlite.h"

extern "C" int luaopen_socket_core(lua_State* L);

namespace {

// The debugger's Lua side: the entry points of the remote debugger, each
// answering that no debugger is attached.
const char kMobDebugSource[] = R"(-- Remote debugger interface. No debugger is attached to this server: nothing
-- listens and nothing connects; every entry point says so.
local socket = ...
local transport = socket and "socket" or "none"
local M = { _NAME = "mobdebug", _VERSION = "0.805", attached = false, transport = transport }
local function notAttached() return nil, "no debugger attached" end
M.start = notAttached
M.listen = notAttached
M.loop = notAttached
M.connect = notAttached
function M.on() end
function M.off() end
function M.done() end
function M.coro() end
return M
)";

// The value require stores: the top of the stack above base, or the module
// name require passed.
int returnTopOrName(lua_State* L, int base) {
  if (lua_gettop(L) > base) return 1;
  lua_pushvalue(L, 1);
  return 1;
}

// LuaSocket's core opened where no script looks: on a thread of its own
// whose globals are a fresh table, with a fresh table standing in for the
// registry's loaded table while it registers itself (it sets both entries
// with ordinary assignments, which a script's metatable would see). Pushes
// the socket table, or the error message (returns false).
bool openSocketPrivately(lua_State* L) {
  lua_State* thread = lua_newthread(L);
  const int threadIndex = lua_gettop(L);
  lua_newtable(thread);
  lua_replace(thread, LUA_GLOBALSINDEX);
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  lua_newtable(L);
  lua_setfield(L, LUA_REGISTRYINDEX, "_LOADED");
  lua_pushcfunction(thread, luaopen_socket_core);
  const int status = lua_pcall(thread, 0, 1, 0);
  lua_setfield(L, LUA_REGISTRYINDEX, "_LOADED");
  lua_xmove(thread, L, 1);
  lua_remove(L, threadIndex);
  return status == 0;
}

int openMobDebug(lua_State* L) {
  const int base = lua_gettop(L);
  if (!openSocketPrivately(L)) {
    LuaHost::reportError(L, "mobDebug");
    lua_pushnil(L);
  }
  if (luaL_loadbufferx(L, kMobDebugSource, sizeof(kMobDebugSource) - 1, "=mobDebug", "t") != 0) {
    LuaHost::reportError(L, "mobDebug");
  } else {
    // The socket table is the chunk's argument only.
    lua_pushvalue(L, base + 1);
    if (lua_pcall(L, 1, LUA_MULTRET, 0) != 0) LuaHost::reportError(L, "mobDebug");
  }
  lua_remove(L, base + 1);
  logInfo("*** LUA DEBUGGER LOADED ***");
  return returnTopOrName(L, base);
}

}  // namespace

const LuaPreload gLuaPreloads[] = {
    {"mobDebug", openMobDebug},  {"lsqlite3", openSqliteModule}, {"lanes.core", openLanesCore},
    {"lanes", openLanes},     {"regex", openRegexModule},
};
const size_t gLuaPreloadCount = sizeof(gLuaPreloads) / sizeof(gLuaPreloads[0]);

int preloadSearcher(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  for (size_t i = 0; i < gLuaPreloadCount; ++i) {
    if (std::strcmp(gLuaPreloads[i].name, name) == 0) {
      lua_pushcfunction(L, gLuaPreloads[i].open);
      return 1;
    }
  }
  return 0;
}

void installPreloadSearcher(lua_State* L) {
  lua_getfield(L, -1, "loaders");
  if (lua_istable(L, -1)) {
    lua_pushcfunction(L, preloadSearcher);
    lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
  }
  lua_pop(L, 2);
}
