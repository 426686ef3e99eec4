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

// Gives the process (its main thread, called from it) the name of the
// program that programWord names: its last path part, at most 15 bytes, as
// `ps`, `top` and `pgrep` show it. The system names a process after the path
// it was started from, which for a relaunch through /proc/self/exe is "exe".
void nameProcessAfterProgram(const std::string& programWord);

// The full path the running executable was started from (from
// /proc/self/exe), also when the file there has been removed or replaced
// since; empty when it cannot be read.
std::string executablePath();

// The program's path for every relaunch, taken once at the start of the
// process from its first word (argv[0]): an absolute one with its links
// resolved, or as it stands when no file is there (a relaunch of the
// running image whose file had gone); any other (a name found on PATH, a
// relative path) gives way to /proc/self/exe as it reads at that moment.
// Fixed from then on, so that renaming the running program aside (an
// update that keeps the old file) leaves the path where the new one is
// put: a relaunch starts the file at this path, with this path as its
// first word. Called first thing on the main thread.
void recordProgramPath(const char* firstWord);
// The path recordProgramPath took; executablePath() when it was not called.
std::string programPath();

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
// pending alarm, no inherited descriptor beyond the standard three but the
// lock file's (lockFileForThisProcess), no
// blocked signal but the stop signals, which wait until the new image's
// handlers are in place (keepStopSignalsBlockedForExec). Returns only when
// the exec failed.
void replaceProcess(const std::string& executable, const std::string& programName,
                    const std::vector<std::string>& arguments);

// An exclusive lock that one process at a time holds on a file (a folder's
// lock file): flock on the file, made 0600 when missing. The file is opened
// without following a link, without blocking, and only when it is a regular
// file. The lock is held until the process ends or dies; a program that
// replaces this process in place (replaceProcess, crashReplaceProcess) gets
// the descriptor and keeps the lock: its descriptor number is passed in the
// environment (kInheritedLockVariable), and the new image takes it over when
// it is still the file at the name. The holder writes its process id into
// the file.
inline constexpr char kInheritedLockVariable[] = "TOLVARK_FOLDER_LOCK_FD";
enum class ProcessLockState {
  kTaken,
  // Another open file holds the lock.
  kHeldElsewhere,
  // Something is at the name that cannot be locked: a link, a folder, a
  // FIFO, or a file this process may not open (error says which).
  kRefused,
  // Nothing is at the name and the file cannot be made there (error says
  // why, e.g. a folder the process may not write).
  kFailed,
};
struct ProcessLock {
  ProcessLockState state = ProcessLockState::kFailed;
  // kHeldElsewhere: the holder's process id as the system's lock table
  // (/proc/locks) names it; 0 when it cannot be told.
  int64_t holder = 0;
  // kRefused: what is wrong with the file, as a phrase that follows its
  // name ("is a symbolic link", "is not a regular file", "cannot be opened:
  // Permission denied"); kFailed: the system's text ("Permission denied").
  std::string error;
  // kTaken: the lock was the one that the image before this one held (a
  // relaunch in place) rather than taken anew.
  bool inherited = false;
};
ProcessLock lockFileForThisProcess(const std::string& nativePath);

// The process that holds the lock on the file at nativePath (taken by
// lockFileForThisProcess in that process), as the system's lock table names
// it; 0 when no process holds it or the holder cannot be told. Takes no
// lock itself.
int64_t lockFileHolder(const std::string& nativePath);

// Empties the lock file, so that it names no process once this one has
// stopped; the lock itself stays until the process ends.
void clearLockFileHolder();

// The lock file's descriptor that replacing this process keeps open; -1 for
// none. Safe in a signal handler.
int lockDescriptorKeptThroughExec();

// Waits until the child ends or timeoutMs passes (0: no limit), then ends
// the child with SIGKILL when it still runs, and reaps it. A process that is
// not a child of this one is never signalled.
void waitOrKillChild(ProcessId child, uint32_t timeoutMs);

}  // namespace platform
