#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/signals.h"

extern char** environ;

namespace platform {
namespace {
std::atomic<uint32_t> gRandState{1};

std::vector<char*> makeArgv(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Every descriptor above the standard three is closed by the next exec.
void markDescriptorsCloseOnExec() {
#ifdef SYS_close_range
  constexpr unsigned kCloseRangeCloexec = 1u << 2;
  if (::syscall(SYS_close_range, 3u, ~0u, kCloseRangeCloexec) == 0) return;
#endif
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return;
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(dir);
}

}  // namespace

void initProcessLocale() {
  std::setlocale(LC_ALL, "C");
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "C");
}

void setCurrentThreadName(const char* name) {
  char buf[16];
  std::strncpy(buf, name, 15);
  buf[15] = 0;
  pthread_setname_np(pthread_self(), buf);
}

int cRand() {
  uint32_t s = gRandState.load(std::memory_order_relaxed);
  uint32_t next;
  int draw;
  do {
    next = s;
    draw = cRandStep(next);
  } while (!gRandState.compare_exchange_weak(s, next, std::memory_order_relaxed));
  return draw;
}

void cSrand(uint32_t seed) { gRandState.store(seed, std::memory_order_relaxed); }

uint32_t cRandState() { return gRandState.load(std::memory_order_relaxed); }

std::string executablePath() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return std::string();
  return std::string(buffer, static_cast<size_t>(n));
}

std::vector<std::string> commandLineWords() {
  std::string cmdline;
  readWholeFile("/proc/self/cmdline", cmdline);
  std::vector<std::string> words;
  size_t pos = 0;
  while (pos < cmdline.size()) {
    size_t end = cmdline.find('\0', pos);
    if (end == std::string::npos) end = cmdline.size();
    words.emplace_back(cmdline, pos, end - pos);
    pos = end + 1;
  }
  return words;
}

bool changeDirectory(const std::string& nativeFolder) { return ::chdir(nativeFolder.c_str()) == 0; }

std::string currentDirectory() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

ProcessId spawnProcess(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv = makeArgv(program, arguments);
  markDescriptorsCloseOnExec();
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

void replaceProcess(const std::string& executable, const std::string& programName,
                    const std::vector<std::string>& arguments) {
  std::vector<char*> argv = makeArgv(programName, arguments);
  keepStopSignalsBlockedForExec();
  ::alarm(0);
  markDescriptorsCloseOnExec();
  ::execv(executable.c_str(), argv.data());
}

ProcessLock lockFileForThisProcess(const std::string& nativePath) {
  ProcessLock lock;
  // Never closed: the lock lasts as long as the process (or its image).
  const int fd = ::open(nativePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    lock.error = std::strerror(errno);
    return lock;
  }
  int taken;
  while ((taken = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (taken != 0) {
    if (errno == EWOULDBLOCK) {
      lock.state = ProcessLockState::kHeldElsewhere;
      char text[32] = {};
      const ssize_t n = ::pread(fd, text, sizeof(text) - 1, 0);
      if (n > 0) lock.holder = std::strtoll(text, nullptr, 10);
    } else {
      lock.error = std::strerror(errno);
    }
    ::close(fd);
    return lock;
  }
  lock.state = ProcessLockState::kTaken;
  // The id only serves the message that a second process shows: a failed
  // write leaves the lock as good.
  const std::string id = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    const ssize_t written = ::pwrite(fd, id.data(), id.size(), 0);
    static_cast<void>(written);
  }
  return lock;
}

void waitOrKillChild(ProcessId child, uint32_t timeoutMs) {
  if (child <= 0) return;
  const pid_t pid = static_cast<pid_t>(child);
  uint64_t waitedMs = 0;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // Ended (and reaped), or not our child: never signal a reused id.
    if (r == pid || r < 0) return;
    if (timeoutMs != 0 && waitedMs >= timeoutMs) break;
    ::usleep(1000);
    ++waitedMs;
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace platform
