// Child programs started from an argument vector and stopped by
// waitAndKillProcess; the first-run thread settings.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "base/engine_string.h"
#include "base/system_info.h"
#include "core/entry_point.h"
#include "core/process_control.h"
#include "settings/config.h"
#include "support/temp_dir.h"

namespace {

// Real child programs are started with launchProcess and reaped either by the test or by
// waitAndKillProcess, so a waitpid that returns -1 afterwards proves that nothing is left to
// collect. The first-run test instead feeds made-up SystemInfo values to deriveFirstRunSettings
// and reads the resulting globals, which keep their values from one call to the next.
TEST(ProcessControl, LaunchesWithAnArgumentVectorNeverThroughAShell) {
  TempDir dir;
  const std::string out = dir.path() + "/out.txt";
  // The words reach the program as they are: no shell sees the ';'.
  const pid_t child = launchProcess(EngineString("/bin/sh"),
                                    {"-c", "printf '%s|' \"$@\" > \"$0\"", out, "a b", "x; touch y"});
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  std::ifstream in(out);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "a b|x; touch y|");
  // A program that can't be executed is reported by launchProcess itself, not by a child that
  // exits with an error.
  EXPECT_EQ(launchProcess(EngineString("/nonexistent/program"), {}), -1);
}

TEST(ProcessControl, WaitAndKillEndsAChildThatOutlivesItsTimeOut) {
  const pid_t child = launchProcess(EngineString("/bin/sleep"), {"30"});
  ASSERT_GT(child, 0);
  waitAndKillProcess(new WaitAndKillRecord{child, 20});
  // Reaped: the id is no child of ours any more.
  EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), -1);

  const pid_t quick = launchProcess(EngineString("/bin/true"), {});
  ASSERT_GT(quick, 0);
  // With a time-out of 0 the child may or may not have ended yet; it must be reaped in both cases.
  waitAndKillProcess(new WaitAndKillRecord{quick, 0});
  EXPECT_EQ(::waitpid(quick, nullptr, WNOHANG), -1);
}

TEST(ProcessControl, ExecutablePathIsThisTestProgram) {
  const std::string path = executablePath().str();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  // Renaming the test binary breaks this check.
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "core_tests");
}

TEST(FirstRun, ThreadSettingsFollowTheProcessorCount) {
  struct Case {
    int32_t cpus;
    bool renderer, skeletal, physics;
    int32_t taskThreads;
  };
  // Task threads are one fewer than the processors, never below 0: 8 gives 7, and a count of 0
  // gives 0, not -1.
  const Case cases[] = {{1, false, false, false, 0},
                        {2, true, false, false, 1},
                        {3, true, true, false, 2},
                        {8, true, true, true, 7},
                        {0, false, false, false, 0}};
  for (const Case& c : cases) {
    SystemInfo info;
    info.cpuCount = c.cpus;
    info.osMajor = 6;
    info.is64Bit = 1;
    // Set again for each row, because deriveFirstRunSettings clears it.
    bFirstRun = true;
    deriveFirstRunSettings(info);
    EXPECT_EQ(bThreadedRenderer, c.renderer) << c.cpus;
    EXPECT_EQ(bThreadedSkeletalAnimation, c.skeletal) << c.cpus;
    EXPECT_EQ(bThreadedPhysics, c.physics) << c.cpus;
    EXPECT_EQ(iNumTaskThreads, c.taskThreads) << c.cpus;
    EXPECT_FALSE(bOnDemandTextures);
    EXPECT_FALSE(bFirstRun);
  }
  // bFirstRun is still false from the last row, so on-demand textures are chosen here without it.
  SystemInfo small;
  small.cpuCount = 1;
  small.osMajor = 6;
  small.totalMemoryMb = 2048;
  deriveFirstRunSettings(small);
  EXPECT_TRUE(bOnDemandTextures);
}

}  // namespace
