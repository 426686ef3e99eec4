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

// Whose value a setting is. A module's files (its module_config_template.ini,
// copied to module_config.ini, and its module.ini legacy keys, which are
// written into that file) set only the module's settings: the game's rules
// and look (battle, AI, campaign, item requirements, presentation), every
// setting a module.ini legacy key names, and the few of the server's
// sections that only shape the module's own game: its network protocol with
// its client scripts (bBreakTolvarkCompatibility), its announcement event
// (iMultiplayerEventForAnnounce), bServerLockFov, its download page
// (sModuleDownloadUrl, which nothing contacts), how its console-command hook
// reads its words (bAutoSplitModuleConsoleCommands) and the warnings of its
// constants files (bLuaDisableGameConstWarnings). Every other setting is
// the operator's: what the server exposes, where it writes
// and reads, what it contacts, how it is administered, and the machine's
// resources; its value comes from the built-in default, zvk_config.ini and
// the --config-path file only. A secret is the operator's and, besides, no
// script reads it (it reads as the empty text).
enum class SettingOwner : uint8_t {
  Operator,
  Module,
  Secret,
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
  // A key is the operator's unless its table marks it (moduleSets, secret).
  SettingOwner owner = SettingOwner::Operator;
  // Why a setting that a module.ini legacy key names is nonetheless the
  // operator's (operatorsBecause); nullptr for every other setting. A legacy
  // key's setting is the module's unless setting it reaches the operator's
  // secrets, ports, addresses, paths or logging, and the mark says which.
  const char* operatorsReason = nullptr;
};

// True for the operator's settings and the secrets: the ones a module's file
// does not set.
constexpr bool isOperatorsSetting(const SettingEntry& e) { return e.owner != SettingOwner::Module; }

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

// The marks: the entry is the module's to set, or a secret of the operator.
constexpr SettingEntry moduleSets(SettingEntry e) {
  e.owner = SettingOwner::Module;
  return e;
}
constexpr SettingEntry secret(SettingEntry e) {
  e.owner = SettingOwner::Secret;
  return e;
}
// The operator's, with the reason written beside the mark: for a setting a
// module.ini legacy key names, which the module would otherwise set.
constexpr SettingEntry operatorsBecause(const char* reason, SettingEntry e) {
  e.owner = SettingOwner::Operator;
  e.operatorsReason = reason;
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

// The text of [section] key in the engine configuration as a script reads
// it (operation 4226): the document's text; the empty text when the section
// or the key is missing, and for a secret. Every way a script reads the
// configuration by name goes through here.
EngineString configTextForScript(const char* section, const char* key);
