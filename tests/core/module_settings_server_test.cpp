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

}  // namespace
