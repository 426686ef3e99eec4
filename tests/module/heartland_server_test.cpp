// The server program started on the demo module as a new user would: it
// reaches "Ready!", offers an unknown console word to the module's hook, and
// stops with a non-zero status when a file of the load order is missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class HeartlandServer : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path binary = fs::path(TOLVARK_BINARY_DIR) / "src" / "tolvark-server";
    if (!fs::exists(binary)) GTEST_SKIP() << "tolvark-server is not built";
    root_ = dir_.path() + "/server";
    fs::create_directories(root_ + "/Modules");
    fs::copy_file(binary, root_ + "/tolvark-server");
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

  void start() {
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
      const std::string program = root_ + "/tolvark-server";
      char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--module"),
                      const_cast<char*>("Heartland"), nullptr};
      ::execv(program.c_str(), argv);
      ::_exit(99);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
  }

  // Reads the output until it holds text or the program closes it (a
  // generous limit only guards against a hang).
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

  int waitForExit() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  TempDir dir_;
  std::string root_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string output_;
};

TEST_F(HeartlandServer, ReachesReadyAndLeavesUnknownWordsToTheModuleHook) {
  start();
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
}

TEST_F(HeartlandServer, MissingMenusFileStopsTheStart) {
  fs::remove(root_ + "/Modules/Heartland/menus.txt");
  start();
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
