#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "module_ini_fixture.h"
#include "settings/config.h"
#include "settings/config_store.h"
#include "settings/game_variables.h"
#include "settings/ini_document.h"
#include "settings/module_ini.h"

using namespace module_ini_test;

namespace {

class GameVariables : public ModuleFolderTest {
 protected:
  void writeDefault(const std::string& text) { writeFile("Modules/Heartland/game_variables.txt", text); }

  // The module step up to the re-read of module_config.ini.
  void runModuleStep() {
    std::vector<EngineString> lines, compatibilityLines;
    readGameVariables(options_);
    gModuleCompatibleWithTolvark = true;
    readModuleIniLines(lines);
    applyModuleIniLines(lines, compatibilityLines, options_, recordResource);
    gModuleCompatibleWithTolvark = false;
  }

  std::string var(const char* key) { return gGameVariables.getString(key, "<missing>").str(); }

  IniDocument options_;
};

}  // namespace

TEST_F(GameVariables, ModuleFileOverridesTheDefaultModule) {
  writeDefault("shared = default\r\nonly_default = 1\r\n");
  writeModuleFile("game_variables.txt", "shared = module\r\nonly_module = 2\r\n");
  gGameVariables.setString("stale", "x");
  readGameVariables(options_);
  EXPECT_EQ(var("shared"), "module");
  EXPECT_EQ(var("only_default"), "1");
  EXPECT_EQ(var("only_module"), "2");
  EXPECT_EQ(var("stale"), "<missing>");
}

TEST_F(GameVariables, HeartlandIsTheDefaultOnlyInItsExactSpelling) {
  writeDefault("from = Heartland\r\nonly_default = 1\r\n");
  useModule("Heartland");
  readGameVariables(options_);
  EXPECT_EQ(var("from"), "Heartland");

  // "heartland" is another module: the default module's file comes first.
  useModule("heartland");
  writeModuleFile("game_variables.txt", "from = heartland\r\n");
  readGameVariables(options_);
  EXPECT_EQ(var("from"), "heartland");
  EXPECT_EQ(var("only_default"), "1");
}

TEST_F(GameVariables, MissingFilesAddNothing) {
  readGameVariables(options_);
  EXPECT_EQ(gGameVariables.size(), 0);
  writeDefault("a = 1\r\n");
  readGameVariables(options_);
  EXPECT_EQ(var("a"), "1");
  EXPECT_TRUE(takeLog().empty());
}

TEST_F(GameVariables, MusketOffsetsBecomeTheLeftHandOffset) {
  struct Case {
    const char* file;
    ConfigVec3 expected;
  };
  const Case cases[] = {
      {"musket_left_hand_x_dif = 0.5\r\nmusket_left_hand_y_dif = abc\r\nmusket_left_hand_z_dif = -2x\r\n",
       {0.5f, 0.0f, -2.0f}},
      {"unrelated = 1\r\n", {0.0f, 0.0f, 0.0f}},
      {"musket_left_hand_y_dif = 0.25\r\n", {0.0f, 0.25f, 0.0f}},
  };
  for (const Case& c : cases) {
    vStickItemToLeftHandOffset = {9.0f, 9.0f, 9.0f};
    writeModuleFile("game_variables.txt", c.file);
    options_ = IniDocument();
    runModuleStep();
    EXPECT_EQ(vStickItemToLeftHandOffset.x, c.expected.x) << c.file;
    EXPECT_EQ(vStickItemToLeftHandOffset.y, c.expected.y) << c.file;
    EXPECT_EQ(vStickItemToLeftHandOffset.z, c.expected.z) << c.file;
  }
  // The default module's values count too, under the module's own.
  writeDefault("musket_left_hand_x_dif = 3\r\nmusket_left_hand_z_dif = 4\r\n");
  writeModuleFile("game_variables.txt", "musket_left_hand_z_dif = 5\r\n");
  options_ = IniDocument();
  runModuleStep();
  EXPECT_EQ(vStickItemToLeftHandOffset.x, 3.0f);
  EXPECT_EQ(vStickItemToLeftHandOffset.z, 5.0f);
}

TEST_F(GameVariables, WithoutModuleIniOptionsTheOffsetKeepsItsConfiguredValue) {
  bLoadModuleIniOptions = false;
  vStickItemToLeftHandOffset = {1.0f, 2.0f, 3.0f};
  writeModuleFile("game_variables.txt", "musket_left_hand_x_dif = 0.5\r\n");
  runModuleStep();
  EXPECT_EQ(var("musket_left_hand_x_dif"), "0.5");
  EXPECT_EQ(vStickItemToLeftHandOffset.x, 1.0f);
  EXPECT_TRUE(options_.sections.empty());
  EXPECT_TRUE(options_.files.empty());
}

TEST_F(GameVariables, ModuleWithoutConfigFileGetsOneHoldingOnlyItsOverrides) {
  ASSERT_FALSE(platform::fileExists(moduleConfigPath()));
  writeModuleFile("module.ini", "time_multiplier = 0.5\n");
  runModuleStep();
  EXPECT_EQ(readFile(moduleConfigPath()),
            "[Battle]\r\nvStickItemToLeftHandOffset=0.000000,0.000000,0.000000\r\n"
            "[Campaign]\r\nfTimeMultiplier=0.500000\r\n");
}

// game_variables.txt is a module file read at every start: read as the
// module's files are, so a link out of the module, a place scripts write
// (where a script could leave a FIFO or a sparse file of gigabytes for the
// next start), a FIFO and a file past its limit are each skipped with a
// warning naming the rule or the reason; nothing of them is read, nothing
// waits.
TEST_F(GameVariables, AModuleFileARuleRefusesIsSkippedWithItsRule) {
  namespace fs = std::filesystem;
  writeFile("outside.txt", "leaked = yes\r\n");
  fs::create_directories("Modules/Testmod/lua");
  writeModuleFile("lua/gv.txt", "scripted = yes\r\n");
  ASSERT_TRUE(fs::exists("Modules/Testmod/lua/gv.txt"));
  const std::string module = "Modules/Testmod/game_variables.txt";
  const struct {
    const char* what;
    std::function<void()> make;
    std::string warning;  // a log line holds it
  } cases[] = {
      {"a link out", [&] { fs::create_symlink(fs::absolute("outside.txt"), module); },
       "Modules/Testmod/game_variables.txt is a link that leads out of the module folder"},
      {"a link into lua/", [&] { fs::create_symlink("lua/gv.txt", module); },
       "Modules/Testmod/game_variables.txt lies in Modules/Testmod/lua, a folder scripts write"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(module.c_str(), 0600), 0); },
       "Cannot read Modules\\Testmod\\game_variables.txt: not a regular file; it is skipped"},
      {"past its limit",
       [&] {
         writeModuleFile("game_variables.txt", "");
         fs::resize_file(module, static_cast<uintmax_t>(kMaxGameVariablesBytes) + 1);
       },
       "Modules\\Testmod\\game_variables.txt is larger than 8388608 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(module);
    c.make();
    takeLog();
    readGameVariables(options_);
    EXPECT_EQ(var("leaked"), "<missing>");
    EXPECT_EQ(var("scripted"), "<missing>");
    int said = 0;
    for (const std::string& line : takeLog()) said += line.find(c.warning) != std::string::npos ? 1 : 0;
    EXPECT_EQ(said, 1) << c.warning;
  }
  // The default module's file is read as another module's: a link at its
  // name is not followed.
  fs::remove(module);
  fs::create_symlink(fs::absolute("outside.txt"), "Modules/Heartland/game_variables.txt");
  readGameVariables(options_);
  EXPECT_EQ(var("leaked"), "<missing>");
}
