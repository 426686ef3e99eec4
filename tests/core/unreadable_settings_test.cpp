// A configuration value that does not read as its setting's type is named
// to the operator at start-up, once, on the console and in the log, and the
// setting keeps its value.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "support/server_process.h"

namespace {

class UnreadableSettingsTest : public ServerFolderTest {};

int countOfText(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST_F(UnreadableSettingsTest, ABooleanGivenAnotherWordIsNamedOnceAndKeepsItsValue) {
  writeFile(dir_.path() + "/words.ini", "[Network]\nbHttpServerQueries = maybe\n[Battle]\nfBattleSize = large\n");
  start({"--module", "Heartland", "--config-path", "words.ini"});
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  const std::string file = dir_.path() + "/words.ini";
  const std::string lines[] = {
      "WARNING: Setting bHttpServerQueries in [Network] of " + file +
          ": \"maybe\" is not a boolean (true, false, yes, no, on, off or a number); it stays false",
      "WARNING: Setting fBattleSize in [Battle] of " + file + ": \"large\" is not a number; it stays 0.342200",
  };
  const int status = stopWith(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string log = readFile(root_ + "/zvk_log.txt");
  for (const std::string& line : lines) {
    EXPECT_EQ(countOfText("\n" + output_, "\n" + line + "\n"), 1) << line << "\nin:\n" << output_;
    EXPECT_EQ(countOfText(log, " - " + line + "\n"), 1) << line << "\nin:\n" << log;
  }
}

}  // namespace
