// The server started on the demo module as a new user would, with its Lua
// folder: main.lua writes game.const and a folder listing into the storage
// folder; a hostile main.lua gives one "Lua error: " report, changes nothing
// outside, and the server still reaches "Ready!" and answers the console.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/server_process.h"

namespace fs = std::filesystem;

namespace {

class HeartlandLua : public ServerFolderTest {
 protected:
  // Counts the log lines that begin (after the time prefix) with prefix.
  size_t logLinesStartingWith(const std::string& prefix) {
    const std::string log = readFile(root_ + "/zvk_log.txt");
    size_t count = 0;
    size_t pos = 0;
    while (pos < log.size()) {
      size_t end = log.find('\n', pos);
      if (end == std::string::npos) end = log.size();
      const std::string line = log.substr(pos, end - pos);
      const size_t dash = line.find(" - ");
      if (dash != std::string::npos && line.compare(dash + 3, prefix.size(), prefix) == 0) ++count;
      pos = end + 1;
    }
    return count;
  }

  void startAndAnswer() {
    start({"--module", "Heartland"});
    ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
    send("frobnicate\n");
    ASSERT_TRUE(waitForOutput("Unrecognized command: frobnicate\n")) << output_;
    const int status = stopWith(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(in_);
    ::close(out_);
    in_ = -1;
    out_ = -1;
  }
};

TEST_F(HeartlandLua, MainScriptWritesConstantsAndListingToStorage) {
  startAndAnswer();
  const std::string written = readFile(root_ + "/YOT/Heartland/heartland_lua.txt");
  for (const char* line : {"const flags.bonus_scale = 1.5\n", "const flags.penalty = -16\n",
                           "const flags.tf_mounted = 1024\n", "const operations.hl_store_value = 2133\n",
                           "const troops.trp_default = 1\n",
                           "lsdir msfiles: . 16, .. 16, ID_troops.py 128, header_operations.py 128, lists 16\n"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line << "in:\n" << written;
  }
  EXPECT_TRUE(fs::is_directory(root_ + "/YOT/Heartland/reports"));
  EXPECT_EQ(logLinesStartingWith("Lua error"), 0u);
  EXPECT_EQ(logLinesStartingWith("Lua: "), 0u);
}

TEST_F(HeartlandLua, HostileMainScriptIsOneReportAndTheServerGoesOn) {
  const struct {
    const char* script;
    const char* expected;
  } cases[] = {
      {"os.execute('touch escaped')\n", "attempt to call field 'execute'"},
      {"local ffi = require 'ffi'\nffi.cdef('int system(const char*);')\nffi.C.system('touch escaped')\n",
       "module 'ffi' not found"},
      {"local t = {} local i = 0 while true do i = i + 1 t[i] = i end\n", "not enough memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    writeFile(root_ + "/Modules/Heartland/lua/main.lua", c.script);
    output_.clear();
    startAndAnswer();
    EXPECT_EQ(logLinesStartingWith("Lua error: "), 1u);
    EXPECT_NE(readFile(root_ + "/zvk_log.txt").find(c.expected), std::string::npos);
    EXPECT_FALSE(fs::exists(root_ + "/escaped"));
    EXPECT_FALSE(fs::exists(dir_.path() + "/escaped"));
  }
}

}  // namespace
