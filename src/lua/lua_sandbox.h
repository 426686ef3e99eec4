// The Lua path sandbox and the limits of a Lua state, enforced from C.
//
// Paths: every path a script opens goes through sandboxPath, which maps it
// into the Lua folder or the storage folder (one level above it at most, the
// storage root) or refuses it; then, at the file call, '\\' becomes '/' and
// the file, symbolic links resolved, must really lie under the Lua folder or
// the storage root. A NUL byte refuses. A refused open returns nil,
// "YOT Sandbox error for path '%s'" and 0 (io.open, os.remove, os.rename,
// loadfile) or raises that text (io.lines, io.input, io.output, dofile).
//
// Reach: the functions that would reach the process or run native code are
// removed, chunks load as text only, and the wrapped library functions keep
// no copy of the originals anywhere a script could find one.
//
// Memory: a state made by newSandboxedState allocates through the host's
// allocator under kLuaStateMemoryLimit; a refused allocation is Lua's
// "not enough memory" error.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct lua_State;

// The fixed memory limit of one sandboxed Lua state. A legitimate module
// never comes near it; it only turns a runaway script into a Lua error.
constexpr size_t kLuaStateMemoryLimit = size_t{1} << 30;

// The sandbox's path walk on its own: the mapped logical path ('\\'
// separators) or nothing when refused. storageFolder is used only for a path
// that begins with "%storage%" (any case).
std::optional<std::string> mapSandboxPath(std::string_view path, const std::string& luaFolder,
                                          const std::string& storageFolder);

// True when path begins with "%storage%", compared without regard to case.
bool hasStoragePrefix(std::string_view path);

// The full check of the file calls: mapped, then resolved to a native path
// that lies under the Lua folder or the storage root. False when refused.
bool sandboxNativePath(std::string_view path, std::string& native);

// A new state with the host's limited allocator (nullptr when none could be
// made), and its closing (which frees the allocator's bookkeeping).
lua_State* newSandboxedState();
void closeSandboxedState(lua_State* L);
// Bytes the state's allocator holds now.
size_t sandboxedStateMemory(lua_State* L);

// Trims and wraps the standard libraries opened on L (any subset of them).
void installSandbox(lua_State* L);
