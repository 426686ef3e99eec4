// Archiving the engine log at a stop or a crash, and pruning old archives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/engine_string.h"
#include "base/log.h"
#include "base/logger.h"
#include "base/base_settings.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

LocalTime gArchiveFakeTime;
LocalTime archiveFakeTime() { return gArchiveFakeTime; }

std::set<std::string> filesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.insert(e.path().filename().string());
  return names;
}

class LogArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gArchiveFakeTime = LocalTime{2024, 3, 5, 17, 4, 9};
    setLocalTimeSource(archiveFakeTime);
    logs_ = dir_.path() + "/Logs";
    sStoredLogDirectory = (dir_.path() + "\\Logs").c_str();
    iMaxNumStoredLogs = 50;
    bBackupOnExit = true;
    std::string log = dir_.path() + "\\zvk_log.txt";
    ASSERT_TRUE(gLog.open(EngineString(log.c_str()), true, true, false));
    logInfo("the run");
  }
  void TearDown() override {
    gLog.close();
    setLocalTimeSource(nullptr);
    sStoredLogDirectory = "Logs";
    iMaxNumStoredLogs = 50;
    bBackupOnExit = true;
  }
  // n archives of earlier runs, oldest first (names sort the same way).
  void makeOldArchives(int n) {
    fs::create_directories(logs_);
    for (int i = 0; i < n; ++i) {
      char name[64];
      std::snprintf(name, sizeof(name), "/zvk_log_01.01.2000_00.%02d.00.txt", i);
      std::ofstream(logs_ + name) << "old\n";
    }
  }
  void makeCrashArchives(int n) {
    fs::create_directories(logs_);
    for (int i = 0; i < n; ++i) {
      char name[64];
      std::snprintf(name, sizeof(name), "/zvk_log_01.01.1999_00.%02d.00_crash.txt", i);
      std::ofstream(logs_ + name) << "crash\n";
    }
  }

  TempDir dir_;
  std::string logs_;
};

TEST_F(LogArchiveTest, NormalStopCopiesTheLogUnderADatedName) {
  EngineString archive = closeEngineLog(nullptr);
  EXPECT_EQ(archive.str(), dir_.path() + "\\Logs\\zvk_log_05.03.2024_17.04.09.txt");
  EXPECT_FALSE(gLog.isOpen());
  std::string copy = readFile(logs_ + "/zvk_log_05.03.2024_17.04.09.txt");
  EXPECT_EQ(copy, "17:04:09 - the run\n17:04:09 - Closing log file...\n");
  EXPECT_EQ(copy, readFile(dir_.path() + "/zvk_log.txt"));
}

TEST_F(LogArchiveTest, BackupOffLeavesNoArchiveButACrashStillDoes) {
  bBackupOnExit = false;
  EXPECT_EQ(closeEngineLog(nullptr).str(), "");
  EXPECT_FALSE(gLog.isOpen());
  EXPECT_TRUE(filesIn(logs_).empty());

  std::string log = dir_.path() + "\\zvk_log.txt";
  ASSERT_TRUE(gLog.open(EngineString(log.c_str()), false, true, false));
  LogArchiveTime crash;
  crash.second = 1;
  crash.minute = 2;
  crash.hour = 3;
  crash.day = 4;
  crash.month = 5;
  crash.year = 2025;
  EXPECT_EQ(closeEngineLog(&crash).str(), dir_.path() + "\\Logs\\zvk_log_04.05.2025_03.02.01_crash.txt");
  EXPECT_EQ(filesIn(logs_), std::set<std::string>{"zvk_log_04.05.2025_03.02.01_crash.txt"});
}

TEST_F(LogArchiveTest, PruningKeepsTheNewestAndNeverCrashArchives) {
  makeOldArchives(50);
  makeCrashArchives(3);
  closeEngineLog(nullptr);
  std::set<std::string> names = filesIn(logs_);
  EXPECT_EQ(names.size(), 53u);
  EXPECT_EQ(names.count("zvk_log_01.01.2000_00.00.00.txt"), 0u);  // the oldest went
  EXPECT_EQ(names.count("zvk_log_01.01.2000_00.01.00.txt"), 1u);
  EXPECT_EQ(names.count("zvk_log_05.03.2024_17.04.09.txt"), 1u);
  EXPECT_EQ(names.count("zvk_log_01.01.1999_00.00.00_crash.txt"), 1u);
}

TEST_F(LogArchiveTest, PruningCountsEveryArchiveAndAllowsZero) {
  struct Case {
    int maxKept;
    int old;
    size_t expectedNonCrash;
  } cases[] = {{3, 5, 3}, {0, 2, 0}, {10, 2, 3}};
  for (const Case& c : cases) {
    fs::remove_all(logs_);
    makeOldArchives(c.old);
    makeCrashArchives(2);
    iMaxNumStoredLogs = c.maxKept;
    std::string log = dir_.path() + "\\zvk_log.txt";
    ASSERT_TRUE(gLog.open(EngineString(log.c_str()), false, true, false));
    closeEngineLog(nullptr);
    size_t nonCrash = 0;
    size_t crash = 0;
    for (const std::string& name : filesIn(logs_)) (name.find("_crash") != std::string::npos ? crash : nonCrash)++;
    EXPECT_EQ(nonCrash, c.expectedNonCrash) << "max " << c.maxKept;
    EXPECT_EQ(crash, 2u) << "max " << c.maxKept;
    if (c.maxKept > 0) {
      EXPECT_TRUE(fs::exists(logs_ + "/zvk_log_05.03.2024_17.04.09.txt"));
    }
  }
}

TEST_F(LogArchiveTest, OtherFilesInTheFolderAreLeftAlone) {
  makeOldArchives(3);
  std::ofstream(logs_ + "/server_log_05.03.2024.txt") << "x";
  std::ofstream(logs_ + "/zvk_log_notes.md") << "x";
  iMaxNumStoredLogs = 1;
  closeEngineLog(nullptr);
  EXPECT_EQ(filesIn(logs_), (std::set<std::string>{"server_log_05.03.2024.txt", "zvk_log_notes.md",
                                                   "zvk_log_05.03.2024_17.04.09.txt"}));
}

// Four stops and two crashes within one second: each keeps its own archive
// under a numbered name, crash archives keep "_crash.txt" at the end (so
// pruning never counts them), and iMaxNumStoredLogs still bounds the others.
TEST_F(LogArchiveTest, ArchivesOfOneSecondAreNumberedAndNeverReplaced) {
  const std::string log = dir_.path() + "\\zvk_log.txt";
  const std::string stem = dir_.path() + "\\Logs\\zvk_log_05.03.2024_17.04.09";
  LogArchiveTime crash = logArchiveTime(gArchiveFakeTime);
  struct ArchiveRun {
    bool crash;
    int32_t maxKept;
    std::string archive;  // the name it gets
    std::string text;     // its run's own line
  } runs[] = {
      {false, 50, ".txt", "the run"},  // the fixture's run
      {false, 50, "_2.txt", "run 2"},
      {true, 50, "_crash.txt", "run 3"},
      {false, 50, "_3.txt", "run 4"},
      {true, 50, "_2_crash.txt", "run 5"},
      {false, 2, "_4.txt", "run 6"},
  };
  bool first = true;
  for (const ArchiveRun& run : runs) {
    if (!first) {
      ASSERT_TRUE(gLog.open(EngineString(log.c_str()), false, true, false));
      logInfo(run.text.c_str());
    }
    first = false;
    iMaxNumStoredLogs = run.maxKept;
    EXPECT_EQ(closeEngineLog(run.crash ? &crash : nullptr).str(), stem + run.archive);
    EXPECT_EQ(readFile(logs_ + "/zvk_log_05.03.2024_17.04.09" + run.archive),
              "17:04:09 - " + run.text + "\n17:04:09 - Closing log file...\n")
        << run.archive;
  }
  // The last stop kept two of the four stops' archives: its own and the one
  // before; both crash archives stay.
  EXPECT_EQ(filesIn(logs_), (std::set<std::string>{
                                "zvk_log_05.03.2024_17.04.09_3.txt", "zvk_log_05.03.2024_17.04.09_4.txt",
                                "zvk_log_05.03.2024_17.04.09_crash.txt", "zvk_log_05.03.2024_17.04.09_2_crash.txt"}));
}

// The archive name of a leftover log: the local time at which it was last
// written.
std::string leftoverArchiveName(time_t written) {
  tm parts{};
  localtime_r(&written, &parts);
  char name[64];
  std::snprintf(name, sizeof(name), "zvk_log_%02d.%02d.%d_%02d.%02d.%02d.txt", parts.tm_mday, parts.tm_mon + 1,
                parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return name;
}

// A log that its run left behind without archiving it (the run ended by
// Ctrl+C or SIGKILL: its last line is not the closing one) is archived
// before the next start empties it; a log that was closed, an empty or a
// missing one is not; nor anything with bBackupOnExit off.
TEST_F(LogArchiveTest, ALeftoverLogIsArchivedBeforeTheNextStartEmptiesIt) {
  closeEngineLog(nullptr);
  fs::remove_all(logs_);
  const std::string native = dir_.path() + "/zvk_log.txt";
  const EngineString logical((dir_.path() + "\\zvk_log.txt").c_str());
  const time_t written = 1700000000;  // 14.11.2023, 22:13:20 UTC
  struct LeftoverCase {
    const char* name;
    const char* text;  // nullptr: no log file
    bool backupOnExit;
    bool archived;
  } cases[] = {
      {"interrupted run", "17:04:09 - started\n17:04:09 - a line\n", true, true},
      {"cut inside its last line", "17:04:09 - started\n17:04", true, true},
      {"closing line inside a message", "17:04:09 - Closing log file... was said\n", true, true},
      {"closed run", "17:04:09 - started\n17:04:09 - Closing log file...\n", true, false},
      {"closed run, advanced format", "[17:04:09] Closing log file...\r\n", true, false},
      {"empty log", "", true, false},
      {"no log", nullptr, true, false},
      {"backup off", "17:04:09 - started\n", false, false},
  };
  for (const LeftoverCase& c : cases) {
    fs::remove_all(logs_);
    fs::remove(native);
    if (c.text) {
      std::ofstream(native, std::ios::binary) << c.text;
      const timespec times[2] = {{written, 0}, {written, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, native.c_str(), times, 0), 0);
    }
    bBackupOnExit = c.backupOnExit;
    const std::string archive = archiveLeftoverEngineLog(logical).str();
    if (!c.archived) {
      EXPECT_EQ(archive, "") << c.name;
      EXPECT_TRUE(filesIn(logs_).empty()) << c.name;
      continue;
    }
    const std::string name = leftoverArchiveName(written);
    EXPECT_EQ(archive, dir_.path() + "\\Logs\\" + name) << c.name;
    EXPECT_EQ(filesIn(logs_), std::set<std::string>{name}) << c.name;
    EXPECT_EQ(readFile(logs_ + "/" + name), c.text) << c.name;
    // The log itself is left for the start to empty.
    EXPECT_EQ(readFile(native), c.text) << c.name;
  }
}

}  // namespace
