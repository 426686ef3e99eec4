// The account of the descriptors scripts hold: its cap follows the kernel's
// descriptor limit less the server's reserve, a stream it opens holds one
// descriptor of the process until its close, and SQLite's adopted
// descriptors are given back at their close. Checked against the kernel's
// figures: getrlimit, and the process's open descriptors in /proc/self/fd.
#include "platform/script_descriptors.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

long descriptorsOpenNow() {
  long count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Lowers the soft descriptor limit for one test and puts it back.
class ScriptDescriptorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_), 0);
    writeFile(dir_.path() + "/f.txt", "held");
    int error = 0;
    ASSERT_EQ(platform::walkTree({dir_.path()}, 0, "f.txt", true, entry_, error), platform::WalkResult::kInside);
    ASSERT_EQ(platform::scriptDescriptorsHeld(), 0);
  }
  void TearDown() override { ::setrlimit(RLIMIT_NOFILE, &saved_); }

  // Sets the soft limit; false when the hard limit is below it.
  bool setSoftLimit(rlim_t soft) {
    if (saved_.rlim_max != RLIM_INFINITY && saved_.rlim_max < soft) return false;
    const rlimit limit{soft, saved_.rlim_max};
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
  }

  // The cap as the kernel's limit gives it.
  static long capFromKernel() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur == RLIM_INFINITY) return platform::kMaxScriptDescriptors;
    return std::clamp<long>(static_cast<long>(limit.rlim_cur) - platform::kHostDescriptorReserve, 0,
                            platform::kMaxScriptDescriptors);
  }

  TempDir dir_;
  platform::TreeEntry entry_;
  rlimit saved_{};
};

TEST_F(ScriptDescriptorsTest, StreamsHoldAtMostTheCapAndGiveItBackAtTheirClose) {
  ASSERT_TRUE(setSoftLimit(platform::kHostDescriptorReserve + 40));
  ASSERT_EQ(platform::scriptDescriptorCap(), 40);
  ASSERT_EQ(capFromKernel(), 40);
  const long before = descriptorsOpenNow();
  std::vector<std::FILE*> held;
  int error = 0;
  for (;;) {
    std::FILE* file = platform::openScriptFileAt(entry_, "r", error);
    if (file == nullptr) break;
    held.push_back(file);
    ASSERT_LE(held.size(), 1000u);
  }
  EXPECT_EQ(static_cast<long>(held.size()), capFromKernel());
  EXPECT_EQ(error, platform::kScriptDescriptorsFull);
  EXPECT_EQ(platform::systemErrorText(error), "scripts hold 40 open files, the most they may");
  EXPECT_EQ(platform::scriptErrorNumber(entry_, error), EMFILE);
  // Each stream holds one descriptor of the process, no more.
  EXPECT_EQ(descriptorsOpenNow(), before + 40);
  // The process still opens its own files: the reserve is left.
  const int own = ::open(dir_.path().c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(own, 0);
  ::close(own);
  // A stream reads, seeks and writes through its descriptor.
  char text[8] = {};
  ASSERT_EQ(std::fread(text, 1, 4, held[0]), 4u);
  EXPECT_STREQ(text, "held");
  // One closed: one more opens.
  std::fclose(held.back());
  held.pop_back();
  std::FILE* again = platform::openScriptFileAt(entry_, "a+", error);
  ASSERT_NE(again, nullptr);
  std::fputs("!", again);
  held.push_back(again);
  for (std::FILE* file : held) std::fclose(file);
  EXPECT_EQ(platform::scriptDescriptorsHeld(), 0);
  EXPECT_EQ(descriptorsOpenNow(), before);
  EXPECT_EQ(readFile(dir_.path() + "/f.txt"), "held!");
}

TEST_F(ScriptDescriptorsTest, TheCapFollowsTheLimitAndIsBoundedAbove) {
  const struct {
    rlim_t soft;
    int cap;
  } rows[] = {
      {platform::kHostDescriptorReserve, 0},
      {platform::kHostDescriptorReserve + 1, 1},
      {1024, 768},
      {4096, platform::kMaxScriptDescriptors},
  };
  for (const auto& row : rows) {
    if (!setSoftLimit(row.soft)) continue;
    EXPECT_EQ(platform::scriptDescriptorCap(), row.cap) << row.soft;
    EXPECT_EQ(platform::scriptDescriptorCap(), capFromKernel()) << row.soft;
  }
  // Below the reserve nothing is taken.
  ASSERT_TRUE(setSoftLimit(100));
  EXPECT_FALSE(platform::takeScriptDescriptor());
  int error = 0;
  EXPECT_EQ(platform::openScriptFileAt(entry_, "r", error), nullptr);
  EXPECT_EQ(error, platform::kScriptDescriptorsFull);
}

TEST_F(ScriptDescriptorsTest, AdoptedDescriptorsAreGivenBackAtTheirClose) {
  ASSERT_TRUE(setSoftLimit(platform::kHostDescriptorReserve + 2));
  const std::string path = dir_.path() + "/f.txt";
  std::vector<int> fds;
  while (platform::takeScriptDescriptor()) fds.push_back(platform::adoptScriptDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
  ASSERT_EQ(fds.size(), 2u);
  EXPECT_EQ(platform::scriptDescriptorsHeld(), 2);
  // A failed open gives its take back, errno kept.
  ASSERT_TRUE(platform::takeScriptDescriptor() == false);
  EXPECT_EQ(platform::closeScriptDescriptor(fds.back()), 0);
  fds.pop_back();
  ASSERT_TRUE(platform::takeScriptDescriptor());
  errno = 0;
  EXPECT_EQ(platform::adoptScriptDescriptor(::open((path + "_missing").c_str(), O_RDONLY)), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(platform::scriptDescriptorsHeld(), 1);
  // A descriptor never adopted is closed and counts nothing.
  const int plain = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(platform::closeScriptDescriptor(plain), 0);
  EXPECT_EQ(platform::scriptDescriptorsHeld(), 1);
  EXPECT_EQ(platform::closeScriptDescriptor(fds.back()), 0);
  EXPECT_EQ(platform::scriptDescriptorsHeld(), 0);
}

}  // namespace
