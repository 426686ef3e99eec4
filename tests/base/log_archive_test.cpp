// Archiving the engine log at a stop or a crash, and pruning old archives.
#include <gtest/gtest.h>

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

}  // namespace
