// What the core asks of the Lua host: its set-up at the end of the module
// data load, its stack size for the frame step, and the log callback.
//
// Until the Lua subsystem is built this is its empty-world form: there is no
// Lua state, the stack is always empty and the log callback does nothing.
#pragma once

#include <cstdint>

class EngineString;

class LuaHost {
 public:
  LuaHost();
  ~LuaHost();
  LuaHost(const LuaHost&) = delete;
  LuaHost& operator=(const LuaHost&) = delete;

  // Sets the host up (the module's Lua folder, the game API) and sets
  // gLuaReady.
  void init();
  // Number of values on the main Lua stack.
  int32_t stackTop() const;
  // Empties the main Lua stack.
  void clearStack();
  // Hands a log message to game.OnZvkLogWrite when the host is set up.
  void callOnLogWrite(const EngineString& message);
};

extern LuaHost gLuaHost;
// Set once the Lua host is set up.
extern bool gLuaReady;
