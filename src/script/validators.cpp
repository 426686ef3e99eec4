/*
 * Holds the out-of-line refusals behind the inline id checks, and two full checks, of a config
 * flag and of a file path, that report a script error before answering false.
 */
#include "script/validators.h"

#include <string_view>

#include "base/engine_string.h"
#include "script/registers.h"
#include "script/script_error.h"
#include "settings/config.h"

bool refuseId(int32_t id, const char* message) {
  reportScriptError(message, id);
  return false;
}

bool refuseRegisterId(int32_t id) {
  reportScriptError("Invalid Register ID: %d", id);
  return false;
}

static_assert(kRegisterCount == 128, "checkRegisterId tests against 128");

bool checkCompatibilityBreakAllowed() {
  if (bBreakTolvarkCompatibility) return true;
  reportScriptError("Operation requires bBreakTolvarkCompatibility=true in config");
  return false;
}

bool checkFilePath(EngineString& name) {
  if (name.view().find_first_of("<>:\"/\\|?*") != std::string_view::npos) {
    reportScriptError("invalid character in file path");
    return false;
  }
  // Stripping dots can expose blanks: " . a" becomes ". a", then " a", and the last trim leaves
  // "a".
  name.trim();
  name.stripLeadingDots();
  name.trim();
  if (name.empty()) {
    reportScriptError("invalid empty file path");
    return false;
  }
  return true;
}
