/*
 * Holds the table of old module.ini keys to the settings catalogue, to the written and live
 * results of a real start-up, and to the module documentation. The end-to-end test builds one
 * module.ini line for each table row and the text it should leave, runs the same three steps as
 * start-up, then compares module_config.ini and the live variables behind the catalogue entries.
 * Its expected list has one entry per setting, so keys that share a setting must agree on the
 * result. Fixed totals catch a row that is added or dropped unnoticed.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "module_ini_fixture.h"
#include "settings/config_catalogue.h"
#include "settings/game_variables.h"
#include "settings/legacy_keys.h"
#include "settings/module_ini.h"

using namespace module_ini_test;

namespace {

// Maps how a key's value is read to the catalogue type its settings must have. Both component
// readings give Vec2, since such a key sets one half of a pair. The Char after the switch is
// reached only by a reading outside the cases above, and makes the type check fail for such a row
// unless its setting is a Char.
SettingType expectedType(LegacyReading reading) {
  switch (reading) {
    case LegacyReading::Number:
    case LegacyReading::ClampedOneToTwo: return SettingType::Float;
    case LegacyReading::Integer: return SettingType::Int;
    case LegacyReading::Flag:
    case LegacyReading::InvertedFlag: return SettingType::Bool;
    case LegacyReading::FirstComponent:
    case LegacyReading::SecondComponent: return SettingType::Vec2;
    case LegacyReading::Text: return SettingType::String;
  }
  return SettingType::Char;
}

// Six decimals from %f are also what the settings file holds, so the result can be compared with
// stored text: 11.5 and -12.5 give 11.500000,-12.500000.
std::string format(const char* f, double a, double b = 0.0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, f, a, b);
  return buf;
}

}  // namespace

TEST(LegacyKeyTable, MatchesTheCatalogue) {
  std::set<std::string> keys;
  std::set<std::pair<std::string, std::string>> settings;
  std::map<std::string, std::set<std::string>> perSection;
  for (const LegacyKey& row : legacyKeyTable()) {
    EXPECT_TRUE(keys.insert(row.key).second) << "duplicate key " << row.key;
    for (const char* c = row.key; *c; ++c) EXPECT_FALSE(std::isupper(*c)) << row.key;
    EXPECT_EQ(findLegacyKey(row.key), &row);
    ASSERT_NE(row.settings[0], nullptr) << row.key;
    for (const char* setting : row.settings) {
      if (setting == nullptr) break;
      const SettingEntry* entry = findSetting(row.section, setting);
      ASSERT_NE(entry, nullptr) << row.key << " -> [" << row.section << "] " << setting;
      EXPECT_EQ(entry->type, expectedType(row.reading)) << row.key;
      settings.insert({row.section, setting});
      perSection[row.section].insert(setting);
    }
  }
  EXPECT_EQ(keys.size(), 150u);
  EXPECT_EQ(settings.size(), 146u);
  // The counts add up to the 146 above: 55+32+28+15+4+3 is 137, and nine sections have one each. A
  // setting reached by several keys counts once.
  const std::map<std::string, size_t> counts = {
      {"Battle", 55},     {"Campaign", 32}, {"ItemRequirement", 28}, {"General", 15},
      {"FaceGenerator", 4}, {"BattleAi", 3},  {"CampaignAi", 1},       {"Graphics", 1},
      {"Messages", 1},    {"Network", 1},   {"ParticleSystems", 1},  {"Physics", 1},
      {"PostFx", 1},      {"Scene", 1},     {"ServerList", 1}};
  std::map<std::string, size_t> actual;
  for (const auto& [section, names] : perSection) actual[section] = names.size();
  EXPECT_EQ(actual, counts);
  EXPECT_EQ(findLegacyKey("Time_Multiplier"), nullptr);
  // Resource lines call the loader and set nothing, so they have no row in the table.
  EXPECT_EQ(findLegacyKey("load_resource"), nullptr);
}

// Every key of the table, given in module.ini, ends in module_config.ini
// under its setting with its reading, and becomes live through the re-read.
class LegacyKeysEndToEnd : public ModuleFolderTest {};

TEST_F(LegacyKeysEndToEnd, EveryKeyLandsOnItsSetting) {
  struct Expect {
    std::string section, setting, text;
  };
  std::string moduleIni;
  std::vector<Expect> expected;
  for (const LegacyKey& row : legacyKeyTable()) {
    const SettingEntry* first = findSetting(row.section, row.settings[0]);
    ASSERT_NE(first, nullptr) << row.key;
    std::string value;
    std::string text;
    switch (row.reading) {
      // Trailing text shows that only the numeric prefix counts: 1.5 units is stored as 1.500000,
      // and 2x below as 2.
      case LegacyReading::Number: value = "1.5 units"; text = "1.500000"; break;
      case LegacyReading::ClampedOneToTwo: value = "2.75"; text = "2.000000"; break;
      case LegacyReading::Integer: value = "2x"; text = "2"; break;
      case LegacyReading::Flag:
        // The opposite of the built-in value, so the change shows.
        value = *first->value.b ? "0" : "3";
        text = *first->value.b ? "false" : "true";
        break;
      case LegacyReading::InvertedFlag:
        // Read the other way round: built-in true gets 1, stored as false, and built-in false gets
        // 0, stored as true.
        value = *first->value.b ? "1" : "0";
        text = *first->value.b ? "false" : "true";
        break;
      case LegacyReading::FirstComponent:
        value = "11.5";
        // The y half stays at its built-in value until a row for the second component replaces
        // this text.
        text = format("%f,%f", 11.5, first->value.v2->y);
        break;
      case LegacyReading::SecondComponent: value = "-12.5"; break;  // checked below
      case LegacyReading::Text: value = "http://example.org/x?a=b;c"; text = value; break;
    }
    moduleIni += std::string(row.key) + " = " + value + " # comment\r\n";
    for (const char* setting : row.settings) {
      if (setting == nullptr) break;
      // The second component changes the entry its partner made instead of adding one, so the pair
      // is expected as 11.500000,-12.500000. Without an earlier partner nothing is recorded and
      // the total of 146 falls short.
      if (row.reading == LegacyReading::SecondComponent) {
        // Every map key ending in "_y" follows its "_x" key in the table.
        for (Expect& e : expected) {
          if (e.section == row.section && e.setting == setting) e.text = format("%f,%f", 11.5, -12.5);
        }
        continue;
      }
      bool seen = false;
      for (const Expect& e : expected) seen = seen || (e.section == row.section && e.setting == setting);
      if (!seen) expected.push_back({row.section, setting, text});
    }
  }
  writeModuleFile("module.ini", moduleIni);
  // Every setting the table names is the module's and becomes live, the
  // two of the server's sections as well (bBreakTolvarkCompatibility,
  // sModuleDownloadUrl). One the catalogue kept the operator's (with its
  // reason beside the mark) would be written to the module's file but keep
  // its value: a module's file does not set it.
  std::map<std::string, std::string> operatorsBefore;
  for (const Expect& e : expected) {
    const SettingEntry* entry = findSetting(e.section.c_str(), e.setting.c_str());
    if (entry == nullptr || !isOperatorsSetting(*entry)) continue;
    operatorsBefore[e.setting] = entry->type == SettingType::Bool ? (*entry->value.b ? "true" : "false")
                                                                 : entry->value.s->str();
  }
  EXPECT_EQ(operatorsBefore.size(), 0u);
  IniDocument options;
  std::vector<EngineString> lines, compatibilityLines;
  // Keeps the compatibility step from running, so no lines from another file can override the
  // values under test.
  gModuleCompatibleWithTolvark = true;
  readGameVariables(options);
  readModuleIniLines(lines);
  ASSERT_EQ(lines.size(), 150u);
  applyModuleIniLines(lines, compatibilityLines, options, recordResource);
  gModuleCompatibleWithTolvark = false;

  // Parsed afresh from disk, so this checks what was saved and not the options document in memory.
  IniDocument written(makeModuleConfigPath());
  int liveChecked = 0;
  for (const Expect& e : expected) {
    const IniValue* v = written.find(e.section.c_str(), e.setting.c_str());
    ASSERT_NE(v, nullptr) << e.setting;
    EXPECT_EQ(v->text.str(), e.text) << "[" << e.section << "] " << e.setting;

    // Live value, where the catalogue's clamp leaves the written value alone.
    const SettingEntry* entry = findSetting(e.section.c_str(), e.setting.c_str());
    if (isOperatorsSetting(*entry)) {
      const std::string live = entry->type == SettingType::Bool ? (*entry->value.b ? "true" : "false")
                                                               : entry->value.s->str();
      EXPECT_EQ(live, operatorsBefore[e.setting]) << e.setting;
      continue;
    }
    switch (entry->type) {
      case SettingType::Float: {
        float f = std::stof(e.text);
        // The file keeps the value as given while the live one is clamped, so a value outside the
        // range is left out of the live check and the count.
        if (entry->clamp == ClampKind::FloatRange && (f < entry->floatLo || f > entry->floatHi)) break;
        EXPECT_EQ(*entry->value.f, f) << e.setting;
        ++liveChecked;
        break;
      }
      case SettingType::Int:
        // Every Integer row was given 2, so the live value can be compared only with no clamp or
        // with a range that holds 2.
        if (entry->clamp != ClampKind::None && (entry->clamp != ClampKind::IntRange || 2 < entry->intLo ||
                                                2 > entry->intHi)) {
          break;
        }
        EXPECT_EQ(*entry->value.i, 2) << e.setting;
        ++liveChecked;
        break;
      case SettingType::Bool:
        EXPECT_EQ(*entry->value.b, e.text == "true") << e.setting;
        ++liveChecked;
        break;
      case SettingType::Vec2:
        EXPECT_EQ(format("%f,%f", entry->value.v2->x, entry->value.v2->y), e.text) << e.setting;
        ++liveChecked;
        break;
      case SettingType::String:
        EXPECT_EQ(entry->value.s->str(), e.text) << e.setting;
        ++liveChecked;
        break;
      default:
        ADD_FAILURE() << e.setting;
    }
  }
  EXPECT_EQ(expected.size(), 146u);
  EXPECT_GT(liveChecked, 120);
}

// docs/modules.md lists every legacy key with the settings it writes, one
// row each, so a module author reads the table the server applies.
TEST(LegacyKeyTable, TheModuleDocsListEveryKey) {
  std::ifstream in(std::string(TOLVARK_SOURCE_DIR) + "/docs/modules.md");
  ASSERT_TRUE(in.is_open());
  std::map<std::string, std::string> documented;
  // Captures the key, the section and the rest of the row up to the next bar. Other lines are
  // passed over, so a badly formed row shows up as a missing key in the final comparison.
  const std::regex row(R"(^\| `(\w+)` \| `\[(\w+)\]` ([^|]*) \|)");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, row)) continue;
    EXPECT_TRUE(documented.emplace(m[1].str(), "[" + m[2].str() + "] " + m[3].str()).second) << line;
  }
  std::map<std::string, std::string> table;
  for (const LegacyKey& row : legacyKeyTable()) {
    std::string settings = std::string("[") + row.section + "] ";
    // The bound is needed as well as the null test, because a key with three settings leaves no
    // null at the end.
    for (size_t i = 0; i < 3 && row.settings[i] != nullptr; ++i) {
      settings += (i > 0 ? ", `" : "`") + std::string(row.settings[i]) + "`";
    }
    table.emplace(row.key, settings);
  }
  EXPECT_EQ(documented, table);
}

TEST(LegacyNumber, ReadsTheDecimalPrefix) {
  // An exponent without digits is dropped, so 1e gives 1; hex stops after the 0, and nan and inf
  // are not numbers here. Too large a value becomes infinity.
  const std::pair<const char*, float> cases[] = {
      {"0.5", 0.5f},   {"  -2.25x", -2.25f}, {"+3", 3.0f},   {".5", 0.5f},    {"5.", 5.0f},
      {"1e2", 100.0f}, {"1e", 1.0f},         {"1e+", 1.0f}, {"2E-1", 0.2f},  {"abc", 0.0f},
      {"", 0.0f},      {".", 0.0f},          {"-", 0.0f},   {"0x1A", 0.0f},  {"nan", 0.0f},
      {"inf", 0.0f},   {"0.1", 0.1f},        {"1,5", 1.0f}, {"\t7", 7.0f},   {"1e400", HUGE_VALF}};
  for (const auto& [text, value] : cases) EXPECT_EQ(readLegacyNumber(text), value) << text;
}
