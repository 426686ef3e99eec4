// The small file operations of the configuration store and the ini
// documents. Paths are logical ('\\' between components) and are mapped to
// the native form here; names are matched exactly.
#pragma once

#include <string_view>

namespace config_files {

// True when a regular file (or a link to one) exists at the exact path.
bool fileExists(std::string_view logicalPath);

// Replaces the file's contents with `bytes`: writes a temporary file in the
// same folder and renames it over the target, so the old file stays whole if
// anything fails. Keeps the permission bits of an existing file and writes
// through a symbolic link to its target. False when nothing was replaced.
bool replaceFile(std::string_view logicalPath, std::string_view bytes);

// Copies `from` to `to`. With overwrite false an existing `to` is left alone
// (and the result is false). The target is replaced whole or not at all.
bool copyFile(std::string_view from, std::string_view to, bool overwrite);

// Deletes the file; false when there was nothing to delete or it failed.
bool removeFile(std::string_view logicalPath);

}  // namespace config_files
