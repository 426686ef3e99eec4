#include "base/crash.h"

#include "base/paths.h"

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
#include "platform/crash_io.h"
#include "platform/fixed_text.h"
#include "platform/process.h"
#include "platform/system.h"

static_assert(platform::kAbortExceptionCode == kAbortSignalCode);

namespace {

using platform::FixedText;
using platform::FixedTextBuffer;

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
std::atomic<unsigned> gGuardSeconds{120};

// The relaunch, prepared whenever its parts change so that the crash only
// fills in the count: the executable, the argument vector with two free
// slots before its end for "--auto-restart" and the count.
struct PreparedRelaunch {
  std::string executable;
  std::vector<std::string> words;  // the program name, then the arguments
  std::vector<char*> argv;
};

// Set on the main thread while no crash can read them (start-up); a
// replaced relaunch is never freed, as a crash on another thread may be
// reading it.
struct RelaunchParts {
  std::string executable = "/proc/self/exe";
  std::string programName = "tolvark-server";
  std::vector<std::string> args;
  bool argsGiven = false;
  // The replaced relaunches, kept (and so reachable) for the process's life.
  std::vector<PreparedRelaunch*> replaced;
};
RelaunchParts& relaunchParts() {
  static RelaunchParts* parts = new RelaunchParts;
  return *parts;
}
std::atomic<PreparedRelaunch*> gRelaunch{nullptr};

// "--auto-restart" options and their values removed.
std::vector<std::string> withoutAutoRestartOption(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  bool skipping = false;
  for (const std::string& word : args) {
    bool isOption = word.size() >= 2 && word[0] == '-';
    if (isOption) skipping = word == "--auto-restart";
    if (!skipping) out.push_back(word);
  }
  return out;
}

void prepareRelaunch() {
  RelaunchParts& parts = relaunchParts();
  auto* prepared = new PreparedRelaunch;
  prepared->executable = parts.executable;
  prepared->words.push_back(parts.programName);
  for (std::string& word : withoutAutoRestartOption(parts.args)) prepared->words.push_back(std::move(word));
  for (std::string& word : prepared->words) prepared->argv.push_back(word.data());
  prepared->argv.insert(prepared->argv.end(), 3, nullptr);
  if (PreparedRelaunch* old = gRelaunch.exchange(prepared, std::memory_order_acq_rel)) parts.replaced.push_back(old);
}

// The crash's relaunch, decided before the report is written so that the
// guard can still carry it out.
char gAutoRestartWord[] = "--auto-restart";
char gCountText[16];
std::atomic<PreparedRelaunch*> gDecidedRelaunch{nullptr};

void decideRelaunch() {
  if (!bAutoRestartOnCrash || !gRunStarted.load()) return;
  double uptime = static_cast<double>(platform::monotonicNanos() - gRunStartNanos.load()) / 1e9;
  int32_t count = nextFailedRestartCount(uptime, gFailedRestartCount.load(), fMinTimeForSuccessfulAutoRestart);
  gFailedRestartCount.store(count);
  if (count > iMaxNumFailedAutoRestarts) return;
  PreparedRelaunch* prepared = gRelaunch.load(std::memory_order_acquire);
  if (!prepared) return;
  FixedText countText(gCountText, sizeof(gCountText));
  countText.addDecimal(count);
  const size_t n = prepared->argv.size();
  prepared->argv[n - 3] = gAutoRestartWord;
  prepared->argv[n - 2] = gCountText;
  prepared->argv[n - 1] = nullptr;
  gDecidedRelaunch.store(prepared, std::memory_order_release);
}

TOLVARK_SIGNAL_HANDLER void relaunchIfDecided() {
  if (PreparedRelaunch* prepared = gDecidedRelaunch.load(std::memory_order_acquire)) {
    // The program file the process was started from first (an update
    // installed over it runs), then the running image.
    const char* program = prepared->argv[0];
    if (program != nullptr && program[0] == '/') platform::crashReplaceProcess(program, prepared->argv.data());
    platform::crashReplaceProcess(prepared->executable.c_str(), prepared->argv.data());
  }
  // No relaunch, or the exec failed: the process ends as after any crash.
}

// The report's working memory: static, as the handler runs once per process
// and its stack may be small (another thread's signal stack).
LoadedModuleList gModules;
SymbolResolver gResolver(gModules);
CrashFrames gFrames;
FixedTextBuffer<2048> gExceptionLine;
FixedTextBuffer<2048> gLine;
FixedTextBuffer<1024> gArchivePath;
FixedTextBuffer<512> gOverlayMessage;
bool gLogOpen = false;

void logLine(std::string_view text) {
  if (gLogOpen) gLog.writeForCrash(text, crashLocalTime());
}

void writeMemoryLines(int dump, const MemoryStatus& memory, uint64_t heapBytes) {
  auto mb = [](int64_t bytes) { return bytes < 0 ? 0 : bytes / 1048576; };
  const struct {
    const char* label;
    int64_t bytes;
  } lines[] = {{"Commit size: ", memory.commitBytes},
               {"Working set size: ", memory.workingSetBytes},
               {"Available size: ", memory.availableBytes}};
  for (const auto& line : lines) {
    gLine.clear();
    gLine.add(line.label).addDecimal(mb(line.bytes)).add(" MB");
    logLine(gLine.view());
    platform::crashWrite(dump, gLine.view());
    platform::crashWrite(dump, "\n");
  }
  // One heap: the C library's allocator serves the program and the runtime.
  // Its own count of bytes in use needs its lock, which the crashed code may
  // hold: the report gives the heap's extent instead.
  gLine.clear();
  gLine.add("Heap #0 (process): ").addDecimal(static_cast<int64_t>(heapBytes / 1048576)).add(" MB");
  logLine(gLine.view());
  platform::crashWrite(dump, gLine.view());
  platform::crashWrite(dump, "\n");
}

TOLVARK_SIGNAL_HANDLER void onWatchdogExpiry() { relaunchIfDecided(); }

// The stop deadline: armed once, disarmed when the graceful stop begins.
std::atomic<bool> gStopDeadlineArmed{false};
std::atomic<bool> gGracefulStopBegun{false};

// Runs in the SIGALRM handler; the process ends when it returns.
TOLVARK_SIGNAL_HANDLER void onStopDeadline() {
  if (gGracefulStopBegun.load()) return;
  // From here on a crash ends the process at once: this is its report.
  if (gCrashHandlerEntered.exchange(true)) return;
  gLogOpen = gLog.isOpen();
  if (gLogOpen) {
    gLog.beginCrashReport();
    logLine("Stopping: a script did not return");
    archiveEngineLogForCrash(logArchiveTime(crashLocalTime()), gArchivePath);
  }
  if (CrashCleanupHook cleanup = gCleanupHook.load()) cleanup();
  platform::crashWrite(1, "\nStopping: a script did not return\n");
}

// The script call stack's lines go to the log only.
void logScriptLine(std::string_view line) { logLine(line); }

[[noreturn]] TOLVARK_SIGNAL_HANDLER void handleCrash(const CrashRecord& record) {
  if (gCrashHandlerEntered.exchange(true)) platform::crashExit(kCrashExitStatus);

  formatExceptionLine(gExceptionLine, record.code, record.params, record.paramCount);
  if (!gInstalled.load()) {
    // No handlers (a test program, a tool): the line and the end.
    platform::crashWrite(2, gExceptionLine.view());
    platform::crashWrite(2, "\n");
    platform::crashExit(kCrashExitStatus);
  }
  // Nothing below allocates or waits on a lock for long; should the report
  // hang all the same, the guard ends it and still relaunches.
  decideRelaunch();
  platform::armWatchdog(gGuardSeconds.load(), onWatchdogExpiry, kCrashExitStatus);

  gLogOpen = gLog.isOpen();
  if (gLogOpen) gLog.beginCrashReport();

  const LocalTime now = crashLocalTime();
  const LogArchiveTime stamp = logArchiveTime(now);

  // The dump file: a second crash within the same second gets a numbered
  // name of its own ("crash_..._2.dmp") rather than replacing the first.
  platform::crashMakeDirectories(kDumpsFolder);
  FixedTextBuffer<96> dumpStem;
  dumpStem.add(kDumpsFolder).add("/crash_").addDecimal(now.day, 2).add('.').addDecimal(now.month, 2).add('.');
  dumpStem.addDecimal(now.year).add('_').addDecimal(now.hour, 2).add('.').addDecimal(now.minute, 2).add('.');
  dumpStem.addDecimal(now.second, 2);
  int dumpNumber = 0;
  const int dump = platform::crashCreateNumberedFile(dumpStem.view(), ".dmp", dumpNumber);
  const int32_t thread = platform::crashThreadId();
  const bool onMainThread = thread == gMainThreadId.load();
  gLine.clear();
  gLine.add("Tolvark crash report\n").add(kVersionText).add(' ').add(kBuildText).add("\nTime: ");
  gLine.addDecimal(now.day, 2).add('.').addDecimal(now.month, 2).add('.').addDecimal(now.year).add(' ');
  gLine.addDecimal(now.hour, 2).add(':').addDecimal(now.minute, 2).add(':').addDecimal(now.second, 2);
  gLine.add("\nException: ");
  platform::crashWrite(dump, gLine.view());
  platform::crashWrite(dump, gExceptionLine.view());
  gLine.clear();
  gLine.add("\nCode: 0x").addHex(record.code, 8).add("\nParameters:");
  for (int i = 0; i < record.paramCount; ++i) gLine.add(" 0x").addHex(record.params[i], 16);
  gLine.add('\n');
  if (record.signal) {
    gLine.add("Signal: ").addDecimal(record.signal).add(" (").add(platform::fatalSignalName(record.signal));
    gLine.add("), code ").addDecimal(record.signalCode).add(", address 0x").addHex(record.faultAddress, 16);
    gLine.add('\n');
  }
  gLine.add("Thread: ").addDecimal(thread).add(onMainThread ? " (main thread)\n" : "\n");
  platform::crashWrite(dump, gLine.view());
  platform::writeRegisters(dump, record.context);
  if (record.uncaughtWhat) {
    platform::crashWrite(dump, "Uncaught exception: ");
    platform::crashWrite(dump, record.uncaughtWhat);
    platform::crashWrite(dump, "\n");
  }

  // The exception and the call stack.
  listLoadedModules(gModules);
  walkCrashStack(record, gModules, gFrames);
  logLine(gExceptionLine.view());
  logLine("Dumping call stack...");
  platform::crashWrite(dump, "Call stack:\n");
  const char* overlay = nullptr;
  for (int i = 0; i < gFrames.count; ++i) {
    // A signal's first frame is the faulting instruction itself; every
    // other frame is a return address.
    FrameInfo frame = gResolver.resolve(gFrames.pc[i], !(i == 0 && record.context));
    gLine.clear();
    formatFrameLine(frame, gLine);
    logLine(gLine.view());
    gLine.add('\n');
    platform::crashWrite(dump, gLine.view());
    if (const char* hit = findOverlayName(frame.moduleName)) overlay = hit;
  }

  // The module script that was running, when the crash is on its thread.
  ScriptStackDepthHook depth = gScriptStackDepth.load();
  ScriptStackDumpHook dumpScripts = gScriptStackDump.load();
  if (depth && dumpScripts && onMainThread && depth() >= 1) {
    logLine("Dumping script call stack...");
    dumpScripts(logScriptLine);
  }

  logLine("Dumping memory status...");
  platform::crashWrite(dump, "Memory:\n");
  writeMemoryLines(dump, readMemoryStatus(), gModules.heapBytes);
  platform::crashWrite(dump, "Maps:\n");
  platform::crashAppendFile("/proc/self/maps", dump);
  platform::crashClose(dump);

  // The console message.
  std::string_view message;
  if (overlay) {
    gOverlayMessage.add("A malfunction in ").add(overlay);
    gOverlayMessage.add(" has caused the game to stop working. Consider updating or disabling ").add(overlay);
    gOverlayMessage.add(" if this problem persists.");
    message = gOverlayMessage.view();
  } else {
    message = record.code == kFatalErrorCode ? gExceptionLine.view() : std::string_view(getExceptionName(record.code));
  }
  if (gLogOpen) archiveEngineLogForCrash(stamp, gArchivePath);
  if (CrashCleanupHook cleanup = gCleanupHook.load()) cleanup();
  // The message ends its last line: the shell's prompt, or the relaunched
  // run's "Initializing.", starts on a line of its own.
  platform::crashWrite(1, message);
  if (gLogOpen) {
    platform::crashWrite(1, "\n\nA crash log with detailed information was saved to:\n");
    platform::crashWrite(1, gArchivePath.view());
    platform::crashWrite(1, "\nExiting...\n");
  } else {
    platform::crashWrite(1, "\n\nExiting...\n");
  }

  relaunchIfDecided();
  platform::crashExit(kCrashExitStatus);
}

}  // namespace

void armStopDeadline(unsigned seconds) {
  if (gStopDeadlineArmed.exchange(true) || gCrashHandlerEntered.load()) return;
  platform::armWatchdog(seconds, onStopDeadline, kForcedStopExitStatus);
}

void endFailedStart() {
  // A crash or a stop deadline under way ends the process itself.
  if (gCrashHandlerEntered.exchange(true)) platform::crashExit(kCrashExitStatus);
  if (gLog.isOpen()) closeEngineLog(nullptr);
  if (CrashCleanupHook cleanup = gCleanupHook.load()) cleanup();
  std::fflush(nullptr);
  platform::crashExit(kCrashExitStatus);
}

void beginGracefulStop() {
  gGracefulStopBegun.store(true);
  if (gStopDeadlineArmed.load() && !gCrashHandlerEntered.load()) platform::armWatchdog(0, nullptr, 0);
}

namespace {

TOLVARK_SIGNAL_HANDLER void onFatalSignal(const platform::FatalSignal& fault) {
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
  RelaunchParts& parts = relaunchParts();
  std::vector<std::string> words = platform::commandLineWords();
  // The program's full path, as the process was started from it (a
  // relative first word would lead elsewhere once the server has changed
  // into its folder), fixed at the start (platform::recordProgramPath).
  const std::string program = platform::programPath();
  if (!program.empty()) {
    parts.programName = program;
  } else if (!words.empty()) {
    parts.programName = words.front();
  }
  if (!parts.argsGiven && !words.empty()) parts.args.assign(words.begin() + 1, words.end());
  prepareRelaunch();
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
  // Everything the report needs is loaded now, not during a crash: the
  // unwinder, and the time zone (whose offset the crash path reuses).
  warmUpStackWalk();
  localTimeNow();
  // Installed before the first handler is in place: a signal that comes
  // once its handler is there (while the next ones are set) gets the whole
  // report, the dump and the relaunch, not the bare line of a program
  // without handlers.
  gInstalled.store(true);
  platform::installFatalSignalHandlers(onFatalSignal);
  std::set_terminate(onTerminate);
  std::set_new_handler(onOutOfMemory);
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

void formatExceptionLine(platform::FixedText& out, uint32_t code, const uint64_t* params, int paramCount) {
  out.clear();
  out.add(getExceptionName(code));
  if (code == kFatalErrorCode) return;
  out.add(" (0x").addHex(code, 8);
  for (int i = 0; i < paramCount; ++i) out.add(", 0x").addHex(params[i], 8);
  out.add(')');
}

std::string formatExceptionLine(uint32_t code, const uint64_t* params, int paramCount) {
  FixedTextBuffer<4096> line;
  formatExceptionLine(line, code, params, paramCount);
  return std::string(line.view());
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
  RelaunchParts& parts = relaunchParts();
  parts.args = std::move(args);
  parts.argsGiven = true;
  prepareRelaunch();
}

void setCrashRelaunchExecutable(std::string path) {
  relaunchParts().executable = std::move(path);
  prepareRelaunch();
}

void setCrashMainThreadId(int32_t threadId) { gMainThreadId.store(threadId); }

void setScriptCallStackHooks(ScriptStackDepthHook depth, ScriptStackDumpHook dump) {
  gScriptStackDepth.store(depth);
  gScriptStackDump.store(dump);
}

void setCrashCleanupHook(CrashCleanupHook hook) { gCleanupHook.store(hook); }

void setCrashGuardSeconds(unsigned seconds) { gGuardSeconds.store(seconds == 0 ? 1 : seconds); }

int32_t nextFailedRestartCount(double uptimeSeconds, int32_t failedRestartCount, double minSuccessfulSeconds) {
  int32_t base = uptimeSeconds > minSuccessfulSeconds ? 0 : failedRestartCount;
  return base < INT32_MAX ? base + 1 : base;
}

std::vector<std::string> withAutoRestartOption(const std::vector<std::string>& args, int32_t count) {
  std::vector<std::string> out = withoutAutoRestartOption(args);
  out.push_back("--auto-restart");
  out.push_back(std::to_string(count));
  return out;
}
