// The log entry points. Every subsystem logs through these printf-style
// functions; they all write to the engine log gLog (base/logger.h). A
// formatted text longer than 2047 bytes is cut to 2047 bytes.
#pragma once

#include <cstdarg>

class EngineString;

// One plain line. Also the form of the messages shown on screen elsewhere
// (the Lua host's reports): the server has no message display.
void logInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Also printed to standard output unless bSuppressScriptErrors is set.
void logScriptError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "WARNING: %s", every time (also the displayed warnings).
void logWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "WARNING: %s", the first time that exact text occurs in the process.
void logWarningOnce(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same two for what the operator must see at once (an option not
// taken, a service that did not start): the log line is also printed on
// the console, on a line of its own.
void logInfoOnConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logWarningOnConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
// logWarningOnce's text, also on the console the one time it is logged.
void logWarningOnceOnConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "PERFORMANCE WARNING: %s", once per text, only with bEditMode on and
// bSuppressPerformanceWarnings off.
void logPerformanceWarningOnce(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "ERROR: %s": stores the text in gFatalErrorText and raises the fatal error
// (exception code 0xE0000001), which the crash handler reports before the
// process ends (or relaunches itself). Never returns.
[[noreturn]] void fatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void raiseFatalError(const EngineString& text);
// "ERROR: %s" for a start that cannot go on and that a relaunch would not
// mend (a module file behind a link that leads out of the module folder):
// stored in gFatalErrorText and handed to the fatal error hook as
// fatalError does; then the line is logged and printed on the console, and
// the process ends through endFailedStart (base/crash.h): no crash report,
// no relaunch. Never returns.
[[noreturn]] void fatalStartError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text of the last fatal error; the crash report's exception name.
extern EngineString gFatalErrorText;

// A program that runs readers over many inputs in one process (the fuzz
// targets) installs a hook that is called with each fatal error's text,
// once gFatalErrorText holds it, and leaves by throwing; the reader's objects
// are then destroyed as the exception passes. A hook that returns lets the
// fatal error go on to the crash handler. nullptr removes the hook.
using FatalErrorHook = void (*)(const EngineString& text);
void setFatalErrorHook(FatalErrorHook hook);
// The hook installed now, or nullptr; for code that installs one for a
// while and puts the previous one back.
FatalErrorHook fatalErrorHook();
