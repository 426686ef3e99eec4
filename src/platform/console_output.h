// The console's output: everything the server shows on its console goes
// through consoleWrite, to standard output or, in tests, to a sink.
#pragma once

#include <functional>
#include <string_view>

namespace platform {

// Writes text to the console as it is (and flushes it).
void consoleWrite(std::string_view text);
void consolePrint(const char* text);

// Writes text as a line of its own: a line break first when the console's
// last output did not end one (a prompt, the start-up's dots), then the text
// and a line break, in one write.
void consoleLine(std::string_view text);
// True when nothing was written yet or the last output ended a line.
bool consoleAtLineStart();

// Sends all console output to the sink instead of standard output (tests);
// an empty function restores standard output.
void setConsoleSink(std::function<void(std::string_view)> sink);

}  // namespace platform

// The console output is used throughout the program under its plain names.
using platform::consolePrint;
using platform::consoleAtLineStart;
using platform::consoleLine;
using platform::consoleWrite;
using platform::setConsoleSink;
