// Files a module ships that are links or FIFOs, named from its main.lua:
// the whole server refuses each through the file gate at once and answers
// the next console line; a link named like the day's server log leads
// nothing outside.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/free_port.h"
#include "support/server_process.h"

namespace fs = std::filesystem;

namespace {

// The day's log names (server_log_DD.MM.YYYY.txt, local time) of yesterday,
// today and tomorrow, so that a test that runs over midnight still meets
// one.
std::vector<std::string> dayLogNamesAroundToday() {
  std::vector<std::string> names;
  const std::time_t now = std::time(nullptr);
  for (int day = -1; day <= 1; ++day) {
    const std::time_t at = now + day * 24 * 60 * 60;
    std::tm local{};
    ::localtime_r(&at, &local);
    char name[64];
    std::strftime(name, sizeof name, "server_log_%d.%m.%Y.txt", &local);
    names.emplace_back(name);
  }
  return names;
}

class ModuleFileGateServer : public ServerFolderTest {
 protected:
  void SetUp() override {
    ServerFolderTest::SetUp();
    if (IsSkipped()) return;
    module_ = root_ + "/Modules/Heartland";
    const std::string header = module_ + "/lua/msfiles/header_operations.py";
    writeFile(header, readFile(header) + "server_run_console_command = 3514\nwrite_server_log_line = 473\n");
    port_ = freeServerPort();
    ASSERT_NE(port_, 0);
    config_ = dir_.path() + "/gate_config.ini";
    std::ofstream(config_) << "[Network]\niServerPort = " << port_ << "\n";
  }

  // The reproducer as main.lua, its module name turned into Heartland.
  void useGateReproducer(const char* name, const char* moduleName, const std::string& into = "Modules/Heartland/") {
    std::string text = readFile(std::string(TOLVARK_TEST_DATA_DIR) + "/lua_repro/" + name);
    const std::string from = std::string("Modules/") + moduleName + "/";
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
      text.replace(at, from.size(), into);
    writeFile(module_ + "/lua/main.lua", text);
  }

  // Starts the server; it must be ready within a bound that a FIFO held
  // open would pass (a start takes seconds, even in the Sanitize build).
  void startWithinBound() {
    start({"--module", "Heartland", "--config-path", config_});
    ASSERT_TRUE(waitForOutput("Ready!\nInput: ", std::chrono::seconds(60))) << output_;
  }

  // The server answers stats within 20 s.
  void answersStatsWithinBound() {
    output_.clear();
    send("stats\n");
    EXPECT_TRUE(waitForOutput(" - Parties: ", std::chrono::seconds(20))) << output_;
  }

  // exit: "Bye!" and a clean end within 30 s; the pipes are closed for
  // the next start.
  void exitsCleanly() {
    send("exit\n");
    EXPECT_TRUE(waitForOutput("Bye!", std::chrono::seconds(30))) << output_;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = -1;
    while (std::chrono::steady_clock::now() < end) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(pid_, -1) << "no end within 30 s of exit";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(in_);
    ::close(out_);
    in_ = -1;
    out_ = -1;
  }

  std::string module_;
  std::string config_;
  uint16_t port_ = 0;
};

// A link named like the day's log, shipped outside the module's lua folder,
// leads to a file outside the server folder: the script points the log
// folder there and writes. The log is refused, with a line on the console
// and in the engine log, and the outside file stays empty.
TEST_F(ModuleFileGateServer, ADayLogLinkIsRefusedAndNothingIsWrittenOutside) {
  const std::string outside = dir_.path() + "/outside_target.txt";
  writeFile(outside, "");
  fs::create_directories(module_ + "/daylogs");
  for (const std::string& name : dayLogNamesAroundToday()) fs::create_symlink(outside, module_ + "/daylogs/" + name);
  useGateReproducer("log_day_link.lua", "LogDay");
  startWithinBound();
  if (HasFatalFailure()) return;
  EXPECT_NE(output_.find("WARNING: Could not open the server log file Modules\\Heartland\\daylogs\\server_log_"),
            std::string::npos)
      << output_;
  EXPECT_NE(output_.find("set_server_log_folder Modules/Heartland/daylogs     true     Failed to open new server log file."),
            std::string::npos)
      << output_;
  EXPECT_NE(output_.find(": Too many levels of symbolic links"), std::string::npos) << output_;
  answersStatsWithinBound();
  exitsCleanly();
  // Read once the server has ended: the engine log may still hold the line
  // in its buffer while the server runs.
  EXPECT_NE(readFile(root_ + "/zvk_log.txt").find("Could not open the server log file"), std::string::npos);
  EXPECT_EQ(readFile(outside), "");
}

// FIFOs shipped by the module, each named from main.lua to an operation
// that opens a file: each is refused at once, the server gets ready and
// answers the console (the ban list's FIFO at `start`, which reads the
// list).
TEST_F(ModuleFileGateServer, FifosShippedByTheModuleHoldNothing) {
  const struct {
    const char* script;
    const char* moduleName;
    const char* fifo;        // relative to the module folder
    const char* printed;     // what main.lua prints once past the open
    const char* into;        // where the reproducer's module folder goes
  } rows[] = {
      {"command_file_fifo.lua", "FifoCmd", "cmdfifo", "AFTER", "Modules/Heartland/"},
      {"io_open_fifo.lua", "FifoIo", "lua/iofifo", "AFTER", "Modules/Heartland/"},
      // A script's ban list file lies in a folder of its module no start
      // reads (never the module folder itself).
      {"ban_list_fifo.lua", "BanFifo", "bans/banfifo", "set_server_ban_list_file Modules/Heartland/bans/banfifo     true     Server ban list file is set to",
       "Modules/Heartland/bans/"},
      {"log_day_fifo.lua", "LogFifo", "daylogs/", "WRITE", "Modules/Heartland/"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.script);
    useGateReproducer(row.script, row.moduleName, row.into);
    fs::create_directories(fs::path(module_ + "/" + row.fifo).parent_path());
    std::vector<std::string> fifos;
    if (std::string(row.fifo).back() == '/') {
      fs::create_directories(module_ + "/" + row.fifo);
      for (const std::string& name : dayLogNamesAroundToday()) fifos.push_back(module_ + "/" + row.fifo + name);
    } else {
      fifos.push_back(module_ + "/" + row.fifo);
    }
    for (const std::string& fifo : fifos) ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0) << fifo;
    output_.clear();
    startWithinBound();
    if (HasFatalFailure()) return;
    EXPECT_NE(output_.find(row.printed), std::string::npos) << output_;
    send("start\n");
    EXPECT_TRUE(waitForOutput("Starting mission...", std::chrono::seconds(20))) << output_;
    answersStatsWithinBound();
    exitsCleanly();
    if (HasFailure()) return;
    for (const std::string& fifo : fifos) fs::remove(fifo);
  }
}

// A FIFO named like a database's journal, put beside an open database by a
// rename (of the FIFO itself, or of a folder holding it in place of the
// database's folder): SQLite opens the journal by name later, through the
// gate, and gets an error; the server goes on.
TEST_F(ModuleFileGateServer, AJournalFifoPutBesideAnOpenDatabaseHoldsNothing) {
  const struct {
    const char* script;
    const char* moduleName;
    std::vector<const char*> folders;  // relative to the module's lua folder
    std::vector<const char*> fifos;
    const char* junkFile;              // a file of junk, or nullptr
    const char* printed;               // what main.lua prints before the read
    const char* error;                 // the script's error at the read
  } rows[] = {
      {"sqlite_journal_fifo.lua", "SqlFifo", {"sub"}, {"jfifo"}, nullptr, "SQLFIFO select",
       "main.lua:12: unable to open database file"},
      {"sqlite_journal_fifo_folder.lua", "SqlFifoDir", {"sub", "evil"}, {"evil/x.db-journal"}, "evil/x.db",
       "SQLFIFODIR select", "main.lua:19: unable to open database file"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.script);
    useGateReproducer(row.script, row.moduleName);
    const std::string lua = module_ + "/lua/";
    for (const char* folder : row.folders) fs::create_directories(lua + folder);
    for (const char* fifo : row.fifos) ASSERT_EQ(::mkfifo((lua + fifo).c_str(), 0644), 0) << fifo;
    if (row.junkFile != nullptr) writeFile(lua + row.junkFile, "junk\n");
    output_.clear();
    startWithinBound();
    if (HasFatalFailure()) return;
    EXPECT_NE(output_.find(row.printed), std::string::npos) << output_;
    EXPECT_NE(output_.find(row.error), std::string::npos) << output_;
    answersStatsWithinBound();
    exitsCleanly();
    if (HasFailure()) return;
    for (const char* name : {"sub", "sub_old", "evil", "jfifo"}) fs::remove_all(lua + name);
  }
}

}  // namespace
