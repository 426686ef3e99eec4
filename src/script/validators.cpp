#include "script/validators.h"

#include <string_view>

#include "base/engine_string.h"
#include "script/registers.h"
#include "script/script_error.h"
#include "settings/config.h"

bool checkIdBelow(int32_t id, int32_t count, const char* message) {
  if (id >= 0 && id < count) return true;
  reportScriptError(message, id);
  return false;
}

bool checkRegisterId(int32_t id) {
  if (static_cast<uint32_t>(id) < static_cast<uint32_t>(kRegisterCount)) return true;
  reportScriptError("Invalid Register ID: %d", id);
  return false;
}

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
  name.trim();
  name.stripLeadingDots();
  name.trim();
  if (name.empty()) {
    reportScriptError("invalid empty file path");
    return false;
  }
  return true;
}
