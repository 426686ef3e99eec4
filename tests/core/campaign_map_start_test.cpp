// The real server's start with and without the module's campaign map.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "support/server_process.h"

namespace {

using CampaignMapStart = ServerFolderTest;

TEST_F(CampaignMapStart, TheDemoMapLoadsBeforeReady) {
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("Ready!")) << output_;
  const int status = stopWith(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(CampaignMapStart, AMissingMapStopsTheStart) {
  std::filesystem::remove(root_ + "/Modules/Heartland/map.txt");
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("\nExiting...")) << output_;
  EXPECT_NE(output_.find("ERROR: Unable to open file Modules\\Heartland\\map.txt\n"), std::string::npos) << output_;
  EXPECT_EQ(output_.find("Ready!"), std::string::npos) << output_;
  stopWith(SIGKILL);
}

}  // namespace
