/*
 * Keeps one process-wide atomic count of the descriptors held for scripts and refuses an open once
 * the count reaches the cap. A place is taken before the system is asked for a descriptor, and a
 * step that fails afterwards gives it back. From there a descriptor goes one of two ways: wrapped
 * in a stdio stream whose close callback returns the place, or kept as a bare number in a locked
 * set until closeScriptDescriptor finds it there.
 */
#include "platform/script_descriptors.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_set>

namespace platform {

namespace {

std::atomic<int> gScriptDescriptors{0};

// The descriptors adopted for SQLite, by number.
std::mutex& adoptedLock() {
  // Allocated once and never deleted, so a close that runs while the process exits still finds it
  // alive; the set below is kept the same way.
  static auto* lock = new std::mutex;
  return *lock;
}
std::unordered_set<int>& adoptedDescriptors() {
  static auto* set = new std::unordered_set<int>;
  return *set;
}

// The stream's file: a descriptor the account counts.
struct CountedFile {
  int fd;
};

ssize_t countedRead(void* cookie, char* buffer, size_t size) {
  const int fd = static_cast<CountedFile*>(cookie)->fd;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

ssize_t countedWrite(void* cookie, const char* buffer, size_t size) {
  const int fd = static_cast<CountedFile*>(cookie)->fd;
  size_t done = 0;
  // One write may accept only part: of 8192 bytes, 5000 may go first and the remaining 3192 follow
  // from offset 5000. If that second write fails, 5000 is returned, and the stream sees the short
  // count.
  while (done < size) {
    const ssize_t n = ::write(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // The C library takes 0 for an error: it sets the stream's error flag.
    if (n <= 0) return static_cast<ssize_t>(done);
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// The stream expects the new position in *offset and 0 as the result, not the position itself as
// lseek64 returns it.
int countedSeek(void* cookie, off64_t* offset, int whence) {
  const off64_t at = ::lseek64(static_cast<CountedFile*>(cookie)->fd, *offset, whence);
  if (at < 0) return -1;
  *offset = at;
  return 0;
}

int countedClose(void* cookie) {
  auto* file = static_cast<CountedFile*>(cookie);
  // The place is given back whatever close returns, and only after it, so the count does not drop
  // while the descriptor is still open.
  const int result = ::close(file->fd);
  delete file;
  releaseScriptDescriptor();
  return result;
}

}  // namespace

int scriptDescriptorCap() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return kMaxScriptDescriptors;
  // Bounded before the cast so that a huge limit cannot overflow. A soft limit of 1024 gives 768,
  // 4096 gives 3840 cut to 1024, and 200 gives -56 raised to 0.
  const auto soft = static_cast<int64_t>(std::min<rlim_t>(limit.rlim_cur, INT32_MAX));
  return static_cast<int>(std::clamp<int64_t>(soft - kHostDescriptorReserve, 0, kMaxScriptDescriptors));
}

int scriptDescriptorsHeld() { return gScriptDescriptors.load(std::memory_order_relaxed); }

bool takeScriptDescriptor() {
  const int cap = scriptDescriptorCap();
  int held = gScriptDescriptors.load(std::memory_order_relaxed);
  do {
    if (held >= cap) return false;
  } while (!gScriptDescriptors.compare_exchange_weak(held, held + 1, std::memory_order_relaxed));
  return true;
}

void releaseScriptDescriptor() { gScriptDescriptors.fetch_sub(1, std::memory_order_relaxed); }

namespace {

// The stream of a descriptor taken on the account: its close gives it back.
std::FILE* countedStream(int fd, const char* mode, int& error) {
  // Refused by the script memory account, the descriptor is closed and
  // given back here: it must not stay open and counted.
  CountedFile* counted = new (std::nothrow) CountedFile{fd};
  if (counted == nullptr) {
    ::close(fd);
    releaseScriptDescriptor();
    error = ENOMEM;
    return nullptr;
  }
  const cookie_io_functions_t functions{countedRead, countedWrite, countedSeek, countedClose};
  std::FILE* stream = ::fopencookie(counted, mode, functions);
  if (stream == nullptr) {
    error = errno;
    // When fopencookie fails the cookie still belongs to the caller, so this closes the
    // descriptor, frees the record and returns the place. The error is read first because close
    // may change errno.
    countedClose(counted);
    return nullptr;
  }
  error = 0;
  return stream;
}

}  // namespace

std::FILE* openScriptFileAt(const TreeEntry& entry, const char* mode, int& error) {
  GateAccess access = GateAccess::kRead;
  // Checked before a place is taken, so a bad mode has nothing to undo.
  if (!gateAccessOfMode(mode, access)) {
    error = EINVAL;
    return nullptr;
  }
  if (!takeScriptDescriptor()) {
    error = kScriptDescriptorsFull;
    return nullptr;
  }
  const GatedFile file = openGatedForScript(entry.folder.descriptor(), entry.name, access);
  if (file.fd < 0) {
    releaseScriptDescriptor();
    error = file.error;
    return nullptr;
  }
  return countedStream(file.fd, mode, error);
}

std::FILE* openScriptTemporaryFileAt(const TreeEntry& folder, int& error) {
  if (!takeScriptDescriptor()) {
    error = kScriptDescriptorsFull;
    return nullptr;
  }
  const int fd = ::openat(folder.folder.descriptor(), folder.name.c_str(),
                          O_TMPFILE | O_RDWR | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = errno;
    releaseScriptDescriptor();
    return nullptr;
  }
  return countedStream(fd, "w+", error);
}

int adoptScriptDescriptor(int fd) {
  if (fd < 0) {
    const int code = errno;
    releaseScriptDescriptor();
    errno = code;
    return fd;
  }
  const std::lock_guard<std::mutex> lock(adoptedLock());
  adoptedDescriptors().insert(fd);
  return fd;
}

int closeScriptDescriptor(int fd) {
  bool adopted = false;
  {
    // Forgotten before the close: once closed, the number may be another
    // thread's new descriptor.
    const std::lock_guard<std::mutex> lock(adoptedLock());
    adopted = adoptedDescriptors().erase(fd) > 0;
  }
  const int result = ::close(fd);
  const int code = errno;
  // A number that was never adopted is closed without touching the count.
  if (adopted) releaseScriptDescriptor();
  errno = code;
  return result;
}

}  // namespace platform
