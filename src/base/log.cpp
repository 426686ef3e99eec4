#include "base/log.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/base_settings.h"
#include "base/crash.h"
#include "base/engine_string.h"
#include "base/logger.h"
#include "platform/console_output.h"
#include "platform/init_order.h"
#include "platform/script_memory.h"

EngineString gFatalErrorText TOLVARK_INIT_ORDER(kInitLog);

namespace {

constexpr size_t kTextBufferSize = 2048;
constexpr size_t kPatternBufferSize = 2100;

// Formats into buffer (2048 bytes), cut to 2047 bytes; returns the length.
size_t formatText(char* buffer, const char* format, va_list args) {
  int n = std::vsnprintf(buffer, kTextBufferSize, format, args);
  if (n < 0) {
    buffer[0] = 0;
    return 0;
  }
  return static_cast<size_t>(n) < kTextBufferSize ? static_cast<size_t>(n) : kTextBufferSize - 1;
}

// The pattern ("WARNING: %s", ...) around an already formatted text.
size_t applyPattern(char* out, const char* prefix, const char* text) {
  int n = std::snprintf(out, kPatternBufferSize, "%s%s", prefix, text);
  if (n < 0) {
    out[0] = 0;
    return 0;
  }
  return static_cast<size_t>(n) < kPatternBufferSize ? static_cast<size_t>(n) : kPatternBufferSize - 1;
}

// A process-wide set of texts already logged. Built on first use and never
// destroyed, so that a warning logged during static destruction is safe.
struct OnceSet {
  std::mutex lock;
  std::unordered_set<std::string> texts;

  // True when the text was not in the set (it is now).
  bool insert(std::string_view text) {
    std::lock_guard<std::mutex> guard(lock);
    return texts.emplace(text).second;
  }
};

OnceSet& warningOnceSet() {
  static OnceSet* set = new OnceSet;
  return *set;
}

OnceSet& performanceWarningOnceSet() {
  static OnceSet* set = new OnceSet;
  return *set;
}

// Writes the formatted text to the log as it is, and to standard output too
// with echo set.
void writePlain(const char* format, va_list args, bool echo) {
  // Logging is the host's own step, whatever runs: its copies are the
  // host's (not on the script memory account, never refused).
  const UnchargedMemoryScope host;
  char text[kTextBufferSize];
  size_t length = formatText(text, format, args);
  gLog.write(std::string_view(text, length));
  if (echo) platform::consoleWrite(std::string(text) + "\n");
}

void writePatterned(const char* prefix, const char* format, va_list args, OnceSet* once,
                    bool onConsole = false) {
  const UnchargedMemoryScope host;
  char text[kTextBufferSize];
  formatText(text, format, args);
  char line[kPatternBufferSize];
  size_t length = applyPattern(line, prefix, text);
  std::string_view message(line, length);
  if (once && !once->insert(message)) return;
  gLog.write(message);
  if (onConsole) platform::consoleLine(message);
}

}  // namespace

void logInfo(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writePlain(format, args, false);
  va_end(args);
}

void logScriptError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writePlain(format, args, !bSuppressScriptErrors);
  va_end(args);
}

void logWarning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writePatterned("WARNING: ", format, args, nullptr);
  va_end(args);
}

void logInfoOnConsole(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writePatterned("", format, args, nullptr, true);
  va_end(args);
}

void logWarningOnConsole(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writePatterned("WARNING: ", format, args, nullptr, true);
  va_end(args);
}

void logWarningOnce(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writePatterned("WARNING: ", format, args, &warningOnceSet());
  va_end(args);
}

void logWarningOnceOnConsole(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writePatterned("WARNING: ", format, args, &warningOnceSet(), true);
  va_end(args);
}

void logPerformanceWarningOnce(const char* format, ...) {
  if (bSuppressPerformanceWarnings || !bEditMode) return;
  va_list args;
  va_start(args, format);
  writePatterned("PERFORMANCE WARNING: ", format, args, &performanceWarningOnceSet());
  va_end(args);
}

namespace {

FatalErrorHook gFatalErrorHook = nullptr;

// "ERROR: " and the formatted text.
EngineString errorLine(const char* format, va_list args) {
  char text[kTextBufferSize];
  formatText(text, format, args);
  char line[kPatternBufferSize];
  size_t length = applyPattern(line, "ERROR: ", text);
  EngineString message;
  message.assignBytes(line, static_cast<int32_t>(length));
  return message;
}

}  // namespace

void fatalError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const EngineString message = errorLine(format, args);
  va_end(args);
  raiseFatalError(message);
}

void fatalStartError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  gFatalErrorText = errorLine(format, args);
  va_end(args);
  if (gFatalErrorHook != nullptr) gFatalErrorHook(gFatalErrorText);
  gLog.write(gFatalErrorText.view());
  platform::consoleLine(gFatalErrorText.view());
  endFailedStart();
}

void setFatalErrorHook(FatalErrorHook hook) { gFatalErrorHook = hook; }
FatalErrorHook fatalErrorHook() { return gFatalErrorHook; }

void raiseFatalError(const EngineString& text) {
  gFatalErrorText = text;
  if (gFatalErrorHook != nullptr) gFatalErrorHook(text);
  raiseProgramException(kFatalErrorCode, nullptr, 0);
}
