// The whole server through its relaunches: a stop signal ends the process
// whatever relaunch was pending, a module switch in the "-r" file happens
// once, and the relaunched process keeps its program's name.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/server_process.h"

namespace fs = std::filesystem;

namespace {

class StopAndRelaunch : public ServerFolderTest {
 protected:
  // A second module, Alpha, a copy of Heartland.
  void addAlphaModule() {
    fs::copy(root_ + "/Modules/Heartland", root_ + "/Modules/Alpha", fs::copy_options::recursive);
  }

  // The process's name as the system shows it (/proc/<pid>/comm).
  std::string processName() {
    std::string name = readFile("/proc/" + std::to_string(pid_) + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
  }

  // Waits (reading the output meanwhile) until the server ends or the
  // limit passes; true with its wait status when it ended.
  bool endsWithin(std::chrono::seconds limit, int& status) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return true;
      }
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        char buffer[4096];
        const ssize_t n = ::read(out_, buffer, sizeof(buffer));
        if (n > 0) output_.append(buffer, static_cast<size_t>(n));
      }
    }
    return false;
  }

  // The number of times text occurs in the output.
  size_t occurrences(const std::string& text) const {
    size_t count = 0;
    for (size_t at = output_.find(text); at != std::string::npos; at = output_.find(text, at + 1)) ++count;
    return count;
  }
};

// The "-r" file runs again in the image that its switch starts (the switch
// keeps the command line); there the switch to the module that already runs
// is not made again, and the rest of the file still runs.
TEST_F(StopAndRelaunch, ASetModuleInTheStartupFileSwitchesOnce) {
  addAlphaModule();
  std::ofstream(root_ + "/switch.txt") << "set_module Alpha\nset_server_name SwitchedOnce\n";
  start({"--module", "Heartland", "-r", "switch.txt"});
  ASSERT_TRUE(waitForOutput("Module already running: Alpha", std::chrono::seconds(90))) << output_;
  send("get_module\n");
  ASSERT_TRUE(waitForOutput("Current module: Alpha\nInput: ")) << output_;
  send("get_server_name\n");
  ASSERT_TRUE(waitForOutput("Server name is SwitchedOnce\nInput: ")) << output_;
  EXPECT_EQ(occurrences("Changing module to: Alpha"), 1u) << output_;
  send("exit\n");
  int status = 0;
  ASSERT_TRUE(endsWithin(std::chrono::seconds(60), status)) << output_;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// SIGTERM and SIGHUP stop the server, also while a module switch is under
// way (the "-r" file asks for it at every start of the old code, so the
// signal lands before, during or after the relaunch): the process ends with
// status 0 and starts nothing after the signal.
TEST_F(StopAndRelaunch, AStopSignalEndsTheProcessWhileAModuleSwitchIsPending) {
  addAlphaModule();
  std::ofstream(root_ + "/switch.txt") << "set_module Alpha\n";
  for (const int signalNumber : {SIGTERM, SIGHUP}) {
    output_.clear();
    start({"--module", "Heartland", "-r", "switch.txt"});
    ASSERT_TRUE(waitForOutput("Changing module to: Alpha")) << output_;
    ASSERT_EQ(::kill(pid_, signalNumber), 0);
    int status = 0;
    ASSERT_TRUE(endsWithin(std::chrono::seconds(60), status)) << signalNumber << output_;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << signalNumber << " " << status;
    EXPECT_LE(occurrences("Changing module to: Alpha"), 1u) << output_;
    ::close(in_);
    ::close(out_);
    in_ = out_ = -1;
  }
}

// The relaunch starts the program through /proc/self/exe; the process keeps
// the name "tolvark-server" (what pgrep -x and top look for) after a module
// switch, a restart and a crash relaunch.
TEST_F(StopAndRelaunch, TheRelaunchedProcessKeepsItsName) {
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  EXPECT_EQ(processName(), "tolvark-server");
  const struct {
    const char* how;
    const char* line;  // nullptr: a crash
  } relaunches[] = {
      {"module switch", "set_module Heartland\n"},
      {"restart", "schedule_restart 0 1\n"},
      {"crash relaunch", nullptr},
  };
  for (const auto& r : relaunches) {
    output_.clear();
    if (r.line != nullptr) {
      send(r.line);
    } else {
      ASSERT_EQ(::kill(pid_, SIGSEGV), 0);
    }
    ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << r.how << output_;
    EXPECT_EQ(processName(), "tolvark-server") << r.how;
  }
  send("exit\n");
  int status = 0;
  ASSERT_TRUE(endsWithin(std::chrono::seconds(60), status)) << output_;
}

}  // namespace
