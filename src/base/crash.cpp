#include "base/crash.h"

#include <cxxabi.h>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "base/crash_report.h"
#include "base/engine_string.h"
#include "base/log.h"
#include "base/logger.h"
#include "base/version.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "settings/config.h"

namespace {

// The guard: set when the handler starts; a second crash ends the process.
std::atomic<bool> gCrashHandlerEntered{false};
std::atomic<bool> gInstalled{false};

// What the application tells us about the run (set on the main thread).
std::atomic<bool> gRunStarted{false};
std::atomic<int64_t> gRunStartNanos{0};
std::atomic<int32_t> gFailedRestartCount{0};
std::atomic<int32_t> gMainThreadId{0};
std::atomic<ScriptStackDepthHook> gScriptStackDepth{nullptr};
std::atomic<ScriptStackDumpHook> gScriptStackDump{nullptr};
std::atomic<CrashCleanupHook> gCleanupHook{nullptr};

// The relaunch: never destroyed, so a crash during static destruction still
// finds them.
struct RelaunchState {
  std::string executable = "/proc/self/exe";
  std::string programName = "tolvark-server";
  std::vector<std::string> args;
  bool argsGiven = false;
};
RelaunchState& relaunchState() {
  static RelaunchState* state = new RelaunchState;
  return *state;
}

// The stack of the thread that installed the handlers, to tell a stack
// overflow from other access violations.
int32_t gStackThreadId = 0;
uint64_t gStackLow = 0;

constexpr size_t kAltStackSize = 1 << 20;
constexpr int kHandledSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};

void writeAll(int fd, std::string_view text) {
  if (fd < 0) return;
  while (!text.empty()) {
    ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<size_t>(put));
  }
}

void writeFormat(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));
void writeFormat(int fd, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (n > 0) writeAll(fd, std::string_view(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof(buffer) - 1)));
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "?";
  }
}

void writeRegisters(int fd, const void* context) {
  if (!context) return;
#if defined(__x86_64__)
  const auto* uc = static_cast<const ucontext_t*>(context);
  static constexpr struct {
    const char* name;
    int index;
  } kRegisters[] = {{"RIP", REG_RIP}, {"RSP", REG_RSP}, {"RBP", REG_RBP}, {"RAX", REG_RAX}, {"RBX", REG_RBX},
                    {"RCX", REG_RCX}, {"RDX", REG_RDX}, {"RSI", REG_RSI}, {"RDI", REG_RDI}, {"R8", REG_R8},
                    {"R9", REG_R9},   {"R10", REG_R10}, {"R11", REG_R11}, {"R12", REG_R12}, {"R13", REG_R13},
                    {"R14", REG_R14}, {"R15", REG_R15}, {"EFL", REG_EFL}, {"ERR", REG_ERR}, {"TRAPNO", REG_TRAPNO}};
  writeAll(fd, "Registers:\n");
  for (const auto& r : kRegisters) {
    writeFormat(fd, "  %-6s 0x%016llX\n", r.name, static_cast<unsigned long long>(uc->uc_mcontext.gregs[r.index]));
  }
#else
  (void)fd;
#endif
}

void writeMemoryLines(int dump, const MemoryStatus& memory) {
  auto mb = [](int64_t bytes) { return static_cast<int>(bytes < 0 ? 0 : bytes / 1048576); };
  char line[96];
  std::snprintf(line, sizeof(line), "Commit size: %d MB", mb(memory.commitBytes));
  logInfo("%s", line);
  writeFormat(dump, "%s\n", line);
  std::snprintf(line, sizeof(line), "Working set size: %d MB", mb(memory.workingSetBytes));
  logInfo("%s", line);
  writeFormat(dump, "%s\n", line);
  std::snprintf(line, sizeof(line), "Available size: %d MB", mb(memory.availableBytes));
  logInfo("%s", line);
  writeFormat(dump, "%s\n", line);
  // One heap: the C library's allocator serves the program and the runtime.
  struct mallinfo2 heap = ::mallinfo2();
  std::snprintf(line, sizeof(line), "Heap #%d%s: %zu MB", 0, " (process)", (heap.uordblks + heap.hblkhd) / 1048576);
  logInfo("%s", line);
  writeFormat(dump, "%s\n", line);
}

// Every descriptor above the standard three is closed by the exec.
void markDescriptorsCloseOnExec() {
#ifdef SYS_close_range
  constexpr unsigned kCloseRangeCloexec = 1u << 2;
  if (::syscall(SYS_close_range, 3u, ~0u, kCloseRangeCloexec) == 0) return;
#endif
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    int own = ::dirfd(dir);
    while (dirent* e = ::readdir(dir)) {
      int fd = std::atoi(e->d_name);
      if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::closedir(dir);
  }
}

void relaunchIfAllowed() {
  if (!bAutoRestartOnCrash || !gRunStarted.load()) return;
  double uptime = static_cast<double>(platform::monotonicNanos() - gRunStartNanos.load()) / 1e9;
  int32_t count = nextFailedRestartCount(uptime, gFailedRestartCount.load(), fMinTimeForSuccessfulAutoRestart);
  gFailedRestartCount.store(count);
  if (count > iMaxNumFailedAutoRestarts) return;

  RelaunchState& state = relaunchState();
  std::vector<std::string> args = withAutoRestartOption(state.args, count);
  std::vector<char*> argv;
  argv.push_back(state.programName.data());
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The new program starts clean: no blocked signals, no pending alarm, no
  // inherited descriptors besides the standard three.
  sigset_t none;
  sigemptyset(&none);
  ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
  ::alarm(0);
  markDescriptorsCloseOnExec();
  ::execv(state.executable.c_str(), argv.data());
  // The exec failed: the process ends as after any crash.
}

[[noreturn]] void handleCrash(const CrashRecord& record) {
  if (gCrashHandlerEntered.exchange(true)) ::_exit(kCrashExitStatus);

  std::string exceptionLine = record.code == kFatalErrorCode
                                  ? gFatalErrorText.str()
                                  : formatExceptionLine(record.code, record.params, record.paramCount);
  if (!gInstalled.load()) {
    // No handlers (a test program, a tool): the line and the end.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", exceptionLine.c_str());
    std::fflush(stderr);
    ::_exit(kCrashExitStatus);
  }
  // A report that hangs (a lock held by the crashed code) must not keep a
  // dead server from ending.
  ::alarm(120);

  bool logOpen = gLog.isOpen();
  if (logOpen) gLog.takeOverForCrash();

  LocalTime now = localTimeNow();
  const LogArchiveTime stamp = logArchiveTime(now);

  // The dump file.
  ::mkdir("Dumps", 0755);
  char dumpPath[96];
  std::snprintf(dumpPath, sizeof(dumpPath), "Dumps\\crash_%02d.%02d.%d_%02d.%02d.%02d.dmp", now.day, now.month,
                now.year, now.hour, now.minute, now.second);
  int dump = ::open(platform::toNativePath(dumpPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int32_t thread = currentThreadId();
  bool onMainThread = thread == gMainThreadId.load();
  writeFormat(dump, "Tolvark crash report\n%s %s\n", kVersionText, kBuildText);
  writeFormat(dump, "Time: %02d.%02d.%d %02d:%02d:%02d\n", now.day, now.month, now.year, now.hour, now.minute,
              now.second);
  writeAll(dump, "Exception: ");
  writeAll(dump, exceptionLine);
  writeFormat(dump, "\nCode: 0x%08X\nParameters:", record.code);
  for (int i = 0; i < record.paramCount; ++i) writeFormat(dump, " 0x%016" PRIX64, record.params[i]);
  writeAll(dump, "\n");
  if (record.signal) {
    writeFormat(dump, "Signal: %d (%s), code %d, address 0x%016" PRIX64 "\n", record.signal,
                signalName(record.signal), record.signalCode, record.faultAddress);
  }
  writeFormat(dump, "Thread: %d%s\n", thread, onMainThread ? " (main thread)" : "");
  writeRegisters(dump, record.context);
  if (record.uncaughtWhat) {
    writeAll(dump, "Uncaught exception: ");
    writeAll(dump, record.uncaughtWhat);
    writeAll(dump, "\n");
  }

  // The exception and the call stack.
  LoadedModuleList modules = listLoadedModules();
  std::vector<uint64_t> frames = walkCrashStack(record);
  logInfo("%s", exceptionLine.c_str());
  logInfo("Dumping call stack...");
  writeAll(dump, "Call stack:\n");
  const char* overlay = nullptr;
  {
    SymbolResolver resolver(modules);
    for (size_t i = 0; i < frames.size(); ++i) {
      // A signal's first frame is the faulting instruction itself; every
      // other frame is a return address.
      FrameInfo frame = resolver.resolve(frames[i], !(i == 0 && record.context));
      std::string line = formatFrameLine(frame);
      logInfo("%s", line.c_str());
      writeAll(dump, line);
      writeAll(dump, "\n");
      if (const char* hit = findOverlayName(frame.moduleName)) overlay = hit;
    }
  }

  // The module script that was running, when the crash is on its thread.
  ScriptStackDepthHook depth = gScriptStackDepth.load();
  ScriptStackDumpHook dumpScripts = gScriptStackDump.load();
  if (depth && dumpScripts && onMainThread && depth() >= 1) {
    logInfo("Dumping script call stack...");
    dumpScripts();
  }

  logInfo("Dumping memory status...");
  writeAll(dump, "Memory:\n");
  writeMemoryLines(dump, readMemoryStatus());
  writeAll(dump, "Maps:\n");
  writeAll(dump, readWholeFile("/proc/self/maps"));
  if (dump >= 0) ::close(dump);

  // The console message.
  std::string message;
  if (overlay) {
    char text[512];
    std::snprintf(text, sizeof(text),
                  "A malfunction in %s has caused the game to stop working. Consider updating or disabling %s if "
                  "this problem persists.",
                  overlay, overlay);
    message = text;
  } else {
    message = record.code == kFatalErrorCode ? exceptionLine : getExceptionName(record.code);
  }
  std::string console;
  if (logOpen) {
    EngineString archive = closeEngineLog(&stamp);
    console = message + "\n\nA crash log with detailed information was saved to:\n" + archive.str() + "\nExiting...";
  } else {
    console = message + "\n\nExiting...";
  }
  if (CrashCleanupHook cleanup = gCleanupHook.load()) cleanup();
  std::fputs(console.c_str(), stdout);
  std::fflush(stdout);

  relaunchIfAllowed();
  ::_exit(kCrashExitStatus);
}

void onFatalSignal(int sig, siginfo_t* info, void* context) {
  CrashRecord record;
  record.signal = sig;
  record.signalCode = info ? info->si_code : 0;
  record.faultAddress = info ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
  record.context = context;
#if defined(__x86_64__)
  const auto* uc = static_cast<const ucontext_t*>(context);
  record.pc = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
  record.sp = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RSP]);
  record.fp = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RBP]);
  uint64_t errorCode = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_ERR]);
#else
  uint64_t errorCode = 0;
#endif
  // Access kind as the report names it: 0 read, 1 write, 8 execute.
  uint64_t access = (errorCode & 0x10) ? 8 : (errorCode & 0x2) ? 1 : 0;
  switch (sig) {
    case SIGSEGV: {
      bool overflow = currentThreadId() == gStackThreadId && gStackLow != 0 &&
                      record.faultAddress + (1u << 20) >= gStackLow && record.faultAddress < gStackLow + (64u << 10);
      record.code = overflow ? 0xC00000FD : 0xC0000005;
      record.params[0] = access;
      record.params[1] = record.faultAddress;
      record.paramCount = 2;
      break;
    }
    case SIGBUS:
      if (record.signalCode == BUS_ADRALN) {
        record.code = 0x80000002;
      } else {
        record.code = 0xC0000006;
        record.params[0] = access;
        record.params[1] = record.faultAddress;
        record.paramCount = 2;
      }
      break;
    case SIGILL:
      record.code = (record.signalCode == ILL_PRVOPC || record.signalCode == ILL_PRVREG) ? 0xC0000096 : 0xC000001D;
      break;
    case SIGFPE:
      switch (record.signalCode) {
        case FPE_INTOVF: record.code = 0xC0000095; break;
        case FPE_FLTDIV: record.code = 0xC000008E; break;
        case FPE_FLTOVF: record.code = 0xC0000091; break;
        case FPE_FLTUND: record.code = 0xC0000093; break;
        case FPE_FLTRES: record.code = 0xC000008F; break;
        case FPE_FLTINV: record.code = 0xC0000090; break;
        case FPE_FLTSUB: record.code = 0xC000008C; break;
        default: record.code = 0xC0000094; break;
      }
      break;
    case SIGTRAP:
      record.code = record.signalCode == TRAP_TRACE ? 0x80000004 : 0x80000003;
      break;
    default:  // SIGABRT
      record.code = kAbortSignalCode;
      break;
  }
  handleCrash(record);
}

void installSignalHandler(int sig) {
  struct sigaction action {};
  action.sa_sigaction = onFatalSignal;
  sigemptyset(&action.sa_mask);
  // SA_NODEFER: a fault inside the handler comes back to the guard, which
  // ends the process, instead of being fatal to the kernel.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  ::sigaction(sig, &action, nullptr);
}

void onTerminate() {
  std::exception_ptr pending = std::current_exception();
  CrashRecord record;
  record.code = kTerminateCode;
  if (pending) {
    record.code = kCppExceptionCode;
    try {
      std::rethrow_exception(pending);
    } catch (const std::exception& e) {
      record.uncaughtWhat = e.what();  // the object lives on in pending
    } catch (...) {
    }
  }
  record.pc = reinterpret_cast<uint64_t>(__builtin_return_address(0));
  handleCrash(record);
}

void onOutOfMemory() {
  // The allocator does not pass the requested size to this handler.
  uint64_t size = 0;
  raiseProgramException(kOutOfMemoryCode, &size, 1);
}

void recordRelaunchArguments() {
  RelaunchState& state = relaunchState();
  std::string cmdline = readWholeFile("/proc/self/cmdline");
  std::vector<std::string> words;
  size_t pos = 0;
  while (pos < cmdline.size()) {
    size_t end = cmdline.find('\0', pos);
    if (end == std::string::npos) end = cmdline.size();
    words.emplace_back(cmdline, pos, end - pos);
    pos = end + 1;
  }
  if (!words.empty()) state.programName = words.front();
  if (!state.argsGiven && !words.empty()) state.args.assign(words.begin() + 1, words.end());
}

void recordStackBounds() {
  pthread_attr_t attr;
  if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return;
  void* low = nullptr;
  size_t size = 0;
  if (::pthread_attr_getstack(&attr, &low, &size) == 0) {
    gStackLow = reinterpret_cast<uint64_t>(low);
    gStackThreadId = currentThreadId();
  }
  ::pthread_attr_destroy(&attr);
}

}  // namespace

// A pure virtual call reports EXCEPTION_PURE_CALL instead of the runtime's
// plain abort.
extern "C" void __cxa_pure_virtual() {
  raiseProgramException(kPureCallCode, nullptr, 0);
}

void installCrashHandlers() {
  if (gInstalled.load()) return;
  recordRelaunchArguments();
  recordStackBounds();
  // The handler needs room even when the stack itself has overflowed.
  void* altStack = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (altStack != MAP_FAILED) {
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = kAltStackSize;
    ::sigaltstack(&ss, nullptr);
  }
  for (int sig : kHandledSignals) installSignalHandler(sig);
  std::set_terminate(onTerminate);
  std::set_new_handler(onOutOfMemory);
  gInstalled.store(true);
}

bool crashHandlersInstalled() { return gInstalled.load(); }

const char* getExceptionName(uint32_t code) {
  switch (code) {
    case 0x80000001: return "EXCEPTION_GUARD_PAGE";
    case 0x80000002: return "EXCEPTION_DATATYPE_MISALIGNMENT";
    case 0x80000003: return "EXCEPTION_BREAKPOINT";
    case 0x80000004: return "EXCEPTION_SINGLE_STEP";
    case 0xC0000005: return "EXCEPTION_ACCESS_VIOLATION";
    case 0xC0000006: return "EXCEPTION_IN_PAGE_ERROR";
    case 0xC0000008: return "EXCEPTION_INVALID_HANDLE";
    case 0xC000001D: return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case 0xC0000025: return "EXCEPTION_NONCONTINUABLE_EXCEPTION";
    case 0xC0000026: return "EXCEPTION_INVALID_DISPOSITION";
    case 0xC000008C: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
    case 0xC000008D: return "EXCEPTION_FLT_DENORMAL_OPERAND";
    case 0xC000008E: return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
    case 0xC000008F: return "EXCEPTION_FLT_INEXACT_RESULT";
    case 0xC0000090: return "EXCEPTION_FLT_INVALID_OPERATION";
    case 0xC0000091: return "EXCEPTION_FLT_OVERFLOW";
    case 0xC0000092: return "EXCEPTION_FLT_STACK_CHECK";
    case 0xC0000093: return "EXCEPTION_FLT_UNDERFLOW";
    case 0xC0000094: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case 0xC0000095: return "EXCEPTION_INT_OVERFLOW";
    case 0xC0000096: return "EXCEPTION_PRIV_INSTRUCTION";
    case 0xC00000FD: return "EXCEPTION_STACK_OVERFLOW";
    case kFatalErrorCode: return gFatalErrorText.c_str();
    case kAbortSignalCode: return "EXCEPTION_SIGABRT";
    case kUnexpectedCode: return "EXCEPTION_UNEXPECTED";
    case kTerminateCode: return "EXCEPTION_TERMINATE";
    case kPureCallCode: return "EXCEPTION_PURE_CALL";
    case kOutOfMemoryCode: return "EXCEPTION_OUT_OF_MEMORY";
    case kCppExceptionCode: return "EXCEPTION_CPP";
    default: return "EXCEPTION_UNKNOWN";
  }
}

std::string formatExceptionLine(uint32_t code, const uint64_t* params, int paramCount) {
  std::string line = getExceptionName(code);
  if (code == kFatalErrorCode) return line;
  char part[32];
  std::snprintf(part, sizeof(part), " (0x%08X", code);
  line += part;
  for (int i = 0; i < paramCount; ++i) {
    std::snprintf(part, sizeof(part), ", 0x%08" PRIX64, params[i]);
    line += part;
  }
  line += ')';
  return line;
}

__attribute__((noinline)) void raiseProgramException(uint32_t code, const uint64_t* params, int paramCount) {
  CrashRecord record;
  record.code = code;
  if (paramCount > 4) paramCount = 4;
  for (int i = 0; i < paramCount; ++i) record.params[i] = params[i];
  record.paramCount = paramCount < 0 ? 0 : paramCount;
  record.pc = reinterpret_cast<uint64_t>(__builtin_return_address(0));
  handleCrash(record);
}

void setCrashRunStarted(int32_t failedRestartCount) {
  gFailedRestartCount.store(failedRestartCount);
  gRunStartNanos.store(platform::monotonicNanos());
  gRunStarted.store(true);
}

void setCrashRelaunchArguments(std::vector<std::string> args) {
  RelaunchState& state = relaunchState();
  state.args = std::move(args);
  state.argsGiven = true;
}

void setCrashRelaunchExecutable(std::string path) { relaunchState().executable = std::move(path); }

void setCrashMainThreadId(int32_t threadId) { gMainThreadId.store(threadId); }

void setScriptCallStackHooks(ScriptStackDepthHook depth, ScriptStackDumpHook dump) {
  gScriptStackDepth.store(depth);
  gScriptStackDump.store(dump);
}

void setCrashCleanupHook(CrashCleanupHook hook) { gCleanupHook.store(hook); }

int32_t nextFailedRestartCount(double uptimeSeconds, int32_t failedRestartCount, double minSuccessfulSeconds) {
  int32_t base = uptimeSeconds > minSuccessfulSeconds ? 0 : failedRestartCount;
  return base < INT32_MAX ? base + 1 : base;
}

std::vector<std::string> withAutoRestartOption(const std::vector<std::string>& args, int32_t count) {
  std::vector<std::string> out;
  bool skipping = false;
  for (const std::string& word : args) {
    bool isOption = word.size() >= 2 && word[0] == '-';
    if (isOption) skipping = word == "--auto-restart";
    if (!skipping) out.push_back(word);
  }
  out.push_back("--auto-restart");
  out.push_back(std::to_string(count));
  return out;
}
