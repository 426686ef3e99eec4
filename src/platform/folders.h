// Files and folders inside a few allowed folder trees, reached through open
// folder handles: for the Lua path sandbox and the Lua file functions, and
// for every file a script names elsewhere (console commands, the storage
// operations, the reloads of module files).
//
// A path is walked from a tree's root handle one name at a time, each name
// opened relative to the folder handle before it and never through a
// symbolic link: the walk reads a link itself and walks its target in its
// place, and only while that stays inside an allowed tree. The operation
// then works on the last name relative to the folder handle that holds it
// (open, remove, rename, create or remove a folder, list), again without the
// system following a link. So what was checked is what is touched: a folder
// swapped for a link after the walk does not lead the operation elsewhere.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace platform {

// An open folder: it names the folder itself, wherever its path leads later.
// Move-only; the handle closes with it.
class FolderHandle {
 public:
  FolderHandle() = default;
  explicit FolderHandle(int descriptor) : descriptor_(descriptor) {}
  ~FolderHandle();
  FolderHandle(FolderHandle&& other) noexcept;
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  bool valid() const { return descriptor_ >= 0; }
  int descriptor() const { return descriptor_; }

 private:
  int descriptor_ = -1;
};

// Where a walk ends: the checked folder that holds the last name, and that
// name ("." when the path names a tree's root itself). When the walk leads
// out, leavingLink is the path (from the tree's root, '/' between names) of
// the symbolic link it last followed, the one that led out; empty when the
// path's own ".." led out.
struct TreeEntry {
  FolderHandle folder;
  std::string name;
  std::string leavingLink;
};

enum class WalkResult {
  kInside,   // entry holds where the path ends
  kOutside,  // the path (or a link on it) leads out of every allowed tree
  kFailed,   // a system error on the way (a missing folder, not a folder, ...)
};

// Walks relative ('/' between names) from the root of trees[start], where
// trees are the native paths of the allowed folders (their own paths are
// trusted and opened as they are). Empty and "." names are skipped; ".."
// goes back to the folder the walk came from and leaves the tree above its
// root. A name that does not exist is matched without regard to ASCII case
// to an entry of its folder (the first in byte order), as module data is
// often written on case-insensitive systems. A symbolic link on the way is
// replaced by its target: a relative target is walked from the link's
// folder, an absolute one from the root of the tree whose real path begins
// it (none: outside). The last name is walked through when it is a link only
// when followLast is set (opening and listing); removing and renaming work on
// a link itself. At most 40 links are followed (then ELOOP). On kFailed
// error holds the system error code.
WalkResult walkTree(const std::vector<std::string>& trees, size_t start, std::string_view relative,
                    bool followLast, TreeEntry& out, int& error);

// Opens the file at entry through the gate (platform/file_gate.h: no link,
// no wait, regular files only) with a C library mode ('r', 'w' or 'a', then an
// optional '+', and any 'b'), never through a link. nullptr with error set
// when it cannot be opened.
std::FILE* openFileAt(const TreeEntry& entry, const char* mode, int& error);

// The regular file at entry opened for reading (closed on exec), never
// through a link, and without waiting on a pipe or a device: fd -1 (size -1)
// when it cannot be opened or is not a regular file. The caller closes fd
// with closeDescriptor.
ReadableFile openRegularFileAt(const TreeEntry& entry);

// Walks relative from the one tree root (links followed only while they
// stay in it) and opens the regular file there as openRegularFileAt does;
// fd -1 also when the path leads out of the tree, and then leavingLink
// (when given) holds the path from the root of the link that led out
// (TreeEntry::leavingLink); otherwise it is emptied.
ReadableFile openRegularFileInTree(const std::string& root, std::string_view relative,
                                   std::string* leavingLink = nullptr);

// The error code a script compares for error at entry: kNotRegularFile
// becomes EISDIR for a folder and ENXIO for anything else (a FIFO, a
// device, a socket), kScriptDescriptorsFull (platform/script_descriptors.h)
// EMFILE, kHasOtherNames EMLINK; every other code is the system's own.
int scriptErrorNumber(const TreeEntry& entry, int error);

// Creates or truncates the file at entry and writes bytes, never through a
// link; a pipe, a device or a folder there is not written, nor a file with
// other names (a script's storage file: openGatedForScript). 0 or the
// system error code.
int writeFileAt(const TreeEntry& entry, std::string_view bytes);

// Each returns 0 or the system error code. removeAt removes a file or an
// empty folder (as the C library's remove does); removeFileAt removes only
// what is not a folder (a link itself, not what it names).
int removeAt(const TreeEntry& entry);
int removeFileAt(const TreeEntry& entry);
int renameAt(const TreeEntry& from, const TreeEntry& to);
int createFolderAt(const TreeEntry& entry);
int removeFolderAt(const TreeEntry& entry);

// The attribute words of a folder entry, as the Lua scripts see them.
constexpr uint32_t kEntryFolder = 0x10;
constexpr uint32_t kEntryFile = 0x80;

struct FolderEntry {
  std::string name;
  uint32_t attributes = 0;
};

// "." and ".." and then every entry of the folder at entry, all in name
// (byte) order. 0 or the system error code (out then empty).
int listFolderAt(const TreeEntry& entry, std::vector<FolderEntry>& out);

// The real path (links resolved) of the file at entry, for a library that
// takes only names: the folder's path read from its open handle, then the
// name. Empty when the folder's path cannot be read.
std::string realPathOfEntry(const TreeEntry& entry);
// The real path of a native path, links resolved; empty when it cannot be
// resolved.
std::string realPath(const std::string& native);

// The system's text for an error code.
std::string systemErrorText(int code);

}  // namespace platform
