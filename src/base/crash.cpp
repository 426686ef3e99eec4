#include "base/crash.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "base/base_settings.h"
#include "base/crash_report.h"
#include "base/engine_string.h"
#include "base/log.h"
#include "base/logger.h"
#include "base/version.h"
#include "platform/clock.h"
#include "platform/fatal_signals.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"

static_assert(platform::kAbortExceptionCode == kAbortSignalCode);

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

using platform::writeAll;
using platform::writeFormat;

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
  std::snprintf(line, sizeof(line), "Heap #%d%s: %zu MB", 0, " (process)",
                static_cast<size_t>(platform::heapBytesInUse() / 1048576));
  logInfo("%s", line);
  writeFormat(dump, "%s\n", line);
}

void relaunchIfAllowed() {
  if (!bAutoRestartOnCrash || !gRunStarted.load()) return;
  double uptime = static_cast<double>(platform::monotonicNanos() - gRunStartNanos.load()) / 1e9;
  int32_t count = nextFailedRestartCount(uptime, gFailedRestartCount.load(), fMinTimeForSuccessfulAutoRestart);
  gFailedRestartCount.store(count);
  if (count > iMaxNumFailedAutoRestarts) return;

  RelaunchState& state = relaunchState();
  platform::replaceProcess(state.executable, state.programName, withAutoRestartOption(state.args, count));
  // The exec failed: the process ends as after any crash.
}

[[noreturn]] void handleCrash(const CrashRecord& record) {
  if (gCrashHandlerEntered.exchange(true)) std::_Exit(kCrashExitStatus);

  std::string exceptionLine = record.code == kFatalErrorCode
                                  ? gFatalErrorText.str()
                                  : formatExceptionLine(record.code, record.params, record.paramCount);
  if (!gInstalled.load()) {
    // No handlers (a test program, a tool): the line and the end.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", exceptionLine.c_str());
    std::fflush(stderr);
    std::_Exit(kCrashExitStatus);
  }
  // A report that hangs (a lock held by the crashed code) must not keep a
  // dead server from ending.
  platform::armWatchdog(120);

  bool logOpen = gLog.isOpen();
  if (logOpen) gLog.takeOverForCrash();

  LocalTime now = localTimeNow();
  const LogArchiveTime stamp = logArchiveTime(now);

  // The dump file.
  platform::makeDirectory("Dumps");
  char dumpPath[96];
  std::snprintf(dumpPath, sizeof(dumpPath), "Dumps\\crash_%02d.%02d.%d_%02d.%02d.%02d.dmp", now.day, now.month,
                now.year, now.hour, now.minute, now.second);
  int dump = platform::openForWriting(dumpPath);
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
                platform::fatalSignalName(record.signal), record.signalCode, record.faultAddress);
  }
  writeFormat(dump, "Thread: %d%s\n", thread, onMainThread ? " (main thread)" : "");
  platform::writeRegisters(dump, record.context);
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
  std::string maps;
  platform::readWholeFile("/proc/self/maps", maps);
  writeAll(dump, maps);
  platform::closeDescriptor(dump);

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
  std::_Exit(kCrashExitStatus);
}

void onFatalSignal(const platform::FatalSignal& fault) {
  CrashRecord record;
  record.signal = fault.signal;
  record.signalCode = fault.signalCode;
  record.faultAddress = fault.faultAddress;
  record.context = fault.context;
  record.pc = fault.pc;
  record.sp = fault.sp;
  record.fp = fault.fp;
  record.code = fault.code;
  for (int i = 0; i < fault.paramCount; ++i) record.params[i] = fault.params[i];
  record.paramCount = fault.paramCount;
  handleCrash(record);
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
  std::vector<std::string> words = platform::commandLineWords();
  if (!words.empty()) state.programName = words.front();
  if (!state.argsGiven && !words.empty()) state.args.assign(words.begin() + 1, words.end());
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
  platform::installFatalSignalHandlers(onFatalSignal);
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
