// Console commands that a module script runs (operation 3514) name files
// and folders only inside the server's folder, with symbolic links resolved;
// the lines of a command file a script names never reach the console-command
// hook; the operator's console keeps the commands as they are.
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/logger.h"
#include "command_fixture.h"
#include "lua/lua_host.h"
#include "net/network_services.h"
#include "script/hook_scripts.h"
#include "script/opcodes.h"
#include "script/operation.h"
#include "script/registers.h"
#include "script/scripts_table.h"
#include "script/text_registers.h"
#include "support/file_bytes.h"

namespace fs = std::filesystem;

namespace {

constexpr const char kNoFileReply[] = "Specified file does not exist.";
constexpr const char kReadReply[] = "Command file is read.";
constexpr int64_t kHookUntouched = -4242;

// The server's folder (the working folder) with the module's Lua folder
// (its storage folder is made when first needed), and a folder outside it. Links the module ships:
// link_out (absolute, to the outside folder), link_up (relative, out over
// the server's folder), link_in (relative, to conf/ inside), link_secret (to
// a file outside).
class ScriptPaths : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    working_ = std::make_unique<WorkingFolder>();
    server_ = working_->path();
    gLuaFolder = "Modules\\Heartland\\lua\\";
    gModulePath = "Modules\\Heartland\\";
    fs::create_directories("Modules/Heartland/lua");
    fs::create_directories("conf");
    fs::create_symlink(outside_.path(), "Modules/Heartland/link_out");
    fs::create_symlink("../../..", "Modules/Heartland/link_up");
    fs::create_symlink("../../conf", "Modules/Heartland/link_in");
    fs::create_symlink(outside_.path() + "/secret.txt", "Modules/Heartland/link_secret");
    writeFile("inside.txt", "set_welcome_message inside\n");
    writeFile("conf/inner.txt", "set_welcome_message inner\n");
    writeFile(outside_.path() + "/secret.txt", "set_welcome_message leaked\n");
    outsideName_ = fs::path(outside_.path()).filename().string();
    for (int64_t& r : gRegisters) r = kHookUntouched;
    for (EngineString& s : gStringRegisters) s.clear();
    for (int32_t& hook : gHookScripts) hook = -1;
    gScripts.clear();
  }
  void TearDown() override {
    gScripts.clear();
    for (int32_t& hook : gHookScripts) hook = -1;
    gServerLog.close();
    gLuaFolder.clear();
    gModulePath.clear();
    gNetHost.serverLogFolder.clear();
    gNetHost.banListFile.assignCString(kDefaultBanListFile);
    working_.reset();
    CommandTest::TearDown();
  }

  std::string runScript(const std::string& line) {
    EngineString reply;
    app.executeScriptCommand(reply, EngineString(line.c_str()));
    return reply.str();
  }

  // The welcome message that a command file's line sets, or "none".
  std::string welcomeAfter(const std::string& line, bool script, std::string& reply) {
    gNetServer.welcomeMessage.assignCString("none");
    reply = script ? runScript(line) : run(line.c_str());
    return gNetServer.welcomeMessage.str();
  }

  TempDir outside_;
  std::unique_ptr<WorkingFolder> working_;
  std::string server_;
  std::string outsideName_;
};

TEST_F(ScriptPaths, AScriptsCommandFileIsReadOnlyInsideTheServerFolder) {
  const std::string up = "../" + outsideName_;
  const struct {
    std::string path;
    const char* sets;  // the welcome message the file sets, or nullptr when refused
  } rows[] = {
      {"inside.txt", "inside"},
      {"conf/inner.txt", "inner"},
      {"Modules\\Heartland\\link_in\\inner.txt", "inner"},  // a link that stays inside
      {"conf/../inside.txt", "inside"},
      {"nothing.txt", nullptr},
      {up + "/secret.txt", nullptr},  // '..' leads out
      {"conf/../" + up + "/secret.txt", nullptr},
      {"Modules/Heartland/link_out/secret.txt", nullptr},  // a link leads out
      {"Modules\\Heartland\\link_out\\secret.txt", nullptr},
      {"Modules/Heartland/link_up/" + outsideName_ + "/secret.txt", nullptr},
      {"Modules/Heartland/link_secret", nullptr},
      {outside_.path() + "/secret.txt", nullptr},  // absolute
      {server_ + "/inside.txt", nullptr},          // absolute, even inside
      // Missing outside: the same answer as the file that is there.
      {"Modules/Heartland/link_out/missing.txt", nullptr},
      {up + "/missing/secret.txt", nullptr},
      {"/no/such/file", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    std::string reply;
    const std::string welcome = welcomeAfter("read_command_file " + row.path, true, reply);
    EXPECT_EQ(reply, row.sets != nullptr ? kReadReply : kNoFileReply);
    EXPECT_EQ(welcome, row.sets != nullptr ? row.sets : "none");
  }
}

TEST_F(ScriptPaths, TheOperatorsCommandFilesGoWhereTheirPathsLead) {
  for (const std::string& path : {outside_.path() + "/secret.txt", std::string("Modules/Heartland/link_out/secret.txt")}) {
    std::string reply;
    EXPECT_EQ(welcomeAfter("read_command_file " + path, false, reply), "leaked") << path;
    EXPECT_EQ(reply, kReadReply);
  }
}

TEST_F(ScriptPaths, ACommandFileThatAScriptNamedNamesFilesAsTheScript) {
  writeFile("nest.txt", "read_command_file Modules/Heartland/link_out/secret.txt\n");
  std::string reply;
  EXPECT_EQ(welcomeAfter("read_command_file nest.txt", true, reply), "none");
  EXPECT_EQ(reply, kReadReply);
  EXPECT_NE(console_.find(kNoFileReply), std::string::npos) << console_;
  EXPECT_EQ(welcomeAfter("read_command_file nest.txt", false, reply), "leaked");
}

TEST_F(ScriptPaths, TheLinesOfAScriptsCommandFileNeverReachTheHook) {
  // The hook copies its two parameters into registers 1 and 2.
  Script hook;
  hook.name.assignCString("console_command_received");
  for (int32_t k = 1; k <= 2; ++k)
    hook.body.append(op::store_script_param, {makeOperand(kTagRegister, k), k});
  gScripts.push_back(hook);
  gHookScripts[kHookConsoleCommandReceived] = 0;
  writeFile("words.txt", "secret words here\nset_welcome_message ran\n");

  std::string reply;
  EXPECT_EQ(welcomeAfter("read_command_file words.txt", true, reply), "ran") << "commands still run";
  EXPECT_EQ(gRegisters[1], kHookUntouched) << "the hook ran";
  EXPECT_TRUE(gStringRegisters[0].empty()) << gStringRegisters[0].str();
  EXPECT_NE(console_.find("Unrecognized command: secret"), std::string::npos) << console_;

  // The script's own line reaches the hook, and so does the operator's file.
  EXPECT_EQ(runScript("mycmd 1"), "Unrecognized command: mycmd");
  EXPECT_EQ(gStringRegisters[0].str(), "mycmd 1");
  EXPECT_EQ(gRegisters[1], 0);
  EXPECT_EQ(run("read_command_file words.txt"), kReadReply);
  EXPECT_EQ(gStringRegisters[0].str(), "secret words here");
}

// A script's log folder and ban list file lie in a folder of its own
// module that no start reads (not the module folder itself, nor its Lua,
// Resource, Data, SceneObj or languages folders), or are the defaults:
// never elsewhere in the server's folder (the program, its lock, another
// module's files).
TEST_F(ScriptPaths, AScriptsLogFolderAndBanListFileLieInItsModuleFolderOrAreTheDefaults) {
  const std::string out = "Modules\\Heartland\\link_out\\";
  for (const char* folder : {"Resource", "Data", "SceneObj", "languages"})
    fs::create_directories(std::string("Modules/Heartland/") + folder);
  fs::create_directories("Modules/Other/lua");
  writeFile("Modules/Other/module.ini", "kept\n");
  writeFile("tolvark-server", "program\n");
  writeFile("tolvark-server.lock", "1\n");
  fs::create_symlink("lua", "Modules/Heartland/to_lua");
  fs::create_symlink("../..", "Modules/Heartland/to_server");
  fs::create_symlink("../../tolvark-server.lock", "Modules/Heartland/ban_in");
  fs::create_symlink("../Other/module.ini", "Modules/Heartland/ban_other");
  fs::create_directories("Modules/Heartland2");
  fs::create_symlink("../Heartland2", "Modules/Heartland/to_sibling");
  const struct {
    std::string command;
    const char* stored;  // the resolved path stored, or nullptr when refused
  } rows[] = {
      {"set_server_log_folder Modules\\Heartland\\logs\\srv1", "Modules\\Heartland\\logs\\srv1\\"},
      // The module folder itself, and its folders a start reads: a file the
      // server writes there by name would be read by every later start.
      {"set_server_log_folder Modules/Heartland", nullptr},
      {"set_server_log_folder Modules/Heartland/Data", nullptr},
      {"set_server_log_folder Modules/Heartland/languages/logs", nullptr},
      // Back to the default, the server's folder: through a link, as "." is
      // refused whoever names it.
      {"set_server_log_folder Modules\\Heartland\\to_server", ".\\"},
      {"set_server_log_folder .", nullptr},
      // The storage root, not made yet: a script's storage folder all the same.
      {"set_server_log_folder YOT\\logs", nullptr},
      {"set_server_log_folder logs\\srv1", nullptr},  // the server's folder, not the module's
      {"set_server_log_folder Modules\\Heartland\\link_in\\logs", nullptr},  // a link to conf/
      {"set_server_log_folder conf", nullptr},
      {"set_server_log_folder " + out + "logdir", nullptr},  // a link leads out
      {"set_server_log_folder " + out + "missing\\deeper", nullptr},
      {"set_server_log_folder Modules\\Heartland\\link_up\\" + outsideName_ + "\\logdir", nullptr},
      {"set_server_log_folder Modules\\Heartland\\lua\\logs", nullptr},  // the scripts' own folders
      {"set_server_log_folder Modules\\Heartland\\lua", nullptr},
      {"set_server_log_folder Modules\\Heartland\\to_lua", nullptr},
      {"set_server_log_folder Modules\\Other\\lua", nullptr},  // another module's
      {"set_server_log_folder Modules\\Other", nullptr},
      {"set_server_log_folder Modules", nullptr},
      {"set_server_log_folder " + server_ + "/logs", nullptr},  // absolute
      {"set_server_ban_list_file Modules\\Heartland\\bans\\", "Modules\\Heartland\\bans\\ban_list.txt"},
      {"set_server_ban_list_file Modules/Heartland/module.ini", nullptr},
      {"set_server_ban_list_file Modules/Heartland/scripts.txt", nullptr},
      {"set_server_ban_list_file Modules\\Heartland\\", nullptr},
      {"set_server_ban_list_file Modules/Heartland/resource/bans.txt", nullptr},  // Resource, by its case
      {"set_server_ban_list_file Modules/Heartland/SceneObj/bans.txt", nullptr},
      {"set_server_ban_list_file ban_list.txt", "ban_list.txt"},  // the default
      {"set_server_ban_list_file Modules\\Heartland\\to_server\\", "ban_list.txt"},
      {"set_server_ban_list_file Modules/Heartland/to_server/other.txt", nullptr},
      {"set_server_ban_list_file bans\\", nullptr},
      {"set_server_ban_list_file bans.txt", nullptr},
      {"set_server_ban_list_file tolvark-server", nullptr},
      {"set_server_ban_list_file tolvark-server.lock", nullptr},
      {"set_server_ban_list_file Modules\\Heartland\\ban_in", nullptr},
      {"set_server_ban_list_file Modules\\Heartland\\ban_other", nullptr},
      {"set_server_ban_list_file Modules\\Other\\module.ini", nullptr},
      {"set_server_ban_list_file Modules\\Heartland\\link_in\\bans.txt", nullptr},
      {"set_server_ban_list_file " + out + "bans.txt", nullptr},
      {"set_server_ban_list_file " + out + "secret.txt", nullptr},  // there: the same answer
      {"set_server_ban_list_file Modules\\Heartland\\link_secret", nullptr},
      {"set_server_ban_list_file Modules\\Heartland\\lua\\bans.txt", nullptr},
      {"set_server_ban_list_file YOT\\Heartland\\bans.txt", nullptr},
      // A sibling whose name begins with the module's is another module.
      {"set_server_log_folder Modules\\Heartland2\\logs", nullptr},
      {"set_server_log_folder Modules\\Heartland2", nullptr},
      {"set_server_log_folder Modules\\Heartland\\to_sibling\\logs", nullptr},
      {"set_server_ban_list_file Modules\\Heartland2\\bans.txt", nullptr},
      {"set_server_ban_list_file Modules/Heartland2/", nullptr},
      {"set_server_ban_list_file Modules\\Heartland\\to_sibling\\bans.txt", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    const bool folder = row.command.rfind("set_server_log_folder", 0) == 0;
    EngineString& stored = folder ? gNetHost.serverLogFolder : gNetHost.banListFile;
    stored.assignCString("before");
    const std::string reply = runScript(row.command);
    if (row.stored == nullptr) {
      EXPECT_EQ(reply, kInputError);
      EXPECT_EQ(stored.str(), "before");
    } else {
      EXPECT_EQ(reply, folder ? std::string("Server log folder set.")
                              : std::string("Server ban list file is set to: ") + row.stored);
      EXPECT_EQ(stored.str(), row.stored);
    }
  }
  // Nothing was made outside the module's folder or in the scripts' folders.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside_.path()), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists("Modules/Heartland/lua/logs"));
  EXPECT_FALSE(fs::exists("YOT/logs"));
  EXPECT_FALSE(fs::exists("logs"));
  EXPECT_FALSE(fs::exists("conf/logs"));
  EXPECT_FALSE(fs::exists("bans"));
  EXPECT_TRUE(fs::is_empty("Modules/Heartland2"));
  EXPECT_TRUE(fs::is_directory("Modules/Heartland/logs/srv1"));
  EXPECT_TRUE(fs::is_directory("Modules/Heartland/bans"));
  EXPECT_EQ(readFile("tolvark-server.lock"), "1\n");
  EXPECT_EQ(readFile("Modules/Other/module.ini"), "kept\n");
}

// A command file a script names is read up to 1 MiB; past that (a sparse
// file of gigabytes too) it is refused before it is read, with its own
// reply, and none of its lines run.
TEST_F(ScriptPaths, AScriptsCommandFileIsReadUpToItsCap) {
  const std::string head = "set_welcome_message capped\n";
  const std::string filler(4000, '#');
  std::string full = head;
  while (full.size() + filler.size() + 1 <= (size_t{1} << 20)) full += filler + "\n";
  full += std::string((size_t{1} << 20) - full.size(), '#');
  ASSERT_EQ(full.size(), size_t{1} << 20);
  writeFile("full.txt", full);
  writeFile("over.txt", full + "#");
  writeFile("sparse.txt", head);
  fs::resize_file("sparse.txt", size_t{4} << 30);
  const char* const kTooLarge = "Command file is too large (more than 1048576 bytes).";
  const struct {
    const char* file;
    const char* reply;
    const char* sets;
  } rows[] = {
      {"full.txt", kReadReply, "capped"},
      {"over.txt", kTooLarge, "none"},
      {"sparse.txt", kTooLarge, "none"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    std::string reply;
    EXPECT_EQ(welcomeAfter(std::string("read_command_file ") + row.file, true, reply), row.sets);
    EXPECT_EQ(reply, row.reply);
  }
  // The operator's own files keep their rules.
  std::string reply;
  EXPECT_EQ(welcomeAfter("read_command_file over.txt", false, reply), "capped");
  EXPECT_EQ(reply, kReadReply);
}

// The command files of one line from a script read at most 10,000 lines
// and 16 MiB in all, over every nested file: a file of two lines that each
// read it again (2^16 reads without the total) stops with one line, said
// once; so do files that nest only 16 deep but hold 1 MiB each. The next
// line from a script starts afresh, and the operator's files keep the
// depth limit alone.
TEST_F(ScriptPaths, AScriptsNestedCommandFilesStopAtTheirTotal) {
  const std::string kStopped =
      "Command files stopped: a line from a script may read at most 10000 lines and 16777216 bytes of command "
      "files in all.";
  writeFile("fan.txt", "read_command_file fan.txt\nread_command_file fan.txt\n");
  std::string heavy = "read_command_file heavy.txt\nread_command_file heavy.txt\n";
  heavy += std::string((size_t{1} << 20) - heavy.size(), '#');
  writeFile("heavy.txt", heavy);
  std::string lines;
  for (int i = 0; i < 9999; ++i) lines += "#\n";
  writeFile("lines_10000.txt", lines + "set_welcome_message all");
  writeFile("lines_10001.txt", lines + "#\nset_welcome_message all");
  const struct {
    const char* file;
    const char* reply;
    const char* sets;
  } rows[] = {
      {"fan.txt", kStopped.c_str(), "none"},
      {"heavy.txt", kStopped.c_str(), "none"},
      {"lines_10000.txt", kReadReply, "all"},
      {"lines_10001.txt", kStopped.c_str(), "none"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    console_.clear();
    std::string reply;
    EXPECT_EQ(welcomeAfter(std::string("read_command_file ") + row.file, true, reply), row.sets);
    EXPECT_EQ(reply, row.reply);
    size_t said = 0;
    for (size_t at = console_.find(kStopped); at != std::string::npos; at = console_.find(kStopped, at + 1)) ++said;
    EXPECT_EQ(said, row.reply == kReadReply ? 0u : 1u) << console_.substr(0, 2000);
    size_t reads = 0;
    for (size_t at = console_.find("Input: read_command_file"); at != std::string::npos;
         at = console_.find("Input: read_command_file", at + 1))
      ++reads;
    EXPECT_LE(reads, 10000u);
  }
  console_.clear();
  std::string reply;
  EXPECT_EQ(welcomeAfter("read_command_file lines_10001.txt", false, reply), "all");
  EXPECT_EQ(reply, kReadReply);
  EXPECT_EQ(console_.find(kStopped), std::string::npos);
}

// The totals count as the lines run: a file runs its lines up to the
// total and then stops, saying so once. A row of one-line files of 1,000,000
// bytes each, far from the line total, is stopped by the byte total alone:
// the sixteenth runs (16,000,000 bytes and the outer file's few), the
// seventeenth would pass 16,777,216.
TEST_F(ScriptPaths, AScriptsCommandFilesRunTheirLinesUpToTheTotals) {
  const std::string kStopped =
      "Command files stopped: a line from a script may read at most 10000 lines and 16777216 bytes of command "
      "files in all.";
  std::string lines;
  for (int i = 0; i < 9999; ++i) lines += "#\n";
  writeFile("past_lines.txt", lines + "set_welcome_message line_10000\nset_welcome_message line_10001\n");
  std::string row;
  for (int i = 1; i <= 20; ++i) {
    const std::string name = "mib_" + std::to_string(i);
    std::string file = "set_welcome_message " + name + " #";
    file += std::string(1000000 - file.size(), '#');
    writeFile(name + ".txt", file);
    row += "read_command_file " + name + ".txt\n";
  }
  writeFile("past_bytes.txt", row);
  const struct {
    const char* file;
    const char* sets;
  } rows[] = {
      {"past_lines.txt", "line_10000"},
      {"past_bytes.txt", "mib_16"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    console_.clear();
    std::string reply;
    EXPECT_EQ(welcomeAfter(std::string("read_command_file ") + r.file, true, reply), r.sets);
    EXPECT_EQ(reply, kStopped);
    size_t said = 0;
    for (size_t at = console_.find(kStopped); at != std::string::npos; at = console_.find(kStopped, at + 1)) ++said;
    EXPECT_EQ(said, 1u) << console_.substr(0, 2000);
  }
  // Each line from a script starts the totals afresh.
  std::string reply;
  EXPECT_EQ(welcomeAfter("read_command_file mib_20.txt", true, reply), "mib_20");
  EXPECT_EQ(reply, kReadReply);
}

TEST_F(ScriptPaths, TheOperatorsLogFolderGoesWhereItsPathLeads) {
  EXPECT_EQ(run("set_server_log_folder Modules\\Heartland\\link_out\\logdir"), "Server log folder set.");
  EXPECT_EQ(gNetHost.serverLogFolder.str(), "Modules\\Heartland\\link_out\\logdir\\");
  EXPECT_TRUE(fs::is_directory(outside_.path() + "/logdir"));
}

// The operator's own log folder and ban list file, named at run time, lie
// outside the storage root, which every module's scripts read and write
// (YOT/ by default): there the operator's reply (the console's, RCON's)
// names the rule and nothing changes; beside it they go where the operator
// says.
TEST_F(ScriptPaths, TheOperatorsLogFolderAndBanListLieOutsideTheStorageRoot) {
  const std::string rule =
      " ([General] sStoragePath), which every module's scripts read and write: the operator's files may not lie "
      "there";
  for (const bool rcon : {false, true}) {
    EXPECT_EQ(run("set_server_log_folder YOT\\logs", rcon),
              "The server log folder YOT/logs/ lies in the storage root YOT/" + rule);
    EXPECT_EQ(run("set_server_ban_list_file YOT/Heartland/ban_list.txt", rcon),
              "The ban list file YOT/Heartland/ban_list.txt lies in the storage root YOT/" + rule);
  }
  EXPECT_EQ(gNetHost.serverLogFolder.str(), "");
  EXPECT_EQ(gNetHost.banListFile.str(), kDefaultBanListFile);
  EXPECT_FALSE(fs::exists("YOT/logs"));
  // Beside the storage root: as the operator says.
  EXPECT_EQ(run("set_server_log_folder YOTlogs"), "Server log folder set.");
  EXPECT_EQ(run("set_server_ban_list_file conf/bans.txt"), "Server ban list file is set to: conf/bans.txt");
}

}  // namespace
