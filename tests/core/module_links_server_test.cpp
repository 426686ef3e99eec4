// The one rule for links in a module folder, on the whole server: a folder
// or file of the module that is a link to a place outside the module ends
// the start with one error naming the link and the rule, whichever folder it
// is (Resource, Data, lua, lua/main.lua, module.ini, a data file); the same
// links pointed inside the module are followed and the server starts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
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
  const char* names[] = {"Resource", "Data", "lua", "lua/main.lua", "module.ini", "troops.txt"};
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
  const char* names[] = {"languages", "info_pages.txt", "lua/msfiles"};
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

}  // namespace
