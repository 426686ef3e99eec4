#include "settings/config_store.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "platform/bounded_read.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "settings/config.h"
#include "settings/config_catalogue.h"
#include "settings/ini_document.h"

namespace {

// The allowed value nearest to `value`; the earlier member wins a tie.
int32_t nearestChoice(int32_t value, std::span<const int32_t> choices) {
  int32_t best = choices.front();
  int64_t bestDistance = INT64_MAX;
  for (int32_t choice : choices) {
    int64_t distance = static_cast<int64_t>(value) - choice;
    if (distance < 0) distance = -distance;
    if (distance < bestDistance) {
      best = choice;
      bestDistance = distance;
    }
  }
  return best;
}

int32_t clampInt(const SettingEntry& e, int32_t value) {
  switch (e.clamp) {
    case ClampKind::IntRange:
      if (value < e.intLo) return e.intLo;
      if (value > e.intHi) return e.intHi;
      return value;
    case ClampKind::IntChoice:
      return nearestChoice(value, e.choices);
    default:
      return value;
  }
}

float clampFloat(const SettingEntry& e, float value) {
  if (e.clamp != ClampKind::FloatRange) return value;
  // Comparisons with NaN are false: NaN passes unchanged.
  if (value < e.floatLo) return e.floatLo;
  if (value > e.floatHi) return e.floatHi;
  return value;
}

// Whether the text holds a number where its type's conversion looks for
// one: after leading blanks and a sign, a decimal digit (a whole number), a
// hexadecimal digit (an unsigned one), or whatever strtod takes ("1.5",
// ".5", "1e3", "inf", "nan"). A number followed by other text reads as the
// number ("60fps" is 60, an inline "; note" after it changes nothing); text
// without one would read as 0 whatever it meant ("maybe", "abc").
bool holdsNumber(const char* text, SettingType type) {
  if (type == SettingType::Float) {
    char* end = nullptr;
    std::strtod(text, &end);
    return end != text;
  }
  const char* p = text;
  while (*p == ' ' || (*p >= 9 && *p <= 13)) ++p;
  if (*p == '+' || *p == '-') ++p;
  const char c = *p;
  if (c >= '0' && c <= '9') return true;
  return type == SettingType::UInt && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// Whether the text reads as a value of the setting's type. An empty text
// is read as 0 or false, as a key given without a value always is; texts
// and characters read from any text, and the vectors keep the getters'
// reading of their components.
bool readsAsSettingType(const EngineString& text, SettingType type) {
  if (text.empty()) return true;
  switch (type) {
    case SettingType::Bool:
      return boolWord(text) >= 0 || holdsNumber(text.c_str(), SettingType::Int);
    case SettingType::Int:
    case SettingType::UInt:
    case SettingType::Float:
      return holdsNumber(text.c_str(), type);
    default:
      return true;
  }
}

const char* settingTypeText(SettingType type) {
  switch (type) {
    case SettingType::Bool: return "a boolean (true, false, yes, no, on, off or a number)";
    case SettingType::Int: return "a whole number";
    case SettingType::UInt: return "a hexadecimal number";
    default: return "a number";
  }
}

// The setting's value in the form the files show it.
EngineString settingValueText(const SettingEntry& e) {
  EngineString text;
  switch (e.type) {
    case SettingType::Bool: text.append(*e.value.b ? "true" : "false"); break;
    case SettingType::Int: text.appendFormat("%d", *e.value.i); break;
    case SettingType::UInt: text.appendFormat("0x%x", *e.value.u); break;
    case SettingType::Float: text.appendFormat("%f", static_cast<double>(*e.value.f)); break;
    default: break;
  }
  return text;
}

// The path of the file with the index, as the document registered it.
EngineString configFileOfIndex(int32_t index) {
  for (const auto& [path, fileIndex] : gEngineConfig.files) {
    if (fileIndex == index) return path;
  }
  return EngineString("(no file)");
}

// Notices of values that could not be read, waiting for
// reportUnreadableSettings; and the file, section, key and text of every
// one made, so that a value read again (every file read reloads all
// settings, and the module step reads its file a second time) is reported
// once.
std::vector<EngineString>& pendingSettingNotices() {
  static std::vector<EngineString> notices;
  return notices;
}
std::set<std::string>& reportedSettingNotices() {
  static std::set<std::string> reported;
  return reported;
}

// The module's configuration file (module_config.ini, rebuilt from the
// module's own template at every start); empty before setupEngineConfig.
EngineString& moduleConfigFile() {
  static EngineString path;
  return path;
}

// The settings that name a place on the disk the server writes to: a
// module's file does not set them (its template would otherwise point the
// engine log or the storage folder anywhere).
bool namesAPath(const SettingEntry& e) {
  const std::string_view key(e.key);
  return key == "sLogPath" || key == "sStoredLogDirectory" || key == "sStoragePath";
}

// True when the setting's text in the document reads as its type (or it has
// none) and, for a path, comes from a file other than the module's;
// otherwise notes it, once, and the setting keeps its value.
bool settingTextReadable(const char* section, const SettingEntry& e) {
  const IniValue* v = gEngineConfig.find(section, e.key);
  if (v == nullptr) return true;
  const EngineString file = configFileOfIndex(v->fileIndex);
  const bool moduleSetsAPath = namesAPath(e) && !moduleConfigFile().empty() && file == moduleConfigFile();
  if (!moduleSetsAPath && readsAsSettingType(v->text, e.type)) return true;
  std::string seen = file.str();
  for (const char* part : {section, e.key, v->text.c_str()}) seen.append(1, '\0').append(part);
  if (!reportedSettingNotices().insert(std::move(seen)).second) return false;
  EngineString notice;
  if (moduleSetsAPath) {
    notice.appendFormat("Setting %s in [%s] of %s: \"%s\" is a path, which a module's file does not set; it stays \"%s\"",
                        e.key, section, file.c_str(), v->text.c_str(), e.value.s->c_str());
  } else {
    notice.appendFormat("Setting %s in [%s] of %s: \"%s\" is not %s; it stays %s", e.key, section, file.c_str(),
                        v->text.c_str(), settingTypeText(e.type), settingValueText(e).c_str());
  }
  pendingSettingNotices().push_back(std::move(notice));
  return false;
}

void readSetting(const char* section, const SettingEntry& e) {
  if (!settingTextReadable(section, e)) return;
  switch (e.type) {
    case SettingType::Int:
      *e.value.i = clampInt(e, getConfigInt(section, e.key, *e.value.i));
      break;
    case SettingType::UInt:
      *e.value.u = getConfigUInt(section, e.key, *e.value.u);
      break;
    case SettingType::Float:
      *e.value.f = clampFloat(e, getConfigFloat(section, e.key, *e.value.f));
      break;
    case SettingType::Bool:
      *e.value.b = getConfigBool(section, e.key, *e.value.b);
      break;
    case SettingType::String:
      *e.value.s = getConfigString(section, e.key, *e.value.s);
      break;
    case SettingType::Char:
      *e.value.c = getConfigChar(section, e.key, *e.value.c);
      break;
    case SettingType::Vec2:
      *e.value.v2 = getConfigVec2(section, e.key, *e.value.v2);
      break;
    case SettingType::Vec3:
      *e.value.v3 = getConfigVec3(section, e.key, *e.value.v3);
      break;
    case SettingType::IntVec2:
      *e.value.iv2 = getConfigIntVec2(section, e.key, *e.value.iv2);
      break;
  }
}

void storeSetting(const char* section, const SettingEntry& e) {
  switch (e.type) {
    case SettingType::Int:
      setConfigInt(gEngineConfig, section, e.key, *e.value.i);
      break;
    case SettingType::UInt:
      setConfigUInt(gEngineConfig, section, e.key, *e.value.u);
      break;
    case SettingType::Float:
      setConfigFloat(gEngineConfig, section, e.key, *e.value.f);
      break;
    case SettingType::Bool:
      setConfigBool(gEngineConfig, section, e.key, *e.value.b);
      break;
    case SettingType::String:
      setConfigString(gEngineConfig, section, e.key, *e.value.s);
      break;
    case SettingType::Char:
      setConfigChar(gEngineConfig, section, e.key, *e.value.c);
      break;
    case SettingType::Vec2:
      setConfigVec2(gEngineConfig, section, e.key, *e.value.v2);
      break;
    case SettingType::Vec3:
      setConfigVec3(gEngineConfig, section, e.key, *e.value.v3);
      break;
    case SettingType::IntVec2:
      setConfigIntVec2(gEngineConfig, section, e.key, *e.value.iv2);
      break;
  }
}

}  // namespace

void readEngineConfig(const EngineString& path) {
  gEngineConfig.parseFile(path);
  for (const SettingSection* section : settingCatalogue()) {
    for (const SettingEntry& e : section->entries) {
      readSetting(section->name, e);
      if (e.type == SettingType::Int && e.value.i == &iNumPlayersLimit) {
        gNumGroups = iNumPlayersLimit + 1;
      }
    }
  }
  gNumReplicatedAgentFields = bCanCrouch ? 29 : 28;

  if (bDisableHighHDR) {
    if (iHighDynamicRange < 0) iHighDynamicRange = 0;
    if (iHighDynamicRange > 1) iHighDynamicRange = 1;
    // The clamped value belongs to no file, so no file ever receives it.
    gEngineConfig.value("PostFx", "iHighDynamicRange").fileIndex = -1;
  }
}

void reportUnreadableSettings() {
  std::vector<EngineString> notices = std::move(pendingSettingNotices());
  pendingSettingNotices().clear();
  for (const EngineString& notice : notices) logWarningOnConsole("%s", notice.c_str());
}

void writeEngineConfig(const EngineString& path) {
  for (const SettingSection* section : settingCatalogue()) {
    for (const SettingEntry& e : section->entries) storeSetting(section->name, e);
  }
  IniDocument onDisk;
  if (!onDisk.parseFile(path) && platform::fileExists(path.view())) {
    // Rewriting a file that could not be read would drop its other keys.
    return;
  }
  onDisk.merge(gEngineConfig.extractFile(path));
  onDisk.writeFile(path);
}

namespace {

// The module's template is a file the module ships: its last name is opened
// through the gate (no link, regular files only) and read up to
// kMaxConfigTemplateBytes, then written over the per-user copy. A template
// that is missing, or refused (its notice waits for
// reportUnreadableSettings), leaves no per-user copy.
void copyModuleTemplate(const ConfigFiles& files) {
  std::string bytes;
  const int code = platform::readGatedPathFile(platform::resolvePath(files.moduleTemplatePath.view()),
                                               kMaxConfigTemplateBytes, bytes);
  if (code == 0) {
    platform::replaceFile(files.moduleConfigPath.view(), bytes);
    return;
  }
  if (code != ENOENT) {
    EngineString notice;
    notice.appendFormat(
        "%s; it is not copied",
        platform::readRefusal(files.moduleTemplatePath.view(), kMaxConfigTemplateBytes, code).c_str());
    pendingSettingNotices().push_back(std::move(notice));
  }
  platform::removeFile(files.moduleConfigPath.view());
}

}  // namespace

void setupEngineConfig(const ConfigFiles& files) {
  if (!platform::fileExists(files.engineConfigPath.view()) &&
      platform::fileExists(files.engineTemplatePath.view())) {
    platform::copyFile(files.engineTemplatePath.view(), files.engineConfigPath.view(), false);
  }
  readEngineConfig(files.engineConfigPath);
  writeEngineConfig(files.engineConfigPath);

  moduleConfigFile().assign(files.moduleConfigPath);
  copyModuleTemplate(files);
  readEngineConfig(files.moduleConfigPath);

  if (!files.extraConfigPath.empty()) readEngineConfig(files.extraConfigPath);
}

void saveEngineConfig(const ConfigFiles& files) {
  writeEngineConfig(files.engineConfigPath);
  writeEngineConfig(files.moduleConfigPath);
  if (!files.extraConfigPath.empty()) writeEngineConfig(files.extraConfigPath);
}
