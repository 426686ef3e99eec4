// The game table a Lua state sees: game.const from the module's constants
// files, and the global functions.
#include <lua.hpp>

#include "lua/lua_file_functions.h"
#include "lua/lua_host.h"

void LuaHost::buildGameTable(lua_State* L) const {
  lua_newtable(L);
  pushConstants(L);
  lua_setglobal(L, "game");
  registerFileFunctions(L);
}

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
