// Empty-world form of the Lua host: no Lua state exists yet.
#include "lua/lua_host.h"

#include "lua/script_hooks.h"
#include "platform/init_order.h"

LuaHost gLuaHost TOLVARK_INIT_ORDER(kInitLuaHost);
bool gLuaReady = false;

LuaHost::LuaHost() = default;
LuaHost::~LuaHost() = default;

void LuaHost::init() {
  installLuaScriptHooks();
  gLuaReady = true;
}
int32_t LuaHost::stackTop() const { return 0; }
void LuaHost::clearStack() {}
void LuaHost::callOnLogWrite(const EngineString&) {}
