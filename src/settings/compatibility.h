// The compatibility step: a module that does not declare itself compatible
// with Tolvark (module.ini key compatible_with_tolvark) gets the lines of
// "tolvark_compatibility.ini", in the working folder next to "Modules" and
// "CommonRes", applied exactly like module.ini lines, after them.
#pragma once

#include <vector>

#include "settings/module_ini.h"

class IniDocument;

// Logs "Module is not compatible with Tolvark, module will load all new
// compatibility resources.", then reads the file into compatibilityIniLines
// (same line rules as module.ini) and applies every line; a missing file
// logs "Could not load compatibility resources!" and start-up goes on.
void runCompatibilityStep(std::vector<EngineString>& compatibilityIniLines, IniDocument& moduleOptions,
                          ResourceFileLoader loadResource);
