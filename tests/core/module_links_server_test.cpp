// The rules on where a module's files lie, on the whole server: a folder or
// file of the module that is a link to a place outside the module ends the
// start with one error naming the link and the rule, whichever folder it is
// (Resource, Data, lua, module.ini, a data file); the same links pointed
// inside the module are followed and the server starts. A file the start
// needs that lies in a folder scripts write (lua/, the storage folders)
// ends the start the same way, and what lies in lua/ (main.lua, the name
// files) is skipped with a warning when refused: nothing a script writes or
// renames there ends a later start.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/server_process.h"

namespace fs = std::filesystem;

namespace {

class ModuleLinksServer : public ServerFolderTest {
 protected:
  void SetUp() override {
    ServerFolderTest::SetUp();
    if (IsSkipped()) return;
    module_ = root_ + "/Modules/Heartland";
    shared_ = dir_.path() + "/shared";
    fs::create_directories(shared_);
    // The crash restart rule keeps its default (on): a start refused by
    // the link rule must end once all the same.
    config_ = dir_.path() + "/links_config.ini";
    std::ofstream(config_) << "[Network]\niServerPort = 0\n";
  }

  // Moves the module's name to place and leaves a link to it in its stead.
  void linkAway(const std::string& name, const std::string& place) {
    fs::rename(module_ + "/" + name, place);
    if (fs::is_directory(place)) {
      fs::create_directory_symlink(place, module_ + "/" + name);
    } else {
      fs::create_symlink(place, module_ + "/" + name);
    }
  }

  int run(std::string& output) {
    return runAnother({"--module", "Heartland", "--config-path", config_}, "exit\n", output);
  }
  // A start that answers the console once ready, then exits.
  int runReady(std::string& output) {
    return runAnother({"--module", "Heartland", "--config-path", config_}, "stats\nexit\n", output);
  }

  // One start with name moved out of the module into the shared folder and
  // linked back; name is put back afterwards. The start's wait status.
  int runWithNameLinkedOut(const std::string& name, std::string& output) {
    const std::string place = shared_ + "/" + fs::path(name).filename().string();
    linkAway(name, place);
    const int status = run(output);
    fs::remove(module_ + "/" + name);
    fs::rename(place, module_ + "/" + name);
    return status;
  }

  // The refusal of name by the link rule, as the console shows it.
  static std::string refusal(const std::string& name) {
    return "Modules/Heartland/" + name +
           " is a link that leads out of the module folder: links inside a module may not lead out\n";
  }

  static int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  std::string module_;
  std::string shared_;
  std::string config_;
};

TEST_F(ModuleLinksServer, ALinkThatLeadsOutOfTheModuleEndsTheStartNamingItAndTheRule) {
  const char* names[] = {"Resource", "Data", "lua", "module.ini", "troops.txt"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::string output;
    fs::remove_all(root_ + "/Dumps");
    const int status = runWithNameLinkedOut(name, output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status << output;
    EXPECT_EQ(count(output, "ERROR: " + refusal(name)), 1) << output;
    // One start, ended by the error alone: no relaunch (it would meet the
    // same link), no crash report, no dump.
    EXPECT_EQ(count(output, "Running module \"Heartland\""), 1) << output;
    EXPECT_EQ(output.find("crash log"), std::string::npos) << output;
    EXPECT_EQ(output.find("Exiting..."), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(root_ + "/Dumps")) << output;
    EXPECT_EQ(output.find("Unable to open file"), std::string::npos) << output;
    EXPECT_EQ(output.find("Invalid cross-device link"), std::string::npos) << output;
    EXPECT_EQ(output.find("Ready!"), std::string::npos) << output;
  }
}

TEST_F(ModuleLinksServer, LinksThatStayInsideTheModuleAreFollowed) {
  linkAway("Resource", module_ + "/shared_resources");
  fs::rename(module_ + "/lua", module_ + "/scripts");
  fs::create_directory_symlink("scripts", module_ + "/lua");
  fs::rename(module_ + "/scripts/main.lua", module_ + "/main_script.lua");
  fs::create_symlink("../main_script.lua", module_ + "/scripts/main.lua");
  std::string output;
  const int status = run(output);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << output;
  EXPECT_NE(output.find("Ready!"), std::string::npos) << output;
  EXPECT_EQ(output.find("leads out"), std::string::npos) << output;
  EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
  // main.lua ran through both links, and saw the constants of the name
  // files behind the linked folder.
  const std::string written = root_ + "/YOT/Heartland/heartland_lua.txt";
  ASSERT_TRUE(fs::exists(written)) << output;
  EXPECT_NE(readFile(written).find("const "), std::string::npos);
}

// A file read only when it is there, behind a link that leads out: skipped,
// the refusal a warning on the console once, and the server starts.
TEST_F(ModuleLinksServer, AFileReadOnlyWhenThereIsSkippedWithOneWarning) {
  const char* names[] = {"languages", "info_pages.txt", "lua/msfiles", "lua/msfiles/header_operations.py"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::string output;
    const int status = runWithNameLinkedOut(name, output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << output;
    EXPECT_NE(output.find("Ready!"), std::string::npos) << output;
    EXPECT_EQ(count(output, "WARNING: " + refusal(name)), 1) << output;
  }
}

// The module folder itself is the operator's: it may be a link to a folder
// anywhere, and the links inside it are then taken by where they lead
// inside it.
TEST_F(ModuleLinksServer, TheModuleFolderItselfMayBeALink) {
  const std::string elsewhere = dir_.path() + "/elsewhere";
  fs::create_directories(elsewhere);
  fs::rename(module_, elsewhere + "/Heartland");
  fs::create_directory_symlink(elsewhere + "/Heartland", module_);
  linkAway("Resource", module_ + "/shared_resources");
  std::string output;
  int status = run(output);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << output;
  EXPECT_NE(output.find("Ready!"), std::string::npos) << output;
  EXPECT_EQ(output.find("leads out"), std::string::npos) << output;
  // A link inside it that leads out of it is refused all the same.
  fs::remove(module_ + "/Resource");
  fs::rename(module_ + "/shared_resources", shared_ + "/Resource");
  fs::create_directory_symlink(shared_ + "/Resource", module_ + "/Resource");
  output.clear();
  status = run(output);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status << output;
  EXPECT_EQ(count(output, "ERROR: " + refusal("Resource")), 1) << output;
}

// The module ships, in lua/parked/ (a folder no start reads), a link to a
// file outside the module and one to a folder outside; its script moves one
// of them (or a folder it makes) to a name the start reads in lua/. The
// first start runs the script; every later start is ready with a warning
// naming the rule (main.lua not run, the name file skipped), answers the
// console and exits with 0.
TEST_F(ModuleLinksServer, WhatAScriptRenamesIntoItsLuaFolderIsSkippedAtEveryLaterStart) {
  const std::string outside = dir_.path() + "/outside";
  fs::create_directories(outside);
  std::ofstream(outside + "/f.txt") << "-- outside\n";
  const std::string script = readFile(std::string(TOLVARK_TEST_DATA_DIR) + "/lua_repro/link_denial.lua");
  ASSERT_FALSE(script.empty());
  const struct {
    const char* variant;
    std::string warning;
  } cases[] = {
      {"link_main", "WARNING: Lua: " + refusal("lua/main.lua").substr(0, refusal("lua/main.lua").size() - 1) +
                        "; main.lua is not run\n"},
      {"folder_main", "WARNING: Lua: cannot read Modules\\Heartland\\lua\\main.lua: is not a regular file; "
                      "main.lua is not run\n"},
      {"link_msfiles", "WARNING: " + refusal("lua/msfiles")},
      {"link_header", "WARNING: " + refusal("lua/msfiles/header_operations.py")},
  };
  const std::string original = module_ + "/lua";
  fs::copy(original, dir_.path() + "/lua_original", fs::copy_options::recursive);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    fs::remove_all(original);
    fs::copy(dir_.path() + "/lua_original", original, fs::copy_options::recursive);
    std::ofstream(original + "/main.lua") << script;
    std::ofstream(original + "/VARIANT.txt") << c.variant << "\n";
    fs::create_directories(original + "/parked");
    fs::create_symlink(outside + "/f.txt", original + "/parked/out");
    fs::create_directory_symlink(outside, original + "/parked/outdir");
    fs::remove_all(root_ + "/Dumps");
    std::string output;
    int status = runReady(output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << output;
    EXPECT_NE(output.find(std::string("LINKDEN     ") + c.variant + "     done"), std::string::npos) << output;
    for (int later = 0; later < 2; ++later) {
      SCOPED_TRACE(later);
      output.clear();
      status = runReady(output);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << output;
      EXPECT_EQ(count(output, c.warning), 1) << output;
      EXPECT_EQ(count(output, "Ready!"), 1) << output;
      EXPECT_NE(output.find(" - Parties: "), std::string::npos) << output;
      EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
      // Without main.lua the script does not run again.
      if (std::string(c.variant).find("_main") != std::string::npos) {
        EXPECT_EQ(output.find("LINKDEN"), std::string::npos) << output;
      }
    }
    EXPECT_FALSE(fs::exists(root_ + "/Dumps"));
    // Nothing outside was written.
    EXPECT_EQ(readFile(outside + "/f.txt"), "-- outside\n");
  }
}

// A file the start needs that lies in a folder scripts write, through a link
// that stays inside the module: refused at the first start, whatever the
// script does later, with one error naming the file and the rule (no crash
// report, no relaunch, exit 3); an optional one is skipped with a warning.
// The reproducer: troops.txt a link to lua/troops_real.txt, which the script
// rewrites.
TEST_F(ModuleLinksServer, AFileTheStartNeedsMayNotLieWhereScriptsWrite) {
  const std::string script = readFile(std::string(TOLVARK_TEST_DATA_DIR) + "/lua_repro/data_link_garbage.lua");
  ASSERT_FALSE(script.empty());
  std::ofstream(module_ + "/lua/main.lua") << script;
  const std::string troops = readFile(module_ + "/troops.txt");
  fs::rename(module_ + "/troops.txt", module_ + "/lua/troops_real.txt");
  fs::create_symlink("lua/troops_real.txt", module_ + "/troops.txt");
  const std::string error = "ERROR: Modules/Heartland/troops.txt lies in Modules/Heartland/lua, a folder scripts "
                            "write: a module file the start reads may not lie where a script can change it\n";
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    fs::remove_all(root_ + "/Dumps");
    std::string output;
    const int status = run(output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status << output;
    EXPECT_EQ(count(output, error), 1) << output;
    EXPECT_EQ(count(output, "ERROR"), 1) << output;
    EXPECT_EQ(count(output, "Running module \"Heartland\""), 1) << output;
    EXPECT_EQ(output.find("crash log"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(root_ + "/Dumps")) << output;
  }
  // The script rewrote the file: the module's own troops come back.
  fs::remove(module_ + "/troops.txt");
  fs::remove(module_ + "/lua/troops_real.txt");
  writeFile(module_ + "/troops.txt", troops);
  writeFile(module_ + "/lua/main.lua", "");

  // Other places, each through a link inside the module: a folder of files
  // into lua/. The optional info_pages.txt is skipped. (The storage folders
  // cannot lie inside the module: a storage root in Modules/ is refused,
  // below.)
  const struct {
    const char* name;   // in the module folder, made a link
    const char* place;  // where its content goes, in the module folder
    const char* link;   // the link's target
    bool needed;
  } cases[] = {
      {"Data", "lua/data_files", "lua/data_files", true},
      {"info_pages.txt", "lua/info_pages.txt", "lua/info_pages.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!fs::exists(module_ + "/" + c.name)) std::ofstream(module_ + "/" + c.name) << "version 1\n0\n";
    fs::rename(module_ + "/" + c.name, module_ + "/" + c.place);
    fs::create_symlink(c.link, module_ + "/" + c.name);
    const std::string folder = std::string(c.place).rfind("lua/", 0) == 0 ? "Modules/Heartland/lua"
                                                                           : "Modules/Heartland/store";
    std::string line = std::string("Modules/Heartland/") + c.name;
    if (std::string(c.name) == "Data") line += "/item_modifiers.txt";
    line += " lies in " + folder +
            ", a folder scripts write: a module file the start reads may not lie where a script can change it\n";
    fs::remove_all(root_ + "/Dumps");
    std::string output;
    const int status = c.needed ? run(output) : runReady(output);
    if (c.needed) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status << output;
      EXPECT_EQ(count(output, "ERROR: " + line), 1) << output;
      EXPECT_EQ(count(output, "Running module \"Heartland\""), 1) << output;
      EXPECT_FALSE(fs::exists(root_ + "/Dumps")) << output;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << output;
      EXPECT_EQ(count(output, "WARNING: " + line), 1) << output;
      EXPECT_NE(output.find("Ready!"), std::string::npos) << output;
    }
    fs::remove(module_ + "/" + c.name);
    fs::rename(module_ + "/" + c.place, module_ + "/" + c.name);
  }
  // A storage root the operator put inside the module is refused by the
  // storage rule before any module file is read.
  std::ofstream(config_, std::ios::app) << "[General]\nsStoragePath = Modules\\Heartland\\store\\\n";
  std::string output;
  const int status = run(output);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status << output;
  EXPECT_EQ(count(output, "ERROR: The storage root Modules/Heartland/store/ ([General] sStoragePath) lies in a "
                          "folder of the server's own Modules: "),
            1)
      << output;
}

// Each refusal of a module file names its rule, once a start, on the
// console and in the log: never the kernel's text for the code the rule
// used, never in the log only.
TEST_F(ModuleLinksServer, EachRefusalNamesItsRuleOnceOnTheConsoleAndInTheLog) {
  const std::string shared = shared_;
  const std::string lua = module_ + "/lua";
  const struct {
    const char* what;
    std::function<void()> make;
    std::function<void()> undo;
    std::string line;  // after "WARNING: "
  } cases[] = {
      {"a linked template",
       [&] {
         std::ofstream(lua + "/tmpl.ini") << "[Battle]\niMaxNumCorpses=41\n";
         fs::create_symlink("lua/tmpl.ini", module_ + "/module_config_template.ini");
       },
       [&] { fs::remove(module_ + "/module_config_template.ini"); },
       "Modules\\Heartland\\module_config_template.ini is a symbolic link; it is not copied"},
      {"a resource name with a separator",
       [&] {
         fs::copy_file(module_ + "/module.ini", shared + "/module.ini.kept");
         std::ofstream(module_ + "/module.ini", std::ios::app) << "load_mod_resource = ../other\n";
       },
       [&] {
         fs::remove(module_ + "/module.ini");
         fs::rename(shared + "/module.ini.kept", module_ + "/module.ini");
       },
       "Resource name ../other is refused: it holds a folder separator"},
      {"main.lua linked out",
       [&] {
         fs::rename(lua + "/main.lua", shared + "/main.lua");
         fs::create_symlink(shared + "/main.lua", lua + "/main.lua");
       },
       [&] {
         fs::remove(lua + "/main.lua");
         fs::rename(shared + "/main.lua", lua + "/main.lua");
       },
       "Lua: Modules/Heartland/lua/main.lua is a link that leads out of the module folder: links inside a module "
       "may not lead out; main.lua is not run"},
      {"main.lua a folder",
       [&] {
         fs::rename(lua + "/main.lua", shared + "/main.lua");
         fs::create_directory(lua + "/main.lua");
       },
       [&] {
         fs::remove(lua + "/main.lua");
         fs::rename(shared + "/main.lua", lua + "/main.lua");
       },
       "Lua: cannot read Modules\\Heartland\\lua\\main.lua: is not a regular file; main.lua is not run"},
      {"a name file that is a folder",
       [&] {
         fs::rename(lua + "/msfiles/header_operations.py", shared + "/header_operations.py");
         fs::create_directory(lua + "/msfiles/header_operations.py");
       },
       [&] {
         fs::remove(lua + "/msfiles/header_operations.py");
         fs::rename(shared + "/header_operations.py", lua + "/msfiles/header_operations.py");
       },
       "Lua: cannot read Modules\\Heartland\\lua\\msfiles\\header_operations.py: not a regular file; it is "
       "skipped"},
      {"info_pages.txt in lua/",
       [&] {
         fs::rename(module_ + "/info_pages.txt", lua + "/info_pages.txt");
         fs::create_symlink("lua/info_pages.txt", module_ + "/info_pages.txt");
       },
       [&] {
         fs::remove(module_ + "/info_pages.txt");
         fs::rename(lua + "/info_pages.txt", module_ + "/info_pages.txt");
       },
       "Modules/Heartland/info_pages.txt lies in Modules/Heartland/lua, a folder scripts write: a module file the "
       "start reads may not lie where a script can change it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    std::string output;
    const int status = runReady(output);
    c.undo();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << output;
    EXPECT_EQ(count(output, "WARNING: " + c.line + "\n"), 1) << output;
    EXPECT_EQ(output.find("Too many levels"), std::string::npos) << output;
    EXPECT_NE(output.find(" - Parties: "), std::string::npos) << output;
    EXPECT_EQ(count(readFile(root_ + "/zvk_log.txt"), c.line), 1) << readFile(root_ + "/zvk_log.txt");
  }
}

// The reproducer's module ships troops.txt with a second name in lua/ (a
// hard link) in place of a symbolic link: the script's rewrite is refused
// (a script never writes a file that has other names), and every start is
// ready with the module's own troops.
TEST_F(ModuleLinksServer, AScriptNeverRewritesAModuleFileThroughASecondName) {
  const std::string script = readFile(std::string(TOLVARK_TEST_DATA_DIR) + "/lua_repro/data_link_garbage.lua");
  ASSERT_FALSE(script.empty());
  std::ofstream(module_ + "/lua/main.lua") << script;
  const std::string troops = readFile(module_ + "/troops.txt");
  fs::create_hard_link(module_ + "/troops.txt", module_ + "/lua/troops_real.txt");
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    std::string output;
    const int status = runReady(output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << output;
    EXPECT_NE(output.find("troops_real.txt: has other names: a script may not write a file another name leads to"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find(" - Parties: "), std::string::npos) << output;
    EXPECT_EQ(output.find("DATALINK rewritten"), std::string::npos) << output;
    EXPECT_EQ(readFile(module_ + "/troops.txt"), troops);
  }
}

}  // namespace
