// The relaunch at exit: which arguments the new process gets, and the
// replacement of the process itself (argument vector, no descriptor kept).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/module_globals.h"
#include "core/process_control.h"
#include "core/server_app.h"
#include "platform/crash_io.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace {

using Args = std::vector<std::string>;

std::map<std::string, std::string> parseArgs(const Args& args) {
  std::string text;
  for (size_t i = 0; i < args.size(); ++i) text += (i ? " " : "") + args[i];
  ServerApp app;
  app.parseCommandLine(EngineString(text.c_str()));
  std::map<std::string, std::string> result;
  for (const auto& [key, value] : app.options) result[key.str()] = value.str();
  return result;
}

class Relaunch : public ::testing::Test {
 protected:
  void TearDown() override {
    gModuleSwitchPending = 0;
    gModuleSwitchName.clear();
  }
};

TEST_F(Relaunch, RestartPassesThisProcessArgumentsUnchanged) {
  const Args own = {"--module", "Heartland", "-r", "my file.txt", "--save-no", "-3"};
  ServerApp app;
  app.parseCommandLine(EngineString("--module Heartland -r my file.txt --save-no -3"));
  // Settings changed during the run do not matter.
  app.options[EngineString("--module")] = EngineString("Other");
  app.exitCode = 2;
  Args args;
  ASSERT_TRUE(app.relaunchArguments(own, args));
  EXPECT_EQ(args, own);
}

TEST_F(Relaunch, ModuleSwitchPassesTheOptionsWithTheNewModule) {
  ServerApp app;
  app.parseCommandLine(
      EngineString("--module Heartland --password secret --address 10.0.0.1 -r cmds  file.txt"));
  gModuleSwitchPending = 1;
  gModuleSwitchName.assignCString("Northmark");
  Args args;
  ASSERT_TRUE(app.relaunchArguments({"--module", "Heartland"}, args));
  const std::map<std::string, std::string> expected = {{"--module", "Northmark"},
                                                       {"--password", ""},
                                                       {"--address", ""},
                                                       {"--no-intro", ""},
                                                       {"-r", "cmds  file.txt"}};
  EXPECT_EQ(parseArgs(args), expected);
  for (const std::string& arg : args) EXPECT_NE(arg, "secret");
}

TEST_F(Relaunch, AModuleNameWithBlanksSurvivesTheSwitch) {
  ServerApp app;
  app.parseCommandLine(EngineString("--module Heartland"));
  gModuleSwitchPending = 1;
  gModuleSwitchName.assignCString("My  Mod");
  Args args;
  ASSERT_TRUE(app.relaunchArguments({"--module", "Heartland"}, args));
  EXPECT_EQ(parseArgs(args).at("--module"), "My  Mod");
}

TEST_F(Relaunch, ARestartAndAModuleSwitchInOneFrameStartOnlyTheSwitch) {
  ServerApp app;
  app.parseCommandLine(EngineString("--module Heartland"));
  app.exitCode = 2;
  gModuleSwitchPending = 1;
  gModuleSwitchName.assignCString("Northmark");
  Args args;
  ASSERT_TRUE(app.relaunchArguments({"--module", "Heartland"}, args));
  EXPECT_EQ(parseArgs(args).at("--module"), "Northmark");
}

TEST_F(Relaunch, OrdinaryStopsStartNothing) {
  for (int32_t code : {0, 1}) {
    ServerApp app;
    app.exitCode = code;
    Args args;
    EXPECT_FALSE(app.relaunchArguments({"--module", "Heartland"}, args)) << code;
  }
}

// A stop signal (SIGTERM, SIGHUP) ends the process: neither a pending module
// switch nor a restart relaunches it.
TEST_F(Relaunch, AStopSignalStartsNothingWhateverWasPending) {
  const struct {
    bool switchPending;
    int32_t exitCode;
  } cases[] = {{true, 0}, {false, 2}, {true, 2}, {true, 1}};
  for (const auto& c : cases) {
    ServerApp app;
    app.parseCommandLine(EngineString("--module Heartland -r switch.txt"));
    gModuleSwitchPending = c.switchPending ? 1 : 0;
    gModuleSwitchName.assignCString("Northmark");
    app.exitCode = c.exitCode;
    app.stopRequested = 1;
    app.stopSignalled = 1;
    Args args;
    EXPECT_FALSE(app.relaunchArguments({"--module", "Heartland", "-r", "switch.txt"}, args))
        << c.switchPending << " " << c.exitCode;
  }
}

// A relative --config-path is taken from the folder the server was started
// in; a restart or crash relaunch, which starts in the server's folder,
// gets that full path, with the other words as they were.
TEST_F(Relaunch, ARelativeConfigPathIsTakenFromTheStartFolderAndPassedOnWhole) {
  const struct {
    const char* line;
    const char* configPath;  // "" when the option is absent
  } cases[] = {
      {"--module Heartland --config-path op.ini -r cmds.txt", "/home/op/my dir/op.ini"},
      {"--config-path sub/my  op.ini", "/home/op/my dir/sub/my  op.ini"},
      {"--config-path /etc/op.ini --module Heartland", "/etc/op.ini"},
      {"--config-path first.ini --config-path second.ini", "/home/op/my dir/second.ini"},
      {"--module Heartland -r cmds.txt", ""},
  };
  for (const auto& c : cases) {
    ServerApp app;
    app.startFolder = "/home/op/my dir";
    app.parseCommandLine(EngineString(c.line));
    EXPECT_EQ(app.configPathOption().str(), c.configPath) << c.line;
    app.configPath = app.configPathOption();

    Args typed;
    for (const EngineString& word : EngineString(c.line).split(' ', false)) typed.push_back(word.str());
    const Args own = app.ownArgumentsForRelaunch(typed);
    std::map<std::string, std::string> expected = parseArgs(typed);
    if (*c.configPath != 0) expected["--config-path"] = c.configPath;
    EXPECT_EQ(parseArgs(own), expected) << c.line;
    if (*c.configPath == 0) {
      EXPECT_EQ(own, typed) << c.line;
    }
  }
  // Without a start folder (a program that never changed folders) the
  // path stays as typed.
  ServerApp app;
  app.parseCommandLine(EngineString("--config-path op.ini"));
  EXPECT_EQ(app.configPathOption().str(), "op.ini");
}

// Runs only inside the relaunched copy of this program: records its
// arguments, open descriptors and signal state for the tests below.
TEST(RelaunchProbe, Report) {
  const char* report = std::getenv("TOLVARK_RELAUNCH_PROBE");
  if (report == nullptr) GTEST_SKIP() << "only in a relaunched process";
  std::ofstream out(report);
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(cmdline)), {});
  std::istringstream parts(bytes);
  for (std::string arg; std::getline(parts, arg, '\0');) out << "arg:" << arg << "\n";
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    out << "fd:" << entry.path().filename().string() << "\n";
  }
  // The folder lock that the image before held, when it asks for one.
  if (const char* lockName = std::getenv("TOLVARK_RELAUNCH_PROBE_LOCK")) {
    const platform::ProcessLock lock = platform::lockFileForThisProcess(lockName);
    out << "lock:" << static_cast<int>(lock.state) << (lock.inherited ? ":inherited" : ":new") << "\n";
  }
  // The blocked and pending signal masks (hexadecimal, bit n-1 for signal n).
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    for (const char* key : {"SigBlk:", "SigPnd:", "ShdPnd:"}) {
      if (line.rfind(key, 0) == 0) out << line << "\n";
    }
  }
}

// The probe's report as lines.
std::vector<std::string> relaunchReportLines(const std::string& report) {
  std::ifstream in(report);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Whether signalNumber is set in the report's mask line "<key>\t<hex>".
bool relaunchMaskHas(const std::vector<std::string>& lines, const std::string& key,
                     int signalNumber) {
  for (const std::string& line : lines) {
    if (line.rfind(key, 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(key.size()), nullptr, 16);
    return (mask >> (signalNumber - 1)) & 1;
  }
  ADD_FAILURE() << "no " << key << " line";
  return false;
}

// A stop signal that reaches the process while it replaces itself (here: one
// already pending) must not end the new image by the default action before
// that image has installed its handlers: it stays blocked and pending
// through the exec. Every other signal is unblocked.
TEST(RelaunchProcess, AStopSignalDuringTheExecWaitsForTheNewImage) {
  TempDir dir;
  const std::string report = dir.path() + "/report.txt";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    ::kill(::getpid(), SIGTERM);
    ::setenv("TOLVARK_RELAUNCH_PROBE", report.c_str(), 1);
    relaunchSelf({"--gtest_filter=RelaunchProbe.Report"});
    ::_exit(99);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::vector<std::string> lines = relaunchReportLines(report);
  for (int stop : {SIGTERM, SIGHUP, SIGINT}) EXPECT_TRUE(relaunchMaskHas(lines, "SigBlk:", stop)) << stop;
  EXPECT_FALSE(relaunchMaskHas(lines, "SigBlk:", SIGUSR1));
  EXPECT_TRUE(relaunchMaskHas(lines, "ShdPnd:", SIGTERM) || relaunchMaskHas(lines, "SigPnd:", SIGTERM));
}

TEST(RelaunchProcess, ReplacesTheProcessWithAnArgumentVectorAndNoInheritedDescriptor) {
  TempDir dir;
  const std::string report = dir.path() + "/report.txt";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A descriptor opened without close-on-exec, at a number that nothing
    // in the new process reaches by itself.
    ::dup2(::open("/dev/null", O_RDONLY), 77);
    ::setenv("TOLVARK_RELAUNCH_PROBE", report.c_str(), 1);
    relaunchSelf({"--gtest_filter=RelaunchProbe.Report", "--module", "New; rm -rf x", "",
                  "my file.txt"});
    ::_exit(99);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  std::ifstream in(report);
  std::vector<std::string> args;
  std::vector<std::string> fds;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("arg:", 0) == 0) args.push_back(line.substr(4));
    if (line.rfind("fd:", 0) == 0) fds.push_back(line.substr(3));
  }
  ASSERT_EQ(args.size(), 6u);
  const Args passed(args.begin() + 1, args.end());
  EXPECT_EQ(passed, (Args{"--gtest_filter=RelaunchProbe.Report", "--module", "New; rm -rf x", "",
                          "my file.txt"}));
  EXPECT_FALSE(fds.empty());
  for (const std::string& fd : fds) EXPECT_NE(fd, "77");
}

// The crash relaunch replaces the process from inside the crash handler;
// its exec window holds the stop signals back as the restart's does: a
// SIGTERM that comes then waits, pending, for the new image's handlers
// instead of ending the process by the default action.
TEST(RelaunchProcess, AStopSignalDuringTheCrashRelaunchWaitsForTheNewImage) {
  TempDir dir;
  const std::string report = dir.path() + "/report.txt";
  const std::string self = platform::executablePath();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    ::kill(::getpid(), SIGTERM);
    ::setenv("TOLVARK_RELAUNCH_PROBE", report.c_str(), 1);
    std::string program = self;
    std::string filter = "--gtest_filter=RelaunchProbe.Report";
    char* argv[] = {program.data(), filter.data(), nullptr};
    platform::crashReplaceProcess(self.c_str(), argv);
    ::_exit(99);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::vector<std::string> lines = relaunchReportLines(report);
  for (int stop : {SIGTERM, SIGHUP, SIGINT}) EXPECT_TRUE(relaunchMaskHas(lines, "SigBlk:", stop)) << stop;
  EXPECT_FALSE(relaunchMaskHas(lines, "SigBlk:", SIGUSR1));
  EXPECT_TRUE(relaunchMaskHas(lines, "ShdPnd:", SIGTERM) || relaunchMaskHas(lines, "SigPnd:", SIGTERM));
}

// The folder lock goes through both kinds of relaunch (the restart's and the
// crash's): its descriptor stays open across the exec, and the new image
// takes it over instead of locking anew.
TEST(RelaunchProcess, TheFolderLockIsKeptThroughTheExec) {
  for (const bool crash : {false, true}) {
    TempDir dir;
    const std::string report = dir.path() + "/report.txt";
    const std::string self = platform::executablePath();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::chdir(dir.path().c_str()) != 0) ::_exit(98);
      if (platform::lockFileForThisProcess("folder.lock").state != platform::ProcessLockState::kTaken) ::_exit(97);
      ::setenv("TOLVARK_RELAUNCH_PROBE", report.c_str(), 1);
      ::setenv("TOLVARK_RELAUNCH_PROBE_LOCK", "folder.lock", 1);
      if (crash) {
        std::string program = self;
        std::string filter = "--gtest_filter=RelaunchProbe.Report";
        char* argv[] = {program.data(), filter.data(), nullptr};
        platform::crashReplaceProcess(self.c_str(), argv);
      } else {
        relaunchSelf({"--gtest_filter=RelaunchProbe.Report"});
      }
      ::_exit(99);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << crash;
    ASSERT_EQ(WEXITSTATUS(status), 0) << crash;
    const std::vector<std::string> lines = relaunchReportLines(report);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "lock:" + std::to_string(static_cast<int>(platform::ProcessLockState::kTaken)) +
                            ":inherited"),
              lines.end())
        << crash;
  }
}

TEST(SplitArguments, KeepsEmptyWordsSoThatJoiningGivesTheLineBack) {
  EXPECT_EQ(splitArguments(EngineString("")), Args{});
  EXPECT_EQ(splitArguments(EngineString("-r a  b")), (Args{"-r", "a", "", "b"}));
}

}  // namespace
