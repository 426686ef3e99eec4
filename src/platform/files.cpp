#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <memory>

#include "platform/folders.h"
#include "platform/paths.h"

namespace platform {
namespace {

bool writeAllChecked(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The file that a write to native should replace: the target of a symbolic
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

// Creates a fresh temporary file beside target. Returns its descriptor and
// sets tempPath; -1 on failure.
int createTemp(const std::string& target, std::string& tempPath, NewFileMode mode) {
  // Made with the new file's bits from the start: an owner-only file is
  // never readable by others, not even while it is written.
  const mode_t bits = mode == NewFileMode::kOwnerOnly ? 0600 : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(attempt);
    int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bits);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Writes what produce yields into a temporary file, flushes it to the disk
// and renames it over target (or, with keepExisting, links it there only
// when no file exists). produce returns false on a read failure.
template <typename Producer>
bool replaceWith(const std::string& target, bool keepExisting, NewFileMode mode, Producer&& produce) {
  std::string tempPath;
  int fd = createTemp(target, tempPath, mode);
  if (fd < 0) return false;
  struct stat old;
  if (::stat(target.c_str(), &old) == 0) {
    // The replacement keeps the old file's owner and group where the
    // process may give them (its own files, a group it is in; any for
    // root), else at least the group; then its bits, which a change of
    // owner may have cleared.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    ::fchmod(fd, old.st_mode & 07777);
  }
  bool ok = produce(fd);
  if (ok && ::fsync(fd) != 0) ok = false;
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

bool readWholeFile(std::string_view logical, std::string& out) {
  out.clear();
  int fd = ::open(resolvePath(logical).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Read straight into the string: the crash handler may run on a small
  // signal stack.
  size_t used = 0;
  bool ok = true;
  for (;;) {
    if (out.size() - used < 4096) out.resize(out.size() + 16384);
    ssize_t got = ::read(fd, out.data() + used, out.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    used += static_cast<size_t>(got);
  }
  ::close(fd);
  out.resize(ok ? used : 0);
  return ok;
}

bool replaceFile(std::string_view logical, std::string_view bytes, NewFileMode mode) {
  std::string target = writeTarget(toNativePath(logical));
  return replaceWith(target, false, mode, [&](int fd) { return writeAllChecked(fd, bytes.data(), bytes.size()); });
}

bool copyFile(std::string_view from, std::string_view to, bool overwrite, NewFileMode mode) {
  std::string target = writeTarget(toNativePath(to));
  if (!overwrite) {
    struct stat st;
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return false;
  }
  int in = ::open(resolvePath(from).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  bool ok = replaceWith(target, !overwrite, mode, [&](int out) {
    // On the heap: the crash handler copies the log on a signal stack that
    // may be small.
    constexpr size_t kBufferSize = 65536;
    std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    for (;;) {
      ssize_t n = ::read(in, buffer.get(), kBufferSize);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) return true;
      if (!writeAllChecked(out, buffer.get(), static_cast<size_t>(n))) return false;
    }
  });
  ::close(in);
  return ok;
}

bool removeFile(std::string_view logical) { return ::unlink(toNativePath(logical).c_str()) == 0; }

bool syncFile(std::string_view logical) {
  const int fd = ::open(toNativePath(logical).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool syncParentFolder(std::string_view logical) {
  std::string native = toNativePath(logical);
  const size_t slash = native.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string(".") : native.substr(0, slash == 0 ? 1 : slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool linkFile(std::string_view from, std::string_view to) {
  const std::string source = toNativePath(from);
  const std::string target = toNativePath(to);
  struct stat st;
  if (::lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  ::unlink(target.c_str());
  return ::link(source.c_str(), target.c_str()) == 0;
}

bool renameFile(std::string_view from, std::string_view to) {
  return ::rename(toNativePath(from).c_str(), toNativePath(to).c_str()) == 0;
}

bool createFileIfMissing(std::string_view logical, NewFileMode mode, std::string_view bytes) {
  const std::string native = toNativePath(logical);
  const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        mode == NewFileMode::kOwnerOnly ? 0600 : 0644);
  if (fd < 0) return false;
  const bool written = writeAllChecked(fd, bytes.data(), bytes.size());
  ::close(fd);
  if (!written) ::unlink(native.c_str());
  return written;
}

bool makeDirectory(std::string_view logical) {
  std::string native = toNativePath(logical);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (native.empty()) return false;
  if (::mkdir(native.c_str(), 0755) == 0) return true;
  struct stat st;
  return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t fileCreationNanos(std::string_view logical) {
  struct statx info {};
  if (::statx(AT_FDCWD, toNativePath(logical).c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) return -1;
  const statx_timestamp& t = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
  return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

int64_t fileModificationSeconds(std::string_view logical) {
  struct stat st;
  if (::stat(toNativePath(logical).c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec);
}

bool readFileTail(std::string_view logical, size_t maxBytes, std::string& out) {
  out.clear();
  const ReadableFile file = openRegularFile(logical);
  if (file.fd < 0) return false;
  const size_t size = static_cast<size_t>(file.size);
  const size_t start = size > maxBytes ? size - maxBytes : 0;
  bool ok = ::lseek(file.fd, static_cast<off_t>(start), SEEK_SET) >= 0;
  if (ok) {
    out.resize(size - start);
    out.resize(readUpTo(file.fd, out.data(), out.size()));
  }
  ::close(file.fd);
  if (!ok) out.clear();
  return ok;
}

int64_t regularFileSize(std::FILE* file) {
  struct stat st;
  if (file == nullptr || ::fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

ReadableFile openRegularFile(std::string_view logical) {
  const std::string exact = toNativePath(logical);
  int fd = exact.empty() ? -1 : ::open(exact.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a path missing as spelled can resolve to another one.
    const std::string resolved = resolvePath(logical);
    if (resolved.empty() || resolved == exact) return {};
    fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC);
  }
  return regularFileOf(fd);
}

ReadableFile regularFileOf(int fd) {
  if (fd < 0) return {};
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    ::close(fd);
    return {};
  }
  return {fd, static_cast<int64_t>(st.st_size)};
}

std::string unreadableFileReason(std::string_view logical) {
  const std::string native = toNativePath(logical);
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return systemErrorText(errno);
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
  }
  ::close(fd);
  return error != 0 ? systemErrorText(error) : std::string();
}

size_t readUpTo(int fd, void* out, size_t size) {
  char* at = static_cast<char*>(out);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, at + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

int openForWriting(std::string_view logical) {
  return ::open(toNativePath(logical).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

bool writeAll(int fd, std::string_view bytes) {
  if (fd < 0) return false;
  return writeAllChecked(fd, bytes.data(), bytes.size());
}

void writeFormat(int fd, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (n > 0) writeAll(fd, std::string_view(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof(buffer) - 1)));
}

void closeDescriptor(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace platform
