// The whole Lua sandbox in one place: the path walk, the check at the file
// call, the trimmed libraries, the wrapped file functions and the limited
// allocator. See lua_sandbox.h for what a script sees.
#include "lua/lua_sandbox.h"

#include <lua.hpp>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/engine_string.h"
#include "base/paths.h"
#include "lua/lua_host.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace {

// ---------------------------------------------------------------------------
// Paths

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string storageFolder() {
  const EngineString folder = makeStoragePath(EngineString());
  return std::string(folder.view());
}

// The storage root, shared by all modules: the storage folder without its
// last component.
std::string storageRoot(const std::string& folder) {
  std::string root = folder;
  if (!root.empty() && root.back() == '\\') root.pop_back();
  const size_t slash = root.rfind('\\');
  return slash == std::string::npos ? std::string() : root.substr(0, slash + 1);
}

std::string nativeFolder(const std::string& logical) {
  std::string native = platform::toNativePath(logical);
  return native.empty() ? std::string(".") : native;
}

// ---------------------------------------------------------------------------
// Memory

struct StateMemory {
  size_t used = 0;
  size_t limit = kLuaStateMemoryLimit;
};

void* limitedAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
  auto* memory = static_cast<StateMemory*>(ud);
  if (!ptr) osize = 0;
  if (nsize == 0) {
    std::free(ptr);
    memory->used -= osize;
    return nullptr;
  }
  if (nsize > osize && nsize - osize > memory->limit - memory->used) return nullptr;
  void* grown = std::realloc(ptr, nsize);
  if (!grown) return nullptr;
  memory->used = memory->used - osize + nsize;
  return grown;
}

// ---------------------------------------------------------------------------
// Wrapped library functions. The originals are C functions of the runtime;
// their addresses are kept here, in C, and called directly, so no table,
// registry entry or upvalue holds them. Each wrapper gets the original's
// environment, which the io functions use for their file objects.

// Lane states are prepared on their own threads: the slots are atomic (every
// state stores the same addresses).
using OriginalSlot = std::atomic<lua_CFunction>;
OriginalSlot gIoOpen{nullptr};
OriginalSlot gIoLines{nullptr};
OriginalSlot gIoInput{nullptr};
OriginalSlot gIoOutput{nullptr};
OriginalSlot gOsRemove{nullptr};
OriginalSlot gOsRename{nullptr};
OriginalSlot gLoad{nullptr};
OriginalSlot gLoadString{nullptr};

const char kConsoleRefused[] = "reading the console is not available to scripts";

int pushRefusal(lua_State* L, const char* path) {
  lua_pushnil(L);
  lua_pushfstring(L, "YOT Sandbox error for path '%s'", path);
  lua_pushinteger(L, 0);
  return 3;
}

// Checks the string argument at index and replaces it by its native path.
bool sandboxArgument(lua_State* L, int index) {
  size_t length = 0;
  const char* path = luaL_checklstring(L, index, &length);
  std::string native;
  if (!sandboxNativePath(std::string_view(path, length), native)) return false;
  lua_pushlstring(L, native.data(), native.size());
  lua_replace(L, index);
  return true;
}

int sandboxedIoOpen(lua_State* L) {
  if (!sandboxArgument(L, 1)) return pushRefusal(L, lua_tostring(L, 1));
  return gIoOpen.load()(L);
}

int sandboxedIoLines(lua_State* L) {
  if (lua_isnoneornil(L, 1)) return luaL_error(L, kConsoleRefused);
  if (!sandboxArgument(L, 1)) return luaL_error(L, "YOT Sandbox error for path '%s'", lua_tostring(L, 1));
  return gIoLines.load()(L);
}

int sandboxedIoInput(lua_State* L) {
  if (lua_type(L, 1) == LUA_TSTRING && !sandboxArgument(L, 1))
    return luaL_error(L, "YOT Sandbox error for path '%s'", lua_tostring(L, 1));
  return gIoInput.load()(L);
}

int sandboxedIoOutput(lua_State* L) {
  if (lua_type(L, 1) == LUA_TSTRING && !sandboxArgument(L, 1))
    return luaL_error(L, "YOT Sandbox error for path '%s'", lua_tostring(L, 1));
  return gIoOutput.load()(L);
}

int sandboxedOsRemove(lua_State* L) {
  if (!sandboxArgument(L, 1)) return pushRefusal(L, lua_tostring(L, 1));
  return gOsRemove.load()(L);
}

int sandboxedOsRename(lua_State* L) {
  if (!sandboxArgument(L, 1)) return pushRefusal(L, lua_tostring(L, 1));
  if (!sandboxArgument(L, 2)) return pushRefusal(L, lua_tostring(L, 2));
  return gOsRename.load()(L);
}

// loadfile(name [, mode [, env]]): text chunks only, whatever mode says.
int sandboxedLoadFile(lua_State* L) {
  if (lua_isnoneornil(L, 1)) {
    lua_pushnil(L);
    lua_pushstring(L, kConsoleRefused);
    return 2;
  }
  if (!sandboxArgument(L, 1)) return pushRefusal(L, lua_tostring(L, 1));
  const bool hasEnv = !lua_isnoneornil(L, 3);
  if (luaL_loadfilex(L, lua_tostring(L, 1), "t") != 0) {
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
  }
  if (hasEnv) {
    lua_pushvalue(L, 3);
    lua_setfenv(L, -2);
  }
  return 1;
}

int sandboxedDoFile(lua_State* L) {
  if (lua_isnoneornil(L, 1)) return luaL_error(L, kConsoleRefused);
  if (!sandboxArgument(L, 1)) return luaL_error(L, "YOT Sandbox error for path '%s'", lua_tostring(L, 1));
  lua_settop(L, 1);
  if (luaL_loadfilex(L, lua_tostring(L, 1), "t") != 0) return lua_error(L);
  lua_call(L, 0, LUA_MULTRET);
  return lua_gettop(L) - 1;
}

// load and loadstring with the mode argument forced to "t".
int forceTextMode(lua_State* L, const OriginalSlot& original) {
  if (lua_gettop(L) < 3) lua_settop(L, 3);
  lua_pushliteral(L, "t");
  lua_replace(L, 3);
  return original.load()(L);
}
int sandboxedLoad(lua_State* L) { return forceTextMode(L, gLoad); }
int sandboxedLoadString(lua_State* L) { return forceTextMode(L, gLoadString); }

// require's file searcher: a.b is a\b.lua, then a\b\init.lua, under the Lua
// folder (package.path is not used).
int sandboxedFileSearcher(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  std::string relative(name);
  for (char& c : relative)
    if (c == '.') c = '\\';
  std::string tried;
  for (const char* suffix : {".lua", "\\init.lua"}) {
    const std::string logical = relative + suffix;
    std::string native;
    if (!sandboxNativePath(logical, native)) {
      tried += "\n\tno file '" + logical + "' (sandbox)";
      continue;
    }
    const int status = luaL_loadfilex(L, native.c_str(), "t");
    if (status == 0) return 1;
    if (status != LUA_ERRFILE)
      return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, logical.c_str(),
                        lua_tostring(L, -1));
    lua_pop(L, 1);
    tried += "\n\tno file '" + logical + "'";
  }
  lua_pushlstring(L, tried.data(), tried.size());
  return 1;
}

// Replaces table[field] (table on the top) by wrapper, remembering the
// original C function in slot; the wrapper takes the original's environment.
void wrapField(lua_State* L, const char* field, lua_CFunction wrapper, OriginalSlot* slot) {
  lua_getfield(L, -1, field);
  if (!lua_iscfunction(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_CFunction original = lua_tocfunction(L, -1);
  if (original != wrapper && slot) slot->store(original);
  lua_getfenv(L, -1);
  lua_pushcfunction(L, wrapper);
  lua_insert(L, -2);
  lua_setfenv(L, -2);
  lua_setfield(L, -3, field);
  lua_pop(L, 1);
}

void clearFields(lua_State* L, std::initializer_list<const char*> fields) {
  for (const char* field : fields) {
    lua_pushnil(L);
    lua_setfield(L, -2, field);
  }
}

// Runs body with the global table name on the top, when it exists.
template <typename Body>
void withGlobalTable(lua_State* L, const char* name, Body body) {
  lua_getglobal(L, name);
  if (lua_istable(L, -1)) body();
  lua_pop(L, 1);
}

}  // namespace

bool hasStoragePrefix(std::string_view path) {
  static constexpr std::string_view kPrefix = "%storage%";
  if (path.size() < kPrefix.size()) return false;
  for (size_t i = 0; i < kPrefix.size(); ++i)
    if (lowerAscii(path[i]) != kPrefix[i]) return false;
  return true;
}

std::optional<std::string> mapSandboxPath(std::string_view path, const std::string& luaFolder,
                                          const std::string& storageFolder) {
  const bool storage = hasStoragePrefix(path);
  std::string rest(storage ? path.substr(9) : path);
  if (storage && !rest.empty() && rest[0] == '\\') rest.erase(0, 1);
  int depth = 0;
  int dots = 0;
  int others = 0;
  auto endSegment = [&]() {
    if (others > 0) {
      ++depth;
    } else if (dots >= 2) {
      --depth;
      if ((!storage && depth < 0) || depth < -1) return false;
    }
    dots = 0;
    others = 0;
    return true;
  };
  for (char& c : rest) {
    if (c == ':' || c == '!') return std::nullopt;
    if (c == '.') {
      ++dots;
    } else if (c == '/' || c == '\\') {
      c = '\\';
      if (!endSegment()) return std::nullopt;
    } else {
      ++others;
    }
  }
  if (others == 0 && dots >= 2 && !endSegment()) return std::nullopt;
  if (rest.compare(0, 2, ".\\") == 0) {
    rest.erase(0, 2);
  } else if (!rest.empty() && rest[0] == '\\') {
    rest.erase(0, 1);
  }
  return (storage ? storageFolder : luaFolder) + rest;
}

char* LuaHost::sandboxPath(const char* path) {
  if (!path) return nullptr;
  const std::string_view text(path);
  const std::optional<std::string> mapped =
      mapSandboxPath(text, gLuaFolder, hasStoragePrefix(text) ? storageFolder() : std::string());
  if (!mapped) return nullptr;
  char* out = static_cast<char*>(std::malloc(mapped->size() + 1));
  if (!out) return nullptr;
  std::memcpy(out, mapped->c_str(), mapped->size() + 1);
  return out;
}

bool sandboxNativePath(std::string_view path, std::string& native) {
  if (path.find('\0') != std::string_view::npos) return false;
  const std::string text(path);
  char* mapped = LuaHost::sandboxPath(text.c_str());
  if (!mapped) return false;
  const std::string logical(mapped);
  std::free(mapped);
  native = platform::resolvePath(logical);
  if (platform::pathLiesUnder(native, nativeFolder(gLuaFolder))) return true;
  return platform::pathLiesUnder(native, nativeFolder(storageRoot(storageFolder())));
}

lua_State* newSandboxedState() {
  auto* memory = new StateMemory();
  lua_State* L = lua_newstate(limitedAlloc, memory);
  if (!L) delete memory;
  return L;
}

void closeSandboxedState(lua_State* L) {
  if (!L) return;
  void* ud = nullptr;
  const lua_Alloc alloc = lua_getallocf(L, &ud);
  lua_close(L);
  if (alloc == limitedAlloc) delete static_cast<StateMemory*>(ud);
}

size_t sandboxedStateMemory(lua_State* L) {
  void* ud = nullptr;
  if (lua_getallocf(L, &ud) != limitedAlloc) return 0;
  return static_cast<StateMemory*>(ud)->used;
}

void installSandbox(lua_State* L) {
  withGlobalTable(L, "io", [&] {
    wrapField(L, "open", sandboxedIoOpen, &gIoOpen);
    wrapField(L, "lines", sandboxedIoLines, &gIoLines);
    // The console belongs to the server: a script's default input is an
    // empty file, so no read through it (io.input():read()) can block the
    // main thread, and io.stdin is removed.
    lua_getfield(L, -1, "input");
    lua_pushstring(L, platform::kNullDevicePath);
    if (lua_pcall(L, 1, 0, 0) != 0) lua_pop(L, 1);
    wrapField(L, "input", sandboxedIoInput, &gIoInput);
    wrapField(L, "output", sandboxedIoOutput, &gIoOutput);
    clearFields(L, {"popen", "read", "stdin"});
  });
  withGlobalTable(L, "os", [&] {
    wrapField(L, "remove", sandboxedOsRemove, &gOsRemove);
    wrapField(L, "rename", sandboxedOsRename, &gOsRename);
    // setlocale is process-wide: the server keeps the "C" numeric locale.
    clearFields(L, {"execute", "exit", "tmpname", "getenv", "setlocale"});
  });
  withGlobalTable(L, "string", [&] { clearFields(L, {"dump"}); });
  withGlobalTable(L, "debug", [&] {
    // Only traceback and getinfo stay.
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
      lua_pop(L, 1);
      const bool keep = lua_type(L, -1) == LUA_TSTRING && (std::strcmp(lua_tostring(L, -1), "traceback") == 0 ||
                                                           std::strcmp(lua_tostring(L, -1), "getinfo") == 0);
      if (!keep) {
        lua_pushvalue(L, -1);
        lua_pushnil(L);
        lua_rawset(L, -4);
      }
    }
  });
  withGlobalTable(L, "package", [&] {
    clearFields(L, {"loadlib", "cpath"});
    for (const char* field : {"loaded", "preload"}) {
      lua_getfield(L, -1, field);
      if (lua_istable(L, -1)) clearFields(L, {"ffi"});
      lua_pop(L, 1);
    }
    // Searchers: the preload table's, then the sandboxed file searcher; the
    // C searchers go.
    lua_getfield(L, -1, "loaders");
    if (lua_istable(L, -1)) {
      lua_pushcfunction(L, sandboxedFileSearcher);
      lua_rawseti(L, -2, 2);
      for (int i = static_cast<int>(lua_objlen(L, -1)); i >= 3; --i) {
        lua_pushnil(L);
        lua_rawseti(L, -2, i);
      }
    }
    lua_pop(L, 1);
  });
  lua_pushnil(L);
  lua_setglobal(L, "ffi");
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  // loadfile and dofile are written anew here; their originals are not kept.
  wrapField(L, "loadfile", sandboxedLoadFile, nullptr);
  wrapField(L, "dofile", sandboxedDoFile, nullptr);
  wrapField(L, "load", sandboxedLoad, &gLoad);
  wrapField(L, "loadstring", sandboxedLoadString, &gLoadString);
  lua_pop(L, 1);
}
