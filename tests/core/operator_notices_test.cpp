// What the operator is told when the server does not get what it was asked
// for, on the console and in the log alike: a --module name not taken, a
// --config-path file that cannot be read (a relative one is taken from the
// folder the server was started in), a port already in use, a service that
// does not start, a main.lua that does not run, a savegame that cannot be
// loaded. And the process keeps its program name for pgrep and top.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/sockets.h"
#include "support/server_process.h"

namespace fs = std::filesystem;

namespace {

// A socket of the test bound on a port of every address (and listening,
// for TCP), so that the server's bind on the same port fails for certain.
class NoticesHeldPort {
 public:
  // port 0: the system picks one.
  NoticesHeldPort(bool tcp, uint16_t port = 0) {
    socket_ = tcp ? platform::openTcpSocket() : platform::openUdpSocket();
    platform::SocketAddress any;
    any.port = port;
    if (!platform::bindSocket(socket_, any) || (tcp && !platform::listenSocket(socket_))) return;
    platform::SocketAddress bound;
    if (platform::localAddress(socket_, bound)) port_ = bound.port;
  }
  ~NoticesHeldPort() { platform::closeSocket(socket_); }
  NoticesHeldPort(const NoticesHeldPort&) = delete;
  NoticesHeldPort& operator=(const NoticesHeldPort&) = delete;

  // 0 when the socket could not be bound.
  uint16_t port() const { return port_; }
  std::string text() const { return std::to_string(port_); }

 private:
  platform::SocketHandle socket_ = platform::kInvalidSocket;
  uint16_t port_ = 0;
};

class OperatorNotices : public ServerFolderTest {
 protected:
  std::string log() { return readFile(root_ + "/zvk_log.txt"); }

  // Writes the configuration file (relative to the start folder).
  void writeSettings(const std::string& name, const std::string& network) {
    writeFile(dir_.path() + "/" + name, "[Network]\n" + network);
  }

  // The line is on the console on a line of its own, and in the log.
  void expectToldOnBoth(const std::string& line) {
    EXPECT_NE(("\n" + output_).find("\n" + line + "\n"), std::string::npos) << line << "\nin:\n" << output_;
    EXPECT_NE(log().find(" - " + line + "\n"), std::string::npos) << line << "\nin:\n" << log();
  }

  void stopCleanly() {
    const int status = stopWith(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
};

TEST_F(OperatorNotices, AModuleNotTakenAndAnUnreadableConfigurationAreNamed) {
  fs::create_directories(root_ + "/Modules/Empty");
  // The relative path is read from the folder the server was started in,
  // not from the server's own folder (where a decoy waits).
  writeSettings("relative.ini", "iServerPort = 12345\n");
  writeFile(root_ + "/relative.ini", "[Network]\niServerPort = 23456\n");
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> lines;
    const char* port;
    bool restart;  // restarts once and asks again
  } runs[] = {
      {{"--module", "Nonexistent", "--config-path", "relative.ini"},
       {"WARNING: Module \"Nonexistent\" (--module) not taken: there is no folder Modules\\Nonexistent; "
        "module \"Heartland\" starts instead"},
       "12345",
       true},
      {{"--module", "Empty", "--config-path", "missing.ini"},
       {"WARNING: Module \"Empty\" (--module) not taken: Modules\\Empty\\module.ini is missing; module "
        "\"Heartland\" starts instead",
        "WARNING: Configuration file " + dir_.path() +
            "/missing.ini (--config-path) cannot be read: No such file or directory; its settings are not "
            "used"},
       "7240",
       false},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.args[1]);
    output_.clear();
    start(run.args);
    ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
    send("get_module\nget_port\nget_server_name\n");
    ASSERT_TRUE(waitForOutput("Server name is ")) << output_;
    EXPECT_NE(output_.find("Current module: Heartland\n"), std::string::npos) << output_;
    EXPECT_NE(output_.find(std::string("Server port is ") + run.port + "\n"), std::string::npos) << output_;
    // Said before the loading starts.
    EXPECT_EQ(output_.rfind(run.lines.front(), 0), 0u) << output_;
    // Then the module that runs in its place, and why.
    EXPECT_NE(output_.find(run.lines.back() +
                           "\nRunning module \"Heartland\" (the module folder whose name sorts last)\nInitializing."),
              std::string::npos)
        << output_;
    if (run.restart) {
      // The restarted process starts in the server's folder: it is given
      // the file's full path.
      send("schedule_restart 0 1\n");
      ASSERT_TRUE(waitForOutput("Scheduled restart in 0 minutes 1 seconds\nInput: ")) << output_;
      output_.clear();
      ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
      send("get_port\nget_server_name\n");
      ASSERT_TRUE(waitForOutput("Server name is ")) << output_;
      EXPECT_NE(output_.find(std::string("Server port is ") + run.port + "\n"), std::string::npos) << output_;
      EXPECT_EQ(output_.find("--config-path"), std::string::npos) << output_;
    }
    stopCleanly();
    for (const std::string& line : run.lines) expectToldOnBoth(line);
  }
}

TEST_F(OperatorNotices, TheProcessKeepsTheProgramNameAndTheOtherThreadsTheirs) {
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  const std::string task = "/proc/" + std::to_string(pid_) + "/task";
  EXPECT_EQ(readFile("/proc/" + std::to_string(pid_) + "/comm"), "tolvark-server\n");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(task)) names.insert(readFile(entry.path().string() + "/comm"));
  // The engine log's writer thread (bThreadedLogger is on by default).
  EXPECT_EQ(names.count("Log Thread\n"), 1u);
  stopCleanly();
}

TEST_F(OperatorNotices, AGamePortInUseNamesThePortAndTheCause) {
  const NoticesHeldPort game(false);
  ASSERT_NE(game.port(), 0);
  writeSettings("taken.ini", "iServerPort = " + game.text() + "\n");
  start({"--module", "Heartland", "--config-path", "taken.ini"});
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  send("start\n");
  ASSERT_TRUE(waitForOutput("Quitting...\n")) << output_;
  const std::string line = "WARNING: Network server: error 10048 while binding socket: Address already in use (UDP port " +
                           game.text() + ")";
  EXPECT_NE(output_.find(line + "\nServer could not be started due to a network error. Quitting...\n"),
            std::string::npos)
      << output_;
  const int status = waitForExit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  expectToldOnBoth(line);
  expectToldOnBoth("Server could not be started due to a network error. Quitting...");
}

TEST_F(OperatorNotices, AServiceThatDoesNotStartIsSaidAndTheServerRunsOn) {
  // The status answer's TCP port is taken, the game's UDP port is free.
  NoticesHeldPort* status = nullptr;
  std::vector<std::unique_ptr<NoticesHeldPort>> held;
  for (int attempt = 0; attempt < 20 && status == nullptr; ++attempt) {
    auto tcp = std::make_unique<NoticesHeldPort>(true);
    const NoticesHeldPort udp(false, tcp->port());
    if (tcp->port() != 0 && udp.port() != 0) status = tcp.get();
    held.push_back(std::move(tcp));
  }
  ASSERT_NE(status, nullptr);
  const NoticesHeldPort rcon(true);
  const NoticesHeldPort ogp(false);
  ASSERT_NE(rcon.port(), 0);
  ASSERT_NE(ogp.port(), 0);
  const struct {
    std::string settings;
    std::vector<std::string> lines;
  } runs[] = {
      {"iServerPort = " + status->text() + "\nbHttpServerQueries = true\nbRCONServer = true\niRCONServerPort = " +
           rcon.text() + "\nsRCONServerPassword = letmein\nbOGPServer = true\niOGPServerPort = " + ogp.text() +
           "\n",
       {"WARNING: RCON server: error 10048 while binding socket: Address already in use (TCP port " + rcon.text() +
            ")",
        "WARNING: Status answer: error 10048 while binding socket: Address already in use (TCP port " +
            status->text() + ")",
        "WARNING: OGP server: error 10048 while binding socket: Address already in use (UDP port " + ogp.text() +
            ")"}},
      {"iServerPort = 0\nbRCONServer = true\nsRCONServerPassword =\n",
       {"WARNING: RCON server: no password set; not started"}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.lines.front());
    output_.clear();
    writeSettings("services.ini", run.settings);
    start({"--module", "Heartland", "--config-path", "services.ini"});
    ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
    send("start\n");
    // The prompt comes again below the lines.
    ASSERT_TRUE(waitForOutput(run.lines.back() + "\nInput: ")) << output_;
    send("get_server_name\n");
    ASSERT_TRUE(waitForOutput("Server name is ")) << output_;
    stopCleanly();
    for (const std::string& line : run.lines) expectToldOnBoth(line);
  }
}

TEST_F(OperatorNotices, AMainScriptThatDoesNotRunAndAMissingSavegameAreSaid) {
  writeFile(root_ + "/Modules/Heartland/lua/main.lua", "local x = 1\nend\n");
  start({"--module", "Heartland", "--load-game"});
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  stopCleanly();
  const std::string lua = "Lua error: Modules/Heartland/lua/main.lua:2: '<eof>' expected near 'end'";
  expectToldOnBoth(lua);
  const std::string savegame = "Unable to open savegame " + dir_.path() +
                               "/data\\Quellmark Tolvark YOT2\\Heartland\\Savegames\\sg00.sav: there is no "
                               "such file; a new game starts";
  expectToldOnBoth(savegame);
  // Both come among the loading's dots, each on a line of its own.
  EXPECT_EQ(output_.rfind("Running module \"Heartland\" (--module)\nInitializing.", 0), 0u) << output_;
}

}  // namespace
