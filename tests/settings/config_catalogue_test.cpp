#include "settings/config_catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "base/engine_string.h"
#include "settings/config.h"

namespace {

char prefixOf(SettingType type) {
  switch (type) {
    case SettingType::Int: return 'i';
    case SettingType::UInt: return 'u';
    case SettingType::Float: return 'f';
    case SettingType::Bool: return 'b';
    case SettingType::String: return 's';
    case SettingType::Char: return 'c';
    case SettingType::Vec2:
    case SettingType::Vec3:
    case SettingType::IntVec2: return 'v';
  }
  return '?';
}

const void* variableOf(const SettingEntry& e) {
  switch (e.type) {
    case SettingType::Int: return e.value.i;
    case SettingType::UInt: return e.value.u;
    case SettingType::Float: return e.value.f;
    case SettingType::Bool: return e.value.b;
    case SettingType::String: return e.value.s;
    case SettingType::Char: return e.value.c;
    case SettingType::Vec2: return e.value.v2;
    case SettingType::Vec3: return e.value.v3;
    case SettingType::IntVec2: return e.value.iv2;
  }
  return nullptr;
}

TEST(ConfigCatalogueTest, HoldsEveryKeyOnceInSortedSectionsWithMatchingTypes) {
  auto sections = settingCatalogue();
  ASSERT_EQ(sections.size(), 28u);
  size_t total = 0;
  std::set<std::string> keys;
  std::set<const void*> variables;
  const char* previous = "";
  for (const SettingSection* section : sections) {
    EXPECT_LT(std::strcmp(previous, section->name), 0) << section->name;
    previous = section->name;
    for (const SettingEntry& e : section->entries) {
      ++total;
      EXPECT_TRUE(keys.insert(e.key).second) << "duplicate key " << e.key;
      EXPECT_TRUE(variables.insert(variableOf(e)).second) << "shared variable " << e.key;
      EXPECT_EQ(e.key[0], prefixOf(e.type)) << e.key;
      switch (e.clamp) {
        case ClampKind::IntRange:
          EXPECT_EQ(e.type, SettingType::Int) << e.key;
          EXPECT_LE(e.intLo, e.intHi) << e.key;
          break;
        case ClampKind::FloatRange:
          EXPECT_EQ(e.type, SettingType::Float) << e.key;
          EXPECT_LE(e.floatLo, e.floatHi) << e.key;
          break;
        case ClampKind::IntChoice:
          EXPECT_EQ(e.type, SettingType::Int) << e.key;
          ASSERT_FALSE(e.choices.empty()) << e.key;
          for (size_t i = 1; i < e.choices.size(); ++i) {
            EXPECT_LT(e.choices[i - 1], e.choices[i]) << e.key;
          }
          break;
        case ClampKind::None:
          break;
      }
    }
  }
  EXPECT_EQ(total, 528u);
  EXPECT_EQ(keys.size(), 528u);
}

TEST(ConfigCatalogueTest, SectionSizesMatchTheCatalogue) {
  const std::pair<const char*, size_t> expected[] = {
      {"Battle", 160}, {"BattleAi", 6}, {"Campaign", 45}, {"CampaignAi", 2},
      {"DedicatedServer", 16}, {"General", 36}, {"Http", 6}, {"ItemRequirement", 28},
      {"Log", 5}, {"Network", 27}, {"Profiling", 2}, {"ServerList", 3}, {"Threads", 16},
  };
  for (const auto& [name, count] : expected) {
    const SettingSection* found = nullptr;
    for (const SettingSection* s : settingCatalogue()) {
      if (std::strcmp(s->name, name) == 0) found = s;
    }
    ASSERT_NE(found, nullptr) << name;
    EXPECT_EQ(found->entries.size(), count) << name;
  }
}

TEST(ConfigCatalogueTest, FindsSettingsByExactSectionAndKey) {
  const SettingEntry* port = findSetting("Network", "iServerPort");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->value.i, &iServerPort);
  EXPECT_EQ(findSetting("network", "iServerPort"), nullptr);
  EXPECT_EQ(findSetting("Network", "iserverport"), nullptr);
  EXPECT_EQ(findSetting("Battle", "iServerPort"), nullptr);
  const SettingEntry* aniso = findSetting("Graphics", "iAnisotropicFiltering");
  ASSERT_NE(aniso, nullptr);
  EXPECT_EQ(aniso->clamp, ClampKind::IntChoice);
  EXPECT_EQ(aniso->choices.size(), 5u);
}

TEST(ConfigCatalogueTest, DefaultsBeforeAnyFileIsRead) {
  EXPECT_EQ(iServerPort, 7240);
  EXPECT_EQ(iNumPlayersLimit, 250);
  EXPECT_EQ(gNumGroups, 251);
  EXPECT_EQ(gNumReplicatedAgentFields, 28);
  EXPECT_EQ(iMaxFrameRate, 90);
  EXPECT_EQ(iMultiplayerEventForAnnounce, 111);
  EXPECT_EQ(fBattleSize, 0.3422f);
  EXPECT_EQ(fMapCameraMaxElevation, 1.5707964f);
  EXPECT_EQ(uFakeCharacterShadowColor, 0xFF000915u);
  EXPECT_EQ(cLogSeparatorChar, ',');
  EXPECT_EQ(vStickItemToLeftHandOffset.y, -0.37f);
  EXPECT_EQ(vConsoleWindowSize.x, -1);
  EXPECT_EQ(vNotificationMessagesPosition.x, 0.0005f);
  EXPECT_EQ(sCoreResources,
            "core_shaders,core_textures,core_materials,core_ui_meshes,core_pictures,"
            "core_physics_materials");
  EXPECT_EQ(sLogPath, "zvk_log.txt");
  EXPECT_EQ(sRCONServerPassword, "plinzo");
  EXPECT_EQ(sMasterServerUrl, "https://master.tolvark.invalid/");
  EXPECT_TRUE(sStoragePath.empty());
  EXPECT_FALSE(sModuleDownloadUrl.empty());
}

}  // namespace
