// module.ini: the module's own settings file, one "key=value" per line, cut
// at its first '#' and trimmed. It holds three kinds of lines:
//   - resource lines (load_resource, load_resource_nofast, load_mod_resource,
//     load_module_resource), which load resource files at once;
//   - version keys, which set the module version globals below;
//   - legacy keys (settings/legacy_keys.h), which, while [General]
//     bLoadModuleIniOptions is set, write engine settings into the module
//     options document. That document is saved to module_config.ini at the
//     end and the configuration is read again from it, so the overrides pass
//     the same clamps as configured values, and the operator's settings
//     (settings/config_catalogue.h) keep the operator's values.
// A module not declared compatible with Tolvark also gets the lines of
// "tolvark_compatibility.ini" (settings/compatibility.h).
//
// The start-up order: readGameVariables (settings/game_variables.h), which
// also opens the module options document; readModuleIniLines; then
// applyModuleIniLines. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "base/engine_string.h"

class IniDocument;

// The version keys' variables; none of them enters module_config.ini.
extern int32_t gModuleVersion;                     // module_version, 0
extern int32_t gCompatibleModuleVersion;           // compatible_module_version, 0
extern int32_t gCompatibleSavegameModuleVersion;   // compatible_savegame_module_version, 0
extern int32_t gCompatibleMultiplayerVersionNo;    // compatible_multiplayer_version_no, 1157
extern bool gModuleCompatibleWithTolvark;          // compatible_with_tolvark; never reset

// The resource manager's loader (name, common flag, retry flag) -> found.
// The start-up passes the resource subsystem's loadResourceFile.
using ResourceFileLoader = bool (*)(const EngineString& name, bool common, bool retry);

// The usable lines of an ini file read line by line: each line cut before
// its first '#', trimmed, and kept when anything remains. A missing file
// gives no lines. False when the file could not be opened.
bool readIniLines(const EngineString& path, std::vector<EngineString>& lines);

// Replaces lines with the usable ones of rawLines (the rule above).
void keepUsableLines(std::vector<EngineString>& rawLines, std::vector<EngineString>& lines);

// Fills lines from gModulePath + "module.ini", read whole up to
// kMaxModuleIniBytes (a larger file gives the warning "<path> is larger than
// 4194304 bytes" and is not read). False when that file could not be read.
inline constexpr int64_t kMaxModuleIniBytes = int64_t{4} << 20;
bool readModuleIniLines(std::vector<EngineString>& lines);

// Applies one line: split at its first '=' (a line without one is all key),
// key and value trimmed, the key matched exactly. Resource lines and version
// keys always act; legacy keys only while bLoadModuleIniOptions is set.
// Any other key is ignored.
void applyModuleIniLine(const EngineString& line, IniDocument& moduleOptions,
                        ResourceFileLoader loadResource);

// The whole module.ini step after the lines are read: resets the version
// globals (gModuleCompatibleWithTolvark excepted), applies every module.ini
// line, runs the compatibility step when the module is not compatible, and,
// while bLoadModuleIniOptions is set, writes moduleOptions to
// makeModuleConfigPath(), empties it and reads the configuration again from
// that file (readModuleConfig: an operator's setting it names keeps its
// value).
void applyModuleIniLines(const std::vector<EngineString>& moduleIniLines,
                         std::vector<EngineString>& compatibilityIniLines, IniDocument& moduleOptions,
                         ResourceFileLoader loadResource);
