// Files a module ships that the whole server reads whole at every start:
// main.lua, the name and constants files, variables.txt, the data files and
// module_config_template.ini. Each is read up to its limit; a larger file
// (a script makes a sparse one of gigabytes at no cost) is refused with a
// line that names it and the limit, and the start goes on, or stops with
// the data file's error. The template is read through the gate: a link
// shipped at its name is not followed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/free_port.h"
#include "support/server_process.h"

namespace fs = std::filesystem;

namespace {

class BoundedReadsServer : public ServerFolderTest {
 protected:
  void SetUp() override {
    ServerFolderTest::SetUp();
    if (IsSkipped()) return;
    module_ = root_ + "/Modules/Heartland";
    const uint16_t port = freeServerPort();
    ASSERT_NE(port, 0);
    config_ = dir_.path() + "/reads_config.ini";
    std::ofstream(config_) << "[Network]\niServerPort = " << port << "\n";
  }

  // A sparse file of size bytes (no disk taken), replacing what is there.
  static void makeSparse(const std::string& path, uintmax_t size) {
    fs::remove(path);
    std::ofstream(path).close();
    fs::resize_file(path, size);
  }

  void startAndWaitReady() {
    start({"--module", "Heartland", "--config-path", config_});
    ASSERT_TRUE(waitForOutput("Ready!\nInput: ", std::chrono::seconds(60))) << output_;
  }

  void answersStatsThenExits() {
    output_.clear();
    send("stats\n");
    EXPECT_TRUE(waitForOutput(" - Parties: ", std::chrono::seconds(20))) << output_;
    send("exit\n");
    EXPECT_TRUE(waitForOutput("Bye!", std::chrono::seconds(30))) << output_;
    const int status = waitForExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  // The per-user module_config.ini of the module (HOME is the test's
  // folder); empty when there is none.
  std::string perUserModuleConfig() const {
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      if (entry.path().filename() == "module_config.ini" &&
          entry.path().parent_path().filename() == "Heartland" &&
          entry.path().string().find("/server/") == std::string::npos)
        return entry.path().string();
    }
    return std::string();
  }

  std::string module_;
  std::string config_;
};

// Each file one byte past its limit: refused with its line, and the server
// gets ready and answers (two starts with the same folders, as the files
// stay where the script left them).
TEST_F(BoundedReadsServer, NameFilesAndMainLuaPastTheirLimitsAreRefusedAndTheStartGoesOn) {
  const struct {
    const char* file;      // in the module folder
    uintmax_t size;        // one byte past its limit
    const char* refusal;   // the line that names it
  } cases[] = {
      {"lua/main.lua", (uintmax_t{64} << 20) + 1, "main.lua is larger than 67108864 bytes"},
      {"lua/msfiles/zz_big.py", (uintmax_t{8} << 20) + 1, "zz_big.py is larger than 8388608 bytes"},
      {"variables.txt", (uintmax_t{8} << 20) + 1, "variables.txt is larger than 8388608 bytes"},
  };
  for (const auto& c : cases) makeSparse(module_ + "/" + c.file, c.size);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    output_.clear();
    startAndWaitReady();
    if (HasFatalFailure()) return;
    for (const auto& c : cases) EXPECT_NE(output_.find(c.refusal), std::string::npos) << c.file << "\n" << output_;
    answersStatsThenExits();
  }
}

// A data file past kMaxGameFileBytes stops the start with the data file's
// own error, after the line that names it and the limit.
TEST_F(BoundedReadsServer, ADataFilePastItsLimitStopsTheStartWithItsError) {
  makeSparse(module_ + "/scenes.txt", (uintmax_t{256} << 20) + 1);
  std::string output;
  const int status = runAnother({"--module", "Heartland", "--config-path", config_}, "", output,
                                std::chrono::seconds(120));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status << "\n" << output;
  EXPECT_NE(output.find("scenes.txt is larger than 268435456 bytes"), std::string::npos) << output;
  EXPECT_NE(output.find("Unable to open file Modules\\Heartland\\scenes.txt"), std::string::npos) << output;
}

// module_config_template.ini shipped as a link to the module's own file, and
// one past its limit: neither is copied (no per-user module file is left),
// each with a line that names it; the start goes on. A plain template is
// copied as it is.
TEST_F(BoundedReadsServer, TheModuleTemplateIsReadThroughTheGateUpToItsLimit) {
  const std::string templatePath = module_ + "/module_config_template.ini";
  const std::string linked = module_ + "/lua/tmpl.ini";

  // A plain template: copied byte for byte.
  {
    std::ofstream(templatePath) << "[Battle]\r\niMaxNumCorpses=40\r\n";
    startAndWaitReady();
    if (HasFatalFailure()) return;
    answersStatsThenExits();
    const std::string copy = perUserModuleConfig();
    ASSERT_FALSE(copy.empty());
    EXPECT_NE(readFile(copy).find("iMaxNumCorpses=40"), std::string::npos) << readFile(copy);
  }
  // A link to the module's own file: refused, and the copy of the last start
  // is gone.
  {
    fs::remove(templatePath);
    std::ofstream(linked) << "[Battle]\r\niMaxNumCorpses=41\r\n";
    fs::create_symlink("lua/tmpl.ini", templatePath);
    output_.clear();
    startAndWaitReady();
    if (HasFatalFailure()) return;
    EXPECT_NE(output_.find("module_config_template.ini: "), std::string::npos) << output_;
    EXPECT_NE(output_.find("; it is not copied"), std::string::npos) << output_;
    answersStatsThenExits();
    const std::string copy = perUserModuleConfig();
    if (!copy.empty()) {
      EXPECT_EQ(readFile(copy).find("iMaxNumCorpses=41"), std::string::npos) << readFile(copy);
    }
  }
  // A template past its limit (sparse: zeros, no line feed): refused before
  // anything is read or written.
  {
    fs::remove(templatePath);
    makeSparse(templatePath, (uintmax_t{1} << 20) + 1);
    output_.clear();
    startAndWaitReady();
    if (HasFatalFailure()) return;
    EXPECT_NE(output_.find("module_config_template.ini is larger than 1048576 bytes; it is not copied"),
              std::string::npos)
        << output_;
    answersStatsThenExits();
    const std::string copy = perUserModuleConfig();
    if (!copy.empty()) {
      EXPECT_LT(fs::file_size(copy), uintmax_t{1} << 20);
    }
  }
}

}  // namespace
