#include "lua/script_hooks.h"

#include "script/script_hooks.h"

// Empty-world form: there is no Lua state, so no opcode gets a hook and no
// call point is installed; every operation and block runs unchanged.
void installLuaScriptHooks() {}
