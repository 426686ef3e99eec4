// The Lua host's seams into the engine: the script engine's operation and
// script hook calls (script/script_hooks.h), and the engine callbacks (the
// log's callback, the campaign's world and game-load callbacks). The host
// installs them when it is set up and removes the callbacks when it shuts
// down.
#pragma once

// Installs the Lua host's operation and script hook calls into the script
// engine.
void installLuaScriptHooks();
void installLuaCallbacks();
void removeLuaCallbacks();
