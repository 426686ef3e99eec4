// The configuration loader: any file read as the engine configuration leaves
// every clamped setting inside its range (a NaN float passes a range
// unchanged), and the settings go back to their built-in values before the
// next input so that each input is judged alone.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "settings/config.h"
#include "settings/config_catalogue.h"
#include "settings/config_store.h"
#include "settings/ini_document.h"

namespace {

// Every setting's bytes as they were before the first input.
struct Defaults {
  Defaults() {
    for (const SettingSection* section : settingCatalogue())
      for (const SettingEntry& e : section->entries) values.push_back(save(e));
  }
  struct Value {
    int32_t i = 0;
    uint32_t u = 0;
    float f = 0;
    bool b = false;
    EngineString s;
    char c = 0;
    ConfigVec2 v2{};
    ConfigVec3 v3{};
    ConfigIntVec2 iv2{};
  };
  static Value save(const SettingEntry& e) {
    Value v;
    switch (e.type) {
      case SettingType::Int: v.i = *e.value.i; break;
      case SettingType::UInt: v.u = *e.value.u; break;
      case SettingType::Float: v.f = *e.value.f; break;
      case SettingType::Bool: v.b = *e.value.b; break;
      case SettingType::String: v.s = *e.value.s; break;
      case SettingType::Char: v.c = *e.value.c; break;
      case SettingType::Vec2: v.v2 = *e.value.v2; break;
      case SettingType::Vec3: v.v3 = *e.value.v3; break;
      case SettingType::IntVec2: v.iv2 = *e.value.iv2; break;
    }
    return v;
  }
  void restore() const {
    size_t k = 0;
    for (const SettingSection* section : settingCatalogue()) {
      for (const SettingEntry& e : section->entries) {
        const Value& v = values[k++];
        switch (e.type) {
          case SettingType::Int: *e.value.i = v.i; break;
          case SettingType::UInt: *e.value.u = v.u; break;
          case SettingType::Float: *e.value.f = v.f; break;
          case SettingType::Bool: *e.value.b = v.b; break;
          case SettingType::String: *e.value.s = v.s; break;
          case SettingType::Char: *e.value.c = v.c; break;
          case SettingType::Vec2: *e.value.v2 = v.v2; break;
          case SettingType::Vec3: *e.value.v3 = v.v3; break;
          case SettingType::IntVec2: *e.value.iv2 = v.iv2; break;
        }
      }
    }
  }
  std::vector<Value> values;
};

bool insideClamp(const SettingEntry& e) {
  switch (e.clamp) {
    case ClampKind::None:
      return true;
    case ClampKind::IntRange:
      return *e.value.i >= e.intLo && *e.value.i <= e.intHi;
    case ClampKind::IntChoice:
      return std::find(e.choices.begin(), e.choices.end(), *e.value.i) != e.choices.end();
    case ClampKind::FloatRange:
      return std::isnan(*e.value.f) || (*e.value.f >= e.floatLo && *e.value.f <= e.floatHi);
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Defaults defaults;
  defaults.restore();
  gEngineConfig.clear();
  const std::string path = fuzz::writeInput("zvk_config.ini", fuzz::asText(data, size));
  readEngineConfig(EngineString(path.c_str()));
  for (const SettingSection* section : settingCatalogue())
    for (const SettingEntry& e : section->entries)
      fuzz::require(insideClamp(e), "a clamped setting lies in its range");
  fuzz::require(gNumGroups == iNumPlayersLimit + 1, "the group count follows the player limit");
  return 0;
}
