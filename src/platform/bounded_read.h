// The one whole-file read: every file read whole into memory states the most
// bytes its reader takes. The size is checked on the open descriptor before
// anything is allocated; the buffer is that size and one byte more, the byte
// that finds the file's end, so a read whose status is right holds the
// file's size plus a byte, copies nothing and is one read call. At most
// limit + 1 bytes are read, so a file that grows after it was opened (or
// whose size the file system misstates) is refused as well. A file past its
// limit gives kFileTooLarge, which readRefusal words "<path> is larger than
// N bytes".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_gate.h"  // kFileTooLarge

namespace platform {


// Where a bounded read puts the bytes: room(bytes) makes the buffer hold at
// least bytes (keeping those it holds) and returns its start. The read asks
// once for the size the status gave plus one byte, and asks again (for more)
// only when the file goes on past that.
class ReadTarget {
 public:
  virtual char* room(size_t bytes) = 0;

 protected:
  ~ReadTarget() = default;
};

// Reads the open file fd from its position to its end into target. size is
// the file's size as its status gave it (-1 when unknown). 0, kFileTooLarge
// (nothing allocated when size already tells; otherwise the read stopped at
// limit + 1 bytes) or the system error code; length holds the bytes read. fd
// stays open.
int readOpenedFile(int fd, int64_t size, int64_t limit, ReadTarget& target, size_t& length);
// The same into out (empty unless the result is 0).
int readOpenedFile(int fd, int64_t size, int64_t limit, std::string& out);

// Opens relative beneath the folder descriptor through the file gate (no
// link, no wait, regular files only), reads it as readOpenedFile does and
// closes it (base/paths.cpp's module tree files, walked there already).
int readGatedFile(int folder, std::string_view relative, int64_t limit, std::string& out);
// Opens the last name of the native path through the file gate
// (platform/file_gate.h: no link, no wait, regular files only) beneath the
// folder that holds it (that folder's own path trusted, as openGatedPath
// takes it), reads it as readOpenedFile does and closes it.
int readGatedPathFile(std::string_view native, int64_t limit, std::string& out);
// Walks relative from the tree root as openRegularFileInTree does (links
// followed only while they stay inside; EXDEV when the path leads out) and
// reads the file there through the gate. leavingLink (when given) names the
// link that led out, as openRegularFileInTree sets it.
int readFileInTree(const std::string& root, std::string_view relative, int64_t limit, std::string& out,
                   std::string* leavingLink = nullptr);

// The line a failed read gives: gateRefusalText's (platform/file_gate.h):
// "<path> is larger than <limit> bytes" for kFileTooLarge, "<path> is a
// symbolic link" for a link at the last name, "<path> is not a regular
// file", and "<path>: <system text>" for any other code.
std::string readRefusal(std::string_view path, int64_t limit, int error);

}  // namespace platform
