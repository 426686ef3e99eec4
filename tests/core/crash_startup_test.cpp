// The server program crashed from outside while it starts: a SIGSEGV sent
// at any moment of start-up (once the crash handlers are in place) always
// ends with a dump and the relaunch the restart rule asks for, never with a
// hang.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "support/server_process.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

class CrashDuringStartup : public ServerFolderTest {
 protected:
  // True once the process catches SIGTRAP: the crash handlers are installed
  // (the sanitizer runtime catches SIGSEGV before them, never SIGTRAP).
  bool handlersInstalled() {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigCgt:", 0) == 0) {
        const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
        return (caught >> (SIGTRAP - 1)) & 1;
      }
    }
    return false;
  }

  bool waitForHandlers() {
    const auto limit = Clock::now() + std::chrono::seconds(30);
    while (!handlersInstalled()) {
      if (Clock::now() > limit) return false;
      ::usleep(200);
    }
    return true;
  }

  // Reads the output until the server ends, stopping it (SIGTERM) once it
  // is ready after the crash report (after the start when no crash is
  // coming); false (and the server killed) when it has not ended within the
  // limit. A crashed process may have printed "Ready!" before the signal
  // came: that one is not answered, since the report is still being
  // written and the relaunch is still to come.
  bool waitForEnd(int seconds, int& status, bool crashComing) {
    const auto limit = Clock::now() + std::chrono::seconds(seconds);
    size_t stoppedAt = std::string::npos;  // the "Ready!" answered with SIGTERM
    for (;;) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) {
        char buffer[4096];
        const ssize_t n = ::read(out_, buffer, sizeof(buffer));
        if (n > 0) output_.append(buffer, static_cast<size_t>(n));
      }
      const size_t report = output_.rfind("Exiting...");
      const bool mayStop = !crashComing || report != std::string::npos;
      const size_t ready = output_.find("Ready!", report == std::string::npos ? 0 : report);
      if (mayStop && ready != std::string::npos && ready != stoppedAt) {
        ::kill(pid_, SIGTERM);
        stoppedAt = ready;
      }
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // What the process wrote between the last read and its end (the
        // report's last lines, when no relaunch follows) is still in the
        // pipe: read all of it (the pipe holds it once the process has
        // ended, so a look that finds nothing more is the end).
        for (pollfd rest{out_, POLLIN, 0}; ::poll(&rest, 1, 0) > 0;) {
          char buffer[4096];
          const ssize_t n = ::read(out_, buffer, sizeof(buffer));
          if (n <= 0) break;
          output_.append(buffer, static_cast<size_t>(n));
        }
        return true;
      }
      if (Clock::now() > limit) {
        stopWith(SIGKILL);
        return false;
      }
    }
  }

  void restart() {
    ::close(in_);
    ::close(out_);
    in_ = out_ = -1;
    output_.clear();
    fs::remove_all(root_ + "/Dumps");
    fs::remove_all(root_ + "/Logs");
  }

  // The text of the one crash archive, "" when there is none.
  std::string crashArchive() {
    if (!fs::exists(root_ + "/Logs")) return "";
    for (const auto& entry : fs::directory_iterator(root_ + "/Logs")) {
      if (entry.path().filename().string().find("_crash.txt") != std::string::npos) {
        return readFile(entry.path().string());
      }
    }
    return "";
  }

  int dumpCount() {
    if (!fs::exists(root_ + "/Dumps")) return 0;
    int count = 0;
    for (const auto& entry : fs::directory_iterator(root_ + "/Dumps")) {
      if (entry.path().filename().string().rfind("crash_", 0) == 0) ++count;
    }
    return count;
  }
};

TEST_F(CrashDuringStartup, ASigsegvAtAnyMomentEndsWithADumpAndTheRelaunchNeverAHang) {
  const std::vector<std::string> args = {"--module", "My Mod"};
  fs::rename(root_ + "/Modules/Heartland", root_ + "/Modules/My Mod");

  // How long start-up takes here, from the handlers to "Ready!".
  start(args);
  ASSERT_TRUE(waitForHandlers());
  const auto begun = Clock::now();
  ASSERT_TRUE(waitForOutput("Ready!")) << output_;
  const auto startup = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begun);
  int status = 0;
  ASSERT_TRUE(waitForEnd(120, status, false)) << output_;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << output_;

  std::mt19937 random(13);
  std::uniform_int_distribution<int64_t> moment(0, startup.count() * 7 / 10);
  int relaunches = 0;
  for (int round = 0; round < 20; ++round) {
    restart();
    start(args);
    ASSERT_TRUE(waitForHandlers()) << round;
    const int64_t delay = moment(random);
    ::usleep(static_cast<useconds_t>(delay));
    ASSERT_EQ(::kill(pid_, SIGSEGV), 0);
    ASSERT_TRUE(waitForEnd(60, status, true)) << "round " << round << " hung after " << delay << " us\n" << output_;

    const std::string label = "round " + std::to_string(round) + " at " + std::to_string(delay) + " us\n";
    EXPECT_EQ(dumpCount(), 1) << label << output_;
    // A signal sent to the process may land on any thread, so the main
    // thread's start-up dots can run on around the report's first line.
    const size_t report = output_.find("EXCEPTION_ACCESS_VIOLATION");
    ASSERT_NE(report, std::string::npos) << label << output_;
    const size_t exiting = output_.find("\nExiting...", report);
    ASSERT_NE(exiting, std::string::npos) << label << output_;
    // The run had begun when the archive shows its first step: then the
    // restart rule relaunches, and the new copy, still in "My Mod", starts
    // up and stops.
    const std::string archive = crashArchive();
    const bool runStarted = archive.find("Loading resource blacklist...") != std::string::npos;
    const bool relaunched = output_.find("Ready!", exiting) != std::string::npos;
    if (runStarted) {
      EXPECT_TRUE(relaunched) << label << output_;
    }
    if (relaunched) {
      ++relaunches;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << label << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << label << status;
    }
  }
  // Most of start-up lies after the run begins.
  EXPECT_GT(relaunches, 0);
}

}  // namespace
