// Files a module ships that the whole server reads whole at every start:
// main.lua, the name and constants files, variables.txt, the data files and
// module_config_template.ini. Each is read up to its limit; a larger file
// (a script makes a sparse one of gigabytes at no cost) is refused with a
// line that names it and the limit, and the start goes on, or stops with
// the data file's error. The template is read through the gate: a link
// shipped at its name is not followed. A storage file a script loads is
// held once while it is read: one load of a file near the script memory
// budget stays within the budget and a margin.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/free_port.h"
#include "support/server_process.h"
#include "support/allocator_figure.h"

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

bool crashReportIn(const std::string& root) {
  if (!fs::exists(root + "/Logs")) return false;
  for (const auto& entry : fs::directory_iterator(root + "/Logs"))
    if (entry.path().filename().string().find("_crash.txt") != std::string::npos) return true;
  return false;
}

// One array_load_file of a 960 MiB array file (120 texts of 8 MiB, holes
// that take no disk) that fits what is left of the 1 GiB script budget, in
// a server whose address space is 3,000,000,000 bytes (the address
// sanitizer's shadow needs terabytes: there only the resident peak is
// checked). The read holds the file once: a read that grew its buffer to
// twice the file, or copied it, asked for 1.9 GiB more and held twice the
// file. The load ends with an array or the array error, the server's peak
// stays within the budget and a margin, and it answers stats and exit
// without a crash report.
TEST_F(BoundedReadsServer, AStorageLoadNearTheScriptBudgetHoldsTheFileOnce) {
  const std::string lua = module_ + "/lua";
  const std::string header = lua + "/msfiles/header_operations.py";
  writeFile(header, readFile(header) + "array_load_file = 5004\nlhs_operations += [array_load_file]\n");
  writeFile(lua + "/main.lua", R"(
local EL = 8 * 1024 * 1024
local N = 120
local function u32(n)
  return string.char(n % 256, math.floor(n / 256) % 256, math.floor(n / 65536) % 256, math.floor(n / 16777216) % 256)
end
local f = assert(io.open("%storage%amp.yotarray", "wb"))
f:write("ATOY", u32(1), u32(1), u32(1), u32(N))
local pos = 20
for i = 1, N do f:seek("set", pos); f:write(u32(EL)); pos = pos + 4 + EL end
f:seek("set", pos - 1); f:write("\0"); f:close()
print("STORAGE|made " .. pos)
local ok, handle = pcall(game.execOperation, "array_load_file", 1, "amp")
print("STORAGE|loaded " .. tostring(ok) .. " " .. tostring(handle))
)");
  {
#if !defined(__SANITIZE_ADDRESS__)
    rlimit saved{};
    ::getrlimit(RLIMIT_AS, &saved);
    rlimit limited = saved;
    limited.rlim_cur = std::min<rlim_t>(3000000000, saved.rlim_max);
    ::setrlimit(RLIMIT_AS, &limited);
#endif
    start({"--module", "Heartland", "--config-path", config_});
#if !defined(__SANITIZE_ADDRESS__)
    ::setrlimit(RLIMIT_AS, &saved);
#endif
  }
  ASSERT_TRUE(waitForOutputOfWork("Ready!\nInput: ", std::chrono::seconds(240))) << output_;
  const size_t peakKiB = peakResidentKiB(pid_);
  EXPECT_NE(output_.find("STORAGE|made 1006633460"), std::string::npos) << output_;
  // The handle the load gave: an array, or 0 with one of the load's errors
  // (the file's bytes or the array refused by the script memory account).
  const size_t at = output_.find("STORAGE|loaded true ");
  ASSERT_NE(at, std::string::npos) << output_;
  const long long handle = std::strtoll(output_.c_str() + at + 20, nullptr, 10);
  if (handle == 0) {
    EXPECT_TRUE(output_.find("SCRIPT ERROR: failed to create array from file") != std::string::npos ||
                output_.find("SCRIPT ERROR: could not open as array file") != std::string::npos)
        << output_;
  }
  answersStatsThenExits();
  // The budget, the file's bytes among it, and 256 MiB (the address
  // sanitizer keeps an eighth more for its shadow, and its own heap).
#if defined(__SANITIZE_ADDRESS__)
  constexpr size_t kPeakBoundKiB = (size_t{1} << 20) + (size_t{512} << 10);
#else
  constexpr size_t kPeakBoundKiB = (size_t{1} << 20) + (size_t{256} << 10);
#endif
  EXPECT_GT(peakKiB, 0u);
  EXPECT_LT(peakKiB, kPeakBoundKiB) << "the server held " << (peakKiB >> 10) << " MiB";
  EXPECT_FALSE(crashReportIn(root_));
}

}  // namespace
