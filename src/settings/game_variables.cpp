#include "settings/game_variables.h"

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

}  // namespace

void readGameVariables(IniDocument& moduleOptions) {
  gGameVariables.clear();
  if (!gModuleName.equals("Heartland")) {
    gGameVariables.loadText(EngineString("Modules\\Heartland\\game_variables.txt"));
  }
  gGameVariables.loadText(EngineString::concatCString(gModulePath, "game_variables.txt"));

  if (!bLoadModuleIniOptions) return;
  moduleOptions.parseFile(makeModuleConfigPath());
  ConfigVec3 offset;
  offset.x = gameVariableNumber("musket_left_hand_x_dif");
  offset.y = gameVariableNumber("musket_left_hand_y_dif");
  offset.z = gameVariableNumber("musket_left_hand_z_dif");
  setConfigVec3(moduleOptions, "Battle", "vStickItemToLeftHandOffset", offset);
}
