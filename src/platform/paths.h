// Logical paths and the per-user folders.
//
// The program writes paths the way its data and messages spell them, with
// '\\' between components ("Modules\\Heartland\\module.ini"). They stay in
// that form everywhere (log lines, messages, keys) and are mapped to the
// native form only at the file-system call, through toNativePath or
// resolvePath.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// '\\' becomes '/'. Nothing else changes.
std::string toNativePath(std::string_view logical);
// Byte comparison with ASCII letters folded to lower case.
bool asciiEqualsIgnoreCase(std::string_view a, std::string_view b);

// The native path of a logical path that is about to be opened for reading:
// when the exact path does not exist, each component is matched without
// regard to ASCII case against the entries of its folder (module data is
// often written on case-insensitive systems). Returns the exact native path
// when nothing matches, so the caller's open fails as usual.
std::string resolvePath(std::string_view logical);

// A regular file (or a link to one) exists at the logical path, found the
// way reads find it (resolvePath). The one existence test of the program.
bool fileExists(std::string_view logical);
// The same for a folder.
bool directoryExists(std::string_view logical);
// The folder's identity (device and file number, links followed): two paths
// that lead to one folder give the same. False when it is no folder.
struct FolderIdentity {
  uint64_t device = 0;
  uint64_t number = 0;
};
bool folderIdentity(std::string_view logical, FolderIdentity& out);

// Creates the folder and every missing parent. True when it exists afterwards.
bool makeDirectories(std::string_view logical);

// The names of the entries of a folder, sorted by name (byte order), without
// "." and "..". Empty when the folder cannot be read.
std::vector<std::string> listDirectory(std::string_view logical, bool directoriesOnly);

// The user's documents folder: $XDG_DATA_HOME, else ~/.local/share.
std::string documentsFolder();
// The user's application-data folder: $XDG_CONFIG_HOME, else ~/.config.
std::string appDataFolder();

// The folder of the running executable (from /proc/self/exe), with a
// trailing '/'.
std::string executableFolder();

}  // namespace platform
