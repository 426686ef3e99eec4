// The whole server through its relaunches: a stop signal ends the process
// whatever relaunch was pending or at whatever moment of the start it
// comes, a module switch in the "-r" file happens once, a module name in
// another case than its folder runs the folder, and the relaunched process
// runs the program file at its path (an update installed there) and keeps
// its program's name.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/server_process.h"

namespace fs = std::filesystem;

namespace {

class StopAndRelaunch : public ServerFolderTest {
 protected:
  // A second module, Alpha, a copy of Heartland.
  void addAlphaModule() {
    fs::copy(root_ + "/Modules/Heartland", root_ + "/Modules/Alpha", fs::copy_options::recursive);
  }

  // The process's name as the system shows it (/proc/<pid>/comm).
  std::string processName() {
    std::string name = readFile("/proc/" + std::to_string(pid_) + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
  }

  // Waits until the started process runs the server's image (its name is
  // the server's, no longer the test's copy of itself); false when it ended
  // first.
  bool execDone() {
    for (int tries = 0; tries < 1000000; ++tries) {
      if (processName() == "tolvark-server") return true;
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
    }
    return false;
  }


  // Waits until the server catches SIGTERM and SIGHUP (/proc/<pid>/status
  // says so: the first thing its image does, before even its libraries'
  // initializers); false when it ended first.
  bool stopSignalsCaught() {
    const uint64_t stops = (1ull << (SIGTERM - 1)) | (1ull << (SIGHUP - 1));
    for (int tries = 0; tries < 1000000; ++tries) {
      const std::string status = readFile("/proc/" + std::to_string(pid_) + "/status");
      const size_t at = status.find("SigCgt:\t");
      if (at != std::string::npos && (std::stoull(status.substr(at + 8, 16), nullptr, 16) & stops) == stops) return true;
      if (status.empty()) return false;
    }
    return false;
  }

  // Puts a fresh copy of the built server program at the server's path (a
  // new file, as an update installs it) and returns its inode.
  ino_t installProgramAgain() {
    const std::string program = root_ + "/tolvark-server";
    fs::copy_file(fs::path(TOLVARK_BINARY_DIR) / "src" / "tolvark-server", program + ".new");
    fs::rename(program + ".new", program);
    struct stat info {};
    EXPECT_EQ(::stat(program.c_str(), &info), 0);
    return info.st_ino;
  }

  // The first word of the process's command line (/proc/<pid>/cmdline).
  std::string firstWord() {
    const std::string words = readFile("/proc/" + std::to_string(pid_) + "/cmdline");
    return words.substr(0, words.find('\0'));
  }

  // The inode of the image the server runs (/proc/<pid>/exe, also when its
  // file has been removed).
  ino_t runningImage() {
    struct stat info {};
    EXPECT_EQ(::stat(("/proc/" + std::to_string(pid_) + "/exe").c_str(), &info), 0);
    return info.st_ino;
  }

  // The registry file of the per-user folders, with text.
  void writeRegistry(const std::string& text) {
    const std::string folder = dir_.path() + "/config/Quellmark Tolvark YOT2";
    fs::create_directories(folder);
    std::ofstream(folder + "/registry.ini") << text;
  }

  // The number of times text occurs in the output.
  size_t occurrences(const std::string& text) const {
    size_t count = 0;
    for (size_t at = output_.find(text); at != std::string::npos; at = output_.find(text, at + 1)) ++count;
    return count;
  }
};

// The "-r" file runs again in the image that its switch starts (the switch
// keeps the command line); there the switch to the module that already runs
// is not made again, and the rest of the file still runs.
TEST_F(StopAndRelaunch, ASetModuleInTheStartupFileSwitchesOnce) {
  addAlphaModule();
  std::ofstream(root_ + "/switch.txt") << "set_module Alpha\nset_server_name SwitchedOnce\n";
  start({"--module", "Heartland", "-r", "switch.txt"});
  ASSERT_TRUE(waitForOutput("Module already running: Alpha", std::chrono::seconds(90))) << output_;
  send("get_module\n");
  ASSERT_TRUE(waitForOutput("Current module: Alpha\nInput: ")) << output_;
  send("get_server_name\n");
  ASSERT_TRUE(waitForOutput("Server name is SwitchedOnce\nInput: ")) << output_;
  EXPECT_EQ(occurrences("Changing module to: Alpha"), 1u) << output_;
  send("exit\n");
  int status = 0;
  ASSERT_TRUE(endsWithin(std::chrono::seconds(60), status)) << output_;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// SIGTERM and SIGHUP stop the server, also while a module switch is under
// way (the "-r" file asks for it at every start of the old code, so the
// signal lands before, during or after the relaunch): the process ends with
// status 0 and starts nothing after the signal.
TEST_F(StopAndRelaunch, AStopSignalEndsTheProcessWhileAModuleSwitchIsPending) {
  addAlphaModule();
  std::ofstream(root_ + "/switch.txt") << "set_module Alpha\n";
  for (const int signalNumber : {SIGTERM, SIGHUP}) {
    output_.clear();
    start({"--module", "Heartland", "-r", "switch.txt"});
    ASSERT_TRUE(waitForOutput("Changing module to: Alpha")) << output_;
    ASSERT_EQ(::kill(pid_, signalNumber), 0);
    int status = 0;
    ASSERT_TRUE(endsWithin(std::chrono::seconds(60), status)) << signalNumber << output_;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << signalNumber << " " << status;
    EXPECT_LE(occurrences("Changing module to: Alpha"), 1u) << output_;
    ::close(in_);
    ::close(out_);
    in_ = out_ = -1;
  }
}

// The relaunch starts the program file at the path the server was started
// from: an update installed there (a new file at the name, also one that
// keeps the old program aside: mv tolvark-server tolvark-server.bak, then
// the new file copied in) runs from the next module switch, restart or
// crash relaunch on. When the file is gone (renamed aside with nothing in
// its place, or removed), the running image starts again (through
// /proc/self/exe), and a file put at the path later runs from the next
// relaunch. The process keeps the name "tolvark-server" (what pgrep -x and
// top look for) and the path as its first word through all of them.
TEST_F(StopAndRelaunch, TheRelaunchedProcessRunsTheProgramFileAtItsPathAndKeepsItsName) {
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  EXPECT_EQ(processName(), "tolvark-server");
  const std::string program = root_ + "/tolvark-server";
  const std::string programPath = fs::canonical(program).string();
  EXPECT_EQ(firstWord(), program);
  enum class File { kKept, kReplaced, kRemoved, kRenamedAsideAndReplaced, kRenamedAside };
  const struct {
    const char* how;
    const char* line;  // nullptr: a crash
    File file;
  } relaunches[] = {
      {"module switch", "set_module Heartland\n", File::kKept},
      {"restart", "schedule_restart 0 1\n", File::kKept},
      {"crash relaunch", nullptr, File::kKept},
      {"restart after an update", "schedule_restart 0 1\n", File::kReplaced},
      {"module switch after an update", "set_module Heartland\n", File::kReplaced},
      {"crash relaunch after an update", nullptr, File::kReplaced},
      {"restart with the program file gone", "schedule_restart 0 1\n", File::kRemoved},
      {"crash relaunch with the program file gone", nullptr, File::kRemoved},
      {"restart with the program file back", "schedule_restart 0 1\n", File::kReplaced},
      {"restart after an update that keeps the old program aside", "schedule_restart 0 1\n",
       File::kRenamedAsideAndReplaced},
      {"module switch after an update that keeps the old program aside", "set_module Heartland\n",
       File::kRenamedAsideAndReplaced},
      {"crash relaunch after an update that keeps the old program aside", nullptr,
       File::kRenamedAsideAndReplaced},
      {"restart with the program renamed aside and none in its place", "schedule_restart 0 1\n",
       File::kRenamedAside},
      {"crash relaunch with the program renamed aside and none in its place", nullptr, File::kRenamedAside},
      {"restart with a new program put in its place later", "schedule_restart 0 1\n", File::kReplaced},
  };
  for (const auto& r : relaunches) {
    const ino_t before = runningImage();
    ino_t expected = before;
    if (r.file == File::kReplaced) expected = installProgramAgain();
    if (r.file == File::kRemoved) {
      fs::remove(program);
      ASSERT_FALSE(fs::exists(program)) << r.how;
    }
    if (r.file == File::kRenamedAside || r.file == File::kRenamedAsideAndReplaced) {
      if (fs::exists(program)) fs::rename(program, program + ".bak");
      if (r.file == File::kRenamedAsideAndReplaced) expected = installProgramAgain();
    }
    ASSERT_NE(expected, 0u);
    output_.clear();
    if (r.line != nullptr) {
      send(r.line);
    } else {
      ASSERT_EQ(::kill(pid_, SIGSEGV), 0);
    }
    ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << r.how << output_;
    EXPECT_EQ(processName(), "tolvark-server") << r.how;
    EXPECT_EQ(runningImage(), expected) << r.how;
    EXPECT_EQ(firstWord(), programPath) << r.how;
  }
  send("exit\n");
  int status = 0;
  ASSERT_TRUE(endsWithin(std::chrono::seconds(60), status)) << output_;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// SIGTERM and SIGHUP at any moment of a start, from the first instant the
// server's own code runs: the server stops cleanly with status 0 (and
// empties its lock file), never by the signal. A start that fails (a folder whose
// server runs) keeps its own status, 1.
TEST_F(StopAndRelaunch, AStopSignalAtAnyMomentOfTheStartEndsWithStatusZero) {
  const std::string lockPath = root_ + "/tolvark-server.lock";
  const struct {
    const char* moment;
    std::function<bool()> reached;
  } moments[] = {
      {"the stop signals are caught", [&] { return stopSignalsCaught(); }},
      {"1 ms later", [&] { return stopSignalsCaught() && ::usleep(1000) == 0; }},
      {"5 ms later", [&] { return stopSignalsCaught() && ::usleep(5000) == 0; }},
      {"the folder is locked",
       [&] {
         for (int tries = 0; tries < 100000; ++tries) {
           if (readFile(lockPath) == std::to_string(pid_) + "\n") return true;
           ::usleep(100);
         }
         return false;
       }},
      {"the start's first output", [&] { return waitForOutput("Initializing."); }},
      {"the module is loaded", [&] { return waitForOutput("Ready!"); }},
  };
  for (const int signalNumber : {SIGTERM, SIGHUP}) {
    for (const auto& m : moments) {
      output_.clear();
      start({"--module", "Heartland"});
      ASSERT_TRUE(execDone()) << m.moment;
      ASSERT_TRUE(m.reached()) << m.moment << output_;
      ASSERT_EQ(::kill(pid_, signalNumber), 0);
      int status = 0;
      ASSERT_TRUE(endsWithin(std::chrono::seconds(60), status)) << m.moment << output_;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << signalNumber << " when " << m.moment << ": " << status << output_;
      EXPECT_EQ(readFile(lockPath), "") << signalNumber << " when " << m.moment;
      ::close(in_);
      ::close(out_);
      in_ = out_ = -1;
    }
  }

  // A start in a folder whose server runs fails with status 1, also when a
  // stop signal comes first.
  output_.clear();
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  const pid_t first = pid_;
  const int firstIn = in_;
  const int firstOut = out_;
  pid_ = launch({"--module", "Heartland"}, in_, out_);
  ASSERT_TRUE(execDone());
  ASSERT_TRUE(stopSignalsCaught());
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  int status = 0;
  ASSERT_TRUE(endsWithin(std::chrono::seconds(60), status)) << output_;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << output_;
  ::close(in_);
  ::close(out_);
  pid_ = first;
  in_ = firstIn;
  out_ = firstOut;
  send("exit\n");
  ASSERT_TRUE(endsWithin(std::chrono::seconds(60), status)) << output_;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A module name in another case than its folder (on the command line, in
// registry.ini, in set_module) runs the folder under the folder's own name:
// no crash, no relaunch loop. A name that is no module is refused without a
// relaunch, and a registry name that is no module is named on the console
// with why and which module starts instead.
TEST_F(StopAndRelaunch, AModuleNameInAnotherCaseRunsItsFolderUnderTheFolderName) {
  addAlphaModule();
  writeRegistry("last_module_tolvark=gone\n");
  start({"--module", "heartland"});
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  EXPECT_EQ(output_.rfind("Running module \"Heartland\" (--module)\nInitializing", 0), 0u) << output_;
  output_.clear();
  send("set_module aLPHA\n");
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  EXPECT_EQ(output_.rfind("set_module aLPHA\nChanging module to: Alpha\nInput: \nRunning module \"Alpha\" (--module)\n"
                          "Initializing",
                          0),
            0u)
      << output_;
  output_.clear();
  send("set_module Alphax\nget_module\n");
  ASSERT_TRUE(waitForOutput("Current module: Alpha\nInput: ")) << output_;
  EXPECT_EQ(output_, "set_module Alphax\nInvalid module name: Alphax\nInput: get_module\nCurrent module: Alpha\nInput: ");
  send("exit\n");
  int status = 0;
  ASSERT_TRUE(endsWithin(std::chrono::seconds(60), status)) << output_;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(fs::exists(root_ + "/Dumps"));

  const std::string registry = dir_.path() + "/config/Quellmark Tolvark YOT2/registry.ini";
  const struct {
    const char* registry;
    const char* says;
  } starts[] = {
      {"last_module_tolvark=aLpHa\n", "Running module \"Alpha\" (registry.ini's last_module_tolvark)\n"},
      {"last_module_tolvark=gone\n",
       "WARNING: Module \"gone\" (last_module_tolvark in REGISTRY) not taken: there is no folder Modules\\gone; module "
       "\"Heartland\" starts instead\nRunning module \"Heartland\" (the module folder whose name sorts last)\n"},
  };
  for (const auto& c : starts) {
    writeRegistry(c.registry);
    std::string says = c.says;
    if (const size_t at = says.find("REGISTRY"); at != std::string::npos) says.replace(at, 8, registry);
    std::string out;
    const int code = runAnother({}, "exit\n", out);
    EXPECT_TRUE(WIFEXITED(code) && WEXITSTATUS(code) == 0) << code << out;
    EXPECT_EQ(out.rfind(says, 0), 0u) << out;
  }
  EXPECT_FALSE(fs::exists(root_ + "/Dumps"));
}

}  // namespace
