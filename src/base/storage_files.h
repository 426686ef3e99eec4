// Files directly in the running module's storage folder that a script names
// (its dictionaries and arrays).
//
// The storage folder is made as makeStoragePath makes it; then the name is
// walked from the storage root through the module's storage folder one name
// at a time through folder handles (platform::walkTree): a symbolic link on
// the way, the storage folder itself included, is followed only while it
// stays under the storage root, which the Lua sandbox lets scripts reach as
// well. The file is then read, written or removed relative to the folder
// handle the walk checked, never through a link, so what was checked is
// what is touched. A name that leads out fails as a file that cannot be
// opened does, and nothing is touched outside.
//
// fileName is one plain name: an empty name, "." or "..", or a name with a
// '/', a '\\' or a NUL byte fails at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/engine_string.h"

// A storage file's bytes: read while a script runs, they are on the script
// memory account (platform/script_memory.h) while they are held.
struct StorageFileBytes {
  std::string bytes;
  // Set when the read failed because the account refused the file's size.
  bool refused = false;
};

// The whole file into file.bytes; false (bytes empty) when it cannot be
// read, is not a regular file or its size does not fit in what the script
// memory account has left. The size is taken from the open file and checked
// before anything is allocated, and no more than that is read even if the
// file grows meanwhile.
bool readStorageFile(const EngineString& fileName, StorageFileBytes& file);
// Creates or truncates the file and writes bytes; false when it cannot be
// written.
bool writeStorageFile(const EngineString& fileName, std::string_view bytes);
// Deletes the file (a link itself, not what it names); false when there was
// nothing to delete or it failed.
bool removeStorageFile(const EngineString& fileName);
