// The game API's registration tables: the game table's rows (gLuaGameApi)
// and the global functions (gLuaGlobalApi), in their fixed order. A row's
// names are separated by '|'; every name becomes a field (or global) holding
// the row's function. buildGameTable (lua_game_table.cpp) reads them.
//
// Every row that touches engine data refuses to run off the main thread
// ("game.%s can only be called from the main thread"): a lane state gets
// the same table, but the engine's data belongs to the main thread.
#pragma once

#include <span>

struct lua_State;

struct LuaApiRow {
  const char* names;
  int (*function)(lua_State*);
};

extern const std::span<const LuaApiRow> gLuaGameApi;
extern const std::span<const LuaApiRow> gLuaGlobalApi;

// The rows, by concern.
// lua_exec_operation.cpp
int luaExecOperation(lua_State* L);
int luaGetOperationFlags(lua_State* L);
// lua_engine_values.cpp
int luaGetReg(lua_State* L);
int luaSetReg(lua_State* L);
int luaGetGvar(lua_State* L);
int luaSetGvar(lua_State* L);
int luaGetScriptNo(lua_State* L);
int luaGetCurTemplateNo(lua_State* L);
int luaGetCurTemplateId(lua_State* L);
int luaGetNumTemplates(lua_State* L);
int luaGetTemplateId(lua_State* L);
int luaDoesNothing(lua_State* L);
// lua_iterators.cpp
int luaPartiesIt(lua_State* L);
int luaAgentsIt(lua_State* L);
int luaPropInstIt(lua_State* L);
int luaPlayersIt(lua_State* L);
// lua_hooks.cpp
int luaHookOperation(lua_State* L);
int luaUnhookOperation(lua_State* L);
int luaHookScript(lua_State* L);
int luaFail(lua_State* L);
// lua_triggers.cpp
int luaAddTrigger(lua_State* L);
int luaRemoveTrigger(lua_State* L);
int luaGetNumTriggers(lua_State* L);
int luaAddItemTrigger(lua_State* L);
int luaRemoveItemTrigger(lua_State* L);
int luaGetNumItemTriggers(lua_State* L);
int luaAddScenePropTrigger(lua_State* L);
int luaRemoveScenePropTrigger(lua_State* L);
int luaGetNumScenePropTriggers(lua_State* L);
// lua_global_functions.cpp
int luaPrintStack(lua_State* L);
int luaPrintRaw(lua_State* L);
int luaLogLine(lua_State* L);
int luaGetTime(lua_State* L);
