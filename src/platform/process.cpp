#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <string>

#include "platform/file_gate.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/signals.h"

extern char** environ;

namespace platform {
namespace {
std::atomic<uint32_t> gRandState{1};
// The lock file's descriptor (lockFileForThisProcess), which a replacement
// of this process keeps; -1 for none.
std::atomic<int> gKeptLockDescriptor{-1};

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

// The lock file's descriptor goes on into the program that replaces this
// process (the lock stays held through the exec).
void keepLockDescriptorThroughExec() {
  const int fd = gKeptLockDescriptor.load();
  if (fd >= 0) ::fcntl(fd, F_SETFD, 0);
}

// The process id of a flock holder of the file (device, inode) as the
// system's lock table names it; 0 when it does not (no such table, a holder
// in another id namespace).
int64_t flockHolderOf(dev_t device, ino_t inode) {
  std::ifstream table("/proc/locks");
  for (std::string line; std::getline(table, line);) {
    // "1: FLOCK  ADVISORY  WRITE 4711 08:02:131090 0 EOF"; a waiter's line
    // carries "->" after the number.
    std::istringstream words(line);
    std::string number, kind, mode, access, pid, file;
    if (!(words >> number >> kind) || kind != "FLOCK") continue;
    if (!(words >> mode >> access >> pid >> file)) continue;
    unsigned major = 0, minor = 0;
    unsigned long long fileInode = 0;
    if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &fileInode) != 3) continue;
    if (major != ::major(device) || minor != ::minor(device) || fileInode != inode) continue;
    const long long id = std::strtoll(pid.c_str(), nullptr, 10);
    return id > 0 ? id : 0;
  }
  return 0;
}

// Writes this process's id into the lock file, in place of what it held.
void writeLockHolder(int fd) {
  // The id only serves people who look at the file: a failed write leaves
  // the lock as good.
  const std::string id = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    const ssize_t written = ::pwrite(fd, id.data(), id.size(), 0);
    static_cast<void>(written);
  }
}

// The descriptor named by the environment when it is the lock file at
// nativePath that the image before this one locked; -1 otherwise.
int inheritedLockDescriptor(const std::string& nativePath) {
  const char* text = std::getenv(kInheritedLockVariable);
  if (text == nullptr || *text == 0) return -1;
  char* end = nullptr;
  const long fd = std::strtol(text, &end, 10);
  if (*end != 0 || fd <= 2 || fd > 1 << 20) return -1;
  struct stat held {};
  struct stat named {};
  if (::fstat(static_cast<int>(fd), &held) != 0 || !S_ISREG(held.st_mode)) return -1;
  if (::fstatat(AT_FDCWD, nativePath.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) return -1;
  // The lock is this descriptor's own when taking it again succeeds (a lock
  // that another open file holds refuses it).
  if (::flock(static_cast<int>(fd), LOCK_EX | LOCK_NB) != 0) return -1;
  return static_cast<int>(fd);
}

// The descriptor the environment names, when it is not taken over, closes
// at the next exec like every other.
void forgetInheritedLockDescriptor() {
  const char* text = std::getenv(kInheritedLockVariable);
  if (text == nullptr || *text == 0) return;
  char* end = nullptr;
  const long fd = std::strtol(text, &end, 10);
  if (*end == 0 && fd > 2 && fd <= 1 << 20) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  ::unsetenv(kInheritedLockVariable);
}

// Makes fd the lock this process holds and passes on through a relaunch.
void holdLock(int fd) {
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  gKeptLockDescriptor.store(fd);
  const std::string number = std::to_string(fd);
  ::setenv(kInheritedLockVariable, number.c_str(), 1);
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

void nameProcessAfterProgram(const std::string& programWord) {
  const size_t slash = programWord.find_last_of('/');
  const std::string name = slash == std::string::npos ? programWord : programWord.substr(slash + 1);
  if (name.empty()) return;
  char buf[16] = {};
  std::strncpy(buf, name.c_str(), 15);
  ::prctl(PR_SET_NAME, buf, 0, 0, 0);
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
  std::string path(buffer, static_cast<size_t>(n));
  // The system adds " (deleted)" to the path of a program file that was
  // removed or replaced (an update installed over it) since it started.
  static constexpr std::string_view kDeleted = " (deleted)";
  struct stat info {};
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0 &&
      ::lstat(path.c_str(), &info) != 0) {
    path.resize(path.size() - kDeleted.size());
  }
  return path;
}

namespace {
std::string& recordedProgramPath() {
  static std::string* path = new std::string;
  return *path;
}
}  // namespace

void recordProgramPath(const char* firstWord) {
  std::string path;
  if (firstWord != nullptr && firstWord[0] == '/') {
    char* resolved = ::realpath(firstWord, nullptr);
    path = resolved != nullptr ? std::string(resolved) : std::string(firstWord);
    std::free(resolved);
  } else {
    path = executablePath();
  }
  recordedProgramPath() = std::move(path);
}

std::string programPath() {
  const std::string& recorded = recordedProgramPath();
  return recorded.empty() ? executablePath() : recorded;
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
  keepLockDescriptorThroughExec();
  ::execv(executable.c_str(), argv.data());
}

ProcessLock lockFileForThisProcess(const std::string& nativePath) {
  ProcessLock lock;
  if (const int inherited = inheritedLockDescriptor(nativePath); inherited >= 0) {
    holdLock(inherited);
    writeLockHolder(inherited);
    lock.state = ProcessLockState::kTaken;
    lock.inherited = true;
    return lock;
  }
  // A lock the image before this one held on a file that is no longer at
  // the name (removed or replaced meanwhile) is not passed on again.
  forgetInheritedLockDescriptor();
  // Never closed once taken: the lock lasts as long as the process (and the
  // images that replace it).
  // Through the gate: no link followed, never waits, only a regular file;
  // made 0600 when missing.
  const GatedFile opened = openGatedPath(nativePath, GateAccess::kOwnerOnly);
  const int fd = opened.fd;
  if (fd < 0) {
    struct stat named {};
    if (::fstatat(AT_FDCWD, nativePath.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
      // Nothing there, and nothing can be made there.
      lock.error = systemErrorText(opened.error);
      return lock;
    }
    lock.state = ProcessLockState::kRefused;
    lock.error = S_ISLNK(named.st_mode)    ? std::string("is a symbolic link")
                 : !S_ISREG(named.st_mode) ? std::string("is not a regular file")
                                           : std::string("cannot be opened: ") + systemErrorText(opened.error);
    return lock;
  }
  struct stat held {};
  if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
    lock.state = ProcessLockState::kRefused;
    lock.error = "is not a regular file";
    ::close(fd);
    return lock;
  }
  int taken;
  while ((taken = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (taken != 0) {
    if (errno == EWOULDBLOCK) {
      lock.state = ProcessLockState::kHeldElsewhere;
      lock.holder = flockHolderOf(held.st_dev, held.st_ino);
    } else {
      lock.state = ProcessLockState::kRefused;
      lock.error = std::string("cannot be locked: ") + std::strerror(errno);
    }
    ::close(fd);
    return lock;
  }
  // A file an older server made readable to all: only its owner may open it
  // now (and so hold a lock on it).
  if ((held.st_mode & 07777) != 0600) static_cast<void>(::fchmod(fd, 0600));
  lock.state = ProcessLockState::kTaken;
  holdLock(fd);
  writeLockHolder(fd);
  return lock;
}

int64_t lockFileHolder(const std::string& nativePath) {
  struct stat named {};
  if (::fstatat(AT_FDCWD, nativePath.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) return 0;
  return flockHolderOf(named.st_dev, named.st_ino);
}

void clearLockFileHolder() {
  const int fd = gKeptLockDescriptor.load();
  if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
    // A file that cannot be emptied keeps the id; the lock goes at exit.
  }
}

int lockDescriptorKeptThroughExec() { return gKeptLockDescriptor.load(); }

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
