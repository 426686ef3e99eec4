#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/crash_io.h"
#include "platform/process.h"
#include "platform/system.h"
#include "support/temp_dir.h"

TEST(PlatformPaths, BackslashesBecomeSlashes) {
  EXPECT_EQ(platform::toNativePath("Modules\\Heartland\\module.ini"), "Modules/Heartland/module.ini");
  EXPECT_EQ(platform::toNativePath(""), "");
}

TEST(PlatformPaths, ResolveFallsBackToCaseInsensitiveMatch) {
  TempDir dir;
  ASSERT_TRUE(platform::makeDirectories(dir.path() + "/Modules/HeartLand/Data"));
  std::ofstream(dir.path() + "/Modules/HeartLand/Data/Item_Kinds.txt") << "x";
  std::string logical = dir.path() + "\\modules\\heartland\\data\\item_kinds.txt";
  EXPECT_EQ(platform::resolvePath(logical), dir.path() + "/Modules/HeartLand/Data/Item_Kinds.txt");
  EXPECT_TRUE(platform::fileExists(logical));
  // A name that matches nothing keeps its exact spelling.
  EXPECT_EQ(platform::resolvePath(dir.path() + "\\nothing\\here"), dir.path() + "/nothing/here");
}

TEST(PlatformPaths, ListDirectoryIsSortedAndFiltersFolders) {
  TempDir dir;
  platform::makeDirectories(dir.path() + "/b");
  platform::makeDirectories(dir.path() + "/a");
  std::ofstream(dir.path() + "/c.txt") << "x";
  EXPECT_EQ(platform::listDirectory(dir.path(), true), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(platform::listDirectory(dir.path(), false), (std::vector<std::string>{"a", "b", "c.txt"}));
}

TEST(PlatformPaths, UserFoldersFollowXdgVariables) {
  TempDir dir;
  setenv("XDG_DATA_HOME", (dir.path() + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir.path() + "/config").c_str(), 1);
  EXPECT_EQ(platform::documentsFolder(), dir.path() + "/data");
  EXPECT_EQ(platform::appDataFolder(), dir.path() + "/config");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(platform::documentsFolder(), "/home/someone/.local/share");
}

TEST(PlatformRandom, FollowsTheLinearCongruentialRule) {
  platform::cSrand(1);
  // s = 1 * 214013 + 2531011 = 2745024 -> (2745024 >> 16) & 0x7FFF = 41
  EXPECT_EQ(platform::cRand(), 41);
  uint32_t s = 2745024u;
  for (int i = 0; i < 100; ++i) {
    s = s * 214013u + 2531011u;
    EXPECT_EQ(platform::cRand(), static_cast<int>((s >> 16) & 0x7FFF));
  }
}

namespace {
int64_t gFakeNow = 0;
int64_t fakeClock() { return gFakeNow; }
}  // namespace

TEST(PlatformClock, SourceCanBeInjected) {
  int64_t a = platform::monotonicNanos();
  int64_t b = platform::monotonicNanos();
  EXPECT_LE(a, b);
  gFakeNow = 12345;
  platform::setMonotonicSource(&fakeClock);
  EXPECT_EQ(platform::monotonicNanos(), 12345);
  platform::setMonotonicSource(nullptr);
  EXPECT_GE(platform::monotonicNanos(), b);
}

// A forked child has one thread with an id of its own: the id the parent's
// thread cached before the fork must not leak into it (crash reports
// compare it with the id of the crashing thread).
TEST(PlatformThreads, ForkedChildSeesItsOwnThreadId) {
  const int32_t parent = platform::currentThreadId();
  EXPECT_EXIT(
      {
        const int32_t child = platform::currentThreadId();
        std::exit(child != parent && child == platform::crashThreadId() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}
