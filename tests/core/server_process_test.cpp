// The server program as a user starts it: a server folder with the
// executable and the demo module, per-user folders in a temporary place.
// Start-up output, the engine log, console lines, the savegame option and
// the graceful stop on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/server_process.h"

namespace fs = std::filesystem;

namespace {

// Runs the real server executable as a child process and checks what a user would see of it: the
// console output, the exit status, and the log and savegame files left on disk. Each test starts
// the server with a command line and waits for the console prompt or the closing error text before
// it goes further, because a signal or console line sent earlier could reach a server still
// loading. The log is read after the stop, so that the shutdown messages are in it. The helpers
// here turn that log into bare messages and check their order.
class ServerProcess : public ServerFolderTest {
 protected:
  // The log's messages without their time prefix.
  std::vector<std::string> logMessages(const std::string& text) {
    std::vector<std::string> messages;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      // A last line without a newline still counts; pos then ends up past the text and the loop
      // stops.
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(pos, end - pos);
      // The prefix is taken as 11 characters. A line of 11 or fewer is kept whole, so a short line
      // shows up unchanged instead of as an empty message.
      messages.push_back(line.size() > 11 ? line.substr(11) : line);
      pos = end + 1;
    }
    return messages;
  }
};

// True when every expected line occurs in messages, in this order.
bool inOrder(const std::vector<std::string>& messages, const std::vector<std::string>& expected) {
  // One pass is enough: at moves on only when the next expected line turns up, so other messages
  // may stand between. A line expected twice must also be logged twice.
  size_t at = 0;
  for (const std::string& message : messages) {
    if (at < expected.size() && message == expected[at]) ++at;
  }
  return at == expected.size();
}

TEST_F(ServerProcess, StartsUpAnswersTheConsoleAndStopsCleanlyOnSigterm) {
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("Input: ")) << output_;
  // The module and why it runs, then "Initializing." and one dot after
  // each loading step.
  EXPECT_EQ(output_, "Running module \"Heartland\" (--module)\nInitializing" + std::string(15, '.') +
                         "\nReady!\nInput: ");

  send("Hello world\n");
  // The answer names just the first word, in lower case: "Hello world" comes back as "hello".
  ASSERT_TRUE(waitForOutput("Unrecognized command: hello\nInput: ")) << output_;

  const int status = stopWith(SIGTERM);
  // A normal exit shows that the server handled SIGTERM itself; the signal's default action would
  // have ended it as signaled.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const std::vector<std::string> expected = {
      "Build: Release Dedicated Campaign",
      "Quellmark Tolvark YOT2 version: 1.174 1146 Apr 11 2026 11:17:43",
      "Havok version: 2013.1.0-r1",
      "YOT netcode version: 10",
      "Command line: --module Heartland",
      "Initializing timer...",
      "Collecting system info...",
      "Initializing language...",
      "Loading language files...",
      "Initializing resource manager...",
      "Initializing network manager...",
      "Initializing task pool...",
      "Initializing sound...",
      "Initializing physics...",
      "Initializing mission...",
      "Loading resource blacklist...",
      "Loading core resources...",
      "Loading item modifiers...",
      "Loading flora kinds...",
      "Loading ground specs...",
      "Loading skyboxes...",
      "Initializing lua...",
      "Exiting network manager...",
      "Deleting game...",
      "Deleting mission...",
      "Deleting resources...",
      "Exiting sound manager...",
      "Exiting physics manager...",
      "Closing log file...",
  };
  const std::vector<std::string> messages = logMessages(readFile(root_ + "/zvk_log.txt"));
  EXPECT_TRUE(inOrder(messages, expected)) << readFile(root_ + "/zvk_log.txt");
  // inOrder lets other messages come first, so the build line's place at the very top needs its
  // own check.
  EXPECT_EQ(messages.front(), expected.front());

  // The log is archived at the stop.
  std::vector<fs::path> archives;
  for (const auto& entry : fs::directory_iterator(root_ + "/Logs")) archives.push_back(entry.path());
  ASSERT_EQ(archives.size(), 1u);
  // The archive must equal the finished log byte for byte, which includes the messages written
  // during shutdown.
  EXPECT_EQ(readFile(archives[0].string()), readFile(root_ + "/zvk_log.txt"));
}

TEST_F(ServerProcess, CommandLinePasswordIsNotLogged) {
  start({"--module", "Heartland", "--password", "hunter2"});
  ASSERT_TRUE(waitForOutput("Input: ")) << output_;
  EXPECT_EQ(WEXITSTATUS(stopWith(SIGHUP)), 0);
  const std::string log = readFile(root_ + "/zvk_log.txt");
  EXPECT_EQ(log.find("hunter2"), std::string::npos);
  // The mask is three stars for a password of seven characters, so it doesn't give away the
  // length.
  EXPECT_NE(log.find("Command line: --module Heartland --password ***"), std::string::npos);
}

TEST_F(ServerProcess, LoadGameReadsSlot99ForSaveNo150AndRefusesABadSavegame) {
  const std::string folder = dir_.path() + "/data/Quellmark Tolvark YOT2/Heartland/Savegames";
  // A game saved into the slot that --save-no 150 names (the demo's console
  // word runs the autosave).
  start({"--module", "Heartland", "--save-no", "150"});
  ASSERT_TRUE(waitForOutput("Input: ")) << output_;
  send("save_game\n");
  ASSERT_TRUE(waitForOutput("Game saved\n")) << output_;
  EXPECT_EQ(WEXITSTATUS(stopWith(SIGTERM)), 0);
  // A save number of 150 ends up in slot 99, the same slot the later starts with --load-game read.
  ASSERT_TRUE(fs::exists(folder + "/sg99.sav"));

  // The comparison below is with the whole output, so the first run's text has to go.
  output_.clear();
  start({"--module", "Heartland", "--load-game", "--save-no", "150"});
  ASSERT_TRUE(waitForOutput("Input: ")) << output_;
  // The hook of a loaded savegame adds its dot.
  EXPECT_EQ(output_, "Running module \"Heartland\" (--module)\nInitializing" + std::string(16, '.') +
                         "\nReady!\nInput: ");
  EXPECT_EQ(WEXITSTATUS(stopWith(SIGTERM)), 0);
  std::string log = readFile(root_ + "/zvk_log.txt");
  EXPECT_NE(log.find("Loading game..."), std::string::npos) << log;
  EXPECT_EQ(log.find("Unable to open savegame"), std::string::npos);

  {
    // Opening for both reading and writing keeps the rest of the savegame; a plain output stream
    // would truncate it. Only the first four bytes change, and the block closes the file before
    // the server starts.
    std::fstream file(folder + "/sg99.sav", std::ios::binary | std::ios::in | std::ios::out);
    file.write("TVRX", 4);
  }
  output_.clear();
  start({"--module", "Heartland", "--load-game", "--save-no", "150"});
  ASSERT_TRUE(waitForOutput("Input: ")) << output_;
  EXPECT_EQ(WEXITSTATUS(stopWith(SIGTERM)), 0);
  log = readFile(root_ + "/zvk_log.txt");
  // A wrong file mark does not stop the start: the prompt still appears, and the refusal is found
  // in the log.
  EXPECT_NE(log.find("Unable to open savegame"), std::string::npos) << log;
  EXPECT_EQ(log.find("Loading game..."), std::string::npos);
}

TEST_F(ServerProcess, ADamagedSavegameStopsTheStart) {
  const std::string folder = dir_.path() + "/data/Quellmark Tolvark YOT2/Heartland/Savegames";
  fs::create_directories(folder);
  {
    // A header the start accepts, then a game state cut after four bytes.
    std::ofstream out(folder + "/sg00.sav", std::ios::binary);
    out.write("TVRK", 4);
    // The header comes to 28 bytes: 4 for the mark, 5 * 4 for these fields and 4 for the play
    // time. The game state therefore begins at byte 28, the offset the error message must name.
    const int32_t fields[] = {1174, 0, 0, 0, 1};
    out.write(reinterpret_cast<const char*>(fields), sizeof(fields));
    const float playTime = 1.0f;
    out.write(reinterpret_cast<const char*>(&playTime), sizeof(playTime));
    // The length is given because the text begins with a zero byte and would count as empty if
    // written as a C string.
    out.write("\0\0\0\0", 4);
  }
  start({"--module", "Heartland", "--load-game"});
  ASSERT_TRUE(waitForOutput("\nExiting...")) << output_;
  EXPECT_NE(output_.find("ERROR: Load error: damaged savegame "), std::string::npos) << output_;
  EXPECT_NE(output_.find("sg00.sav at byte 28\n"), std::string::npos) << output_;
  // No signal is sent: the server has to end by itself, and with a status other than 0.
  const int status = waitForExit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
}

TEST_F(ServerProcess, AModuleWithoutModuleIniIsNamedInTheError) {
  fs::remove(root_ + "/Modules/Heartland/module.ini");
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("\nExiting...")) << output_;
  EXPECT_NE(output_.find("ERROR: Unable to open file Modules\\Heartland\\module.ini\n"), std::string::npos)
      << output_;
  // The error must name the missing file itself, not a later one that fails to load as a
  // consequence.
  EXPECT_EQ(output_.find("item_modifiers"), std::string::npos) << output_;
  stopWith(SIGKILL);
}

TEST_F(ServerProcess, SigintEndsAtOnce) {
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("Input: ")) << output_;
  const int status = stopWith(SIGINT);
  // Unlike SIGTERM, SIGINT kills the process outright, so there is no exit status to check, and no
  // shutdown step runs that would create Logs.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_FALSE(fs::exists(root_ + "/Logs"));
}

}  // namespace
