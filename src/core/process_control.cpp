#include "core/process_control.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/engine_string.h"
#include "platform/paths.h"
#include "platform/process.h"

extern char** environ;

namespace {

std::vector<char*> makeArgv(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Marks every descriptor above 2 close-on-exec.
void closeDescriptorsOnExec() {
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

EngineString moduleFilePath() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  EngineString path;
  if (n > 0) path.assignBytes(buffer, static_cast<int32_t>(n));
  return path;
}

std::vector<std::string> splitArguments(const EngineString& text) {
  std::vector<std::string> arguments;
  if (text.empty()) return arguments;
  for (const EngineString& word : text.split(' ', false)) arguments.push_back(word.str());
  return arguments;
}

pid_t launchProcess(const EngineString& path, const std::vector<std::string>& arguments) {
  const std::string program = platform::toNativePath(path.view());
  std::vector<char*> argv = makeArgv(program, arguments);
  closeDescriptorsOnExec();
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

void relaunchSelf(const std::vector<std::string>& arguments) {
  const std::string program = moduleFilePath().str();
  std::vector<char*> argv = makeArgv(program.empty() ? std::string("tolvark-server") : program,
                                     arguments);
  closeDescriptorsOnExec();
  ::execv("/proc/self/exe", argv.data());
}

void waitAndKillProcess(WaitAndKillRecord* record) {
  const pid_t child = record->process;
  const uint32_t timeoutMs = record->timeoutMs;
  delete record;
  if (child <= 0) return;
  uint64_t waitedMs = 0;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(child, &status, WNOHANG);
    // Ended (and reaped), or not our child: never signal a reused id.
    if (r == child || r < 0) return;
    if (timeoutMs != 0 && waitedMs >= timeoutMs) break;
    ::usleep(1000);
    ++waitedMs;
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

void setThreadName(const char* name) { platform::setCurrentThreadName(name); }
