// The server program as a user starts it: a server folder with the
// executable and the demo module, per-user folders in a temporary place.
// Start-up output, the engine log, console lines, the savegame option and
// the graceful stop on SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class ServerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path binary = fs::path(TOLVARK_BINARY_DIR) / "src" / "tolvark-server";
    if (!fs::exists(binary)) GTEST_SKIP() << "tolvark-server is not built";
    root_ = dir_.path() + "/server";
    fs::create_directories(root_ + "/Modules/Heartland");
    fs::copy_file(binary, root_ + "/tolvark-server");
    // The whole demo module: every file of its load order must be there.
    fs::copy(fs::path(TOLVARK_SOURCE_DIR) / "modules/Heartland", root_ + "/Modules/Heartland",
             fs::copy_options::recursive);
  }

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
  }

  void start(std::vector<std::string> args) {
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(fromChild, O_CLOEXEC), 0);
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::dup2(toChild[0], 0);
      ::dup2(fromChild[1], 1);
      ::setenv("HOME", dir_.path().c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (dir_.path() + "/config").c_str(), 1);
      ::setenv("XDG_DATA_HOME", (dir_.path() + "/data").c_str(), 1);
      // Run from another folder: the server changes to its own.
      if (::chdir(dir_.path().c_str()) != 0) ::_exit(98);
      const std::string program = root_ + "/tolvark-server";
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(99);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
  }

  // Reads the server's output until it holds text (a generous limit only
  // guards against a hang).
  bool waitForOutput(const std::string& text) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (output_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > limit) return false;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(out_, buffer, sizeof(buffer));
      if (n <= 0) return output_.find(text) != std::string::npos;
      output_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  void send(const std::string& line) {
    ASSERT_EQ(::write(in_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

  int stopWith(int signalNumber) {
    ::kill(pid_, signalNumber);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  // The log's messages without their time prefix.
  std::vector<std::string> logMessages(const std::string& text) {
    std::vector<std::string> messages;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(pos, end - pos);
      messages.push_back(line.size() > 11 ? line.substr(11) : line);
      pos = end + 1;
    }
    return messages;
  }

  TempDir dir_;
  std::string root_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string output_;
};

// True when every expected line occurs in messages, in this order.
bool inOrder(const std::vector<std::string>& messages, const std::vector<std::string>& expected) {
  size_t at = 0;
  for (const std::string& message : messages) {
    if (at < expected.size() && message == expected[at]) ++at;
  }
  return at == expected.size();
}

TEST_F(ServerProcess, StartsUpAnswersTheConsoleAndStopsCleanlyOnSigterm) {
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("Input: ")) << output_;
  // "Initializing." and one dot after each loading step.
  EXPECT_EQ(output_, "Initializing" + std::string(15, '.') + "\nReady!\nInput: ");

  send("Hello world\n");
  ASSERT_TRUE(waitForOutput("Unrecognized command: hello\nInput: ")) << output_;

  const int status = stopWith(SIGTERM);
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
  EXPECT_EQ(messages.front(), expected.front());

  // The log is archived at the stop.
  std::vector<fs::path> archives;
  for (const auto& entry : fs::directory_iterator(root_ + "/Logs")) archives.push_back(entry.path());
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_EQ(readFile(archives[0].string()), readFile(root_ + "/zvk_log.txt"));
}

TEST_F(ServerProcess, CommandLinePasswordIsNotLogged) {
  start({"--module", "Heartland", "--password", "hunter2"});
  ASSERT_TRUE(waitForOutput("Input: ")) << output_;
  EXPECT_EQ(WEXITSTATUS(stopWith(SIGHUP)), 0);
  const std::string log = readFile(root_ + "/zvk_log.txt");
  EXPECT_EQ(log.find("hunter2"), std::string::npos);
  EXPECT_NE(log.find("Command line: --module Heartland --password ***"), std::string::npos);
}

TEST_F(ServerProcess, LoadGameReadsSlot99ForSaveNo150AndRefusesABadSavegame) {
  const std::string folder = dir_.path() + "/data/Quellmark Tolvark YOT2/Heartland/Savegames";
  fs::create_directories(folder);
  auto writeHeader = [&](const char* magic, int32_t version) {
    std::ofstream out(folder + "/sg99.sav", std::ios::binary);
    out.write(magic, 4);
    const int32_t fields[] = {version, 0, 0, 0, 1};
    out.write(reinterpret_cast<const char*>(fields), sizeof(fields));
    const float playTime = 1.0f;
    out.write(reinterpret_cast<const char*>(&playTime), sizeof(playTime));
  };

  writeHeader("TVRK", 1100);
  start({"--module", "Heartland", "--load-game", "--save-no", "150"});
  ASSERT_TRUE(waitForOutput("Input: ")) << output_;
  // The hook of a loaded savegame adds its dot.
  EXPECT_EQ(output_, "Initializing" + std::string(16, '.') + "\nReady!\nInput: ");
  EXPECT_EQ(WEXITSTATUS(stopWith(SIGTERM)), 0);
  std::string log = readFile(root_ + "/zvk_log.txt");
  EXPECT_NE(log.find("Loading game..."), std::string::npos) << log;
  EXPECT_EQ(log.find("Unable to open savegame"), std::string::npos);

  writeHeader("TVRX", 1100);
  output_.clear();
  start({"--module", "Heartland", "--load-game", "--save-no", "150"});
  ASSERT_TRUE(waitForOutput("Input: ")) << output_;
  EXPECT_EQ(WEXITSTATUS(stopWith(SIGTERM)), 0);
  log = readFile(root_ + "/zvk_log.txt");
  EXPECT_NE(log.find("Unable to open savegame"), std::string::npos) << log;
  EXPECT_EQ(log.find("Loading game..."), std::string::npos);
}

TEST_F(ServerProcess, SigintEndsAtOnce) {
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("Input: ")) << output_;
  const int status = stopWith(SIGINT);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_FALSE(fs::exists(root_ + "/Logs"));
}

}  // namespace
