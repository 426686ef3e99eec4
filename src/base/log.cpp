// Temporary bodies of the log entry points: they print to standard error
// until the engine logger replaces this file.
#include "base/log.h"

#include <cstdio>
#include <cstdlib>

#include "base/engine_string.h"

namespace {
void emit(const char* prefix, const char* format, va_list args) {
  char buf[2048];
  std::vsnprintf(buf, sizeof(buf), format, args);
  std::fprintf(stderr, "%s%s\n", prefix, buf);
}
}  // namespace

#define TOLVARK_LOG_BODY(prefix) \
  va_list args;                  \
  va_start(args, format);        \
  emit(prefix, format, args);    \
  va_end(args)

void logInfo(const char* format, ...) { TOLVARK_LOG_BODY(""); }
void logDisplayMessage(const char* format, ...) { TOLVARK_LOG_BODY(""); }
void logScriptError(const char* format, ...) { TOLVARK_LOG_BODY(""); }
void logWarning(const char* format, ...) { TOLVARK_LOG_BODY("WARNING: "); }
void logWarningDisplayed(const char* format, ...) { TOLVARK_LOG_BODY("WARNING: "); }
void logWarningOnce(const char* format, ...) { TOLVARK_LOG_BODY("WARNING: "); }
void logPerformanceWarningOnce(const char*, ...) {}
void fatalError(const char* format, ...) {
  TOLVARK_LOG_BODY("ERROR: ");
  std::exit(3);
}
void raiseFatalError(const EngineString& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::exit(3);
}
