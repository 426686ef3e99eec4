// The module folders under "Modules\\", the registry file and the module
// choice: the first folder listed, then last_module_tolvark, then --module.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/paths.h"
#include "core/module_globals.h"
#include "core/registry.h"
#include "core/server_app.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace {

// Builds module folders and a registry file in a temporary home, then checks which module
// ServerApp settles on and what it says about a name it does not take. chooseModule lists the
// folders and applies the registry's name, parseCommandLine fills the options, and
// applyModuleOption lets --module replace the choice, so the tests call them in that order. The
// outcome is read from the globals gModuleName, gModulePath and gModuleSwitchName, which SetUp
// clears because they outlive a single test.
class ModuleChoice : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    gModuleName.clear();
    gModulePath.clear();
    gModuleSwitchName.clear();
  }

  // With withIni false the folder exists but does not count as a module. The file's content is
  // only a comment line, so its presence is what matters.
  void makeModule(const std::string& name, bool withIni = true) {
    fs::create_directories("Modules/" + name);
    if (withIni) std::ofstream("Modules/" + name + "/module.ini") << "# test module\n";
  }

  // Replaces the whole file, so a second call in the same test drops the earlier entries.
  void writeRegistry(const std::string& text) {
    const std::string folder = dir_.path() + "/config/Quellmark Tolvark YOT2";
    fs::create_directories(folder);
    std::ofstream(folder + "/registry.ini") << text;
  }
};

TEST_F(ModuleChoice, ListsAtMost32ValidFoldersLastFoundFirst) {
  for (int i = 0; i < 40; ++i) {
    // The padding to two digits makes name order equal number order: without it m10 would sort
    // before m2.
    makeModule((i < 10 ? "m0" : "m") + std::to_string(i));
  }
  makeModule("aaa_no_ini", false);
  std::ofstream("Modules/zzz_file") << "not a folder";

  ServerApp app;
  app.chooseModule();
  // Of m00 to m39 only the first 32 are taken, and the list is filled from its far end: m31 is at
  // index 0 and m00 at index 31. aaa_no_ini sorts before them all, so m31 being the last one taken
  // shows that it used no place.
  ASSERT_EQ(app.moduleCount, 32);
  EXPECT_EQ(app.modules[0].str(), "m31");
  EXPECT_EQ(app.modules[31].str(), "m00");
  // The default is the 32nd folder found.
  EXPECT_EQ(gModuleName.str(), "m31");
  EXPECT_EQ(gModulePath.str(), "Modules\\m31\\");
}

TEST_F(ModuleChoice, NoModuleFolderLeavesTheNameEmpty) {
  makeModule("empty", false);
  ServerApp app;
  app.chooseModule();
  EXPECT_EQ(app.moduleCount, 0);
  EXPECT_EQ(gModuleName.str(), "");
  // The path is still put together around the empty name, which leaves its two separators side by
  // side.
  EXPECT_EQ(gModulePath.str(), "Modules\\\\");
}

TEST_F(ModuleChoice, RegistryBeatsTheDefaultAndTheCommandLineBeatsBoth) {
  makeModule("Alpha");
  makeModule("Heartland");
  makeModule("Zulu");
  // Without this entry the default would be Zulu, the last name in order, so Heartland can only
  // come from the registry.
  writeRegistry("Language=de\nlast_module_tolvark=Heartland\n");

  ServerApp app;
  app.chooseModule();
  EXPECT_EQ(gModuleName.str(), "Heartland");

  app.parseCommandLine(EngineString("--module Alpha"));
  app.applyModuleOption();
  EXPECT_EQ(gModuleName.str(), "Alpha");
  EXPECT_EQ(gModulePath.str(), "Modules\\Alpha\\");
  EXPECT_EQ(gModuleSwitchName.str(), "Alpha");
}

// Each name is tried through the registry and then through the option. Zulu is the default, so
// finding it still chosen shows that the name was ignored.
TEST_F(ModuleChoice, NamesThatAreNoValidModuleAreIgnored) {
  makeModule("Heartland");
  makeModule("Zulu");
  makeModule("no_ini", false);
  // A folder with a module.ini outside "Modules\\".
  fs::create_directories("outside");
  std::ofstream("outside/module.ini") << "\n";

  // "Zulu/../Heartland" would lead to a real module and is refused all the same: a name is judged
  // by its form, not only by where it leads.
  const char* names[] = {"no_ini", "missing", "../outside", "..", "Zulu/../Heartland",
                         "/tmp", "Zulu\\..\\Heartland", "Heart land"};
  for (const char* name : names) {
    EXPECT_FALSE(isValidModuleName(EngineString(name))) << name;

    writeRegistry(std::string("last_module_tolvark=") + name + "\n");
    ServerApp app;
    app.chooseModule();
    EXPECT_EQ(gModuleName.str(), "Zulu") << name;

    app.options.clear();
    // Sets the option directly and not through parseCommandLine, so the name reaches
    // applyModuleOption exactly as written here.
    app.options[EngineString("--module")] = EngineString(name);
    app.applyModuleOption();
    EXPECT_EQ(gModuleName.str(), "Zulu") << name;
    // The raw value is kept for a relaunch.
    EXPECT_EQ(gModuleSwitchName.str(), name);
    EXPECT_EQ(app.getOption("--module", "").str(), name);
  }
  EXPECT_TRUE(isValidModuleName(EngineString("Heartland")));
}

TEST_F(ModuleChoice, ANameNotTakenIsNamedWithWhyAndWhatStartsInstead) {
  makeModule("Heartland");
  makeModule("Zulu");
  makeModule("no_ini", false);
  // An empty notice means there is nothing to report: the name was taken, --module had no name, or
  // the option was not given.
  const struct {
    const char* option;
    const char* notice;
  } cases[] = {
      {"--module Zulu", ""},
      {"--module", ""},
      {"-r cmds.txt", ""},
      {"--module Nonexistent",
       "Module \"Nonexistent\" (--module) not taken: there is no folder Modules\\Nonexistent; module "
       "\"Zulu\" starts instead"},
      {"--module no_ini",
       "Module \"no_ini\" (--module) not taken: Modules\\no_ini\\module.ini is missing; module \"Zulu\" "
       "starts instead"},
      {"--module ../Zulu",
       "Module \"../Zulu\" (--module) not taken: the name is not one folder directly under Modules; module "
       "\"Zulu\" starts instead"},
  };
  for (const auto& c : cases) {
    ServerApp app;
    app.chooseModule();
    app.parseCommandLine(EngineString(c.option));
    EXPECT_EQ(app.applyModuleOption().str(), c.notice) << c.option;
    EXPECT_EQ(gModuleName.str(), "Zulu") << c.option;
  }

  // Without any module there is nothing to start instead.
  fs::remove_all("Modules/Heartland");
  fs::remove_all("Modules/Zulu");
  // A new application lists the folders again after the removal. The no_ini folder is still there
  // but is no module, so nothing is left to start.
  ServerApp app;
  app.chooseModule();
  app.parseCommandLine(EngineString("--module Nonexistent"));
  EXPECT_EQ(app.applyModuleOption().str(),
            "Module \"Nonexistent\" (--module) not taken: there is no folder Modules\\Nonexistent; there is "
            "no other module");
}

// A module name ignores case; the module runs under its folder's own name
// (the name every open of a module file walks). A folder spelled exactly as
// the name comes first, else the first in byte order; folders without a
// module.ini do not count.
TEST_F(ModuleChoice, ANameInAnotherCaseRunsItsFolderUnderTheFolderName) {
  makeModule("Heartland");
  makeModule("Zulu");
  makeModule("Twin");
  makeModule("TWIN");
  makeModule("twin");
  makeModule("Bare");
  makeModule("BARE", false);
  // "tWIN" matches Twin, TWIN and twin but none exactly, so the first in byte order wins; capitals
  // sort before small letters, which gives TWIN. "BARE" is spelled like a folder without a
  // module.ini, so Bare is taken.
  const struct {
    const char* name;
    const char* folder;
  } cases[] = {
      {"heartland", "Heartland"}, {"HEARTLAND", "Heartland"}, {"Heartland", "Heartland"},
      {"twin", "twin"},           {"tWIN", "TWIN"},           {"BARE", "Bare"},
      {"Heartlandx", ""},         {"heart land", ""},         {"../heartland", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(moduleFolderName(EngineString(c.name)).str(), c.folder) << c.name;
    // Without it: the folder whose name sorts last, "twin".
    const std::string running = *c.folder != 0 ? c.folder : "twin";

    writeRegistry(std::string("last_module_tolvark=") + c.name + "\n");
    ServerApp app;
    app.chooseModule();
    EXPECT_EQ(gModuleName.str(), running) << c.name;
    EXPECT_EQ(gModulePath.str(), "Modules\\" + running + "\\") << c.name;

    // Empties the registry, so the second half tests the command line alone; chooseModule then
    // goes back to the default.
    writeRegistry("");
    app.chooseModule();
    app.parseCommandLine(EngineString((std::string("--module ") + c.name).c_str()));
    // The notice must be empty exactly when the name has a folder.
    EXPECT_EQ(app.applyModuleOption().empty(), *c.folder != 0) << c.name;
    EXPECT_EQ(gModuleName.str(), running) << c.name;
    EXPECT_EQ(gModulePath.str(), "Modules\\" + running + "\\") << c.name;
  }
}

// A registry name that is no module is named, with the file, why, and the
// module that starts instead; not when --module picks the module.
TEST_F(ModuleChoice, ARegistryNameNotTakenIsNamedWithItsFileWhyAndWhatStartsInstead) {
  makeModule("Heartland");
  makeModule("no_ini", false);
  // The registry's path depends on the temporary home, so the table writes FILE in its place and
  // the loop puts the path in.
  const std::string file = dir_.path() + "/config/Quellmark Tolvark YOT2/registry.ini";
  const struct {
    const char* registry;
    const char* option;
    const char* notice;
  } cases[] = {
      {"", "", ""},
      {"last_module_tolvark=heartland\n", "", ""},
      {"last_module_tolvark=Gone\n", "",
       "Module \"Gone\" (last_module_tolvark in FILE) not taken: there is no folder Modules\\Gone; module "
       "\"Heartland\" starts instead"},
      {"last_module_tolvark=no_ini\n", "",
       "Module \"no_ini\" (last_module_tolvark in FILE) not taken: Modules\\no_ini\\module.ini is missing; "
       "module \"Heartland\" starts instead"},
      {"last_module_tolvark=../x\n", "",
       "Module \"../x\" (last_module_tolvark in FILE) not taken: the name is not one folder directly under "
       "Modules; module \"Heartland\" starts instead"},
      {"last_module_tolvark=Gone\n", "--module heartland", ""},
      {"last_module_tolvark=Gone\n", "--module Other",
       "Module \"Gone\" (last_module_tolvark in FILE) not taken: there is no folder Modules\\Gone; module "
       "\"Heartland\" starts instead"},
  };
  for (const auto& c : cases) {
    writeRegistry(c.registry);
    ServerApp app;
    app.chooseModule();
    app.parseCommandLine(EngineString(c.option));
    // The registry notice is read only after this call, because the option affects it: "--module
    // heartland" is taken and leaves no notice, while "--module Other" is not taken and the notice
    // about Gone stays.
    app.applyModuleOption();
    std::string notice = c.notice;
    if (const size_t at = notice.find("FILE"); at != std::string::npos) notice.replace(at, 4, file);
    EXPECT_EQ(app.registryNotice.str(), notice) << c.registry << c.option;
    EXPECT_EQ(gModuleName.str(), "Heartland") << c.registry << c.option;
  }
}

TEST_F(ModuleChoice, FolderNamesWithBlanksAreModulesOnTheCommandLine) {
  makeModule("My Mod");
  makeModule("Zulu");
  makeModule("Ünï [v2] (beta)!");
  ServerApp app;
  app.chooseModule();
  ASSERT_EQ(app.moduleCount, 3);
  EXPECT_TRUE(isValidModuleName(EngineString("My Mod")));
  EXPECT_TRUE(isValidModuleName(EngineString("Ünï [v2] (beta)!")));

  // The words after --module join with single blanks into one name.
  app.parseCommandLine(EngineString("--module My Mod -r cmds.txt"));
  app.applyModuleOption();
  EXPECT_EQ(gModuleName.str(), "My Mod");
  EXPECT_EQ(gModulePath.str(), "Modules\\My Mod\\");
}

TEST_F(ModuleChoice, NamesThatLeadOutOfTheModulesFolderAreRefused) {
  makeModule("Zulu");
  // Each of these has a module.ini where the name would lead.
  makeModule("a/b");
  // On Linux a backslash is an ordinary character in a file name, so this makes one folder called
  // a\b, while the line above makes b inside a. Both spellings must be refused.
  makeModule("a\\b");
  fs::create_directories("x");
  std::ofstream("x/module.ini") << "\n";
  std::ofstream("Modules/module.ini") << "\n";
  makeModule("C:x");
  // The \t is a tab character, so this name tests a control character.
  makeModule("tab\there");
  const char* names[] = {"../x", "a/b", "a\\b", ".", "..", "", "C:x", "tab\there", "/x", "\\x"};
  for (const char* name : names) {
    EXPECT_FALSE(isValidModuleName(EngineString(name))) << name;
    ServerApp app;
    app.chooseModule();
    // For the empty name the option has no value, and the default stays.
    app.parseCommandLine(EngineString((std::string("--module ") + name).c_str()));
    app.applyModuleOption();
    EXPECT_EQ(gModuleName.str(), "Zulu") << name;
  }
}

TEST_F(ModuleChoice, RegistryFileIsCreatedWhenMissingAndLongValuesReadEmpty) {
  const std::string file = dir_.path() + "/config/Quellmark Tolvark YOT2/registry.ini";
  // Reading a value is enough to create the file, and it is created empty.
  EXPECT_EQ(getRegistryString("Language").str(), "");
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), 0u);

  // A value of 256 characters is still returned whole, while one of 300 reads as empty, the same
  // result as for a key that is not there. The second line ends in a carriage return and line
  // feed, the first in a line feed alone.
  writeRegistry("Language=" + std::string(256, 'a') + "\nlast_module_tolvark=" +
                std::string(300, 'b') + "\r\n");
  EXPECT_EQ(getRegistryString("Language").length(), 256);
  EXPECT_EQ(getRegistryString("last_module_tolvark").str(), "");
  EXPECT_EQ(getRegistryString("Missing").str(), "");
}

}  // namespace
