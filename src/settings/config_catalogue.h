// The settings catalogue: one table per configuration section, listing each
// key with its type, the variable that holds it and its clamp. The
// configuration store walks these tables in catalogue order (sections by the
// byte order of their names, keys in table order) to read and write files.
#pragma once

#include <cstdint>
#include <span>

#include "settings/config_store_types.h"

class EngineString;

enum class SettingType : uint8_t {
  Int,
  UInt,
  Float,
  Bool,
  String,
  Char,
  Vec2,
  Vec3,
  IntVec2,
};

enum class ClampKind : uint8_t {
  None,
  IntRange,    // intLo..intHi
  IntChoice,   // nearest member of `choices` (ascending)
  FloatRange,  // floatLo..floatHi; NaN passes unchanged
};

struct SettingEntry {
  const char* key;
  SettingType type;
  union {
    int32_t* i;
    uint32_t* u;
    float* f;
    bool* b;
    EngineString* s;
    char* c;
    ConfigVec2* v2;
    ConfigVec3* v3;
    ConfigIntVec2* iv2;
  } value;
  ClampKind clamp = ClampKind::None;
  int32_t intLo = 0;
  int32_t intHi = 0;
  float floatLo = 0.0f;
  float floatHi = 0.0f;
  std::span<const int32_t> choices = {};
};

struct SettingSection {
  const char* name;
  std::span<const SettingEntry> entries;
};

// Table builders, one per key type; the range variants add the clamp.
constexpr SettingEntry intSetting(const char* key, int32_t& v) {
  SettingEntry e{key, SettingType::Int, {}};
  e.value.i = &v;
  return e;
}
constexpr SettingEntry intSetting(const char* key, int32_t& v, int32_t lo, int32_t hi) {
  SettingEntry e = intSetting(key, v);
  e.clamp = ClampKind::IntRange;
  e.intLo = lo;
  e.intHi = hi;
  return e;
}
constexpr SettingEntry intChoiceSetting(const char* key, int32_t& v,
                                        std::span<const int32_t> choices) {
  SettingEntry e = intSetting(key, v);
  e.clamp = ClampKind::IntChoice;
  e.choices = choices;
  return e;
}
constexpr SettingEntry uintSetting(const char* key, uint32_t& v) {
  SettingEntry e{key, SettingType::UInt, {}};
  e.value.u = &v;
  return e;
}
constexpr SettingEntry floatSetting(const char* key, float& v) {
  SettingEntry e{key, SettingType::Float, {}};
  e.value.f = &v;
  return e;
}
constexpr SettingEntry floatSetting(const char* key, float& v, float lo, float hi) {
  SettingEntry e = floatSetting(key, v);
  e.clamp = ClampKind::FloatRange;
  e.floatLo = lo;
  e.floatHi = hi;
  return e;
}
constexpr SettingEntry boolSetting(const char* key, bool& v) {
  SettingEntry e{key, SettingType::Bool, {}};
  e.value.b = &v;
  return e;
}
constexpr SettingEntry stringSetting(const char* key, EngineString& v) {
  SettingEntry e{key, SettingType::String, {}};
  e.value.s = &v;
  return e;
}
constexpr SettingEntry charSetting(const char* key, char& v) {
  SettingEntry e{key, SettingType::Char, {}};
  e.value.c = &v;
  return e;
}
constexpr SettingEntry vec2Setting(const char* key, ConfigVec2& v) {
  SettingEntry e{key, SettingType::Vec2, {}};
  e.value.v2 = &v;
  return e;
}
constexpr SettingEntry vec3Setting(const char* key, ConfigVec3& v) {
  SettingEntry e{key, SettingType::Vec3, {}};
  e.value.v3 = &v;
  return e;
}
constexpr SettingEntry intVec2Setting(const char* key, ConfigIntVec2& v) {
  SettingEntry e{key, SettingType::IntVec2, {}};
  e.value.iv2 = &v;
  return e;
}

// The 28 sections, one per catalogue file.
extern const SettingSection kBattleSection;
extern const SettingSection kBattleAiSection;
extern const SettingSection kCampaignSection;
extern const SettingSection kCampaignAiSection;
extern const SettingSection kDedicatedServerSection;
extern const SettingSection kFaceGeneratorSection;
extern const SettingSection kFakeCharacterShadowsSection;
extern const SettingSection kFloraSection;
extern const SettingSection kFontSection;
extern const SettingSection kGeneralSection;
extern const SettingSection kGraphicsSection;
extern const SettingSection kHttpSection;
extern const SettingSection kInputSection;
extern const SettingSection kItemRequirementSection;
extern const SettingSection kLogSection;
extern const SettingSection kMessagesSection;
extern const SettingSection kNetworkSection;
extern const SettingSection kParticleSystemsSection;
extern const SettingSection kPhysicsSection;
extern const SettingSection kPostFxSection;
extern const SettingSection kProfilingSection;
extern const SettingSection kReflectionsSection;
extern const SettingSection kSceneSection;
extern const SettingSection kServerListSection;
extern const SettingSection kShadowMapSection;
extern const SettingSection kSoundSection;
extern const SettingSection kTerrainGeneratorSection;
extern const SettingSection kThreadsSection;

// All sections in catalogue order.
std::span<const SettingSection* const> settingCatalogue();

// The entry of a key, or nullptr. Names are case-sensitive.
const SettingEntry* findSetting(const char* section, const char* key);
