#include "settings/config_catalogue.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/engine_string.h"
#include "settings/config.h"
#include "settings/legacy_keys.h"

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

// The words of a key's name after its type letter, split where a capital
// follows a small letter or begins a word after capitals: "iRCONServerPort"
// is RCON, Server, Port; "bMoreSkinsSupportForMultiplayerProfile" has no
// Port.
std::vector<std::string> nameWords(const char* key) {
  std::vector<std::string> words;
  const std::string name(key + 1);
  std::string word;
  for (size_t i = 0; i < name.size(); ++i) {
    const bool upper = std::isupper(static_cast<unsigned char>(name[i])) != 0;
    const bool startsWord =
        upper && i > 0 &&
        (std::islower(static_cast<unsigned char>(name[i - 1])) != 0 ||
         (i + 1 < name.size() && std::islower(static_cast<unsigned char>(name[i + 1])) != 0 &&
          std::isupper(static_cast<unsigned char>(name[i - 1])) != 0));
    if (startsWord && !word.empty()) {
      words.push_back(word);
      word.clear();
    }
    word += name[i];
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

const SettingEntry& entryOf(const char* section, const char* key) {
  const SettingEntry* e = findSetting(section, key);
  if (e == nullptr) {
    ADD_FAILURE() << "no setting [" << section << "] " << key;
    static const SettingEntry none{"none", SettingType::Int, {}};
    return none;
  }
  return *e;
}

// The settings of the server's own sections, or named like the operator's,
// that shape only the module's own game, with why each is the module's:
// the name rules below pass them over.
const std::map<std::pair<std::string, std::string>, const char*>& givenToTheModule() {
  static const std::map<std::pair<std::string, std::string>, const char*> given = {
      {{"Network", "bBreakTolvarkCompatibility"},
       "module.ini network_compatible: the module's own messages with its client scripts"},
      {{"General", "sModuleDownloadUrl"}, "module.ini module_download_url: the module's own page, contacted by nobody"},
      {{"Network", "iMultiplayerEventForAnnounce"}, "the event the module's client scripts show an announcement by"},
      {{"Network", "bServerLockFov"}, "the players' field of view in the module's game"},
      {{"DedicatedServer", "bAutoSplitModuleConsoleCommands"}, "how the module's own console-command hook reads its words"},
      {{"General", "bLuaDisableGameConstWarnings"}, "the warnings of the module's own constants files"},
  };
  return given;
}

// The operator's settings (which a module's file does not set) by the
// rules the marks follow, checked against every key of the catalogue: the
// sections of the server itself, and every key whose name says it is a
// password, a port, an address, a path, a URL, a log or thread switch, a
// time-out or a security switch.
TEST(ConfigCatalogueTest, TheOperatorsSettingsByTheirSectionAndName) {
  const std::set<std::string> operatorsSections = {"Network", "DedicatedServer", "Log",   "Http",
                                                   "Threads", "Profiling",       "Input"};
  const std::set<std::string> operatorsWords = {
      "Password", "Port",    "Log",      "Logs",    "Server",   "RCON",   "OGP",  "Http",
      "Secure",   "Timeout", "Threaded", "Threads", "Thread",   "Crash",  "Restart", "Suppress",
      "Storage",  "Loopback", "Spin",    "Download", "Master", "Core"};
  // A text that names a place: a path, folder, address or URL. (A switch
  // that shows a path, bShowScreenshotPath, is not one.)
  const std::set<std::string> placeWords = {"Path", "Url", "Address", "Directory", "Folder"};
  int operators = 0;
  int secrets = 0;
  for (const SettingSection* section : settingCatalogue()) {
    for (const SettingEntry& e : section->entries) {
      SCOPED_TRACE(std::string("[") + section->name + "] " + e.key);
      operators += isOperatorsSetting(e) ? 1 : 0;
      secrets += e.owner == SettingOwner::Secret ? 1 : 0;
      if (givenToTheModule().count({section->name, e.key}) != 0) {
        EXPECT_EQ(e.owner, SettingOwner::Module);
        continue;
      }
      if (operatorsSections.count(section->name) != 0) { EXPECT_TRUE(isOperatorsSetting(e)); }
      for (const std::string& word : nameWords(e.key)) {
        if (operatorsWords.count(word) != 0) { EXPECT_TRUE(isOperatorsSetting(e)) << word; }
        if (e.type == SettingType::String && placeWords.count(word) != 0) { EXPECT_TRUE(isOperatorsSetting(e)) << word; }
        // A password is a secret: no script reads it.
        if (word == "Password") { EXPECT_EQ(e.owner, SettingOwner::Secret); }
      }
    }
  }
  EXPECT_EQ(secrets, 1);
  EXPECT_GT(operators, 100);

  // Settings the rules above do not reach by name.
  const std::pair<const char*, const char*> alsoTheOperators[] = {
      {"General", "bFirstRun"},          {"General", "sCoreResources"},
      {"General", "iMaxFrameRate"},      {"General", "bLoadModuleIniOptions"},
      {"General", "sIntroVideos"},       {"Graphics", "bOnDemandTextures"},
      {"Sound", "bSound"},               {"Sound", "bMusic"},
      {"TerrainGenerator", "iMaxNumGrassInstances"}, {"TerrainGenerator", "iMaxNumFloraTypes"},
  };
  for (const auto& [section, key] : alsoTheOperators) EXPECT_TRUE(isOperatorsSetting(entryOf(section, key))) << key;
}

// The module's settings: the ones its scripts change while the game runs
// (a mark of the operator's would be a rule the scripts break anyway) and
// the game variables' one.
TEST(ConfigCatalogueTest, TheModulesSettingsTheGameItselfChanges) {
  const std::pair<const char*, const char*> setByScripts[] = {
      {"Battle", "fBattleSize"},
      {"Battle", "fDamageToFriends"},
      {"Battle", "fDamageToSelf"},
      {"Battle", "iCombatSpeed"},
      {"BattleAi", "iReduceBattleAi"},
      {"CampaignAi", "iReduceCampaignAi"},
      {"Physics", "fMaxDeltaTimeStep"},
      {"Physics", "bRagdollHeadshots"},
      {"General", "bCheatMode"},
      {"General", "bEditMode"},
      {"Battle", "bHorseFriendlyFire"},
      {"Messages", "bShowCasualties"},
      {"Battle", "bShowCrosshair"},
      {"Battle", "fMinActionProgressForAllyCollision"},
      {"Battle", "fMaxActionProgressForAllyCollision"},
      {"Battle", "fMinActionProgressForPropCollisionThrust"},
      {"Battle", "fMinActionProgressForPropCollisionSwingRight"},
      {"Battle", "fMinActionProgressForPropCollisionSwingLeft"},
      {"Battle", "fMinActionProgressForPropCollisionOverswing"},
      {"Battle", "fMaxActionProgressForPropCollisionThrust"},
      {"Battle", "fMaxActionProgressForPropCollisionSwingRight"},
      {"Battle", "fMaxActionProgressForPropCollisionSwingLeft"},
      {"Battle", "fMaxActionProgressForPropCollisionOverswing"},
      {"Battle", "vStickItemToLeftHandOffset"},
  };
  for (const auto& [section, key] : setByScripts) {
    EXPECT_EQ(entryOf(section, key).owner, SettingOwner::Module) << key;
  }
}

// Every setting a module.ini legacy key names is the module's: the key is
// the module's way to set it. One the catalogue keeps the operator's must
// say why beside its mark (operatorsBecause: it would reach the operator's
// secrets, ports, addresses, paths or logging); a mark without a reason
// fails here, key by key. A reason is written only where a legacy key
// names the setting, and only on the operator's mark.
TEST(ConfigCatalogueTest, EveryLegacyKeysSettingIsTheModulesOrSaysWhyNot) {
  std::set<const SettingEntry*> named;
  for (const LegacyKey& row : legacyKeyTable()) {
    for (const char* setting : row.settings) {
      if (setting == nullptr) break;
      const SettingEntry& e = entryOf(row.section, setting);
      named.insert(&e);
      if (!isOperatorsSetting(e)) continue;
      EXPECT_NE(e.operatorsReason, nullptr)
          << "module.ini " << row.key << " sets [" << row.section << "] " << setting
          << ", marked the operator's without a reason";
      if (e.operatorsReason != nullptr) {
        EXPECT_GT(std::strlen(e.operatorsReason), 0u) << setting;
      }
    }
  }
  EXPECT_EQ(named.size(), 146u);
  for (const SettingSection* section : settingCatalogue()) {
    for (const SettingEntry& e : section->entries) {
      if (e.operatorsReason == nullptr) continue;
      EXPECT_TRUE(isOperatorsSetting(e)) << e.key;
      EXPECT_EQ(named.count(&e), 1u) << e.key << ": a reason where no legacy key names the setting";
    }
  }
  // The settings the game's modules set through their files and expect to
  // take (among them the legacy keys network_compatible and
  // module_download_url) are the module's.
  for (const auto& [where, why] : givenToTheModule()) {
    EXPECT_EQ(entryOf(where.first.c_str(), where.second.c_str()).owner, SettingOwner::Module)
        << where.second << ": " << why;
  }
}

// docs/settings.md shows the mark of every key, in a table with one row per
// section: the module's keys, then the operator's ("all N", "none" or the
// keys, a secret followed by " (secret)"). The table and the catalogue
// agree key for key, so neither changes without the other.
TEST(ConfigCatalogueTest, TheDocsShowTheMarkOfEveryKey) {
  std::ifstream in(std::string(TOLVARK_SOURCE_DIR) + "/docs/settings.md");
  ASSERT_TRUE(in.is_open());
  std::map<std::string, std::pair<std::string, std::string>> rows;
  for (std::string line; std::getline(in, line);) {
    // Only the rows of that table: "| `[Section]` | ...".
    if (!std::regex_search(line, std::regex(R"(^\| `\[\w+\]` \|)"))) continue;
    std::vector<std::string> cells;
    std::stringstream cellsIn(line.substr(1));
    for (std::string cell; std::getline(cellsIn, cell, '|');) cells.push_back(cell);
    ASSERT_GE(cells.size(), 3u) << line;
    auto trim = [](std::string t) {
      t.erase(0, t.find_first_not_of(' '));
      t.erase(t.find_last_not_of(' ') + 1);
      return t;
    };
    const std::string section = trim(cells[0]).substr(2, trim(cells[0]).size() - 4);
    EXPECT_TRUE(rows.emplace(section, std::make_pair(trim(cells[1]), trim(cells[2]))).second) << section;
  }
  ASSERT_EQ(rows.size(), 28u);
  for (const SettingSection* section : settingCatalogue()) {
    SCOPED_TRACE(section->name);
    ASSERT_EQ(rows.count(section->name), 1u);
    const auto& [moduleCell, operatorCell] = rows[section->name];
    const std::string all = "all " + std::to_string(section->entries.size());
    std::string moduleList;
    std::string operatorList;
    bool anyModule = false;
    bool anyOperator = false;
    bool anySecret = false;
    for (const SettingEntry& e : section->entries) {
      std::string& list = isOperatorsSetting(e) ? operatorList : moduleList;
      if (!list.empty()) list += ", ";
      list += std::string("`") + e.key + "`" + (e.owner == SettingOwner::Secret ? " (secret)" : "");
      (isOperatorsSetting(e) ? anyOperator : anyModule) = true;
      anySecret = anySecret || e.owner == SettingOwner::Secret;
    }
    EXPECT_EQ(moduleCell, !anyModule ? "none" : !anyOperator ? all : moduleList);
    EXPECT_EQ(operatorCell, !anyOperator ? "none" : !anyModule && !anySecret ? all : operatorList);
  }
}

}  // namespace
