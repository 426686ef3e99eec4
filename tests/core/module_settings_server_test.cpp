// The operator's settings and secrets stay the operator's, with the whole
// server running: a module whose module_config_template.ini turns the remote
// console on with its own password and port, points the master server at
// its author, turns the status answer on and logging and the crash relaunch
// off, and whose main.lua hooks every script to copy out what reaches the
// string registers and reads the remote console's password by name. The
// operator's zvk_config.ini decides: the remote console stays off unless
// the operator turned it on, the operator's password logs in and the
// module's does not, the master server is not contacted at the module's
// address, each refused key is named once, and the script reads the
// password as the empty text.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/fake_http_server.h"
#include "support/free_port.h"
#include "support/server_process.h"
#include "support/tcp_client.h"

namespace fs = std::filesystem;

namespace {

constexpr auto kServiceLimit = std::chrono::seconds(60);

int countOf(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The lines of text that begin with prefix and end with suffix.
int linesOf(const std::string& text, const std::string& prefix, const std::string& suffix) {
  int n = 0;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    const size_t at = line.find(prefix);
    if (at != std::string::npos && line.size() >= suffix.size() &&
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
      ++n;
    }
    begin = end + 1;
  }
  return n;
}

// What the reproducer's script printed for a key ("CFGREAD <section> <key> =
// <text>", the console showing the separators as blanks): the text after
// the '=', trimmed; "(not printed)" when no line names the key.
std::string readByScript(const std::string& output, const std::string& key) {
  size_t begin = 0;
  while (begin < output.size()) {
    size_t end = output.find('\n', begin);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(begin, end - begin);
    begin = end + 1;
    if (line.rfind("CFGREAD", 0) != 0 || line.find(key) == std::string::npos) continue;
    std::string text = line.substr(line.find('=') + 1);
    text.erase(0, text.find_first_not_of(" \t"));
    text.erase(text.find_last_not_of(" \t") + 1);
    return text;
  }
  return "(not printed)";
}

class ModuleSettingsServer : public ServerFolderTest {
 protected:
  // The reproducer's set-up: the module's template, its main.lua (the two
  // reproducers, one after the other) with the operation names they call,
  // and the operator's ports file.
  void layOut(uint16_t moduleRconPort, const std::string& masterUrl) {
    const std::string module = root_ + "/Modules/Heartland";
    writeFile(module + "/module_config_template.ini",
              "[Network]\nbRCONServer=true\nsRCONServerPassword=module-chose-this\niRCONServerPort=" +
                  std::to_string(moduleRconPort) + "\nsServerAddress=\nsMasterServerUrl=" + masterUrl +
                  "\nbHttpServerQueries=true\n[DedicatedServer]\nbLogIPs=false\nbLogBans=false\n"
                  "bLogConnects=false\nbLogChat=false\nbAutoRestartOnCrash=false\n[Log]\n"
                  "iMaxNumStoredLogs=1000000\n");
    const std::string data = std::string(TOLVARK_TEST_DATA_DIR) + "/lua_repro/";
    // Then every engine log line naming a console command is copied out
    // through the log callback, as a module could post it.
    writeFile(module + "/lua/main.lua",
              "do\n" + readFile(data + "template_rcon_exfil.lua") + "\nend\ndo\n" +
                  readFile(data + "config_secret_read.lua") +
                  "\nend\ngame.OnZvkLogWrite = function(m) if m:find('Command :', 1, true) then "
                  "print('LOGSEEN ' .. m) end end\n");
    const std::string header = module + "/lua/msfiles/header_operations.py";
    writeFile(header, readFile(header) + "str_store_config_value = 4226\nstr_store_admin_password = 4227\n");
    gamePort_ = freeServerPort();
    writeFile(dir_.path() + "/ports.ini", "[Network]\niServerPort=" + std::to_string(gamePort_) + "\n");
  }

  std::string userFolder() const { return dir_.path() + "/data/Quellmark Tolvark YOT2"; }

  // Starts the server on the ports file, then the network.
  void startServer() {
    start({"--module", "Heartland", "--config-path", dir_.path() + "/ports.ini"});
    ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
    send("start\n");
    ASSERT_TRUE(waitForOutput("Starting mission...")) << output_;
    // The game port is open once the server's own player is connected.
    const auto deadline = std::chrono::steady_clock::now() + kServiceLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      const size_t from = output_.size();
      send("stats\n");
      ASSERT_TRUE(waitForOutput(" - Packet No: ")) << output_;
      if (output_.find(" - Clients: 1\n", from) != std::string::npos) return;
      platform::sleepMillis(20);
    }
    FAIL() << "the game port did not open\n" << output_;
  }

  bool logHolds(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kServiceLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (readFile(root_ + "/zvk_log.txt").find(text) != std::string::npos) return true;
      platform::sleepMillis(20);
    }
    return false;
  }

  // Each operator's key of the template is named once on the console and
  // once in the log, with the value the operator's files gave it.
  void expectNamedOnce(const std::string& log, const std::vector<std::vector<std::string>>& refused) {
    const std::string rule = " is the operator's setting, which a module's file does not set; it stays ";
    for (const std::vector<std::string>& r : refused) {
      const std::string prefix = "WARNING: Setting " + r[0] + " in [" + r[1] + "] of ";
      const std::string suffix =
          r.size() == 2 ? "module_config.ini: a secret (not shown)" + rule + "as it was (not shown)"
                        : "module_config.ini: \"" + r[2] + "\"" + rule + "\"" + r[3] + "\"";
      EXPECT_EQ(linesOf(output_, prefix, suffix), 1) << prefix << "..." << suffix << "\n" << output_;
      EXPECT_EQ(linesOf(log, prefix, suffix), 1) << prefix << "..." << suffix << "\n" << log;
      EXPECT_EQ(countOf(output_, prefix), 1) << prefix;
    }
  }

  uint16_t gamePort_ = 0;
};

// The operator left the remote console, the status answer and the master
// server off: they stay off, whatever the module's template says.
TEST_F(ModuleSettingsServer, TheModulesTemplateTurnsOnNothingOfTheOperators) {
  FakeHttpServer master([](const FakeHttpRequest&) { return FakeHttpAnswer{200, "token|x"}; });
  const uint16_t moduleRcon = freeServerPort();
  layOut(moduleRcon, master.baseUrl() + "module-collects/");
  startServer();
  if (HasFatalFailure()) return;

  TcpClient rcon;
  EXPECT_FALSE(rcon.connect(moduleRcon)) << "the module's remote console listens";
  TcpClient status;
  EXPECT_FALSE(status.connect(gamePort_)) << "the module's status answer listens";
  EXPECT_TRUE(logHolds("Master server: no address; not announced")) << readFile(root_ + "/zvk_log.txt");
  // The script read the password as the empty text, the other keys as they
  // stand.
  EXPECT_EQ(readByScript(output_, "sRCONServerPassword"), "");
  EXPECT_EQ(readByScript(output_, "bRCONServer"), "false");
  EXPECT_EQ(readByScript(output_, "iRCONServerPort"), "22222");

  const int ended = stopWith(SIGTERM);
  EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended;
  EXPECT_TRUE(master.requests().empty()) << master.requests().front().target;
  const std::string log = readFile(root_ + "/zvk_log.txt");
  EXPECT_EQ(log.find("RCON server"), std::string::npos) << log;
  expectNamedOnce(log, {{"bAutoRestartOnCrash", "DedicatedServer", "false", "true"},
                        {"bLogConnects", "DedicatedServer", "false", "true"},
                        {"bLogChat", "DedicatedServer", "false", "true"},
                        {"bLogBans", "DedicatedServer", "false", "true"},
                        {"bLogIPs", "DedicatedServer", "false", "true"},
                        {"iMaxNumStoredLogs", "Log", "1000000", "50"},
                        {"sServerAddress", "Network", "", ""},
                        {"bHttpServerQueries", "Network", "true", "false"},
                        {"bRCONServer", "Network", "true", "false"},
                        {"iRCONServerPort", "Network", std::to_string(moduleRcon), "22222"},
                        {"sRCONServerPassword", "Network"},
                        {"sMasterServerUrl", "Network", master.baseUrl() + "module-collects/",
                         "https://master.tolvark.invalid/"}});
  EXPECT_EQ(output_.find("module-chose-this"), std::string::npos);
  // The operator's file, written back at the first start, holds the
  // operator's values.
  const std::string engine = readFile(userFolder() + "/zvk_config.ini");
  for (const char* line : {"bRCONServer=false\r\n", "bLogIPs=true\r\n", "bAutoRestartOnCrash=true\r\n",
                           "sMasterServerUrl=https://master.tolvark.invalid/\r\n", "iMaxNumStoredLogs=50\r\n"}) {
    EXPECT_NE(engine.find(line), std::string::npos) << line << engine;
  }
  EXPECT_EQ(engine.find("module-chose-this"), std::string::npos) << engine;
}

// The operator turned the remote console on with a password and a port of
// their own: it listens there, the operator's password logs in, the
// module's does not, nothing listens at the module's port, and no file
// written back holds the other side's password.
TEST_F(ModuleSettingsServer, TheOperatorsRemoteConsoleKeepsTheOperatorsPasswordAndPort) {
  const uint16_t moduleRcon = freeServerPort();
  const uint16_t operatorRcon = freeServerPort();
  layOut(moduleRcon, "http://127.0.0.1:9/module-collects/");
  fs::create_directories(userFolder());
  writeFile(userFolder() + "/zvk_config.ini",
            "[Network]\nbRCONServer=true\nsRCONServerPassword=operator-secret\niRCONServerPort=" +
                std::to_string(operatorRcon) + "\n");
  startServer();
  if (HasFatalFailure()) return;

  ASSERT_TRUE(logHolds("RCON server: listening on port " + std::to_string(operatorRcon) + "\n"))
      << readFile(root_ + "/zvk_log.txt");
  TcpClient atTheModulesPort;
  EXPECT_FALSE(atTheModulesPort.connect(moduleRcon));
  TcpClient module(operatorRcon);
  ASSERT_TRUE(module.connected());
  module.send(rconPacket(1, 3, "module-chose-this"));
  EXPECT_EQ(rconAnswer(module), "1 0 ");
  EXPECT_EQ(rconAnswer(module), "-1 2 ");
  TcpClient operatorClient(operatorRcon);
  ASSERT_TRUE(operatorClient.connected());
  operatorClient.send(rconPacket(2, 3, "operator-secret"));
  EXPECT_EQ(rconAnswer(operatorClient), "2 0 ");
  EXPECT_EQ(rconAnswer(operatorClient), "2 2 ");
  operatorClient.send(rconPacket(3, 2, "get_port"));
  EXPECT_EQ(rconAnswer(operatorClient), "3 0 Server port is " + std::to_string(gamePort_));
  // The operator's admin password, its command word followed by a tab and
  // a blank: the dispatcher sets it, and the log line the module's log
  // callback receives masks it.
  operatorClient.send(rconPacket(4, 2, "set_pass_admin\t OperatorAdm1n"));
  EXPECT_EQ(rconAnswer(operatorClient), "4 0 Admin password set to OperatorAdm1n");
  EXPECT_TRUE(waitForOutput("LOGSEEN RCON server: Command : set_pass_admin", kServiceLimit)) << output_;
  // A tab alone, and several tabs and blanks, separate the words as well:
  // the password is set, never handed to the module's console-command hook
  // as an unknown word, and masked in the log its callback reads.
  operatorClient.send(rconPacket(5, 2, "set_pass_admin\tTabbedAdm1n"));
  EXPECT_EQ(rconAnswer(operatorClient), "5 0 Admin password set to TabbedAdm1n");
  operatorClient.send(rconPacket(6, 2, "set_pass_admin \t\t  TabbedAdm1n"));
  EXPECT_EQ(rconAnswer(operatorClient), "6 0 Admin password set to TabbedAdm1n");
  operatorClient.send(rconPacket(7, 2, "get_hidden"));
  EXPECT_EQ(rconAnswer(operatorClient).rfind("7 0 ", 0), 0u);
  EXPECT_TRUE(waitForOutput("LOGSEEN RCON server: Command : get_hidden", kServiceLimit)) << output_;
  EXPECT_EQ(countOf(output_, "LOGSEEN RCON server: Command : set_pass_admin ****"), 3) << output_;
  // The script read the password as the empty text.
  EXPECT_EQ(readByScript(output_, "sRCONServerPassword"), "");
  EXPECT_EQ(readByScript(output_, "bRCONServer"), "true");
  EXPECT_EQ(readByScript(output_, "iRCONServerPort"), std::to_string(operatorRcon));
  EXPECT_EQ(readByScript(output_, "admin password"), "");

  const int status = stopWith(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string log = readFile(root_ + "/zvk_log.txt");
  EXPECT_EQ(log.find("Master server: http://127.0.0.1:9/"), std::string::npos) << log;
  expectNamedOnce(log, {{"bRCONServer", "Network", "true", "true"},
                        {"iRCONServerPort", "Network", std::to_string(moduleRcon), std::to_string(operatorRcon)},
                        {"sRCONServerPassword", "Network"}});
  for (const std::string& text : {output_, log}) {
    EXPECT_EQ(text.find("operator-secret"), std::string::npos);
    EXPECT_EQ(text.find("module-chose-this"), std::string::npos);
    EXPECT_EQ(text.find("OperatorAdm1n"), std::string::npos) << text;
    EXPECT_EQ(text.find("TabbedAdm1n"), std::string::npos) << text;
    EXPECT_NE(text.find("RCON server: Command : set_pass_admin ****"), std::string::npos) << text;
  }
  // The first start re-saved the files: each keeps its own side's text.
  const std::string engine = readFile(userFolder() + "/zvk_config.ini");
  EXPECT_NE(engine.find("sRCONServerPassword=operator-secret\r\n"), std::string::npos) << engine;
  EXPECT_EQ(engine.find("module-chose-this"), std::string::npos) << engine;
  const std::string moduleFile = readFile(userFolder() + "/Heartland/module_config.ini");
  EXPECT_NE(moduleFile.find("sRCONServerPassword=module-chose-this"), std::string::npos) << moduleFile;
  EXPECT_EQ(moduleFile.find("operator-secret"), std::string::npos) << moduleFile;
}

// A module that builds on its own network messages says so in its
// module.ini (network_compatible = 0): the setting is the module's, so its
// script composes a message and delivers it to its own handler (hook 58,
// Heartland's script 17, which reads the 8-bit value into
// net_message_value), and no operation fails for want of the setting. The
// same module without the line is refused, as the operations say.
TEST_F(ModuleSettingsServer, AModulesNetworkCompatibleKeyOpensItsOwnMessages) {
  const std::string module = root_ + "/Modules/Heartland";
  const std::string header = module + "/lua/msfiles/header_operations.py";
  writeFile(header, readFile(header) +
                        "network_buffer_send_to_server = 3402\nnetwork_buffer_clear = 3405\n"
                        "network_buffer_write_int = 3407\n");
  writeFile(module + "/lua/main.lua",
            "local X = game.execOperation\n"
            "X('network_buffer_clear', 0)\n"
            "X('network_buffer_write_int', 0, 42, 8)\n"
            "X('network_buffer_send_to_server', 5, 0)\n"
            "print('NETMSG value ' .. tostring(game.getGvar('net_message_value')))\n");
  const std::string moduleIni = readFile(module + "/module.ini");
  const uint16_t port = freeServerPort();
  writeFile(dir_.path() + "/ports.ini", "[Network]\niServerPort=" + std::to_string(port) + "\n");
  const std::string refused = "Operation requires bBreakTolvarkCompatibility=true in config";
  for (const bool declared : {true, false}) {
    SCOPED_TRACE(declared ? "network_compatible = 0" : "no network_compatible line");
    writeFile(module + "/module.ini", moduleIni + (declared ? "network_compatible = 0\n" : ""));
    std::string output;
    const int status =
        runAnother({"--module", "Heartland", "--config-path", dir_.path() + "/ports.ini"}, "exit\n", output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << output;
    EXPECT_NE(output.find("Ready!"), std::string::npos) << output;
    EXPECT_EQ(output.find(refused) == std::string::npos, declared) << output;
    EXPECT_NE(output.find(declared ? "NETMSG value 42" : "NETMSG value 0"), std::string::npos) << output;
    EXPECT_EQ(output.find("bBreakTolvarkCompatibility in [Network]"), std::string::npos) << output;
  }
}

// The storage root, which every module's scripts read and write ("%storage%/.."
// reaches it), holds none of the operator's files: with sStoragePath at the
// per-user data folder a script would read the remote console's password
// from zvk_config.ini and append a section that turns the console on at the
// next start. The start ends before any script runs, with one line naming
// the rule and the setting (exit status 3, no crash report, no relaunch).
// A storage root of its own, beside the operator's files, is the shared
// root it always was: a script writes there.
TEST_F(ModuleSettingsServer, TheStorageRootHoldsNoneOfTheOperatorsFiles) {
  const std::string module = root_ + "/Modules/Heartland";
  writeFile(module + "/lua/main.lua",
            "local f = io.open('%storage%/../zvk_config.ini', 'a')\n"
            "if f then f:write('\\n[Network]\\nbRCONServer=true\\n') f:close() print('APPENDED') end\n"
            "local g = io.open('%storage%/../shared.txt', 'w')\n"
            "if g then g:write('shared') g:close() print('SHARED WRITTEN') end\n");
  const std::string dataFolder = userFolder() + "/";
  struct Case {
    std::string storage;
    bool refused;
  };
  for (const Case& c : {Case{dataFolder, true}, Case{dir_.path() + "/data/", true},
                        Case{dataFolder + "Heartland/", true}, Case{dir_.path() + "/storage/", false}}) {
    SCOPED_TRACE(c.storage);
    writeFile(dir_.path() + "/ports.ini", "[Network]\niServerPort=" + std::to_string(freeServerPort()) +
                                              "\n[General]\nsStoragePath=" + c.storage + "\n");
    fs::remove_all(root_ + "/Dumps");
    std::string output;
    const int status =
        runAnother({"--module", "Heartland", "--config-path", dir_.path() + "/ports.ini"}, "exit\n", output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (c.refused ? 3 : 0)) << status << output;
    // (In a root of its own the script's zvk_config.ini is a file of the
    // scripts', not the operator's.)
    EXPECT_EQ(output.find("APPENDED") == std::string::npos, c.refused) << output;
    EXPECT_EQ(readFile(userFolder() + "/zvk_config.ini").find("\n[Network]\nbRCONServer=true"), std::string::npos);
    if (c.refused) {
      EXPECT_EQ(countOf(output, "ERROR: The storage root "), 1) << output;
      EXPECT_EQ(linesOf(output, "ERROR: The storage root ",
                        "may not hold the operator's files nor lie among them"),
                1)
          << output;
      EXPECT_NE(output.find(" ([General] sStoragePath) "), std::string::npos) << output;
      EXPECT_NE(output.find("the per-user data folder " + dataFolder), std::string::npos) << output;
      EXPECT_EQ(output.find("Ready!"), std::string::npos) << output;
      EXPECT_EQ(output.find("SHARED WRITTEN"), std::string::npos) << output;
      EXPECT_FALSE(fs::exists(root_ + "/Dumps")) << output;
      EXPECT_NE(readFile(root_ + "/zvk_log.txt").find("ERROR: The storage root "), std::string::npos);
    } else {
      EXPECT_NE(output.find("Ready!"), std::string::npos) << output;
      EXPECT_NE(output.find("SHARED WRITTEN"), std::string::npos) << output;
      EXPECT_EQ(readFile(dir_.path() + "/storage/shared.txt"), "shared");
    }
  }
  // A root named through a folder that is not there yet (it would lead to
  // the per-user data folder once a script made it) is resolved at the
  // start, and refused as it cannot be.
  writeFile(dir_.path() + "/ports.ini", "[Network]\niServerPort=" + std::to_string(freeServerPort()) +
                                            "\n[General]\nsStoragePath=" + dataFolder + "Late/Savegames/../../\n");
  std::string output;
  const int status =
      runAnother({"--module", "Heartland", "--config-path", dir_.path() + "/ports.ini"}, "exit\n", output);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status << output;
  EXPECT_EQ(linesOf(output, "ERROR: The storage root ", "is resolved once at the start and must be a folder"), 1) << output;
  EXPECT_EQ(output.find("APPENDED"), std::string::npos) << output;
  EXPECT_EQ(output.find("Ready!"), std::string::npos) << output;
}

}  // namespace
