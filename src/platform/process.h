// Process-wide services: locale, thread names, the C library style random
// generator, the executable and its arguments, starting, replacing and
// ending programs. Programs are always started from an argument vector,
// never through a shell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Numbers are parsed and printed in the "C" locale; wide character classes
// use C.UTF-8. Called once at start (and by tests).
void initProcessLocale();

// Names the calling thread (at most 15 bytes are kept by the system).
void setCurrentThreadName(const char* name);

// The program's own rand()/srand(): s = s * 214013 + 2531011, result
// (s >> 16) & 0x7FFF, one state for the whole process (seed 1 at start).
int cRand();
void cSrand(uint32_t seed);
constexpr int kCRandMax = 0x7FFF;
// The generator's step: state * kCRandMul + kCRandAdd, modulo 2^32.
inline constexpr uint32_t kCRandMul = 214013u;
inline constexpr uint32_t kCRandAdd = 2531011u;
// One step of that generator on a state the caller holds: the state
// advances and the draw is returned. cRand is this step on the process's
// state.
inline int cRandStep(uint32_t& state) {
  state = state * kCRandMul + kCRandAdd;
  return static_cast<int>((state >> 16) & 0x7FFF);
}
// The process's state as it is now (what cSrand writes).
uint32_t cRandState();

// The full path of the running executable (from /proc/self/exe); empty when
// it cannot be read.
std::string executablePath();

// The words this process was started with, the program name first.
std::vector<std::string> commandLineWords();

// Makes a native path the working folder. False on failure (errno set).
bool changeDirectory(const std::string& nativeFolder);
// The working folder as a native path; empty when it cannot be read.
std::string currentDirectory();

// A process id; -1 for none.
using ProcessId = int64_t;

// Starts the program (a native path) with the arguments as a child process
// whose descriptors beyond the standard three are not inherited. Returns its
// id, or -1. The caller does not wait.
ProcessId spawnProcess(const std::string& program, const std::vector<std::string>& arguments);

// Replaces this process with the executable, started with programName as
// its first word and then the arguments. The new program starts clean: no
// pending alarm, no inherited descriptor beyond the standard three, no
// blocked signal but the stop signals, which wait until the new image's
// handlers are in place (keepStopSignalsBlockedForExec). Returns only when
// the exec failed.
void replaceProcess(const std::string& executable, const std::string& programName,
                    const std::vector<std::string>& arguments);

// An exclusive lock that one process at a time holds on a file (a folder's
// lock file): flock on the file, created when missing. It is held until the
// process ends or dies, and is let go by an exec as well (the descriptor
// closes on exec), so that a program that replaces this process in place
// can take it again. The holder writes its process id into the file.
enum class ProcessLockState { kTaken, kHeldElsewhere, kFailed };
struct ProcessLock {
  ProcessLockState state = ProcessLockState::kFailed;
  // kHeldElsewhere: the holder's process id as its file says (0 when it
  // says none yet).
  int64_t holder = 0;
  // kFailed: the system's text of the cause ("Permission denied").
  std::string error;
};
ProcessLock lockFileForThisProcess(const std::string& nativePath);

// Waits until the child ends or timeoutMs passes (0: no limit), then ends
// the child with SIGKILL when it still runs, and reaps it. A process that is
// not a child of this one is never signalled.
void waitOrKillChild(ProcessId child, uint32_t timeoutMs);

}  // namespace platform
