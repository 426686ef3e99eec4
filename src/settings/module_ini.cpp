/*
 * Reads module.ini into usable lines and applies them in file order. Each line is split into key
 * and value and offered to the resource keys, then the version keys, then the legacy keys; the
 * first group that knows the key ends the line. Version keys land in the globals below, legacy
 * keys in the options document handed along. Once the lines and any compatibility step are done,
 * that document goes to disk and the configuration is read back from there.
 */
#include "settings/module_ini.h"

#include <cstring>
#include <string>
#include <string_view>

#include "base/line_file_reader.h"
#include "base/log.h"
#include "base/paths.h"
#include "settings/compatibility.h"
#include "settings/config.h"
#include "settings/config_store.h"
#include "settings/ini_document.h"
#include "settings/legacy_keys.h"

int32_t gModuleVersion = 0;
int32_t gCompatibleModuleVersion = 0;
int32_t gCompatibleSavegameModuleVersion = 0;
int32_t gCompatibleMultiplayerVersionNo = 1157;
bool gModuleCompatibleWithTolvark = false;

namespace {

// Ties an integer version key to its global. A new row also needs its reset in
// applyModuleIniLines, or the value of an earlier run stays.
struct VersionKey {
  const char* key;
  int32_t* variable;
};

const VersionKey kVersionKeys[] = {
    {"module_version", &gModuleVersion},
    {"compatible_module_version", &gCompatibleModuleVersion},
    {"compatible_savegame_module_version", &gCompatibleSavegameModuleVersion},
    {"compatible_multiplayer_version_no", &gCompatibleMultiplayerVersionNo},
};

// Resource lines: true when the key is one of them (and it has acted).
bool applyResourceKey(const EngineString& key, const EngineString& value,
                      ResourceFileLoader loadResource) {
  bool common;
  if (key.equals("load_resource") || key.equals("load_resource_nofast")) {
    common = true;
    logInfo("Loading resource %s", value.c_str());
  } else if (key.equals("load_mod_resource") || key.equals("load_module_resource")) {
    common = false;
    logInfo("Loading module resource %s", value.c_str());
  } else {
    return false;
  }
  // The key counts as handled even with no loader, and the loader's result is not looked at, so a
  // failed load does not stop the remaining lines.
  if (loadResource != nullptr) loadResource(value, common, false);
  return true;
}

bool applyVersionKey(const EngineString& key, const EngineString& value) {
  if (key.equals("compatible_with_tolvark")) {
    gModuleCompatibleWithTolvark = value.toBool();
    return true;
  }
  for (const VersionKey& v : kVersionKeys) {
    if (key.equals(v.key)) {
      *v.variable = value.toInt();
      return true;
    }
  }
  return false;
}

}  // namespace

// Cuts and trims rawLines in place and moves the survivors out, so the caller's strings are spent
// afterwards. The two vectors must be distinct, because lines is emptied first. "a=1 # x" becomes
// "a=1"; a line starting with '#' vanishes.
void keepUsableLines(std::vector<EngineString>& rawLines, std::vector<EngineString>& lines) {
  lines.clear();
  for (EngineString& line : rawLines) {
    int32_t hash = line.findChar('#', 0);
    if (hash >= 0) line.setLength(hash);
    line.trim();
    if (!line.empty()) lines.push_back(std::move(line));
  }
}

bool readIniLines(const EngineString& path, std::vector<EngineString>& lines) {
  LineFileReader reader(path);
  const bool opened = reader.is_open();
  std::vector<EngineString> raw = reader.readAllLines();
  keepUsableLines(raw, lines);
  reader.close();
  return opened;
}

bool readModuleIniLines(std::vector<EngineString>& lines) {
  // module.ini is the module's: opened through the walk from the module
  // folder and the file gate (no link out, no FIFO), then split as the line
  // reader splits.
  const EngineString path = EngineString::concatCString(gModulePath, "module.ini");
  std::string text;
  const bool opened = readGameFile(path.view(), kMaxModuleIniBytes, text) == 0;
  std::vector<EngineString> raw;
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string line(rest.substr(0, end));
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.pop_back();
    raw.emplace_back(line.c_str());
    // The last line may have no '\n' to step over; without this exit npos + 1 would wrap to 0,
    // remove nothing and repeat the line forever.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  keepUsableLines(raw, lines);
  return opened;
}

void applyModuleIniLine(const EngineString& line, IniDocument& moduleOptions,
                        ResourceFileLoader loadResource) {
  EngineString key;
  EngineString value;
  int32_t eq = line.findChar('=', 0);
  if (eq < 0) {
    key = line;
  } else {
    key = line.substring(0, eq);
    value = line.substring(eq + 1, line.length());
  }
  key.trim();
  value.trim();

  if (applyResourceKey(key, value, loadResource)) return;
  if (applyVersionKey(key, value)) return;
  if (!bLoadModuleIniOptions) return;
  if (const LegacyKey* row = findLegacyKey(key.c_str())) applyLegacyKey(*row, value, moduleOptions);
}

void applyModuleIniLines(const std::vector<EngineString>& moduleIniLines,
                         std::vector<EngineString>& compatibilityIniLines, IniDocument& moduleOptions,
                         ResourceFileLoader loadResource) {
  gModuleVersion = 0;
  gCompatibleModuleVersion = 0;
  gCompatibleSavegameModuleVersion = 0;
  gCompatibleMultiplayerVersionNo = 1157;

  for (const EngineString& line : moduleIniLines) applyModuleIniLine(line, moduleOptions, loadResource);

  // Tested after the loop because compatible_with_tolvark may stand on any line, and the last one
  // decides.
  if (!gModuleCompatibleWithTolvark) {
    runCompatibilityStep(compatibilityIniLines, moduleOptions, loadResource);
  }

  if (bLoadModuleIniOptions) {
    EngineString path = makeModuleConfigPath();
    // The order matters: the document must be written before it is emptied, and the file must hold
    // the overrides before readModuleConfig reads it.
    moduleOptions.writeFile(path);
    moduleOptions.clear();
    readModuleConfig(path);
    reportUnreadableSettings();
  }
}
