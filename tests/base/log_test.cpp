// The logger: prefixes, line splitting, threaded writing, daily files, the
// Lua callback hand-over, and the log entry points.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/engine_string.h"
#include "base/log.h"
#include "base/logger.h"
#include "base/base_settings.h"
#include "support/allocator_figure.h"
#include "support/temp_dir.h"

namespace {

LocalTime gLogFakeTime;
LocalTime logFakeTime() { return gLogFakeTime; }

std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLogFakeTime = LocalTime{2024, 3, 5, 17, 4, 9};
    setLocalTimeSource(logFakeTime);
    bAdvancedLogFormat = false;
    path_ = dir_.path() + "/zvk_log.txt";
  }
  void TearDown() override {
    gLog.close();
    setLogWriteCallback(nullptr);
    setLocalTimeSource(nullptr);
    bAdvancedLogFormat = false;
    bEditMode = false;
    bSuppressPerformanceWarnings = false;
    bSuppressScriptErrors = false;
  }
  void openLog(bool threaded) { ASSERT_TRUE(gLog.open(EngineString(path_.c_str()), threaded, true, false)); }

  TempDir dir_;
  std::string path_;
};

TEST_F(LogTest, PrefixFollowsAdvancedFormatSetting) {
  struct Case {
    bool advanced;
    const char* line;
  } cases[] = {{false, "17:04:09 - hello"}, {true, "[17:04:09] hello"}};
  for (const Case& c : cases) {
    bAdvancedLogFormat = c.advanced;
    openLog(false);
    gLog.write("hello");
    gLog.close();
    EXPECT_EQ(readLines(path_), std::vector<std::string>{c.line}) << "advanced " << c.advanced;
  }
}

TEST_F(LogTest, EveryLineOfAMessageGetsThePrefix) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\nb", {"17:04:09 - a", "17:04:09 - b"}},
      {"a\n", {"17:04:09 - a", "17:04:09 - "}},
      {"", {"17:04:09 - "}},
      {"a\r\nb", {"17:04:09 - a\r", "17:04:09 - b"}},
      {"\n\n", {"17:04:09 - ", "17:04:09 - ", "17:04:09 - "}},
  };
  for (bool threaded : {false, true}) {
    for (const Case& c : cases) {
      openLog(threaded);
      gLog.write(c.text);
      gLog.close();
      EXPECT_EQ(readLines(path_), c.lines) << "threaded " << threaded << " text '" << c.text << "'";
    }
  }
  bAdvancedLogFormat = true;
  openLog(true);
  gLog.write("a\nb");
  gLog.close();
  EXPECT_EQ(readLines(path_), (std::vector<std::string>{"[17:04:09] a", "[17:04:09] b"}));
}

// A time source that holds the writer thread until the test lets it go:
// the writer asks for the time before it formats a line.
std::mutex gHeldLogTimeLock;
std::condition_variable gHeldLogTimeWake;
bool gHeldLogTimeHeld = false;
LocalTime heldLogTime() {
  std::unique_lock<std::mutex> guard(gHeldLogTimeLock);
  // The deadline only keeps a broken logger from hanging the suite.
  gHeldLogTimeWake.wait_for(guard, std::chrono::seconds(30), [] { return !gHeldLogTimeHeld; });
  return gLogFakeTime;
}

TEST_F(LogTest, QueuedMessageKeepsTheFormatItWasLoggedWith) {
  // The start-up changes the format while the writer thread runs; the
  // writer never reads the setting itself.
  gHeldLogTimeHeld = true;
  setLocalTimeSource(heldLogTime);
  openLog(true);
  gLog.write("plain");
  bAdvancedLogFormat = true;
  gLog.write("advanced");
  {
    std::lock_guard<std::mutex> guard(gHeldLogTimeLock);
    gHeldLogTimeHeld = false;
  }
  gHeldLogTimeWake.notify_all();
  gLog.close();
  EXPECT_EQ(readLines(path_), (std::vector<std::string>{"17:04:09 - plain", "[17:04:09] advanced"}));
}

TEST_F(LogTest, OpeningEmptiesTheFileAndClosedLoggerDropsMessages) {
  { std::ofstream(path_) << "old line\n"; }
  gLog.write("before open");
  openLog(false);
  gLog.write("kept");
  gLog.close();
  gLog.write("after close");
  EXPECT_EQ(readLines(path_), std::vector<std::string>{"17:04:09 - kept"});
}

TEST_F(LogTest, UnthreadedLinesReachTheFileAtOnce) {
  openLog(false);
  gLog.write("first");
  // Without closing: every line is flushed right after it is written.
  EXPECT_EQ(readLines(path_), std::vector<std::string>{"17:04:09 - first"});
}

TEST_F(LogTest, FourThreadsEveryLineOnceAndWhole) {
  constexpr int kThreads = 4;
  constexpr int kMessages = 10000;
  for (bool threaded : {true, false}) {
    openLog(threaded);
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
      producers.emplace_back([t] {
        char text[96];
        for (int i = 0; i < kMessages; ++i) {
          std::snprintf(text, sizeof(text), "thread %d message %d padding-padding-padding-padding-padding", t, i);
          gLog.write(text);
        }
      });
    }
    for (std::thread& p : producers) p.join();
    gLog.close();

    std::vector<std::string> lines = readLines(path_);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kMessages)) << "threaded " << threaded;
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : lines) {
      int t = -1;
      int i = -1;
      char tail[64] = {};
      ASSERT_EQ(std::sscanf(line.c_str(), "17:04:09 - thread %d message %d %63s", &t, &i, tail), 3) << line;
      ASSERT_STREQ(tail, "padding-padding-padding-padding-padding") << line;
      ASSERT_TRUE(t >= 0 && t < kThreads) << line;
      // Each producer's messages arrive once each, in the order written.
      ASSERT_EQ(i, next[t]) << line;
      ++next[t];
    }
  }
}

int countThreadsNamed(const std::string& name) {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string text;
    std::getline(comm, text);
    if (text == name) ++count;
  }
  return count;
}

TEST_F(LogTest, ThreadedWriterRunsAsLogThreadAndCloseWritesTheQueue) {
  openLog(true);
  gLog.write("started");
  // The writer names itself before it writes its first line.
  while (readLines(path_).empty()) std::this_thread::yield();
  EXPECT_EQ(countThreadsNamed("Log Thread"), 1);
  for (int i = 0; i < 1000; ++i) gLog.write("queued");
  gLog.close();
  EXPECT_EQ(readLines(path_).size(), 1001u);
  EXPECT_FALSE(gLog.isOpen());
  EXPECT_EQ(countThreadsNamed("Log Thread"), 0);
}

TEST_F(LogTest, DatedLoggerSwitchesFileAtMidnightAndAppendsOnReopen) {
  Logger serverLog;
  std::string base = dir_.path() + "\\server_log.txt";
  gLogFakeTime = LocalTime{2024, 3, 5, 23, 59, 59};
  ASSERT_TRUE(serverLog.open(EngineString(base.c_str()), true, true, true));
  serverLog.write("late");
  serverLog.close();
  EXPECT_EQ(serverLog.currentPath().str(), dir_.path() + "\\server_log_05.03.2024.txt");

  // The writer thread reads the time when it writes: keep it after midnight.
  ASSERT_TRUE(serverLog.open(EngineString(base.c_str()), true, true, true));
  gLogFakeTime = LocalTime{2024, 3, 6, 0, 0, 1};
  serverLog.write("early");
  serverLog.close();
  // A restart on the same day appends to that day's file.
  ASSERT_TRUE(serverLog.open(EngineString(base.c_str()), false, true, true));
  serverLog.write("again");
  serverLog.close();

  EXPECT_EQ(readLines(dir_.path() + "/server_log_05.03.2024.txt"), std::vector<std::string>{"23:59:59 - late"});
  EXPECT_EQ(readLines(dir_.path() + "/server_log_06.03.2024.txt"),
            (std::vector<std::string>{"00:00:01 - early", "00:00:01 - again"}));
}

TEST_F(LogTest, DatedNameWithoutExtensionUsesWholePath) {
  Logger serverLog;
  std::string base = dir_.path() + "/server_log";
  ASSERT_TRUE(serverLog.open(EngineString(base.c_str()), false, true, true));
  serverLog.write("x");
  serverLog.close();
  EXPECT_EQ(readLines(dir_.path() + "/server_log_05.03.2024.txt"), std::vector<std::string>{"17:04:09 - x"});
}

std::vector<std::string> gDelivered;
std::vector<bool> gDeliveredOnMain;
std::thread::id gMainThread;
void recordDelivery(std::string_view message) {
  gDelivered.emplace_back(message);
  gDeliveredOnMain.push_back(std::this_thread::get_id() == gMainThread);
  // A callback that logs must not feed itself.
  logInfo("echo of %.*s", static_cast<int>(message.size()), message.data());
}

TEST_F(LogTest, LuaCallbackGetsMessagesOnlyOnTheMainThread) {
  gDelivered.clear();
  gDeliveredOnMain.clear();
  gMainThread = std::this_thread::get_id();
  setLogWriteCallback(recordDelivery);
  gLog.write("before open");  // dropped: not in the file, not handed over
  openLog(true);
  gLog.write("main a\nmain b");
  std::thread worker([] { logWarning("from worker"); });
  worker.join();
  EXPECT_TRUE(gDelivered.empty());  // nothing runs the callback until the main thread asks

  deliverPendingLogWrites();
  EXPECT_EQ(gDelivered, (std::vector<std::string>{"main a\nmain b", "WARNING: from worker"}));
  EXPECT_EQ(gDeliveredOnMain, (std::vector<bool>{true, true}));
  deliverPendingLogWrites();
  EXPECT_EQ(gDelivered.size(), 2u);  // the echoes were not queued for the callback

  gLog.close();
  std::vector<std::string> lines = readLines(path_);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "17:04:09 - echo of main a"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "17:04:09 - echo of WARNING: from worker"), 1);
}

// The callback's queue until the main thread hands it over: at most
// kLogCallbackQueueLines messages and kLogCallbackQueueBytes, as the
// allocator counts what it holds; the rest are counted and said in one line,
// which the callback gets at the delivery after.
TEST_F(LogTest, CallbackQueueHoldsABoundedCountAndBytesAndSaysWhatItDropped) {
  gDelivered.clear();
  gMainThread = std::this_thread::get_id();
  setLogWriteCallback([](std::string_view m) { gDelivered.emplace_back(m.substr(0, 200)); });
  // The lines of this test go nowhere: only the callback's queue holds them.
  ASSERT_TRUE(gLog.open(EngineString("/dev/null"), false, true, false));
  for (int i = 0; i < kLogCallbackQueueLines + 100; ++i) gLog.write("short " + std::to_string(i));
  deliverPendingLogWrites();
  ASSERT_EQ(gDelivered.size(), static_cast<size_t>(kLogCallbackQueueLines));
  EXPECT_EQ(gDelivered.back(), "short " + std::to_string(kLogCallbackQueueLines - 1));
  gDelivered.clear();
  deliverPendingLogWrites();
  char said[256];
  std::snprintf(said, sizeof(said), kLogCallbackDroppedLine, 100LL, kLogCallbackQueueLines, kLogCallbackQueueBytes);
  EXPECT_EQ(gDelivered, std::vector<std::string>{std::string(said).substr(0, 200)});

  // Messages of a MiB: the queue stops at its bytes.
  gDelivered.clear();
  const std::string big(size_t{1} << 20, 'b');
  const size_t before = allocatorHeldBytes();
  constexpr int kBig = 64;
  for (int i = 0; i < kBig; ++i) gLog.write(big);
  const size_t held = allocatorHeldBytes() - before;
  EXPECT_LE(held, kLogCallbackQueueBytes + (size_t{1} << 20));
  const size_t fits = kLogCallbackQueueBytes / (big.size() + kLogCallbackQueueEntryBytes);
  EXPECT_GE(held, fits * big.size());
  deliverPendingLogWrites();
  EXPECT_EQ(gDelivered.size(), fits);
  gDelivered.clear();
  deliverPendingLogWrites();
  std::snprintf(said, sizeof(said), kLogCallbackDroppedLine, static_cast<long long>(kBig - fits),
                kLogCallbackQueueLines, kLogCallbackQueueBytes);
  EXPECT_EQ(gDelivered, std::vector<std::string>{std::string(said).substr(0, 200)});
}

bool gLogWriteWanted = false;

// While the callback's owner says it takes no messages, nothing is queued
// (nothing held, nothing handed over later); the delivery asks it once.
TEST_F(LogTest, CallbackQueueTakesNothingWhileTheCallbackIsNotWanted) {
  gDelivered.clear();
  gMainThread = std::this_thread::get_id();
  static int asked = 0;
  asked = 0;
  setLogWriteCallback([](std::string_view m) { gDelivered.emplace_back(m); },
                      [] {
                        ++asked;
                        return gLogWriteWanted;
                      });
  ASSERT_TRUE(gLog.open(EngineString("/dev/null"), false, true, false));
  gLogWriteWanted = false;
  const std::string line(1000, 'n');
  const size_t before = allocatorHeldBytes();
  for (int i = 0; i < 2000; ++i) gLog.write(line);
  EXPECT_LT(allocatorHeldBytes() - before, size_t{256} << 10);
  EXPECT_EQ(asked, 2000);
  deliverPendingLogWrites();
  EXPECT_EQ(asked, 2001);
  EXPECT_TRUE(gDelivered.empty());
  gLogWriteWanted = true;
  gLog.write("wanted");
  gLogWriteWanted = false;
  deliverPendingLogWrites();
  EXPECT_EQ(gDelivered, std::vector<std::string>{"wanted"});
}

// A threaded log whose writer cannot write (its file a pipe that nobody
// reads yet): what the writer has on hand stays within kLogWriterQueueBytes
// as the allocator counts it; the rest is dropped and counted, and once the
// writer goes on every kept message reaches the file whole, followed by one
// line with the count.
TEST_F(LogTest, ThreadedWriterHoldsABoundedQueueAndSaysWhatItDropped) {
  const std::string fifo = dir_.path() + "/log.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(gLog.open(EngineString(fifo.c_str()), true, true, false));
  const std::string line(size_t{64} << 10, 'x');
  constexpr int kLines = 2048;  // twice what the writer may hold
  const size_t before = allocatorHeldBytes();
  for (int i = 0; i < kLines; ++i) gLog.write(line);
  const size_t held = allocatorHeldBytes() - before;
  EXPECT_LE(held, kLogWriterQueueBytes + (size_t{2} << 20));
  std::string written;
  std::thread drain([reader, &written] {
    char buffer[1 << 16];
    for (;;) {
      pollfd p{reader, POLLIN, 0};
      // The deadline only keeps a broken logger from hanging the suite.
      if (::poll(&p, 1, 30000) <= 0) break;
      const ssize_t n = ::read(reader, buffer, sizeof(buffer));
      if (n <= 0) break;
      written.append(buffer, static_cast<size_t>(n));
    }
  });
  gLog.close();
  drain.join();
  ::close(reader);
  std::istringstream lines(written);
  std::string text;
  int whole = 0;
  std::vector<std::string> others;
  while (std::getline(lines, text)) {
    if (text == "17:04:09 - " + line) {
      ++whole;
    } else {
      others.push_back(text);
    }
  }
  EXPECT_GT(whole, 0);
  EXPECT_LT(whole, kLines);
  char said[256];
  std::snprintf(said, sizeof(said), kLogWriterDroppedLine, static_cast<long long>(kLines - whole),
                kLogWriterQueueLines, kLogWriterQueueBytes);
  EXPECT_EQ(others, std::vector<std::string>{std::string("17:04:09 - ") + said});
}

TEST_F(LogTest, FileThatCannotBeOpenedStillCountsAsOpen) {
  gDelivered.clear();
  gMainThread = std::this_thread::get_id();
  setLogWriteCallback([](std::string_view m) { gDelivered.emplace_back(m); });
  std::string missing = dir_.path() + "/no/such/folder/log.txt";
  EXPECT_FALSE(gLog.open(EngineString(missing.c_str()), true, true, false));
  EXPECT_TRUE(gLog.isOpen());
  gLog.write("lost line");
  deliverPendingLogWrites();
  EXPECT_EQ(gDelivered, std::vector<std::string>{"lost line"});
}

TEST_F(LogTest, EntryPointsPrefixAndOnceRules) {
  openLog(false);
  logInfo("info %d", 1);
  logInfo("display");
  logWarning("plain %s", "w");
  logWarning("shown");
  logWarningOnce("missing %s", "a");
  logWarningOnce("missing %s", "b");
  logWarningOnce("missing %s", "a");
  logWarning("missing %s", "c");  // logged, and does not fill the once-set
  logWarningOnce("missing %s", "c");
  logWarningOnce("missing %s", "c");
  logPerformanceWarningOnce("slow %d", 1);  // default settings: silent
  bEditMode = true;
  logPerformanceWarningOnce("slow %d", 1);
  logPerformanceWarningOnce("slow %d", 1);
  bSuppressPerformanceWarnings = true;
  logPerformanceWarningOnce("slow %d", 2);
  gLog.close();
  EXPECT_EQ(readLines(path_), (std::vector<std::string>{
                                  "17:04:09 - info 1",
                                  "17:04:09 - display",
                                  "17:04:09 - WARNING: plain w",
                                  "17:04:09 - WARNING: shown",
                                  "17:04:09 - WARNING: missing a",
                                  "17:04:09 - WARNING: missing b",
                                  "17:04:09 - WARNING: missing c",
                                  "17:04:09 - WARNING: missing c",
                                  "17:04:09 - PERFORMANCE WARNING: slow 1",
                              }));
}

TEST_F(LogTest, ScriptErrorsGoToConsoleUnlessSuppressed) {
  openLog(false);
  testing::internal::CaptureStdout();
  logScriptError("SCRIPT ERROR: %s", "shown");
  bSuppressScriptErrors = true;
  logScriptError("SCRIPT ERROR: %s", "hidden");
  std::string console = testing::internal::GetCapturedStdout();
  gLog.close();
  EXPECT_EQ(console, "SCRIPT ERROR: shown\n");
  EXPECT_EQ(readLines(path_), (std::vector<std::string>{"17:04:09 - SCRIPT ERROR: shown",
                                                        "17:04:09 - SCRIPT ERROR: hidden"}));
}

TEST_F(LogTest, LongMessagesAreCutTo2047Bytes) {
  openLog(false);
  std::string longText(5000, 'x');
  logInfo("%s", longText.c_str());
  logWarning("%s", longText.c_str());
  gLog.close();
  std::vector<std::string> lines = readLines(path_);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "17:04:09 - " + std::string(2047, 'x'));
  EXPECT_EQ(lines[1], "17:04:09 - WARNING: " + std::string(2047, 'x'));
}

}  // namespace

namespace {
struct FatalThrown {
  std::string text;
};
}  // namespace

TEST(FatalErrorHook, AHookThatThrowsUnwindsToTheCallerWithTheText) {
  setFatalErrorHook([](const EngineString& text) { throw FatalThrown{text.str()}; });
  std::string caught;
  try {
    fatalError("Unable to open file %s", "Data\\x.txt");
  } catch (const FatalThrown& e) {
    caught = e.text;
  }
  setFatalErrorHook(nullptr);
  EXPECT_EQ(caught, "ERROR: Unable to open file Data\\x.txt");
  EXPECT_EQ(gFatalErrorText.str(), caught);
  // Without the hook the fatal error ends the process as before.
  EXPECT_DEATH(fatalError("Unable to open file %s", "y"), "ERROR: Unable to open file y");
}
