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
  IniDocument scratch;
  switch (e.type) {
    case SettingType::Int: setConfigInt(scratch, "s", "k", *e.value.i); break;
    case SettingType::UInt: setConfigUInt(scratch, "s", "k", *e.value.u); break;
    case SettingType::Float: setConfigFloat(scratch, "s", "k", *e.value.f); break;
    case SettingType::Bool: setConfigBool(scratch, "s", "k", *e.value.b); break;
    case SettingType::String: setConfigString(scratch, "s", "k", *e.value.s); break;
    case SettingType::Char: setConfigChar(scratch, "s", "k", *e.value.c); break;
    case SettingType::Vec2: setConfigVec2(scratch, "s", "k", *e.value.v2); break;
    case SettingType::Vec3: setConfigVec3(scratch, "s", "k", *e.value.v3); break;
    case SettingType::IntVec2: setConfigIntVec2(scratch, "s", "k", *e.value.iv2); break;
  }
  return scratch.value("s", "k").text;
}

// The path of the file with the index, as the document registered it.
EngineString configFileOfIndex(int32_t index) {
  for (const auto& [path, fileIndex] : gEngineConfig.files) {
    if (fileIndex == index) return path;
  }
  return EngineString("(no file)");
}

// A notice waiting for reportUnreadableSettings. An operator's setting that
// a module's file names is worded when it is reported, with the value the
// setting then holds: the --config-path file is read after the module's.
struct SettingNotice {
  EngineString text;
  const SettingEntry* entry = nullptr;
  const char* section = nullptr;
  EngineString file;
  EngineString moduleText;
};

// Notices of values that could not be read, waiting for
// reportUnreadableSettings; and the file, section, key and text of every
// one made, so that a value read again (every file read reloads all
// settings, and the module step reads its file a second time) is reported
// once.
std::vector<SettingNotice>& pendingSettingNotices() {
  static std::vector<SettingNotice> notices;
  return notices;
}
std::set<std::string>& reportedSettingNotices() {
  static std::set<std::string> reported;
  return reported;
}

void addPendingNotice(EngineString text) {
  SettingNotice notice;
  notice.text = std::move(text);
  pendingSettingNotices().push_back(std::move(notice));
}

EngineString noticeText(const SettingNotice& n) {
  if (n.entry == nullptr) return n.text;
  EngineString text;
  if (n.entry->owner == SettingOwner::Secret) {
    // A secret is never written in the clear: neither the module's text
    // (it may be the operator's own) nor the value kept.
    text.appendFormat("Setting %s in [%s] of %s: a secret (not shown) is the operator's setting, which a "
                      "module's file does not set; it stays as it was (not shown)",
                      n.entry->key, n.section, n.file.c_str());
  } else {
    text.appendFormat("Setting %s in [%s] of %s: \"%s\" is the operator's setting, which a module's file does "
                      "not set; it stays \"%s\"",
                      n.entry->key, n.section, n.file.c_str(), n.moduleText.c_str(),
                      settingValueText(*n.entry).c_str());
  }
  return text;
}

// The module's configuration file (module_config.ini: a copy of the
// module's template, then rewritten by the module.ini step); empty until
// the first module file is read.
EngineString& moduleConfigFile() {
  static EngineString path;
  return path;
}

bool isModuleConfigFile(const EngineString& path) {
  return !moduleConfigFile().empty() && path == moduleConfigFile();
}

// True when the setting's text in the document reads as its type (or it has
// none); otherwise notes it, once, and the setting keeps its value.
bool settingTextReadable(const char* section, const SettingEntry& e) {
  const IniValue* v = gEngineConfig.find(section, e.key);
  if (v == nullptr || readsAsSettingType(v->text, e.type)) return true;
  const EngineString file = configFileOfIndex(v->fileIndex);
  std::string seen = file.str();
  for (const char* part : {section, e.key, v->text.c_str()}) seen.append(1, '\0').append(part);
  if (!reportedSettingNotices().insert(std::move(seen)).second) return false;
  EngineString notice;
  notice.appendFormat("Setting %s in [%s] of %s: \"%s\" is not %s; it stays %s", e.key, section, file.c_str(),
                      v->text.c_str(), settingTypeText(e.type), settingValueText(e).c_str());
  addPendingNotice(std::move(notice));
  return false;
}

// An operator's setting's value in the document before a module's file was
// parsed into it.
struct OperatorsValue {
  const char* section;
  const SettingEntry* entry;
  bool present;
  IniValue value;
};

std::vector<OperatorsValue> operatorsValues() {
  std::vector<OperatorsValue> values;
  for (const SettingSection* section : settingCatalogue()) {
    for (const SettingEntry& e : section->entries) {
      if (!isOperatorsSetting(e)) continue;
      const IniValue* v = gEngineConfig.find(section->name, e.key);
      values.push_back({section->name, &e, v != nullptr, v != nullptr ? *v : IniValue{}});
    }
  }
  return values;
}

// After a module's file is parsed: every operator's setting that the file
// named gets its earlier value back in the document, so that the setting
// keeps the operator's value, the file never owns the key (no write-back
// gives the module's file the operator's value, nor an operator's file the
// module's) and the operator is told once a start which key it was.
void takeBackOperatorsValues(const std::vector<OperatorsValue>& before, const EngineString& path) {
  const auto file = gEngineConfig.files.find(path);
  if (file == gEngineConfig.files.end()) return;
  for (const OperatorsValue& kept : before) {
    IniValue* v = gEngineConfig.find(kept.section, kept.entry->key);
    if (v == nullptr || v->fileIndex != file->second) continue;
    if (kept.present && kept.value.fileIndex == v->fileIndex && kept.value.text == v->text) continue;
    std::string seen = "operator";
    for (const char* part : {path.c_str(), kept.section, kept.entry->key}) seen.append(1, '\0').append(part);
    if (reportedSettingNotices().insert(std::move(seen)).second) {
      SettingNotice notice;
      notice.entry = kept.entry;
      notice.section = kept.section;
      notice.file = path;
      notice.moduleText = v->text;
      pendingSettingNotices().push_back(std::move(notice));
    }
    if (kept.present) {
      *v = kept.value;
      continue;
    }
    auto section = gEngineConfig.sections.find(kept.section);
    section->second.erase(kept.entry->key);
    if (section->second.empty()) gEngineConfig.sections.erase(section);
  }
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
  if (isModuleConfigFile(path)) {
    const std::vector<OperatorsValue> before = operatorsValues();
    gEngineConfig.parseFile(path);
    takeBackOperatorsValues(before, path);
  } else {
    gEngineConfig.parseFile(path);
  }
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

void markSettingFileless(const char* section, const char* key) {
  gEngineConfig.value(section, key).fileIndex = -1;
}

void readModuleConfig(const EngineString& path) {
  moduleConfigFile().assign(path);
  readEngineConfig(path);
}

void reportUnreadableSettings() {
  std::vector<SettingNotice> notices = std::move(pendingSettingNotices());
  pendingSettingNotices().clear();
  for (const SettingNotice& notice : notices) logWarningOnConsole("%s", noticeText(notice).c_str());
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
    platform::replaceFile(files.moduleConfigPath.view(), bytes, platform::NewFileMode::kOwnerOnly);
    return;
  }
  if (code != ENOENT) {
    EngineString notice;
    notice.appendFormat(
        "%s; it is not copied",
        platform::readRefusal(files.moduleTemplatePath.view(), kMaxConfigTemplateBytes, code).c_str());
    addPendingNotice(std::move(notice));
  }
  platform::removeFile(files.moduleConfigPath.view());
}

}  // namespace

void setupEngineConfig(const ConfigFiles& files) {
  // A start names each refused value once.
  reportedSettingNotices().clear();
  if (!platform::fileExists(files.engineConfigPath.view()) &&
      platform::fileExists(files.engineTemplatePath.view())) {
    // The template is the program's, shared; the copy is the operator's
    // configuration file, where the remote console's password goes.
    platform::copyFile(files.engineTemplatePath.view(), files.engineConfigPath.view(), false,
                       platform::NewFileMode::kOwnerOnly);
  }
  readEngineConfig(files.engineConfigPath);
  writeEngineConfig(files.engineConfigPath);

  copyModuleTemplate(files);
  readModuleConfig(files.moduleConfigPath);

  if (!files.extraConfigPath.empty()) readEngineConfig(files.extraConfigPath);
}

void saveEngineConfig(const ConfigFiles& files) {
  writeEngineConfig(files.engineConfigPath);
  writeEngineConfig(files.moduleConfigPath);
  if (!files.extraConfigPath.empty()) writeEngineConfig(files.extraConfigPath);
}
