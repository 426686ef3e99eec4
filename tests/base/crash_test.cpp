// The crash handler. Every crash runs in a forked child working in a
// temporary folder; the parent checks its exit status, its console output,
// the dump file, the crash archive of the log and any relaunch.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/crash.h"
#include "base/crash_report.h"
#include "base/engine_string.h"
#include "base/log.h"
#include "base/logger.h"
#include "platform/clock.h"
#include "base/base_settings.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

// A pure virtual call from a constructor. The classes live outside the
// anonymous namespace (so the optimiser cannot assume it knows every class
// derived from PureCallBase) and the call goes through a pointer read back from a
// volatile (so it cannot see the object's dynamic type): no build can drop
// the call or resolve it at compile time.
struct PureCallBase {
  PureCallBase() { callHook(); }
  virtual ~PureCallBase() = default;
  virtual void hook() = 0;
  __attribute__((noinline)) void callHook() {
    PureCallBase* volatile self = this;
    self->hook();
  }
};
struct PureCallDerived : PureCallBase {
  void hook() override {}
};

namespace {

namespace fs = std::filesystem;

constexpr const char kRecordVariable[] = "TOLVARK_CRASH_TEST_RELAUNCH_RECORD";

// A relaunched copy of this program records its arguments and the files it
// inherited, then ends before any test runs.
struct RelaunchRecorder {
  RelaunchRecorder() {
    const char* out = std::getenv(kRecordVariable);
    if (!out) return;
    std::string record;
    std::string cmdline = readFile("/proc/self/cmdline");
    for (char& c : cmdline) {
      if (c == '\0') c = ' ';
    }
    record += "args:" + cmdline + "\n";
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      record += "fd:" + fs::read_symlink(e.path(), ec).string() + "\n";
    }
    std::ofstream(out) << record;
    std::_Exit(0);
  }
} gRelaunchRecorder;

LocalTime fakeTime() { return LocalTime{2024, 3, 5, 17, 4, 9}; }

std::atomic<int64_t> gCrashFakeNanos{0};
int64_t fakeMonotonic() { return gCrashFakeNanos.load(); }

struct ChildResult {
  int status = -1;
  std::string console;
  bool hung = false;
  double seconds = 0;
};

// Runs body in a child working in folder; the child's standard output is
// captured. The body is expected to end the process. A child (or the copy
// it relaunched) still running after a minute is killed and counted as
// hanging, so that a crash handler that hangs fails the test instead of
// the run.
ChildResult runChild(const std::string& folder, const std::function<void()>& body) {
  std::fflush(stdout);
  const auto started = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) std::_Exit(100);
    int out = ::open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::close(out);
    setLocalTimeSource(fakeTime);
    try {
      body();
    } catch (...) {
      std::_Exit(102);  // never back into the test framework
    }
    std::_Exit(101);  // the body did not end the process
  }
  ChildResult result;
  for (;;) {
    if (::waitpid(pid, &result.status, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() - started > std::chrono::seconds(60)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &result.status, 0);
      result.hung = true;
      break;
    }
    ::usleep(10000);
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  result.console = readFile(folder + "/console.txt");
  return result;
}

bool exitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

void openEngineLog() {
  ASSERT_TRUE(gLog.open("zvk_log.txt", true, true, false));
  logInfo("started");
}

// Reading an invalid address is the point here: keep the compiler quiet.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
__attribute__((noinline)) void readAddress0x10() {
  volatile int* p = reinterpret_cast<volatile int*>(0x10);
  int value = *p;
  (void)value;
}
#pragma GCC diagnostic pop


#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) int recurseForever(int depth) {
  volatile char pad[256];
  pad[0] = static_cast<char>(depth);
  return recurseForever(depth + 1) + pad[0];
}
#pragma GCC diagnostic pop

const char kArchive[] = "Logs/zvk_log_05.03.2024_17.04.09_crash.txt";
const char kDump[] = "Dumps/crash_05.03.2024_17.04.09.dmp";

// A child with the engine log open and the handlers installed reads
// address 0x10; the crash report's console text names archiveName.
void runAccessViolationChild(const std::string& folder, const std::string& archiveName) {
  ChildResult r = runChild(folder, [] {
    openEngineLog();
    installCrashHandlers();
    readAddress0x10();
  });
  EXPECT_TRUE(exitedWith(r.status, kCrashExitStatus)) << r.status;
  EXPECT_EQ(r.console,
            "EXCEPTION_ACCESS_VIOLATION\n\nA crash log with detailed information was saved to:\nLogs\\" +
                archiveName + "\nExiting...\n");
}

TEST(CrashReport, AccessViolationLeavesDumpArchiveAndMessage) {
  TempDir dir;
  runAccessViolationChild(dir.path(), "zvk_log_05.03.2024_17.04.09_crash.txt");

  std::string log = readFile(dir.path() + "/" + kArchive);
  size_t line = log.find("17:04:09 - EXCEPTION_ACCESS_VIOLATION (0xC0000005, 0x00000000, 0x00000010)\n");
  ASSERT_NE(line, std::string::npos) << log;
  EXPECT_EQ(log.find("17:04:09 - started\n"), 0u);
  size_t stack = log.find("17:04:09 - Dumping call stack...\n17:04:09 - - 0x");
  size_t memory = log.find("17:04:09 - Dumping memory status...\n17:04:09 - Commit size: ");
  size_t closing = log.find("17:04:09 - Closing log file...\n");
  EXPECT_LT(line, stack);
  EXPECT_LT(stack, memory);
  EXPECT_LT(memory, closing);
  EXPECT_NE(log.find("Working set size: "), std::string::npos);
  EXPECT_NE(log.find("Available size: "), std::string::npos);
  EXPECT_NE(log.find("Heap #0 (process): "), std::string::npos);
  // The first frame is the faulting function, named from the symbol table.
  size_t firstFrame = log.find('\n', stack) + 1;
  std::string frameLine = log.substr(firstFrame, log.find('\n', firstFrame) - firstFrame);
  EXPECT_NE(frameLine.find("base_tests+0x"), std::string::npos) << frameLine;
  EXPECT_NE(frameLine.find("readAddress0x10"), std::string::npos) << frameLine;
  EXPECT_NE(log.find("CrashReport_AccessViolationLeavesDumpArchiveAndMessage"), std::string::npos);

  std::string dump = readFile(dir.path() + "/" + kDump);
  EXPECT_EQ(dump.find("Tolvark crash report\n"), 0u);
  EXPECT_NE(dump.find("Exception: EXCEPTION_ACCESS_VIOLATION (0xC0000005, 0x00000000, 0x00000010)\n"),
            std::string::npos);
  EXPECT_NE(dump.find("Code: 0xC0000005\n"), std::string::npos);
  EXPECT_NE(dump.find("Signal: 11 (SIGSEGV)"), std::string::npos);
  EXPECT_NE(dump.find("  RIP    0x"), std::string::npos);
  EXPECT_NE(dump.find("readAddress0x10"), std::string::npos);
  EXPECT_NE(dump.find("Maps:\n"), std::string::npos);
  EXPECT_NE(dump.find("base_tests"), std::string::npos);
}

TEST(CrashReport, FatalErrorReportsItsTextAsTheException) {
  TempDir dir;
  ChildResult r = runChild(dir.path(), [] {
    openEngineLog();
    installCrashHandlers();
    fatalError("Unable to open file %s", "Modules\\Heartland\\troops.txt");
  });
  EXPECT_TRUE(exitedWith(r.status, kCrashExitStatus)) << r.status;
  EXPECT_EQ(r.console,
            "ERROR: Unable to open file Modules\\Heartland\\troops.txt\n\n"
            "A crash log with detailed information was saved to:\n"
            "Logs\\zvk_log_05.03.2024_17.04.09_crash.txt\nExiting...\n");
  std::string log = readFile(dir.path() + "/" + kArchive);
  // Nothing is logged before the report; the report starts with the text.
  EXPECT_EQ(log.find("17:04:09 - started\n17:04:09 - ERROR: Unable to open file Modules\\Heartland\\troops.txt\n"
                     "17:04:09 - Dumping call stack...\n"),
            0u)
      << log;
  EXPECT_EQ(log.find("(0xE0000001"), std::string::npos);
  std::string dump = readFile(dir.path() + "/" + kDump);
  EXPECT_NE(dump.find("Code: 0xE0000001\n"), std::string::npos);
  EXPECT_NE(dump.find("Exception: ERROR: Unable to open file"), std::string::npos);
}

TEST(CrashReport, EachFatalPathHasItsExceptionLine) {
  struct Case {
    const char* name;
    std::function<void()> crash;
    const char* line;
    const char* dumpText;
  } cases[] = {
      {"abort", [] { std::abort(); }, "EXCEPTION_SIGABRT (0xE0000002)", "Signal: 6 (SIGABRT)"},
      {"terminate", [] { std::terminate(); }, "EXCEPTION_TERMINATE (0xE0000004)", "Code: 0xE0000004"},
      {"uncaught",
       [] {
         std::thread t([] { throw std::runtime_error("boom"); });
         t.join();
       },
       "EXCEPTION_CPP (0xE06D7363)",
       "Uncaught exception: boom"},
      {"pure call", [] { PureCallDerived d; }, "EXCEPTION_PURE_CALL (0xE0000005)", "Code: 0xE0000005"},
#if defined(__x86_64__)
      {"divide", [] { asm volatile("xorl %%ecx, %%ecx\n\tmovl $1, %%eax\n\tcltd\n\tidivl %%ecx" ::: "eax", "ecx", "edx"); },
       "EXCEPTION_INT_DIVIDE_BY_ZERO (0xC0000094)", "Signal: 8 (SIGFPE)"},
#endif
      {"breakpoint", [] { ::raise(SIGTRAP); }, "EXCEPTION_BREAKPOINT (0x80000003)", "Signal: 5 (SIGTRAP)"},
      {"stack overflow", [] { recurseForever(0); }, "EXCEPTION_STACK_OVERFLOW (0xC00000FD, 0x00000001, 0x",
       "Signal: 11 (SIGSEGV)"},
      {"out of memory", [] { std::get_new_handler()(); }, "EXCEPTION_OUT_OF_MEMORY (0xE0000006, 0x00000000)",
       "Code: 0xE0000006"},
      // Under AddressSanitizer this thread's signal stack is small (54 KB):
      // the report must fit.
      {"other thread",
       [] {
         std::thread t([] { readAddress0x10(); });
         t.join();
       },
       "EXCEPTION_ACCESS_VIOLATION (0xC0000005, 0x00000000, 0x00000010)", "readAddress0x10"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ChildResult r = runChild(dir.path(), [&c] {
      openEngineLog();
      installCrashHandlers();
      c.crash();
    });
    EXPECT_TRUE(exitedWith(r.status, kCrashExitStatus)) << c.name << " status " << r.status;
    std::string log = readFile(dir.path() + "/" + kArchive);
    EXPECT_NE(log.find(std::string("17:04:09 - ") + c.line), std::string::npos) << c.name << "\n" << log;
    EXPECT_NE(readFile(dir.path() + "/" + kDump).find(c.dumpText), std::string::npos) << c.name;
    EXPECT_NE(r.console.find("\nExiting..."), std::string::npos) << c.name;
  }
}

std::atomic<bool> gCrashInWriter{false};
std::atomic<int32_t> gTestMainThread{0};
LocalTime timeThatCrashesTheWriter() {
  if (currentThreadId() != gTestMainThread.load() && gCrashInWriter.exchange(false)) readAddress0x10();
  return fakeTime();
}

TEST(CrashReport, CrashOnTheLogWriterThreadStillArchivesTheLog) {
  TempDir dir;
  ChildResult r = runChild(dir.path(), [] {
    gTestMainThread = currentThreadId();
    setLocalTimeSource(timeThatCrashesTheWriter);
    openEngineLog();
    installCrashHandlers();
    // Wait until the writer has written the first line.
    while (true) {
      std::ifstream in("zvk_log.txt");
      std::string line;
      if (std::getline(in, line)) break;
    }
    gCrashInWriter = true;
    logInfo("the writer crashes on this line");
    while (true) ::pause();  // the writer's crash ends the process
  });
  EXPECT_TRUE(exitedWith(r.status, kCrashExitStatus)) << r.status;
  std::string log = readFile(dir.path() + "/" + kArchive);
  EXPECT_EQ(log.find("17:04:09 - started\n"), 0u) << log;
  EXPECT_NE(log.find("17:04:09 - EXCEPTION_ACCESS_VIOLATION (0xC0000005, 0x00000000, 0x00000010)\n"),
            std::string::npos);
  EXPECT_NE(log.find("17:04:09 - Closing log file...\n"), std::string::npos);
  EXPECT_NE(r.console.find("Logs\\zvk_log_05.03.2024_17.04.09_crash.txt\nExiting..."), std::string::npos);
}

// A crash within the second of an earlier one (a relaunched server that
// crashes again at once) keeps both reports: the dump and the crash archive
// get numbered names, the earlier files stay as they were.
TEST(CrashReport, ACrashInTheSecondOfAnEarlierOneKeepsBothReports) {
  TempDir dir;
  fs::create_directories(dir.path() + "/Dumps");
  fs::create_directories(dir.path() + "/Logs");
  std::ofstream(dir.path() + "/" + kDump) << "the earlier dump\n";
  std::ofstream(dir.path() + "/" + kArchive) << "the earlier log\n";
  runAccessViolationChild(dir.path(), "zvk_log_05.03.2024_17.04.09_2_crash.txt");
  EXPECT_EQ(readFile(dir.path() + "/" + kDump), "the earlier dump\n");
  EXPECT_EQ(readFile(dir.path() + "/" + kArchive), "the earlier log\n");
  EXPECT_EQ(readFile(dir.path() + "/Dumps/crash_05.03.2024_17.04.09_2.dmp").find("Tolvark crash report\n"), 0u);
  EXPECT_EQ(readFile(dir.path() + "/Logs/zvk_log_05.03.2024_17.04.09_2_crash.txt").find("17:04:09 - started\n"), 0u);
}

TEST(CrashReport, WithoutAnOpenLogOnlyTheDumpAndTheMessage) {
  TempDir dir;
  ChildResult r = runChild(dir.path(), [] {
    installCrashHandlers();
    readAddress0x10();
  });
  EXPECT_TRUE(exitedWith(r.status, kCrashExitStatus)) << r.status;
  EXPECT_EQ(r.console, "EXCEPTION_ACCESS_VIOLATION\n\nExiting...\n");
  EXPECT_TRUE(fs::exists(dir.path() + "/" + kDump));
  EXPECT_FALSE(fs::exists(dir.path() + "/Logs"));
}

void hangForever() {
  while (true) ::pause();
}

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*));

// Set just before the crash to the crashing thread: from then on an
// allocation on that thread ends the process with kAllocatedDuringTheCrash,
// where with the allocator's lock held by the crashed code the report would
// hang. (The other threads, the log's writer among them, go on as they
// would.)
std::atomic<int32_t> gTrapAllocationsOn{0};
constexpr int kAllocatedDuringTheCrash = 104;
void trapAllocation(const volatile void*, size_t) {
  const int32_t thread = gTrapAllocationsOn.load();
  if (thread == 0 || thread != static_cast<int32_t>(::syscall(SYS_gettid))) return;
  static const char kLine[] = "allocated during the crash report\n";
  [[maybe_unused]] const ssize_t n = ::write(1, kLine, sizeof kLine - 1);
  // A plain system call: a call the compiler knows never returns would
  // itself go through the sanitizer runtime's stack bookkeeping.
  ::syscall(SYS_exit_group, kAllocatedDuringTheCrash);
}
void ignoreFree(const volatile void*) {}  // the runtime takes both hooks or none
#endif

// A signal may land inside malloc, whose lock the crashed code then holds:
// nothing from the crash to the process's end allocates. That includes the
// address sanitizer's bookkeeping before each call that never returns, which
// reads the thread's stack bounds through the C library (and allocates) when
// the handler runs on the alternate signal stack.
TEST(CrashReport, NothingAllocatesFromTheCrashToTheEnd) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the allocation hook is the address sanitizer's";
#else
  struct Case {
    const char* name;
    bool log;
    bool relaunch;
    bool guard;  // the report hangs at its end and the guard ends it
  } cases[] = {{"no log, no relaunch", false, false, false},
               {"log, no relaunch", true, false, false},
               {"log and relaunch", true, true, false},
               {"the guard ends it", true, false, true}};
  for (const Case& c : cases) {
    TempDir dir;
    std::string record = dir.path() + "/relaunch.txt";
    ChildResult r = runChild(dir.path(), [&c, &record] {
      if (c.log) openEngineLog();
      installCrashHandlers();
      if (c.relaunch) {
        setCrashRunStarted(0);
        setCrashRelaunchExecutable("/proc/self/exe");
        setCrashRelaunchArguments({"--module", "Heartland"});
        setenv(kRecordVariable, record.c_str(), 1);
      }
      if (c.guard) {
        setCrashCleanupHook(hangForever);
        setCrashGuardSeconds(1);
      }
      if (__sanitizer_install_malloc_and_free_hooks(trapAllocation, ignoreFree) == 0) std::_Exit(103);
      gTrapAllocationsOn = static_cast<int32_t>(::syscall(SYS_gettid));
      readAddress0x10();
    });
    EXPECT_FALSE(r.hung) << c.name;
    EXPECT_TRUE(exitedWith(r.status, c.relaunch ? 0 : kCrashExitStatus)) << c.name << " status " << r.status << "\n"
                                                                         << r.console;
    EXPECT_EQ(r.console.find("allocated during the crash report"), std::string::npos) << c.name << "\n" << r.console;
    if (c.relaunch) {
      EXPECT_NE(readFile(record).find(" --module Heartland --auto-restart 1 \n"), std::string::npos) << c.name;
    }
  }
#endif
}

TEST(CrashReport, FatalErrorWithoutHandlersPrintsAndExits) {
  EXPECT_EXIT(fatalError("Unexpected End of File while reading file: %s", "x.txt"),
              testing::ExitedWithCode(kCrashExitStatus), "ERROR: Unexpected End of File while reading file: x.txt");
}

int32_t gScriptDepth = 0;
int32_t scriptDepth() { return gScriptDepth; }
void dumpScripts(CrashLineWriter write) { write("- script_fake (line 3)"); }

TEST(CrashReport, ScriptCallStackOnlyForARunningScriptOnTheMainThread) {
  struct Case {
    int32_t depth;
    bool mainThread;
    bool dumped;
  } cases[] = {{2, true, true}, {0, true, false}, {2, false, false}};
  for (const Case& c : cases) {
    TempDir dir;
    ChildResult r = runChild(dir.path(), [&c] {
      openEngineLog();
      installCrashHandlers();
      gScriptDepth = c.depth;
      setScriptCallStackHooks(scriptDepth, dumpScripts);
      setCrashMainThreadId(c.mainThread ? currentThreadId() : -1);
      readAddress0x10();
    });
    std::string log = readFile(dir.path() + "/" + kArchive);
    size_t scripts = log.find("17:04:09 - Dumping script call stack...\n17:04:09 - - script_fake (line 3)\n");
    EXPECT_EQ(scripts != std::string::npos, c.dumped) << c.depth << " " << c.mainThread;
    if (c.dumped) {
      EXPECT_LT(log.find("Dumping call stack..."), scripts);
      EXPECT_LT(scripts, log.find("Dumping memory status..."));
    }
  }
}

struct RelaunchCase {
  const char* name;
  bool runStarted;
  bool autoRestart;
  int32_t given;
  int64_t uptimeSeconds;
  const char* expectedArgs;  // null: no relaunch
};

TEST(CrashRestart, RelaunchFollowsTheRestartRule) {
  const RelaunchCase cases[] = {
      {"quick crash after 5 restarts", true, true, 5, 100, nullptr},
      {"long run resets the count", true, true, 5, 121, "--module Heartland --auto-restart 1"},
      {"quick crash counts up", true, true, 2, 10, "--module Heartland --auto-restart 3"},
      {"crash during start-up", false, true, 0, 500, nullptr},
      {"restart switched off", true, false, 0, 500, nullptr},
  };
  for (const RelaunchCase& c : cases) {
    TempDir dir;
    std::string record = dir.path() + "/relaunch.txt";
    ChildResult r = runChild(dir.path(), [&c, &record] {
      openEngineLog();
      installCrashHandlers();
      bAutoRestartOnCrash = c.autoRestart;
      platform::setMonotonicSource(fakeMonotonic);
      gCrashFakeNanos = 1000;
      if (c.runStarted) setCrashRunStarted(c.given);
      gCrashFakeNanos += c.uptimeSeconds * 1000000000LL;
      setCrashRelaunchExecutable("/proc/self/exe");
      setCrashRelaunchArguments({"--module", "Heartland", "--auto-restart", std::to_string(c.given)});
      setenv(kRecordVariable, record.c_str(), 1);
      // A descriptor opened without close-on-exec must not reach the new process.
      ::open("inherited.txt", O_WRONLY | O_CREAT, 0644);
      readAddress0x10();
    });
    std::string recorded = readFile(record);
    if (c.expectedArgs) {
      EXPECT_TRUE(exitedWith(r.status, 0)) << c.name << " status " << r.status;
      EXPECT_NE(recorded.find(std::string(" ") + c.expectedArgs + " \n"), std::string::npos) << c.name << recorded;
      EXPECT_EQ(recorded.find("inherited.txt"), std::string::npos) << c.name << recorded;
    } else {
      EXPECT_TRUE(exitedWith(r.status, kCrashExitStatus)) << c.name << " status " << r.status;
      EXPECT_EQ(recorded, "") << c.name;
    }
    // The report is complete before the relaunch.
    EXPECT_NE(readFile(dir.path() + "/" + kArchive).find("Closing log file..."), std::string::npos) << c.name;
    EXPECT_NE(r.console.find("\nExiting..."), std::string::npos) << c.name;
  }
}

// glibc's own allocator, also where AddressSanitizer replaces malloc.
extern "C" void* __libc_malloc(size_t size);

// Whether the block of 24 bytes at block lies right below the top chunk of
// glibc's allocator: in the main arena, whose top ends at the program break,
// or first in a thread's fresh arena, whose heap starts at a multiple of its
// largest size (64 MiB) and its first block a few hundred bytes in.
bool rightBelowTheTop(char* block) {
  const size_t topSize = *reinterpret_cast<size_t*>(block + 24) & ~size_t{7};
  if (block + 16 + topSize == static_cast<char*>(::sbrk(0))) return true;
  constexpr uintptr_t kArenaHeapSize = uintptr_t{64} << 20;
  return (reinterpret_cast<uintptr_t>(block) & (kArenaHeapSize - 1)) < 4096;
}

// On a thread of its own: a block right below the arena's top chunk, whose
// size field is then overwritten. The next allocation that reaches the top
// aborts inside malloc ("malloc(): corrupted top size") while holding the
// arena's lock. The chunks that the tests before freed in the process (forked
// from the test program) serve the first allocations of either size: the
// blocks are taken until one comes from the top.
void corruptTheHeapThenAllocate() {
  std::thread t([] {
    char* block = nullptr;
    for (int i = 0; i < (1 << 20); ++i) {
      block = static_cast<char*>(__libc_malloc(24));
      if (rightBelowTheTop(block)) break;
    }
    size_t* topSize = reinterpret_cast<size_t*>(block + 24);
    *topSize = ~static_cast<size_t>(0xF);
    for (int i = 0; i < (1 << 16); ++i) __libc_malloc(0x1000);
  });
  t.join();
}

// A log write that never ends: the time source blocks every thread but the
// test's main one (which also runs the crash handler). A thread that logs
// without the log thread holds the log's write lock while it blocks.
std::atomic<bool> gWriterStuck{false};
LocalTime timeThatNeverComesForOtherThreads() {
  if (currentThreadId() != gTestMainThread.load()) {
    gWriterStuck = true;
    while (true) ::pause();
  }
  return fakeTime();
}

TEST(CrashReport, EndsWithReportAndRelaunchWhateverLockTheCrashedCodeHolds) {
  struct Case {
    const char* name;
    bool threadedLog;
    void (*crash)();
    const char* line;
    const char* queuedLine;  // logged before the crash, behind the stuck writer
    bool stuckWrites;        // log writes of other threads never end
  } cases[] = {
      {"heap corrupted, glibc aborts inside malloc", false, corruptTheHeapThenAllocate,
       "EXCEPTION_SIGABRT (0xE0000002)", nullptr, false},
      {"another thread holds the log's write lock", false,
       [] {
         std::thread([] { logInfo("this line never ends"); }).detach();
         while (!gWriterStuck) ::usleep(1000);
         readAddress0x10();
       },
       "EXCEPTION_ACCESS_VIOLATION (0xC0000005, 0x00000000, 0x00000010)", nullptr, true},
      {"the log thread is stuck in a write", true,
       [] {
         logInfo("the log thread sticks on this line");
         while (!gWriterStuck) ::usleep(1000);
         logInfo("queued behind the stuck writer");
         readAddress0x10();
       },
       "EXCEPTION_ACCESS_VIOLATION (0xC0000005, 0x00000000, 0x00000010)", "queued behind the stuck writer", true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string record = dir.path() + "/relaunch.txt";
    ChildResult r = runChild(dir.path(), [&c, &record] {
      gTestMainThread = currentThreadId();
      ASSERT_TRUE(gLog.open("zvk_log.txt", c.threadedLog, true, false));
      logInfo("started");
      installCrashHandlers();
      if (c.threadedLog) {
        // Wait until the writer has written the first line.
        while (readFile("zvk_log.txt").empty()) ::usleep(1000);
      }
      if (c.stuckWrites) setLocalTimeSource(timeThatNeverComesForOtherThreads);
      setCrashRunStarted(0);
      setCrashRelaunchExecutable("/proc/self/exe");
      setCrashRelaunchArguments({"--module", "My Mod"});
      setenv(kRecordVariable, record.c_str(), 1);
      c.crash();
    });
    EXPECT_FALSE(r.hung) << c.name;
    EXPECT_LT(r.seconds, 20.0) << c.name;
    // Relaunched: the new copy recorded its arguments and ended with 0.
    EXPECT_TRUE(exitedWith(r.status, 0)) << c.name << " status " << r.status;
    EXPECT_NE(readFile(record).find(" --module My Mod --auto-restart 1 \n"), std::string::npos)
        << c.name << readFile(record);
    const std::string tail =
        "\n\nA crash log with detailed information was saved to:\nLogs\\zvk_log_05.03.2024_17.04.09_crash.txt\nExiting...\n";
    EXPECT_TRUE(r.console.size() > tail.size() && r.console.substr(r.console.size() - tail.size()) == tail)
        << c.name << "\n" << r.console;
    std::string log = readFile(dir.path() + "/" + kArchive);
    EXPECT_EQ(log.find("17:04:09 - started\n"), 0u) << c.name << "\n" << log;
    size_t line = log.find(std::string("17:04:09 - ") + c.line + "\n");
    EXPECT_NE(line, std::string::npos) << c.name << "\n" << log;
    EXPECT_LT(line, log.find("17:04:09 - Dumping call stack...\n")) << c.name;
    EXPECT_NE(log.find("17:04:09 - Closing log file...\n"), std::string::npos) << c.name;
    if (c.queuedLine) {
      EXPECT_LT(log.find(std::string("17:04:09 - ") + c.queuedLine + "\n"), line) << c.name << "\n" << log;
    }
    std::string dump = readFile(dir.path() + "/" + kDump);
    EXPECT_NE(dump.find(std::string("Exception: ") + c.line + "\n"), std::string::npos) << c.name;
    EXPECT_NE(dump.find("Maps:\n"), std::string::npos) << c.name;
  }
}

TEST(CrashRestart, AGuardThatFiresStillRelaunches) {
  struct Case {
    const char* name;
    bool runStarted;
    int exitStatus;
    const char* recorded;
  } cases[] = {{"run begun", true, 0, " --module Heartland --auto-restart 1 \n"},
               {"during start-up", false, kCrashExitStatus, nullptr}};
  for (const Case& c : cases) {
    TempDir dir;
    std::string record = dir.path() + "/relaunch.txt";
    ChildResult r = runChild(dir.path(), [&c, &record] {
      openEngineLog();
      installCrashHandlers();
      if (c.runStarted) setCrashRunStarted(0);
      setCrashRelaunchExecutable("/proc/self/exe");
      setCrashRelaunchArguments({"--module", "Heartland"});
      setenv(kRecordVariable, record.c_str(), 1);
      // The report hangs at its end, after the archive.
      setCrashCleanupHook(hangForever);
      setCrashGuardSeconds(1);
      readAddress0x10();
    });
    EXPECT_FALSE(r.hung) << c.name;
    EXPECT_TRUE(exitedWith(r.status, c.exitStatus)) << c.name << " status " << r.status;
    if (c.recorded) {
      EXPECT_NE(readFile(record).find(c.recorded), std::string::npos) << c.name << readFile(record);
    } else {
      EXPECT_EQ(readFile(record), "") << c.name;
    }
    EXPECT_TRUE(fs::exists(dir.path() + "/" + kDump)) << c.name;
  }
}

TEST(CrashRestart, CountRule) {
  struct Case {
    double uptime;
    int32_t given;
    int32_t next;
  } cases[] = {{100, 5, 6}, {121, 5, 1}, {120, 0, 1}, {120, 3, 4}, {120.5, 3, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(nextFailedRestartCount(c.uptime, c.given, 120.0), c.next) << c.uptime << " " << c.given;
  }
}

TEST(CrashRestart, AutoRestartOptionIsReplaced) {
  using Args = std::vector<std::string>;
  struct Case {
    Args in;
    Args out;
  } cases[] = {
      {{}, {"--auto-restart", "2"}},
      {{"--module", "Heartland"}, {"--module", "Heartland", "--auto-restart", "2"}},
      {{"--auto-restart", "7", "--module", "H"}, {"--module", "H", "--auto-restart", "2"}},
      {{"--auto-restart", "-r", "cmds.txt"}, {"-r", "cmds.txt", "--auto-restart", "2"}},
      {{"--auto-restart", "1", "-", "x"}, {"--auto-restart", "2"}},  // "-" is a value, not an option
  };
  for (const Case& c : cases) EXPECT_EQ(withAutoRestartOption(c.in, 2), c.out);
}

TEST(CrashNames, ExceptionLinesAndNames) {
  uint64_t accessRead[] = {0, 0x10};
  uint64_t bigAddress[] = {1, 0x7FFF12345678ull};
  EXPECT_EQ(formatExceptionLine(0xC0000005, accessRead, 2),
            "EXCEPTION_ACCESS_VIOLATION (0xC0000005, 0x00000000, 0x00000010)");
  EXPECT_EQ(formatExceptionLine(0xC0000005, bigAddress, 2),
            "EXCEPTION_ACCESS_VIOLATION (0xC0000005, 0x00000001, 0x7FFF12345678)");
  EXPECT_EQ(formatExceptionLine(0x12345678, nullptr, 0), "EXCEPTION_UNKNOWN (0x12345678)");
  gFatalErrorText = "ERROR: 100% broken";
  EXPECT_EQ(formatExceptionLine(kFatalErrorCode, nullptr, 0), "ERROR: 100% broken");
  struct Case {
    uint32_t code;
    const char* name;
  } cases[] = {{0x80000001, "EXCEPTION_GUARD_PAGE"},       {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
               {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},   {0xE0000002, "EXCEPTION_SIGABRT"},
               {0xE0000003, "EXCEPTION_UNEXPECTED"},       {0xE0000006, "EXCEPTION_OUT_OF_MEMORY"},
               {0xE06D7363, "EXCEPTION_CPP"},              {0xC0000097, "EXCEPTION_UNKNOWN"}};
  for (const Case& c : cases) EXPECT_STREQ(getExceptionName(c.code), c.name);
}

TEST(CrashNames, OverlayModules) {
  EXPECT_STREQ(findOverlayName("ts3overlay_hook_win32.dll"), "TeamSpeak 3 Overlay");
  EXPECT_STREQ(findOverlayName("gameoverlayrenderer64.so"), "Steam Overlay");
  EXPECT_STREQ(findOverlayName("RTSSHooks.dll"), "MSI Afterburner");
  EXPECT_EQ(findOverlayName("rtsshooks.dll"), nullptr);  // case-sensitive
  EXPECT_EQ(findOverlayName("libc.so.6"), nullptr);
}

TEST(CrashNames, FrameLinesAndProcFields) {
  FrameInfo frame;
  frame.pc = 0x1234;
  EXPECT_EQ(formatFrameLine(frame), "- 0x00001234 ??+0x0 (??+0x0)");
  frame.moduleName = "tolvark-server";
  frame.moduleOffset = 0x4AF0;
  frame.symbol = "Mission::spawnAgent(int)";
  frame.symbolOffset = 0x1F;
  frame.pc = 0x55D0C0FFEE00ull;
  EXPECT_EQ(formatFrameLine(frame), "- 0x55D0C0FFEE00 tolvark-server+0x4AF0 (Mission::spawnAgent(int)+0x1F)");

  const char status[] = "Name:\tx\nVmRSS:\t   2048 kB\nRssAnon:\t 1024 kB\nVmSwap:\t0 kB\n";
  EXPECT_EQ(procFieldBytes(status, "VmRSS"), 2048 * 1024);
  EXPECT_EQ(procFieldBytes(status, "RssAnon"), 1024 * 1024);
  EXPECT_EQ(procFieldBytes(status, "VmSwap"), 0);
  EXPECT_EQ(procFieldBytes(status, "VmRSSX"), -1);
  EXPECT_EQ(procFieldBytes(status, "Name"), -1);
  EXPECT_EQ(procFieldBytes("Big: 99999999999999999999999 kB\n", "Big"), -1);
}

TEST(CrashText, FixedTextFormatsAsPrintfWouldAndCutsAtItsCapacity) {
  struct Case {
    int64_t value;
    int digits;
    bool hex;
    const char* printfFormat;
  } cases[] = {{0, 1, false, "%lld"},       {-42, 1, false, "%lld"},   {7, 2, false, "%02lld"},
               {2024, 2, false, "%02lld"},  {INT64_MIN, 1, false, "%lld"}, {0x10, 8, true, "%08llX"},
               {-1, 16, true, "%016llX"},   {0xABCDEF, 1, true, "%llX"}};
  for (const Case& c : cases) {
    char expected[64];
    std::snprintf(expected, sizeof(expected), c.printfFormat, static_cast<long long>(c.value));
    platform::FixedTextBuffer<64> text;
    if (c.hex) {
      text.addHex(static_cast<uint64_t>(c.value), c.digits);
    } else {
      text.addDecimal(c.value, c.digits);
    }
    EXPECT_EQ(text.view(), expected) << c.printfFormat << " " << c.value;
  }
  platform::FixedTextBuffer<8> small;
  small.add("abcdef").addDecimal(12345);
  EXPECT_STREQ(small.c_str(), "abcdef1");
}

TEST(CrashText, CivilTimeMatchesTheCLibrary) {
  const int64_t instants[] = {0, 951782400, 951868799, 1709658249, 4102444799, -1, -86400 * 365};
  for (int64_t instant : instants) {
    time_t t = static_cast<time_t>(instant);
    tm parts{};
    gmtime_r(&t, &parts);
    LocalTime civil = civilTime(instant);
    EXPECT_EQ(civil.year, parts.tm_year + 1900) << instant;
    EXPECT_EQ(civil.month, parts.tm_mon + 1) << instant;
    EXPECT_EQ(civil.day, parts.tm_mday) << instant;
    EXPECT_EQ(civil.hour, parts.tm_hour) << instant;
    EXPECT_EQ(civil.minute, parts.tm_min) << instant;
    EXPECT_EQ(civil.second, parts.tm_sec) << instant;
  }
}

}  // namespace
