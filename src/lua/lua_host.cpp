#include "lua/lua_host.h"

#include <lua.hpp>

#include <chrono>
#include <cstdio>

#include "base/engine_string.h"
#include "base/log.h"
#include "base/logger.h"
#include "base/paths.h"
#include "lua/lua_api_support.h"
#include "lua/lua_lanes.h"
#include "lua/lua_preload.h"
#include "lua/lua_reach.h"
#include "lua/lua_sandbox.h"
#include "lua/script_hooks.h"
#include "platform/console_output.h"
#include "platform/init_order.h"
#include "platform/paths.h"
#include "settings/config.h"

LuaHost gLuaHost TOLVARK_INIT_ORDER(kInitLuaHost);
bool gLuaReady = false;
std::string gLuaFolder;
LuaNewStateHook gLuaNewStateHook = nullptr;
LuaSandboxCallback gLuaSandboxCallback = nullptr;

namespace {

// A protected call of the function below nargs arguments on L's stack under
// luaErrorHandler; an error is reported with chunkName. After a refused
// allocation the state collects fully so that it recovers.
bool callReported(lua_State* L, int nargs, const char* chunkName, std::string* report = nullptr) {
  const int function = lua_gettop(L) - nargs;
  lua_pushcfunction(L, luaErrorHandler);
  lua_insert(L, function);
  const int status = lua_pcall(L, nargs, 0, function);
  lua_remove(L, function);
  if (status != 0) {
    std::string text = LuaHost::reportError(L, chunkName, nullptr);
    if (report != nullptr) *report = std::move(text);
    if (status == LUA_ERRMEM) lua_gc(L, LUA_GCCOLLECT, 0);
  }
  // Nothing of the runtime may have put the FFI back where scripts reach.
  if (removeFfiFromReach(L)) logInfo("Lua error: the FFI library was within the scripts' reach; removed");
  return status == 0;
}

// The sandbox, the searchers and the game table on a state whose standard
// libraries are open.
void prepareState(lua_State* L) {
  installSandbox(L);
  closeRuntimeRoutes(L);
  lua_getglobal(L, "package");
  if (!lua_isnil(L, -1)) {
    installPreloadSearcher(L);
  } else {
    lua_pop(L, 1);
  }
}

}  // namespace

LuaHost::LuaHost() = default;

LuaHost::~LuaHost() { shutdown(); }

void LuaHost::shutdown() {
  // Lanes never hold the server up for long.
  stopLanes(std::chrono::seconds(2));
  removeLuaCallbacks();
  clearHooks();
  resultFlags.clear();
  triggerContext = 0;
  markLuaMainState(nullptr);
  if (state_) closeSandboxedState(state_);
  state_ = nullptr;
  names_.clear();
}

void LuaHost::init() {
  std::string folder(gModulePath.view());
  for (char& c : folder)
    if (c == '/') c = '\\';
  folder += (!folder.empty() && folder.back() == '\\') ? "lua\\" : "\\lua\\";
  gLuaFolder = folder;

  shutdown();
  setLuaMainThread();
  installLuaScriptHooks();
  installLuaCallbacks();
  state_ = newSandboxedState();
  gLuaSandboxCallback = &LuaHost::sandboxPath;
  gLuaNewStateHook = &LuaHost::prepareLaneState;
  if (state_) {
    markLuaMainState(state_);
    luaL_openlibs(state_);
    prepareState(state_);
    readOperationNames();
    readConstantFiles(gLuaFolder + "msfiles\\");
    readGlobalVariableNames();
    buildGameTable(state_);
    runMainScript();
  }
  gLuaReady = true;
}

void LuaHost::prepareLaneState(lua_State* L) {
  prepareState(L);
  gLuaHost.buildGameTable(L);
}

std::string LuaHost::reportError(lua_State* L, const char* chunkName, std::FILE* out) {
  const char* message = lua_tostring(L, -1);
  if (!message) message = "(error object is not a string)";
  std::string report = chunkName ? std::string("Lua error in ") + chunkName + ": " : std::string("Lua error: ");
  report += message;
  if (out) {
    const std::string line = report + "\r\n";
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
  } else {
    logInfo("%s", report.c_str());
  }
  lua_pop(L, 1);
  return report;
}

void LuaHost::runMainScript() {
  if (!state_) return;
  const std::string path = gLuaFolder + "main.lua";
  if (!platform::fileExists(path)) return;
  const std::string native = platform::resolvePath(path);
  std::string report;
  if (luaL_loadfilex(state_, native.c_str(), "t") != 0) {
    report = reportError(state_, nullptr, nullptr);
  } else {
    callReported(state_, 0, nullptr, &report);
  }
  // The module then runs without its Lua side, or part of it: the console
  // shows the error's first line (the log has the whole report).
  if (!report.empty()) consoleLine(std::string_view(report).substr(0, report.find('\n')));
}

bool LuaHost::runChunk(const std::string& text, const char* chunkName) {
  if (!state_) return false;
  if (luaL_loadbufferx(state_, text.data(), text.size(), chunkName, "t") != 0) {
    reportError(state_, nullptr, nullptr);
    return false;
  }
  return callReported(state_, 0, nullptr);
}

void LuaHost::readOperationNames() {
  readOperationNamesFile(names_, gLuaFolder + "msfiles\\header_operations.py");
}

void LuaHost::readConstantFiles(const std::string& folder) {
  readConstantFolder(names_.constants, folder, !bLuaDisableGameConstWarnings);
}

void LuaHost::readGlobalVariableNames() {
  readGlobalVariableNamesFile(names_.globalVariables, std::string(gModulePath.view()) + "variables.txt");
}

int32_t LuaHost::stackTop() const { return state_ ? lua_gettop(state_) : 0; }

void LuaHost::clearStack() {
  if (state_) lua_settop(state_, 0);
}

int luaErrorHandler(lua_State* L) {
  const LocalTime local = localTimeNow();
  const int millis = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count() %
                                      1000);
  const char* message = lua_tostring(L, 1);
  char text[1024];
  std::snprintf(text, sizeof(text), "%s\n#Time: %d:%d:%d:%d", message ? message : "(no message)",
                local.hour, local.minute, local.second, millis);
  // Level 1 here is the function that raised the error: what
  // debug.traceback(text, 2) shows when this handler calls it.
  luaL_traceback(L, L, text, 1);
  return 1;
}
