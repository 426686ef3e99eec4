#include "lua/lua_host.h"

#include <lua.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "base/engine_string.h"
#include "base/log.h"
#include "base/logger.h"
#include "base/paths.h"
#include "lua/lua_api_support.h"
#include "lua/lua_lanes.h"
#include "lua/lua_preload.h"
#include "lua/lua_reach.h"
#include "lua/lua_sandbox.h"
#include "lua/script_memory.h"
#include "lua/script_hooks.h"
#include "platform/bounded_read.h"
#include "platform/clock.h"
#include "platform/console_output.h"
#include "platform/file_gate.h"
#include "platform/folders.h"
#include "platform/init_order.h"
#include "platform/paths.h"
#include "script/script_error.h"
#include "settings/config.h"

std::string gLuaFolder TOLVARK_INIT_ORDER(kInitLuaFolder);
LuaHost gLuaHost TOLVARK_INIT_ORDER(kInitLuaHost);
bool gLuaReady = false;
LuaNewStateHook gLuaNewStateHook = nullptr;
LuaSandboxCallback gLuaSandboxCallback = nullptr;

namespace {

// What the main state held once prepared (see preparedStateBytes); lanes
// read it from their own threads.
std::atomic<size_t> gPreparedStateBytes{0};

// A host entry's body and what its frame needs: the room to make first
// (runHostEntry) or the count of results to return (callHostBody).
struct HostEntry {
  HostEntryBody body;
  void* data;
  int count;
};

// runHostEntry's frame: the entry is its one argument.
int hostEntryFrame(lua_State* L) {
  const auto* entry = static_cast<const HostEntry*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  if (entry->count > 0 && !lua_checkstack(L, entry->count)) luaL_error(L, "stack overflow");
  entry->body(L, entry->data);
  return 0;
}

// The registry key of callHostBody's frame function.
char gHostBodyFrameKey;

// callHostBody's frame: the entry is its last argument, the body's own
// arguments come before it.
int hostBodyFrame(lua_State* L) {
  const auto* entry = static_cast<const HostEntry*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  entry->body(L, entry->data);
  return entry->count;
}

// Inside a host entry: a protected call of the script's function below
// nargs arguments on L's stack under luaErrorHandler; an error is reported
// with chunkName. After a refused allocation the state collects fully so
// that it recovers.
bool callReported(lua_State* L, int nargs, const char* chunkName) {
  const int function = lua_gettop(L) - nargs;
  lua_pushcfunction(L, luaErrorHandler);
  lua_insert(L, function);
  const int status = callScriptFunction(L, nargs, 0, function);
  lua_remove(L, function);
  if (status != 0) {
    LuaHost::reportError(L, chunkName);
    if (status == LUA_ERRMEM) lua_gc(L, LUA_GCCOLLECT, 0);
  }
  // Nothing of the runtime may have put the FFI back where scripts reach.
  if (removeFfiFromReach(L)) logLuaError("Lua error: the FFI library was within the scripts' reach; removed");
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

bool runHostEntry(lua_State* L, HostEntryBody body, void* data, int room) {
  HostMemoryScope scope;
  const int top = lua_gettop(L);
  HostEntry entry{body, data, room};
  if (lua_cpcall(L, hostEntryFrame, &entry) == 0) return true;
  LuaHost::reportError(L, nullptr);
  lua_settop(L, top);
  return false;
}

bool callHostBody(lua_State* L, int nargs, int nresults, HostEntryBody body, void* data) {
  HostMemoryScope scope;
  const int base = lua_gettop(L) - nargs;
  if (!pushRegisteredFunction(L, &gHostBodyFrameKey, hostBodyFrame)) {
    lua_settop(L, base);
    return false;
  }
  lua_insert(L, base + 1);
  HostEntry entry{body, data, nresults};
  lua_pushlightuserdata(L, &entry);
  if (lua_pcall(L, nargs + 1, nresults, 0) == 0) return true;
  LuaHost::reportError(L, nullptr);
  lua_settop(L, base);
  return false;
}

bool pushRegisteredFunction(lua_State* L, const void* key, int (*function)(lua_State*)) {
  lua_pushlightuserdata(L, const_cast<void*>(key));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_isfunction(L, -1)) return true;
  lua_pop(L, 1);
  auto anchor = [key, function](lua_State* state) {
    lua_pushlightuserdata(state, const_cast<void*>(key));
    lua_pushcfunction(state, function);
    lua_rawset(state, LUA_REGISTRYINDEX);
  };
  if (!runHostEntry(L, anchor)) return false;
  lua_pushlightuserdata(L, const_cast<void*>(key));
  lua_rawget(L, LUA_REGISTRYINDEX);
  return true;
}

std::string luaErrorObjectText(lua_State* L) {
  switch (lua_type(L, -1)) {
    case LUA_TSTRING: {
      size_t length = 0;
      const char* text = lua_tolstring(L, -1, &length);
      // Up to the first zero byte, as a C string reads it.
      if (const void* zero = std::memchr(text, 0, length)) {
        length = static_cast<size_t>(static_cast<const char*>(zero) - text);
      }
      if (length <= kLuaErrorTextBytes) return std::string(text, length);
      std::string cut(text, kLuaErrorTextBytes);
      cut += " [...; the error was " + std::to_string(length) + " bytes]";
      return cut;
    }
    case LUA_TNUMBER: {
      char number[32];
      std::snprintf(number, sizeof(number), "%.14g", lua_tonumber(L, -1));
      return number;
    }
    default:
      return "(error object is not a string)";
  }
}

int callScriptFunction(lua_State* L, int nargs, int nresults, int errfunc) {
  ScriptMemoryScope scope;
  return lua_pcall(L, nargs, nresults, errfunc);
}

namespace {
// Opens the Lua error reports' console window anew (defined with it below).
void resetLuaErrorConsoleWindow();
}  // namespace

size_t LuaHost::preparedStateBytes() { return gPreparedStateBytes.load(std::memory_order_relaxed); }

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
  // The console's window belongs to the closed scripts: the next host's
  // first report opens a window of its own.
  resetLuaErrorConsoleWindow();
}

void LuaHost::init() {
  std::string folder(gModulePath.view());
  for (char& c : folder)
    if (c == '/') c = '\\';
  folder += (!folder.empty() && folder.back() == '\\') ? "lua\\" : "\\lua\\";
  gLuaFolder = folder;
  // The Lua folder is the module's: a link on it that leads out of the
  // module folder ends the start, as such a link on any module file does.
  if (!moduleTreePathStaysInside("lua")) fatalStartError("%s", lastFileRefusal().c_str());

  shutdown();
  setLuaMainThread();
  installLuaScriptHooks();
  installLuaCallbacks();
  {
    HostMemoryScope scope;
    state_ = newSandboxedState();
  }
  gLuaSandboxCallback = &LuaHost::sandboxPath;
  gLuaNewStateHook = &LuaHost::prepareLaneState;
  if (state_) {
    markLuaMainState(state_);
    readOperationNames();
    readConstantFiles(gLuaFolder + "msfiles\\");
    readGlobalVariableNames();
    auto prepare = [this](lua_State* L) {
      luaL_openlibs(L);
      prepareState(L);
      buildGameTable(L);
    };
    if (runHostEntry(state_, prepare)) {
      gPreparedStateBytes.store(sandboxedStateMemory(state_), std::memory_order_relaxed);
      endSandboxedStateSetUp(state_);
      runMainScript();
    } else {
      // A state whose sandbox may be half made never runs a script.
      markLuaMainState(nullptr);
      closeSandboxedState(state_);
      state_ = nullptr;
    }
  }
  gLuaReady = true;
}

void LuaHost::prepareLaneState(lua_State* L) {
  prepareState(L);
  gLuaHost.buildGameTable(L);
}

std::string LuaHost::reportError(lua_State* L, const char* chunkName) {
  std::string report = chunkName ? std::string("Lua error in ") + chunkName + ": " : std::string("Lua error: ");
  report += luaErrorObjectText(L);
  logLuaError(report);
  lua_pop(L, 1);
  return report;
}

namespace {

// The console's share of the Lua error reports: a window of a second from
// its first line, the lines it printed, and the reports held back since.
// Times are platform::monotonicNanos(), which tests can replace.
struct LuaErrorConsoleWindow {
  std::mutex mutex;
  int64_t opened = 0;
  int printed = 0;
  int64_t heldBack = 0;
};

constexpr int64_t kLuaErrorWindowNanos = 1000000000;

LuaErrorConsoleWindow& luaErrorConsoleWindow() {
  static LuaErrorConsoleWindow* const window = new LuaErrorConsoleWindow();
  return *window;
}

void resetLuaErrorConsoleWindow() {
  LuaErrorConsoleWindow& window = luaErrorConsoleWindow();
  std::lock_guard<std::mutex> lock(window.mutex);
  window.opened = 0;
  window.printed = 0;
  window.heldBack = 0;
}

}  // namespace

void logLuaError(std::string_view report) {
  logInfo("%.*s", static_cast<int>(report.size()), report.data());
  LuaErrorConsoleWindow& window = luaErrorConsoleWindow();
  std::lock_guard<std::mutex> lock(window.mutex);
  const int64_t now = platform::monotonicNanos();
  if (window.printed == 0 || now - window.opened >= kLuaErrorWindowNanos) {
    if (window.heldBack > 0) {
      consoleLine("(" + std::to_string(window.heldBack) + " more Lua errors, in the log only)");
    }
    window.opened = now;
    window.printed = 0;
    window.heldBack = 0;
  }
  if (window.printed >= kLuaErrorConsoleLinesPerSecond) {
    ++window.heldBack;
    return;
  }
  ++window.printed;
  consoleLine(report.substr(0, report.find('\n')));
}

void LuaHost::runMainScript() {
  if (!state_) return;
  // main.lua is the module's: read through the walk from the module folder
  // and the file gate, so a FIFO is not read. Everything in lua/ is the
  // scripts' to write and rename, main.lua too: one that a rule refuses (a
  // link that leads out of the module, a folder, past its size) is skipped
  // with a warning naming the rule, and the module runs without it, at
  // this start and every later one.
  std::string text;
  const int error = readModuleTreeFile("lua/main.lua", kMaxMainScriptBytes, text);
  if (error != 0) {
    if (error == ENOENT) return;
    if (!lastFileRefusal().empty()) {
      logWarningOnceOnConsole("Lua: %s; main.lua is not run", lastFileRefusal().c_str());
      return;
    }
    if (error == platform::kFileTooLarge) {
      logWarningOnConsole("Lua: %s; main.lua is not run",
                          platform::readRefusal(gLuaFolder + "main.lua", kMaxMainScriptBytes, error).c_str());
      return;
    }
    logWarningOnConsole("Lua: cannot read %smain.lua: %s; main.lua is not run", gLuaFolder.c_str(),
                        platform::gateRuleText(error, "the module folder").c_str());
    return;
  }
  const std::string chunkName = "@" + platform::resolvePath(gLuaFolder + "main.lua");
  auto run = [&text, &chunkName](lua_State* L) {
    int loaded = 0;
    {
      // The chunk is the script's: its memory leaves the reserve alone.
      ScriptMemoryScope scope;
      loaded = luaL_loadbufferx(L, text.data(), text.size(), chunkName.c_str(), "t");
    }
    if (loaded != 0) {
      reportError(L, nullptr);
      return;
    }
    callReported(L, 0, nullptr);
  };
  runHostEntry(state_, run);
}

bool LuaHost::runChunk(const std::string& text, const char* chunkName) {
  if (!state_) return false;
  bool ran = false;
  auto run = [&](lua_State* L) {
    int loaded = 0;
    {
      ScriptMemoryScope scope;
      loaded = luaL_loadbufferx(L, text.data(), text.size(), chunkName, "t");
    }
    if (loaded != 0) {
      reportError(L, nullptr);
      return;
    }
    ran = callReported(L, 0, nullptr);
  };
  return runHostEntry(state_, run) && ran;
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

namespace {

int writeErrorReport(lua_State* L) {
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

}  // namespace

int luaErrorHandler(lua_State* L) {
  // The report of an error of the main state's scripts is the host's own:
  // it draws on the reserve, so that a script holding all it may still gets
  // its traceback.
  if (onLuaMainThread()) {
    HostMemoryScope scope;
    return writeErrorReport(L);
  }
  return writeErrorReport(L);
}
