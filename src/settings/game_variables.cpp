#include "settings/game_variables.h"

#include <string>

#include "base/log.h"
#include "base/paths.h"
#include "settings/config.h"
#include "settings/ini_document.h"
#include "settings/legacy_keys.h"

ScriptDictionary gGameVariables;

namespace {

float gameVariableNumber(const char* key) {
  const EngineString* value = gGameVariables.findValue(EngineString(key));
  return value == nullptr ? 0.0f : readLegacyNumber(value->c_str());
}

// One game_variables.txt read over gGameVariables. It is a module's file
// read at every start: a link that leads out, a place scripts write (where
// a script could leave a sparse file of gigabytes or a FIFO for the next
// start) or a size past the limit is refused, and the file skipped.
void readGameVariablesFile(const EngineString& path) {
  std::string text;
  if (readGameFile(path.view(), kMaxGameVariablesBytes, text) == 0) {
    gGameVariables.readText(text);
    return;
  }
  if (!lastFileRefusal().empty()) {
    warnFileRefusal();
    return;
  }
  const std::string reason = unreadableGameFileReason();
  if (!reason.empty()) logWarningOnceOnConsole("Cannot read %s: %s; it is skipped", path.c_str(), reason.c_str());
}

}  // namespace

void readGameVariables(IniDocument& moduleOptions) {
  gGameVariables.clear();
  if (!gModuleName.equals("Heartland")) readGameVariablesFile(EngineString("Modules\\Heartland\\game_variables.txt"));
  readGameVariablesFile(EngineString::concatCString(gModulePath, "game_variables.txt"));

  if (!bLoadModuleIniOptions) return;
  moduleOptions.parseFile(makeModuleConfigPath());
  ConfigVec3 offset;
  offset.x = gameVariableNumber("musket_left_hand_x_dif");
  offset.y = gameVariableNumber("musket_left_hand_y_dif");
  offset.z = gameVariableNumber("musket_left_hand_z_dif");
  setConfigVec3(moduleOptions, "Battle", "vStickItemToLeftHandOffset", offset);
}
