// Crashes on purpose, to look at a crash report by hand:
//   crash_probe [segv|fatal|abort|terminate|throw|divide] [--auto-restart N]
// Run it in an empty folder: it writes zvk_log.txt, Logs\ and Dumps\ there.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>

#include "base/crash.h"
#include "base/log.h"
#include "base/logger.h"
#include "base/system_info.h"

namespace {

// Reading an invalid address is the point here: keep the compiler quiet.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
__attribute__((noinline)) void readAddress(uintptr_t address) {
  volatile int* p = reinterpret_cast<volatile int*>(address);
  int value = *p;
  (void)value;
}
#pragma GCC diagnostic pop

}  // namespace

int main(int argc, char** argv) {
  installCrashHandlers();
  gLog.open("zvk_log.txt", true, true, false);
  setCrashMainThreadId(currentThreadId());
  collectSystemInfo();
  dumpSystemInfo();
  const char* mode = argc > 1 ? argv[1] : "segv";
  int given = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--auto-restart") == 0) given = std::atoi(argv[i + 1]);
  }
  setCrashRunStarted(given);
  logInfo("crash_probe: %s", mode);
  if (std::strcmp(mode, "fatal") == 0) fatalError("Unable to open file %s", "Modules\\Heartland\\troops.txt");
  if (std::strcmp(mode, "abort") == 0) std::abort();
  if (std::strcmp(mode, "terminate") == 0) std::terminate();
  if (std::strcmp(mode, "throw") == 0) {
    std::thread t([] { throw std::runtime_error("crash_probe"); });
    t.join();
  }
  if (std::strcmp(mode, "divide") == 0) std::raise(SIGFPE);
  readAddress(0x10);
  return 0;
}
