// The engine callbacks: functions a script stores in the game table under
// fixed names, called by the engine. Each is a host entry (lua_host.h): the
// function is read raw from the global game table on every call (no
// metamethod runs) and called protected without a message handler, and the
// stack is restored. Nothing happens before the host is ready, off the main
// thread, or past the nesting bound.
#include <lua.hpp>

#include <atomic>
#include <set>
#include <string>
#include <utility>

#include "base/log.h"
#include "base/logger.h"
#include "campaign/campaign_hooks.h"
#include "campaign/game.h"
#include "campaign/savegame.h"
#include "lua/lua_api_support.h"
#include "lua/lua_host.h"
#include "lua/lua_reach.h"
#include "lua/script_hooks.h"
#include "lua/script_memory.h"
#include "script/registers.h"
#include "script/text_registers.h"

namespace {

// Pushes game[name] when it is a function; else leaves the stack as it was.
bool pushCallback(lua_State* L, const char* name) {
  lua_pushstring(L, "game");
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (lua_type(L, -1) != LUA_TTABLE) {
    lua_pop(L, 1);
    return false;
  }
  lua_pushstring(L, name);
  lua_rawget(L, -2);
  lua_remove(L, -2);
  if (lua_type(L, -1) != LUA_TFUNCTION) {
    lua_pop(L, 1);
    return false;
  }
  return true;
}

// The state a callback may run on: ready, on the main thread, with room for
// one more nested call (counted until leaveEngineCall).
lua_State* enterCallback() {
  lua_State* L = gLuaHost.state();
  if (!gLuaReady || L == nullptr || !onLuaMainThread()) return nullptr;
  if (!enterEngineCall()) return nullptr;
  return L;
}

// Calls the function below nargs arguments as the script's; on error
// reports "Lua error: " + message.
bool callProtected(lua_State* L, int nargs, int nresults) {
  if (callScriptFunction(L, nargs, nresults, 0) == 0) return true;
  LuaHost::reportError(L, nullptr);
  return false;
}

// Runs the callback's host entry (body pushes game[name] and its arguments
// and calls it) on the main state, when a callback may run now.
template <typename Body>
void runCallback(Body& body) {
  lua_State* L = enterCallback();
  if (L == nullptr) return;
  runHostEntry(L, body);
  leaveEngineCall();
}

// A callback without arguments whose results are ignored.
void callPlain(const char* name) {
  auto body = [name](lua_State* L) {
    if (pushCallback(L, name)) callProtected(L, 0, 0);
  };
  runCallback(body);
}

// The log-write callback's error reports. A callback that fails on every
// line would otherwise add a report to the log for each line it is given:
// a report already made is counted instead, and the count is said with the
// next report made and when the callbacks are removed. At most
// kLogWriteReportsKept different reports are made; any after them are
// counted.
constexpr size_t kLogWriteReportsKept = 64;
struct LogWriteErrors {
  std::set<std::string> made;
  int64_t repeated = 0;
};
LogWriteErrors& logWriteErrors() {
  static LogWriteErrors* const errors = new LogWriteErrors();
  return *errors;
}

void sayRepeatedLogWriteErrors() {
  LogWriteErrors& errors = logWriteErrors();
  if (errors.repeated == 0) return;
  logLuaError("Lua error: game.OnZvkLogWrite failed " + std::to_string(errors.repeated) +
              " more times with errors reported before");
  errors.repeated = 0;
}

void reportLogWriteError(std::string report) {
  LogWriteErrors& errors = logWriteErrors();
  if (errors.made.count(report) != 0 || errors.made.size() >= kLogWriteReportsKept) {
    ++errors.repeated;
    return;
  }
  sayRepeatedLogWriteErrors();
  logLuaError(report);
  errors.made.insert(std::move(report));
}

// Whether game.OnZvkLogWrite is a function, as the main thread last looked:
// the logger queues a message for the callback only while it is. The main
// thread looks at each message it logs, at each frame step and when a lane
// starts; other threads take its last answer.
std::atomic<bool> gLogWriteCallbackDefined{false};
// Set while the main thread looks: a message logged meanwhile takes the
// last answer.
thread_local bool tLookingForLogWriteCallback = false;

// Registry keys: the look's function, and a table anchoring the two names
// it reads (so that they stay interned).
char gLogWriteLookKey;
char gLogWriteNamesKey;

// The look, a protected call: true when game.OnZvkLogWrite, read raw, is a
// function. Once the function and the names are anchored (at the first
// look) a look allocates nothing: a script that logs in a loop with its
// budget full leaves no garbage behind.
int readLogWriteCallback(lua_State* L) {
  lua_pushlightuserdata(L, &gLogWriteNamesKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_createtable(L, 2, 0);
    lua_pushstring(L, "game");
    lua_rawseti(L, -2, 1);
    lua_pushstring(L, "OnZvkLogWrite");
    lua_rawseti(L, -2, 2);
    lua_pushlightuserdata(L, &gLogWriteNamesKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  lua_rawgeti(L, -1, 1);
  lua_rawget(L, LUA_GLOBALSINDEX);
  bool defined = false;
  if (lua_istable(L, -1)) {
    lua_rawgeti(L, -2, 2);
    lua_rawget(L, -2);
    defined = lua_type(L, -1) == LUA_TFUNCTION;
  }
  lua_pushboolean(L, defined ? 1 : 0);
  return 1;
}

bool logWriteCallbackDefined() {
  if (tLookingForLogWriteCallback || !onLuaMainThread()) {
    return gLogWriteCallbackDefined.load(std::memory_order_acquire);
  }
  lua_State* L = gLuaHost.state();
  bool defined = false;
  if (L != nullptr) {
    tLookingForLogWriteCallback = true;
    // The host's own call into the state, with its memory reserve open and
    // no closure made for it (as callHostBody calls).
    HostMemoryScope scope;
    const int top = lua_gettop(L);
    if (lua_checkstack(L, 4) && pushRegisteredFunction(L, &gLogWriteLookKey, readLogWriteCallback) &&
        lua_pcall(L, 0, 1, 0) == 0) {
      defined = lua_toboolean(L, -1) != 0;
    } else {
      defined = gLogWriteCallbackDefined.load(std::memory_order_acquire);
    }
    lua_settop(L, top);
    tLookingForLogWriteCallback = false;
  }
  gLogWriteCallbackDefined.store(defined, std::memory_order_release);
  return defined;
}

}  // namespace

void lookForLogWriteCallback() {
  if (onLuaMainThread()) logWriteCallbackDefined();
}

void LuaHost::callOnWorldTrigger() {
  auto body = [](lua_State* L) {
    if (!pushCallback(L, "OnWorldTrigger")) return;
    const float hours = gGame != nullptr ? gGame->calendarTimer.elapsedSeconds() : 0.0f;
    lua_pushnumber(L, hours);
    callProtected(L, 1, 0);
  };
  runCallback(body);
}

void LuaHost::callOnLogWrite(std::string_view message) {
  // The reports take the one path of every Lua error (the log, and the
  // console a few lines a second); the logger hands nothing logged inside
  // the callback back to it, so a report never feeds the callback.
  auto body = [message](lua_State* L) {
    if (!pushCallback(L, "OnZvkLogWrite")) return;
    lua_pushlstring(L, message.data(), message.size());
    if (callScriptFunction(L, 1, 0, 0) == 0) return;
    std::string report = "Lua error: " + luaErrorObjectText(L);
    lua_pop(L, 1);
    reportLogWriteError(std::move(report));
  };
  runCallback(body);
}

void LuaHost::callOnChatMessageReceived(bool teamChat, int32_t player, std::string_view text) {
  auto body = [&](lua_State* L) {
    if (!pushCallback(L, "OnChatMessageReceived")) return;
    lua_pushinteger(L, player);
    lua_pushboolean(L, teamChat);
    lua_pushlstring(L, text.data(), text.size());
    if (!callProtected(L, 3, 1)) return;
    switch (lua_type(L, -1)) {
      case LUA_TBOOLEAN:
        gTriggerResult = lua_toboolean(L, -1) ? 1 : 0;
        break;
      case LUA_TSTRING: {
        size_t length = 0;
        const char* answer = lua_tolstring(L, -1, &length);
        gTriggerResult = 0;
        gTriggerResultString.assignBytes(answer, static_cast<int32_t>(length));
        break;
      }
      case LUA_TNIL:
        break;
      default:
        logInfo("return value must be bool, string or nil");
        break;
    }
  };
  runCallback(body);
}

void LuaHost::callOnGameLoad() { callPlain("OnGameLoad"); }

void LuaHost::callOnSave() { callPlain("OnSave"); }

// The engine's seams into the callbacks, installed by init.
void installLuaCallbacks() {
  setLogWriteCallback([](std::string_view message) { gLuaHost.callOnLogWrite(message); }, logWriteCallbackDefined);
  setWorldTriggerCallback([] { gLuaHost.callOnWorldTrigger(); });
  setGameLoadCallback([] { gLuaHost.callOnGameLoad(); });
  gOnSaveHook = [] { gLuaHost.callOnSave(); };
}

void removeLuaCallbacks() {
  setLogWriteCallback(nullptr);
  gLogWriteCallbackDefined.store(false, std::memory_order_release);
  sayRepeatedLogWriteErrors();
  logWriteErrors().made.clear();
  setWorldTriggerCallback(nullptr);
  setGameLoadCallback(nullptr);
  gOnSaveHook = nullptr;
}
