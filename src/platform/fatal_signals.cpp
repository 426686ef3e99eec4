/*
 * Turns fatal signals into a FatalSignal for the one installed handler, and runs an alarm that
 * ends a hung report. installFatalSignalHandlers stores the handler and the stack bounds before it
 * registers the signals, so the first signal already finds both. onFatalSignal then fills in the
 * registers, lets classify choose the exception code, calls the handler, and exits with status 3
 * if that returns. armWatchdog keeps the same order: callback and status first, alarm last.
 */
#include "platform/fatal_signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <string_view>

#include "platform/crash_io.h"
#include "platform/fixed_text.h"
#include "platform/system.h"

namespace platform {
namespace {

std::atomic<FatalSignalHandler> gHandler{nullptr};

// The stack of the thread that installed the handlers.
int32_t gStackThreadId = 0;
// Lowest address of that stack; 0 means the bounds are unknown, and then no fault is reported as a
// stack overflow.
uint64_t gStackLow = 0;

constexpr size_t kAltStackSize = 1 << 20;
// classify treats a signal without a case of its own as SIGABRT, so a signal added here needs a
// case there and in fatalSignalName.
constexpr int kHandledSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};

// On x86-64, errorCode is the processor's page fault code: bit 0x10 marks an instruction fetch and
// is tested first, bit 0x2 marks a write. 0x6 thus gives 1 and 0x14 gives 8. Elsewhere errorCode
// stays 0 and the access is given as 0.
void classify(FatalSignal& fault, uint64_t errorCode) {
  // Access kind as the report names it: 0 read, 1 write, 8 execute.
  uint64_t access = (errorCode & 0x10) ? 8 : (errorCode & 0x2) ? 1 : 0;
  switch (fault.signal) {
    case SIGSEGV: {
      // An overflow is told by the thread and the address: from 1 MiB below the recorded stack's
      // lowest byte to 64 KiB above it. With gStackLow at 0x7f0000100000 that is 0x7f0000000000 up
      // to but not including 0x7f0000110000.
      bool overflow = currentThreadId() == gStackThreadId && gStackLow != 0 &&
                      fault.faultAddress + (1u << 20) >= gStackLow && fault.faultAddress < gStackLow + (64u << 10);
      fault.code = overflow ? 0xC00000FD : 0xC0000005;
      fault.params[0] = access;
      fault.params[1] = fault.faultAddress;
      fault.paramCount = 2;
      break;
    }
    case SIGBUS:
      if (fault.signalCode == BUS_ADRALN) {
        fault.code = 0x80000002;
      } else {
        fault.code = 0xC0000006;
        fault.params[0] = access;
        fault.params[1] = fault.faultAddress;
        fault.paramCount = 2;
      }
      break;
    case SIGILL:
      fault.code = (fault.signalCode == ILL_PRVOPC || fault.signalCode == ILL_PRVREG) ? 0xC0000096 : 0xC000001D;
      break;
    case SIGFPE:
      switch (fault.signalCode) {
        case FPE_INTOVF: fault.code = 0xC0000095; break;
        case FPE_FLTDIV: fault.code = 0xC000008E; break;
        case FPE_FLTOVF: fault.code = 0xC0000091; break;
        case FPE_FLTUND: fault.code = 0xC0000093; break;
        case FPE_FLTRES: fault.code = 0xC000008F; break;
        case FPE_FLTINV: fault.code = 0xC0000090; break;
        case FPE_FLTSUB: fault.code = 0xC000008C; break;
        // FPE_INTDIV, an integer division by zero, lands here, as does a code not listed.
        default: fault.code = 0xC0000094; break;
      }
      break;
    case SIGTRAP:
      fault.code = fault.signalCode == TRAP_TRACE ? 0x80000004 : 0x80000003;
      break;
    default:  // SIGABRT
      fault.code = kAbortExceptionCode;
      break;
  }
}

TOLVARK_SIGNAL_HANDLER void onFatalSignal(int sig, siginfo_t* info, void* context) {
  FatalSignal fault;
  fault.signal = sig;
  fault.signalCode = info ? info->si_code : 0;
  fault.faultAddress = info ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
  fault.context = context;
  uint64_t errorCode = 0;
#if defined(__x86_64__)
  const auto* uc = static_cast<const ucontext_t*>(context);
  fault.pc = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
  fault.sp = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RSP]);
  fault.fp = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RBP]);
  errorCode = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_ERR]);
#endif
  classify(fault, errorCode);
  if (FatalSignalHandler handler = gHandler.load()) handler(fault);
  ::_exit(3);
}

// Runs at install time because asking the thread library for the bounds may take locks or
// allocate, which a signal handler must not do.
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

void installFatalSignalHandlers(FatalSignalHandler handler) {
  gHandler.store(handler);
  recordStackBounds();
  // The handler needs room even when the stack itself has overflowed.
  void* altStack = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // Without the alternate stack the handlers are still installed and run on the interrupted stack,
  // which serves faults other than an overflow.
  if (altStack != MAP_FAILED) {
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = kAltStackSize;
    ::sigaltstack(&ss, nullptr);
  }
  for (int sig : kHandledSignals) {
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER: a fault inside the handler comes back to the guard, which
    // ends the process, instead of being fatal to the kernel.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    ::sigaction(sig, &action, nullptr);
  }
}

const char* fatalSignalName(int sig) {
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
  crashWrite(fd, "Registers:\n");
  for (const auto& r : kRegisters) {
    FixedTextBuffer<64> line;
    line.add("  ").add(r.name);
    // Pads names to six characters, the length of TRAPNO, so the values line up: RIP gets three
    // spaces.
    for (size_t pad = std::string_view(r.name).size(); pad < 6; ++pad) line.add(' ');
    line.add(" 0x").addHex(static_cast<uint64_t>(uc->uc_mcontext.gregs[r.index]), 16).add('\n');
    crashWrite(fd, line.view());
  }
#else
  (void)fd;
#endif
}

namespace {

std::atomic<WatchdogExpiry> gWatchdogExpiry{nullptr};
std::atomic<int> gWatchdogStatus{3};

TOLVARK_SIGNAL_HANDLER void onWatchdog(int) {
  if (WatchdogExpiry expiry = gWatchdogExpiry.load()) expiry();
  ::_exit(gWatchdogStatus.load());
}

}  // namespace

void armWatchdog(unsigned seconds, WatchdogExpiry onExpiry, int exitStatus) {
  if (seconds == 0) {
    ::alarm(0);
    return;
  }
  gWatchdogExpiry.store(onExpiry);
  gWatchdogStatus.store(exitStatus);
  struct sigaction action {};
  action.sa_handler = onWatchdog;
  sigemptyset(&action.sa_mask);
  // SA_NODEFER leaves SIGALRM unblocked while onExpiry runs, so a watchdog armed again from there
  // can still fire.
  action.sa_flags = SA_ONSTACK | SA_NODEFER;
  ::sigaction(SIGALRM, &action, nullptr);
  ::alarm(seconds);
}

}  // namespace platform
