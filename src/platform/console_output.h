// The console's output: everything the server shows on its console goes
// through consoleWrite, to standard output or, in tests, to a sink.
#pragma once

#include <functional>
#include <string_view>

namespace platform {

// Writes text to the console as it is (and flushes it).
void consoleWrite(std::string_view text);
void consolePrint(const char* text);

// Sends all console output to the sink instead of standard output (tests);
// an empty function restores standard output.
void setConsoleSink(std::function<void(std::string_view)> sink);

}  // namespace platform

// The console output is used throughout the program under its plain names.
using platform::consolePrint;
using platform::consoleWrite;
using platform::setConsoleSink;
