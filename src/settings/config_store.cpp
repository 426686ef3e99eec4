#include "settings/config_store.h"

#include <cstdint>
#include <cstdlib>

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

void readSetting(const char* section, const SettingEntry& e) {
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

void setupEngineConfig(const ConfigFiles& files) {
  if (!platform::fileExists(files.engineConfigPath.view()) &&
      platform::fileExists(files.engineTemplatePath.view())) {
    platform::copyFile(files.engineTemplatePath.view(), files.engineConfigPath.view(), false);
  }
  readEngineConfig(files.engineConfigPath);
  writeEngineConfig(files.engineConfigPath);

  if (platform::fileExists(files.moduleTemplatePath.view())) {
    platform::copyFile(files.moduleTemplatePath.view(), files.moduleConfigPath.view(), true);
  } else {
    platform::removeFile(files.moduleConfigPath.view());
  }
  readEngineConfig(files.moduleConfigPath);

  if (!files.extraConfigPath.empty()) readEngineConfig(files.extraConfigPath);
}

void saveEngineConfig(const ConfigFiles& files) {
  writeEngineConfig(files.engineConfigPath);
  writeEngineConfig(files.moduleConfigPath);
  if (!files.extraConfigPath.empty()) writeEngineConfig(files.extraConfigPath);
}
