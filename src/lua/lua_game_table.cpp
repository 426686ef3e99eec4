// The game table a Lua state sees: the game API's rows, game.const from the
// module's constants files, the global functions, then the prelude.
#include <lua.hpp>

#include <string_view>

#include "lua/lua_file_functions.h"
#include "lua/lua_game_api.h"
#include "lua/lua_host.h"
#include "lua/lua_prelude.h"

namespace {

// The iterators are listed under two names, such as partiesIt and partiesI, with the same
// function. The row joined by '|' gives six fields that share luaDoesNothing.
constexpr LuaApiRow kLuaGameApiRows[] = {
    {"execOperation", luaExecOperation},
    {"getOperationFlags", luaGetOperationFlags},
    {"getReg", luaGetReg},
    {"setReg", luaSetReg},
    {"getGvar", luaGetGvar},
    {"setGvar", luaSetGvar},
    {"getScriptNo", luaGetScriptNo},
    {"getCurTemplateNo", luaGetCurTemplateNo},
    {"getCurTemplateId", luaGetCurTemplateId},
    {"getNumTemplates", luaGetNumTemplates},
    {"getTemplateId", luaGetTemplateId},
    {"addTrigger", luaAddTrigger},
    {"removeTrigger", luaRemoveTrigger},
    {"getNumTriggers", luaGetNumTriggers},
    {"addItemTrigger", luaAddItemTrigger},
    {"removeItemTrigger", luaRemoveItemTrigger},
    {"getNumItemTriggers", luaGetNumItemTriggers},
    {"addScenePropTrigger", luaAddScenePropTrigger},
    {"removeScenePropTrigger", luaRemoveScenePropTrigger},
    {"getNumScenePropTriggers", luaGetNumScenePropTriggers},
    {"addPrsnt|removePrsnt|addPsys|removePsys|getMeshId|getNumMeshes", luaDoesNothing},
    {"partiesIt", luaPartiesIt},
    {"partiesI", luaPartiesIt},
    {"agentsIt", luaAgentsIt},
    {"agentsI", luaAgentsIt},
    {"propInstIt", luaPropInstIt},
    {"propInstI", luaPropInstIt},
    {"playersIt", luaPlayersIt},
    {"playersI", luaPlayersIt},
    {"hookOperation", luaHookOperation},
    {"unhookOperation", luaUnhookOperation},
    {"hookScript", luaHookScript},
    {"fail", luaFail},
};

constexpr LuaApiRow kLuaGlobalApiRows[] = {
    {"lsdir", luaLsdirFunction},   {"mkdir", luaMkdirFunction}, {"rmdir", luaRmdirFunction},
    {"printStack", luaPrintStack}, {"_print", luaPrintRaw},     {"_log", luaLogLine},
    {"getTime", luaGetTime},
};

// Sets every name of every row as a field of the table at index.
void setRows(lua_State* L, int index, std::span<const LuaApiRow> rows) {
  for (const LuaApiRow& row : rows) {
    std::string_view names(row.names);
    // Cuts one name off the front per turn. For "addPrsnt|removePrsnt" the bar is at 8, so
    // "addPrsnt" is set and 9 characters are dropped. With no bar left, substr takes the whole
    // rest and the loop ends after setting it.
    while (true) {
      const size_t bar = names.find('|');
      const std::string_view name = names.substr(0, bar);
      lua_pushlstring(L, name.data(), name.size());
      lua_pushcfunction(L, row.function);
      // The key and value just pushed move a relative index down by two, so -1 becomes -3.
      // LUA_GLOBALSINDEX lies below LUA_REGISTRYINDEX and is not relative to the top, so it is
      // used as it is. The raw set runs no __newindex metamethod.
      lua_rawset(L, index < 0 && index > LUA_REGISTRYINDEX ? index - 2 : index);
      if (bar == std::string_view::npos) break;
      names.remove_prefix(bar + 1);
    }
  }
}

}  // namespace

const std::span<const LuaApiRow> gLuaGameApi(kLuaGameApiRows);
const std::span<const LuaApiRow> gLuaGlobalApi(kLuaGlobalApiRows);

// The order matters: pushConstants adds to the table on top of the stack, so it must run before
// lua_setglobal pops that table, and the prelude runs last so that it finds the game table and the
// global functions in place.
void LuaHost::buildGameTable(lua_State* L) const {
  lua_newtable(L);
  setRows(L, -1, gLuaGameApi);
  pushConstants(L);
  lua_setglobal(L, "game");
  setRows(L, LUA_GLOBALSINDEX, gLuaGlobalApi);
  const std::string_view prelude = luaPreludeText();
  // Mode "t" accepts source text only, and the '=' makes Lua show the chunk name as written. If
  // the prelude fails to load or run, the error is reported and what was set before it stays.
  if (luaL_loadbufferx(L, prelude.data(), prelude.size(), "=LuaGlobals", "t") != 0) {
    reportError(L, "LuaGlobals");
    return;
  }
  if (lua_pcall(L, 0, LUA_MULTRET, 0) != 0) reportError(L, "LuaGlobals");
}

// Expects the game table on top of the stack and leaves it there with its const field set. Each
// constants table becomes a table inside it, so an entry is read as game.const.<table>.<entry>. If
// a name occurs twice the later one wins, and a repeated table name replaces the whole earlier
// table.
void LuaHost::pushConstants(lua_State* L) const {
  lua_newtable(L);
  for (const ConstantTable& table : names_.constants) {
    lua_newtable(L);
    for (const ConstantEntry& entry : table.entries) {
      lua_pushnumber(L, static_cast<lua_Number>(entry.value));
      lua_setfield(L, -2, entry.name.c_str());
    }
    lua_setfield(L, -2, table.name.c_str());
  }
  lua_setfield(L, -2, "const");
}
