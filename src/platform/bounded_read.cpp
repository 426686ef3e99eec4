#include "platform/bounded_read.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_gate.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace platform {

namespace {

// What is read at a time past the size the status gave.
constexpr size_t kReadStep = 65536;

class StringTarget final : public ReadTarget {
 public:
  explicit StringTarget(std::string& out) : out_(out) {}
  char* room(size_t bytes) override {
    if (out_.size() < bytes) out_.resize(bytes);
    return out_.data();
  }

 private:
  std::string& out_;
};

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
  // The size the status gave is read in one go; then on in steps until the
  // end, never past limit + 1 bytes.
  const size_t most = static_cast<size_t>(limit) + 1;
  size_t want = size > 0 ? static_cast<size_t>(size) : 0;
  for (;;) {
    if (want == length) want = std::min(length + kReadStep, most);
    char* buffer = target.room(want);
    errno = 0;
    const size_t got = readUpTo(fd, buffer + length, want - length);
    length += got;
    if (length > static_cast<size_t>(limit)) return kFileTooLarge;
    if (length < want) return errno != 0 ? errno : 0;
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
