#include "script/script_error.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/log.h"
#include "platform/console_output.h"
#include "platform/script_memory.h"
#include "settings/config.h"

bool gScriptErrorFlag = false;

void reportScriptError(const char* format, ...) {
  // Reporting is the host's own step: its texts are the host's (never
  // refused, even when the script memory account refused what the script
  // asked for).
  const UnchargedMemoryScope host;
  char message[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  if (bSuppressScriptErrors) return;

  char line[2048 + 16];
  std::snprintf(line, sizeof(line), "SCRIPT ERROR: %s", message);
  platform::consoleWrite(std::string(line) + "\n");
  logInfo("%s", line);
  gScriptErrorFlag = true;
}
