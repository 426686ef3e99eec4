// Files and folders that a module script names in a console command.
//
// A module script may run any console command (operation 3514), but a path
// it names there (a command file, the server log folder, the ban list file)
// must lie inside the server's folder (the working folder) wherever symbolic
// links lead. The path, with '\\' or '/' between names, is walked from the
// server's folder one name at a time through folder handles, as the Lua
// sandbox walks its paths (platform::walkTree): a link on the way is followed
// only while it stays inside, and ".." never climbs above the server's
// folder. An absolute path is refused at once. The walk stops at the first
// name that leads out, before it opens anything there, so a refusal is the
// same whether the path outside exists or not.
//
// A file read at once (a command file) is opened relative to the folder
// handle the walk checked. A file the server opens again by its name later
// (the server log of each day, the ban list at each reload and ban) is
// written long after the check, so its path must lie in a folder of the
// running module's own that no start reads (or be the default) and outside
// the folders that scripts change (the Lua folder and the storage root, where a script can
// rename a link that its module ships into the checked place), and it is
// kept resolved: the path of its real folder inside the server's folder,
// with no link left on it.
//
// A command file is read only up to a fixed size, checked on the open file
// before anything is read: a script can make a sparse file of gigabytes
// that costs it no disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/engine_string.h"

// The largest command file a script may name: its size is checked on the
// open file before anything is read, and no more than this is ever read.
inline constexpr size_t kMaxScriptCommandFileBytes = size_t{1} << 20;

enum class ScriptCommandFileRead : uint8_t {
  kRead,
  // The path is refused, or the file cannot be opened or read.
  kUnreadable,
  // Larger than kMaxScriptCommandFileBytes.
  kTooLarge,
};

// Reads the lines of a command file that a script named, each ended by a
// line feed or the end of the file and cut at its first zero byte (as
// LineFileReader reads them); lineEnds holds, for each line, the bytes of
// the file up to its end (its line feed included), so the last is the size
// of the file.
ScriptCommandFileRead readScriptCommandFile(std::string_view path, std::vector<EngineString>& lines,
                                            std::vector<size_t>& lineEnds);

// A folder (lastIsFolder) or file that a script names for the server to
// write by name later. It may lie only in a sub-folder of the running
// module's own folder (gModulePath, links resolved) that no start reads:
// never the module folder itself, its Lua folder, Resource, Data, SceneObj
// or languages (a ban line the server appends to scripts.txt would end
// every later start); or be the default
// (defaultPath, in the resolved form below): the server program, its lock,
// another module's files stay out of a script's reach. Walks the path,
// creating each missing folder on the way (for a file, every name before
// the last) only inside the module's folder, and gives the resolved path:
// relative to the server's folder, '\\' between names, and ending in '\\'
// for a folder (".\\" for the server's folder itself). False, with nothing
// created past the first refused name, when the path or a folder on it is
// refused.
bool resolveScriptWritePath(std::string_view path, bool lastIsFolder, std::string_view defaultPath,
                            EngineString& resolved);
