// The Lua path sandbox and the limits of a Lua state, enforced from C.
//
// Paths: every path a script uses goes through sandboxPath, which maps it
// into the Lua folder or the storage folder (one level above it at most, the
// storage root) or refuses it; a path longer than kMaxScriptPathBytes or
// with a NUL byte is refused at once. Then the mapped path ('\\' becomes
// '/') is walked from the Lua folder or the storage root one name at a time
// through open folder handles (platform/folders.h): a symbolic link on the
// way is followed by the walk itself and only while it stays under the Lua
// folder or the storage root, and the file is opened, removed or renamed
// relative to the folder handle the walk checked, so a folder swapped for a
// link after the check leads nowhere. A refused path returns nil,
// "YOT Sandbox error for path '%s': <rule>" and 0 (io.open, os.remove,
// os.rename, loadfile) or raises that text (io.lines, io.input, io.output,
// dofile); package.searchpath finds only files the sandbox opens. A path
// that is walked but not opened returns nil, "<path>: <reason>" and a POSIX
// error number (scriptFailureCode).
//
// Reach: the functions that would reach the process or run native code are
// removed, chunks load as text only, and the wrapped library functions keep
// no copy of the originals anywhere a script could find one.
//
// Memory: a state made by newSandboxedState allocates from a scripts' heap
// of its own (platform/script_heap.h), whose pages are charged to the
// script memory account (platform/script_memory.h), so every state's pages
// together stay under the script side's one budget; a refused
// allocation is Lua's "not enough memory" error. Every C function the state
// calls runs through one wrapper, which turns a block the account refused
// inside it (std::bad_alloc) into the Lua error "not enough script memory".
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/folders.h"
#include "platform/script_memory.h"

struct lua_State;

// The most one sandboxed Lua state can hold: a state has no limit of its
// own, the script side's one budget bounds it. A legitimate module never
// comes near it; it only turns a runaway script into a Lua error.
constexpr size_t kLuaStateMemoryLimit = kScriptMemoryBudget;

// The longest path a script may use; a longer one is refused before any
// other work.
constexpr size_t kMaxScriptPathBytes = 4096;

// The sandbox's path walk on its own: the mapped logical path ('\\'
// separators) or nothing when refused. storageFolder is used only for a path
// that begins with "%storage%" (any case).
std::optional<std::string> mapSandboxPath(std::string_view path, const std::string& luaFolder,
                                          const std::string& storageFolder);

// True when path begins with "%storage%", compared without regard to case.
bool hasStoragePrefix(std::string_view path);

// A script path as the file calls see it: refused, failed on the way (a
// missing folder, ...), or walked to the checked folder and name that the
// call then works on.
struct CheckedScriptPath {
  enum class Outcome { kRefused, kFailed, kReady };
  Outcome outcome = Outcome::kRefused;
  int error = 0;              // the system error code when kFailed
  std::string rule;           // why it was refused, when kRefused
  std::string folder;         // the folder the path is in (native), for messages
  std::string native;         // the mapped path in native form, for messages
  platform::TreeEntry entry;  // where the path lies when kReady
};

// Maps and walks a script path. followLast: a link at the end of the path is
// walked through (opening, listing); otherwise the call works on the link
// itself (removing, renaming, creating).
CheckedScriptPath checkScriptPath(std::string_view path, bool followLast);

// True when a real path (links resolved) lies inside the real Lua folder or
// the real storage root: the last check of a name handed to a library that
// opens it by name (SQLite).
bool liesInSandboxTrees(const std::string& realPath);
// The same, giving the real path of the tree's root and the rest of the
// path below it ("." for the root itself).
bool sandboxTreeOf(const std::string& realPath, std::string& root, std::string& relative);
// The real path of the module's storage folder, made when missing (where
// SQLite makes its temporary files); empty when it cannot be made.
std::string storageFolderRealPath();

// The refusal a script sees: "YOT Sandbox error for path '<path>': <rule>"
// (path as the script passed it, up to a NUL byte; rule as in
// CheckedScriptPath: "leads out of <folder>", "is longer than 4096 bytes").
std::string sandboxRefusalText(const CheckedScriptPath& checked, const char* path);

// A failure after the walk: "<native path>: <words>", the words the gate's
// (platform::gateRuleText: "is not a regular file", "is a symbolic link",
// ...) or the system's text for any other error.
std::string sandboxFailureText(const CheckedScriptPath& checked);

// The third result of a failed file call: 0 when refused, else the POSIX
// error number a script compares (platform::scriptErrorNumber: 21 EISDIR
// for a folder, 6 ENXIO for a FIFO, a device or a socket, 40 ELOOP for a
// link the gate refused, 2 ENOENT, 13 EACCES, ...).
int scriptFailureCode(const CheckedScriptPath& checked);

// Opens a script path with a C library mode, as checkScriptPath walked it,
// counted among the descriptors scripts hold (platform/script_descriptors.h:
// past their cap the open fails with kScriptDescriptorsFull, which a script
// sees as EMFILE with the cap in its message); nullptr when refused or
// failed (checked tells which, and the error).
std::FILE* openScriptFile(std::string_view path, const char* mode, CheckedScriptPath& checked);

// What the runtime itself allocates while it makes a state, with room to
// spare: a state's set-up never draws on less.
constexpr size_t kStateSetUpMinimumBytes = size_t{64} << 10;

// A new state with the host's limited allocator and C function wrapper,
// whose errors outside every protected call end the process with a crash
// report (never the runtime's exit()). setUpBytes (at least kStateSetUpMinimumBytes) are charged to the
// budget before the state is made, and its allocations draw on them first:
// the runtime cannot recover from a refused allocation half-way through
// making a state. nullptr, with nothing made or charged, when they do not
// fit. The rest of the set-up (libraries, sandbox) belongs inside a
// protected call of the new state; endSandboxedStateSetUp then gives back
// what it left of the bytes. closeSandboxedState closes the state and frees
// the allocator's bookkeeping.
lua_State* newSandboxedState(size_t setUpBytes = kStateSetUpMinimumBytes);
void endSandboxedStateSetUp(lua_State* L);
void closeSandboxedState(lua_State* L);
// Bytes the state's allocator holds now (its heap's pages).
size_t sandboxedStateMemory(lua_State* L);

// Trims and wraps the standard libraries opened on L (any subset of them).
void installSandbox(lua_State* L);
