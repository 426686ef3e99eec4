// Folder operations for the Lua file functions and the Lua path sandbox:
// where a native path really lies (symbolic links resolved), a folder's
// entries with "." and "..", and folder creation and removal that report the
// system's error code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// True when the native path, with every symbolic link resolved, is the
// folder itself or lies beneath it (the folder resolved the same way). An
// existing path is resolved whole; a missing one by the nearest folder above
// it that exists, plus the missing names (never "." or ".."). A dangling
// link or a missing folder gives false.
bool pathLiesUnder(const std::string& native, const std::string& folderNative);

// The attribute words of a folder entry, as the Lua scripts see them.
constexpr uint32_t kEntryFolder = 0x10;
constexpr uint32_t kEntryFile = 0x80;

struct FolderEntry {
  std::string name;
  uint32_t attributes = 0;
};

// "." and ".." and then every entry of the folder, all in name (byte) order.
// False when the folder cannot be read.
bool listFolderEntries(const std::string& native, std::vector<FolderEntry>& out);

// Create or remove one folder; 0 on success, else the system error code.
int createFolder(const std::string& native);
int removeFolder(const std::string& native);

// The system's text for an error code.
std::string systemErrorText(int code);

}  // namespace platform
