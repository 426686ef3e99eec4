// Crash handling: one report per process for every fatal signal (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP), for std::terminate (an uncaught
// exception), a pure virtual call, a failed allocation and the program's own
// fatal error. Each is mapped to the exception code the report names
// (0xC0000005 access violation, 0xC0000094 integer division by zero, ...,
// the program's own 0xE0000001..0xE0000006).
//
// The whole crash path is safe in a signal handler at any moment, also when
// the crashed code holds the allocator's lock (glibc aborting inside malloc
// on a corrupted heap) or another thread holds the logger's: it first
// decides the relaunch and arms a guard of 120 seconds that, should the
// report hang all the same, carries out that relaunch (or ends the
// process); then it writes from fixed buffers with plain system calls,
// without allocating, without waiting on a lock for more than about a
// second, and without loading anything (what the stack walk needs is loaded
// when the handlers are installed). Symbol names stay mangled (the
// demangler allocates).
//
// The report, in order:
//  - the dump file "Dumps\\crash_DD.MM.YYYY_HH.MM.SS.dmp" (a text report, see
//    below);
//  - in the engine log: the exception line, "Dumping call stack..." with one
//    line per frame, the script call stack when a module script was running
//    on the main thread, "Dumping memory status..." with the figures from
//    /proc and the heap line;
//  - the engine log archived as "..._crash.txt" (archiveEngineLogForCrash);
//  - a short message on standard output;
//  - a relaunch (execv of the program's own executable, in place, with the
//    same arguments and "--auto-restart <count>") when the restart rule
//    allows it; otherwise the process ends with kCrashExitStatus.
//
// The dump file is plain text:
//   "Tolvark crash report" and the version line
//   "Time: DD.MM.YYYY HH:MM:SS"
//   "Exception: <the exception line>"
//   "Code: 0x%08X", "Parameters: ..." (one hex value per parameter)
//   "Signal: <number> (<name>), code <si_code>, address 0x..." (signals only)
//   "Thread: <id>" and whether it is the main thread
//   "Registers:" the general registers of the faulting context (signals only)
//   "Call stack:" the frame lines as in the log
//   "Uncaught exception: <what()>" (an uncaught std::exception only)
//   "Memory:" the figures as in the log
//   "Maps:" the contents of /proc/self/maps
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fixed_text.h"

// The program's own exception codes.
inline constexpr uint32_t kFatalErrorCode = 0xE0000001;
inline constexpr uint32_t kAbortSignalCode = 0xE0000002;
inline constexpr uint32_t kUnexpectedCode = 0xE0000003;
inline constexpr uint32_t kTerminateCode = 0xE0000004;
inline constexpr uint32_t kPureCallCode = 0xE0000005;
inline constexpr uint32_t kOutOfMemoryCode = 0xE0000006;
// An exception thrown and caught nowhere.
inline constexpr uint32_t kCppExceptionCode = 0xE06D7363;

// The exit status of a process ended by a crash or a fatal error.
inline constexpr int kCrashExitStatus = 3;
// The exit status of a stop request that the graceful stop did not take up
// in time (a script that never returns).
inline constexpr int kForcedStopExitStatus = 4;
// Seconds a stop request waits for the graceful stop to begin.
inline constexpr unsigned kStopDeadlineSeconds = 5;

// Installs the signal handlers (on an alternate stack for the calling
// thread, so that a stack overflow can be reported), the terminate, pure-call
// and allocation-failure handlers, and records the program's arguments for a
// relaunch. The first step of start-up.
void installCrashHandlers();
bool crashHandlersInstalled();

// The deadline of a stop request (SIGTERM, SIGHUP), safe in a signal
// handler. The first call arms it; when the graceful stop has not begun
// (beginGracefulStop) after the seconds, the process stops all the same, as
// signal-safe as a crash report: "Stopping: a script did not return" in the
// engine log, the log archived as "..._crash.txt", the terminal restored,
// no relaunch, exit status kForcedStopExitStatus. A crash report under way
// keeps its own guard.
void armStopDeadline(unsigned seconds);
// The graceful stop has begun: the deadline is disarmed.
void beginGracefulStop();

// Ends the process after a start error that a relaunch would not mend
// (fatalStartError, base/log.h), whose line is already logged and shown:
// no report, no dump, no relaunch. The log is closed and archived as at an
// ordinary stop, the terminal restored, exit status kCrashExitStatus.
[[noreturn]] void endFailedStart();

// The name the report uses for an exception code.
const char* getExceptionName(uint32_t code);

// The report's exception line: the name, then for every code but the fatal
// error " (0x%08X" with the code, ", 0x%08X" per parameter and ")".
std::string formatExceptionLine(uint32_t code, const uint64_t* params, int paramCount);
void formatExceptionLine(platform::FixedText& out, uint32_t code, const uint64_t* params, int paramCount);

// Raises one of the program's own exceptions: the crash handler reports it
// on the calling thread. Without installed handlers the exception line goes
// to standard error and the process ends. Never returns.
[[noreturn]] void raiseProgramException(uint32_t code, const uint64_t* params, int paramCount);

// --- State the application hands to the crash handler ---------------------

// ServerApp::run has begun: records the start time of the run (monotonic
// clock) and the count given with "--auto-restart" to this process.
void setCrashRunStarted(int32_t failedRestartCount);

// The arguments (without the program name) to relaunch with. By default
// those this process was started with, read at installCrashHandlers. Any
// "--auto-restart" option in them is replaced by the new count.
void setCrashRelaunchArguments(std::vector<std::string> args);

// The executable a relaunch starts; "/proc/self/exe" unless replaced.
void setCrashRelaunchExecutable(std::string path);

// The id (currentThreadId, base/logger.h) of the thread that runs the entry
// point; the script call stack is dumped only for a crash on that thread.
void setCrashMainThreadId(int32_t threadId);

// The script engine's call stack: depth returns the number of running
// statement blocks (0 when no script runs), dump hands one line per running
// script, innermost first, to the line writer. Both run inside the crash
// handler: no allocation, no lock.
using CrashLineWriter = void (*)(std::string_view line);
using ScriptStackDepthHook = int32_t (*)();
using ScriptStackDumpHook = void (*)(CrashLineWriter write);
void setScriptCallStackHooks(ScriptStackDepthHook depth, ScriptStackDumpHook dump);

// Called by the crash handler before it prints its message and ends or
// relaunches the process (the console restores the terminal here); must be
// safe in a signal handler.
using CrashCleanupHook = void (*)();
void setCrashCleanupHook(CrashCleanupHook hook);

// The guard's time: 120 seconds unless a test shortens it.
void setCrashGuardSeconds(unsigned seconds);

// --- The restart rule ------------------------------------------------------

// The failed-restart count after a crash: 0 again after a run longer than
// minSuccessfulSeconds, then plus one.
int32_t nextFailedRestartCount(double uptimeSeconds, int32_t failedRestartCount, double minSuccessfulSeconds);

// args with every "--auto-restart" option (and the words that follow it up
// to the next option) removed and "--auto-restart" "<count>" appended.
std::vector<std::string> withAutoRestartOption(const std::vector<std::string>& args, int32_t count);
