/*
 * Opens the compatibility file, filters its lines into the caller's vector and applies them one by
 * one, in file order, to the module options.
 */
#include "settings/compatibility.h"

#include "base/line_file_reader.h"
#include "base/log.h"

void runCompatibilityStep(std::vector<EngineString>& compatibilityIniLines, IniDocument& moduleOptions,
                          ResourceFileLoader loadResource) {
  logInfo("Module is not compatible with Tolvark, module will load all new compatibility resources.");
  LineFileReader reader(EngineString("tolvark_compatibility.ini"));
  // Returning here leaves compatibilityIniLines and moduleOptions as the caller passed them.
  if (!reader.is_open()) {
    logInfo("Could not load compatibility resources!");
    return;
  }
  logInfo("Loading compatibility resources:");
  std::vector<EngineString> raw = reader.readAllLines();
  keepUsableLines(raw, compatibilityIniLines);
  for (const EngineString& line : compatibilityIniLines) {
    applyModuleIniLine(line, moduleOptions, loadResource);
  }
  reader.close();
}
