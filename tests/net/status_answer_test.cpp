// The status answer: the document against bytes written by hand, the
// module's settings and replacement answer, and the service of connections
// on the loopback interface, by hand and through the running network.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/paths.h"
#include "campaign/game.h"
#include "module/ops/families.h"
#include "net/network_services.h"
#include "net/sockets.h"
#include "net/status_answer.h"
#include "platform/clock.h"
#include "platform/sockets.h"
#include "script/hook_scripts.h"
#include "script/opcodes.h"
#include "script/script_harness.h"
#include "script/text_registers.h"
#include "settings/config.h"
#include "settings/module_ini.h"
#include "support/free_port.h"
#include "support/tcp_client.h"

namespace {

using SH = ScriptHarness;

std::string statusHttp(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nVersion: HTTP/1.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The document of the fixture's server, written out by hand; settings are
// the ModuleSetting lines.
std::string statusFixtureBody(const std::string& hasPassword, const std::string& settings) {
  return "<ServerStats>\n"
         "    <Name>Mill &amp; &lt;Keep&gt;</Name>\n"
         "    <ModuleName>Heartland</ModuleName>\n"
         "    <MultiplayerVersionNo>1157</MultiplayerVersionNo>\n"
         "    <ModuleVersionNo>3</ModuleVersionNo>\n"
         "    <MapID>4</MapID>\n"
         "    <MapName></MapName>\n"
         "    <MapTypeID>2</MapTypeID>\n"
         "    <MapTypeName></MapTypeName>\n"
         "    <NumberOfActivePlayers>5</NumberOfActivePlayers>\n"
         "    <MaxNumberOfPlayers>20</MaxNumberOfPlayers>\n"
         "    <HasPassword>" +
         hasPassword +
         "</HasPassword>\n"
         "    <IsDedicated>Yes</IsDedicated>\n"
         "    <HasSteamAntiCheat>No</HasSteamAntiCheat>\n"
         "    <YOT>5.1146.0</YOT>\n" +
         settings + "</ServerStats>\n";
}

class StatusAnswer : public testing::Test {
 protected:
  void SetUp() override {
    resetNetworkState();
    savedModule_.assign(gModuleName);
    savedQueries_ = bHttpServerQueries;
    savedMultiplayer_ = gCompatibleMultiplayerVersionNo;
    savedVersion_ = gModuleVersion;
    gModuleName.assign("Heartland");
    gCompatibleMultiplayerVersionNo = 1157;
    gModuleVersion = 3;
    gNetServer.serverName.assign("Mill & <Keep>");
    gNetServer.currentMap = 4;
    gNetServer.currentMissionTemplate = 2;
    gNetServer.numConnected = 5;
  }
  void TearDown() override {
    for (int32_t& hook : gHookScripts) hook = -1;
    gGame = nullptr;
    resetNetworkState();
    gModuleName.assign(savedModule_);
    bHttpServerQueries = savedQueries_;
    gCompatibleMultiplayerVersionNo = savedMultiplayer_;
    gModuleVersion = savedVersion_;
  }
  // Binds the hook to a new script of the given statements.
  void bindHook(int32_t hook, const std::string& moduleText) {
    gHookScripts[hook] = harness_.addScript(gHookScriptNames[hook], moduleText);
  }
  // Heartland's option script: 1 for option 0, 90 for option 1, none after.
  void bindTwoOptions() {
    bindHook(kHookGetServerOption,
             SH::text({{op::store_script_param_2, SH::local(0)},
                       {op::try_begin},
                       {op::eq, SH::local(0), 0},
                       {op::assign, SH::reg(0), 1},
                       {op::set_trigger_result, 1},
                       {op::else_try},
                       {op::eq, SH::local(0), 1},
                       {op::assign, SH::reg(0), 90},
                       {op::set_trigger_result, 1},
                       {op::try_end}}));
  }

  ScriptHarness harness_;
  EngineString savedModule_;
  bool savedQueries_ = false;
  int32_t savedMultiplayer_ = 0;
  int32_t savedVersion_ = 0;
};

TEST_F(StatusAnswer, TheDocumentAndItsHeaderByteForByte) {
  // A hook the module lacks never sends what a register held before.
  gStringRegisters[0].assign("left over");
  EXPECT_EQ(buildServerStatsAnswer().str(), statusHttp(statusFixtureBody("No", "")));
  gNetServer.gamePassword.assign("abc");
  EXPECT_EQ(buildServerStatsAnswer().str(), statusHttp(statusFixtureBody("Yes", "")));
}

TEST_F(StatusAnswer, ModuleSettingsRunUntilTheFirstZeroResult) {
  bindTwoOptions();
  EXPECT_EQ(buildServerStatsAnswer().str(),
            statusHttp(statusFixtureBody("No",
                                         "    <ModuleSetting0>1</ModuleSetting0>\n"
                                         "    <ModuleSetting1>90</ModuleSetting1>\n")));

  // Register 0 is printed as a 64-bit number.
  bindHook(kHookGetServerOption,
           SH::text({{op::store_script_param_2, SH::local(0)},
                     {op::eq, SH::local(0), 0},
                     {op::assign, SH::reg(0), int64_t{-5000000000}},
                     {op::set_trigger_result, 1}}));
  EXPECT_EQ(buildServerStatsAnswer().str(),
            statusHttp(statusFixtureBody("No",
                                         "    <ModuleSetting0>-5000000000</ModuleSetting0>\n")));
}

TEST_F(StatusAnswer, AHookAnsweringEveryNumberStopsAtTheSettingCap) {
  bindHook(kHookGetServerOption,
           SH::text({{op::assign, SH::reg(0), 7}, {op::set_trigger_result, 1}}));
  const std::string answer = buildServerStatsAnswer().str();
  EXPECT_NE(answer.find("<ModuleSetting255>7</ModuleSetting255>"), std::string::npos);
  EXPECT_EQ(answer.find("<ModuleSetting256>"), std::string::npos);
}

TEST_F(StatusAnswer, AModuleAnswerReplacesEverythingOnlyWithAGameAndANonZeroResult) {
  installModuleOperationFamilies();
  gStringRegisters[3].assign("custom <answer>");
  bindHook(kHookGetServerInfo, SH::text({{op::set_result_string, 3}, {op::set_trigger_result, 1}}));
  // No game: the module's hook is not asked.
  EXPECT_EQ(buildServerStatsAnswer().str(), statusHttp(statusFixtureBody("No", "")));

  Game game;
  gGame = &game;
  EXPECT_EQ(buildServerStatsAnswer().str(), "custom <answer>");

  // A zero result leaves the document.
  bindHook(kHookGetServerInfo, SH::text({{op::set_result_string, 3}}));
  EXPECT_EQ(buildServerStatsAnswer().str(), statusHttp(statusFixtureBody("No", "")));
}

// The status listener on an ephemeral loopback port, served by hand: the
// test is the network thread (serveStatusClientsAt) and the main thread
// (prepareStatusAnswer).
class StatusService : public StatusAnswer {
 protected:
  void SetUp() override {
    StatusAnswer::SetUp();
    bHttpServerQueries = true;
    sockets_.tcp = platform::openTcpSocket();
    platform::SocketAddress local;
    local.ip[0] = 127;
    local.ip[3] = 1;
    ASSERT_TRUE(platform::bindSocket(sockets_.tcp, local));
    ASSERT_TRUE(platform::listenSocket(sockets_.tcp));
    ASSERT_TRUE(platform::setNonBlocking(sockets_.tcp));
    platform::localAddress(sockets_.tcp, local);
    port_ = local.port;
    gNetworkManager.sockets = &sockets_;
  }
  void TearDown() override {
    gNetworkManager.closeStatusClients();
    gNetworkManager.sockets = nullptr;
    closeServerSockets(sockets_);
    StatusAnswer::TearDown();
  }
  // One served pass at `now`: the ask, the main thread's answer, the
  // answers sent.
  void servedPass(double now) {
    gNetworkManager.serveStatusClientsAt(now);
    gNetworkManager.prepareStatusAnswer();
    gNetworkManager.serveStatusClientsAt(now);
  }
  // Waits until the listener holds n connections that were not taken yet.
  static void settle() { platform::sleepMillis(20); }

  ServerSockets sockets_;
  uint16_t port_ = 0;
};

// A client that sends nothing is answered a second after its accept, and
// closed at once after the answer.
TEST_F(StatusService, AClientThatSendsNothingIsAnsweredAfterASecondAndClosed) {
  TcpClient client(port_);
  ASSERT_TRUE(client.connected());
  settle();
  gNetworkManager.serveStatusClientsAt(5.0);
  EXPECT_EQ(gNetworkManager.statusClientCount, 1);
  EXPECT_EQ(gNetworkManager.statusAnswerWanted, 0);
  gNetworkManager.serveStatusClientsAt(5.9);
  EXPECT_EQ(gNetworkManager.statusAnswerWanted, 0);
  // A second after the accept: the main thread is asked for the answer.
  gNetworkManager.serveStatusClientsAt(6.0);
  EXPECT_EQ(gNetworkManager.statusAnswerWanted, 1);
  gNetworkManager.prepareStatusAnswer();
  EXPECT_EQ(gNetworkManager.statusAnswerWanted, 0);
  gNetworkManager.serveStatusClientsAt(6.01);
  // The whole answer, then the server's close; the slot is free at once.
  EXPECT_EQ(client.receiveAll(), statusHttp(statusFixtureBody("No", "")));
  EXPECT_EQ(gNetworkManager.statusClientCount, 0);
}

// A complete request is answered in the pass that accepts it while the
// answer is at most a second old; an older one is built anew first.
TEST_F(StatusService, ACompleteRequestIsAnsweredAtOnceWithTheAnswerOfTheLastSecond) {
  struct StatusFreshCase {
    double at;
    bool askedAgain;
  };
  for (const StatusFreshCase c : {StatusFreshCase{3.0, true}, StatusFreshCase{3.5, false},
                                  StatusFreshCase{4.0, false}, StatusFreshCase{4.2, true}}) {
    TcpClient client(port_);
    client.send(std::string("GET / HTTP/1.1\r\n\r\n"));
    settle();
    gNetworkManager.serveStatusClientsAt(c.at);
    EXPECT_EQ(gNetworkManager.statusAnswerWanted, c.askedAgain ? 1 : 0) << c.at;
    if (c.askedAgain) {
      EXPECT_EQ(gNetworkManager.statusClientCount, 1);
      gNetworkManager.prepareStatusAnswer();
      gNetworkManager.serveStatusClientsAt(c.at);
    }
    EXPECT_EQ(gNetworkManager.statusClientCount, 0) << c.at;
    EXPECT_EQ(client.receiveAll(), statusHttp(statusFixtureBody("No", ""))) << c.at;
  }
}

TEST_F(StatusService, TenSlotsAtOnceAndTheEleventhIsTakenOnceTheyAreAnswered) {
  // From eleven addresses (one address holds only two slots), each with a
  // complete request: none of the ten gives its slot to a newcomer.
  std::vector<std::unique_ptr<TcpClient>> clients;
  for (int i = 0; i < 11; ++i) {
    clients.push_back(std::make_unique<TcpClient>(port_, static_cast<uint8_t>(i + 1)));
    ASSERT_TRUE(clients.back()->connected());
    clients.back()->send(std::string("GET / HTTP/1.1\r\n\r\n"));
  }
  settle();
  gNetworkManager.serveStatusClientsAt(2.0);
  EXPECT_EQ(gNetworkManager.statusClientCount, 10);
  EXPECT_FALSE(clients[10]->readableNow());
  gNetworkManager.prepareStatusAnswer();
  gNetworkManager.serveStatusClientsAt(2.0);
  // Answered and closed: the slots are free.
  EXPECT_EQ(gNetworkManager.statusClientCount, 0);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(clients[static_cast<size_t>(i)]->receiveAll(),
              statusHttp(statusFixtureBody("No", "")));
  }
  gNetworkManager.serveStatusClientsAt(2.1);
  EXPECT_EQ(clients[10]->receiveAll(), statusHttp(statusFixtureBody("No", "")));
}

TEST_F(StatusService, ASlotClosesTenSecondsAfterItsAccept) {
  TcpClient client(port_);
  client.send(std::string("GET / HTTP/1.1\r\n\r\n"));
  settle();
  gNetworkManager.serveStatusClientsAt(2.0);  // accepted; no answer comes
  gNetworkManager.serveStatusClientsAt(11.9);
  EXPECT_EQ(gNetworkManager.statusClientCount, 1);
  gNetworkManager.serveStatusClientsAt(12.1);
  EXPECT_EQ(gNetworkManager.statusClientCount, 0);
  EXPECT_TRUE(client.closedByServer());
}

// Connections accepted at 2.0 and served no answer: those without a whole
// request head are closed past 2 s, the others stay.
TEST_F(StatusService, AConnectionWithoutACompleteRequestClosesAfterTwoSeconds) {
  struct StatusRequestCase {
    const char* first;
    const char* later;  // sent after the first look
    bool kept;
  };
  const StatusRequestCase cases[] = {
      {"", "", false},
      {"GET / HTTP/1.1\r\nHost: a\r\n", "", false},
      {"GET / HTTP/1.1\r\n\r", "", false},
      {"\r\n\r\r\r", "", false},
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", "", true},
      {"GET / HTTP/1.0\n\n", "", true},
      {"GET / HTTP/1.1\r\n", "\r\n", true},
      {"GET / HTTP/1.1\r\n\r", "\n", true},
  };
  std::vector<std::unique_ptr<TcpClient>> clients;
  for (const StatusRequestCase& c : cases) {
    clients.push_back(std::make_unique<TcpClient>(port_, static_cast<uint8_t>(clients.size() + 1)));
    clients.back()->send(std::string(c.first));
  }
  settle();
  gNetworkManager.serveStatusClientsAt(2.0);
  ASSERT_EQ(gNetworkManager.statusClientCount, 8);
  for (size_t i = 0; i < clients.size(); ++i) clients[i]->send(std::string(cases[i].later));
  settle();
  gNetworkManager.serveStatusClientsAt(3.9);
  EXPECT_EQ(gNetworkManager.statusClientCount, 8);
  gNetworkManager.serveStatusClientsAt(4.1);
  EXPECT_EQ(gNetworkManager.statusClientCount, 4);
  for (size_t i = 0; i < clients.size(); ++i) {
    if (!cases[i].kept) {
      EXPECT_TRUE(clients[i]->closedByServer()) << cases[i].first;
    }
  }
}

// Forty connections that send nothing, then a real request: from another
// address or the same one, it is answered in the first pass.
TEST_F(StatusService, FortyIdleConnectionsDoNotKeepARealRequestWaiting) {
  double start = 10.0;
  for (uint8_t realHost : {2, 1}) {
    std::vector<std::unique_ptr<TcpClient>> idle;
    for (int i = 0; i < 40; ++i) idle.push_back(std::make_unique<TcpClient>(port_, 1));
    TcpClient real(port_, realHost);
    real.send(std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    settle();
    start += 10.0;
    servedPass(start);
    EXPECT_LE(gNetworkManager.statusClientCount, 3);
    EXPECT_EQ(real.receiveAll(), statusHttp(statusFixtureBody("No", ""))) << int(realHost);
    // Those of the forty that are closed at once and those that go after 2 s.
    for (size_t i = 0; i + 2 < idle.size(); ++i) EXPECT_TRUE(idle[i]->closedByServer()) << i;
    servedPass(start + 2.1);
    EXPECT_EQ(gNetworkManager.statusClientCount, 0);
  }
}

// Thirty addresses each hold two connections that send nothing, and open a
// new one as soon as the server closes or answers one; a real request made
// after them is answered within 3 s of passes (the network thread passes
// whenever a connection waits; here every 0.3 s). With every slot taken, a
// newcomer takes the slot of the connection idle longest without a
// complete request once it has had a quarter of a second; one with a
// complete request keeps its slot.
TEST_F(StatusService, ThirtyAddressesHoldingIdleConnectionsDoNotKeepARealRequestOut) {
  std::vector<std::unique_ptr<TcpClient>> holders;
  for (int i = 0; i < 60; ++i) {
    holders.push_back(std::make_unique<TcpClient>(port_, static_cast<uint8_t>(2 + i / 2)));
    ASSERT_TRUE(holders.back()->connected());
  }
  TcpClient real(port_, 1);
  real.send(std::string("GET / HTTP/1.0\r\n\r\n"));
  std::string answer;
  int32_t passes = 0;
  for (double at = 10.0; at <= 13.0 && answer.empty(); at += 0.3) {
    servedPass(at);
    ++passes;
    if (real.readableNow()) answer = real.receiveAll();
    for (size_t i = 0; i < holders.size(); ++i) {
      if (holders[i]->readableNow()) {
        holders[i] = std::make_unique<TcpClient>(port_, static_cast<uint8_t>(2 + i / 2));
      }
    }
  }
  EXPECT_EQ(answer, statusHttp(statusFixtureBody("No", ""))) << passes << " passes";
}

// With every slot taken by idle connections, a newcomer takes one of an
// address that holds two before one of an address that holds one, however
// idle the latter.
TEST_F(StatusService, AnAddressHoldingTwoSlotsYieldsFirst) {
  std::vector<std::unique_ptr<TcpClient>> single;
  for (int i = 0; i < 6; ++i) single.push_back(std::make_unique<TcpClient>(port_, static_cast<uint8_t>(10 + i)));
  settle();
  gNetworkManager.serveStatusClientsAt(2.0);
  std::vector<std::unique_ptr<TcpClient>> pairs;
  for (int i = 0; i < 4; ++i) pairs.push_back(std::make_unique<TcpClient>(port_, static_cast<uint8_t>(20 + i / 2)));
  settle();
  gNetworkManager.serveStatusClientsAt(2.5);
  ASSERT_EQ(gNetworkManager.statusClientCount, 10);
  TcpClient newcomer(port_, 30);
  settle();
  gNetworkManager.serveStatusClientsAt(2.8);
  EXPECT_EQ(gNetworkManager.statusClientCount, 10);
  for (size_t i = 0; i < single.size(); ++i) EXPECT_FALSE(single[i]->readableNow()) << i;
  int32_t closed = 0;
  for (auto& p : pairs) closed += p->readableNow() ? 1 : 0;
  EXPECT_EQ(closed, 1);
}

// A connection accepted less than a quarter of a second ago keeps its slot
// from newcomers, so that its request, still on the way, is answered.
TEST_F(StatusService, AConnectionJustAcceptedKeepsItsSlotForItsRequest) {
  std::vector<std::unique_ptr<TcpClient>> early;
  for (int i = 0; i < 10; ++i) early.push_back(std::make_unique<TcpClient>(port_, static_cast<uint8_t>(10 + i)));
  settle();
  gNetworkManager.serveStatusClientsAt(2.0);
  ASSERT_EQ(gNetworkManager.statusClientCount, 10);
  TcpClient newcomer(port_, 30);
  newcomer.send(std::string("GET / HTTP/1.1\r\n\r\n"));
  settle();
  gNetworkManager.serveStatusClientsAt(2.2);
  int32_t closed = 0;
  for (auto& e : early) closed += e->readableNow() ? 1 : 0;
  EXPECT_EQ(closed, 0);
  // Its request comes: answered, though the newcomer waited meanwhile.
  early[3]->send(std::string("GET / HTTP/1.1\r\n\r\n"));
  settle();
  gNetworkManager.serveStatusClientsAt(2.24);
  gNetworkManager.prepareStatusAnswer();
  gNetworkManager.serveStatusClientsAt(2.24);
  EXPECT_EQ(early[3]->receiveAll(), statusHttp(statusFixtureBody("No", "")));
  gNetworkManager.serveStatusClientsAt(2.26);
  EXPECT_EQ(newcomer.receiveAll(), statusHttp(statusFixtureBody("No", "")));
}

TEST_F(StatusService, NothingIsAcceptedWithoutTheSetting) {
  bHttpServerQueries = false;
  TcpClient client(port_);
  settle();
  servedPass(3.0);
  EXPECT_EQ(gNetworkManager.statusClientCount, 0);
  EXPECT_EQ(gNetworkManager.statusAnswerWanted, 0);
}

// The main thread's part for a started network: the answer built when the
// network thread asks, as the frame step does. Stopped and joined, and the
// network stopped, on every way out of the test, a failed assertion too.
struct StatusFrameThread {
  std::atomic<bool> done{false};
  std::thread thread{[this] {
    while (!done.load()) {
      {
        std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
        gNetworkManager.prepareStatusAnswer();
      }
      platform::sleepMillis(10);
    }
  }};
  ~StatusFrameThread() {
    done.store(true);
    thread.join();
    stopNetworkThreads();
  }
};

// Through the started network: the network thread serves, and a thread of
// the test builds the answers as the frame step would.
TEST_F(StatusAnswer, FiftyClientsInBatchesOfTenGetTheSameWholeDocument) {
  bindTwoOptions();
  bHttpServerQueries = true;
  const EngineString savedAddress(sServerAddress);
  const int32_t savedPort = iServerPort;
  sServerAddress.assignCString("127.0.0.1");
  const uint16_t port = freeServerPort();
  ASSERT_NE(port, 0);
  iServerPort = port;
  initNetwork();
  ASSERT_TRUE(startNetworkServer());
  auto frames = std::make_unique<StatusFrameThread>();
  std::string first;
  for (int batch = 0; batch < 5; ++batch) {
    // From ten addresses: one address holds only two slots.
    // Each sends a whole request, as a browser or curl does: its slot then
    // waits for the answer however late the passes come on a busy machine.
    std::vector<std::unique_ptr<TcpClient>> clients;
    for (int i = 0; i < 10; ++i) {
      clients.push_back(std::make_unique<TcpClient>(port, static_cast<uint8_t>(i + 1)));
      ASSERT_TRUE(clients.back()->connected()) << batch << " " << i;
      ASSERT_TRUE(clients.back()->send(std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")));
    }
    for (std::unique_ptr<TcpClient>& client : clients) {
      const std::string answer = client->receiveAll();
      if (first.empty()) first = answer;
      EXPECT_EQ(answer, first) << batch;
    }
  }
  frames.reset();
  sServerAddress.assign(savedAddress);
  iServerPort = savedPort;
  const std::string body = first.substr(first.find("\r\n\r\n") + 4);
  EXPECT_NE(first.find("Content-Length: " + std::to_string(body.size()) + "\r\n"),
            std::string::npos);
  EXPECT_NE(body.find("    <ModuleSetting1>90</ModuleSetting1>\n</ServerStats>\n"),
            std::string::npos);
}


// Thirty addresses each keep two connections that send a whole request,
// read the answer and connect again at once; the operator's requests from
// an address holding no slot are each answered within 3 s (9 of 10 at
// least), and the flooders' connections are answered and closed too.
TEST_F(StatusAnswer, AFloodOfWholeRequestsLeavesTheOperatorAnswered) {
  bHttpServerQueries = true;
  const EngineString savedAddress(sServerAddress);
  const int32_t savedPort = iServerPort;
  sServerAddress.assignCString("127.0.0.1");
  const uint16_t port = freeServerPort();
  ASSERT_NE(port, 0);
  iServerPort = port;
  initNetwork();
  ASSERT_TRUE(startNetworkServer());
  auto frames = std::make_unique<StatusFrameThread>();
  std::atomic<bool> flooding{true};
  std::atomic<int32_t> floodAnswers{0};
  std::vector<std::thread> flooders;
  for (int i = 0; i < 60; ++i) {
    flooders.emplace_back([&, host = static_cast<uint8_t>(10 + i / 2)] {
      while (flooding.load()) {
        TcpClient client(port, host);
        if (!client.connected() || !client.send(std::string("GET / HTTP/1.0\r\n\r\n"))) continue;
        if (client.receiveAll().find("ServerStats") != std::string::npos) ++floodAnswers;
      }
    });
  }
  platform::sleepMillis(1000);
  int32_t answered = 0;
  for (int t = 0; t < 10; ++t) {
    const int64_t start = platform::monotonicNanos();
    std::string answer;
    {
      TcpClient op(port, 1);
      if (op.connected() && op.send(std::string("GET / HTTP/1.0\r\n\r\n"))) answer = op.receiveAll();
    }
    if (answer.find("ServerStats") != std::string::npos &&
        platform::monotonicNanos() - start <= 3'000'000'000) {
      ++answered;
    }
  }
  flooding.store(false);
  for (std::thread& f : flooders) f.join();
  frames.reset();
  sServerAddress.assign(savedAddress);
  iServerPort = savedPort;
  EXPECT_GE(answered, 9);
  EXPECT_GT(floodAnswers.load(), 60);
}

}  // namespace
