// Starting programs, relaunching this one, stopping a child, naming threads.
// Programs are always started from an argument vector, never through a shell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class EngineString;

// The full path of the program's own executable file.
EngineString executablePath();

// The words of a command-line text as an argument vector: the text is split
// at every blank, keeping empty pieces (the receiving program joins its
// arguments with single blanks again); an empty text gives no argument.
std::vector<std::string> splitArguments(const EngineString& text);

// Starts the program at path with the given arguments as a child process
// (its descriptors are not inherited) and returns its process id, or -1.
// The caller does not wait.
int64_t launchProcess(const EngineString& path, const std::vector<std::string>& arguments);

// Replaces this process with a fresh copy of the program (/proc/self/exe)
// started with the given arguments. Every descriptor beyond the standard
// three is closed on exec. Returns only when the exec failed.
void relaunchSelf(const std::vector<std::string>& arguments);

// The record of waitAndKillProcess: a child and a time-out in milliseconds
// (0: no limit).
struct WaitAndKillRecord {
  int64_t process = -1;
  uint32_t timeoutMs = 0;
};

// Thread body: waits until the child ends or the time-out passes, then ends
// the child (when it still runs) and frees the record.
void waitAndKillProcess(WaitAndKillRecord* record);

// Names the calling thread ("Main Thread", "Network Server Thread", ...).
void setThreadName(const char* name);
