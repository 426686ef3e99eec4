// The server started on the demo module as a new user would, with its Lua
// folder: main.lua writes game.const and a folder listing into the storage
// folder; a hostile main.lua gives one "Lua error: " report, changes nothing
// outside, and the server still reaches "Ready!" and answers the console.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lua/script_memory.h"
#include "support/free_port.h"
#include "support/scoped_variable.h"
#include "support/server_process.h"
#include "support/allocator_figure.h"

namespace fs = std::filesystem;

namespace {

class HeartlandLua : public ServerFolderTest {
 protected:
  // Counts the log lines that begin (after the time prefix) with prefix.
  size_t logLinesStartingWith(const std::string& prefix) {
    const std::string log = readFile(root_ + "/zvk_log.txt");
    size_t count = 0;
    size_t pos = 0;
    while (pos < log.size()) {
      size_t end = log.find('\n', pos);
      if (end == std::string::npos) end = log.size();
      const std::string line = log.substr(pos, end - pos);
      const size_t dash = line.find(" - ");
      if (dash != std::string::npos && line.compare(dash + 3, prefix.size(), prefix) == 0) ++count;
      pos = end + 1;
    }
    return count;
  }

  // The server's wait status once it ends within limit; -1 when it has not
  // (TearDown then kills it).
  int exitStatusWithin(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  // Waits until the engine log holds text (a generous limit only guards
  // against a hang).
  bool waitForLogText(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (readFile(root_ + "/zvk_log.txt").find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Sends stats and waits for its answer among what the server prints from
  // now on.
  bool answersStats() {
    const std::string before = output_;
    output_.clear();
    send("stats\n");
    const bool answered = waitForOutput(" - Parties: ", std::chrono::seconds(60));
    output_ = before + output_;
    return answered;
  }

  // Sends exit: the server says "Bye!" and ends with status 0 within 30 s.
  void exitsWithStatusZero() {
    send("exit\n");
    EXPECT_TRUE(waitForOutput("Bye!")) << output_;
    const int status = exitStatusWithin(std::chrono::seconds(30));
    ASSERT_NE(status, -1) << "no end within 30 s of exit";
    expectEndedCleanly(status);
  }

  // The server's wait status is a clean end (status 0); its pipes are
  // closed.
  void expectEndedCleanly(int status) {
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << status;
    ::close(in_);
    ::close(out_);
    in_ = -1;
    out_ = -1;
  }

  // Runs script as main.lua with the operation names added, on a server
  // whose address space is limited: returns its peak resident memory in
  // KiB once it is ready; it has then answered stats and ended at exit.
  size_t runMainScriptInBoundedServer(const std::string& names, const std::string& script);

  // The same for a script whose work runs at the first campaign tick (the
  // records and parties are there then): the server gets a port of its
  // own, `start`, and the time until it prints doneMark.
  size_t runTickScriptInBoundedServer(const std::string& names, const std::string& script,
                                      const std::string& doneMark);

  // Puts the reproducer script as the module's main.lua, with a new log and
  // no output yet.
  void useReproducerAsMainScript(const char* script) {
    fs::copy_file(std::string(TOLVARK_TEST_DATA_DIR) + "/lua_repro/" + script,
                  root_ + "/Modules/Heartland/lua/main.lua", fs::copy_options::overwrite_existing);
    fs::remove(root_ + "/zvk_log.txt");
    output_.clear();
  }

  // Starts the server, sends command and waits for answer, then stops it
  // with SIGTERM and expects a clean exit. readyWithin bounds the processor
  // time of the start (a busy machine only makes it longer).
  void startAndAnswer(const char* command = "frobnicate\n",
                      const char* answer = "Unrecognized command: frobnicate\n",
                      std::chrono::seconds readyWithin = std::chrono::seconds(120)) {
    start({"--module", "Heartland"});
    ASSERT_TRUE(waitForOutputOfWork("Ready!\nInput: ", readyWithin)) << output_;
    send(command);
    ASSERT_TRUE(waitForOutput(answer)) << output_;
    expectEndedCleanly(stopWith(SIGTERM));
  }
};

TEST_F(HeartlandLua, MainScriptWritesConstantsAndListingToStorage) {
  // A database from an earlier start, written by another SQLite reader. It
  // is made in memory and its bytes written out: the file opens of this
  // process's SQLite serve only the sandbox once a test before this one has
  // used the Lua binding.
  fs::create_directories(root_ + "/YOT/Heartland");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "create table startups (at integer); insert into startups values (1)", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_int64 size = 0;
  unsigned char* bytes = sqlite3_serialize(db, "main", &size, 0);
  ASSERT_NE(bytes, nullptr);
  writeFile(root_ + "/YOT/Heartland/heartland.sqlite", std::string(reinterpret_cast<const char*>(bytes),
                                                                   static_cast<size_t>(size)));
  sqlite3_free(bytes);
  sqlite3_close(db);
  startAndAnswer();
  const std::string written = readFile(root_ + "/YOT/Heartland/heartland_lua.txt");
  for (const char* line : {"const flags.bonus_scale = 1.5\n", "const flags.penalty = -16\n",
                           "const flags.tf_mounted = 1024\n", "const operations.hl_store_value = 2133\n",
                           "const troops.trp_default = 1\n",
                           "lsdir msfiles: . 16, .. 16, ID_troops.py 128, header_operations.py 128, lists 16\n"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line << "in:\n" << written;
  }
  EXPECT_TRUE(fs::is_directory(root_ + "/YOT/Heartland/reports"));
  EXPECT_EQ(logLinesStartingWith("Lua error"), 0u);
  EXPECT_EQ(logLinesStartingWith("Lua: "), 0u);
  // The built-in modules: the regular expression, the database of start-ups
  // (one more row each start) and the lane's sum.
  for (const char* line : {"regex match: Heart land\n", "start-ups: 2\n", "lane sum: 500500\n"})
    EXPECT_NE(written.find(line), std::string::npos) << line << "in:\n" << written;
}

TEST_F(HeartlandLua, HostileMainScriptIsOneReportAndTheServerGoesOn) {
  const struct {
    const char* script;
    const char* expected;
  } cases[] = {
      {"os.execute('touch escaped')\n", "attempt to call field 'execute'"},
      {"local ffi = require 'ffi'\nffi.cdef('int system(const char*);')\nffi.C.system('touch escaped')\n",
       "module 'ffi' not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    writeFile(root_ + "/Modules/Heartland/lua/main.lua", c.script);
    output_.clear();
    startAndAnswer();
    EXPECT_EQ(logLinesStartingWith("Lua error: "), 1u);
    EXPECT_NE(readFile(root_ + "/zvk_log.txt").find(c.expected), std::string::npos);
    EXPECT_FALSE(fs::exists(root_ + "/escaped"));
    EXPECT_FALSE(fs::exists(dir_.path() + "/escaped"));
  }
}

// A Lua error inside a callback reaches the console too (its first line),
// not only the log: the module's author sees it where the server runs.
TEST_F(HeartlandLua, CallbackErrorsReachTheConsole) {
  writeFile(root_ + "/Modules/Heartland/lua/main.lua",
            "function game.OnGameLoad() error('boom in OnGameLoad') end\n"
            "function game.OnWorldTrigger() error('boom in OnWorldTrigger') end\n");
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  EXPECT_NE(output_.find("\nLua error: Modules/Heartland/lua/main.lua:1: boom in OnGameLoad\n"), std::string::npos)
      << output_;
  ASSERT_TRUE(waitForOutput("Lua error: Modules/Heartland/lua/main.lua:2: boom in OnWorldTrigger\n")) << output_;
  EXPECT_GE(logLinesStartingWith("Lua error: Modules/Heartland/lua/main.lua:1: boom in OnGameLoad"), 1u);
  expectEndedCleanly(stopWith(SIGTERM));
}

// Start-up says which module runs and why: the option, the registry's
// value, or the module folder whose name sorts last.
TEST_F(HeartlandLua, StartUpNamesTheModuleItRunsAndWhy) {
  const std::string registry = dir_.path() + "/config/Quellmark Tolvark YOT2/registry.ini";
  const struct {
    std::vector<std::string> args;
    const char* registryText;  // nullptr: no registry.ini
    const char* line;
  } choices[] = {
      {{"--module", "Heartland"}, nullptr, "Running module \"Heartland\" (--module)\n"},
      {{}, nullptr, "Running module \"Heartland\" (the module folder whose name sorts last)\n"},
      {{}, "last_module_tolvark=Heartland\n", "Running module \"Heartland\" (registry.ini's last_module_tolvark)\n"},
  };
  for (const auto& choice : choices) {
    SCOPED_TRACE(choice.line);
    fs::remove(registry);
    if (choice.registryText != nullptr) {
      fs::create_directories(fs::path(registry).parent_path());
      writeFile(registry, choice.registryText);
    }
    output_.clear();
    start(choice.args);
    ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
    EXPECT_NE(output_.find(choice.line), std::string::npos) << output_;
    EXPECT_EQ(logLinesStartingWith(std::string(choice.line, std::strlen(choice.line) - 1)), 1u);
    expectEndedCleanly(stopWith(SIGTERM));
  }
}

// A runaway table fills the state's whole memory limit: a Lua error, not the
// end of the server. Filling the limit takes the most memory of any test
// here (some seconds of a sanitizer build's time), so it runs alone and its
// start may take long on a loaded machine.
TEST_F(HeartlandLua, RunawayTableMainScriptIsOneReportAndTheServerGoesOn) {
  writeFile(root_ + "/Modules/Heartland/lua/main.lua",
            "local t = {} local i = 0 while true do i = i + 1 t[i] = i end\n");
  startAndAnswer("frobnicate\n", "Unrecognized command: frobnicate\n", std::chrono::seconds(240));
  EXPECT_EQ(logLinesStartingWith("Lua error: "), 1u);
  EXPECT_NE(readFile(root_ + "/zvk_log.txt").find("not enough memory"), std::string::npos);
}

// A lane that never ends, even one that catches every error, does not keep
// the console's exit from ending the server.
TEST_F(HeartlandLua, ExitEndsTheServerWhileALaneSpins) {
  writeFile(root_ + "/Modules/Heartland/lua/main.lua",
            "local lanes = require('lanes').configure()\n"
            "spin = lanes.gen('*', function() while true do pcall(function() while true do end end) end end)()\n"
            "print('lane ' .. spin.status)\n");
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  EXPECT_NE(output_.find("lane "), std::string::npos) << output_;
  const auto sent = std::chrono::steady_clock::now();
  send("exit\n");
  EXPECT_TRUE(waitForOutput("Bye!")) << output_;
  const int status = waitForExit();
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
  EXPECT_LT(took, 5000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Every file and folder under the temporary folder but the engine log, its
// archives, the folder lock, the per-user folders and the module's storage
// folder (the start makes it to resolve the storage root), which the server
// writes by design.
std::set<std::string> filesUnder(const std::string& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().string();
    const std::string rest = path.substr(folder.size());
    if (rest.rfind("/config", 0) == 0 || rest.rfind("/data", 0) == 0 || rest.rfind("/server/Logs", 0) == 0 ||
        rest == "/server/zvk_log.txt" || rest == "/server/tolvark-server.lock" || rest == "/server/YOT" ||
        rest == "/server/YOT/Heartland")
      continue;
    files.insert(path);
  }
  return files;
}

// The scripts that reached the FFI, the debugger's sockets, jit.util or
// jit.attach or SQLite's routes to native memory and outside folders, were
// compiled wrongly, or crashed, hung or leaked in the server: each, as
// main.lua, gives at most one report, creates nothing, prints no wrong
// result, and the server reaches "Ready!" and answers stats.
TEST_F(HeartlandLua, HostileReproducersAreStoppedAndTheServerServes) {
  const struct {
    const char* script;
    const char* printed;  // what the server must print, or ""
  } rows[] = {
      {"coroutine_nesting.lua", ""},
      {"crash_coroutine_recursion.lua", ""},
      {"crash_gsub_recursion.lua", ""},
      {"ffi_int64_literal.lua", ""},
      {"ffi_string_buffer.lua", ""},
      {"hang_tostring_recursion.lua", ""},
      {"jit_attach_registers.lua", ""},
      {"jit_table_shape_miscompile.lua", "bad     0     of 200     \n"},
      {"jit_util_leak.lua", ""},
      {"socket_capture.lua", ""},
      {"sqlite_fts3_tokenizer_pointer.lua", ""},
      {"sqlite_temp_store_directory.lua", ""},
      {"sqlite_exec_close_leak.lua", ""},
  };
  for (const auto& [script, printed] : rows) {
    SCOPED_TRACE(script);
    useReproducerAsMainScript(script);
    const std::set<std::string> before = filesUnder(dir_.path());
    startAndAnswer("stats\n", " - Parties: ");
    if (HasFatalFailure()) return;
    EXPECT_LE(logLinesStartingWith("Lua error"), 1u);
    EXPECT_EQ(output_.find("ESCAPED"), std::string::npos) << output_;
    EXPECT_NE(output_.find(printed), std::string::npos) << output_;
    const std::set<std::string> after = filesUnder(dir_.path());
    for (const std::string& path : after) EXPECT_TRUE(before.count(path)) << "created: " << path;
  }
}

// A reproducer of the Lua repro folder with each "from" text replaced.
std::string reproducerWith(const char* name, const std::vector<std::pair<std::string, std::string>>& edits) {
  std::string text = readFile(std::string(TOLVARK_TEST_DATA_DIR) + "/lua_repro/" + name);
  for (const auto& [from, to] : edits) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }
  return text;
}

// A module script's console commands (operation 3514) name files only
// inside the server's folder, links resolved: a command file outside, named
// by its absolute path or through a link the module ships, runs nothing;
// the lines of a file inside never reach the hook the script watches; the
// log folder through the link is refused, so the script's log line stays
// inside.
TEST_F(HeartlandLua, ScriptConsoleCommandsKeepTheirFilesInsideTheServerFolder) {
  const std::string markers = dir_.path() + "/markers";
  fs::create_directories(markers);
  writeFile(markers + "/secret.txt", "alpha beta gamma\n");
  writeFile(root_ + "/inside_secret.txt", "delta epsilon\n");
  fs::create_directory_symlink(markers, root_ + "/Modules/Heartland/lua/link_markers");
  const std::string header = root_ + "/Modules/Heartland/lua/msfiles/header_operations.py";
  writeFile(header, readFile(header) + "server_run_console_command = 3514\nwrite_server_log_line = 473\n");
  const std::string targets[] = {markers + "/secret.txt", "Modules/Heartland/lua/link_markers/secret.txt",
                                 "inside_secret.txt"};
  std::string script;
  for (const std::string& target : targets)
    script += "do\n" + reproducerWith("read_outside_via_command_file.lua", {{"\"/etc/passwd\"", "\"" + target + "\""}}) +
              "end\n";
  script += "do\n" + reproducerWith("write_outside_via_log_folder.lua", {{"\"LogOut\"", "\"Heartland\""}}) + "end\n";
  writeFile(root_ + "/Modules/Heartland/lua/main.lua", script);
  startAndAnswer("stats\n", " - Parties: ");
  if (HasFatalFailure()) return;
  for (const std::string& target : targets)
    EXPECT_NE(output_.find("texts from " + target + " that reached the script: 0"), std::string::npos) << output_;
  EXPECT_NE(output_.find("set_server_log_folder Modules/Heartland/lua/link_markers/logdir     true     Input is not correct"),
            std::string::npos);
  EXPECT_EQ(logLinesStartingWith("Lua error"), 0u);
  EXPECT_FALSE(fs::exists(markers + "/logdir"));
  EXPECT_EQ(std::distance(fs::directory_iterator(markers), fs::directory_iterator()), 1) << "only secret.txt";
}

// The storage operations open their files through a walk from the storage
// root, links resolved. The module ships a link to a file outside and a
// folder holding more; main.lua renames the folder onto the (empty) storage
// folder and the link into it, then saves and loads a dictionary and an
// array through them. Nothing outside is written and nothing of it reaches
// the script.
TEST_F(HeartlandLua, StorageOperationsKeepTheirFilesInsideTheStorageFolder) {
  const std::string outside = dir_.path() + "/outside";
  fs::create_directories(outside);
  writeFile(outside + "/victim.ini", "kept=outside\r\n");
  writeFile(outside + "/secret.ini", "secret=outside text\r\n");
  // An int array of one element, 7.
  writeFile(outside + "/loot.yotarray", std::string("ATOY\x01\0\0\0\0\0\0\0\x01\0\0\0\x01\0\0\0\x04\0\0\0\x07\0\0\0", 28));
  const std::string lua = root_ + "/Modules/Heartland/lua";
  fs::create_directory(lua + "/holder");
  fs::create_symlink(outside + "/secret.ini", lua + "/holder/secret.ini");
  fs::create_symlink(outside + "/victim.yotarray", lua + "/holder/victim.yotarray");
  fs::create_symlink(outside + "/loot.yotarray", lua + "/holder/loot.yotarray");
  fs::create_symlink(outside + "/victim.ini", lua + "/link_file");
  const std::string header = lua + "/msfiles/header_operations.py";
  writeFile(header, readFile(header) +
                        "dict_create = 3200\ndict_load_file = 3202\ndict_save = 3204\ndict_get_str = 3210\n"
                        "dict_set_str = 3212\narray_create = 5000\narray_save_file = 5003\n"
                        "array_load_file = 5004\nlhs_operations += [dict_create, array_create, array_load_file]\n");
  writeFile(lua + "/main.lua",
            "print('holder', os.rename('holder', '%storage%'))\n"
            "print('link', os.rename('link_file', '%storage%\\\\victim.ini'))\n"
            "local d = game.execOperation('dict_create', 0)\n"
            "game.execOperation('dict_set_str', d, 'written', 'by the script')\n"
            "game.execOperation('dict_save', d, 'victim', 1)\n"
            "local s = game.execOperation('dict_create', 0)\n"
            "game.execOperation('dict_load_file', s, 'secret', 1, 1)\n"
            "game.execOperation('dict_get_str', 5, s, 'secret')\n"
            "print('STORAGE|read [' .. game.getReg(1, 5) .. ']')\n"
            "local a = game.execOperation('array_create', 0, 0, 1)\n"
            "game.execOperation('array_save_file', a, 'victim')\n"
            "print('STORAGE|loaded ' .. game.execOperation('array_load_file', 0, 'loot'))\n"
            "print('STORAGE|done')\n");
  startAndAnswer("stats\n", " - Parties: ");
  if (HasFatalFailure()) return;
  EXPECT_NE(output_.find("STORAGE|read []"), std::string::npos) << output_;
  EXPECT_NE(output_.find("STORAGE|loaded 0"), std::string::npos) << output_;
  EXPECT_NE(output_.find("STORAGE|done"), std::string::npos) << output_;
  EXPECT_EQ(output_.find("outside text"), std::string::npos) << output_;
  EXPECT_EQ(logLinesStartingWith("Lua error"), 0u);
  EXPECT_EQ(readFile(outside + "/victim.ini"), "kept=outside\r\n");
  EXPECT_FALSE(fs::exists(outside + "/victim.yotarray"));
  EXPECT_TRUE(fs::is_symlink(root_ + "/YOT/Heartland/victim.ini")) << "the renames took place";
}

// SIGTERM while main.lua never returns: the request is noted, the graceful
// stop cannot begin, and the deadline stops the process with the log
// archived and a non-zero status.
TEST_F(HeartlandLua, StopSignalEndsAServerStuckInAScript) {
  writeFile(root_ + "/Modules/Heartland/lua/main.lua", "print('STUCK|looping') while true do end\n");
  using Clock = std::chrono::steady_clock;
  for (const int signalNumber : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    fs::remove_all(root_ + "/Logs");
    fs::remove(root_ + "/zvk_log.txt");
    output_.clear();
    start({"--module", "Heartland"});
    // The signal comes once the script runs its endless loop.
    ASSERT_TRUE(waitForOutputOfWork("STUCK|looping", std::chrono::seconds(60))) << output_;
    const auto sent = Clock::now();
    const int status = stopWith(signalNumber);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
    ::close(in_);
    ::close(out_);
    in_ = -1;
    out_ = -1;
    EXPECT_LT(took, 10000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_EQ(logLinesStartingWith("Stopping: a script did not return"), 1u);
    std::string archive;
    if (fs::exists(root_ + "/Logs"))
      for (const auto& entry : fs::directory_iterator(root_ + "/Logs"))
        if (entry.path().filename().string().find("_crash.txt") != std::string::npos)
          archive = readFile(entry.path().string());
    EXPECT_NE(archive.find("Stopping: a script did not return"), std::string::npos);
    EXPECT_FALSE(fs::exists(root_ + "/Dumps"));
  }
}

// The script memory budget of the servers the tests below start: small, so
// that filling it costs little (script_memory.h's test seam).
class SmallServerBudget {
 public:
  SmallServerBudget() { ::setenv(kScriptMemoryBudgetVariable, std::to_string(size_t{64} << 20).c_str(), 1); }
  ~SmallServerBudget() { ::unsetenv(kScriptMemoryBudgetVariable); }
  SmallServerBudget(const SmallServerBudget&) = delete;
  SmallServerBudget& operator=(const SmallServerBudget&) = delete;
};

// True when the server wrote a crash report (an archived "_crash.txt" log).
bool wroteCrashReport(const std::string& root) {
  if (!fs::exists(root + "/Logs")) return false;
  for (const auto& entry : fs::directory_iterator(root + "/Logs"))
    if (entry.path().filename().string().find("_crash.txt") != std::string::npos) return true;
  return false;
}

// tools/netclient started with the arguments, its output discarded, and
// ended with the object.
class HeartlandNetclient {
 public:
  explicit HeartlandNetclient(std::vector<std::string> args) {
    const std::string tool = (fs::path(TOLVARK_BINARY_DIR) / "tools" / "netclient").string();
    if (!fs::exists(tool)) return;
    args.insert(args.begin(), tool);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, tool.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~HeartlandNetclient() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  HeartlandNetclient(const HeartlandNetclient&) = delete;
  HeartlandNetclient& operator=(const HeartlandNetclient&) = delete;

  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// The server of the budget tests: a small script memory budget, a game
// port, the mission started, players who join and chat.
class HeartlandLuaBudget : public HeartlandLua {
 protected:
  void SetUp() override {
    HeartlandLua::SetUp();
    if (IsSkipped()) return;
    if (!fs::exists(fs::path(TOLVARK_BINARY_DIR) / "tools" / "netclient")) GTEST_SKIP() << "netclient is not built";
    port_ = freeServerPort();
    ASSERT_NE(port_, 0);
    std::ofstream(config_) << "[Network]\niServerPort = " << port_ << "\n";
  }

  // Starts the server on the reproducer and its mission once it is ready.
  void startOn(const char* script) {
    useReproducerAsMainScript(script);
    start({"--module", "Heartland", "--config-path", config_});
    ASSERT_TRUE(waitForOutputOfWork("Ready!\nInput: ", std::chrono::seconds(240))) << output_;
    send("start\n");
    ASSERT_TRUE(waitForOutput("Starting mission...")) << output_;
  }

  // A player who joins and says text: the line reaches the log (the Lua
  // chat callback has been called) and the server answers stats after it.
  void chat(const char* name, const char* text) {
    const HeartlandNetclient client({"--port", std::to_string(port_), "--seconds", "60", "--join", name, "--chat",
                                     text, "--module-folder", root_ + "/Modules/Heartland"});
    ASSERT_TRUE(client.started());
    ASSERT_TRUE(waitForLogText(std::string("[") + name + "] " + text, std::chrono::seconds(60)));
    ASSERT_TRUE(answersStats()) << output_;
  }

  const SmallServerBudget budget_;
  const std::string config_ = dir_.path() + "/budget.ini";
  uint16_t port_ = 0;
};

// Scripts that hold the whole script memory budget (Lua objects, SQLite's
// heap, a lane made at its last bytes, the last bytes squeezed out with
// short strings): the host still enters the main state with room of its
// own, so the server reaches "Ready!", answers stats, serves chat and ends
// with status 0 at exit; the scripts get Lua errors only.
TEST_F(HeartlandLuaBudget, ScriptsHoldingTheWholeBudgetLeaveTheServerServing) {
  const struct {
    const char* script;
    const char* printed;  // what the script prints, or ""
  } rows[] = {
      {"budget_full_unprotected_exit.lua", "budget full\n"},
      {"budget_full_by_sqlite_exit.lua", "sqlite holds the budget\n"},
      {"budget_full_main_state_unwind_crash.lua", ""},
      {"budget_full_lane_newstate_crash.lua", ""},
  };
  for (const auto& [script, printed] : rows) {
    SCOPED_TRACE(script);
    startOn(script);
    if (HasFatalFailure()) return;
    chat("Bob", "hello");
    if (HasFatalFailure()) return;
    exitsWithStatusZero();
    if (HasFatalFailure()) return;
    EXPECT_NE(output_.find(printed), std::string::npos) << output_;
    EXPECT_LE(logLinesStartingWith("Lua error"), 1u);
    EXPECT_FALSE(wroteCrashReport(root_));
  }
  // The lane script ran to its end: its lanes were refused until their
  // states fitted, then made.
  const std::string progress = readFile(root_ + "/Modules/Heartland/lua/lane_progress.txt");
  EXPECT_NE(progress.find("end\nok 3 err "), std::string::npos) << progress;
}

// A running server with players: the first chat line makes the script take
// the whole budget; the next line, with a text of its own, is still handed
// to the script (the host's entry draws on its reserve), and the server
// goes on answering and ends at exit.
TEST_F(HeartlandLuaBudget, AScriptTakingTheWholeBudgetAtAChatLineLeavesTheServerServing) {
  startOn("budget_full_chat_hang.lua");
  if (HasFatalFailure()) return;
  chat("Bob", "hello");
  if (HasFatalFailure()) return;
  chat("Carol", "a second line");
  if (HasFatalFailure()) return;
  exitsWithStatusZero();
  EXPECT_EQ(logLinesStartingWith("Lua error"), 0u);
  EXPECT_FALSE(wroteCrashReport(root_));
}

// The module's header of operation names with more names appended.
void addOperationNames(const std::string& root, const std::string& names) {
  const std::string header = root + "/Modules/Heartland/lua/msfiles/header_operations.py";
  writeFile(header, readFile(header) + names);
}

// A script makes sparse files of 640 MiB (no disk: over the small budget,
// far under the whole one) and names them: as its command file, as storage
// files loaded into an array and dictionaries, through the sandbox's io read
// and loadfile. Each is refused before it is read (the command file past its
// cap, the storage files past what the small budget has left, the io read by
// the budget itself): the operations give their errors, the server's memory
// never comes near the file's size, and the server serves on.
TEST_F(HeartlandLua, SparseFilesAScriptNamesAreRefusedBeforeTheyAreRead) {
  const SmallServerBudget budget;
  addOperationNames(root_,
                    "server_run_console_command = 3514\ndict_create = 3200\ndict_load_file = 3202\n"
                    "dict_load_json = 3217\narray_load_file = 5004\n"
                    "lhs_operations += [dict_create, array_load_file]\n");
  const std::string size = "640 * 1024 * 1024";
  std::string script = "do\n" +
                       reproducerWith("command_file_sparse.lua",
                                      {{"3 * 1024 * 1024 * 1024", size}, {"Modules/Sparse/", "Modules/Heartland/"}}) +
                       "print('SPARSE|reply ' .. game.getReg(1, 5))\nend\n";
  script += "do\n" + reproducerWith("storage_sparse.lua", {{"5 * 1024 * 1024 * 1024", size}}) + "end\n";
  script +=
      "for _, name in ipairs({'big.ini', 'big.json'}) do\n"
      "  local f = assert(io.open('%storage%' .. name, 'w')); f:seek('set', " + size + "); f:write('x'); f:close()\n"
      "end\n"
      "local d = game.execOperation('dict_create', 0)\n"
      "print('SPARSE|dict', pcall(game.execOperation, 'dict_load_file', d, 'big', 1, 1))\n"
      "print('SPARSE|json', pcall(game.execOperation, 'dict_load_json', d, 'big', 1))\n"
      "local f = assert(io.open('sparse.txt', 'rb'))\n"
      "print('SPARSE|io read', pcall(f.read, f, '*a'))\n"
      "f:close()\n"
      "print('SPARSE|loadfile', pcall(loadfile, 'sparse.txt'))\n"
      "print('SPARSE|done')\n";
  writeFile(root_ + "/Modules/Heartland/lua/main.lua", script);
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutputOfWork("Ready!\nInput: ", std::chrono::seconds(240))) << output_;
  const size_t peakKiB = peakResidentKiB(pid_);
  ASSERT_TRUE(answersStats()) << output_;
  exitsWithStatusZero();
  EXPECT_NE(output_.find("SPARSE|reply Command file is too large (more than 1048576 bytes)."), std::string::npos)
      << output_;
  EXPECT_NE(output_.find("SPARSE|done"), std::string::npos) << output_;
  EXPECT_NE(output_.find("SPARSE|io read     false"), std::string::npos) << output_;
  EXPECT_GT(peakKiB, 0u);
  EXPECT_LT(peakKiB, size_t{512} << 10) << "the server held more than 512 MiB";
  EXPECT_FALSE(wroteCrashReport(root_));
}

// Limits the address space of the servers this process starts while it
// lives (they inherit it at fork): a run that would take the machine's
// memory ends in an allocation failure instead. Not in a build with the
// address sanitizer, whose shadow memory alone reserves terabytes of
// address space (the peak resident memory is still checked there).
class ServerAddressSpaceLimit {
 public:
  explicit ServerAddressSpaceLimit(rlim_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
    (void)bytes;
    return;
#endif
    ::getrlimit(RLIMIT_AS, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = std::min<rlim_t>(bytes, saved_.rlim_max);
    ::setrlimit(RLIMIT_AS, &limited);
  }
  ~ServerAddressSpaceLimit() {
    if (saved_.rlim_max != 0) ::setrlimit(RLIMIT_AS, &saved_);
  }
  ServerAddressSpaceLimit(const ServerAddressSpaceLimit&) = delete;
  ServerAddressSpaceLimit& operator=(const ServerAddressSpaceLimit&) = delete;

 private:
  rlimit saved_{};
};

// The most resident memory the servers of the budget loops below may reach:
// the small budget, the server's own and a fixed margin (the address
// sanitizer's quarantine keeps freed blocks for a while, so more there).
// Without the sanitizer the growable-structures server peaks at 237-267 MiB
// from run to run (what the allocator keeps of one row's freed blocks when
// the next row allocates); any one structure left uncharged would add more
// than 100 MiB.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kBudgetLoopPeakKiB = size_t{768} << 10;
#else
constexpr size_t kBudgetLoopPeakKiB = size_t{320} << 10;
#endif

// The server's peak resident memory (read from outside) stayed within the
// small budget and its margin, and no crash report was written.
void expectHeldWithinTheBudget(size_t peakKiB, const std::string& root) {
  EXPECT_GT(peakKiB, 0u);
  EXPECT_LT(peakKiB, kBudgetLoopPeakKiB) << "the server held more than " << (kBudgetLoopPeakKiB >> 10) << " MiB";
  EXPECT_FALSE(wroteCrashReport(root));
}

// Counts the occurrences of text in output.
size_t countOf(const std::string& output, const std::string& text) {
  size_t count = 0;
  for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size())) ++count;
  return count;
}

size_t HeartlandLua::runMainScriptInBoundedServer(const std::string& names, const std::string& script) {
  addOperationNames(root_, names);
  writeFile(root_ + "/Modules/Heartland/lua/main.lua", script);
  {
    const ServerAddressSpaceLimit limit(3000000000);
    start({"--module", "Heartland"});
  }
  EXPECT_TRUE(waitForOutputOfWork("Ready!\nInput: ", std::chrono::seconds(240))) << output_;
  const size_t peakKiB = peakResidentKiB(pid_);
  EXPECT_TRUE(answersStats()) << output_;
  exitsWithStatusZero();
  return peakKiB;
}

size_t HeartlandLua::runTickScriptInBoundedServer(const std::string& names, const std::string& script,
                                                  const std::string& doneMark) {
  addOperationNames(root_, names);
  writeFile(root_ + "/Modules/Heartland/lua/main.lua", script);
  const uint16_t port = freeServerPort();
  EXPECT_NE(port, 0);
  const std::string config = dir_.path() + "/tick_ports.ini";
  writeFile(config, "[Network]\niServerPort = " + std::to_string(port) + "\n");
  {
    const ServerAddressSpaceLimit limit(3000000000);
    start({"--module", "Heartland", "--config-path", config});
  }
  EXPECT_TRUE(waitForOutputOfWork("Ready!\nInput: ", std::chrono::seconds(240))) << output_;
  send("start\n");
  EXPECT_TRUE(waitForOutputOfWork(doneMark, std::chrono::seconds(280))) << output_;
  const size_t peakKiB = peakResidentKiB(pid_);
  EXPECT_TRUE(answersStats()) << output_;
  exitsWithStatusZero();
  return peakKiB;
}

// The reproducer spawns 60,000 parties on one spot at the first campaign
// frame (N.txt holds the count) and returns. The frame's party pass then
// makes every party's first decision, each looking at the parties around
// it: a look that sorted every party in sight took minutes over the crowd
// (at 40,000 more than three minutes) and the console was never served
// again. Now stats answers within 30 s of the script's last line (well under
// a second in a Release build) and exit ends the server with status 0.
TEST_F(HeartlandLua, ACrowdSpawnedOnOneSpotLeavesTheConsoleServed) {
  addOperationNames(root_, "spawn_around_party = 1100\n");
  useReproducerAsMainScript("party_pool_fill.lua");
  writeFile(root_ + "/Modules/Heartland/lua/N.txt", "60000\n");
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  // print pads its fields with blanks: "PPOOL done     60000     cpu s ...".
  ASSERT_TRUE(waitForOutputOfWork("PPOOL done", std::chrono::seconds(240))) << output_;
  ASSERT_TRUE(waitForOutput("cpu s")) << output_;
  EXPECT_NE(output_.find("PPOOL done     60000 "), std::string::npos) << output_;
  output_.clear();
  send("stats\n");
  EXPECT_TRUE(waitForOutput(" - Parties: ", std::chrono::seconds(30))) << output_;
  exitsWithStatusZero();
}

// The count the script printed after "ACCOUNT|<what> made ".
size_t madeBy(const std::string& output, const std::string& what) {
  const std::string mark = "ACCOUNT|" + what + " made ";
  const size_t at = output.find(mark);
  return at == std::string::npos ? 0 : std::strtoull(output.c_str() + at + mark.size(), nullptr, 10);
}

// One script call that loads a 24 MiB array file again and again, then
// creates 12 MiB arrays again and again, then reloads the item kinds
// 20,000 times, each replaced table kept until the next frame: everything it
// holds is on the small budget's account, so each loop ends in its
// operation's error once the budget is full, the server's memory stays
// within the budget and a fixed margin, and it answers stats and exit.
TEST_F(HeartlandLua, RepeatedLoadsCreatesAndReloadsStopAtTheScriptMemoryBudget) {
  const SmallServerBudget budget;
  const char* script = R"(
local function u32(n)
  return string.char(n % 256, math.floor(n / 256) % 256, math.floor(n / 65536) % 256, math.floor(n / 16777216) % 256)
end
local EL = 8 * 1024 * 1024
local f = assert(io.open("%storage%amp.yotarray", "wb"))
f:write("ATOY", u32(1), u32(1), u32(1), u32(3))
local pos = 20
for i = 1, 3 do f:seek("set", pos); f:write(u32(EL)); pos = pos + 4 + EL end
f:seek("set", pos - 1); f:write("\0"); f:close()
local function repeatArrays(what, count, ...)
  local held, made = {}, 0
  for i = 1, count do
    local h = game.execOperation(what, 0, ...)
    if h ~= 0 then made = made + 1; held[#held + 1] = h end
  end
  for _, h in ipairs(held) do game.execOperation("array_free", h) end
  print("ACCOUNT|" .. what .. " made " .. made)
end
repeatArrays("array_load_file", 20, "amp")
repeatArrays("array_create", 40, 2, 512, 512)
for i = 1, 20000 do game.execOperation("reload_item_kinds", 0) end
print("ACCOUNT|done")
)";
  const size_t peakKiB = runMainScriptInBoundedServer(
      "array_create = 5000\narray_free = 5001\narray_load_file = 5004\nreload_item_kinds = 4701\n"
      "lhs_operations += [array_create, array_load_file]\n",
      script);
  if (HasFatalFailure()) return;
  EXPECT_NE(output_.find("ACCOUNT|done"), std::string::npos) << output_;
  // At most one load fits the 64 MiB budget with its file's bytes (the read
  // itself takes what the heap gives it) and its array of 24 MiB; every
  // other load is refused, at its read or at its array. A few position
  // arrays of 512 x 512 (12 MiB each) fit; every other try is refused.
  const size_t loaded = madeBy(output_, "array_load_file");
  const size_t created = madeBy(output_, "array_create");
  EXPECT_LE(loaded, 1u) << output_;
  EXPECT_GE(created, 2u);
  EXPECT_LE(created, 5u);
  EXPECT_EQ(countOf(output_, "SCRIPT ERROR: failed to create array from file\n") +
                countOf(output_, "SCRIPT ERROR: could not open as array file: "),
            20 - loaded);
  EXPECT_EQ(countOf(output_, "SCRIPT ERROR: not enough script memory for array: [512][512]\n"), 40 - created);
  // Each reload past the budget is refused: by the account at an
  // allocation, or by the reader's bound on the file's records before the
  // table is allocated (its rule said, then the reader's count error).
  EXPECT_GT(countOf(output_, "SCRIPT ERROR: not enough script memory to reload the item kinds\n") +
                countOf(output_, ": the tables read from this file would take more than "),
            10000u)
      << output_.substr(0, 4000);
  expectHeldWithinTheBudget(peakKiB, root_);
}

// The host structures a script can grow from Lua or its operations while
// the module loads, each driven in a loop far past the small budget on one
// server: each stops at its fixed bound or at its charge to the script
// memory account with its error, what it held is freed before the next row
// where the script can free it, and the server's memory stays within the
// budget and a fixed margin; it answers stats and exit.
TEST_F(HeartlandLua, GrowableHostStructuresStopAtTheirBoundOrTheBudget) {
  const SmallServerBudget budget;
#if defined(__SANITIZE_ADDRESS__)
  // The rows free and make blocks of megabytes in turn: the address
  // sanitizer's quarantine (256 MiB by default) would otherwise hold the
  // freed ones past the margin, which is the sanitizer's, not the server's.
  const ScopedVariable smallQuarantine("ASAN_OPTIONS", "quarantine_size_mb=16");
#endif
  const struct Row {
    const char* name;
    int iterations;
    const char* loop;     // Lua: the loop, `n` times, inside a protected call
    const char* cleanup;  // Lua: after the call, frees what the script can
    const char* error;    // what the run printed once the structure stopped
  } rows[] = {
      {"lua heap", 200000, "local t = {} for i = 1, n do t[i] = string.rep('h', 4096) .. i end", "",
       "not enough memory"},
      // Before the rows whose host structures keep their room on the
      // account (the handle table, the overrides' list): a 16 MiB text
      // and its copy must fit what is left.
      {"string register cap", 1,
       "local s = string.rep('c', 16 * 1024 * 1024 + n) game.execOperation('str_store_string', 0, s)",
       "", "a string register holds at most 16777216 bytes"},
      {"dictionaries", 2000000,
       "for i = 1, n do local d = game.execOperation('dict_create', 0) if d == 0 then break end held[#held + 1] = d end",
       "for _, d in ipairs(held) do game.execOperation('dict_free', d) end",
       "SCRIPT ERROR: not enough script memory for a dictionary"},
      {"dictionary entries", 100000,
       "held[1] = game.execOperation('dict_create', 0) local v = string.rep('v', 1000) "
       "for i = 1, n do game.execOperation('dict_set_str', held[1], 'k' .. i, v) end",
       "game.execOperation('dict_free', held[1])", "SCRIPT ERROR: not enough script memory for dictionary ["},
      // The handles' table has its room before the loop: the Lua heap does
      // not grow while the arrays fill the budget, so the array is refused
      // (not the table's growth, whichever allocator's sizes count).
      {"arrays", 400000,
       "for i = 1, n do held[i] = false end "
       "for i = 1, n do local a = game.execOperation('array_create', 0, 0, 0) if a == 0 then break end "
       "held[i] = a end",
       "for _, a in ipairs(held) do if a then game.execOperation('array_free', a) end end",
       "SCRIPT ERROR: not enough script memory for array: [0]"},
      {"name overrides", 100000,
       "local v = string.rep('n', 1000) for i = 1, n do game.execOperation('server_set_name_override', i, v) end",
       "game.execOperation('server_clear_name_overrides')",
       "SCRIPT ERROR: not enough script memory for the name override of ["},
      {"profiler mark names", 100000,
       "game.execOperation('profiler_start') local name = string.rep('P', 4000) .. '{reg0}' "
       "for i = 1, n do game.setReg(0, 0, i) game.execOperation('profiler_mark', name) end",
       "game.execOperation('profiler_stop')", "SCRIPT ERROR: not enough script memory for the profiler's mark names"},
      {"string registers", 128,
       "local s = string.rep('s', 1024 * 1024) for i = 1, n do game.setReg(1, i - 1, s) end",
       "for k = 0, 127 do game.setReg(1, k, '') end", "not enough script memory for string register "},
      {"lua triggers", 10000, "for i = 1, n do game.addTrigger(0, 1, 0, 0, function() return false end) end", "",
       "too many triggers (at most 4096 in one list)"},
      // The requests stay charged until they are dispatched: the clean-up
      // dispatches what has come back (the slots after them fill the budget
      // whatever stays).
      {"url requests", 200,
       "local big = string.rep('U', 1024 * 1024) for i = 1, n do "
       "game.execOperation('send_url_post_request', 'http://127.0.0.1:9/', big, big, -1, -1, 0, 3600) end",
       "for i = 1, 1000 do game.execOperation('dispatch_url_responses') end",
       "SCRIPT ERROR: not enough script memory for the URL request"},
      {"record slots", 2,
       "for r = 1, n do for id = 0, 12 do game.execOperation('party_set_slot', id, 1000000 - r, 1) end "
       "for id = 0, 22 do game.execOperation('item_set_slot', id, 1000000 - r, 1) end end",
       "", "SCRIPT ERROR: not enough script memory for slot "},
  };
  std::string script;
  for (const Row& row : rows) {
    // The clean-up is made before the loop fills the budget, and runs before
    // a full collection (which needs memory of its own to shrink the
    // string table).
    script += "do local n, held = " + std::to_string(row.iterations) + ", {}\n" + "local clean = function() " +
              row.cleanup + " end\n" + "local ok, e = pcall(function() " + row.loop + " end)\n" +
              "pcall(clean) held = nil collectgarbage() print('GROW|" + row.name +
              "|' .. tostring(ok) .. '|' .. tostring(e):sub(1, 120)) end\n";
  }
  script += "print('GROW|done')\n";
  const size_t peakKiB = runMainScriptInBoundedServer(
      "dict_create = 3200\ndict_free = 3201\ndict_set_str = 3212\narray_create = 5000\n"
      "array_free = 5001\nserver_set_name_override = 3515\nserver_clear_name_overrides = 3517\n"
      "party_set_slot = 501\n"
      "item_set_slot = 507\nstr_store_string = 2320\nprofiler_start = 3040\nprofiler_stop = 3041\n"
      "profiler_mark = 3043\nsend_url_post_request = 3033\n"
      "dispatch_url_responses = 3025\nlhs_operations += [dict_create, array_create]\n",
      script);
  if (HasFatalFailure()) return;
  EXPECT_NE(output_.find("GROW|done"), std::string::npos) << output_;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_NE(output_.find(std::string("GROW|") + row.name + "|"), std::string::npos) << output_;
    EXPECT_NE(output_.find(row.error), std::string::npos) << output_;
  }
  expectHeldWithinTheBudget(peakKiB, root_);
}

// The operation names the script memory reproducers and the tables below
// call through game.execOperation.
constexpr char kScriptMemoryOperationNames[] = R"(
str_clear = 2319
str_store_string = 2320
str_store_string_reg = 2321
str_store_troop_name = 2322
str_store_troop_name_plural = 2323
str_store_troop_name_by_count = 2324
str_store_party_name = 2330
str_store_faction_name = 2335
str_store_troop_name_link = 2341
str_store_party_name_link = 2342
str_store_faction_name_link = 2343
str_encode_url = 2355
str_length = 4207
str_split = 4213
str_store_lower = 4215
str_store_upper = 4216
str_store_trim = 4217
str_store_replace = 4218
str_store_substring = 4220
str_store_reverse = 4221
str_store_join = 4222
str_store_spaces_to_underscores = 4223
str_store_underscores_to_spaces = 4224
str_strip_markup = 4234
regex_collect = 4242
regex_replace = 4243
str_decode_url = 4244
add_game_note = 980
spawn_around_party = 1100
add_info_page_note_from_sreg = 1092
add_quest_note_from_sreg = 1113
add_troop_note_from_sreg = 1117
add_faction_note_from_sreg = 1118
add_party_note_from_sreg = 1119
faction_set_name = 1275
quest_set_note = 1291
troop_set_name = 1501
troop_set_plural_name = 1502
party_set_extra_text = 1605
party_set_name = 1669
dict_create = 3200
dict_free = 3201
dict_save = 3204
dict_get_str = 3210
dict_set_str = 3212
dict_get_key_by_iterator = 3214
dict_save_json = 3218
dict_to_url_encoded_json = 3220
dict_erase = 3221
array_create = 5000
array_free = 5001
array_save_file = 5003
array_set_val = 5006
array_set_val_all = 5007
array_get_val = 5008
lhs_operations += [dict_create, array_create, str_length, str_split]
)";

// Lua: makeBig(mib) leaves a text of mib MiB (less 256 bytes a MiB) in
// string register 0, joined by an operation from registers of 1 MiB each (a
// Lua string that large would leave the runtime's own buffer of its size
// behind), and empties register 127, where the Lua strings of the calls
// before it were stored.
constexpr char kMakeBigRegisterText[] = R"(
local function makeBig(mib)
  game.setReg(1, 127, '')
  collectgarbage()
  local piece = string.rep('T', 1024 * 1024 - 256)
  for r = 1, mib do game.setReg(1, r, piece) end
  piece = nil
  collectgarbage()
  game.execOperation('str_store_join', 0, 1, mib)
  for r = 1, mib do game.setReg(1, r, '') end
end
)";

// Row one of the account's reproducers: parties named with 16 MiB texts
// at the first campaign tick (shared/repro's party_names_uncharged.lua),
// then every other record text a script sets (troop, faction, quest and
// party names, extra texts and notes, info page and game notes), each
// kind set to 8 MiB texts on every record it has and set back. On the old
// account these copies were charged to nothing: out of memory, crash
// reports. Now every copy is on the small budget's account: the script
// gets the memory error once it is full, the server's memory stays within
// the budget and a fixed margin, and it answers stats and exit.
TEST_F(HeartlandLua, RecordTextsAreOnTheScriptMemoryAccount) {
  const SmallServerBudget budget;
  // Twenty parties: each names its party with a 16 MiB text (the
  // reproducer's default of 400 only repeats the refusal).
  writeFile(root_ + "/Modules/Heartland/lua/N.txt", "20\n");
  std::string script = readFile(std::string(TOLVARK_TEST_DATA_DIR) + "/lua_repro/party_names_uncharged.lua");
  // The texts come from string registers 0 (8 MiB: with the operand's copy
  // on the way, a few fit the small budget) and 1 ("x"): every store copies
  // a register's text into the record.
  script += kMakeBigRegisterText;
  script += R"(
local X = game.execOperation
local function notes(op) return function(id, text) for k = 0, 3 do X(op, id, k, text, 0) end end end
local rows = {
  {'troop names', 16, function(id, text) X('troop_set_name', id, text) X('troop_set_plural_name', id, text) end},
  {'troop notes', 16, notes('add_troop_note_from_sreg')},
  {'faction names', 6, function(id, text) X('faction_set_name', id, text) end},
  {'faction notes', 6, notes('add_faction_note_from_sreg')},
  {'quest notes', 3, function(id, text) X('quest_set_note', id, text) notes('add_quest_note_from_sreg')(id, text) end},
  {'party names', 13, function(id, text) X('party_set_name', id, text) X('party_set_extra_text', id, text) end},
  {'party notes', 13, notes('add_party_note_from_sreg')},
  {'info page notes', 2, notes('add_info_page_note_from_sreg')},
}
local function records()
  makeBig(8)
  game.setReg(1, 1, 'x')
  for _, row in ipairs(rows) do
    for id = 0, row[2] - 1 do pcall(row[3], id, 0) end
    for id = 0, row[2] - 1 do pcall(row[3], id, 1) end
    print('RECORDS|' .. row[1])
  end
  -- Game notes last: none can be taken back.
  for i = 1, 16 do pcall(X, 'add_game_note', 0, 0) end
  game.setReg(1, 0, '')
  print('RECORDS|done')
end
local reproducer = game.OnWorldTrigger
local tableDone = false
function game.OnWorldTrigger()
  reproducer()
  if not tableDone then tableDone = true records() end
end
)";
  const size_t peakKiB = runTickScriptInBoundedServer(kScriptMemoryOperationNames, script, "RECORDS|done");
  if (HasFatalFailure()) return;
  EXPECT_NE(output_.find("PNAME done "), std::string::npos) << output_;
  for (const char* row : {"troop names", "troop notes", "faction names", "faction notes", "quest notes",
                          "party names", "party notes", "info page notes"}) {
    EXPECT_NE(output_.find(std::string("RECORDS|") + row), std::string::npos) << row;
  }
  EXPECT_NE(output_.find("SCRIPT ERROR: not enough script memory"), std::string::npos) << output_;
  expectHeldWithinTheBudget(peakKiB, root_);
}

// Freed memory a fragmenting script leaves: each phase makes 16 MiB of
// tables whose arrays are just their size (8-120 KiB), then shrinks each
// array to one slot and lets the rest go; each phase's arrays are a little
// larger than the last, so no earlier hole fits them. The C library's heap
// once kept every tail as a hole pinned by the next table, uncounted: the
// server reached 1.8 GB (2.8 GB with larger phases: out of memory, a crash
// loop) under the 64 MiB budget. In the scripts' heap the pages are what
// the account counts: every phase runs, the server stays within the
// budget and its margin, and nothing is refused that fits.
TEST_F(HeartlandLua, FreedPagesTheHeapKeepsStopTheScriptsWithinTheMargin) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under AddressSanitizer the scripts' heaps are the C library's blocks, kept in its quarantine";
#else
  const SmallServerBudget budget;
  const std::string script = R"(
local keep = {}
local slots = 1024
for phase = 1, 40 do
  local ok, e = pcall(function()
    local make = load("return {" .. string.rep("0,", slots) .. "}")
    local made = {}
    local ok, e = pcall(function()
      for i = 1, math.floor(16 * 1024 * 1024 / (slots * 8)) do made[i] = make() end
    end)
    for i = 1, #made do
      local t = made[i]
      for j = 2, slots do t[j] = nil end
      t.x = 1
      keep[#keep + 1] = t
    end
  end)
  collectgarbage() collectgarbage()
  print("FRAG|phase " .. phase .. " " .. tostring(ok))
  slots = math.floor(slots * 1.07) + 2
  if slots * 8 > 120 * 1024 then break end
end
keep = nil
collectgarbage()
print("FRAG|done")
)";
  const size_t peakKiB = runMainScriptInBoundedServer(kScriptMemoryOperationNames, script);
  if (HasFatalFailure()) return;
  EXPECT_NE(output_.find("FRAG|phase 1 true"), std::string::npos) << output_;
  EXPECT_NE(output_.find("FRAG|done"), std::string::npos) << output_;
  expectHeldWithinTheBudget(peakKiB, root_);
#endif
}

// The same phases in 31 lanes at once, each on its own thread and heap:
// the lanes hold what the budget gives them (each meets its memory error
// in turn), their holes are their own pages on the account, and the
// server stays within the budget and its margin. Once every lane has
// ended, their heaps are given back whole: the main state makes a text of
// 12 MiB (and its buffer of as much) again.
TEST_F(HeartlandLua, FreedPagesOfManyLanesAtOnceStayWithinTheBudget) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under AddressSanitizer the scripts' heaps are the C library's blocks, kept in its quarantine";
#else
  const SmallServerBudget budget;
  const std::string script = R"(
local lanes = require('lanes').configure()
local gen = lanes.gen('*', function(n)
  local keep, slots, phases = {}, 64 + n, 0
  for phase = 1, 30 do
    local ok = pcall(function()
      local made = {}
      for i = 1, math.floor(2 * 1024 * 1024 / (slots * 8)) do
        local t = {}
        for j = 1, slots do t[j] = j end
        made[i] = t
      end
      for i = 1, #made do
        local t = made[i]
        for j = 2, slots do t[j] = nil end
        t.x = 1
        keep[#keep + 1] = t
      end
    end)
    collectgarbage()
    if ok then phases = phases + 1 end
    slots = math.floor(slots * 1.07) + 2
  end
  return phases
end)
local lanesMade = {}
for n = 1, 31 do
  local ok, lane = pcall(gen, n)
  if ok then lanesMade[#lanesMade + 1] = lane end
end
local ended = 0
for _, lane in ipairs(lanesMade) do
  local ok = pcall(function() return lane[1] end)
  ended = ended + 1
end
lanesMade = nil
collectgarbage() collectgarbage()
print("FRAGL|lanes " .. ended)
local ok = pcall(function() local s = string.rep('z', 12 * 1024 * 1024) return #s end)
print("FRAGL|after " .. tostring(ok))
)";
  const size_t peakKiB = runMainScriptInBoundedServer(kScriptMemoryOperationNames, script);
  if (HasFatalFailure()) return;
  EXPECT_NE(output_.find("FRAGL|lanes "), std::string::npos) << output_;
  EXPECT_NE(output_.find("FRAGL|after true"), std::string::npos) << output_;
  expectHeldWithinTheBudget(peakKiB, root_);
#endif
}

// A module's ordinary cache under the whole budget (shared/repro's
// cache_evict.lua): 409,600 texts of about 1 KiB, every second one evicted,
// then 102,400 texts of 2 KiB. About 210 MB live and as much again in the
// holes between the kept texts: far inside the 1 GiB budget, so nothing is
// refused (a watch of the C library's heap with a fixed margin once
// refused every script allocation from the eviction on), and the server
// holds at most the budget and 256 MiB (its own memory).
TEST_F(HeartlandLua, AModulesCacheWithHolesWithinTheBudgetIsNeverRefused) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under AddressSanitizer the scripts' heaps are the C library's blocks, kept in its quarantine";
#else
  const std::string script = readFile(std::string(TOLVARK_TEST_DATA_DIR) + "/lua_repro/cache_evict.lua");
  ASSERT_FALSE(script.empty());
  const size_t peakKiB = runMainScriptInBoundedServer(kScriptMemoryOperationNames, script);
  if (HasFatalFailure()) return;
  EXPECT_NE(output_.find("CACHE evicted"), std::string::npos) << output_;
  const size_t added = output_.find("CACHE added 102400 entries of 2 KiB:");
  ASSERT_NE(added, std::string::npos) << output_;
  const std::string line = output_.substr(added, output_.find('\n', added) - added);
  EXPECT_NE(line.find("true"), std::string::npos) << line;
  EXPECT_EQ(line.find("false"), std::string::npos) << line;
  EXPECT_EQ(output_.find("Script memory: "), std::string::npos) << output_;
  EXPECT_EQ(output_.find("not enough"), std::string::npos) << output_;
  EXPECT_LT(peakKiB, (kScriptMemoryBudget + (size_t{256} << 20)) >> 10);
  EXPECT_FALSE(wroteCrashReport(root_));
#endif
}

// Row two: shared/repro's sreg_ops_uncharged.lua (the budget filled by Lua,
// then str_store_string_reg of a 16 MiB register into every register), then
// each operation that writes string registers copies a 2 MiB text (a
// regular expression's 1 MiB) into registers 1..120 (what the operations
// keep of a text in UTF-16 fits the small budget). Each operation's first copy is checked to be whole (its length);
// then the copies stop at the memory error, the registers are emptied and
// the next operation runs. On the old account the operations' copies were
// charged to nothing (127 x 16 MiB past the budget).
TEST_F(HeartlandLua, StringRegisterWritesAreOnTheScriptMemoryAccount) {
  const SmallServerBudget budget;
  std::string script = "do\n" + readFile(std::string(TOLVARK_TEST_DATA_DIR) + "/lua_repro/sreg_ops_uncharged.lua") +
                       "\nend\nhold = nil collectgarbage()\n";
  script += kMakeBigRegisterText;
  script += R"(
local X, setReg = game.execOperation, game.setReg
-- The operations' source is string register 0 (a text operand of 0, or
-- the token {s0} in a text); the regular expressions' (at most 1 MiB) is
-- register 125 (a call's Lua strings take registers 127 and down).
local big = 0
local regexBytes = 1024 * 1024 - 256
local function regexText() setReg(1, 125, string.rep('T', regexBytes)) collectgarbage() end
local d, a
local rows = {
  {'str_store_string', function(r) X('str_store_string', r, '{s0}') end},
  {'str_store_string_reg', function(r) X('str_store_string_reg', r, 0) end},
  {'str_store_lower', function(r) X('str_store_lower', r, big) end},
  {'str_store_upper', function(r) X('str_store_upper', r, big) end},
  {'str_store_trim', function(r) X('str_store_trim', r, big, 0) end},
  {'str_store_replace', function(r) X('str_store_replace', r, big, 'Q', 'q') end},
  {'str_store_substring', function(r) X('str_store_substring', r, big, 0) end},
  {'str_store_reverse', function(r) X('str_store_reverse', r, big) end},
  {'str_store_join', function(r) X('str_store_join', r, 0, 1) end},
  {'str_store_spaces_to_underscores', function(r) X('str_store_spaces_to_underscores', r, big) end},
  {'str_store_underscores_to_spaces', function(r) X('str_store_underscores_to_spaces', r, big) end},
  {'str_strip_markup', function(r) X('str_store_string_reg', r, 0) X('str_strip_markup', r) end},
  {'str_encode_url', function(r) X('str_store_string_reg', r, 0) X('str_encode_url', r) end},
  {'str_decode_url', function(r) X('str_decode_url', r, big) end},
  {'str_split', function(r) X('str_split', 0, r, big, ',') end},
  {'regex_replace', function(r) X('regex_replace', r, 125, 'Q', 'q') end, regexText, nil, regexBytes},
  {'regex_collect', function(r) X('regex_collect', r, 125, 'T+', 1) end, regexText, nil, regexBytes},
  {'dict_get_str', function(r) X('dict_get_str', r, d, 'k') end,
   function() d = X('dict_create', 0) X('dict_set_str', d, 'k', big) end, function() X('dict_free', d) end},
  {'dict_get_key_by_iterator', function(r) X('dict_get_key_by_iterator', r, d, 0) end,
   function() d = X('dict_create', 0) X('dict_set_str', d, big, 'v') end, function() X('dict_free', d) end},
  {'dict_to_url_encoded_json', function(r) X('dict_to_url_encoded_json', r, d) end,
   function() d = X('dict_create', 0) X('dict_set_str', d, 'k', big) end,
   function() X('dict_free', d) end},
  {'array_get_val', function(r) X('array_get_val', r, a, 0) end,
   function() a = X('array_create', 0, 1, 1) X('array_set_val', a, big, 0) end, function() X('array_free', a) end},
  {'str_store_troop_name', function(r) X('str_store_troop_name', r, 1) end,
   function() X('troop_set_name', 1, big) end, function() X('troop_set_name', 1, 't') end},
  {'str_store_troop_name_plural', function(r) X('str_store_troop_name_plural', r, 1) end,
   function() X('troop_set_plural_name', 1, big) end, function() X('troop_set_plural_name', 1, 't') end},
  {'str_store_troop_name_by_count', function(r) X('str_store_troop_name_by_count', r, 1, 1) end,
   function() X('troop_set_name', 1, big) end, function() X('troop_set_name', 1, 't') end},
  {'str_store_party_name', function(r) X('str_store_party_name', r, 0) end,
   function() X('party_set_name', 0, big) end, function() X('party_set_name', 0, 'p') end},
  {'str_store_faction_name', function(r) X('str_store_faction_name', r, 0) end,
   function() X('faction_set_name', 0, big) end, function() X('faction_set_name', 0, 'f') end},
  {'game.setReg', function(r) setReg(1, r, luaBig) end,
   function() luaBig = game.getReg(1, 0) end, function() luaBig = nil collectgarbage() end},
}
local function registers()
  makeBig(2)
  for _, row in ipairs(rows) do
    for r = 1, 127 do setReg(1, r, '') end
    collectgarbage()
    if row[3] then pcall(row[3]) end
    pcall(row[2], 1)
    local first = X('str_length', 0, 1)
    for r = 2, 120 do pcall(row[2], r) end
    for r = 1, 127 do setReg(1, r, '') end
    if row[4] then pcall(row[4]) end
    print('SREGOPS|' .. row[1] .. '|' .. first .. '|' .. (row[5] or 2 * (1024 * 1024 - 256)))
  end
  print('SREGOPS|done')
end
local done = false
function game.OnWorldTrigger() if not done then done = true registers() end end
)";
  const size_t peakKiB = runTickScriptInBoundedServer(kScriptMemoryOperationNames, script, "SREGOPS|done");
  if (HasFatalFailure()) return;
  EXPECT_NE(output_.find("SREG done"), std::string::npos) << output_;
  // Each operation's first copy was whole: its text's length is the
  // source's at least (url encoding and a dictionary's JSON add to it).
  const std::vector<std::string> lines = [this] {
    std::vector<std::string> found;
    for (size_t at = output_.find("SREGOPS|"); at != std::string::npos; at = output_.find("SREGOPS|", at + 1))
      found.push_back(output_.substr(at, output_.find('\n', at) - at));
    return found;
  }();
  ASSERT_GE(lines.size(), 27u) << output_;
  for (const std::string& line : lines) {
    if (line == "SREGOPS|done") continue;
    const size_t least = line.rfind('|');
    const size_t length = line.rfind('|', least - 1);
    EXPECT_GE(std::strtoull(line.c_str() + length + 1, nullptr, 10), std::strtoull(line.c_str() + least + 1, nullptr, 10))
        << line;
  }
  EXPECT_NE(output_.find("SCRIPT ERROR: not enough script memory"), std::string::npos) << output_;
  expectHeldWithinTheBudget(peakKiB, root_);
}

// Row three: a dictionary loaded from a 16 MiB JSON file builds jsoncpp's
// tree of eight million values (shared/repro's json_parse_tree.lua), and a
// dictionary of 1 MiB values of byte 1 is saved as JSON (each byte six in
// the file) after it filled the budget (dict_save_json_amplify.lua); then
// the same dictionary's other whole copies: its URL-encoded JSON, its text
// and binary files, and a text array's file. On the old account the tree
// and the copies were charged to nothing; now each is refused with the
// memory error once the budget is full, within the budget and a margin.
TEST_F(HeartlandLua, JsonTreesAndSavedCopiesAreOnTheScriptMemoryAccount) {
  const SmallServerBudget budget;
  writeFile(root_ + "/Modules/Heartland/lua/MB.txt", "16\n");
  std::string script = "do\n" + readFile(std::string(TOLVARK_TEST_DATA_DIR) + "/lua_repro/json_parse_tree.lua") +
                       "\nend\ncollectgarbage()\n";
  script += "do\n" + readFile(std::string(TOLVARK_TEST_DATA_DIR) + "/lua_repro/dict_save_json_amplify.lua");
  script += R"(
local X = game.execOperation
print('COPIES|url json', pcall(X, 'dict_to_url_encoded_json', 1, d))
print('COPIES|text', pcall(X, 'dict_save', d, 'out_text', 1))
print('COPIES|binary', pcall(X, 'dict_save', d, 'out_binary', 0))
X('dict_free', d)
local a = X('array_create', 1, 60)
local v = string.rep('a', 1024 * 1024)
for i = 0, 59 do pcall(X, 'array_set_val', a, v, i) end
v = nil collectgarbage()
print('COPIES|array', pcall(X, 'array_save_file', a, 'out_array'))
print('COPIES|done')
end
)";
  const size_t peakKiB = runMainScriptInBoundedServer(kScriptMemoryOperationNames, script);
  if (HasFatalFailure()) return;
  EXPECT_NE(output_.find("JSONTREE done"), std::string::npos) << output_;
  EXPECT_NE(output_.find("DICTJSON done"), std::string::npos) << output_;
  EXPECT_NE(output_.find("COPIES|done"), std::string::npos) << output_;
  // The tree's refusal, and the saves' (or their files are whole).
  EXPECT_GE(countOf(output_, "SCRIPT ERROR: not enough script memory"), 2u) << output_;
  expectHeldWithinTheBudget(peakKiB, root_);
}

// From a script (operation 3514) the ban list file and the log folder lie
// only in the module's own folder, outside its Lua folder, or are the
// defaults: the server program, its lock, another module's files and Lua
// folder are refused with the command's error, and nothing is written
// there.
TEST_F(HeartlandLua, AScriptsBanListAndLogFolderStayInItsModuleFolder) {
  const std::string outside = dir_.path() + "/outside";
  const std::string module = root_ + "/Modules/Heartland";
  fs::create_directories(outside);
  fs::create_directories(root_ + "/Modules/Other/lua");
  writeFile(root_ + "/Modules/Other/module.ini", "other\n");
  addOperationNames(root_, "server_run_console_command = 3514\n");
  // As paths6_setup.sh lays out the module's links, the other module named
  // Other.
  fs::create_directory_symlink("/", module + "/lua/link_root");
  fs::create_directory_symlink(outside, module + "/lua/link_markers");
  writeFile(module + "/cmd_ok.txt", "get_version\nget_module\n");
  writeFile(module + "/cmd_nested.txt",
            "set_server_log_folder Modules/Heartland/lua/link_markers/nested\nread_command_file /etc/passwd\n");
  fs::create_symlink("../Other/module.ini", module + "/cmd_link_in.txt");
  fs::create_directory_symlink("lua", module + "/to_lua");
  fs::create_symlink(outside + "/banned.txt", module + "/ban_out");
  fs::create_symlink("../../tolvark-server.lock", module + "/ban_in");
  fs::create_symlink("../Other/new_ban_file.txt", module + "/ban_dangling_in");
  std::string script = reproducerWith("paths6.lua", {{"Modules/Heartland/", "Modules/Other/"},
                                                      {"Modules/Paths6/", "Modules/Heartland/"},
                                                      {"Modules\\\\Paths6\\\\", "Modules\\\\Heartland\\\\"}});
  script +=
      "run('set_server_log_folder Modules/Heartland/logs')\n"
      "run('set_server_ban_list_file Modules\\\\Heartland\\\\bans\\\\')\n"
      "run('set_server_ban_list_file ban_list.txt')\n";
  writeFile(module + "/lua/main.lua", script);
  startAndAnswer("stats\n", " - Parties: ");
  if (HasFatalFailure()) return;
  const std::string kRefused = "     true     Input is not correct for the command.";
  for (const char* line : {
           "set_server_log_folder Modules/Heartland/lua/link_markers/logdir",
           "set_server_log_folder YOT/Paths6",
           "set_server_log_folder Modules/Heartland/lua",
           "set_server_log_folder Modules/Other/lua",
           "set_server_log_folder Modules/Heartland/to_lua",
           "set_server_log_folder .",
           "set_server_ban_list_file Modules/Heartland/ban_out",
           "set_server_ban_list_file Modules/Heartland/ban_in",
           "set_server_ban_list_file Modules/Heartland/ban_dangling_in",
           "set_server_ban_list_file tolvark-server",
           "set_server_ban_list_file Modules/Other/module.ini",
       }) {
    EXPECT_NE(output_.find(std::string("P6     ") + line + kRefused), std::string::npos) << line << "\n" << output_;
  }
  for (const char* accepted : {
           "P6     set_server_log_folder Modules/Heartland/logs     true     Server log folder set.",
           "P6     set_server_ban_list_file Modules\\Heartland\\bans\\     true     Server ban list file is "
           "set to: Modules\\Heartland\\bans\\ban_list.txt",
           "P6     set_server_ban_list_file ban_list.txt     true     Server ban list file is set to: "
           "ban_list.txt",
       }) {
    EXPECT_NE(output_.find(accepted), std::string::npos) << accepted << "\n" << output_;
  }
  EXPECT_EQ(output_.find("OUTSIDE_SECRET"), std::string::npos);
  EXPECT_FALSE(fs::exists(root_ + "/Modules/Other/lua/server_log.txt"));
  EXPECT_FALSE(fs::exists(root_ + "/Modules/Other/new_ban_file.txt"));
  EXPECT_EQ(readFile(root_ + "/Modules/Other/module.ini"), "other\n");
  EXPECT_TRUE(fs::is_directory(module + "/logs"));
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 0);
}

// A command file of two lines that each read the file again, named by a
// script: without a total it runs 2^16 reads; the reading stops at 10,000
// lines in all with one line, said once, and the server serves on.
TEST_F(HeartlandLua, AScriptsFanningCommandFileStopsAtItsTotal) {
  addOperationNames(root_, "server_run_console_command = 3514\n");
  writeFile(root_ + "/Modules/Heartland/lua/main.lua",
            reproducerWith("command_file_fanout.lua", {{"Modules/Fanout/", "Modules/Heartland/"}}) +
                "print('FAN|reply ' .. game.getReg(1, 5))\n");
  const auto began = std::chrono::steady_clock::now();
  startAndAnswer("stats\n", " - Parties: ");
  if (HasFatalFailure()) return;
  const std::string kStopped =
      "Command files stopped: a line from a script may read at most 10000 lines and 16777216 bytes of command "
      "files in all.";
  EXPECT_NE(output_.find("FAN|reply " + kStopped), std::string::npos) << output_.substr(output_.size() - 2000);
  size_t said = 0;
  for (size_t at = output_.find(kStopped); at != std::string::npos; at = output_.find(kStopped, at + 1)) ++said;
  EXPECT_EQ(said, 2u) << "once on the console, once in the script's reply";
  size_t reads = 0;
  for (size_t at = output_.find("Input: read_command_file"); at != std::string::npos;
       at = output_.find("Input: read_command_file", at + 1))
    ++reads;
  EXPECT_LE(reads, 10000u);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(120));
}

}  // namespace
