// The server program started on the demo module as a new user would: it
// reaches "Ready!", offers an unknown console word to the module's hook, and
// stops with a non-zero status when a file of the load order is missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/server_process.h"

namespace fs = std::filesystem;

namespace {

class HeartlandServer : public ServerFolderTest {};

TEST_F(HeartlandServer, ReachesReadyAndLeavesUnknownWordsToTheModuleHook) {
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  const std::string line = "frobnicate the mill\n";
  ASSERT_EQ(::write(in_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ASSERT_TRUE(waitForOutput("Unrecognized command: frobnicate\n")) << output_;
  ::kill(pid_, SIGTERM);
  const int status = waitForExit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const std::string log = readFile(root_ + "/zvk_log.txt");
  EXPECT_NE(log.find("Unable to map script game_quick_start\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Unable to map script yot_initial_window_start\n"), std::string::npos);
  EXPECT_EQ(log.find("Unable to map script yot_console_command_received\n"), std::string::npos);
  EXPECT_EQ(log.find("Unable to map script game_start\n"), std::string::npos);
  // The demo's prop kinds, flora and actions name bodies and animations its
  // resources register.
  EXPECT_EQ(log.find("Failed to get body"), std::string::npos) << log;
  EXPECT_EQ(log.find("Failed to get skeleton animation"), std::string::npos) << log;
}

TEST_F(HeartlandServer, MissingMenusFileStopsTheStart) {
  fs::remove(root_ + "/Modules/Heartland/menus.txt");
  start({"--module", "Heartland"});
  const int status = waitForExit();
  waitForOutput("Exiting...");
  EXPECT_NE(output_.find("ERROR: Unable to open file Modules\\Heartland\\menus.txt"),
            std::string::npos)
      << output_;
  EXPECT_EQ(output_.find("Ready!"), std::string::npos);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_NE(WEXITSTATUS(status), 0);
}

}  // namespace
