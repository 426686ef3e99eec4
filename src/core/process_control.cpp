#include "core/process_control.h"

#include "base/engine_string.h"
#include "platform/paths.h"
#include "platform/process.h"

EngineString executablePath() {
  const std::string path = platform::executablePath();
  EngineString out;
  if (!path.empty()) out.assignBytes(path.data(), static_cast<int32_t>(path.size()));
  return out;
}

std::vector<std::string> splitArguments(const EngineString& text) {
  std::vector<std::string> arguments;
  if (text.empty()) return arguments;
  for (const EngineString& word : text.split(' ', false)) arguments.push_back(word.str());
  return arguments;
}

int64_t launchProcess(const EngineString& path, const std::vector<std::string>& arguments) {
  return platform::spawnProcess(platform::toNativePath(path.view()), arguments);
}

void relaunchSelf(const std::vector<std::string>& arguments) {
  // The program file at the path the server was started from: an update
  // installed there meanwhile runs from now on, also when the old file was
  // renamed aside. When that file is gone or cannot be run, the running
  // image starts again. Either keeps the path as its first word.
  const std::string program = platform::programPath();
  if (!program.empty()) platform::replaceProcess(program, program, arguments);
  platform::replaceProcess("/proc/self/exe", program.empty() ? std::string("tolvark-server") : program,
                           arguments);
}

void waitAndKillProcess(WaitAndKillRecord* record) {
  const int64_t child = record->process;
  const uint32_t timeoutMs = record->timeoutMs;
  delete record;
  platform::waitOrKillChild(child, timeoutMs);
}

void setThreadName(const char* name) { platform::setCurrentThreadName(name); }
