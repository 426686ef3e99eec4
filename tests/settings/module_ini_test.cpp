/*
 * Runs the module start-up step against files in a temporary working folder and checks what
 * reaches module_config.ini, the live settings, the resource loader and the log. Whole-step tests
 * go through runModuleStep, whose order matters: game variables open the options, module.ini is
 * split into lines, and applying them fills the options, saves them and reads them back. Other
 * tests pass single lines to applyModuleIniLine with a fresh document, which shows the stored text
 * without the save or the clamp of the re-read. The flag gModuleCompatibleWithTolvark decides
 * whether the compatibility file is applied too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_ini_fixture.h"
#include "settings/compatibility.h"
#include "settings/config.h"
#include "settings/config_store.h"
#include "settings/game_variables.h"
#include "settings/ini_document.h"
#include "settings/module_ini.h"

using namespace module_ini_test;

namespace {

// The members last through a test, so a second runModuleStep works on the document and line lists
// left by the first.
class ModuleIni : public ModuleFolderTest {
 protected:
  void SetUp() override {
    ModuleFolderTest::SetUp();
    gModuleCompatibleWithTolvark = true;  // no compatibility step unless a test asks
  }
  void TearDown() override {
    gModuleCompatibleWithTolvark = false;
    ModuleFolderTest::TearDown();
  }

  // The whole start-up sequence: game variables (which open the module
  // options), module.ini lines, then applying them.
  void runModuleStep(const std::string& moduleIni) {
    // An empty text writes no file, so the module runs without a module.ini unless one was written
    // earlier.
    if (!moduleIni.empty()) writeModuleFile("module.ini", moduleIni);
    readGameVariables(options_);
    readModuleIniLines(moduleLines_);
    applyModuleIniLines(moduleLines_, compatibilityLines_, options_, recordResource);
  }

  std::string moduleConfig() const { return readFile(moduleConfigPath()); }

  IniDocument options_;
  std::vector<EngineString> moduleLines_;
  std::vector<EngineString> compatibilityLines_;
};

std::vector<std::string> strings(const std::vector<EngineString>& v) {
  std::vector<std::string> out;
  for (const EngineString& s : v) out.push_back(s.str());
  return out;
}

}  // namespace

// Seven lines go in and five come out: the blank line and the comment-only line vanish. The byte
// order mark is not removed, so the first line survives as its three bytes once the heading is
// cut. A line without '=' is kept, since judging it is left to the apply step.
TEST_F(ModuleIni, LinesAreCutAtTheFirstHashAndTrimmed) {
  writeModuleFile("module.ini",
                  "\xEF\xBB\xBF# heading\r\n"
                  "  time_multiplier = 0.5 # faster  \r\n"
                  "\r\n"
                  "   # only a comment\n"
                  "url = http://a/b;c # d\n"
                  "no_equals\n"
                  "last=1");
  readModuleIniLines(moduleLines_);
  EXPECT_EQ(strings(moduleLines_),
            (std::vector<std::string>{"\xEF\xBB\xBF", "time_multiplier = 0.5", "url = http://a/b;c",
                                      "no_equals", "last=1"}));
  // A missing module.ini gives no lines.
  useModule("Empty");
  // The vector still holds five lines here, so the read has to empty it even when there is no
  // file.
  readModuleIniLines(moduleLines_);
  EXPECT_TRUE(moduleLines_.empty());
}

TEST_F(ModuleIni, CommentedOverrideEndsInModuleConfigAndLive) {
  runModuleStep("time_multiplier = 0.5 # faster\n");
  EXPECT_NE(moduleConfig().find("[Campaign]\r\n"), std::string::npos);
  EXPECT_NE(moduleConfig().find("fTimeMultiplier=0.500000\r\n"), std::string::npos) << moduleConfig();
  EXPECT_EQ(fTimeMultiplier, 0.5f);
  EXPECT_TRUE(options_.sections.empty());  // emptied after the save
}

TEST_F(ModuleIni, OverridesKeepTheTemplateKeysOfModuleConfig) {
  platform::makeDirectories(moduleConfigPath().substr(0, moduleConfigPath().rfind('/')));
  writeFile(moduleConfigPath(), "[Battle]\r\nfBloodMultiplier=3.000000\r\n[Extra]\r\nunknown=kept\r\n");
  // The first key replaces a value the file already holds, 3 by 4; the second adds a new one. The
  // unknown key in Extra must come through the save untouched.
  runModuleStep("blood_multiplier = 4\ntime_multiplier = 1\n");
  const std::string file = moduleConfig();
  EXPECT_NE(file.find("fBloodMultiplier=4.000000\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("[Extra]\r\nunknown=kept\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("fTimeMultiplier=1.000000\r\n"), std::string::npos) << file;
  EXPECT_EQ(fBloodMultiplier, 4.0f);
}

TEST_F(ModuleIni, ReadingsOfTheLegacyValues) {
  struct Case {
    const char* line;
    const char* section;
    const char* setting;
    const char* written;  // nullptr: nothing written
  };
  // Flags take the integer prefix and are true when it is not zero: the word true has none and
  // gives false, while -1x gives true. has_tutorial without '=' acts as a key with an empty value.
  // Integers stop at the dot, so 12.9 gives 12, and overflow goes to the nearest 32-bit limit.
  // Numbers keep six decimals, so 0.0000004 is written as 0.000000. Keys match by exact case.
  const Case cases[] = {
      {"can_crouch = true", "Battle", "bCanCrouch", "false"},
      {"can_crouch = 1", "Battle", "bCanCrouch", "true"},
      {"can_crouch = 2", "Battle", "bCanCrouch", "true"},
      {"can_crouch = -1x", "Battle", "bCanCrouch", "true"},
      {"has_tutorial", "General", "bHasTutorial", "false"},
      {"network_compatible = 1", "Network", "bBreakTolvarkCompatibility", "false"},
      {"network_compatible = 0", "Network", "bBreakTolvarkCompatibility", "true"},
      {"network_compatible = x", "Network", "bBreakTolvarkCompatibility", "true"},
      {"missile_damage_speed_power = 3", "Battle", "fMissileDamageSpeedPower", "2.000000"},
      {"melee_damage_speed_power = 0.5", "Battle", "fMeleeDamageSpeedPower", "1.000000"},
      {"melee_damage_speed_power = 1.25", "Battle", "fMeleeDamageSpeedPower", "1.250000"},
      {"module_download_url = a=b", "General", "sModuleDownloadUrl", "a=b"},
      {"module_download_url = http://x/y;z", "General", "sModuleDownloadUrl", "http://x/y;z"},
      {"time_multiplier = abc", "Campaign", "fTimeMultiplier", "0.000000"},
      {"time_multiplier = 2.5e1kg", "Campaign", "fTimeMultiplier", "25.000000"},
      {"time_multiplier = -.75", "Campaign", "fTimeMultiplier", "-0.750000"},
      {"time_multiplier = 0x10", "Campaign", "fTimeMultiplier", "0.000000"},
      {"time_multiplier = inf", "Campaign", "fTimeMultiplier", "0.000000"},
      {"time_multiplier = 0.0000004", "Campaign", "fTimeMultiplier", "0.000000"},
      {"time_multiplier = 1e", "Campaign", "fTimeMultiplier", "1.000000"},
      {"skill_leadership_bonus = 12.9", "Campaign", "iLeadershipSkillBonus", "12"},
      {"skill_leadership_bonus = 99999999999", "Campaign", "iLeadershipSkillBonus", "2147483647"},
      {"skill_leadership_bonus = -99999999999", "Campaign", "iLeadershipSkillBonus", "-2147483648"},
      {"difficulty_skill_itp_type_bow = 4", "ItemRequirement", "iSkillBow", "4"},
      {"Time_Multiplier = 0.5", "Campaign", "fTimeMultiplier", nullptr},
      {"TIME_MULTIPLIER = 2", "Campaign", "fTimeMultiplier", nullptr},
      {"time_multiplier: 2", "Campaign", "fTimeMultiplier", nullptr},
  };
  for (const Case& c : cases) {
    IniDocument doc;
    applyModuleIniLine(c.line, doc, recordResource);
    const IniValue* v = doc.find(c.section, c.setting);
    // Demands an empty document, so a rejected line may not store anything under another name
    // either.
    if (c.written == nullptr) {
      EXPECT_TRUE(doc.sections.empty()) << c.line;
    } else {
      ASSERT_NE(v, nullptr) << c.line;
      EXPECT_EQ(v->text.str(), c.written) << c.line;
    }
  }
}

// One line fans out to three settings with the same converted value, for a number (60 becomes
// 60.000000) and for a flag.
TEST_F(ModuleIni, OneKeyWritesThreeSettings) {
  IniDocument doc;
  applyModuleIniLine("mission_object_prune_time = 60", doc, recordResource);
  applyModuleIniLine("disable_attack_while_jumping = 1", doc, recordResource);
  for (const char* s : {"fBrokenShieldPruneTime", "fDroppedItemPruneTime", "fMissileItemPruneTime"}) {
    ASSERT_NE(doc.find("Battle", s), nullptr) << s;
    EXPECT_EQ(doc.find("Battle", s)->text.str(), "60.000000") << s;
  }
  for (const char* s :
       {"bNoAttackingWhileJumpingMelee", "bNoAttackingWhileJumpingThrowing", "bNoAttackingWhileJumpingRanged"}) {
    ASSERT_NE(doc.find("Battle", s), nullptr) << s;
    EXPECT_EQ(doc.find("Battle", s)->text.str(), "true") << s;
  }
}

TEST_F(ModuleIni, BothSpellingsOfThresholdAndTheLaterLineWins) {
  const std::pair<const char*, const char*> pairs[] = {
      {"damage_interrupt_attack_threshold", "damage_interrupt_attack_treshold"},
      {"hero_wounded_threshold", "hero_wounded_treshold"},
      {"player_wounded_threshold", "player_wounded_treshold"},
      {"crush_through_threshold", "crush_through_treshold"},
  };
  for (const auto& [a, b] : pairs) {
    // Both orders are tried, so the test shows that the later line wins and not one preferred
    // spelling. A single section with a single key proves that both spellings reach one setting.
    for (bool reversed : {false, true}) {
      IniDocument doc;
      applyModuleIniLine((std::string(reversed ? b : a) + " = 3").c_str(), doc, recordResource);
      applyModuleIniLine((std::string(reversed ? a : b) + " = 4").c_str(), doc, recordResource);
      ASSERT_EQ(doc.sections.size(), 1u) << a;
      ASSERT_EQ(doc.sections.begin()->second.size(), 1u) << a;
      EXPECT_EQ(doc.sections.begin()->second.begin()->second.text.str(), "4.000000") << a;
    }
  }
}

TEST_F(ModuleIni, MapComponentsAreStoredLiveAndWrittenWhole) {
  // Taken before the line is applied, because the x half that map_min_y leaves alone must come
  // from here.
  const ConfigVec2 configured = vMapCameraMinPosition;
  IniDocument doc;
  applyModuleIniLine("map_min_y = -80", doc, recordResource);
  EXPECT_EQ(vMapCameraMinPosition.x, configured.x);
  EXPECT_EQ(vMapCameraMinPosition.y, -80.0f);
  char expected[64];
  std::snprintf(expected, sizeof expected, "%f,%f", configured.x, -80.0);
  EXPECT_EQ(doc.find("Campaign", "vMapCameraMinPosition")->text.str(), expected);

  // The pair is written whole, so the y line must find the 1.5 set by the x line before it;
  // storing each half live at once makes that possible. With a stale x the text would not begin
  // with 1.500000.
  applyModuleIniLine("map_river_speed_x = 1.5", doc, recordResource);
  applyModuleIniLine("map_river_speed_y = 2", doc, recordResource);
  EXPECT_EQ(doc.find("Campaign", "vMapRiverSpeed")->text.str(), "1.500000,2.000000");
  EXPECT_EQ(vMapRiverSpeed.x, 1.5f);
  EXPECT_EQ(vMapRiverSpeed.y, 2.0f);
}

// Two clamps act at different points: the screenshot format is saved as 7 and becomes 3 only in
// the live setting, while the speed power is already limited to 2 when its line is converted.
TEST_F(ModuleIni, ReReadClampsOverridesIntoRange) {
  runModuleStep("screenshot_format = 7\nmissile_damage_speed_power = 3\n");
  EXPECT_NE(moduleConfig().find("iScreenshotFormat=7\r\n"), std::string::npos);
  EXPECT_EQ(iScreenshotFormat, 3);
  EXPECT_EQ(fMissileDamageSpeedPower, 2.0f);
}

TEST_F(ModuleIni, ResourceLinesLoadAtOnceWithTheirLogLines) {
  runModuleStep(
      "load_resource = a\n"
      "load_resource_nofast = b\n"
      "load_mod_resource = c\n"
      "load_module_resource = d\n"
      "load_resource = a\n"
      "Load_Resource = e\n");
  // The second field is true for the two plain resource keys and false for the two module keys;
  // retry is false throughout. Resource a is loaded twice, as repeats are not filtered, and
  // Load_Resource is no known key because of its capitals.
  EXPECT_EQ(resourceCalls(), (std::vector<ResourceCall>{{"a", true, false},
                                                        {"b", true, false},
                                                        {"c", false, false},
                                                        {"d", false, false},
                                                        {"a", true, false}}));
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"Loading resource a", "Loading resource b",
                                                 "Loading module resource c",
                                                 "Loading module resource d", "Loading resource a"}));
}

TEST_F(ModuleIni, VersionKeysAreResetThenSet) {
  // Stale values, to show that the step resets the versions before reading: the keys that
  // module.ini leaves out end at 0, or at 1157 for multiplayer.
  gModuleVersion = 77;
  gCompatibleMultiplayerVersionNo = 5;
  runModuleStep("module_version = 12\ncompatible_savegame_module_version = -3x\n");
  EXPECT_EQ(gModuleVersion, 12);
  EXPECT_EQ(gCompatibleModuleVersion, 0);
  EXPECT_EQ(gCompatibleSavegameModuleVersion, -3);
  EXPECT_EQ(gCompatibleMultiplayerVersionNo, 1157);
  EXPECT_EQ(moduleConfig().find("version"), std::string::npos);

  // The new module.ini has no module_version, so the 12 from the first run must drop back to 0.
  runModuleStep("compatible_module_version = 4\ncompatible_multiplayer_version_no = 1200\n");
  EXPECT_EQ(gModuleVersion, 0);
  EXPECT_EQ(gCompatibleModuleVersion, 4);
  EXPECT_EQ(gCompatibleMultiplayerVersionNo, 1200);
}

TEST_F(ModuleIni, CompatibleWithTolvarkReadsAFlag) {
  // Unlike the flags in the table above, this one also takes the word true, in either case shown;
  // yes still gives false.
  const std::pair<const char*, bool> cases[] = {{"TRUE", true}, {"true", true}, {"1", true},
                                                {"7", true},    {"yes", false}, {"false", false},
                                                {"0", false},   {"", false}};
  for (const auto& [value, expected] : cases) {
    // Starting from the opposite value makes a line that changes nothing fail.
    gModuleCompatibleWithTolvark = !expected;
    IniDocument doc;
    applyModuleIniLine((std::string("compatible_with_tolvark = ") + value).c_str(), doc, recordResource);
    EXPECT_EQ(gModuleCompatibleWithTolvark, expected) << value;
  }
}

TEST_F(ModuleIni, WithoutModuleIniOptionsOnlyResourcesAndVersionsAct) {
  platform::makeDirectories(moduleConfigPath().substr(0, moduleConfigPath().rfind('/')));
  writeFile(moduleConfigPath(), "[Campaign]\r\nfTimeMultiplier=0.750000\r\n");
  // Makes 0.75 live first, so a value of 0.5 afterwards could only come from the module.ini line
  // that should be ignored.
  readEngineConfig(makeModuleConfigPath());
  bLoadModuleIniOptions = false;
  runModuleStep("time_multiplier = 0.5\nload_resource = r\nmodule_version = 3\nmap_min_x = 9\n");
  EXPECT_EQ(fTimeMultiplier, 0.75f);
  // The map keys store live at once, so they need the same switch: x keeps its -50.
  EXPECT_EQ(vMapCameraMinPosition.x, -50.0f);
  EXPECT_EQ(resourceCalls().size(), 1u);
  EXPECT_EQ(gModuleVersion, 3);
  // Byte for byte the text written at the start of the test, so nothing was saved over it.
  EXPECT_EQ(moduleConfig(), "[Campaign]\r\nfTimeMultiplier=0.750000\r\n");
}

TEST_F(ModuleIni, ModuleConfigWinsOverTheConfigPathFile) {
  writeFile("extra.ini", "[Campaign]\r\nfTimeMultiplier=3.000000\r\n");
  readEngineConfig("extra.ini");
  EXPECT_EQ(fTimeMultiplier, 3.0f);
  runModuleStep("time_multiplier = 0.5\n");
  EXPECT_EQ(fTimeMultiplier, 0.5f);
}

// Every legacy key sets the module's own setting, the two of the server's
// sections as well: network_compatible (bBreakTolvarkCompatibility, the
// module's messages with its client scripts) and module_download_url (the
// module's own page, which nothing contacts). They are taken as the key
// says, with no warning.
TEST_F(ModuleIni, LegacyKeysOfTheServersSectionsAreTheModules) {
  runModuleStep("network_compatible = 0\nmodule_download_url = http://module.example/\ntime_multiplier = 0.5\n");
  EXPECT_TRUE(bBreakTolvarkCompatibility);
  EXPECT_EQ(sModuleDownloadUrl.str(), "http://module.example/");
  EXPECT_EQ(fTimeMultiplier, 0.5f);
  EXPECT_NE(moduleConfig().find("bBreakTolvarkCompatibility=true\r\n"), std::string::npos) << moduleConfig();
  EXPECT_EQ(takeLog(), std::vector<std::string>{});
}

// The compatibility step.

class Compatibility : public ModuleIni {
 protected:
  void SetUp() override {
    // The base SetUp turns the flag on, so it must run before the flag is turned off here.
    ModuleIni::SetUp();
    gModuleCompatibleWithTolvark = false;
  }
};

TEST_F(Compatibility, NotCompatibleModuleAppliesTheCompatibilityFileAfterModuleIni) {
  writeFile("tolvark_compatibility.ini",
            "# compatibility resources\r\n"
            "load_resource = compat_a   # note\r\n"
            "load_mod_resource = compat_b\r\n"
            "time_multiplier = 2\r\n"
            "compatible_with_tolvark = 1\r\n");
  runModuleStep("time_multiplier = 0.5\nload_resource = own\n");
  EXPECT_EQ(takeLog(), (std::vector<std::string>{
                           "Loading resource own",
                           "Module is not compatible with Tolvark, module will load all new compatibility resources.",
                           "Loading compatibility resources:", "Loading resource compat_a",
                           "Loading module resource compat_b"}));
  // The last line sets the flag only when the step is already under way, so it cannot stop the
  // resources before it.
  EXPECT_EQ(strings(compatibilityLines_),
            (std::vector<std::string>{"load_resource = compat_a", "load_mod_resource = compat_b",
                                      "time_multiplier = 2", "compatible_with_tolvark = 1"}));
  EXPECT_EQ(resourceCalls(), (std::vector<ResourceCall>{{"own", true, false},
                                                        {"compat_a", true, false},
                                                        {"compat_b", false, false}}));
  // The compatibility file comes last and wins.
  EXPECT_EQ(fTimeMultiplier, 2.0f);
}

TEST_F(Compatibility, MissingCompatibilityFileIsLoggedAndStartUpGoesOn) {
  runModuleStep("");  // no module.ini at all: not compatible
  EXPECT_EQ(takeLog(), (std::vector<std::string>{
                           "Module is not compatible with Tolvark, module will load all new compatibility resources.",
                           "Could not load compatibility resources!"}));
  EXPECT_TRUE(resourceCalls().empty());
  EXPECT_TRUE(compatibilityLines_.empty());
  // The module options are still saved and read again.
  EXPECT_NE(moduleConfig().find("vStickItemToLeftHandOffset"), std::string::npos);
}

TEST_F(Compatibility, CompatibleModuleSkipsTheStep) {
  // The file is there on purpose: only the flag, set by module.ini in the same run, keeps its
  // resource from loading.
  writeFile("tolvark_compatibility.ini", "load_resource = compat_a\r\n");
  runModuleStep("compatible_with_tolvark = 1\n");
  EXPECT_TRUE(takeLog().empty());
  EXPECT_TRUE(resourceCalls().empty());
}
