// The Lua host: the server's one main Lua state, made into the module's
// scripting environment once the module's data files are loaded.
//
// init() sets the Lua folder (gLuaFolder), creates a sandboxed state
// (lua_sandbox.h: memory limit, trimmed libraries, every path checked), adds
// the preload searcher (lua_preload.h), reads the module-system names
// (module_names.h), builds the game table with game.const and runs the
// module's main.lua; gLuaReady is set whatever happened. Lua errors never
// stop the server: they are reported as "Lua error: %s" (or "Lua error in
// %s: %s" for a named chunk) and the start goes on.
//
// The main state belongs to the main thread. Each lane state of the threads
// library is prepared by prepareLaneState (gLuaNewStateHook) before its
// function runs.
//
// Host entries: everything the host does on a state of its own accord
// (making and preparing it, running main.lua, an engine callback or hook,
// a Lua stack operation) runs inside a protected call with the host's
// memory reserve open (runHostEntry, callHostBody; script_memory.h), and
// calls the script's functions with callScriptFunction, which closes the
// reserve again. A script that holds all the memory it may still leaves the
// host room to call it, and whatever fails is a reported Lua error, never
// an error outside a protected call.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lua/module_names.h"

struct lua_State;
class EngineString;
class StatementBlock;

class LuaHost {
 public:
  LuaHost();
  ~LuaHost();
  LuaHost(const LuaHost&) = delete;
  LuaHost& operator=(const LuaHost&) = delete;

  // Called once by the module loader after "Initializing lua...".
  void init();
  // Closes the main state and forgets what init read (tests, restarts),
  // and the console window of its error reports (logLuaError).
  void shutdown();

  // The lane hook: sandbox, preload searcher and game table on a new state.
  static void prepareLaneState(lua_State* L);

  // Reports the error message on the top of L's stack and pops it:
  // "Lua error in <chunk>: <message>" or "Lua error: <message>", given to
  // logLuaError. Returns the report.
  static std::string reportError(lua_State* L, const char* chunkName);

  // Runs gLuaFolder + "main.lua" when it exists (read whole up to
  // kMaxMainScriptBytes; a larger file gives the console warning
  // "Lua: <path> is larger than 67108864 bytes" and is not run); errors are reported
  // without a chunk name.
  void runMainScript();

  // Runs text as a chunk on the main state under luaErrorHandler, reporting
  // an error as main.lua's are. True when it ran without error.
  bool runChunk(const std::string& text, const char* chunkName);

  // Maps a script's path into the Lua folder or the storage folder, or
  // refuses it (null). The result is allocated with accountedMalloc
  // (platform/script_memory.h); give it back with accountedFree.
  static char* sandboxPath(const char* path);

  // The module-system readers (module_names.h) on the module's files.
  void readOperationNames();
  void readConstantFiles(const std::string& folder);
  void readGlobalVariableNames();

  // Builds the global table game on L with game.const, and the global file
  // functions lsdir, mkdir and rmdir.
  void buildGameTable(lua_State* L) const;
  // Adds game.const to the game table on the top of L's stack.
  void pushConstants(lua_State* L) const;

  lua_State* state() const { return state_; }
  // The bytes the main state held once made and prepared (0 before): what a
  // lane's state charges to the budget before it is made.
  static size_t preparedStateBytes();
  const ModuleNames& names() const { return names_; }

  // Number of values on the main Lua stack (0 without a state).
  int32_t stackTop() const;
  // Empties the main Lua stack.
  void clearStack();
  // Hooks (lua_hooks.cpp). setScriptHook stores the reference (or, with
  // -2, none) under the script's block name "Script [%d] %s", releasing an
  // earlier one. clearHooks releases every hook.
  void setScriptHook(int32_t script, int32_t reference);
  void clearHooks();
  // The script engine's two call points (script/script_hooks.h).
  static bool callOperationHook(int32_t reference, int32_t operandCount, const int32_t* tags,
                                const int64_t* values, bool& condition, bool& hasValue, int64_t& value);
  static bool callScriptHook(const StatementBlock& block, int32_t& paramCount, int64_t* params);

  // The engine callbacks (lua_callbacks.cpp): each calls the function of
  // its name in the game table (read raw) when the host is ready and the
  // function exists; an error is reported as "Lua error: <message>".
  void callOnLogWrite(std::string_view message);
  void callOnWorldTrigger();
  void callOnGameLoad();
  void callOnSave();
  void callOnChatMessageReceived(bool teamChat, int32_t player, std::string_view text);

  // The context of the operation that last called into Lua (the Lua stack
  // operations set it); operations that Lua runs get it.
  int32_t triggerContext = 0;
  // When the host was constructed (getTime counts from here).
  std::chrono::steady_clock::time_point builtAt = std::chrono::steady_clock::now();
  // game.fail clears the top flag; the call-by-name operation pushes and
  // pops one around its call.
  std::vector<bool> resultFlags;

 private:
  lua_State* state_ = nullptr;
  ModuleNames names_;
};

extern LuaHost gLuaHost;
// Set once the Lua host is set up.
extern bool gLuaReady;
// The module's Lua folder: the module folder with '/' turned into '\\',
// then "lua\\" (or "\\lua\\" when it does not end with '\\').
extern std::string gLuaFolder;

// The most bytes of main.lua: a generous room for a module's whole script
// (a large one is a few megabytes), far below what could exhaust memory.
inline constexpr int64_t kMaxMainScriptBytes = int64_t{64} << 20;

// Logs a Lua error report ("Lua error..."), and prints its first line on
// the console too, so that a module's author sees it where the server runs:
// at most kLuaErrorConsoleLinesPerSecond lines in a second, so that a hook
// failing at every statement cannot flood the console; the count of the
// reports held back is said before the next line printed. Any thread.
inline constexpr int kLuaErrorConsoleLinesPerSecond = 5;
void logLuaError(std::string_view report);

// Message handler of protected calls: "%s\n#Time: %d:%d:%d:%d" (local hour,
// minute, second, millisecond; cut at 1023 bytes) followed by the stack
// traceback from the function that raised the error.
int luaErrorHandler(lua_State* L);

// The host's entry into L: body(L, data) runs inside a protected call
// (lua_cpcall, on an empty frame of its own) with the host's memory reserve
// open, after making room for `room` more values on the caller's frame. An
// error it raises is reported as "Lua error: <message>" (logLuaError) and
// gives false; L's stack is as before either way.
using HostEntryBody = void (*)(lua_State* L, void* data);
bool runHostEntry(lua_State* L, HostEntryBody body, void* data, int room = 0);
template <typename Body>
bool runHostEntry(lua_State* L, Body& body, int room = 0) {
  return runHostEntry(
      L, [](lua_State* state, void* data) { (*static_cast<Body*>(data))(state); }, &body, room);
}

// The same for a body that takes nargs values from the top of L's stack
// (as its 1..nargs) and leaves nresults on it: false, with the error
// reported, the arguments popped and nothing left, when it raised. The
// caller makes room for nresults + 2 values first (runHostEntry's room).
bool callHostBody(lua_State* L, int nargs, int nresults, HostEntryBody body, void* data);
template <typename Body>
bool callHostBody(lua_State* L, int nargs, int nresults, Body& body) {
  return callHostBody(
      L, nargs, nresults, [](lua_State* state, void* data) { (*static_cast<Body*>(data))(state); }, &body);
}

// Pushes the C function kept in L's registry under key, made there once (in
// a host entry) from function; false, with nothing pushed, when it could not
// be made. Once made, reading it back allocates nothing and raises nothing:
// the caller makes room for the one value first. Calling a host function
// this way rather than pushing a new closure each time leaves the state no
// garbage.
bool pushRegisteredFunction(lua_State* L, const void* key, int (*function)(lua_State*));

// The text of the error object on the top of L's stack, read without
// allocating on L (which may have no memory left): a string as it is, a
// number as Lua writes it, else "(error object is not a string)". The one
// place where an error becomes text: every Lua error report and every error
// a lane keeps is made from it, so a string longer than
// kLuaErrorTextBytes is cut there, before anything keeps, logs or prints
// it: its first kLuaErrorTextBytes bytes, then " [...; the error was <n>
// bytes]".
inline constexpr size_t kLuaErrorTextBytes = 4096;
std::string luaErrorObjectText(lua_State* L);

// lua_pcall of the script's function below nargs arguments, with the host's
// reserve closed while it runs.
int callScriptFunction(lua_State* L, int nargs, int nresults, int errfunc);

// Looks, on the main thread, whether the script defines game.OnZvkLogWrite
// now (read raw, allocating nothing once made): the logger queues a line
// for it only while it is, and lines of other threads take the main
// thread's last look. Each line the main thread logs and each frame step
// looks; so does a lane's start. Elsewhere it does nothing.
void lookForLogWriteCallback();

// Hooks that library code outside the host calls: the threads library for
// each new lane state, and the SQLite binding for the names it opens. Both
// are set by LuaHost::init.
using LuaNewStateHook = void (*)(lua_State*);
using LuaSandboxCallback = char* (*)(const char*);
extern LuaNewStateHook gLuaNewStateHook;
extern LuaSandboxCallback gLuaSandboxCallback;
