// The status answer and the remote console of the server program as a user
// runs it: a configuration file that turns them on, the console's start,
// curl's view of the answer, an RCON client's command, and netclient's OGP
// probe.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/sockets.h"
#include "support/free_port.h"
#include "support/server_process.h"
#include "support/tcp_client.h"

namespace {

// How long a test waits for a service of the server it started: only a
// guard against a hang, never reached on a working server however busy the
// machine is.
constexpr auto kQueriesServiceLimit = std::chrono::seconds(60);

bool queriesBefore(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::steady_clock::now() < deadline;
}

class ServerQueries : public ServerFolderTest {
 protected:
  // Starts the server with the extra configuration and its network.
  void startWith(const std::string& settings) {
    const std::string path = dir_.path() + "/queries.ini";
    std::ofstream(path) << "[Network]\n" << settings;
    start({"--module", "Heartland", "--config-path", path});
    ASSERT_TRUE(waitForOutput("Input: ")) << output_;
    send("start\n");
    ASSERT_TRUE(waitForOutput("Starting mission...")) << output_;
  }
  // The status answer once the listener is up (the network starts a moment
  // after the console's start).
  std::string statusAnswer(uint16_t port) {
    const auto deadline = std::chrono::steady_clock::now() + kQueriesServiceLimit;
    while (queriesBefore(deadline)) {
      TcpClient client;
      if (client.connect(port)) return client.receiveAll();
      platform::sleepMillis(10);
    }
    return "";
  }
  // Waits until the game port is open: the server's own player is
  // connected once the network has started (the console's start opens it a
  // moment later). The console output read meanwhile is dropped.
  void waitForGamePort() {
    const auto deadline = std::chrono::steady_clock::now() + kQueriesServiceLimit;
    while (queriesBefore(deadline) && output_.find(" - Clients: 1\n") == std::string::npos) {
      send("stats\n");
      ASSERT_TRUE(waitForOutput(" - Packet No: ")) << output_;
      if (output_.find(" - Clients: 1\n") == std::string::npos) {
        output_.clear();
        platform::sleepMillis(20);
      }
    }
    ASSERT_NE(output_.find(" - Clients: 1\n"), std::string::npos) << output_;
    output_.clear();
  }
  // Waits until the engine log says the service listens: the text, then the
  // port and a line end.
  bool waitForListening(const std::string& text, uint16_t port) {
    const std::string line = text + std::to_string(port) + "\n";
    const auto deadline = std::chrono::steady_clock::now() + kQueriesServiceLimit;
    while (queriesBefore(deadline)) {
      if (readFile(root_ + "/zvk_log.txt").find(line) != std::string::npos) return true;
      platform::sleepMillis(20);
    }
    return false;
  }
};

TEST_F(ServerQueries, CurlSeesTheDocumentAndAnRconClientRunsCommands) {
  const uint16_t game = freeServerPort();
  const uint16_t rcon = freeServerPort();
  startWith("bHttpServerQueries = true\niServerPort = " + std::to_string(game) +
            "\nbRCONServer = true\niRCONServerPort = " + std::to_string(rcon) +
            "\nsRCONServerPassword = letmein\n");

  const std::string answer = statusAnswer(game);
  ASSERT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("\r\nContent-Type: text/xml; charset=utf-8\r\n"), std::string::npos);
  const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
  EXPECT_NE(answer.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"),
            std::string::npos);
  for (const char* line :
       {"    <ModuleName>Heartland</ModuleName>\n", "    <HasPassword>No</HasPassword>\n",
        "    <IsDedicated>Yes</IsDedicated>\n", "    <YOT>5.1146.0</YOT>\n",
        "    <ModuleSetting0>1</ModuleSetting0>\n"
        "    <ModuleSetting1>90</ModuleSetting1>\n</ServerStats>\n"}) {
    EXPECT_NE(body.find(line), std::string::npos) << line << body;
  }

  ASSERT_TRUE(waitForListening("RCON server: listening on port ", rcon))
      << readFile(root_ + "/zvk_log.txt");
  TcpClient admin(rcon);
  ASSERT_TRUE(admin.connected()) << readFile(root_ + "/zvk_log.txt");
  admin.send(rconPacket(1, 3, "letmein"));
  EXPECT_EQ(rconAnswer(admin), "1 0 ");
  EXPECT_EQ(rconAnswer(admin), "1 2 ");
  admin.send(rconPacket(2, 2, "get_port"));
  EXPECT_EQ(rconAnswer(admin), "2 0 Server port is " + std::to_string(game));
  admin.send(rconPacket(3, 2, "set_pass abc"));
  EXPECT_EQ(rconAnswer(admin), "3 0 Game password set to abc");

  // The next pass's answer shows the password.
  std::string again;
  const auto deadline = std::chrono::steady_clock::now() + kQueriesServiceLimit;
  while (queriesBefore(deadline)) {
    again = statusAnswer(game);
    if (again.find("<HasPassword>Yes</HasPassword>") != std::string::npos) break;
  }
  EXPECT_NE(again.find("<HasPassword>Yes</HasPassword>"), std::string::npos) << again;

  const int status = stopWith(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string log = readFile(root_ + "/zvk_log.txt");
  EXPECT_NE(log.find("RCON server: listening on port " + std::to_string(rcon)), std::string::npos);
  EXPECT_NE(log.find("RCON server: Auth request: Accepted"), std::string::npos);
  EXPECT_NE(log.find("RCON server: Command : get_port"), std::string::npos);
  EXPECT_NE(log.find("RCON server: Command : set_pass ****"), std::string::npos);
  EXPECT_NE(log.find("RCON server: stopped listening"), std::string::npos);
  EXPECT_EQ(log.find("letmein"), std::string::npos);
  EXPECT_EQ(log.find("abc"), std::string::npos);
}

TEST_F(ServerQueries, WithoutTheSettingsNothingListensOnTcp) {
  const uint16_t game = freeServerPort();
  startWith("iServerPort = " + std::to_string(game) + "\n");
  waitForGamePort();
  TcpClient client;
  EXPECT_FALSE(client.connect(game));
  const int status = stopWith(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(readFile(root_ + "/zvk_log.txt").find("RCON server"), std::string::npos);
}

// Runs tools/netclient with the arguments; its exit status and standard
// output ("" and -1 when the tool is not built).
std::pair<int, std::string> queriesRunNetclient(const std::string& folder,
                                                 std::vector<std::string> args) {
  const std::string tool =
      (std::filesystem::path(TOLVARK_BINARY_DIR) / "tools" / "netclient").string();
  if (!std::filesystem::exists(tool)) return {-1, ""};
  args.insert(args.begin(), tool);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string outPath = folder + "/netclient_out.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int status = -1;
  pid_t pid = -1;
  if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int wait = 0;
    waitpid(pid, &wait, 0);
    status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128;
  }
  posix_spawn_file_actions_destroy(&actions);
  return {status, readFile(outPath)};
}

TEST_F(ServerQueries, NetclientsOgpProbeReadsTheServersNameModulePortAndSlots) {
  const uint16_t game = freeServerPort();
  const uint16_t ogp = freeServerPort();
  startWith("iServerPort = " + std::to_string(game) + "\nbOGPServer = true\niOGPServerPort = " +
            std::to_string(ogp) + "\n");
  send("set_server_name Probe_Hall\n");
  ASSERT_TRUE(waitForOutput("Server name set to Probe_Hall")) << output_;
  send("set_max_players 12 12\n");
  ASSERT_TRUE(waitForOutput("players set to 12 and 12")) << output_;
  // The answers are built from a snapshot taken once a second: wait until
  // it holds the new name.
  const std::string expected = "ogp: challenge answered\n"
                               "ogp: server \"Probe_Hall\", module \"Heartland\", game port " +
                               std::to_string(game) + "\nogp: players 0 of 12\n";
  std::pair<int, std::string> probe;
  const auto deadline = std::chrono::steady_clock::now() + kQueriesServiceLimit;
  while (queriesBefore(deadline)) {
    probe = queriesRunNetclient(dir_.path(), {"--ogp", "--port", std::to_string(ogp)});
    if (probe.first == -1 || probe.second == expected) break;
    platform::sleepMillis(500);
  }
  if (probe.first == -1) GTEST_SKIP() << "tools/netclient is not built";
  EXPECT_EQ(probe.first, 0);
  EXPECT_EQ(probe.second, expected);

  // Nothing answers on a port without an OGP server.
  const std::pair<int, std::string> silent = queriesRunNetclient(
      dir_.path(), {"--ogp", "--port", std::to_string(freeServerPort()), "--seconds", "0.3"});
  EXPECT_EQ(silent.first, 1);
  EXPECT_EQ(silent.second, "");
  stopWith(SIGTERM);
}

// A module script names the ban list file through a symbolic link its
// module ships (lua/link_markers, to a folder outside the server's) and
// bans the first player who chats: the command is refused, and the ban
// line goes to the ban list file inside the server's folder.
TEST_F(ServerQueries, AScriptsBanListFileThroughALinkOutIsRefused) {
  const std::string markers = dir_.path() + "/markers";
  std::filesystem::create_directories(markers);
  const std::string lua = root_ + "/Modules/Heartland/lua";
  std::filesystem::create_directory_symlink(markers, lua + "/link_markers");
  writeFile(lua + "/msfiles/header_operations.py",
            readFile(lua + "/msfiles/header_operations.py") + "server_run_console_command = 3514\nban_player = 466\n");
  std::string script = readFile(std::string(TOLVARK_TEST_DATA_DIR) + "/lua_repro/write_outside_via_ban_list.lua");
  const std::string module = "Modules/BanOut/";
  script.replace(script.find(module), module.size(), "Modules/Heartland/");
  writeFile(lua + "/main.lua", script);
  const uint16_t game = freeServerPort();
  startWith("iServerPort = " + std::to_string(game) + "\n");
  EXPECT_NE(output_.find("BANOUT|set_server_ban_list_file Modules/Heartland/lua/link_markers/"
                         "any_name_the_script_picks.conf|Input is not correct"),
            std::string::npos)
      << output_;
  // A client joins and chats until the script has banned it (the first
  // tries may come before the network listens).
  const auto deadline = std::chrono::steady_clock::now() + kQueriesServiceLimit;
  while (queriesBefore(deadline) && output_.find("BANOUT|ban of player") == std::string::npos) {
    const std::pair<int, std::string> client = queriesRunNetclient(
        dir_.path(), {"--port", std::to_string(game), "--seconds", "3", "--join", "Mallory", "--chat", "hello",
                      "--module-folder", root_ + "/Modules/Heartland"});
    if (client.first == -1) GTEST_SKIP() << "tools/netclient is not built";
    waitForOutput("BANOUT|ban of player", std::chrono::seconds(1));
  }
  ASSERT_NE(output_.find("BANOUT|ban of player 1: true"), std::string::npos) << output_;
  stopWith(SIGTERM);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(markers), std::filesystem::directory_iterator()), 0);
  EXPECT_NE(readFile(root_ + "/ban_list.txt").find("Mallory is banned permanently"), std::string::npos);
}

// Once the game port is open, set_port is refused: the port told by
// get_port and by the OGP answer is the one in use (here the one the
// system picked for iServerPort 0).
TEST_F(ServerQueries, SetPortOnceTheGamePortIsOpenIsRefusedAndThePortInUseIsTold) {
  const uint16_t ogp = freeServerPort();
  const uint16_t other = freeServerPort();
  startWith("iServerPort = 0\nbOGPServer = true\niOGPServerPort = " + std::to_string(ogp) + "\n");
  waitForGamePort();
  send("set_port " + std::to_string(other) + "\nget_port\nget_server_name\n");
  ASSERT_TRUE(waitForOutput("Server name is ")) << output_;
  EXPECT_NE(output_.find("Port can only be set before a mission is started.\n"), std::string::npos) << output_;
  const size_t found = output_.find("Server port is ");
  ASSERT_NE(found, std::string::npos) << output_;
  const size_t at = found + 15;
  const std::string port = output_.substr(at, output_.find('\n', at) - at);
  EXPECT_NE(port, "0");
  EXPECT_NE(port, std::to_string(other));
  // The server holds that UDP port.
  platform::SocketAddress any;
  any.port = static_cast<uint16_t>(std::stoi(port));
  const platform::SocketHandle probeSocket = platform::openUdpSocket();
  EXPECT_FALSE(platform::bindSocket(probeSocket, any));
  platform::closeSocket(probeSocket);

  const std::string expected = "game port " + port + "\n";
  std::pair<int, std::string> probe;
  const auto deadline = std::chrono::steady_clock::now() + kQueriesServiceLimit;
  while (queriesBefore(deadline)) {
    probe = queriesRunNetclient(dir_.path(), {"--ogp", "--port", std::to_string(ogp)});
    if (probe.first == -1 || probe.second.find(expected) != std::string::npos) break;
    platform::sleepMillis(500);
  }
  stopWith(SIGTERM);
  if (probe.first == -1) GTEST_SKIP() << "tools/netclient is not built";
  EXPECT_NE(probe.second.find(expected), std::string::npos) << probe.second;
}

}  // namespace

namespace {

// The soft descriptor limit of a running process, as the kernel tells it
// (/proc/<pid>/limits); 0 when it cannot be read.
long queriesOpenFileLimit(pid_t pid) {
  std::istringstream limits(readFile("/proc/" + std::to_string(pid) + "/limits"));
  std::string line;
  while (std::getline(limits, line)) {
    if (line.rfind("Max open files", 0) != 0) continue;
    std::istringstream fields(line.substr(std::string("Max open files").size()));
    long soft = 0;
    fields >> soft;
    return soft;
  }
  return 0;
}

// The descriptors a running process holds open now (/proc/<pid>/fd).
long queriesOpenDescriptors(pid_t pid) {
  long count = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
       !error && it != end; it.increment(error))
    ++count;
  return count;
}

// The reproducer that opens its storage file until io.open fails, and one
// that does the same with SQLite databases (each in write-ahead-log mode,
// which keeps three files open), then opens files until that fails.
const char kQueriesDatabasesKept[] =
    "local sqlite3 = require('lsqlite3')\n"
    "keptDatabases = {}\n"
    "local n, files = 0, 0\n"
    "while n < 100000 do\n"
    "  local db = sqlite3.open('%storage%kept' .. n .. '.sqlite')\n"
    "  if not db or db:exec('PRAGMA journal_mode=WAL; CREATE TABLE IF NOT EXISTS t(x); "
    "INSERT INTO t VALUES (1)') ~= sqlite3.OK then break end\n"
    "  n = n + 1 keptDatabases[n] = db\n"
    "end\n"
    "keptFiles = {}\n"
    "local f0 = io.open('%storage%f.txt', 'w') if f0 then f0:write('x') f0:close() end\n"
    "local err\n"
    "while true do\n"
    "  local f, e = io.open('%storage%f.txt', 'r')\n"
    "  if not f then err = e break end\n"
    "  files = files + 1 keptFiles[files] = f\n"
    "end\n"
    "print('SQLFD kept', n, 'databases and', files, 'files; then:', err)\n";

}  // namespace

// A script that keeps every descriptor it can open (files, or databases and
// files) under a lowered descriptor limit: its opens fail with the cap's
// reason once all scripts hold the cap (the limit less the server's reserve
// of 256), and the server, with its reserve, is ready, answers the console,
// the status answer and the remote console, and exits with 0.
TEST_F(ServerQueries, AScriptKeepingEveryFileItCanOpenLeavesTheServersReserve) {
  const struct {
    const char* name;
    std::string script;
    std::string kept;  // what the script prints before its count (print's tab as the console shows it)
  } variants[] = {
      {"files", readFile(std::string(TOLVARK_TEST_DATA_DIR) + "/lua_repro/fd_exhaust.lua"), "FDEX kept     "},
      {"databases", kQueriesDatabasesKept, "SQLFD kept     "},
  };
  openFileLimit_ = 512;
  for (const auto& variant : variants) {
    SCOPED_TRACE(variant.name);
    ASSERT_FALSE(variant.script.empty());
    writeFile(root_ + "/Modules/Heartland/lua/main.lua", variant.script);
    output_.clear();
    const uint16_t game = freeServerPort();
    const uint16_t rcon = freeServerPort();
    startWith("bHttpServerQueries = true\niServerPort = " + std::to_string(game) +
              "\nbRCONServer = true\niRCONServerPort = " + std::to_string(rcon) +
              "\nsRCONServerPassword = letmein\n");
    if (HasFatalFailure()) return;
    // The cap, from the kernel's figure for the running server.
    const long limit = queriesOpenFileLimit(pid_);
    ASSERT_EQ(limit, 512);
    const long cap = std::min(1024L, limit - 256);
    const size_t at = output_.find(variant.kept);
    ASSERT_NE(at, std::string::npos) << output_;
    const std::string line = output_.substr(at, output_.find('\n', at) - at);
    EXPECT_NE(line.find("scripts hold " + std::to_string(cap) + " open files, the most they may"),
              std::string::npos)
        << line;
    if (std::string(variant.name) == "files") {
      EXPECT_EQ(line.rfind(variant.kept + std::to_string(cap) + " ", 0), 0u) << line;
    }
    // The reserve is there: far more than the server's own files and
    // connections stay free below the limit.
    EXPECT_LE(queriesOpenDescriptors(pid_), limit - 200) << line;

    const std::string answer = statusAnswer(game);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    ASSERT_TRUE(waitForListening("RCON server: listening on port ", rcon)) << readFile(root_ + "/zvk_log.txt");
    TcpClient admin(rcon);
    ASSERT_TRUE(admin.connected());
    admin.send(rconPacket(1, 3, "letmein"));
    EXPECT_EQ(rconAnswer(admin), "1 0 ");
    EXPECT_EQ(rconAnswer(admin), "1 2 ");
    admin.send(rconPacket(2, 2, "get_port"));
    EXPECT_EQ(rconAnswer(admin), "2 0 Server port is " + std::to_string(game));
    admin.close();

    output_.clear();
    send("stats\n");
    EXPECT_TRUE(waitForOutput(" - Parties: ")) << output_;
    send("exit\n");
    const int status = waitForExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << output_;
    EXPECT_EQ(output_.find("ERROR"), std::string::npos) << output_;
  }
}
