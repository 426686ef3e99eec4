// The whole Lua sandbox in one place: the path walk, the check at the file
// call, the trimmed libraries, the wrapped file functions and the limited
// allocator. See lua_sandbox.h for what a script sees.
#include "lua/lua_sandbox.h"

#include <lua.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/engine_string.h"
#include "base/log.h"
#include "base/paths.h"
#include "lua/lua_host.h"
#include "lua/lua_reach.h"
#include "platform/file_gate.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/script_descriptors.h"
#include "platform/script_heap.h"
#include "platform/script_memory.h"

namespace {

// ---------------------------------------------------------------------------
// Paths

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The module's storage folder; created on the way when create is set (a
// path inside it is about to be used), else only named.
std::string storageFolder(bool create) {
  const EngineString folder = create ? makeStoragePath(EngineString()) : storageFolderPath();
  return std::string(folder.view());
}

// The storage root, shared by all modules.
std::string storageRoot() { return std::string(storageRootPath().view()); }

std::string nativeFolder(const std::string& logical) {
  std::string native = platform::toNativePath(logical);
  return native.empty() ? std::string(".") : native;
}

// ---------------------------------------------------------------------------
// Memory

struct StateMemory {
  StateMemory() = default;
  StateMemory(const StateMemory&) = delete;
  StateMemory& operator=(const StateMemory&) = delete;
  // Every slab and large block still held goes back with the state.
  ~StateMemory() { deleteScriptHeap(heap); }

  size_t used = 0;
  // Bytes charged before the state was made that its set-up draws on
  // first; what the set-up leaves is given back at its end.
  size_t credit = 0;
  // The state's own heap: the runtime calls a state's allocator from one
  // thread at a time.
  ScriptHeap* heap = newScriptHeap();
};

// Every state's blocks are the scripts': they come from a scripts' heap of
// the state's own (platform/script_heap.h), whose pages are charged to the
// script memory account whatever the thread does, and growth past the
// budget is refused. While
// the set-up's credit lasts, nothing is refused (it was charged ahead):
// the runtime cannot recover from a refusal half-way through making a
// state.
void* limitedAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
  auto* memory = static_cast<StateMemory*>(ud);
  if (!ptr) osize = 0;
  if (nsize == 0) {
    scriptHeapResize(memory->heap, ptr, 0);
    memory->used -= osize;
    return nullptr;
  }
  void* grown = scriptHeapResize(memory->heap, ptr, nsize, memory->credit == 0);
  if (!grown) return nullptr;
  memory->used = memory->used - osize + nsize;
  if (nsize > osize && memory->credit > 0) {
    const size_t drawn = std::min(nsize - osize, memory->credit);
    memory->credit -= drawn;
    releaseScriptMemory(drawn);
  }
  return grown;
}

void releaseStateCredit(StateMemory& memory) {
  releaseScriptMemory(memory.credit);
  memory.credit = 0;
}

// Every C function a state calls runs through this wrapper (the runtime's
// C function wrapper mode): a block the script memory account refused
// inside it (std::bad_alloc) becomes the Lua error "not enough script
// memory", raised once the function's frames are gone. Lua's own errors
// pass through untouched.
int callCFunctionOfState(lua_State* L, lua_CFunction function) {
  try {
    return function(L);
  } catch (const std::bad_alloc&) {
  }
  {
    // The message is the host's to push.
    const HostMemoryScope host;
    lua_pushstring(L, kScriptMemoryRefusal);
  }
  return lua_error(L);
}

// An error raised outside every protected call of a state: the runtime
// would end the process with exit(), which runs the static destructors while
// other threads hold locks. It is the program's fatal error instead (a crash
// report, then the relaunch or the end of the process).
int luaPanic(lua_State* L) {
  fatalError("Lua error outside any protected call: %s", luaErrorObjectText(L).c_str());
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
OriginalSlot gIoInput{nullptr};
OriginalSlot gIoOutput{nullptr};
OriginalSlot gLoad{nullptr};
OriginalSlot gLoadString{nullptr};

const char kConsoleRefused[] = "reading the console is not available to scripts";

// nil, the sandbox's refusal or "<path>: <reason>", and 0 or the error
// number: what io.open, os.remove and os.rename return.
int pushFailure(lua_State* L, const CheckedScriptPath& checked, const char* path) {
  lua_pushnil(L);
  const std::string text = checked.outcome == CheckedScriptPath::Outcome::kRefused
                               ? sandboxRefusalText(checked, path)
                               : sandboxFailureText(checked);
  lua_pushlstring(L, text.data(), text.size());
  lua_pushinteger(L, scriptFailureCode(checked));
  return 3;
}

// The same failure raised, as io.lines, io.input and io.output do.
int raiseFailure(lua_State* L, const CheckedScriptPath& checked, const char* path) {
  if (checked.outcome == CheckedScriptPath::Outcome::kRefused) {
    const std::string text = sandboxRefusalText(checked, path);
    return luaL_error(L, "%s", text.c_str());
  }
  const std::string text = sandboxFailureText(checked);
  lua_pushlstring(L, text.data(), text.size());
  return luaL_argerror(L, 1, lua_tostring(L, -1));
}

// A file mode as io.open takes it: 'r', 'w' or 'a', an optional '+', then
// any number of 'b'.
bool validFileMode(const char* mode) {
  if (*mode != 'r' && *mode != 'w' && *mode != 'a') return false;
  ++mode;
  if (*mode == '+') ++mode;
  while (*mode == 'b') ++mode;
  return *mode == '\0';
}

// Pushes a new file object of the io library holding file (or nil, a
// message and a code when the path is refused or cannot be opened; the
// result count is returned). The object is made by the library's own
// io.open on the null device, so it has the library's type and methods; its
// C library file, the first field of the object's memory in this runtime,
// is then replaced by the file the sandbox opened. Runs inside one of the
// io wrappers, whose environment is the io library's.
// With raise, a failure is raised instead (as io.lines, io.input and
// io.output do).
// The library's file object made on the null device, its C library file
// taken out (nullptr in its place): the slot the caller fills, with the
// object on the top of the stack. nullptr when the library refused (its
// three results pushed).
std::FILE** newScriptFileObject(lua_State* L, const char* mode) {
  lua_pushcfunction(L, gIoOpen.load());
  lua_pushstring(L, platform::kNullDevicePath);
  lua_pushstring(L, mode);
  lua_call(L, 2, 3);
  if (!lua_isuserdata(L, -3)) return nullptr;
  lua_pop(L, 2);
  auto* slot = static_cast<std::FILE**>(lua_touserdata(L, -1));
  std::fclose(*slot);
  *slot = nullptr;
  return slot;
}

int pushScriptFile(lua_State* L, const char* path, size_t length, const char* mode, bool raise) {
  std::FILE** slot = newScriptFileObject(L, mode);
  if (slot == nullptr) {
    if (raise) return lua_error(L);  // the library's message about the mode
    return 3;
  }
  CheckedScriptPath checked;
  // A refused object holds no file (the library's collection skips it), so
  // failed opens never pile up open descriptors until the next collection.
  *slot = openScriptFile(std::string_view(path, length), mode, checked);
  if (!*slot) {
    lua_pop(L, 1);
    return raise ? raiseFailure(L, checked, path) : pushFailure(L, checked, path);
  }
  return 1;
}

int sandboxedIoOpen(lua_State* L) {
  size_t length = 0;
  const char* path = luaL_checklstring(L, 1, &length);
  const char* mode = luaL_optstring(L, 2, "r");
  if (!validFileMode(mode)) return luaL_argerror(L, 2, "invalid mode");
  return pushScriptFile(L, path, length, mode, false);
}

// io.tmpfile(): a file without a name in the module's storage folder,
// counted among the files scripts hold, in place of the C library's, which
// makes it in the system's temporary folder (outside the sandbox's folders)
// and holds a descriptor no cap counts. A failure gives nil, the storage
// folder with the reason, and the error number, as io.open gives them.
int sandboxedIoTmpfile(lua_State* L) {
  std::FILE** slot = newScriptFileObject(L, "w+");
  if (slot == nullptr) return 3;
  CheckedScriptPath checked = checkScriptPath("%storage%", true);
  if (checked.outcome == CheckedScriptPath::Outcome::kReady) {
    *slot = platform::openScriptTemporaryFileAt(checked.entry, checked.error);
    if (*slot) return 1;
    checked.outcome = CheckedScriptPath::Outcome::kFailed;
  }
  lua_pop(L, 1);
  checked.native = checked.folder;
  return pushFailure(L, checked, "%storage%");
}

// Opens a script path as a file object or raises the failure.
void openOrRaise(lua_State* L, int index, const char* mode) {
  size_t length = 0;
  const char* path = luaL_checklstring(L, index, &length);
  pushScriptFile(L, path, length, mode, true);
}

// The step of io.lines(name): the file's own lines iterator (upvalue 1),
// closing the file (upvalue 2) when it ends, as io.lines does.
int linesStep(lua_State* L) {
  lua_settop(L, 0);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_call(L, 0, LUA_MULTRET);
  if (lua_gettop(L) == 0 || lua_isnil(L, 1)) {
    lua_getfield(L, lua_upvalueindex(2), "close");
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_call(L, 1, 0);
  }
  return lua_gettop(L);
}

int sandboxedIoLines(lua_State* L) {
  if (lua_isnoneornil(L, 1)) return luaL_error(L, kConsoleRefused);
  const int formats = lua_gettop(L) - 1;
  openOrRaise(L, 1, "r");
  const int file = lua_gettop(L);
  lua_getfield(L, file, "lines");
  lua_pushvalue(L, file);
  for (int i = 0; i < formats; ++i) lua_pushvalue(L, 2 + i);
  lua_call(L, 1 + formats, 1);
  lua_pushvalue(L, file);
  lua_pushcclosure(L, linesStep, 2);
  return 1;
}

// io.input(name) and io.output(name): the file object opened by the sandbox
// takes the name's place; other arguments go to the library as they are.
int sandboxedIoInput(lua_State* L) {
  if (lua_type(L, 1) == LUA_TSTRING) {
    openOrRaise(L, 1, "r");
    lua_replace(L, 1);
  }
  return gIoInput.load()(L);
}

int sandboxedIoOutput(lua_State* L) {
  if (lua_type(L, 1) == LUA_TSTRING) {
    openOrRaise(L, 1, "w");
    lua_replace(L, 1);
  }
  return gIoOutput.load()(L);
}

// The results of os.remove and os.rename: true, or the failure.
int pushOutcome(lua_State* L, int code, const CheckedScriptPath& checked, const char* path) {
  if (code == 0) {
    lua_pushboolean(L, 1);
    return 1;
  }
  CheckedScriptPath failed;
  failed.outcome = CheckedScriptPath::Outcome::kFailed;
  failed.error = code;
  failed.native = checked.native;
  return pushFailure(L, failed, path);
}

int sandboxedOsRemove(lua_State* L) {
  size_t length = 0;
  const char* path = luaL_checklstring(L, 1, &length);
  const CheckedScriptPath checked = checkScriptPath(std::string_view(path, length), false);
  if (checked.outcome != CheckedScriptPath::Outcome::kReady) return pushFailure(L, checked, path);
  return pushOutcome(L, platform::removeAt(checked.entry), checked, path);
}

int sandboxedOsRename(lua_State* L) {
  size_t fromLength = 0;
  size_t toLength = 0;
  const char* from = luaL_checklstring(L, 1, &fromLength);
  const char* to = luaL_checklstring(L, 2, &toLength);
  const CheckedScriptPath source = checkScriptPath(std::string_view(from, fromLength), false);
  if (source.outcome != CheckedScriptPath::Outcome::kReady) return pushFailure(L, source, from);
  const CheckedScriptPath target = checkScriptPath(std::string_view(to, toLength), false);
  if (target.outcome != CheckedScriptPath::Outcome::kReady) return pushFailure(L, target, to);
  return pushOutcome(L, platform::renameAt(source.entry, target.entry), source, from);
}

// Reads a chunk for lua_loadx from an open file.
struct ChunkReader {
  std::FILE* file;
  char buffer[16384];
};

const char* readChunkPiece(lua_State*, void* data, size_t* size) {
  auto* reader = static_cast<ChunkReader*>(data);
  *size = std::fread(reader->buffer, 1, sizeof(reader->buffer), reader->file);
  return *size > 0 ? reader->buffer : nullptr;
}

// The load of a script path refused by the sandbox (nothing pushed).
constexpr int kLoadRefused = -1;

// Loads the text chunk at a script path as the sandbox opens it: 0 with the
// chunk pushed; LUA_ERRFILE with "cannot open <path>: <reason>" (or "cannot
// read") pushed; the loader's status and message for a bad chunk;
// kLoadRefused with nothing pushed.
int loadScriptFile(lua_State* L, const char* path, size_t length, CheckedScriptPath& checked) {
  std::FILE* file = openScriptFile(std::string_view(path, length), "r", checked);
  if (!file) {
    if (checked.outcome == CheckedScriptPath::Outcome::kRefused) return kLoadRefused;
    const std::string text = "cannot open " + sandboxFailureText(checked);
    lua_pushlstring(L, text.data(), text.size());
    return LUA_ERRFILE;
  }
  auto reader = std::make_unique<ChunkReader>();
  reader->file = file;
  const std::string chunkName = "@" + checked.native;
  int status = lua_loadx(L, readChunkPiece, reader.get(), chunkName.c_str(), "t");
  if (std::ferror(file)) {
    const std::string reason = platform::systemErrorText(errno);
    lua_pop(L, 1);
    lua_pushfstring(L, "cannot read %s: %s", checked.native.c_str(), reason.c_str());
    status = LUA_ERRFILE;
  }
  std::fclose(file);
  return status;
}

// loadfile(name [, mode [, env]]): text chunks only, whatever mode says.
int sandboxedLoadFile(lua_State* L) {
  if (lua_isnoneornil(L, 1)) {
    lua_pushnil(L);
    lua_pushstring(L, kConsoleRefused);
    return 2;
  }
  size_t length = 0;
  const char* path = luaL_checklstring(L, 1, &length);
  const bool hasEnv = !lua_isnoneornil(L, 3);
  CheckedScriptPath checked;
  const int status = loadScriptFile(L, path, length, checked);
  if (status == kLoadRefused) {
    lua_pushnil(L);
    const std::string text = sandboxRefusalText(checked, path);
    lua_pushlstring(L, text.data(), text.size());
    lua_pushinteger(L, 0);
    return 3;
  }
  if (status != 0) {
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
  size_t length = 0;
  const char* path = luaL_checklstring(L, 1, &length);
  lua_settop(L, 1);
  CheckedScriptPath checked;
  const int status = loadScriptFile(L, path, length, checked);
  if (status == kLoadRefused) {
    const std::string text = sandboxRefusalText(checked, path);
    return luaL_error(L, "%s", text.c_str());
  }
  if (status != 0) return lua_error(L);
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
    CheckedScriptPath checked;
    const int status = loadScriptFile(L, logical.data(), logical.size(), checked);
    if (status == 0) return 1;
    if (status == kLoadRefused) {
      tried += "\n\tno file '" + logical + "' (sandbox)";
      continue;
    }
    if (status != LUA_ERRFILE)
      return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, logical.c_str(),
                        lua_tostring(L, -1));
    lua_pop(L, 1);
    tried += "\n\tno file '" + logical + "'";
  }
  lua_pushlstring(L, tried.data(), tried.size());
  return 1;
}

// package.searchpath(name, path [, sep [, rep]]): the first template of path
// (';' between them, '?' standing for name with each sep replaced by rep)
// that the sandbox can open for reading, or nil and the list of names tried.
// A template the sandbox refuses is not found, like a missing file.
int sandboxedSearchPath(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  const char* path = luaL_checkstring(L, 2);
  const char* separator = luaL_optstring(L, 3, ".");
  const char* replacement = luaL_optstring(L, 4, "/");
  if (*separator) name = luaL_gsub(L, name, separator, replacement);
  std::string tried;
  const std::string_view templates(path);
  size_t begin = 0;
  while (begin <= templates.size()) {
    size_t end = templates.find(';', begin);
    if (end == std::string_view::npos) end = templates.size();
    const std::string_view pattern = templates.substr(begin, end - begin);
    begin = end + 1;
    if (pattern.empty()) continue;
    std::string candidate;
    for (char c : pattern) {
      if (c == '?') {
        candidate += name;
      } else {
        candidate += c;
      }
    }
    CheckedScriptPath checked;
    if (std::FILE* file = openScriptFile(candidate, "r", checked)) {
      std::fclose(file);
      lua_pushlstring(L, candidate.data(), candidate.size());
      return 1;
    }
    tried += "\n\tno file '" + candidate + "'";
  }
  lua_pushnil(L);
  lua_pushlstring(L, tried.data(), tried.size());
  return 2;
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

// The sandbox's walk of a path: the rest to append to the base folder (the
// storage folder when the path has the storage prefix, else the Lua folder),
// or nothing when refused. Linear in the path's length.
static std::optional<std::string> mapSandboxRest(std::string_view path) {
  if (path.size() > kMaxScriptPathBytes) return std::nullopt;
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
  return rest;
}

std::optional<std::string> mapSandboxPath(std::string_view path, const std::string& luaFolder,
                                          const std::string& storageFolder) {
  std::optional<std::string> rest = mapSandboxRest(path);
  if (!rest) return std::nullopt;
  return (hasStoragePrefix(path) ? storageFolder : luaFolder) + *rest;
}

char* LuaHost::sandboxPath(const char* path) {
  if (!path) return nullptr;
  const std::string_view text(path);
  const std::optional<std::string> mapped =
      mapSandboxPath(text, gLuaFolder, hasStoragePrefix(text) ? storageFolder(true) : std::string());
  if (!mapped) return nullptr;
  char* out = static_cast<char*>(accountedMalloc(mapped->size() + 1));
  if (!out) return nullptr;
  std::memcpy(out, mapped->c_str(), mapped->size() + 1);
  return out;
}

CheckedScriptPath checkScriptPath(std::string_view path, bool followLast) {
  CheckedScriptPath checked;
  const bool storage = hasStoragePrefix(path);
  checked.folder = nativeFolder(storage ? storageFolder(false) : gLuaFolder);
  while (checked.folder.size() > 1 && checked.folder.back() == '/') checked.folder.pop_back();
  checked.rule = "leads out of " + checked.folder;
  if (path.size() > kMaxScriptPathBytes) {
    checked.rule = "is longer than " + std::to_string(kMaxScriptPathBytes) + " bytes";
    return checked;
  }
  if (path.find('\0') != std::string_view::npos) {
    checked.rule = "holds a NUL byte";
    return checked;
  }
  const std::optional<std::string> rest = mapSandboxRest(path);
  if (!rest) return checked;
  // The two trees a path may lie in: the Lua folder and the storage root. A
  // storage path is walked from the storage root through the module's own
  // storage folder, so that its one step up stays inside the tree.
  const std::string folder = storageFolder(storage);
  const std::string root = storageRoot();
  const std::vector<std::string> trees = {nativeFolder(gLuaFolder), nativeFolder(root)};
  checked.native = platform::toNativePath((storage ? folder : gLuaFolder) + *rest);
  const std::string relative = platform::toNativePath(storage ? folder.substr(root.size()) + *rest : *rest);
  switch (platform::walkTree(trees, storage ? 1 : 0, relative, followLast, checked.entry, checked.error)) {
    case platform::WalkResult::kInside:
      checked.outcome = CheckedScriptPath::Outcome::kReady;
      break;
    case platform::WalkResult::kOutside:
      checked.outcome = CheckedScriptPath::Outcome::kRefused;
      break;
    case platform::WalkResult::kFailed:
      checked.outcome = CheckedScriptPath::Outcome::kFailed;
      break;
  }
  return checked;
}

bool sandboxTreeOf(const std::string& realPath, std::string& root, std::string& relative) {
  if (realPath.empty()) return false;
  const std::string roots[] = {platform::realPath(nativeFolder(gLuaFolder)),
                               platform::realPath(nativeFolder(storageRoot()))};
  for (const std::string& tree : roots) {
    if (tree.empty()) continue;
    const std::string prefix = tree.back() == '/' ? tree : tree + "/";
    if (realPath == tree || realPath.compare(0, prefix.size(), prefix) == 0) {
      root = tree;
      relative = realPath.size() > prefix.size() ? realPath.substr(prefix.size()) : std::string(".");
      return true;
    }
  }
  return false;
}

std::string storageFolderRealPath() { return platform::realPath(nativeFolder(storageFolder(true))); }

bool liesInSandboxTrees(const std::string& realPath) {
  std::string root;
  std::string relative;
  return sandboxTreeOf(realPath, root, relative);
}

std::string sandboxRefusalText(const CheckedScriptPath& checked, const char* path) {
  return std::string("YOT Sandbox error for path '") + path + "': " + checked.rule;
}

std::string sandboxFailureText(const CheckedScriptPath& checked) {
  return checked.native + ": " + platform::gateRuleText(checked.error, checked.folder);
}

int scriptFailureCode(const CheckedScriptPath& checked) {
  if (checked.outcome == CheckedScriptPath::Outcome::kRefused) return 0;
  return platform::scriptErrorNumber(checked.entry, checked.error);
}

std::FILE* openScriptFile(std::string_view path, const char* mode, CheckedScriptPath& checked) {
  checked = checkScriptPath(path, true);
  if (checked.outcome != CheckedScriptPath::Outcome::kReady) return nullptr;
  // Counted among the descriptors scripts hold: the stream's close gives
  // it back.
  std::FILE* file = platform::openScriptFileAt(checked.entry, mode, checked.error);
  if (!file) checked.outcome = CheckedScriptPath::Outcome::kFailed;
  return file;
}

lua_State* newSandboxedState(size_t setUpBytes) {
  auto memory = std::make_unique<StateMemory>();
  setUpBytes = std::max(setUpBytes, kStateSetUpMinimumBytes);
  if (!chargeScriptMemory(setUpBytes)) return nullptr;
  memory->credit = setUpBytes;
  lua_State* L = lua_newstate(limitedAlloc, memory.get());
  if (!L) {
    releaseStateCredit(*memory);
    return nullptr;
  }
  lua_atpanic(L, luaPanic);
  // A new state has room on its stack for the one value.
  lua_pushlightuserdata(L, reinterpret_cast<void*>(&callCFunctionOfState));
  luaJIT_setmode(L, -1, LUAJIT_MODE_WRAPCFUNC | LUAJIT_MODE_ON);
  lua_pop(L, 1);
  memory.release();
  return L;
}

void endSandboxedStateSetUp(lua_State* L) {
  void* ud = nullptr;
  if (lua_getallocf(L, &ud) == limitedAlloc) releaseStateCredit(*static_cast<StateMemory*>(ud));
}

void closeSandboxedState(lua_State* L) {
  if (!L) return;
  void* ud = nullptr;
  const lua_Alloc alloc = lua_getallocf(L, &ud);
  lua_close(L);
  if (alloc == limitedAlloc) {
    auto* memory = static_cast<StateMemory*>(ud);
    releaseStateCredit(*memory);
    delete memory;
  }
}

size_t sandboxedStateMemory(lua_State* L) {
  void* ud = nullptr;
  if (lua_getallocf(L, &ud) != limitedAlloc) return 0;
  const auto* memory = static_cast<const StateMemory*>(ud);
  return scriptHeapsAreOwn() ? scriptHeapHeldBytes(memory->heap) : memory->used;
}

void installSandbox(lua_State* L) {
  withGlobalTable(L, "io", [&] {
    wrapField(L, "open", sandboxedIoOpen, &gIoOpen);
    wrapField(L, "lines", sandboxedIoLines, nullptr);
    wrapField(L, "tmpfile", sandboxedIoTmpfile, nullptr);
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
    wrapField(L, "remove", sandboxedOsRemove, nullptr);
    wrapField(L, "rename", sandboxedOsRename, nullptr);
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
    wrapField(L, "searchpath", sandboxedSearchPath, nullptr);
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
