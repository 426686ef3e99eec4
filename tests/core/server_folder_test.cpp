// One server folder, one running server: a second start in a folder whose
// server runs ends at once with a message and leaves the first one's log
// alone; the folder's lock goes with the server that held it (a relaunch in
// place takes it again, a killed server lets it go). And the engine log of
// a run that ended without archiving it (Ctrl+C, SIGKILL) is archived by
// the next start before that start empties it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/server_process.h"

namespace fs = std::filesystem;

namespace {

class ServerFolder : public ServerFolderTest {
 protected:
  // The names in the server folder's Logs/ (none when it is missing).
  std::set<std::string> logArchives() {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root_ + "/Logs", ec)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // Runs a second server in the folder, with a configuration of its own
  // (another port, by absolute path) and "exit" on its console, so that a
  // start the folder does not refuse ends by itself.
  int runSecondServer(std::string& output) {
    const std::string config = dir_.path() + "/second.ini";
    std::ofstream(config) << "[Network]\niServerPort = 7399\n";
    return runAnother({"--module", "Heartland", "--config-path", config}, "exit\n", output);
  }
};

TEST_F(ServerFolder, ASecondStartInAFolderWhoseServerRunsIsRefusedAndTheFirstLogStaysWhole) {
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  const std::string firstLog = readFile(root_ + "/zvk_log.txt");
  ASSERT_NE(firstLog.find("Command line: --module Heartland\n"), std::string::npos) << firstLog;

  std::string second;
  const int status = runSecondServer(second);
  ASSERT_TRUE(WIFEXITED(status)) << status << second;
  EXPECT_EQ(WEXITSTATUS(status), 1) << second;
  EXPECT_EQ(second, "Another server is already running in this server folder (process " + std::to_string(pid_) +
                        "): " + fs::canonical(root_).string() +
                        "\nOne server folder runs one server: install a second server folder to run a second "
                        "server (see the README). Quitting...\n");
  // The first server's log goes on as it was (the second start neither
  // emptied it nor wrote into it), and the first server still answers.
  const std::string logAfter = readFile(root_ + "/zvk_log.txt");
  EXPECT_EQ(logAfter.rfind(firstLog, 0), 0u) << logAfter;
  EXPECT_EQ(logAfter.find("--config-path"), std::string::npos) << logAfter;
  send("hello\n");
  ASSERT_TRUE(waitForOutput("Unrecognized command: hello\nInput: ")) << output_;

  // A module switch relaunches the server in place (exec): the new image
  // takes the lock again, and holds it.
  output_.clear();
  send("set_module Heartland\n");
  ASSERT_TRUE(waitForOutput("Changing module to: Heartland\n")) << output_;
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  second.clear();
  EXPECT_EQ(WEXITSTATUS(runSecondServer(second)), 1) << second;
  EXPECT_NE(second.find("Another server is already running"), std::string::npos) << second;

  // A server that ends lets the folder go.
  send("exit\n");
  const int firstStatus = waitForExit();
  ASSERT_TRUE(WIFEXITED(firstStatus)) << firstStatus;
  EXPECT_EQ(WEXITSTATUS(firstStatus), 0);
  second.clear();
  const int thirdStatus = runSecondServer(second);
  ASSERT_TRUE(WIFEXITED(thirdStatus)) << thirdStatus << second;
  EXPECT_EQ(WEXITSTATUS(thirdStatus), 0) << second;
  EXPECT_NE(second.find("Ready!"), std::string::npos) << second;
}

TEST_F(ServerFolder, AKilledServerLetsTheFolderGoAndTheNextStartArchivesItsLog) {
  for (const int signalNumber : {SIGINT, SIGKILL}) {
    fs::remove_all(root_ + "/Logs");
    output_.clear();
    start({"--module", "Heartland"});
    ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
    send("killedrun\n");
    ASSERT_TRUE(waitForOutput("Unrecognized command: killedrun\nInput: ")) << output_;
    const int status = stopWith(signalNumber);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const std::string killedLog = readFile(root_ + "/zvk_log.txt");
    ASSERT_NE(killedLog.find("Command line: --module Heartland\n"), std::string::npos) << killedLog;
    EXPECT_TRUE(logArchives().empty()) << signalNumber;

    // The next start takes the folder and archives the killed run's log
    // before it empties it; its own stop archives its own.
    std::string next;
    const int nextStatus = runSecondServer(next);
    ASSERT_TRUE(WIFEXITED(nextStatus)) << nextStatus << next;
    EXPECT_EQ(WEXITSTATUS(nextStatus), 0) << next;
    const std::set<std::string> archives = logArchives();
    ASSERT_EQ(archives.size(), 2u) << signalNumber;
    std::vector<std::string> texts;
    for (const std::string& name : archives) texts.push_back(readFile(root_ + "/Logs/" + name));
    const std::string nextLog = readFile(root_ + "/zvk_log.txt");
    EXPECT_TRUE(texts[0] == killedLog || texts[1] == killedLog) << signalNumber;
    EXPECT_TRUE(texts[0] == nextLog || texts[1] == nextLog) << signalNumber;
    EXPECT_NE(nextLog.find("Archived the log that the last run left unarchived: Logs\\zvk_log_"), std::string::npos)
        << nextLog;

    // A log that its run archived is not archived again.
    next.clear();
    ASSERT_EQ(WEXITSTATUS(runSecondServer(next)), 0) << next;
    EXPECT_EQ(logArchives().size(), 3u) << signalNumber;
  }
}

}  // namespace
