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

// A file the start needs past its limit (a data file past kMaxGameFileBytes,
// module.ini past its 4 MiB) ends the start as a rule's refusal does: one
// error line naming the file and the limit, exit 3, no crash report and no
// relaunch, which would meet the same file.
TEST_F(BoundedReadsServer, ANeededFilePastItsLimitEndsTheStartWithOneErrorLine) {
  const struct {
    const char* file;
    uintmax_t size;
    const char* error;
  } cases[] = {
      {"scenes.txt", (uintmax_t{256} << 20) + 1,
       "ERROR: Modules\\Heartland\\scenes.txt is larger than 268435456 bytes\n"},
      {"module.ini", (uintmax_t{4} << 20) + 1,
       "ERROR: Modules\\Heartland\\module.ini is larger than 4194304 bytes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = module_ + "/" + c.file;
    const std::string kept = dir_.path() + "/kept";
    fs::copy_file(path, kept, fs::copy_options::overwrite_existing);
    makeSparse(path, c.size);
    fs::remove_all(root_ + "/Dumps");
    std::string output;
    const int status = runAnother({"--module", "Heartland", "--config-path", config_}, "", output,
                                  std::chrono::seconds(120));
    fs::rename(kept, path);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status << "\n" << output;
    size_t errors = 0;
    for (size_t at = output.find("ERROR"); at != std::string::npos; at = output.find("ERROR", at + 1)) ++errors;
    EXPECT_EQ(errors, 1u) << output;
    EXPECT_NE(output.find(c.error), std::string::npos) << output;
    EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
    EXPECT_EQ(output.find("Unable to open file"), std::string::npos) << output;
    EXPECT_EQ(output.find("crash log"), std::string::npos) << output;
    EXPECT_EQ(output.find("Running module \"Heartland\""), output.rfind("Running module \"Heartland\"")) << output;
    EXPECT_FALSE(fs::exists(root_ + "/Dumps")) << output;
  }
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
    EXPECT_NE(output_.find("module_config_template.ini is a symbolic link; it is not copied"), std::string::npos)
        << output_;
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
