// The list of catalogue sections and the derived values of the settings.
#include "settings/config_catalogue.h"

#include <cstring>

#include "base/engine_string.h"
#include "settings/config.h"
#include "settings/ini_document.h"

// Joins the per-section setting tables into one ordered list, which the configuration store walks
// to load and save values, and looks entries up by section and key. Script reads use that lookup
// to withhold secrets before asking the engine configuration for text. Both counts here are
// starting values that readEngineConfig derives again from the loaded settings: a player limit of
// 250 gives 251 groups.
int32_t gNumGroups = 251;
// Becomes 29 after a configuration read that leaves bCanCrouch set.
int32_t gNumReplicatedAgentFields = 28;

namespace {

// Sections in the byte order of their names: the order in which the store
// reads and writes them.
constexpr const SettingSection* kSections[] = {
    &kBattleSection,
    &kBattleAiSection,
    &kCampaignSection,
    &kCampaignAiSection,
    &kDedicatedServerSection,
    &kFaceGeneratorSection,
    &kFakeCharacterShadowsSection,
    &kFloraSection,
    &kFontSection,
    &kGeneralSection,
    &kGraphicsSection,
    &kHttpSection,
    &kInputSection,
    &kItemRequirementSection,
    &kLogSection,
    &kMessagesSection,
    &kNetworkSection,
    &kParticleSystemsSection,
    &kPhysicsSection,
    &kPostFxSection,
    &kProfilingSection,
    &kReflectionsSection,
    &kSceneSection,
    &kServerListSection,
    &kShadowMapSection,
    &kSoundSection,
    &kTerrainGeneratorSection,
    &kThreadsSection,
};

}  // namespace

std::span<const SettingSection* const> settingCatalogue() { return kSections; }

const SettingEntry* findSetting(const char* section, const char* key) {
  for (const SettingSection* s : kSections) {
    if (std::strcmp(s->name, section) != 0) continue;
    for (const SettingEntry& e : s->entries) {
      if (std::strcmp(e.key, key) == 0) return &e;
    }
    // Section names must be unique, since later tables are not tried after a match.
    return nullptr;
  }
  return nullptr;
}

EngineString configTextForScript(const char* section, const char* key) {
  const SettingEntry* entry = findSetting(section, key);
  // A secret reads the same as a missing key, while a name without an entry still goes to the
  // document.
  if (entry != nullptr && entry->owner == SettingOwner::Secret) return EngineString();
  return getConfigString(section, key, EngineString());
}
