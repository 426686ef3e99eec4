// What a script's log lines make the whole server hold: the Lua log
// callback's queue takes lines only while the script defines
// game.OnZvkLogWrite and then holds a bounded count and bytes until the next
// frame; a failing callback's error reports are cut to a few KiB where they
// are made, so neither the reports it keeps nor the console lines it prints
// grow with the errors.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/file_bytes.h"
#include "support/server_process.h"
#include "support/allocator_figure.h"

namespace fs = std::filesystem;

namespace {

// The most resident memory these servers may reach: the server's own, the
// writer's queue and a fixed margin, far below what an unbounded queue
// holds (about 620 MiB for the first reproducer, 350 MiB for the second
// with errors of 4 MiB). The address sanitizer's shadow and quarantine add
// their share.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kLogServerPeakKiB = size_t{640} << 10;
#else
constexpr size_t kLogServerPeakKiB = size_t{256} << 10;
#endif

// Limits the address space of the servers this process starts while it
// lives, so that an unbounded queue ends in an allocation failure rather
// than taking the machine's memory (not with the address sanitizer, whose
// shadow alone reserves terabytes).
class AddressSpaceLimit {
 public:
  explicit AddressSpaceLimit(rlim_t bytes) {
#if !defined(__SANITIZE_ADDRESS__)
    ::getrlimit(RLIMIT_AS, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = std::min<rlim_t>(bytes, saved_.rlim_max);
    ::setrlimit(RLIMIT_AS, &limited);
#else
    (void)bytes;
#endif
  }
  ~AddressSpaceLimit() {
    if (saved_.rlim_max != 0) ::setrlimit(RLIMIT_AS, &saved_);
  }
  AddressSpaceLimit(const AddressSpaceLimit&) = delete;
  AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

 private:
  rlimit saved_{};
};

class LogMemoryServer : public ServerFolderTest {
 protected:
  void SetUp() override {
    ServerFolderTest::SetUp();
    if (IsSkipped()) return;
    lua_ = root_ + "/Modules/Heartland/lua/";
  }

  // The reproducer as the module's main.lua, followed by more.
  void useReproducer(const char* name, const std::string& more = "") {
    writeFile(lua_ + "main.lua", readFile(std::string(TOLVARK_TEST_DATA_DIR) + "/lua_repro/" + name) + more);
  }

  // Starts the server with the engine log at logPath, under the address
  // space limit; waits for "Ready!", then for `until` (when given), and
  // returns the peak resident memory in KiB; then it answers stats and ends
  // with status 0 at exit, with no crash report.
  size_t runToExit(const std::string& logPath, const std::string& until = "") {
    const std::string config = dir_.path() + "/log_config.ini";
    std::ofstream(config) << "[Log]\nsLogPath = " << logPath << "\n";
    {
      const AddressSpaceLimit limit(3000000000);
      start({"--module", "Heartland", "--config-path", config});
    }
    EXPECT_TRUE(waitForOutputOfWork("Ready!\nInput: ", std::chrono::seconds(240))) << output_.substr(0, 2000);
    if (!until.empty()) {
      EXPECT_TRUE(waitForOutput(until, std::chrono::seconds(60))) << output_.substr(0, 2000);
    }
    const size_t peak = peakResidentKiB(pid_);
    send("stats\n");
    EXPECT_TRUE(waitForOutput(" - Parties: ", std::chrono::seconds(60))) << output_.substr(0, 2000);
    send("exit\n");
    EXPECT_TRUE(waitForOutput("Bye!", std::chrono::seconds(60)));
    int status = 0;
    EXPECT_TRUE(endsWithin(std::chrono::seconds(60), status));
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(wroteCrashReport());
    return peak;
  }

  bool wroteCrashReport() const {
    if (fs::exists(root_ + "/Dumps")) return true;
    if (!fs::exists(root_ + "/Logs")) return false;
    for (const auto& entry : fs::directory_iterator(root_ + "/Logs"))
      if (entry.path().filename().string().find("_crash.txt") != std::string::npos) return true;
    return false;
  }

  std::string lua_;
};

// The reproducer: 300,000 lines of 2,000 bytes with _log and no log
// callback. None is queued for the callback (the engine log goes to
// /dev/null here, so that no disk is written): the server's memory stays
// where it was.
TEST_F(LogMemoryServer, LinesAScriptLogsWithoutACallbackAreNotHeld) {
  useReproducer("log_callback_queue.lua");
  writeFile(lua_ + "L.txt", "300000\n");
  const size_t peak = runToExit("/dev/null");
  EXPECT_NE(output_.find("LOGQ logged     300000     lines"), std::string::npos) << output_.substr(0, 2000);
  EXPECT_GT(peak, 0u);
  EXPECT_LT(peak, kLogServerPeakKiB) << "the server held more than " << (kLogServerPeakKiB >> 10) << " MiB";
}

// The same lines with a callback defined: it is handed at most
// kLogCallbackQueueLines (4,096) of them at the next frame, and then one
// line that says how many more were dropped.
TEST_F(LogMemoryServer, ACallbackIsHandedABoundedQueueAndToldWhatWasDropped) {
  useReproducer("log_callback_queue.lua",
                "handed = 0\n"
                "function game.OnZvkLogWrite(m)\n"
                "  handed = handed + 1\n"
                "  local n = m:match('^Log: (%d+) messages not handed to the Lua log callback')\n"
                "  if n then print('LOGQ|dropped ' .. n .. ' handed ' .. handed) end\n"
                "end\n"
                "for i = 1, 300000 do _log(string.rep('c', 2000)) end\n");
  writeFile(lua_ + "L.txt", "1\n");
  const size_t peak = runToExit("/dev/null", "LOGQ|dropped ");
  const size_t at = output_.find("LOGQ|dropped ");
  ASSERT_NE(at, std::string::npos) << output_.substr(0, 2000);
  long long dropped = 0;
  long long handed = 0;
  ASSERT_EQ(std::sscanf(output_.c_str() + at, "LOGQ|dropped %lld handed %lld", &dropped, &handed), 2)
      << output_.substr(at, 200);
  // Every line after the definition reached the queue or the count.
  EXPECT_GE(dropped + handed, 300000);
  EXPECT_GE(handed, 4096);
  EXPECT_LE(handed, 4096 + 200);
  EXPECT_LT(peak, kLogServerPeakKiB) << "the server held more than " << (kLogServerPeakKiB >> 10) << " MiB";
}

// The reproducer with errors of 1 MiB: game.OnZvkLogWrite fails at each of
// 100 lines, each time with another error. Each report is cut where it is
// made, so the console gets a few lines of a few KiB (not a MiB each), and
// the reports kept to be said once hold a few KiB each.
TEST_F(LogMemoryServer, ALogCallbacksErrorReportsAreCutBeforeTheyAreKeptOrPrinted) {
  useReproducer("log_callback_error_reports.lua");
  writeFile(lua_ + "MB.txt", "4\n");
  // The lines are handed to the callback at the first frame, all in one.
  const size_t peak = runToExit(root_ + "/zvk_log.txt", "Lua error: EEEE");
  // The server's own lines, and the Lua error lines of a few KiB each.
  EXPECT_LT(output_.size(), size_t{256} << 10) << output_.size();
  EXPECT_NE(output_.find("Lua error: EEEE"), std::string::npos) << output_.substr(0, 2000);
  EXPECT_NE(output_.find(" [...; the error was 4194305 bytes]\n"), std::string::npos) << output_.substr(0, 2000);
  EXPECT_LT(peak, kLogServerPeakKiB) << "the server held more than " << (kLogServerPeakKiB >> 10) << " MiB";
}

}  // namespace
