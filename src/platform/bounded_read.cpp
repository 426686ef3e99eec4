#include "platform/bounded_read.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file_gate.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace platform {

namespace {

// The least a buffer grows by when the file goes on past the size its
// status gave (it grew since, or has no size).
constexpr size_t kReadStep = 65536;

// A string as the target: grown to exactly what is asked (a string's own
// growth would double it), keeping the bytes it holds.
class StringTarget final : public ReadTarget {
 public:
  explicit StringTarget(std::string& out) : out_(out) {}
  char* room(size_t bytes) override {
    if (out_.size() >= bytes) return out_.data();
    if (out_.capacity() >= bytes) {
      out_.resize(bytes);
      return out_.data();
    }
    std::string grown;
    grown.reserve(bytes);
    grown.resize(bytes);
    if (!out_.empty()) std::memcpy(grown.data(), out_.data(), out_.size());
    out_.swap(grown);
    return out_.data();
  }

 private:
  std::string& out_;
};

// One read call (made again when a signal interrupted it): the bytes it
// gave, 0 at the end or on an error (errno set).
size_t readOnce(int fd, char* out, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, out, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return 0;
  }
}

int readAndClose(GatedFile file, int64_t limit, std::string& out) {
  out.clear();
  if (file.fd < 0) return file.error != 0 ? file.error : ENOENT;
  const int code = readOpenedFile(file.fd, file.size, limit, out);
  ::close(file.fd);
  return code;
}

}  // namespace

int readOpenedFile(int fd, int64_t size, int64_t limit, ReadTarget& target, size_t& length) {
  length = 0;
  if (limit < 0) limit = 0;
  if (size > limit) return kFileTooLarge;
  // At most one byte past the limit is ever read: that byte tells a file
  // past the limit from one that ends at it.
  const size_t most = static_cast<size_t>(limit) + 1;
  // The buffer is the size the status gave and one byte more, the byte
  // that finds the file's end (or that it grew since): one allocation and
  // no copy when the status is right.
  const size_t known = static_cast<size_t>(size > 0 ? size : 0);
  size_t held = std::min(known + 1, most);
  for (bool first = true;; first = false) {
    // Every pass reads at least one byte or ends, and the bytes read end
    // the read once past the limit: the loop ends whatever the sizes say.
    if (held <= length) return kFileTooLarge;
    char* buffer = target.room(held);
    const size_t asked = held - length;
    errno = 0;
    // The first pass is one read call: a regular file gives fewer bytes than
    // asked only at its end, so exactly the size the status gave is the
    // whole file, seen without a second call that would read nothing. Any
    // other short count (a pipe, a file that shrank) reads on to the end.
    const size_t got = first ? readOnce(fd, buffer, asked) : readUpTo(fd, buffer + length, asked);
    length += got;
    if (length > static_cast<size_t>(limit)) return kFileTooLarge;
    if (got < asked) {
      if (!first || got == known || got == 0) return errno != 0 ? errno : 0;
      continue;
    }
    // The buffer is full and the file goes on: half as much again (at
    // least a step), never past one byte beyond the limit.
    held = std::min(length + std::max(kReadStep, length / 2), most);
  }
}

int readOpenedFile(int fd, int64_t size, int64_t limit, std::string& out) {
  out.clear();
  StringTarget target(out);
  size_t length = 0;
  const int code = readOpenedFile(fd, size, limit, target, length);
  if (code != 0) {
    out.clear();
    out.shrink_to_fit();
    return code;
  }
  out.resize(length);
  return 0;
}

int readGatedFile(int folder, std::string_view relative, int64_t limit, std::string& out) {
  return readAndClose(openGated(folder, relative, GateAccess::kRead), limit, out);
}

int readGatedPathFile(std::string_view native, int64_t limit, std::string& out) {
  return readAndClose(openGatedPath(native, GateAccess::kRead), limit, out);
}

int readFileInTree(const std::string& root, std::string_view relative, int64_t limit, std::string& out,
                   std::string* leavingLink) {
  out.clear();
  TreeEntry entry;
  int code = 0;
  const WalkResult walked = walkTree({root}, 0, relative, true, entry, code);
  if (leavingLink != nullptr) *leavingLink = entry.leavingLink;
  if (walked == WalkResult::kOutside) return EXDEV;
  if (walked != WalkResult::kInside) return code != 0 ? code : ENOENT;
  return readAndClose(openGated(entry.folder.descriptor(), entry.name, GateAccess::kRead), limit, out);
}

std::string readRefusal(std::string_view path, int64_t limit, int error) {
  // A refusal by one of the gate's rules in the rule's words ("is a
  // symbolic link", "is not a regular file", "is larger than N bytes"),
  // never the kernel's text for the code the rule used (ELOOP's "Too many
  // levels of symbolic links").
  return gateRefusalText(error, path, "its folder", limit);
}

}  // namespace platform
