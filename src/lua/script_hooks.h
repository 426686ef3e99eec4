// The Lua side of the script engine's hooks (script/script_hooks.h): the Lua
// host fills the engine's operation hook table and installs its two call
// points when it is set up.
#pragma once

// Installs the Lua host's operation and script hook calls into the script
// engine.
void installLuaScriptHooks();
