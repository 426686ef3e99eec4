// The modules the server builds in, found by require through a searcher that
// runs after the standard ones (so a Lua file of the same name in the Lua
// folder wins).
//
// Rows in order: mobDebug, lsqlite3, lanes.core, lanes, regex. mobDebug opens
// LuaSocket's core for its own chunk only (the chunk's argument; no global,
// package.loaded entry or assignment a script could watch ever holds it) and
// logs "*** LUA DEBUGGER LOADED ***"; the chunk
// answers that no debugger is attached, so nothing listens or connects.
// lsqlite3 is lua_sqlite.h, lanes.core and lanes lua_lanes.h, regex
// lua_regex.h.
#pragma once

#include <cstddef>

struct lua_State;

using LuaOpenFunction = int (*)(lua_State*);

struct LuaPreload {
  const char* name;
  LuaOpenFunction open;
};

extern const LuaPreload gLuaPreloads[];
extern const size_t gLuaPreloadCount;

// require's last searcher: the open function of the row named exactly as the
// argument, or nothing.
int preloadSearcher(lua_State* L);
// Appends preloadSearcher to package.loaders of the package table on the top
// of the stack, then pops the package table.
void installPreloadSearcher(lua_State* L);
