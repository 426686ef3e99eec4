#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/clock.h"
#include "platform/console_output.h"
#include "platform/paths.h"
#include "platform/crash_io.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "support/temp_dir.h"

// A line of its own starts on a new line only when the console is in the
// middle of one (a prompt, the start-up's dots).
TEST(PlatformConsole, ConsoleLineEndsAnOpenLineFirst) {
  std::string out;
  platform::setConsoleSink([&out](std::string_view text) { out.append(text); });
  platform::consoleWrite("Ready!\n");
  EXPECT_TRUE(platform::consoleAtLineStart());
  platform::consoleLine("WARNING: first");
  platform::consoleWrite("Input: ");
  EXPECT_FALSE(platform::consoleAtLineStart());
  platform::consoleLine("WARNING: second");
  platform::consoleWrite("");
  platform::consoleLine("WARNING: third");
  platform::consoleWrite("Initializing..");
  platform::consoleLine("");
  platform::setConsoleSink({});
  EXPECT_EQ(out, "Ready!\nWARNING: first\nInput: \nWARNING: second\nWARNING: third\nInitializing..\n\n");
}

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

// A file looked for while missing is found as soon as it exists, in any
// case, also after the walk has kept the listing of a folder whose last
// change lies more than two seconds in the past.
TEST(PlatformPaths, ResolveFindsFilesMadeAfterAMissingLookup) {
  TempDir dir;
  std::ofstream(dir.path() + "/Other.txt") << "x";
  const std::string logical = dir.path() + "\\ban_list.txt";
  const std::string exact = dir.path() + "/ban_list.txt";
  // Fresh folder: read on every lookup.
  EXPECT_EQ(platform::resolvePath(logical), exact);
  // Settled folder: its listing is kept after the first lookup.
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  EXPECT_EQ(platform::resolvePath(logical), exact);
  EXPECT_EQ(platform::resolvePath(logical), exact);
  EXPECT_FALSE(platform::fileExists(logical));
  std::ofstream(dir.path() + "/BAN_List.TXT") << "1\n";
  EXPECT_EQ(platform::resolvePath(logical), dir.path() + "/BAN_List.TXT");
  EXPECT_TRUE(platform::fileExists(logical));
  // Gone again, and another spelling in its place.
  ASSERT_EQ(std::remove((dir.path() + "/BAN_List.TXT").c_str()), 0);
  EXPECT_EQ(platform::resolvePath(logical), exact);
  std::ofstream(dir.path() + "/Ban_list.txt") << "2\n";
  EXPECT_EQ(platform::resolvePath(logical), dir.path() + "/Ban_list.txt");
  // A folder whose times were set back (which sets its status change time
  // to now) is read again, not taken from an older listing.
  ASSERT_EQ(std::remove((dir.path() + "/Ban_list.txt").c_str()), 0);
  struct timespec old[2];
  ::clock_gettime(CLOCK_REALTIME, &old[0]);
  old[0].tv_sec -= 60;
  old[1] = old[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.path().c_str(), old, 0), 0);
  EXPECT_EQ(platform::resolvePath(logical), exact);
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

namespace {

volatile sig_atomic_t gPlatformStopCalls = 0;
void countPlatformStop() { gPlatformStopCalls = gPlatformStopCalls + 1; }

}  // namespace

// A relaunched image starts with the stop signals blocked; a stop that came
// meanwhile is delivered to the stop handler once it is installed, and the
// process goes on.
TEST(PlatformSignals, APendingStopReachesTheHandlerOnceItIsInstalled) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::keepStopSignalsBlockedForExec();
    ::kill(::getpid(), SIGTERM);
    ::kill(::getpid(), SIGHUP);
    if (gPlatformStopCalls != 0) ::_exit(10);
    platform::installConsoleSignalHandlers(&countPlatformStop);
    ::_exit(gPlatformStopCalls == 2 ? 0 : 11);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The program's path for a relaunch, from the first word it was started
// with: an absolute path with its links resolved, one where nothing is now
// kept as it stands (a relaunch of the running image whose file had gone),
// any other word (a name found on PATH, a relative path) the running
// executable's path.
TEST(PlatformProcess, TheProgramPathComesFromAnAbsoluteFirstWord) {
  TempDir dir;
  const std::string real = dir.path() + "/real-server";
  std::ofstream(real) << "x";
  ASSERT_EQ(::symlink(real.c_str(), (dir.path() + "/linked-server").c_str()), 0);
  char* resolvedDir = ::realpath(dir.path().c_str(), nullptr);
  ASSERT_NE(resolvedDir, nullptr);
  const std::string realResolved = std::string(resolvedDir) + "/real-server";
  std::free(resolvedDir);
  const struct {
    const char* word;
    std::string expected;
  } cases[] = {
      {nullptr, platform::executablePath()},
      {"tolvark-server", platform::executablePath()},
      {"./tolvark-server", platform::executablePath()},
      {"/nowhere/tolvark-server", "/nowhere/tolvark-server"},
  };
  for (const auto& c : cases) {
    platform::recordProgramPath(c.word);
    EXPECT_EQ(platform::programPath(), c.expected) << (c.word ? c.word : "(none)");
  }
  for (const std::string& word : {real, dir.path() + "/linked-server", dir.path() + "/./real-server"}) {
    platform::recordProgramPath(word.c_str());
    EXPECT_EQ(platform::programPath(), realResolved) << word;
  }
  // Fixed once taken: a rename of the file does not move it.
  platform::recordProgramPath(real.c_str());
  ASSERT_EQ(std::rename(real.c_str(), (real + ".bak").c_str()), 0);
  EXPECT_EQ(platform::programPath(), realResolved);
  platform::recordProgramPath(nullptr);
}
