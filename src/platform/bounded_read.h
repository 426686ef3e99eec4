// The one whole-file read: every file read whole into memory states the most
// bytes its reader takes. The size is checked on the open descriptor before
// anything is allocated, and at most limit + 1 bytes are read, so a file that
// grows after it was opened (or whose size the file system misstates) is
// refused as well. A file past its limit gives kFileTooLarge, which
// readRefusal words "<path> is larger than N bytes".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_gate.h"  // kFileTooLarge

namespace platform {


// Where a bounded read puts the bytes: room(bytes) makes the buffer hold at
// least bytes (keeping those it holds) and returns its start.
class ReadTarget {
 public:
  virtual char* room(size_t bytes) = 0;

 protected:
  ~ReadTarget() = default;
};

// Reads the open file fd from its position to its end into target. size is
// the file's size as its status gave it (-1 when unknown). 0, kFileTooLarge
// (nothing allocated when size already tells) or the system error code;
// length holds the bytes read. fd stays open.
int readOpenedFile(int fd, int64_t size, int64_t limit, ReadTarget& target, size_t& length);
// The same into out (empty unless the result is 0).
int readOpenedFile(int fd, int64_t size, int64_t limit, std::string& out);

// Opens relative beneath the folder descriptor through the file gate
// (platform/file_gate.h: no link, no wait, regular files only), reads it as
// readOpenedFile does and closes it.
int readGatedFile(int folder, std::string_view relative, int64_t limit, std::string& out);
// The last name of the native path through the gate beneath the folder that
// holds it (that folder's own path trusted, as openGatedPath takes it).
int readGatedPathFile(std::string_view native, int64_t limit, std::string& out);
// Walks relative from the tree root as openRegularFileInTree does (links
// followed only while they stay inside; EXDEV when the path leads out) and
// reads the file there through the gate. leavingLink (when given) names the
// link that led out, as openRegularFileInTree sets it.
int readFileInTree(const std::string& root, std::string_view relative, int64_t limit, std::string& out,
                   std::string* leavingLink = nullptr);

// The line a failed read gives: "<path> is larger than <limit> bytes" for
// kFileTooLarge, otherwise "<path>: " and the system's words for error
// (systemErrorText, platform/folders.h).
std::string readRefusal(std::string_view path, int64_t limit, int error);

}  // namespace platform
