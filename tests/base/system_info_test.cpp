// System information: the rules that turn raw facts into the record, the
// log lines, and a collection on this machine.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/logger.h"
#include "base/system_info.h"
#include "support/temp_dir.h"

namespace {

// A fixed time keeps the prefix of the log lines independent of the clock.
LocalTime fakeTime() { return LocalTime{2024, 3, 5, 17, 4, 9}; }

// Dumps the record into a temporary log and returns its lines. The time source has to be in place
// before the dump, and the log is closed before the file is read. gLog is shared by the whole
// program, so a log that was open before is not kept for the caller. A line shorter than the
// 11-byte prefix would make substr throw.
std::vector<std::string> logLinesOf(const SystemInfo& info) {
  TempDir dir;
  std::string path = dir.path() + "/log.txt";
  setLocalTimeSource(fakeTime);
  gLog.open(path.c_str(), false, true, false);
  dumpSystemInfo(info);
  gLog.close();
  setLocalTimeSource(nullptr);
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line.substr(11));  // without the time prefix
  return lines;
}

TEST(SystemInfo, MemoryCountsAPartialMegabyteAsWhole) {
  const uint64_t mb = 1048576;
  EXPECT_EQ(bytesToMbRoundedUp(16384 * mb - 1), 16384);
  EXPECT_EQ(bytesToMbRoundedUp(16384 * mb), 16384);
  EXPECT_EQ(bytesToMbRoundedUp(16384 * mb + 1), 16385);
  EXPECT_EQ(bytesToMbRoundedUp(0), 0);
  // The true result, about 2^44, does not fit and is held at the 32-bit maximum. Rounding up by
  // adding 1048575 first would wrap around and give 0.
  EXPECT_EQ(bytesToMbRoundedUp(UINT64_MAX), INT32_MAX);
}

TEST(SystemInfo, NamesAreTidied) {
  EXPECT_EQ(tidySpaces("  Intel(R)   Core(TM)  i7 "), "Intel(R) Core(TM) i7");
  EXPECT_EQ(tidySpaces("    "), "");
  // With the flag set, the tidied name comes first and the vendor follows in parentheses; without
  // it the vendor stands alone.
  EXPECT_EQ(makeCpuName("GenuineIntel", "       Intel(R) Xeon(R)  CPU", true), "Intel(R) Xeon(R) CPU (GenuineIntel)");
  EXPECT_EQ(makeCpuName("AuthenticAMD", "", false), "AuthenticAMD");
}

TEST(SystemInfo, KernelReleaseAndDistributionName) {
  struct Case {
    const char* release;
    int32_t major, minor, build;
  } cases[] = {{"6.1.0-18-amd64", 6, 1, 0}, {"5.15.133.1-microsoft", 5, 15, 133}, {"6.8", 6, 8, 0}, {"x", 0, 0, 0}};
  for (const Case& c : cases) {
    // Starting from -1 shows that missing parts are set to 0, as for the build of "6.8". Parsing
    // ends with the third number, so the .1 after 133 is ignored.
    int32_t major = -1, minor = -1, build = -1;
    parseKernelRelease(c.release, major, minor, build);
    EXPECT_EQ(major, c.major) << c.release;
    EXPECT_EQ(minor, c.minor) << c.release;
    EXPECT_EQ(build, c.build) << c.release;
  }
  // PRETTY_NAME wins although NAME comes first, and the quotes are removed.
  EXPECT_EQ(osReleaseName("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
            "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(osReleaseName("NAME=Alpine\n"), "Alpine");
  EXPECT_EQ(osReleaseName(""), "");
}

TEST(SystemInfo, DumpWritesOneLinePerFact) {
  SystemInfo info;
  info.osName = "Debian GNU/Linux 12 (bookworm)";
  info.osMajor = 6;
  info.osMinor = 1;
  info.osBuild = 0;
  info.is64Bit = 1;
  info.cpuName = "AMD Ryzen 7 (AuthenticAMD)";
  info.cpuCount = 4;
  info.hyperThreading = 1;
  info.totalMemoryMb = 16384;
  info.availableMemoryMb = 12000;
  EXPECT_EQ(logLinesOf(info), (std::vector<std::string>{"Dumping system info...",
                                                        "-- OS: Debian GNU/Linux 12 (bookworm)",
                                                        " - Version: 6.1.0",
                                                        " - Arch: x64",
                                                        "-- CPU: AMD Ryzen 7 (AuthenticAMD)",
                                                        " - Count: 4 (HT)",
                                                        "-- Memory: 16384 MB",
                                                        " - Available: 12000 MB"}));
  // The Wine line comes after the architecture, so there are nine lines instead of eight and the
  // CPU count moves from index 5 to 6.
  info.is64Bit = 0;
  info.hyperThreading = 0;
  info.isWine = 1;
  info.wineVersion = "9.0";
  std::vector<std::string> lines = logLinesOf(info);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[3], " - Arch: x86");
  EXPECT_EQ(lines[4], " - Wine: 9.0");
  EXPECT_EQ(lines[6], " - Count: 4");
}

TEST(SystemInfo, CollectedOnThisMachine) {
  SystemInfo info;
  collectSystemInfo(info);
  EXPECT_FALSE(info.osName.empty());
  EXPECT_GE(info.osMajor, 2);
  EXPECT_GE(info.cpuCount, 1);
  EXPECT_FALSE(info.cpuName.empty());
  // Tidying again changes nothing, so the collected name is already in its tidy form.
  EXPECT_EQ(info.cpuName.str(), tidySpaces(info.cpuName.str()));
  EXPECT_GT(info.totalMemoryMb, 0);
  EXPECT_GT(info.availableMemoryMb, 0);
  EXPECT_LE(info.availableMemoryMb, info.totalMemoryMb);
  EXPECT_EQ(info.isWine, 0);
#if defined(__x86_64__)
  EXPECT_EQ(info.is64Bit, 1);
#endif
}

}  // namespace
