#include "platform/file_gate.h"
#include "platform/folders.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

namespace platform {

namespace {

// 0: not tried yet, 1: openat2 works, 2: the kernel lacks it.
std::atomic<int> gGateKernelMode{0};
std::atomic<bool> gGateForcedWalk{false};
std::atomic<GateObserver> gGateObserver{nullptr};

long kernelOpenat2(int folder, const char* path, const void* how, size_t size) {
  return ::syscall(SYS_openat2, folder, path, how, size);
}
std::atomic<GateOpenat2Call> gGateOpenat2{kernelOpenat2};

// Retries of an openat2 that a rename on the way made give up (EAGAIN) or
// that a signal interrupted (EINTR).
constexpr int kGateRenameRetries = 8;

int gateOpenFlags(GateAccess access) {
  switch (access) {
    case GateAccess::kRead:
    case GateAccess::kReadWhole:
      return O_RDONLY;
    case GateAccess::kReadWrite:
      return O_RDWR;
    case GateAccess::kWrite:
      return O_WRONLY | O_CREAT;
    case GateAccess::kAppend:
      return O_WRONLY | O_CREAT | O_APPEND;
    case GateAccess::kAppendRead:
      return O_RDWR | O_CREAT | O_APPEND;
    case GateAccess::kWriteRead:
    case GateAccess::kOwnerOnly:
      return O_RDWR | O_CREAT;
  }
  return O_RDONLY;
}

bool gateEmpties(GateAccess access) { return access == GateAccess::kWrite || access == GateAccess::kWriteRead; }

// Whether the descriptor keeps the open's O_NONBLOCK (GateAccess::kReadWhole).
bool gateKeepsNonblocking(GateAccess access) { return access == GateAccess::kReadWhole; }

// openat2 beneath folder with no link anywhere; -1 with errno set.
int openBeneathByKernel(int folder, const std::string& relative, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0;; ++attempt) {
    const long fd = gGateOpenat2.load(std::memory_order_relaxed)(folder, relative.c_str(), &how, sizeof(how));
    if (fd >= 0) return static_cast<int>(fd);
    if ((errno != EAGAIN && errno != EINTR) || attempt >= kGateRenameRetries) return -1;
  }
}

// The same by a walk: each folder name opened with O_NOFOLLOW from the one
// before (a link there is ELOOP), then the last name with the caller's flags
// (the gate's own opens add O_NOFOLLOW); an absolute path and every ".." are
// refused with EXDEV (openat2 refuses a ".." only where it leads out), an
// empty or "." last name with EISDIR.
int openBeneathByWalk(int folder, std::string_view relative, int flags, mode_t mode) {
  if (!relative.empty() && relative.front() == '/') {
    errno = EXDEV;
    return -1;
  }
  int current = -1;  // -1: still the caller's folder
  auto at = [&] { return current >= 0 ? current : folder; };
  auto leave = [&](int code) {
    if (current >= 0) ::close(current);
    errno = code;
    return -1;
  };
  std::string_view rest = relative;
  for (;;) {
    const size_t slash = rest.find('/');
    const std::string name(rest.substr(0, slash));
    const bool last = slash == std::string_view::npos;
    if (name == "..") return leave(EXDEV);
    if (last) {
      if (name.empty() || name == ".") return leave(EISDIR);
      const int fd = ::openat(at(), name.c_str(), flags, mode);
      const int code = errno;
      if (current >= 0) ::close(current);
      errno = code;
      return fd;
    }
    rest.remove_prefix(slash + 1);
    if (name.empty() || name == ".") continue;
    const int next = ::openat(at(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return leave(errno);
    struct stat info;
    if (::fstat(next, &info) != 0 || !S_ISDIR(info.st_mode)) {
      const int code = S_ISLNK(info.st_mode) ? ELOOP : ENOTDIR;
      ::close(next);
      return leave(code);
    }
    if (current >= 0) ::close(current);
    current = next;
  }
}

int openBeneath(int folder, const std::string& relative, int flags, mode_t mode = 0666) {
  if (!gGateForcedWalk.load(std::memory_order_relaxed) && gGateKernelMode.load(std::memory_order_relaxed) != 2) {
    const int fd = openBeneathByKernel(folder, relative, flags, mode);
    if (fd >= 0 || errno != ENOSYS) {
      gGateKernelMode.store(1, std::memory_order_relaxed);
      return fd;
    }
    gGateKernelMode.store(2, std::memory_order_relaxed);
  }
  return openBeneathByWalk(folder, relative, flags, mode);
}

void reportGatedOpen(int fd) {
  const GateObserver observer = gGateObserver.load(std::memory_order_acquire);
  if (observer == nullptr) return;
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char buffer[4096];
  const ssize_t length = ::readlink(link.c_str(), buffer, sizeof(buffer) - 1);
  observer(length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string());
}

// How the gate reaches the file: beneath a folder handle (openBeneath), or
// (kLastName) by a whole path whose folder part is trusted and resolved as
// it is, its last name opened with O_NOFOLLOW: for a single name that is
// what the open beneath the folder does, without opening the folder first.
enum class GateReach { kBeneath, kLastName };

// openGated with the access given as open() flags (O_ACCMODE, O_CREAT,
// O_EXCL); empties: truncated once known to be a regular file. With
// kLastName, folder is unused and relative is the whole path. forScript: a
// script's open to write, refused for a file that has other names.
// keepsNonblocking: the descriptor is left with O_NONBLOCK (kReadWhole).
GatedFile openGatedByFlags(int folder, std::string_view relative, int accessFlags, mode_t mode, bool empties,
                           GateReach reach = GateReach::kBeneath, bool forScript = false,
                           bool keepsNonblocking = false) {
  GatedFile out;
  if (reach == GateReach::kBeneath && folder < 0) {
    out.error = EBADF;
    return out;
  }
  if (relative.empty()) {
    out.error = ENOENT;
    return out;
  }
  // Never waits on a pipe without a writer or a device, and never empties
  // the file before it is known to be a regular one.
  const int flags = accessFlags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  const int fd = reach == GateReach::kBeneath ? openBeneath(folder, std::string(relative), flags, mode)
                                              : ::open(std::string(relative).c_str(), flags, mode);
  if (fd < 0) {
    // A FIFO without a reader (opened to write) or a device with nothing
    // behind it; a regular file never gives ENXIO.
    out.error = errno == ENXIO ? kNotRegularFile : errno;
    return out;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    out.error = errno;
    ::close(fd);
    return out;
  }
  if (!S_ISREG(info.st_mode)) {
    out.error = kNotRegularFile;
    ::close(fd);
    return out;
  }
  if (forScript && (accessFlags & O_ACCMODE) != O_RDONLY && info.st_nlink > 1) {
    out.error = kHasOtherNames;
    ::close(fd);
    return out;
  }
  // The status flags are the ones the open was given (F_SETFL takes only
  // O_APPEND, O_ASYNC, O_DIRECT, O_NOATIME and O_NONBLOCK of them): no
  // F_GETFL first. A regular file read whole and closed at once keeps
  // O_NONBLOCK, which its reads do not heed: no call to clear it.
  if ((!keepsNonblocking && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) ||
      (empties && ::ftruncate(fd, 0) != 0)) {
    out.error = errno;
    ::close(fd);
    return out;
  }
  out.fd = fd;
  out.size = empties ? 0 : static_cast<int64_t>(info.st_size);
  reportGatedOpen(fd);
  return out;
}

// Opens the trusted folder path itself (as openGatedPath trusts a folder's
// path); -1 with errno set.
int openTrustedFolder(const std::string& folderPath) {
  return ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

int gateErrno(int error) {
  if (error == kNotRegularFile) return ENXIO;
  return error == kHasOtherNames ? EMLINK : error;
}

}  // namespace

GatedFile openGated(int folder, std::string_view relative, GateAccess access) {
  return openGatedByFlags(folder, relative, gateOpenFlags(access), access == GateAccess::kOwnerOnly ? 0600 : 0666,
                          gateEmpties(access), GateReach::kBeneath, false, gateKeepsNonblocking(access));
}

GatedFile openGatedForScript(int folder, std::string_view relative, GateAccess access) {
  return openGatedByFlags(folder, relative, gateOpenFlags(access), access == GateAccess::kOwnerOnly ? 0600 : 0666,
                          gateEmpties(access), GateReach::kBeneath, true, gateKeepsNonblocking(access));
}

namespace {

GatedFile openGatedPathAs(std::string_view native, GateAccess access, bool forScript) {
  GatedFile out;
  if (native.size() > 1 && native.back() == '/') {
    // A path that ends in a slash names a folder.
    out.error = kNotRegularFile;
    return out;
  }
  const size_t slash = native.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? native : native.substr(slash + 1);
  if (name.empty()) {
    out.error = ENOENT;
    return out;
  }
  // ".." as the last name leads out of the folder that holds it: refused
  // as the open beneath a folder refuses it.
  if (name == "..") {
    out.error = EXDEV;
    return out;
  }
  // One open of the whole path (the folder part trusted, the last name not
  // a link): one system call where opening the folder, the name beneath it
  // and closing the folder were three, on the way of every savegame load.
  return openGatedByFlags(AT_FDCWD, native, gateOpenFlags(access), access == GateAccess::kOwnerOnly ? 0600 : 0666,
                          gateEmpties(access), GateReach::kLastName, forScript, gateKeepsNonblocking(access));
}

}  // namespace

GatedFile openGatedPath(std::string_view native, GateAccess access) {
  return openGatedPathAs(native, access, false);
}

GatedFile openGatedPathForScript(std::string_view native, GateAccess access) {
  return openGatedPathAs(native, access, true);
}

bool gateAccessOfMode(const char* mode, GateAccess& access) {
  if (mode == nullptr) return false;
  bool plus = false;
  for (const char* c = mode + (mode[0] != 0 ? 1 : 0); *c != 0; ++c) {
    if (*c == '+') {
      plus = true;
    } else if (*c != 'b' && *c != 'e') {
      return false;
    }
  }
  switch (mode[0]) {
    case 'r':
      access = plus ? GateAccess::kReadWrite : GateAccess::kRead;
      return true;
    case 'w':
      access = plus ? GateAccess::kWriteRead : GateAccess::kWrite;
      return true;
    case 'a':
      access = plus ? GateAccess::kAppendRead : GateAccess::kAppend;
      return true;
    default:
      return false;
  }
}

std::FILE* streamOfGated(GatedFile& file, const char* mode) {
  if (file.fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(file.fd, mode);
  if (stream == nullptr) {
    file.error = errno;
    ::close(file.fd);
  }
  file.fd = -1;
  return stream;
}

bool gateUsesOpenat2() {
  if (gGateForcedWalk.load(std::memory_order_relaxed)) return false;
  if (gGateKernelMode.load(std::memory_order_relaxed) == 0) {
    // One harmless open settles which way the kernel takes.
    const int fd = openBeneath(AT_FDCWD, ".", O_PATH | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  return gGateKernelMode.load(std::memory_order_relaxed) == 1;
}

void forceGateWalkForTests(bool walk) { gGateForcedWalk.store(walk, std::memory_order_relaxed); }

void setGateOpenat2ForTests(GateOpenat2Call call) {
  gGateOpenat2.store(call != nullptr ? call : kernelOpenat2, std::memory_order_relaxed);
  gGateKernelMode.store(0, std::memory_order_relaxed);
}

std::string gateRuleText(int error, std::string_view folder, int64_t limit) {
  switch (error) {
    case ELOOP:
      return "is a symbolic link";
    case EXDEV:
      return "leads out of " + std::string(folder);
    case EISDIR:
    case kNotRegularFile:
      return "is not a regular file";
    case EFBIG:
    case kFileTooLarge:
      return "is larger than " + std::to_string(limit) + " bytes";
    case kHasOtherNames:
      return "has other names: a script may not write a file another name leads to";
    default:
      return systemErrorText(error);
  }
}

std::string gateRefusalText(int error, std::string_view path, std::string_view folder, int64_t limit) {
  const bool rule = error == ELOOP || error == EXDEV || error == EISDIR || error == kNotRegularFile ||
                    error == EFBIG || error == kFileTooLarge || error == kHasOtherNames;
  return std::string(path) + (rule ? " " : ": ") + gateRuleText(error, folder, limit);
}

void setGateObserver(GateObserver observer) { gGateObserver.store(observer, std::memory_order_release); }

int openGatedForDatabase(const std::string& root, std::string_view relative, int flags, int mode) {
  const int folder = openTrustedFolder(root);
  if (folder < 0) return -1;
  const GatedFile file = openGatedByFlags(folder, relative, flags & (O_ACCMODE | O_CREAT | O_EXCL),
                                          static_cast<mode_t>(mode), false, GateReach::kBeneath, true);
  ::close(folder);
  if (file.fd < 0) errno = gateErrno(file.error);
  return file.fd;
}

int removeGatedForDatabase(const std::string& root, std::string_view relative) {
  const size_t slash = relative.rfind('/');
  const std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  if (name.empty() || name == "." || name == "..") {
    errno = EISDIR;
    return -1;
  }
  const int top = openTrustedFolder(root);
  if (top < 0) return -1;
  int folder = top;
  if (slash != std::string_view::npos) {
    folder = openBeneath(top, std::string(relative.substr(0, slash)), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int code = errno;
    ::close(top);
    errno = code;
    if (folder < 0) return -1;
  }
  const int removed = ::unlinkat(folder, name.c_str(), 0);
  const int code = errno;
  ::close(folder);
  errno = code;
  return removed;
}

}  // namespace platform
