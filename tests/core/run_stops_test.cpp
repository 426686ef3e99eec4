// The real server program stopped the ways an operator stops it: a
// scheduled exit or restart counting down while the console's start opens
// the network, an exit in the "-r" command file, and a module data error
// at start-up (its report and the crash restart rule).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/server_process.h"

namespace fs = std::filesystem;

namespace {

using StopClock = std::chrono::steady_clock;

class RunStops : public ServerFolderTest {
 protected:
  // Settings that let the system pick the game port, so that tests side by
  // side never meet on one.
  std::string anyPortSettings() {
    const std::string path = dir_.path() + "/any_port.ini";
    writeFile(path, "[Network]\niServerPort = 0\n");
    return path;
  }

  // Reads the output until the server ends; false (and the server killed)
  // when it has not ended by the deadline.
  bool waitForEndBy(StopClock::time_point deadline, int& status) {
    for (;;) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        char buffer[4096];
        const ssize_t n = ::read(out_, buffer, sizeof(buffer));
        if (n > 0) output_.append(buffer, static_cast<size_t>(n));
      }
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // What the program wrote last.
        for (;;) {
          char buffer[4096];
          pollfd q{out_, POLLIN, 0};
          if (::poll(&q, 1, 0) <= 0) break;
          const ssize_t n = ::read(out_, buffer, sizeof(buffer));
          if (n <= 0) break;
          output_.append(buffer, static_cast<size_t>(n));
        }
        return true;
      }
      if (StopClock::now() > deadline) {
        stopWith(SIGKILL);
        return false;
      }
    }
  }

  // Asks for stats until the server's own player shows that the network
  // has started; false when no such answer comes by the deadline.
  bool networkOpenBy(StopClock::time_point deadline) {
    while (StopClock::now() < deadline) {
      const size_t from = output_.size();
      send("stats\n");
      const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - StopClock::now());
      if (!waitForOutput(" - Packet No: ", std::max(left, std::chrono::seconds(1)))) return false;
      if (output_.find(" - Clients: 1\n", from) != std::string::npos) return true;
      ::usleep(50'000);
    }
    return false;
  }

  static int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

// A stop scheduled before the start: the start opens the network and the
// console answers at once, and the countdown still ends the run on time.
TEST_F(RunStops, AStartOpensTheNetworkWhileAScheduledStopCountsDown) {
  const struct {
    const char* schedule;
    const char* reply;
    bool restart;
  } cases[] = {
      {"schedule_exit 0 6", "Scheduled exit in 0 minutes 6 seconds", false},
      {"schedule_restart 0 6", "Scheduled restart in 0 minutes 6 seconds", true},
  };
  const std::string settings = anyPortSettings();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schedule);
    output_.clear();
    start({"--module", "Heartland", "--config-path", settings});
    ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
    send(std::string(c.schedule) + "\n");
    ASSERT_TRUE(waitForOutput(c.reply)) << output_;
    const auto scheduled = StopClock::now();
    send("start\n");
    ASSERT_TRUE(waitForOutput("Starting mission...")) << output_;
    // Well before the countdown ends: the start is not held back by it.
    EXPECT_TRUE(networkOpenBy(scheduled + std::chrono::seconds(4))) << output_;

    if (!c.restart) {
      // The exit comes one second after the deadline.
      int status = 0;
      ASSERT_TRUE(waitForEndBy(scheduled + std::chrono::seconds(30), status)) << output_;
      const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(StopClock::now() - scheduled);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_GE(after.count(), 6000);
      EXPECT_NE(output_.find("Scheduled server restart in 00:05"), std::string::npos) << output_;
    } else {
      // The restart relaunches the program, which starts up again.
      output_.erase(0, output_.find("Ready!\nInput: ") + 1);
      ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
      const int status = stopWith(SIGTERM);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    ::close(in_);
    ::close(out_);
    in_ = out_ = -1;
  }
}

// Stops in the "-r" command file take effect once the file is read, as at
// any other time; the rest of the file still runs.
TEST_F(RunStops, AStopInTheCommandFileEndsTheRun) {
  const struct {
    const char* file;
    int atLeastMillis;
  } cases[] = {
      {"exit\nget_module\n", 0},
      {"# stop once read\nget_module\nexit # here\n", 0},
      {"schedule_exit 0 1\nget_module\n", 1000},
  };
  const std::string settings = anyPortSettings();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    output_.clear();
    writeFile(root_ + "/stop.txt", c.file);
    const auto begun = StopClock::now();
    start({"--module", "Heartland", "--config-path", settings, "-r", "stop.txt"});
    int status = 0;
    ASSERT_TRUE(waitForEndBy(begun + std::chrono::seconds(60), status)) << output_;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << output_;
    EXPECT_NE(output_.find("Current module: Heartland\n"), std::string::npos) << output_;
    EXPECT_NE(output_.find("Command file is read."), std::string::npos) << output_;
    EXPECT_EQ(output_.find("network error"), std::string::npos) << output_;
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(StopClock::now() - begun).count(),
              c.atLeastMillis);
    ::close(in_);
    ::close(out_);
    in_ = out_ = -1;
  }
}

// A module data error at start-up comes after the run has begun (the run
// loads the module), so the crash restart rule relaunches it: six starts in
// all with the default of five failed restarts, each report ending its
// line, and the last one ends the process with the crash status.
TEST_F(RunStops, AModuleDataErrorAtStartUpIsReportedAndRestartedByTheRule) {
  const struct {
    const char* troops;  // nullptr: the file is missing
    std::string error;
  } cases[] = {
      {nullptr, "ERROR: Unable to open file Modules\\Heartland\\troops.txt\n"},
      {"troopsfile version 2\n-1\n", "ERROR: Invalid record count -1 in file: Modules\\Heartland\\troops.txt\n"},
  };
  const std::string original = readFile(root_ + "/Modules/Heartland/troops.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    output_.clear();
    fs::remove_all(root_ + "/Dumps");
    if (c.troops == nullptr) {
      fs::remove(root_ + "/Modules/Heartland/troops.txt");
    } else {
      writeFile(root_ + "/Modules/Heartland/troops.txt", c.troops);
    }
    const auto begun = StopClock::now();
    start({"--module", "Heartland", "--config-path", anyPortSettings()});
    int status = 0;
    ASSERT_TRUE(waitForEndBy(begun + std::chrono::seconds(300), status)) << output_;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_EQ(count(output_, c.error), 6) << output_;
    // Every report ends its line: the next start's output begins on a line
    // of its own, and so does whatever follows the last one.
    EXPECT_EQ(count(output_, "\nExiting...\nRunning module \"Heartland\" (--module)\nInitializing."), 5) << output_;
    const std::string tail = "\nExiting...\n";
    EXPECT_TRUE(output_.size() >= tail.size() && output_.compare(output_.size() - tail.size(), tail.size(), tail) == 0)
        << output_;
    EXPECT_EQ(output_.find("Ready!"), std::string::npos) << output_;
    EXPECT_TRUE(fs::exists(root_ + "/Dumps")) << output_;
    ::close(in_);
    ::close(out_);
    in_ = out_ = -1;
    writeFile(root_ + "/Modules/Heartland/troops.txt", original);
  }
}

}  // namespace
