// The HTTP client against a loopback fake server: the URL split, GET and
// POST as sent, the retries of the synchronous fetch, and the scripts'
// asynchronous requests with the split of their answers into registers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/engine_string.h"
#include "base/logger.h"
#include "net/http_client.h"
#include "net/network_services.h"
#include "net/ops/families.h"
#include "net/url_response.h"
#include "platform/clock.h"
#include "platform/script_memory.h"
#include "script/registers.h"
#include "script/script_harness.h"
#include "script/text_registers.h"
#include "settings/config.h"
#include "support/file_bytes.h"
#include "support/allocator_figure.h"
#include "support/fake_http_server.h"
#include "support/settings_snapshot.h"
#include "support/temp_dir.h"

namespace {

using HttpH = ScriptHarness;

// The engine log of a test in a temporary folder, and the settings put back.
class HttpClient : public testing::Test {
 protected:
  // GoogleTest runs this after the members are constructed and before each test body, so log() can
  // find the lines that a body causes.
  void SetUp() override {
    gLog.open(EngineString((dir_.path() + "/engine_log.txt").c_str()), false, true, false);
  }
  void TearDown() override {
    // TearDown runs before the members are destroyed, so the log file is closed while dir_ still
    // exists.
    gLog.close();
    settings_.restore();
  }
  // Reads the whole file at each call, so a search sees all that the test has logged so far, not
  // only the lines since the last look.
  std::string log() const { return readFile(dir_.path() + "/engine_log.txt"); }
  // Dispatches until no request is outstanding (at most 30 s, so that a
  // failing test ends).
  static void dispatchAll() {
    for (int i = 0; i < 3000 && urlRequestsOutstanding(); ++i) {
      dispatchUrlResponses();
      platform::sleepMillis(10);
    }
    // Runs also when the loop body never did, because nothing was outstanding at the first check,
    // so a call dispatches at least once.
    dispatchUrlResponses();
  }

  TempDir dir_;
  // Constructed with the fixture, before a body changes iMaxNumRetries or sUserAgent, so restore()
  // has the earlier values to put back.
  SettingsSnapshot settings_;
};

// Compares the whole line, "Name: value", exactly: a header that differs in case or spacing counts
// as absent.
bool hasHttpHeader(const FakeHttpRequest& request, const std::string& line) {
  for (const std::string& h : request.headers) {
    if (h == line) return true;
  }
  return false;
}

TEST(HttpUrlSplit, HostRunsFromTheFirstDoubleSlashToTheNextSlash) {
  struct HttpSplitCase {
    const char* url;
    const char* host;
    const char* path;
  };
  // The scheme is not looked at and a port stays in the host. Without a double slash the host
  // starts at the first character. Only the one slash that ends the host is dropped, so
  // "a//b//c/d" gives host "b" and path "/c/d", and a URL that ends with its host gives an empty
  // path.
  const HttpSplitCase cases[] = {
      {"http://example.org/a/b?c=1", "example.org", "a/b?c=1"},
      {"https://example.org", "example.org", ""},
      {"example.org/x", "example.org", "x"},
      {"example.org", "example.org", ""},
      {"ftp://h:8080/p", "h:8080", "p"},
      {"//h/", "h", ""},
      {"a//b//c/d", "b", "/c/d"},
      {"", "", ""},
  };
  for (const HttpSplitCase& c : cases) {
    const HttpTarget t = splitHttpUrl(c.url);
    EXPECT_EQ(t.host, c.host) << c.url;
    EXPECT_EQ(t.path, c.path) << c.url;
  }
}

TEST_F(HttpClient, GetAndPostAsSent) {
  FakeHttpServer server([](const FakeHttpRequest&) { return FakeHttpAnswer{200, "fine"}; });
  sUserAgent.assign("TestAgent/1");
  EngineString response("kept:");
  int32_t status = 0;
  const std::string base = server.baseUrl();
  // The user agent argument is empty here, and the request carries sUserAgent; the POST below
  // passes its own, which is sent instead.
  EXPECT_EQ(httpRequest(EngineString((base + "p/q?x=1").c_str()), response, false, EngineString(),
                        false, EngineString(), -1, &status),
            0);
  EXPECT_EQ(response.str(), "kept:fine");  // appended
  EXPECT_EQ(status, 200);
  EngineString posted;
  EXPECT_EQ(httpRequest(EngineString(base.c_str()), posted, true, EngineString("a=1&b=2"), false,
                        EngineString("Mine"), 2000),
            0);
  const std::vector<FakeHttpRequest> seen = server.requests();
  // Stops the test before seen[0] and seen[1] are read from a shorter vector.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/p/q?x=1");
  EXPECT_TRUE(hasHttpHeader(seen[0], "User-Agent: TestAgent/1"));
  EXPECT_EQ(seen[0].body, "");
  EXPECT_EQ(seen[1].method, "POST");
  // The split takes the slash off the path, yet the request line has it: an empty path is asked
  // for as "/".
  EXPECT_EQ(seen[1].target, "/");
  EXPECT_TRUE(hasHttpHeader(seen[1], "User-Agent: Mine"));
  EXPECT_TRUE(hasHttpHeader(seen[1], "Content-Type: application/x-www-form-urlencoded"));
  EXPECT_EQ(seen[1].body, "a=1&b=2");
}

TEST_F(HttpClient, RefusedHostsNeverConnect) {
  for (const char* url : {"http:///x", "http://user@127.0.0.1/", "http://a b/", "http://h?x/",
                          "http://h#f/"}) {
    EngineString response;
    EXPECT_EQ(httpRequest(EngineString(url), response, false, EngineString(), false,
                          EngineString(), 1000),
              kHttpBadUrl)
        << url;
  }
}

TEST_F(HttpClient, FetchTriesEveryRetryAndCountsOnlySuccessStatuses) {
  int32_t calls = 0;
  FakeHttpServer failing([&](const FakeHttpRequest&) {
    ++calls;
    return FakeHttpAnswer{500, "busy"};
  });
  iMaxNumRetries = 3;
  const std::string url = failing.baseUrl() + "handler";
  EXPECT_EQ(fetchUrl(EngineString(url.c_str()), false).str(), "ERROR");
  // The first attempt is not a retry: 1 + 3 gives four requests, and each of them was answered
  // with 500.
  EXPECT_EQ(failing.requests().size(), 4u);
  EXPECT_NE(log().find("Failed to open HTTP URL " + url + " (500)"), std::string::npos) << log();

  // Nothing listens: four attempts, then the warning with libcurl's error.
  const std::string unreachable =
      "http://127.0.0.1:" + std::to_string(unusedLoopbackPort()) + "/x";
  EXPECT_EQ(fetchUrl(EngineString(unreachable.c_str()), false).str(), "ERROR");
  // 7 is libcurl's code for a failed connection. The parentheses hold the HTTP status when an
  // answer came, as with 500 above.
  EXPECT_NE(log().find("Failed to open HTTP URL " + unreachable + " (7)"), std::string::npos)
      << log();

  FakeHttpServer fine([](const FakeHttpRequest&) { return FakeHttpAnswer{200, "42|ok"}; });
  // Zero retries still leaves the first attempt, which is enough here.
  iMaxNumRetries = 0;
  EXPECT_EQ(fetchUrl(EngineString(fine.baseUrl().c_str()), false).str(), "42|ok");
}

TEST(HttpUrlResponse, PiecesGoToIntegerOrStringRegisters) {
  struct UrlSplitCase {
    std::string response;
    std::vector<int64_t> integers;
    std::vector<std::string> strings;
  };
  // An empty piece counts as the integer 0, so "" gives one zero and "|" gives two. A piece is an
  // integer only when all of it is a number: "12a" and a lone "-" are strings. Each kind fills its
  // own registers from 0 up, so in "5|abc||-3" the -3 lands in integer register 2 although it is
  // the fourth piece.
  const UrlSplitCase cases[] = {
      {"5|abc||-3", {5, 0, -3}, {"abc"}},
      {"", {0}, {}},
      {"|", {0, 0}, {}},
      {"x", {}, {"x"}},
      {"-", {}, {"-"}},
      {"12a|-7|9223372036854775807", {-7, 9223372036854775807}, {"12a"}},
      {"a|b|1", {1}, {"a", "b"}},
  };
  for (const UrlSplitCase& c : cases) {
    int64_t integers[kRegisterCount] = {};
    EngineString strings[kRegisterCount];
    const UrlResponseCounts counts = splitUrlResponse(c.response, integers, strings);
    ASSERT_EQ(counts.integers, static_cast<int32_t>(c.integers.size())) << c.response;
    ASSERT_EQ(counts.strings, static_cast<int32_t>(c.strings.size())) << c.response;
    for (size_t k = 0; k < c.integers.size(); ++k) EXPECT_EQ(integers[k], c.integers[k]);
    for (size_t k = 0; k < c.strings.size(); ++k) EXPECT_EQ(strings[k].str(), c.strings[k]);
  }
  // 200 texts and 200 numbers: 128 of each kind, the rest dropped.
  std::string many;
  // The text runs "t0|0|t1|1|" and so on, so both kinds fill at the same pace and register 127 of
  // each comes from k = 127. A limit on the pieces of both kinds together would stop at 64 of
  // each.
  for (int k = 0; k < 200; ++k) many += "t" + std::to_string(k) + "|" + std::to_string(k) + "|";
  int64_t integers[kRegisterCount] = {};
  EngineString strings[kRegisterCount];
  const UrlResponseCounts counts = splitUrlResponse(many, integers, strings);
  EXPECT_EQ(counts.strings, 128);
  EXPECT_EQ(counts.integers, 128);
  EXPECT_EQ(strings[127].str(), "t127");
  EXPECT_EQ(integers[127], 127);
}

// Operations 3019 and 3033 through the server frame's dispatch.
struct UrlHarness : ScriptHarness {
  UrlHarness() {
    // Installed before the scripts are added and before one() parses a statement that uses the URL
    // operations.
    installNetOperationFamilies();
    // The success script keeps its two parameters, the counts of integers and strings, in
    // registers 100 and 101 and adds 1 to register 102 at each run. The failure script does the
    // same with 103 and 104, but keeps only its first parameter.
    success = addScript("url_ok", HttpH::text({{op::store_script_param_1, HttpH::reg(100)},
                                               {op::store_script_param_2, HttpH::reg(101)},
                                               {op::val_add, HttpH::reg(102), 1}}));
    failure = addScript("url_failed", HttpH::text({{op::store_script_param_1, HttpH::reg(103)},
                                                   {op::val_add, HttpH::reg(104), 1}}));
    // -9 stands for "not written": a script may well be passed 0, and a register that started at 0
    // could not show it. The two run counters do start at 0.
    for (int k = 100; k <= 104; ++k) gRegisters[k] = -9;
    gRegisters[102] = gRegisters[104] = 0;
  }
  // Runs the statement as a block of its own. For a request this only starts it; the registers and
  // the scripts get the answer in a later dispatchAll().
  void one(std::vector<int64_t> statement) {
    StatementBlock block = parse(HttpH::text({statement}));
    run(block, {}, 0);
  }
  int32_t success = -1;
  int32_t failure = -1;
};

TEST_F(HttpClient, ScriptRequestsDeliverTheAnswerToTheirScripts) {
  FakeHttpServer server([](const FakeHttpRequest& r) {
    if (r.target == "/missing") return FakeHttpAnswer{404, "gone|7"};
    return FakeHttpAnswer{200, "5|abc||-3"};
  });
  UrlHarness h;
  gStringRegisters[1].assign("");
  // String register 0 holds the URL and also receives the answer's first text, so the URL is
  // assigned anew before each request.
  gStringRegisters[0].assign((server.baseUrl() + "q").c_str());
  gRegisters[3] = 77;
  h.one({op::send_url_request, 0, 1, h.success, h.failure});
  HttpClient::dispatchAll();
  EXPECT_EQ(gRegisters[102], 1);
  EXPECT_EQ(gRegisters[0], 5);
  EXPECT_EQ(gRegisters[1], 0);
  EXPECT_EQ(gRegisters[2], -3);
  EXPECT_EQ(gRegisters[3], 77);  // beyond the answer: untouched
  EXPECT_EQ(gStringRegisters[0].str(), "abc");
  EXPECT_EQ(gRegisters[100], 3);
  EXPECT_EQ(gRegisters[101], 1);

  // A 404 with a body is a success for a script; raw leaves the registers.
  gRegisters[0] = 11;
  gStringRegisters[0].assign((server.baseUrl() + "missing").c_str());
  h.one({op::send_url_request, 0, 1, h.success, h.failure, 1});
  HttpClient::dispatchAll();
  EXPECT_EQ(gRegisters[102], 2);
  EXPECT_EQ(gStringRegisters[0].str(), "gone|7");
  EXPECT_EQ(gRegisters[0], 11);
  EXPECT_EQ(gRegisters[100], 0);
  EXPECT_EQ(gRegisters[101], 0);

  // A secure URL still goes out as plain HTTP (here to the fake's port).
  const std::string secure = "https://127.0.0.1:" + std::to_string(server.port()) + "/s";
  gStringRegisters[0].assign(secure.c_str());
  h.one({op::send_url_post_request, 0, 1, 1, h.success, h.failure});
  HttpClient::dispatchAll();
  EXPECT_EQ(gRegisters[102], 3);
  const std::vector<FakeHttpRequest> seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].target, "/s");
  EXPECT_EQ(seen[2].method, "POST");
  EXPECT_EQ(gRegisters[104], 0);

  // Nothing listens: the failure script with (0, 0).
  const std::string unreachable =
      "http://127.0.0.1:" + std::to_string(unusedLoopbackPort()) + "/x";
  gStringRegisters[0].assign(unreachable.c_str());
  h.one({op::send_url_request, 0, 1, h.success, h.failure, 0, 5});
  HttpClient::dispatchAll();
  EXPECT_EQ(gRegisters[104], 1);
  // Register 103 still held -9, so the 0 was passed by the failure script's run.
  EXPECT_EQ(gRegisters[103], 0);
  EXPECT_EQ(gRegisters[102], 3);
}

TEST_F(HttpClient, AnAnswerAboveTheTextCapFails) {
  // 16777217 bytes, one more than 16 MiB.
  const std::string big(16 * 1024 * 1024 + 1, 'x');
  FakeHttpServer server([&](const FakeHttpRequest&) { return FakeHttpAnswer{200, big}; });
  EngineString response;
  EXPECT_NE(httpRequest(EngineString(server.baseUrl().c_str()), response, false, EngineString(),
                        false, EngineString(), 20000),
            0);
}

// An answer reaches the string registers at the server frame's dispatch,
// while no script runs: what the registers then hold is still the script's,
// on the script memory account as the heap counts it. (Uncharged, the
// registers' blocks stayed outside the budget and were refilled by scripts
// for nothing: 128 registers of 16 MiB each.)
TEST_F(HttpClient, AnAnswerInTheRegistersIsOnTheScriptMemoryAccount) {
  // 8 MiB, half of the text cap, so that both answers are accepted.
  constexpr size_t kPiece = size_t{8} << 20;
  const std::string raw(kPiece, 'r');
  const std::string split = "a|" + std::string(kPiece, 's');
  // The handler refers to raw and split, which are declared before the server and so outlive it.
  FakeHttpServer server([&](const FakeHttpRequest& r) {
    return FakeHttpAnswer{200, r.target == "/raw" ? raw : split};
  });
  UrlHarness h;
  // A register lets its block go only to a text moved out of it.
  const auto dropRegisters = [] {
    // The moved text is destroyed at the end of each round and its block with it. Registers 0 to 5
    // include all that this test uses.
    for (int k = 0; k < 6; ++k) EngineString gone(std::move(gStringRegisters[k]));
  };
  // Blocks left from earlier use must go before the baseline is taken, or their release later
  // would lower the measured growth.
  dropRegisters();
  const std::string rawUrl = server.baseUrl() + "raw";
  const std::string splitUrl = server.baseUrl() + "split";
  const AccountAndHeap before = accountAndHeapNow();
  gStringRegisters[0].assign(rawUrl.c_str());
  h.one({op::send_url_request, 0, 5, h.success, h.failure, 1});
  HttpClient::dispatchAll();
  ASSERT_EQ(gRegisters[102], 1);
  ASSERT_EQ(static_cast<size_t>(gStringRegisters[0].length()), kPiece);
  // The URL goes into register 2 because assigning it to register 0 would overwrite the 8 MiB text
  // there before the second answer does.
  gStringRegisters[2].assign(splitUrl.c_str());
  h.one({op::send_url_request, 2, 5, h.success, h.failure});
  HttpClient::dispatchAll();
  ASSERT_EQ(gRegisters[102], 2);
  EXPECT_EQ(gStringRegisters[0].str(), "a");
  ASSERT_EQ(static_cast<size_t>(gStringRegisters[1].length()), kPiece);
  const AccountAndHeap delivered = accountAndHeapNow();
  // Register 0 now holds only "a" but keeps the 8 MiB block of the raw answer, and register 1
  // holds another 8 MiB, so the account must have grown by both.
  EXPECT_GE(delivered.account - before.account, 2 * kPiece);
  std::string why;
  EXPECT_TRUE(accountAgreesWithHeap(before, delivered, size_t{1} << 20, why)) << why;
  dropRegisters();
  // With the blocks gone the account must be back near the baseline; 1 MiB is left for small
  // allocations.
  EXPECT_LE(accountAndHeapNow().account, before.account + (size_t{1} << 20));
}

}  // namespace
