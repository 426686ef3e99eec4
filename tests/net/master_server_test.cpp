// The master-server announcement against a loopback fake master: the
// requests and their parameters, the answers that refuse, the 60 s pause
// after a failure, the removal, the ban report and the announce thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/engine_string.h"
#include "base/logger.h"
#include "base/paths.h"
#include "net/bans.h"
#include "net/master_server.h"
#include "net/network_services.h"
#include "net/sockets.h"
#include "platform/clock.h"
#include "script/extension_context.h"
#include "settings/config.h"
#include "support/file_bytes.h"
#include "support/free_port.h"
#include "support/fake_http_server.h"
#include "support/settings_snapshot.h"
#include "support/temp_dir.h"

namespace {

// A fake master whose answers are given per request type; it records the
// query text of every request after "/handlerservers.ashx?".
class FakeMaster {
 public:
  FakeMaster()
      : server_([this](const FakeHttpRequest& r) {
          std::lock_guard<std::mutex> guard(lock_);
          const std::string prefix = "/handlerservers.ashx?";
          const std::string query =
              r.target.rfind(prefix, 0) == 0 ? r.target.substr(prefix.size()) : "?" + r.target;
          queries_.push_back(query);
          const std::string type = query.substr(5, query.find('&') - 5);
          std::vector<FakeHttpAnswer>& queue = answers_[type];
          if (queue.empty()) return FakeHttpAnswer{200, "1"};
          FakeHttpAnswer answer = queue.front();
          if (queue.size() > 1) queue.erase(queue.begin());
          return answer;
        }) {}
  // Answers for a type, in turn; the last one repeats.
  void answer(const std::string& type, std::vector<FakeHttpAnswer> answers) {
    std::lock_guard<std::mutex> guard(lock_);
    answers_[type] = std::move(answers);
  }
  std::vector<std::string> queries() {
    std::lock_guard<std::mutex> guard(lock_);
    return queries_;
  }
  void clear() {
    std::lock_guard<std::mutex> guard(lock_);
    queries_.clear();
  }
  std::string baseUrl() const { return server_.baseUrl(); }
  FakeHttpServer& server() { return server_; }

 private:
  std::mutex lock_;
  std::map<std::string, std::vector<FakeHttpAnswer>> answers_;
  std::vector<std::string> queries_;
  FakeHttpServer server_;
};

using MasterQueries = std::vector<std::string>;

class MasterServer : public testing::Test {
 protected:
  void SetUp() override {
    resetNetworkState();
    gLog.open(EngineString((dir_.path() + "/engine_log.txt").c_str()), false, true, false);
    savedModule_.assign(gModuleName);
    savedBase_.assign(gExtensionContext.masterServerBaseUrl);
    iMaxNumRetries = 0;
    gExtensionContext.masterServerBaseUrl.assignCString(master_.baseUrl().c_str());
  }
  void TearDown() override {
    stopNetworkThreads();
    resetNetworkState();
    gLog.close();
    gModuleName.assign(savedModule_);
    gExtensionContext.masterServerBaseUrl.assign(savedBase_);
    settings_.restore();
  }
  // Sockets that exist (not opened) on the game port.
  void listenOn(uint16_t port) {
    gNetworkManager.sockets = new ServerSockets;
    gNetHost.gamePort = port;
  }
  std::string log() const { return readFile(dir_.path() + "/engine_log.txt"); }

  TempDir dir_;
  SettingsSnapshot settings_;
  EngineString savedModule_;
  EngineString savedBase_;
  FakeMaster master_;
};

TEST_F(MasterServer, PortParameter) {
  EXPECT_EQ(gNetHost.portParameter().str(), "");  // no sockets
  listenOn(7240);
  EXPECT_EQ(gNetHost.portParameter().str(), "");
  gNetHost.gamePort = 7300;
  EXPECT_EQ(gNetHost.portParameter().str(), "&port=7300");
}

TEST_F(MasterServer, AnnouncesWithPingAndConfirmation) {
  struct MasterGameTypeCase {
    const char* module;
    uint16_t port;
    MasterQueries queries;
  };
  const MasterGameTypeCase cases[] = {
      {"Heartland", 7300, {"type=ping&port=7300", "type=confirmping&rand=tok7&port=7300"}},
      {"Brassmoor", 7240, {"type=ping&gametype=bm", "type=confirmping&gametype=bm&rand=tok7"}},
      {"Skaldhaven", 7301,
       {"type=ping&gametype=sk&port=7301", "type=confirmping&gametype=sk&rand=tok7&port=7301"}},
      {"brassmoor", 7240, {"type=ping", "type=confirmping&rand=tok7"}},
  };
  master_.answer("ping", {{200, "tok7|anything|more"}});
  for (const MasterGameTypeCase& c : cases) {
    resetNetworkState();
    master_.clear();
    gModuleName.assignCString(c.module);
    listenOn(c.port);
    gNetHost.announceAt(50.0);
    EXPECT_EQ(master_.queries(), c.queries) << c.module;
    EXPECT_EQ(gNetHost.lastAnnounceTime, 50.0) << c.module;
  }
  // Not again within 300 s; at 300.5 s the next ping.
  master_.clear();
  gNetHost.announceAt(350.0);
  EXPECT_TRUE(master_.queries().empty());
  gNetHost.announceAt(350.5);
  EXPECT_EQ(master_.queries().size(), 2u);
}

TEST_F(MasterServer, RefusedAnswersWaitAMinute) {
  struct MasterRefusalCase {
    std::vector<FakeHttpAnswer> ping;
    std::vector<FakeHttpAnswer> confirm;
    const char* logged;  // the line logged, or null
    size_t requests;
  };
  const MasterRefusalCase cases[] = {
      {{{200, "-1"}}, {}, "Error while trying to ping master server: -1", 1},
      {{{200, ""}}, {}, "Error while trying to ping master server: \n", 1},
      {{{200, "ERROR"}}, {}, "Error while trying to ping master server: ERROR", 1},
      // A status outside 2xx is fetchUrl's failure.
      {{{404, "tok"}}, {}, "Error while trying to ping master server: ERROR", 1},
      {{{200, "tok"}}, {{200, "-1"}}, nullptr, 2},
      {{{200, "tok"}}, {{503, "1"}}, nullptr, 2},
  };
  listenOn(7300);
  for (const MasterRefusalCase& c : cases) {
    resetNetworkState();
    listenOn(7300);
    master_.clear();
    master_.answer("ping", c.ping);
    master_.answer("confirmping", c.confirm.empty() ? std::vector<FakeHttpAnswer>{{200, "1"}}
                                                    : c.confirm);
    gNetHost.announceAt(1000.0);
    EXPECT_EQ(master_.queries().size(), c.requests);
    if (c.logged != nullptr) {
      EXPECT_NE(log().find(c.logged), std::string::npos) << c.logged;
    }
    EXPECT_EQ(gNetHost.lastAnnounceTime, -1000.0);
    gNetHost.announceAt(1059.9);  // the next passes within the minute
    EXPECT_EQ(master_.queries().size(), c.requests);
    master_.answer("ping", {{200, "ok"}});
    master_.answer("confirmping", {{200, "1"}});
    gNetHost.announceAt(1060.0);
    EXPECT_EQ(master_.queries().size(), c.requests + 2);
    EXPECT_EQ(gNetHost.lastAnnounceTime, 1060.0);
  }
}

TEST_F(MasterServer, RemovesOnceWhenAnnounced) {
  listenOn(7300);
  gNetHost.removeAt(10.0, false);  // never announced: nothing
  EXPECT_TRUE(master_.queries().empty());
  gNetHost.announceAt(10.0);
  master_.clear();
  gNetHost.removeAt(11.0, false);
  gNetHost.removeAt(11.1, false);
  gNetHost.removeAt(11.2, true);
  EXPECT_EQ(master_.queries(), MasterQueries{"type=remove&port=7300"});
  EXPECT_EQ(gNetHost.lastAnnounceTime, -1000.0);

  // A removal that fails is logged and tried again after a minute; any
  // answer but "ERROR" removes.
  gNetHost.announceAt(500.0);
  master_.clear();
  master_.answer("remove", {{500, ""}, {200, "-1"}});
  gNetHost.removeAt(501.0, false);
  EXPECT_NE(log().find("Error while trying to remove from master server"), std::string::npos);
  gNetHost.removeAt(560.0, false);
  EXPECT_EQ(master_.queries().size(), 1u);
  gNetHost.removeAt(561.0, false);
  EXPECT_EQ(master_.queries().size(), 2u);
  EXPECT_EQ(gNetHost.lastAnnounceTime, -1000.0);
}

TEST_F(MasterServer, BanReport) {
  // Three bans whose first report fails twice: five requests in order.
  master_.answer("addban", {{500, ""}, {500, ""}, {200, "ok"}});
  reportBans({5, 0xFFFFFFFFFFFFFFFFull, 1234567890123ull}, {1, 0, 1});
  EXPECT_EQ(master_.queries(),
            (MasterQueries{"type=addban&key=5&temp=1", "type=addban&key=5&temp=1",
                     "type=addban&key=5&temp=1", "type=addban&key=-1&temp=0",
                     "type=addban&key=1234567890123&temp=1"}));
  // Ten failures in a row drop the rest of the batch, wherever they start.
  master_.clear();
  master_.answer("addban", {{200, "ok"}, {500, ""}});
  reportBans({1, 2, 3}, {0, 0, 0});
  EXPECT_EQ(master_.queries().size(), 11u);
  EXPECT_EQ(master_.queries().back(), "type=addban&key=2&temp=0");
}

TEST_F(MasterServer, InvalidAddressesAnnounceNothing) {
  struct MasterAddressCase {
    const char* base;
    bool enabled;
  };
  const MasterAddressCase cases[] = {
      {"https://master.tolvark.invalid/", false},
      {"http://x.INVALID./", false},
      {"http://invalid/", false},
      {"http://invalid:80/", false},
      {"", false},
      {"http:///", false},
      {"http://notinvalid/", true},
      {"http://invalid.example/", true},
      {"http://127.0.0.1:8080/", true},
  };
  for (const MasterAddressCase& c : cases) {
    gExtensionContext.masterServerBaseUrl.assignCString(c.base);
    EXPECT_EQ(masterServerEnabled(), c.enabled) << c.base;
  }
  gExtensionContext.masterServerBaseUrl.assignCString("http://master.invalid/");
  listenOn(7300);
  gNetHost.announceAt(10.0);
  gNetHost.lastAnnounceTime = 5.0;
  gNetHost.removeAt(11.0, true);
  reportBans({1}, {1});
  EXPECT_TRUE(master_.queries().empty());
  EXPECT_EQ(gNetHost.lastAnnounceTime, 5.0);

  sMasterServerUrl.assignCString("https://master.tolvark.invalid/");
  configureMasterServer();
  sMasterServerUrl.assignCString(master_.baseUrl().c_str());
  configureMasterServer();
  EXPECT_EQ(gExtensionContext.masterServerBaseUrl.str(), master_.baseUrl());
  EXPECT_NE(log().find("Master server: no address; not announced"), std::string::npos);
  EXPECT_NE(log().find("Master server: " + master_.baseUrl()), std::string::npos);
}

TEST_F(MasterServer, AJoinBringsTheAnnouncementForward) {
  struct MasterJoinCase {
    double last;
    bool administrator;
    double now;
    double expected;
  };
  for (const MasterJoinCase& c : {MasterJoinCase{1000.0, true, 1100.0, 810.0},
                                  MasterJoinCase{1000.0, false, 1100.0, 840.0},
                                  MasterJoinCase{700.0, false, 1100.0, 700.0},
                                  MasterJoinCase{-1000.0, true, 5.0, -1000.0}}) {
    gNetHost.lastAnnounceTime = c.last;
    gNetHost.bringAnnouncementForward(c.administrator, c.now);
    EXPECT_EQ(gNetHost.lastAnnounceTime, c.expected) << c.last << " " << c.administrator;
  }
}

// The announce thread: listed at start, removed once when listing is
// switched off, removed again at the stop after it is listed again.
TEST_F(MasterServer, TheAnnounceThreadListsAndRemoves) {
  sServerAddress.assignCString("127.0.0.1");
  const uint16_t port = freeServerPort();
  iServerPort = port;
  sMasterServerUrl.assignCString(master_.baseUrl().c_str());
  initNetwork();
  master_.answer("ping", {{200, "t1"}});
  ASSERT_TRUE(startNetworkServer());
  const std::string p = "&port=" + std::to_string(port);
  ASSERT_TRUE(master_.server().waitForRequests(2));
  EXPECT_EQ(master_.queries(), (MasterQueries{"type=ping" + p, "type=confirmping&rand=t1" + p}));

  gNetworkManager.addToGameServersList = 0;
  ASSERT_TRUE(master_.server().waitForRequests(3));
  // Bans wait while the server is not listed.
  {
    std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
    gNetServer.pendingBanKeys.push_back(42);
    gNetServer.pendingBanTemporary.push_back(0);
  }
  platform::sleepMillis(300);  // a few more passes: nothing more to do
  EXPECT_EQ(master_.queries().size(), 3u);
  EXPECT_EQ(master_.queries().back(), "type=remove" + p);

  gNetworkManager.addToGameServersList = 1;
  ASSERT_TRUE(master_.server().waitForRequests(6));
  stopNetworkThreads();
  const MasterQueries seen = master_.queries();
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[3], "type=addban&key=42&temp=0");
  EXPECT_EQ(seen[4], "type=ping" + p);
  EXPECT_EQ(seen[6], "type=remove" + p);
  EXPECT_EQ(gNetHost.lastAnnounceTime, -1000.0);
}

// Without a master server the announce thread has nothing to announce and
// waits for work instead of passing every 100 ms: a queued ban still wakes
// it to take the bans over (to drop them: there is no one to report them
// to), and the stop still ends it.
TEST_F(MasterServer, WithoutAMasterTheAnnounceThreadTakesBansOverWhenWoken) {
  sServerAddress.assignCString("127.0.0.1");
  iServerPort = freeServerPort();
  sMasterServerUrl.assignCString("https://master.tolvark.invalid/");
  initNetwork();
  ASSERT_FALSE(masterServerEnabled());
  ASSERT_TRUE(startNetworkServer());
  banPlayer(42, 7, EngineString("A"), true, 0, 60.0f);
  bool taken = false;
  for (int i = 0; i < 2000 && !taken; ++i) {
    {
      std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
      taken = gNetServer.pendingBanKeys.empty() && gNetServer.pendingBanTemporary.empty();
    }
    if (!taken) platform::sleepMillis(5);
  }
  EXPECT_TRUE(taken);
  stopNetworkThreads();
  EXPECT_FALSE(networkRunning());
  EXPECT_TRUE(master_.queries().empty());
}

}  // namespace
