// The real server's start with and without the module's campaign map.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/server_process.h"

namespace {

using CampaignMapStart = ServerFolderTest;

// Starts the server on the Heartland module and judges the start by its output and exit status. A
// good start prints Ready! and ends with status 0 on SIGTERM; a missing map or a party off the map
// prints an error and Exiting... without Ready!. Module files have to be changed before start.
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
  // Only ends the process; its status is not checked here.
  stopWith(SIGKILL);
}

TEST_F(CampaignMapStart, ThePartiesArePlacedAndTheIdleServerStillAnswers) {
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("Ready!")) << output_;
  send("stats\n");
  EXPECT_TRUE(waitForOutput(" - Parties: 13")) << output_;
  const int status = stopWith(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(CampaignMapStart, APartyOffTheMapStopsTheStart) {
  const std::string path = root_ + "/Modules/Heartland/parties.txt";
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  std::string parties = text.str();
  const std::string from = "2.0 4.0 0 0 2.0 4.0";
  const size_t at = parties.find(from);
  // Guards the replace, which would throw on npos if the demo party's line had changed.
  ASSERT_NE(at, std::string::npos);
  // Both coordinate pairs move from x 2 to x 90.
  parties.replace(at, from.size(), "90.0 4.0 0 0 90.0 4.0");
  std::ofstream(path, std::ios::binary | std::ios::trunc) << parties;
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("\nExiting...")) << output_;
  EXPECT_NE(output_.find("ERROR: Unable to position party Sir Ulf the Lost at (90.00, 4.00)."), std::string::npos)
      << output_;
  EXPECT_EQ(output_.find("Ready!"), std::string::npos) << output_;
  const int status = waitForExit();
  // Accepts a nonzero exit as well as an end by a signal.
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
