// The game variables: named values from the modules' game_variables.txt,
// the default module Heartland's file first and the running module's file
// over it, kept for the whole run in gGameVariables for the scripts. The
// server itself turns three of them into [Battle] vStickItemToLeftHandOffset.
#pragma once

#include <cstdint>

#include "settings/script_dictionary.h"

class IniDocument;

extern ScriptDictionary gGameVariables;

// The most bytes of one game_variables.txt: a file of some named values.
inline constexpr int64_t kMaxGameVariablesBytes = int64_t{8} << 20;

// Start-up, before module.ini: empties gGameVariables; reads
// "Modules\\Heartland\\game_variables.txt" unless the running module is
// Heartland (exact spelling), then gModulePath + "game_variables.txt" over
// it; a missing file adds nothing. Each is read as the module's files are
// (base/paths.h: the rules on where a module's files lie, the file gate,
// kMaxGameVariablesBytes): one that a rule refuses, or that is there but
// cannot be read, is skipped with a console warning naming the rule or the
// reason. While bLoadModuleIniOptions is set it then
// parses module_config.ini into moduleOptions and writes the musket offsets
// (musket_left_hand_x_dif, _y_dif, _z_dif; 0 when absent) into it as
// [Battle] vStickItemToLeftHandOffset.
void readGameVariables(IniDocument& moduleOptions);
