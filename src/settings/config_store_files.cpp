#include "settings/config_store_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/paths.h"

namespace config_files {
namespace {

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The file that a write to `native` should replace: the target of a symbolic
// link, so the link itself survives.
std::string writeTarget(const std::string& native) {
  struct stat st;
  if (::lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = ::realpath(native.c_str(), nullptr);
    if (real != nullptr) {
      std::string target(real);
      std::free(real);
      return target;
    }
  }
  return native;
}

// Creates a fresh temporary file beside `target`. Returns its descriptor and
// sets `tempPath`; -1 on failure.
int createTemp(const std::string& target, std::string& tempPath) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(attempt);
    int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Writes what `produce` yields into a temporary file and renames it over
// `target` (or, with keepExisting, links it there only when no file exists).
// `produce` returns false on a read failure.
template <typename Producer>
bool replaceWith(const std::string& target, bool keepExisting, Producer&& produce) {
  std::string tempPath;
  int fd = createTemp(target, tempPath);
  if (fd < 0) return false;
  struct stat old;
  if (::stat(target.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
  bool ok = produce(fd);
  if (::close(fd) != 0) ok = false;
  if (ok) {
    if (keepExisting) {
      ok = ::link(tempPath.c_str(), target.c_str()) == 0;
      // File systems without hard links: fall back to a rename.
      struct stat st;
      if (!ok && errno != EEXIST && ::lstat(target.c_str(), &st) != 0) {
        ok = ::rename(tempPath.c_str(), target.c_str()) == 0;
        if (ok) return true;
      }
    } else {
      ok = ::rename(tempPath.c_str(), target.c_str()) == 0;
    }
    if (ok && !keepExisting) return true;
  }
  ::unlink(tempPath.c_str());
  return ok;
}

}  // namespace

bool fileExists(std::string_view logicalPath) {
  struct stat st;
  std::string native = platform::toNativePath(logicalPath);
  return ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool replaceFile(std::string_view logicalPath, std::string_view bytes) {
  std::string target = writeTarget(platform::toNativePath(logicalPath));
  return replaceWith(target, false, [&](int fd) { return writeAll(fd, bytes.data(), bytes.size()); });
}

bool copyFile(std::string_view from, std::string_view to, bool overwrite) {
  std::string source = platform::toNativePath(from);
  std::string target = writeTarget(platform::toNativePath(to));
  if (!overwrite && fileExists(to)) return false;
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  bool ok = replaceWith(target, !overwrite, [&](int out) {
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(in, buffer, sizeof(buffer));
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) return true;
      if (!writeAll(out, buffer, static_cast<size_t>(n))) return false;
    }
  });
  ::close(in);
  return ok;
}

bool removeFile(std::string_view logicalPath) {
  std::string native = platform::toNativePath(logicalPath);
  return ::unlink(native.c_str()) == 0;
}

}  // namespace config_files
