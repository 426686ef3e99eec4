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

TEST_F(ScriptPaths, AScriptsLogFolderAndBanListFileLieInsideBeyondTheScriptsFolders) {
  const std::string out = "Modules\\Heartland\\link_out\\";
  const struct {
    std::string command;
    const char* stored;  // the resolved path stored, or nullptr when refused
  } rows[] = {
      // The storage root, not made yet: a script's storage folder all the same.
      {"set_server_log_folder YOT\\logs", nullptr},
      {"set_server_log_folder logs\\srv1", "logs\\srv1\\"},
      {"set_server_log_folder Modules\\Heartland\\link_in\\logs", "conf\\logs\\"},  // a link that stays inside
      {"set_server_log_folder conf", "conf\\"},
      {"set_server_log_folder " + out + "logdir", nullptr},  // a link leads out
      {"set_server_log_folder " + out + "missing\\deeper", nullptr},
      {"set_server_log_folder Modules\\Heartland\\link_up\\" + outsideName_ + "\\logdir", nullptr},
      {"set_server_log_folder Modules\\Heartland\\lua\\logs", nullptr},  // the scripts' own folders
      {"set_server_log_folder " + server_ + "/logs", nullptr},  // absolute
      {"set_server_ban_list_file bans\\", "bans\\ban_list.txt"},
      {"set_server_ban_list_file Modules\\Heartland\\link_in\\bans.txt", "conf\\bans.txt"},
      {"set_server_ban_list_file " + out + "bans.txt", nullptr},
      {"set_server_ban_list_file " + out + "secret.txt", nullptr},  // there: the same answer
      {"set_server_ban_list_file Modules\\Heartland\\link_secret", nullptr},
      {"set_server_ban_list_file Modules\\Heartland\\lua\\bans.txt", nullptr},
      {"set_server_ban_list_file YOT\\Heartland\\bans.txt", nullptr},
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
  // Nothing was made outside or in the scripts' folders.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside_.path()), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists("Modules/Heartland/lua/logs"));
  EXPECT_FALSE(fs::exists("YOT/logs"));
  EXPECT_TRUE(fs::is_directory("logs/srv1"));
  EXPECT_TRUE(fs::is_directory("conf/logs"));
  EXPECT_TRUE(fs::is_directory("bans"));
}

TEST_F(ScriptPaths, TheOperatorsLogFolderGoesWhereItsPathLeads) {
  EXPECT_EQ(run("set_server_log_folder Modules\\Heartland\\link_out\\logdir"), "Server log folder set.");
  EXPECT_EQ(gNetHost.serverLogFolder.str(), "Modules\\Heartland\\link_out\\logdir\\");
  EXPECT_TRUE(fs::is_directory(outside_.path() + "/logdir"));
}

}  // namespace
