/*
 * Wraps the file, process and time calls of a crash report in forms that need no heap: built paths
 * go through fixed buffers, copied contents through one static 64 KiB block. That block and the
 * name buffer are shared, so two threads must not copy or create numbered files at the same time.
 * Copies run from crashCopyToNumberedFile or crashAppendFile through copyDescriptor to crashWrite.
 * Reads, writes and sleeps that a signal breaks off are taken up again.
 */
#include "platform/crash_io.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/fatal_signals.h"
#include "platform/fixed_text.h"
#include "platform/process.h"
#include "platform/signals.h"

extern char** environ;

namespace platform {
namespace {

// One crash handler runs per process (its guard sees to that), so its copy
// buffer can be static: signal stacks may be small.
char gCopyBuffer[65536];
// The same holds for the numbered file names it tries.
char gNumberedName[4096];

ssize_t readRetrying(int fd, char* out, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, out, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool copyDescriptor(int in, int out) {
  for (;;) {
    ssize_t n = readRetrying(in, gCopyBuffer, sizeof(gCopyBuffer));
    if (n < 0) return false;
    if (n == 0) return true;
    crashWrite(out, std::string_view(gCopyBuffer, static_cast<size_t>(n)));
  }
}

}  // namespace

void crashWrite(int fd, std::string_view bytes) {
  if (fd < 0) return;
  const char* data = bytes.data();
  size_t size = bytes.size();
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes ends the loop too, since retrying it could spin for ever.
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

int crashCreateNumberedFile(std::string_view stem, std::string_view tail, int& number) {
  number = 0;
  for (int n = 1; n <= kMaxFileNameNumber; ++n) {
    FixedText name(gNumberedName, sizeof(gNumberedName));
    name.add(stem);
    if (n > 1) name.add('_').addDecimal(n);
    name.add(tail);
    if (name.size() + 1 >= sizeof(gNumberedName)) return -1;  // the name would be cut
    // O_EXCL makes the test for a free name and the creation one step, so another process cannot
    // take the name in between.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      number = n;
      return fd;
    }
    // Just a taken name leads to the next number; a missing folder or denied access would fail for
    // the other numbers alike.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool crashCopyToNumberedFile(const char* from, std::string_view stem, std::string_view tail, int& number) {
  number = 0;
  int in = ::open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = crashCreateNumberedFile(stem, tail, number);
  const bool ok = out >= 0 && copyDescriptor(in, out);
  // out may be -1 here, which crashClose ignores.
  crashClose(out);
  ::close(in);
  return ok;
}

void crashClose(int fd) {
  if (fd >= 0) ::close(fd);
}

bool crashMakeDirectories(const char* path) {
  char part[4096];
  size_t length = ::strnlen(path, sizeof(part) - 1);
  // Creates each prefix that ends before a slash, then the whole path: for "/a/bc", i = 2 gives
  // "/a" and i = 5 gives "/a/bc". The results of mkdir are ignored because it also fails for a
  // folder that exists already; the stat below decides.
  for (size_t i = 1; i <= length; ++i) {
    if (i == length || path[i] == '/') {
      std::memcpy(part, path, i);
      part[i] = 0;
      ::mkdir(part, 0755);
    }
  }
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

void crashAppendFile(const char* path, int fd) {
  int in = ::open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  copyDescriptor(in, fd);
  ::close(in);
}

size_t crashReadFile(const char* path, char* out, size_t capacity) {
  if (capacity == 0) return 0;
  // Set first so that out is an empty text even when the open fails.
  out[0] = 0;
  int in = ::open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return 0;
  size_t total = 0;
  while (total + 1 < capacity) {
    ssize_t n = readRetrying(in, out + total, capacity - 1 - total);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  ::close(in);
  out[total] = 0;
  return total;
}

int32_t crashThreadId() { return static_cast<int32_t>(::syscall(SYS_gettid)); }

int64_t crashRealtimeSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec);
}

void crashSleepMillis(int milliseconds) {
  timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

void crashReplaceProcess(const char* executable, char* const argv[]) {
  keepStopSignalsBlockedForExec();
  ::alarm(0);
  // Every descriptor above the standard three closes on exec.
#ifdef SYS_close_range
  constexpr unsigned kCloseRangeCloexec = 1u << 2;
  // Where the call is unavailable or refused, the block below marks the descriptors one by one.
  if (::syscall(SYS_close_range, 3u, ~0u, kCloseRangeCloexec) != 0)
#endif
  {
    long last = ::sysconf(_SC_OPEN_MAX);
    // sysconf gives -1 when there is no fixed limit; the cap bounds the number of system calls
    // made here.
    if (last < 0 || last > 65536) last = 65536;
    for (int fd = 3; fd < last; ++fd) {
      int flags = ::fcntl(fd, F_GETFD);
      if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
  }
  // The folder's lock stays held through the relaunch.
  if (const int lockFd = lockDescriptorKeptThroughExec(); lockFd >= 0) ::fcntl(lockFd, F_SETFD, 0);
  ::execve(executable, argv, environ);
}

TOLVARK_SIGNAL_HANDLER void crashExit(int status) { ::_exit(status); }

}  // namespace platform
