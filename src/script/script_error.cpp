#include "script/script_error.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "base/log.h"
#include "platform/console_output.h"
#include "settings/config.h"

bool gScriptErrorFlag = false;

void reportScriptError(const char* format, ...) {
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
