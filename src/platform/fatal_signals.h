// The platform side of the crash handler: the fatal signals (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP) caught on an alternate stack,
// each translated to the exception code and parameters the crash report
// names; the faulting context's registers; the watchdog that ends a report
// that hangs.
#pragma once

#include <cstdint>

// Marks a function that runs inside a fatal signal's handler. The address
// sanitizer's instrumentation (when the build has it) calls into its runtime
// before every call to a function that does not return, and that runtime
// asks the thread library for the stack bounds: a lock that the interrupted
// code may hold, so a signal landing there would hang the report. These
// functions are left uninstrumented.
#define TOLVARK_SIGNAL_HANDLER __attribute__((no_sanitize("address")))

namespace platform {

// Exception code the report uses for SIGABRT.
inline constexpr uint32_t kAbortExceptionCode = 0xE0000002;

// One fatal signal as the handler sees it.
struct FatalSignal {
  int signal = 0;
  int signalCode = 0;  // si_code
  uint64_t faultAddress = 0;
  const void* context = nullptr;  // the faulting context (a ucontext_t)
  // Registers of the faulting context: instruction, stack and frame pointer.
  uint64_t pc = 0;
  uint64_t sp = 0;
  uint64_t fp = 0;
  // The exception: 0xC0000005 access violation (parameters: access kind
  // 0 read / 1 write / 8 execute, and the address), 0xC00000FD stack
  // overflow (same parameters), 0xC0000006 in-page error, 0x80000002
  // misalignment, 0xC000001D / 0xC0000096 illegal / privileged instruction,
  // 0xC0000094 .. 0xC000008C the arithmetic faults, 0x80000003 / 0x80000004
  // breakpoint and single step, kAbortExceptionCode for SIGABRT.
  uint32_t code = 0;
  uint64_t params[2] = {};
  int paramCount = 0;
};

using FatalSignalHandler = void (*)(const FatalSignal& fault);

// Installs handler for every fatal signal, on an alternate stack of 1 MiB
// for the calling thread (so that a stack overflow can be reported), and
// records the calling thread's stack bounds to tell an overflow of that
// stack from other access violations. A fault inside the handler comes back
// to it (no deferral), so the handler must guard against re-entry.
void installFatalSignalHandlers(FatalSignalHandler handler);

// "SIGSEGV", "SIGBUS", ...; "?" for other signals.
const char* fatalSignalName(int signal);

// Writes "Registers:" and one line per general register of the context to
// the descriptor ("  RIP    0x%016llX"); nothing without a context.
void writeRegisters(int fd, const void* context);

// The guard of a crash report: after the given seconds, onExpiry runs in a
// signal handler (on whichever thread the system picks); when it returns,
// the process ends with exitStatus. 0 seconds disarms it.
using WatchdogExpiry = void (*)();
void armWatchdog(unsigned seconds, WatchdogExpiry onExpiry, int exitStatus);

}  // namespace platform
