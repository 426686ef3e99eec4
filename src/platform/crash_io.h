// The system calls the crash handler makes. Each is safe in a signal
// handler at any moment: plain system calls on paths and buffers the caller
// gives, no allocation, no lock that another thread (or the interrupted
// code) may hold. Paths are native ('/' separators) and zero-terminated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// Writes all bytes (retrying short writes); nothing for fd < 0.
void crashWrite(int fd, std::string_view bytes);

void crashClose(int fd);

// The highest number a numbered file name takes (below).
inline constexpr int kMaxFileNameNumber = 999;

// Creates a file that did not exist, for writing: "<stem><tail>", or when a
// file of that name exists "<stem>_2<tail>", "<stem>_3<tail>", ... up to
// kMaxFileNameNumber, so that no file is ever replaced. number receives the
// number taken (1 for the plain name). Returns the descriptor, -1 when no
// name was free or the file cannot be created.
int crashCreateNumberedFile(std::string_view stem, std::string_view tail, int& number);

// Copies the file at from into a new file named as crashCreateNumberedFile
// names it; number receives the number taken (0 when no file was made).
bool crashCopyToNumberedFile(const char* from, std::string_view stem, std::string_view tail, int& number);

// Creates the folder and the folders above it; true when it exists after.
bool crashMakeDirectories(const char* path);

// Appends the whole file at path to fd.
void crashAppendFile(const char* path, int fd);

// Reads up to capacity - 1 bytes of the file into out and terminates them
// with a zero; returns the count (0 when the file cannot be read).
size_t crashReadFile(const char* path, char* out, size_t capacity);

// The calling thread's id (the same number as currentThreadId).
int32_t crashThreadId();

// Seconds since 1970 (UTC) of the real-time clock.
int64_t crashRealtimeSeconds();

// Sleeps about the given milliseconds.
void crashSleepMillis(int milliseconds);

// Replaces this process with the executable started with argv (argv[0]
// first, null-terminated), in the same environment: no pending alarm, no
// descriptor beyond the standard three but the lock file's
// (lockDescriptorKeptThroughExec, platform/process.h), no blocked signal but the stop
// signals (keepStopSignalsBlockedForExec, platform/signals.h). Returns only
// when the exec failed.
void crashReplaceProcess(const char* executable, char* const argv[]);

// Ends the process at once with the status: no destructor, no exit handler.
[[noreturn]] void crashExit(int status);

}  // namespace platform
