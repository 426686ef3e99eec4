// The OGP query server: requests it ignores, its error answers, the
// challenge round trip, the default query's answer (bytes written by hand
// from net/ogp_layout.md), the split into parts, the snapshot's second, the
// rules from the module's option scripts and the server on a loopback port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/paths.h"
#include "net/network_services.h"
#include "net/ops/families.h"
#include "net/ogp_fields.h"
#include "net/ogp_server.h"
#include "platform/clock.h"
#include "platform/sockets.h"
#include "script/hook_scripts.h"
#include "script/registers.h"
#include "script/script_harness.h"
#include "script/text_registers.h"
#include "settings/config.h"
#include "support/free_port.h"
#include "support/settings_snapshot.h"

namespace {

using OgpBytes = std::vector<uint8_t>;

const OgpBytes kOgpTestMagic = {0xFF, 0xFF, 0xFF, 0xFF, 'O', 'G', 'P', 0x00};

OgpBytes ogpBytes(std::initializer_list<OgpBytes> pieces) {
  OgpBytes out;
  for (const OgpBytes& p : pieces) out.insert(out.end(), p.begin(), p.end());
  return out;
}
OgpBytes ogpText(const std::string& text) {
  OgpBytes out(text.begin(), text.end());
  out.push_back(0);
  return out;
}
OgpBytes ogpLe32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

platform::SocketAddress ogpSender() {
  platform::SocketAddress a;
  a.ip[0] = 127;
  a.ip[3] = 1;
  a.port = 5555;
  return a;
}

// A UDP socket bound to 127.0.0.host on a free port.
platform::SocketHandle ogpBoundSocket(uint8_t host) {
  platform::SocketAddress a = ogpSender();
  a.ip[3] = host;
  a.port = 0;
  const platform::SocketHandle s = platform::openUdpSocket();
  EXPECT_TRUE(platform::bindSocket(s, a));
  return s;
}

// 127.0.0.1 with a port that is free (the shared free-port helper's).
platform::SocketAddress ogpFreeAddress() {
  platform::SocketAddress to = ogpSender();
  to.port = freeServerPort();
  return to;
}

// The test as the network server thread: answers the queued requests until
// an answer waits on `socket` (20 s at most); whether one came.
bool ogpPollUntilAnswered(OgpServer& server, platform::SocketHandle socket) {
  const int64_t deadline = platform::monotonicNanos() + 20'000'000'000;
  while (platform::monotonicNanos() < deadline) {
    server.poll();
    if (platform::waitForReadable(&socket, 1, nullptr, 10'000'000)) return true;
  }
  return false;
}

class OgpServerTest : public testing::Test {
 protected:
  void SetUp() override {
    resetNetworkState();
    gNetServer.resetPlayers();
    savedModule_.assign(gModuleName);
    gModuleName.assignCString("Heartland");
  }
  void TearDown() override {
    resetNetworkState();
    gModuleName.assign(savedModule_);
    gHookScripts[kHookGetServerOption] = -1;
    gHookScripts[kHookServerOptionToString] = -1;
    settings_.restore();
  }
  std::vector<OgpBytes> ask(const OgpBytes& request, int64_t second = 1000,
                            const platform::SocketAddress& from = ogpSender()) {
    return server_.answer(request.data(), static_cast<int32_t>(request.size()), from, 16, second);
  }
  OgpBytes askOne(const OgpBytes& request, int64_t second = 1000) {
    const std::vector<OgpBytes> parts = ask(request, second);
    EXPECT_EQ(parts.size(), 1u);
    return parts.empty() ? OgpBytes() : parts[0];
  }
  // A default query with the challenge, asking for the body's parts.
  OgpBytes query(const OgpBytes& body, uint8_t extraFlags = 0, const OgpBytes& extraHead = {}) {
    const uint32_t challenge = server_.challengeFor(ogpSender(), 1000);
    return ogpBytes({kOgpTestMagic,
                     {static_cast<uint8_t>(7 + extraHead.size()), 0x01,
                      static_cast<uint8_t>(0x02 | extraFlags)},
                     ogpLe32(challenge), extraHead, body});
  }
  // Connected, ready players in slots 1..count named "player<slot>".
  void connectPlayers(int32_t count) {
    for (int32_t slot = 1; slot <= count; ++slot) {
      NetPlayer& p = gNetServer.players[static_cast<size_t>(slot)];
      p.state = NetPlayer::kConnected;
      p.ready = 1;
      p.name.assignCString(("player" + std::to_string(slot)).c_str());
    }
    gNetServer.numConnected = count;
  }

  OgpServer server_{0};
  SettingsSnapshot settings_;
  EngineString savedModule_;
};

TEST_F(OgpServerTest, IgnoredRequestsAndErrorAnswers) {
  struct OgpAnswerCase {
    const char* what;
    OgpBytes request;
    std::vector<OgpBytes> answer;
  };
  const OgpAnswerCase cases[] = {
      {"7 bytes", {0xFF, 0xFF, 0xFF, 0xFF, 'O', 'G', 'P'}, {}},
      {"no magic", ogpBytes({{0xFF, 0xFF, 0xFF, 0xFE, 'O', 'G', 'P', 0x00}, {0x03, 0x00, 0x00}}),
       {}},
      {"magic only", kOgpTestMagic, {}},
      {"an answer", ogpBytes({kOgpTestMagic, {0x03, 0x00, 0x01}}), {}},
      {"head past the end", ogpBytes({kOgpTestMagic, {0x10, 0x00, 0x00}}), {}},
      {"flags past the head", ogpBytes({kOgpTestMagic, {0x02, 0x00, 0x80}}), {}},
      {"challenge cut short", ogpBytes({kOgpTestMagic, {0x05, 0x01, 0x02, 0x11, 0x22}}), {}},
      {"an error", ogpBytes({kOgpTestMagic, {0x03, 0xFF, 0x00}}), {}},
      {"ping", ogpBytes({kOgpTestMagic, {0x03, 0x00, 0x00}}),
       {ogpBytes({kOgpTestMagic, {0x03, 0x00, 0x01}})}},
      {"ping in UTF-8, with a body", ogpBytes({kOgpTestMagic, {0x03, 0x00, 0x10, 0x55}}),
       {ogpBytes({kOgpTestMagic, {0x03, 0x00, 0x11}})}},
      {"type 7", ogpBytes({kOgpTestMagic, {0x03, 0x07, 0x00}}),
       {ogpBytes({kOgpTestMagic, {0x03, 0xFF, 0x01, 0x01}})}},
      {"type 7 with a request id",
       ogpBytes({kOgpTestMagic, {0x07, 0x07, 0x04}, ogpLe32(0x11223344)}),
       {ogpBytes({kOgpTestMagic, {0x07, 0xFF, 0x05}, ogpLe32(0x11223344), {0x01}})}},
      {"maximum answer size 400", ogpBytes({kOgpTestMagic, {0x05, 0x01, 0x08, 0x90, 0x01}}),
       {ogpBytes({kOgpTestMagic, {0x03, 0xFF, 0x01, 0x02}})}},
      {"maximum answer size 499 on a ping",
       ogpBytes({kOgpTestMagic, {0x05, 0x00, 0x08, 0xF3, 0x01}}),
       {ogpBytes({kOgpTestMagic, {0x03, 0xFF, 0x01, 0x02}})}},
  };
  // Each in a second of its own: one address gets five answers a second.
  int64_t second = 1000;
  for (const OgpAnswerCase& c : cases) EXPECT_EQ(ask(c.request, ++second), c.answer) << c.what;
  // Longer than 500 bytes: ignored.
  OgpBytes longPing = ogpBytes({kOgpTestMagic, {0x03, 0x00, 0x00}});
  longPing.resize(501, 0);
  EXPECT_TRUE(ask(longPing, ++second).empty());
  longPing.resize(500);
  EXPECT_EQ(ask(longPing, ++second).size(), 1u);
  // A sender address shorter than 4 bytes: ignored.
  const OgpBytes ping = ogpBytes({kOgpTestMagic, {0x03, 0x00, 0x00}});
  EXPECT_TRUE(server_.answer(ping.data(), 11, ogpSender(), 2, 1000).empty());
}

TEST_F(OgpServerTest, TheChallengeRoundTrip) {
  gNetServer.serverName.assignCString("MyServer");
  // A default query without the challenge, asking for the game and server
  // names.
  const OgpBytes body = {0x01, 0x03};
  const OgpBytes first = askOne(ogpBytes({kOgpTestMagic, {0x03, 0x01, 0x00}, body}));
  const uint32_t challenge = server_.challengeFor(ogpSender(), 1000);
  const OgpBytes rebuilt = ogpBytes({kOgpTestMagic, {0x07, 0x01, 0x02}, ogpLe32(challenge), body});
  EXPECT_EQ(first, ogpBytes({kOgpTestMagic, {0x03, 0xFF, 0x01, 0x03}, rebuilt}));

  // Sent back unchanged, it is answered.
  const OgpBytes answer = askOne(rebuilt);
  EXPECT_EQ(answer, ogpBytes({kOgpTestMagic, {0x07, 0x01, 0x03}, ogpLe32(challenge), {0x01, 0x03},
                              ogpText("Quellmark Tolvark YOT2"), ogpText("MyServer")}));

  // A wrong challenge is error 3 again; another address has another one.
  const OgpBytes wrong =
      ogpBytes({kOgpTestMagic, {0x07, 0x01, 0x02}, ogpLe32(challenge ^ 1), body});
  EXPECT_EQ(askOne(wrong)[15], 0x03);
  platform::SocketAddress other = ogpSender();
  other.ip[3] = 2;
  EXPECT_NE(server_.challengeFor(other, 1000), challenge);
  EXPECT_EQ(server_.challengeFor(ogpSender(), 1000 + 3599), challenge);
}

TEST_F(OgpServerTest, QueriesWhoseFlagsRunPastTheEndGetError4) {
  const uint32_t challenge = server_.challengeFor(ogpSender(), 1000);
  const OgpBytes error4 = ogpBytes({kOgpTestMagic, {0x07, 0xFF, 0x03}, ogpLe32(challenge), {0x04}});
  int64_t second = 1000;
  for (const OgpBytes& body : {OgpBytes{}, OgpBytes{0x81}, OgpBytes{0x01}, OgpBytes{0x01, 0x80},
                            OgpBytes{0x01, 0x80, 0x01}, OgpBytes{0x04}, OgpBytes{0x3F, 0x7F, 0x01, 0x7F}}) {
    // A second each: one address gets five answers a second.
    EXPECT_EQ(askOne(query(body), ++second), error4) << body.size();
  }
}

TEST_F(OgpServerTest, TheDefaultAnswerAsWritten) {
  gNetServer.serverName.assignCString("Z\xC3\xBCrich \xE2\x98\x83");  // Zürich + a snowman
  gNetServer.gamePassword.assign(EngineString("secret"));
  gNetServer.mapName.assignCString("Ruins");
  gNetServer.gameTypeName.assignCString("Siege");
  gNetHost.gamePort = 7300;
  gNetServer.maxPlayers = 16;
  gNetServer.maxPrivatePlayers = 20;
  gNetServer.teams[0][3] = -200;
  connectPlayers(2);
  NetPlayer& second = gNetServer.players[2];
  second.score = 300;
  second.kills = -5;
  second.deaths = 7;
  second.ping = 1000;
  second.team = 1;
  second.playerKey = 0xAB123456;
  second.hasAgent = 1;
  second.agent = 4;
  gNetServer.players[1].team = 0;

  // Server part: game name, server name, password, map (name, file, game
  // type); teams: name, score, count; players: name, score, kills, deaths,
  // ping, slot, team, id, status; rules; add-ons: all; limits: all.
  const OgpBytes body = {0x3F, 0xC3, 0x01, 0x13, 0x07, 0xF9, 0x0F, 0x07, 0x07};
  const OgpBytes answer = askOne(query(body));
  const uint32_t challenge = server_.challengeFor(ogpSender(), 1000);
  const OgpBytes expected = ogpBytes({
      kOgpTestMagic, {0x07, 0x01, 0x03}, ogpLe32(challenge),
      {0x3F},
      // server: the map's file and the module version are not known
      {0xC3, 0x01}, ogpText("Quellmark Tolvark YOT2"), ogpText("Z\xFCrich ?"), {0x01},
      {0x11}, ogpText("Ruins"), ogpText("Siege"),
      // teams: no team has a name
      {0x06}, {0x04}, {0x80, 0x38, 0xFF}, {0x01}, {0x00}, {0x01}, {0x00}, {0x00}, {0x00}, {0x00},
      // players
      {0xF9, 0x0F}, {0x02},
      ogpText("player1"), {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01},
      ogpText("player2"), {0x80, 0x2C, 0x01, 0xFB, 0x07, 0xFE, 0xE8, 0x03, 0x02, 0x01, 0xFF},
      ogpLe32(0x123456), {0x00},
      // rules: none
      {0x00},
      // add-ons
      {0x07}, {0x01}, ogpText("YOT2"), ogpText("Yotcraft 2"), ogpText("5.1146.0"),
      // limits: 20 slots, 4 reserved, no bots
      {0x07}, {0x14, 0x04, 0x00},
  });
  EXPECT_EQ(answer, expected);

  // The same query in UTF-8 copies the texts as they are.
  const OgpBytes utf8 = askOne(query({0x01, 0x02}, 0x10));
  EXPECT_EQ(utf8, ogpBytes({kOgpTestMagic, {0x07, 0x01, 0x13}, ogpLe32(challenge), {0x01, 0x02},
                            ogpText("Z\xC3\xBCrich \xE2\x98\x83")}));
}

TEST_F(OgpServerTest, TheOgpIntegers) {
  struct OgpIntegerCase {
    int64_t value;
    bool isSigned;
    OgpBytes bytes;
  };
  const OgpIntegerCase cases[] = {
      {0, false, {0x00}},
      {253, false, {0xFD}},
      {254, false, {0xFE, 0xFE, 0x00}},
      {65534, false, {0xFE, 0xFE, 0xFF}},
      {65535, false, {0xFF, 0xFF, 0xFF, 0x00, 0x00}},
      {0xFFFFFFFF, false, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {-126, true, {0x82}},
      {127, true, {0x7F}},
      {-127, true, {0x80, 0x81, 0xFF}},
      {128, true, {0x80, 0x80, 0x00}},
      {-32767, true, {0x80, 0x01, 0x80}},
      {32768, true, {0x81, 0x00, 0x80, 0x00, 0x00}},
      {-32768, true, {0x81, 0x00, 0x80, 0xFF, 0xFF}},
  };
  for (const OgpIntegerCase& c : cases) {
    OgpBytes out;
    if (c.isSigned) {
      writeOgpSigned(out, static_cast<int32_t>(c.value));
    } else {
      writeOgpUnsigned(out, static_cast<uint32_t>(c.value));
    }
    EXPECT_EQ(out, c.bytes) << c.value;
  }
  struct OgpBitsCase {
    uint32_t bits;
    OgpBytes bytes;
  };
  for (const OgpBitsCase& c : {OgpBitsCase{0, {0x00}}, OgpBitsCase{0x7F, {0x7F}},
                               OgpBitsCase{0x80, {0x80, 0x01}},
                               OgpBitsCase{0x4000, {0x80, 0x80, 0x01}}}) {
    OgpBytes out;
    writeOgpBits(out, c.bits);
    EXPECT_EQ(out, c.bytes) << c.bits;
    size_t pos = 0;
    uint32_t back = 0;
    EXPECT_TRUE(readOgpBits(out.data(), out.size(), pos, back));
    EXPECT_EQ(back, c.bits);
    EXPECT_EQ(pos, out.size());
  }
}

TEST_F(OgpServerTest, Utf8Texts) {
  struct OgpUtf8Case {
    std::string text;
    int32_t length;
    std::string latin1;
  };
  const OgpUtf8Case cases[] = {
      {"", 0, ""},
      {"abc", 3, "abc"},
      {"\xC3\xA9t\xC3\xA9", 3, "\xE9t\xE9"},
      {"\xE2\x82\xAC", 1, "?"},
      {"\xF0\x9F\x98\x80!", 2, "?!"},
      {"\xC3", 1, "?"},
      {"\x80\xBF", 2, "??"},
      {"\xC0\x80", 2, "??"},             // an overlong NUL
      {"\xED\xA0\x80", 3, "???"},        // a surrogate
      {"a\xE2\x82", 3, "a??"},           // cut short
  };
  for (const OgpUtf8Case& c : cases) {
    EXPECT_EQ(utf8Length(c.text), c.length) << c.text;
    char out[16];
    EXPECT_EQ(utf8ToLatin1(c.text, out, sizeof out), static_cast<int32_t>(c.latin1.size()));
    EXPECT_EQ(std::string(out), c.latin1);
  }
  char small[3];
  EXPECT_EQ(utf8ToLatin1("abcdef", small, 3), 2);
  EXPECT_EQ(std::string(small), "ab");
  EXPECT_EQ(utf8Prefix("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
}

TEST_F(OgpServerTest, SplitAnswersFitTheMaximumSize) {
  iNumPlayersLimit = 300;
  gNetServer.resetPlayers();
  connectPlayers(299);
  for (uint16_t max : {500, 501, 700, 1400}) {
    // Players' names and slots, the maximum answer size in the head.
    const OgpBytes request = query({0x04, 0x81, 0x01}, 0x08, {static_cast<uint8_t>(max & 0xFF),
                                                         static_cast<uint8_t>(max >> 8)});
    const std::vector<OgpBytes> parts = ask(request);
    ASSERT_GE(parts.size(), 2u) << max;
    const size_t n = parts.size();
    OgpBytes joined;
    uint32_t requestId = 0;
    for (size_t k = 0; k < n; ++k) {
      const OgpBytes& part = parts[k];
      EXPECT_LE(part.size(), max) << max << " part " << k;
      ASSERT_GE(part.size(), 17u);
      // The challenge only in the first part; the request id in all.
      const uint8_t flags = part[10];
      EXPECT_EQ(flags, k == 0 ? 0x0F : 0x0D) << k;
      const size_t idAt = k == 0 ? 15 : 11;
      const uint32_t id = part[idAt] | part[idAt + 1] << 8 | part[idAt + 2] << 16 |
                          static_cast<uint32_t>(part[idAt + 3]) << 24;
      if (k == 0) requestId = id;
      EXPECT_NE(id, 0u);
      EXPECT_EQ(id, requestId);
      EXPECT_EQ(part[idAt + 4], n) << k;
      EXPECT_EQ(part[idAt + 5], k);
      EXPECT_EQ(part[8], idAt + 6 - 8);
      joined.insert(joined.end(), part.begin() + static_cast<std::ptrdiff_t>(idAt + 6),
                    part.end());
    }
    EXPECT_EQ(n, joined.size() / (max - 22u) + 1) << max;
    // The joined payload: at most 250 players.
    EXPECT_EQ(OgpBytes(joined.begin(), joined.begin() + 4), (OgpBytes{0x04, 0x81, 0x01, 0xFA}));
  }
  // A second answer takes the next request id.
  const std::vector<OgpBytes> again = ask(query({0x04, 0x01}, 0x08, {0xF4, 0x01}));
  ASSERT_GE(again.size(), 2u);
}

// The answer's fields as the layout gives them, one byte string a field,
// for answers checked against fields joined by the test.
struct OgpFieldList {
  std::vector<OgpBytes> fields;
  void text(const std::string& t, bool utf8) {
    if (utf8) {
      fields.push_back(ogpText(t));
      return;
    }
    std::string latin1(t.size() + 1, '\0');
    latin1.resize(static_cast<size_t>(utf8ToLatin1(t, latin1.data(), static_cast<int32_t>(latin1.size()))));
    fields.push_back(ogpText(latin1));
  }
  void unsignedValue(uint32_t v) {
    fields.emplace_back();
    writeOgpUnsigned(fields.back(), v);
  }
  void signedValue(int32_t v) {
    fields.emplace_back();
    writeOgpSigned(fields.back(), v);
  }
  void bits(uint32_t v) {
    fields.emplace_back();
    writeOgpBits(fields.back(), v);
  }
  // The fields joined while they fit in `limit` bytes: the first one that
  // does not fit ends the answer.
  OgpBytes joined(size_t limit) const {
    OgpBytes out;
    for (const OgpBytes& f : fields) {
      if (out.size() + f.size() > limit) break;
      out.insert(out.end(), f.begin(), f.end());
    }
    return out;
  }
};

TEST_F(OgpServerTest, AnAnswerTooLargeEndsBeforeTheFirstFieldThatDoesNotFit) {
  // 64 characters of four UTF-8 bytes each: 256 bytes a text in UTF-8, 64
  // question marks in Latin-1.
  std::string wide;
  for (int k = 0; k < 64; ++k) wide += "\xF0\x9F\x98\x80";
  iNumPlayersLimit = 300;
  gNetServer.resetPlayers();
  connectPlayers(250);
  std::vector<OgpSnapshot::Rule> rules;
  for (int32_t k = 0; k < 256; ++k) rules.push_back({wide, std::to_string(k * 7)});
  server_.setScriptFacts(false, "", rules);

  struct OgpLargeCase {
    const char* what;
    bool everyNameWide;  // else only the odd slots' names
    uint32_t playerFields;
    bool utf8;
  };
  const OgpLargeCase cases[] = {
      {"cut in the rules", false, ogp_player_field::kAll, true},
      {"cut in the players", true, ogp_player_field::kAll, true},
      {"cut in the players, names and pings", true, ogp_player_field::kName | ogp_player_field::kPing, true},
      {"Latin-1, whole", true, ogp_player_field::kAll, false},
  };
  int64_t second = 2000;
  for (const OgpLargeCase& c : cases) {
    for (int32_t slot = 1; slot <= 250; ++slot) {
      NetPlayer& p = gNetServer.players[static_cast<size_t>(slot)];
      p.name.assignCString((c.everyNameWide || slot % 2 == 1) ? wide.c_str() : ("p" + std::to_string(slot)).c_str());
      p.score = static_cast<int16_t>(slot);
      p.kills = static_cast<int16_t>(-slot);
      p.ping = static_cast<int16_t>(200 + slot);
      p.team = slot % 2;
      p.playerKey = static_cast<uint64_t>(slot) * 1000;
    }
    OgpFieldList f;
    f.bits(ogp_part::kPlayers | ogp_part::kRules);
    f.bits(c.playerFields);
    f.unsignedValue(250);
    for (int32_t slot = 1; slot <= 250; ++slot) {
      const NetPlayer& p = gNetServer.players[static_cast<size_t>(slot)];
      const uint32_t b = c.playerFields;
      if ((b & ogp_player_field::kName) != 0) f.text(p.name.str(), c.utf8);
      if ((b & ogp_player_field::kSkin) != 0) f.text("", c.utf8);
      if ((b & ogp_player_field::kTroop) != 0) f.text("", c.utf8);
      if ((b & ogp_player_field::kScore) != 0) f.signedValue(slot);
      if ((b & ogp_player_field::kKills) != 0) f.signedValue(-slot);
      if ((b & ogp_player_field::kDeaths) != 0) f.signedValue(0);
      if ((b & ogp_player_field::kPing) != 0) f.unsignedValue(static_cast<uint32_t>(200 + slot));
      if ((b & ogp_player_field::kSlot) != 0) f.unsignedValue(static_cast<uint32_t>(slot));
      if ((b & ogp_player_field::kTeam) != 0) f.unsignedValue(static_cast<uint32_t>(slot % 2));
      if ((b & ogp_player_field::kId) != 0) f.unsignedValue(static_cast<uint32_t>(slot) * 1000);
      if ((b & ogp_player_field::kStatus) != 0) f.bits(ogp_player_status::kDead);
    }
    f.unsignedValue(256);
    for (int32_t k = 0; k < 256; ++k) {
      f.text(wide, c.utf8);
      f.text(std::to_string(k * 7), c.utf8);
    }
    OgpBytes body;
    writeOgpBits(body, ogp_part::kPlayers | ogp_part::kRules);
    writeOgpBits(body, c.playerFields);
    // A new second for each case: a new snapshot of the players.
    ++second;
    OgpBytes payload = {0xAA};
    ASSERT_TRUE(server_.buildReply(body.data(), body.size(), c.utf8, second, payload)) << c.what;
    const OgpBytes expected = ogpBytes({{0xAA}, f.joined(OgpServer::kMaxAnswerBytes)});
    EXPECT_TRUE(payload == expected) << c.what << ": " << payload.size() << " bytes, " << expected.size()
                                     << " expected";
    // The same query again in the second is the same answer.
    OgpBytes again;
    ASSERT_TRUE(server_.buildReply(body.data(), body.size(), c.utf8, second, again));
    EXPECT_TRUE(OgpBytes(payload.begin() + 1, payload.end()) == again) << c.what;
  }
}

TEST_F(OgpServerTest, AnswersFollowTheRulesAndPlayersOfTheirSecond) {
  connectPlayers(2);
  server_.setScriptFacts(false, "", {{"first", "1"}});
  const OgpBytes body = {0x0C, 0x01};  // players (names), rules
  struct OgpChangeCase {
    int64_t second;
    bool utf8;
    const char* player1;
    std::vector<OgpSnapshot::Rule> rules;  // set after the answer
    OgpBytes expected;
  };
  const OgpBytes head = {0x0C, 0x01, 0x02};
  const OgpChangeCase cases[] = {
      {3000, false, "player1", {{"second", "2"}},
       ogpBytes({head, ogpText("player1"), ogpText("player2"), {0x01}, ogpText("first"), ogpText("1")})},
      // Within the second the snapshot stays, whatever the encoding.
      {3000, true, "Anna", {{"second", "2"}},
       ogpBytes({head, ogpText("player1"), ogpText("player2"), {0x01}, ogpText("first"), ogpText("1")})},
      // Rules set again with the same contents stay the same.
      {3001, true, "Anna", {{"second", "2"}},
       ogpBytes({head, ogpText("Anna"), ogpText("player2"), {0x01}, ogpText("second"), ogpText("2")})},
      {3002, false, "Anna", {{"a", "1"}, {"b", "2"}},
       ogpBytes({head, ogpText("Anna"), ogpText("player2"), {0x01}, ogpText("second"), ogpText("2")})},
      {3003, true, "Bo", {},
       ogpBytes({head, ogpText("Bo"), ogpText("player2"), {0x02}, ogpText("a"), ogpText("1"), ogpText("b"),
                 ogpText("2")})},
      // Back to an earlier second: a new snapshot all the same.
      {3001, false, "Cy", {}, ogpBytes({head, ogpText("Cy"), ogpText("player2"), {0x00}})},
  };
  for (const OgpChangeCase& c : cases) {
    gNetServer.players[1].name.assignCString(c.player1);
    OgpBytes payload;
    ASSERT_TRUE(server_.buildReply(body.data(), body.size(), c.utf8, c.second, payload));
    EXPECT_EQ(payload, c.expected) << c.second << " " << c.player1;
    server_.setScriptFacts(false, "", c.rules);
  }
}

// A request from 127.0.x.y (address key x, y) for the shares.
OgpRequest ogpShareRequest(uint32_t address) {
  OgpRequest r;
  r.sender.ip[0] = 127;
  r.sender.ip[1] = static_cast<uint8_t>(address >> 8);
  r.sender.ip[2] = static_cast<uint8_t>(address);
  r.length = 11;
  r.senderLength = 16;
  return r;
}

uint32_t ogpShareAddress(const OgpRequest& r) { return r.sender.ip[1] << 8 | r.sender.ip[2]; }

constexpr int64_t kOgpShareMs = 1000000;

// A request from 127.b1.b2.b3 for the shares (the reproducers' loopback
// addresses: their networks are the first three bytes).
OgpRequest ogpRequestFrom(uint8_t b1, uint8_t b2, uint8_t b3) {
  OgpRequest r;
  r.sender.ip[0] = 127;
  r.sender.ip[1] = b1;
  r.sender.ip[2] = b2;
  r.sender.ip[3] = b3;
  r.length = 11;
  r.senderLength = 16;
  return r;
}

bool ogpSameSender(const OgpRequest& a, const OgpRequest& b) {
  return std::equal(std::begin(a.sender.ip), std::end(a.sender.ip), std::begin(b.sender.ip));
}

// Below the cap of 20 answers a second every request is answered at once,
// however close together one address sends them; the twenty-first within
// a second waits for the first to be a second old.
TEST(OgpAnswerShares, BelowTheCapEveryRequestIsAnsweredAtOnce) {
  struct OgpAtOnceCase {
    const char* what;
    std::vector<std::pair<uint32_t, int64_t>> requests;  // address, ms
  };
  const OgpAtOnceCase cases[] = {
      {"a ping, then a query 10 ms after its answer", {{1, 0}, {1, 10}}},
      {"two queries within 50 ms, three times", {{1, 0}, {1, 40}, {1, 1000}, {1, 1030}, {1, 2000}, {1, 2001}}},
      {"nineteen from one address in a second",
       {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}, {1, 9}, {1, 10},
        {1, 11}, {1, 12}, {1, 13}, {1, 14}, {1, 15}, {1, 16}, {1, 17}, {1, 18}}},
      {"ten addresses, two each", {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0},
                                   {9, 0}, {10, 0}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5},
                                   {6, 5}, {7, 5}, {8, 5}, {9, 5}, {10, 5}}},
      {"ten a second from one address for three seconds", [] {
         std::vector<std::pair<uint32_t, int64_t>> r;
         for (int64_t ms = 0; ms < 3000; ms += 100) r.push_back({1, ms});
         return r;
       }()},
  };
  for (const OgpAtOnceCase& c : cases) {
    OgpAnswerShares shares;
    for (const auto& [address, ms] : c.requests) {
      EXPECT_TRUE(shares.offer(ogpShareRequest(address), ms * kOgpShareMs)) << c.what << " at " << ms;
    }
    EXPECT_EQ(shares.waiting(), 0u) << c.what;
  }

  OgpAnswerShares shares;
  for (int64_t ms = 0; ms < 20; ++ms) EXPECT_TRUE(shares.offer(ogpShareRequest(1), ms * kOgpShareMs));
  EXPECT_FALSE(shares.offer(ogpShareRequest(2), 500 * kOgpShareMs));
  EXPECT_EQ(shares.nextReleaseNanos(), 1000 * kOgpShareMs);
  std::vector<OgpRequest> out;
  shares.release(999 * kOgpShareMs, out);
  EXPECT_TRUE(out.empty());
  shares.release(1000 * kOgpShareMs, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(ogpShareAddress(out[0]), 2u);
  // Without room a newcomer waits; a released answer comes 50 ms after
  // the last at the earliest.
  EXPECT_FALSE(shares.offer(ogpShareRequest(3), 1000 * kOgpShareMs));
  shares.release(1049 * kOgpShareMs, out);
  EXPECT_EQ(out.size(), 1u);
  shares.release(1050 * kOgpShareMs, out);
  EXPECT_EQ(out.size(), 2u);
}

// The order of the waiting: a single request before a flood's many, then
// the address never answered, then the one longest without an answer; the
// newest request of each is the one answered.
TEST(OgpAnswerShares, WaitingAddressesAreAnsweredByTheRule) {
  OgpAnswerShares shares;
  // Address 1 is answered at 0 and address 2 at 10 ms; eighteen more fill
  // the second.
  EXPECT_TRUE(shares.offer(ogpShareRequest(1), 0));
  EXPECT_TRUE(shares.offer(ogpShareRequest(2), 10 * kOgpShareMs));
  for (uint32_t a = 100; a < 118; ++a) EXPECT_TRUE(shares.offer(ogpShareRequest(a), 20 * kOgpShareMs));
  // Waiting: 2 and 1 flood (answered long ago), 3 floods (never answered),
  // 4 sends one request; 5 sends one that it gives up (older than the wait).
  for (int k = 0; k < 5; ++k) {
    OgpRequest r2 = ogpShareRequest(2);
    r2.length = 20 + k;
    EXPECT_FALSE(shares.offer(r2, (100 + k) * kOgpShareMs));
    EXPECT_FALSE(shares.offer(ogpShareRequest(1), (100 + k) * kOgpShareMs));
    EXPECT_FALSE(shares.offer(ogpShareRequest(3), (100 + k) * kOgpShareMs));
  }
  EXPECT_FALSE(shares.offer(ogpShareRequest(5), 150 * kOgpShareMs));
  EXPECT_FALSE(shares.offer(ogpShareRequest(4), 900 * kOgpShareMs));
  EXPECT_EQ(shares.waiting(), 5u);
  std::vector<OgpRequest> out;
  for (int64_t ms = 1000; ms <= 4000; ms += 50) {
    shares.release(ms * kOgpShareMs, out);
    if (ms == 1000) {
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(ogpShareAddress(out[0]), 5u) << "the single request that came first";
    }
  }
  std::vector<uint32_t> order;
  for (const OgpRequest& r : out) order.push_back(ogpShareAddress(r));
  // 5 is answered before its wait ends (3 s after its request).
  EXPECT_EQ(order, (std::vector<uint32_t>{5, 4, 3, 1, 2}));
  EXPECT_EQ(out.back().length, 24) << "the newest request of address 2";
  EXPECT_EQ(shares.waiting(), 0u);
  // A wait whose newest request is more than 3 s old is dropped.
  OgpAnswerShares late;
  for (int64_t ms = 0; ms < 20; ++ms) late.offer(ogpShareRequest(1), ms * kOgpShareMs);
  EXPECT_FALSE(late.offer(ogpShareRequest(9), 30 * kOgpShareMs));
  std::vector<OgpRequest> none;
  late.release(3031 * kOgpShareMs, none);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(late.waiting(), 0u);
}

// The flood of the field in simulated time: 4 to 200 addresses each asking
// every millisecond, and a client on another address that asks ten times,
// once a second, or (as the reproducer's client does) at once when
// answered and after 0.5 s when not; a request is answered when the shares
// answer it within 1 s (0.5 s for the second client). The client has at
// least 8 of its 10, never more than 20 answers go out in any second, and
// the flooders share alike.
TEST(OgpAnswerShares, AClientAskingOnceASecondIsAnsweredUnderAFlood) {
  struct OgpFloodCase {
    int32_t flooders;
    bool onceASecond;
  };
  for (const OgpFloodCase c : {OgpFloodCase{4, true}, OgpFloodCase{16, true},
                               OgpFloodCase{200, true}, OgpFloodCase{4, false},
                               OgpFloodCase{200, false}}) {
    const std::string what = std::to_string(c.flooders) + (c.onceASecond ? " once a second" : " at once");
    OgpAnswerShares shares;
    std::vector<int64_t> answers;
    std::vector<int32_t> flooderAnswers(static_cast<size_t>(c.flooders), 0);
    const int64_t patience = (c.onceASecond ? 1000 : 500) * kOgpShareMs;
    int64_t nextAsk = 2000 * kOgpShareMs;
    int64_t asked = -1;
    int32_t asks = 0;
    int32_t answered = 0;
    std::vector<OgpRequest> out;
    for (int64_t now = 0; asks < 10 || asked >= 0; now += kOgpShareMs) {
      for (int32_t f = 0; f < c.flooders; ++f) {
        if (shares.offer(ogpShareRequest(static_cast<uint32_t>(1000 + f)), now)) {
          out.push_back(ogpShareRequest(static_cast<uint32_t>(1000 + f)));
        }
      }
      if (asked < 0 && asks < 10 && now >= nextAsk) {
        asked = now;
        ++asks;
        if (shares.offer(ogpShareRequest(7), now)) out.push_back(ogpShareRequest(7));
      }
      shares.release(now, out);
      for (const OgpRequest& r : out) {
        answers.push_back(now);
        const uint32_t address = ogpShareAddress(r);
        if (address >= 1000) {
          ++flooderAnswers[address - 1000];
        } else if (asked >= 0) {
          ++answered;
          nextAsk = c.onceASecond ? asked + 1000 * kOgpShareMs : now;
          asked = -1;
        }
      }
      out.clear();
      if (asked >= 0 && now - asked >= patience) {
        nextAsk = c.onceASecond ? asked + 1000 * kOgpShareMs : now;
        asked = -1;
      }
    }
    EXPECT_GE(answered, 8) << what;
    size_t first = 0;
    for (size_t i = 0; i < answers.size(); ++i) {
      while (answers[first] <= answers[i] - 1000 * kOgpShareMs) ++first;
      ASSERT_LE(i - first + 1, 20u) << what << ", answer " << i;
    }
    const auto [fewest, most] = std::minmax_element(flooderAnswers.begin(), flooderAnswers.end());
    EXPECT_LE(*most - *fewest, 2) << what;
  }
}

// More addresses than the shares follow, or one flooding, beside a client
// that asks often, in simulated time: the askers each send one request
// every `period` ms (their first spread over the period, or all of them
// within `burst` ms, one after another, as a sender looping over its
// sockets does), and a client on another address asks ten times from
// `start` ms, every `interval` ms, counting a request answered when the
// shares answer it within `interval`. With `control` asks the client first
// asks that many times alone, every `interval` ms from 0, and the askers
// begin once those are done.
// A full table makes room for the client, and a flood never takes the
// second's answers at once the moment the cap leaves room: the client has
// at least 8 of its 10, and never more than 20 answers go out in any
// second.
TEST(OgpAnswerShares, AClientAskingOftenIsAnsweredBesideACrowdOrAFlood) {
  struct OgpCrowdCase {
    const char* what;
    int32_t askers;
    int64_t periodMs;
    int64_t intervalMs;
    int64_t startMs;
    int64_t burstMs;  // 0: spread over the period
    int32_t control;
  };
  const OgpCrowdCase cases[] = {
      {"1,100 addresses each every 1.5 s, a client once a second", 1100, 1500, 1000, 3000, 0, 0},
      {"1,100 addresses each every 1.5 s, a client once a second from 9 s", 1100, 1500, 1000, 9000, 0, 0},
      {"1,100 addresses each every 1.5 s within 30 ms, a client answered three times before", 1100,
       1500, 1000, 6000, 30, 3},
      {"1,100 addresses each every 1.5 s within 30 ms, a client once a second from 12.4 s", 1100,
       1500, 1000, 12400, 30, 0},
      {"one address every millisecond, a client ten times a second", 1, 1, 100, 3000, 0, 0},
      {"one address every millisecond, a client ten times a second from 4.3 s", 1, 1, 100, 4321, 0, 0},
      {"three addresses every millisecond, a client ten times a second", 3, 1, 100, 3000, 0, 0},
  };
  for (const OgpCrowdCase& c : cases) {
    OgpAnswerShares shares;
    std::vector<int64_t> answers;
    std::vector<OgpRequest> out;
    const int64_t crowdFrom = c.control * c.intervalMs;
    int64_t asked = -1;
    int32_t controlAsks = 0;
    int32_t controlAnswered = 0;
    int32_t asks = 0;
    int32_t answered = 0;
    for (int64_t ms = 0; asks < 10 || asked >= 0; ++ms) {
      const int64_t now = ms * kOgpShareMs;
      for (int32_t a = 0; a < c.askers; ++a) {
        // Asker a's requests fall at ms = crowdFrom + phase + k * period.
        const int64_t spread = c.burstMs > 0 ? c.burstMs : c.periodMs;
        const int64_t phase = crowdFrom + (c.askers > 1 ? a * spread / c.askers : 0);
        if (ms >= phase && (ms - phase) % c.periodMs == 0) {
          const OgpRequest r = ogpShareRequest(static_cast<uint32_t>(10000 + a));
          if (shares.offer(r, now)) out.push_back(r);
        }
      }
      const bool controlAsk = controlAsks < c.control && ms == controlAsks * c.intervalMs;
      if (controlAsk || (asks < 10 && ms >= c.startMs && (ms - c.startMs) % c.intervalMs == 0)) {
        asked = ms;
        ++(controlAsk ? controlAsks : asks);
        if (shares.offer(ogpShareRequest(7), now)) out.push_back(ogpShareRequest(7));
      }
      shares.release(now, out);
      for (const OgpRequest& r : out) {
        answers.push_back(now);
        if (ogpShareAddress(r) == 7 && asked >= 0) {
          ++(asked < crowdFrom ? controlAnswered : answered);
          asked = -1;
        }
      }
      out.clear();
      if (asked >= 0 && ms - asked >= c.intervalMs - 1) asked = -1;
    }
    EXPECT_EQ(controlAnswered, c.control) << c.what;
    EXPECT_GE(answered, 8) << c.what;
    EXPECT_LE(shares.askers(), OgpAnswerShares::kMaxAskers) << c.what;
    size_t first = 0;
    for (size_t i = 0; i < answers.size(); ++i) {
      while (answers[first] <= answers[i] - 1000 * kOgpShareMs) ++first;
      ASSERT_LE(i - first + 1, 20u) << c.what << ", answer " << i;
    }
  }
}

// A full table makes room for a newcomer: 1,024 addresses wait, each with
// two or three requests, when a new address asks once; it takes the place
// of one of them, the table stays at 1,024, and its single request is the
// next answered.
TEST(OgpAnswerShares, AFullTableMakesRoomForANewcomer) {
  for (const int requests : {2, 3}) {
    OgpAnswerShares shares;
    const uint32_t count = static_cast<uint32_t>(OgpAnswerShares::kMaxAskers);
    // The first 20 are answered at once and fill the second; their later
    // requests wait beside the rest.
    for (int k = 0; k <= requests; ++k) {
      for (uint32_t a = 0; a < count; ++a) shares.offer(ogpShareRequest(10000 + a), k * 10 * kOgpShareMs);
    }
    ASSERT_EQ(shares.askers(), OgpAnswerShares::kMaxAskers);
    const int64_t at = 1500 * kOgpShareMs;
    EXPECT_FALSE(shares.offer(ogpShareRequest(7), at)) << requests;
    EXPECT_EQ(shares.askers(), OgpAnswerShares::kMaxAskers) << requests;
    std::vector<OgpRequest> out;
    shares.release(at, out);
    ASSERT_EQ(out.size(), 1u) << requests;
    EXPECT_EQ(ogpShareAddress(out[0]), 7u) << requests;
  }
}

// The order in which a full table drops an address for a newcomer: first
// the addresses not waiting, the one that asked longest ago first; when all
// wait, the one that sent the most requests while it waited, then the one
// waiting longest. X and Y are answered at once at 0 and 1 ms; a crowd
// asks from 2 ms on (each a microsecond after the one before): its first 18
// fill the second's answers and are idle too, the rest wait with one
// request each; then F sends three requests and G two, after the crowd
// began to wait. The table is full; each newcomer drops one address.
TEST(OgpAnswerShares, AFullTableDropsTheIdleLongestElseTheFloodMostElseTheLongestWait) {
  OgpAnswerShares shares;
  const uint32_t x = 1;
  const uint32_t y = 2;
  const uint32_t f = 3;
  const uint32_t g = 4;
  const uint32_t crowd = static_cast<uint32_t>(OgpAnswerShares::kMaxAskers) - 4;
  const int64_t us = kOgpShareMs / 1000;
  auto follows = [&shares](uint32_t address) { return shares.follows(ogpShareRequest(address).sender); };
  EXPECT_TRUE(shares.offer(ogpShareRequest(x), 0));
  EXPECT_TRUE(shares.offer(ogpShareRequest(y), 1 * kOgpShareMs));
  for (uint32_t k = 0; k < crowd; ++k) {
    EXPECT_EQ(shares.offer(ogpShareRequest(10000 + k), 2 * kOgpShareMs + k * us), k < 18) << k;
  }
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(shares.offer(ogpShareRequest(f), (5 + k) * kOgpShareMs));
  for (int k = 0; k < 2; ++k) EXPECT_FALSE(shares.offer(ogpShareRequest(g), (5 + k) * kOgpShareMs + 500 * us));
  ASSERT_EQ(shares.askers(), OgpAnswerShares::kMaxAskers);
  const size_t waiting = crowd - 18 + 2;
  ASSERT_EQ(shares.waiting(), waiting);
  uint32_t newcomer = 30000;
  int64_t at = 10 * kOgpShareMs;
  auto newcomerAsks = [&] {
    EXPECT_FALSE(shares.offer(ogpShareRequest(newcomer++), at));
    at += us;
    EXPECT_EQ(shares.askers(), OgpAnswerShares::kMaxAskers);
  };
  // The idle first, the one that asked longest ago first: no wait dropped.
  newcomerAsks();
  EXPECT_FALSE(follows(x));
  EXPECT_TRUE(follows(y));
  EXPECT_EQ(shares.waiting(), waiting + 1);
  newcomerAsks();
  EXPECT_FALSE(follows(y));
  EXPECT_TRUE(follows(10000));
  for (uint32_t k = 0; k < 18; ++k) {
    newcomerAsks();
    EXPECT_FALSE(follows(10000 + k)) << k;
    EXPECT_TRUE(follows(10000 + k + 1)) << k;
  }
  EXPECT_EQ(shares.waiting(), waiting + 20);
  // All wait: the one that sent the most requests, then the next most.
  newcomerAsks();
  EXPECT_FALSE(follows(f));
  EXPECT_TRUE(follows(g));
  EXPECT_EQ(shares.waiting(), waiting + 20);
  newcomerAsks();
  EXPECT_FALSE(follows(g));
  // One request each: the one waiting longest, the crowd's first that
  // waited, then the next.
  newcomerAsks();
  EXPECT_FALSE(follows(10018));
  EXPECT_TRUE(follows(10019));
  newcomerAsks();
  EXPECT_FALSE(follows(10019));
  EXPECT_TRUE(follows(10020));
  EXPECT_TRUE(follows(30000));
  EXPECT_EQ(shares.waiting(), waiting + 20);
}

// A full table where every address waits with one request makes room from
// the network that holds the most places, not by dropping a lone client:
// twenty of a crowd on 127.0.8-12 are answered at once and ask again, a
// client on 127.0.0.9 waits since before them all, the rest of the crowd
// fills the table, and newcomers come. The client keeps its wait and is
// answered within the next second.
TEST(OgpAnswerShares, ALoneClientKeepsItsPlaceBesideACrowdsNewcomers) {
  OgpAnswerShares shares;
  const auto crowd = [](uint32_t i) {
    return ogpRequestFrom(0, static_cast<uint8_t>(8 + i / 250), static_cast<uint8_t>(1 + i % 250));
  };
  for (uint32_t i = 0; i < 20; ++i) EXPECT_TRUE(shares.offer(crowd(i), 0));
  const OgpRequest client = ogpRequestFrom(0, 0, 9);
  EXPECT_FALSE(shares.offer(client, 10 * kOgpShareMs));
  for (uint32_t i = 0; i < 20; ++i) EXPECT_FALSE(shares.offer(crowd(i), 30 * kOgpShareMs));
  const uint32_t rest = static_cast<uint32_t>(OgpAnswerShares::kMaxAskers) - 21;
  for (uint32_t i = 20; i < 20 + rest; ++i) EXPECT_FALSE(shares.offer(crowd(i), 20 * kOgpShareMs));
  ASSERT_EQ(shares.askers(), OgpAnswerShares::kMaxAskers);
  ASSERT_EQ(shares.waiting(), OgpAnswerShares::kMaxAskers);
  for (uint32_t i = 20 + rest; i < 20 + rest + 50; ++i) EXPECT_FALSE(shares.offer(crowd(i), 40 * kOgpShareMs));
  EXPECT_EQ(shares.askers(), OgpAnswerShares::kMaxAskers);
  std::vector<OgpRequest> out;
  for (int64_t ms = 1000; ms < 2000; ms += 50) shares.release(ms * kOgpShareMs, out);
  EXPECT_EQ(out.size(), 20u);
  EXPECT_TRUE(std::any_of(out.begin(), out.end(), [&](const OgpRequest& r) { return ogpSameSender(r, client); }));
}

// An address dropped from a full table for room comes back as what it was:
// address 1, answered once, is dropped for newcomer 2 and asks again 4 ms
// after its first request, then newcomer 3 asks. Beside the crowd's
// newcomers waiting since before, address 1 is the one that asks most
// often and goes first.
TEST(OgpAnswerShares, AnAddressDroppedForRoomComesBackAsItWas) {
  OgpAnswerShares shares;
  EXPECT_TRUE(shares.offer(ogpShareRequest(1), 0));
  // Nineteen of the crowd are answered at once and are idle beside address
  // 1, which asked before them; the rest wait.
  const uint32_t crowd = static_cast<uint32_t>(OgpAnswerShares::kMaxAskers) - 1;
  for (uint32_t a = 0; a < crowd; ++a) shares.offer(ogpShareRequest(10000 + a), 1 * kOgpShareMs);
  ASSERT_EQ(shares.askers(), OgpAnswerShares::kMaxAskers);
  EXPECT_FALSE(shares.offer(ogpShareRequest(2), 3 * kOgpShareMs));
  EXPECT_FALSE(shares.offer(ogpShareRequest(1), 4 * kOgpShareMs));
  EXPECT_FALSE(shares.offer(ogpShareRequest(3), 5 * kOgpShareMs));
  EXPECT_EQ(shares.askers(), OgpAnswerShares::kMaxAskers);
  std::vector<OgpRequest> out;
  shares.release(1000 * kOgpShareMs, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(ogpShareAddress(out[0]), 1u);
}

// A crowd, a flooding address and a client on 127.0.0.x asking as the
// reproducers do, in simulated time (1 ms steps). The crowd's N addresses
// each send one request every `periodMs`, all within `burstMs` one after
// another (a sender looping over its sockets) or, with burstMs 0, spread
// over the period; they lie on 127.0.(8 + i / 250).(1 + i % 250), a few
// networks, or (spreadNetworks) each on a network of its own. The flood
// sends a request every millisecond; the fast askers (each on a network of
// its own) one every 80 ms. The client asks:
//  - kPeriodic: every clientMs, counting a request answered when the
//    shares answer it before the next (after `control` asks alone, before
//    the crowd and the flood begin);
//  - kRetrying: a query retried every 100 ms until it is answered, counted
//    answered when that happens within 2 s; the next query 2 s after (its first request then asks less often than the crowd).
// The client is answered at least 8 of 10 times, the cap of 20 answers in
// any second holds, and the crowd's networks (or addresses) share what is
// left alike.
enum class OgpClientKind { kPeriodic, kRetrying };
struct OgpCrowdRun {
  int32_t controlAnswered = 0;
  int32_t answered = 0;
  int32_t asks = 0;
  int32_t mostInASecond = 0;
  int32_t crowdAnswers = 0;
};
struct OgpCrowdScene {
  const char* what;
  int32_t crowd;
  int64_t periodMs;
  int64_t burstMs;
  bool spreadNetworks;
  bool flood;
  OgpClientKind client;
  int64_t clientMs;
  int32_t control;
  // Addresses, each on a network of its own, that ask every 80 ms however
  // they are answered (as often as a client may retry).
  int32_t fastAskers = 0;
};
OgpCrowdRun ogpRunCrowdScene(const OgpCrowdScene& c) {
  OgpAnswerShares shares;
  OgpCrowdRun run;
  std::vector<int64_t> answers;
  std::vector<OgpRequest> out;
  const auto crowdRequest = [&c](int32_t i) {
    if (c.spreadNetworks) return ogpRequestFrom(static_cast<uint8_t>(50 + i / 250), static_cast<uint8_t>(i % 250), 1);
    return ogpRequestFrom(0, static_cast<uint8_t>(8 + i / 250), static_cast<uint8_t>(1 + i % 250));
  };
  const OgpRequest flood = ogpRequestFrom(0, 0, 2);
  const OgpRequest client = ogpRequestFrom(0, 0, c.client == OgpClientKind::kRetrying ? 3 : 9);
  const int64_t crowdFrom = c.control * c.clientMs;
  // The counted questions begin once the crowd has asked a while.
  const int64_t measuredFrom = crowdFrom + 3000;
  int64_t queryStart = -1;  // the client's question open since (ms)
  int64_t lastSent = -1;
  int64_t nextQuery = c.control > 0 ? 0 : measuredFrom;
  int32_t controlAsks = 0;
  const auto endQuery = [&](int64_t ms) {
    if (c.client == OgpClientKind::kRetrying) {
      nextQuery = ms + 2000;
    } else {
      nextQuery = queryStart + c.clientMs;
      if (queryStart < crowdFrom && controlAsks == c.control) nextQuery = measuredFrom;
    }
    queryStart = -1;
  };
  for (int64_t ms = 0; run.asks < 10 || queryStart >= 0; ++ms) {
    const int64_t now = ms * kOgpShareMs;
    if (ms >= crowdFrom) {
      const int64_t spread = c.burstMs > 0 ? c.burstMs : c.periodMs;
      for (int32_t i = 0; i < c.crowd; ++i) {
        const int64_t phase = crowdFrom + static_cast<int64_t>(i) * spread / c.crowd;
        if (ms >= phase && (ms - phase) % c.periodMs == 0) {
          const OgpRequest r = crowdRequest(i);
          if (shares.offer(r, now)) out.push_back(r);
        }
      }
      if (c.flood && shares.offer(flood, now)) out.push_back(flood);
      for (int32_t k = 0; k < c.fastAskers; ++k) {
        const OgpRequest r = ogpRequestFrom(0, static_cast<uint8_t>(200 + k), 1);
        if ((ms - crowdFrom) % 80 == k && shares.offer(r, now)) out.push_back(r);
      }
    }
    if (queryStart < 0 && ms >= nextQuery) {
      queryStart = ms;
      lastSent = ms;
      ++(ms < crowdFrom ? controlAsks : run.asks);
      if (shares.offer(client, now)) out.push_back(client);
    } else if (queryStart >= 0 && c.client == OgpClientKind::kRetrying && ms - lastSent >= 100) {
      lastSent = ms;
      if (shares.offer(client, now)) out.push_back(client);
    }
    shares.release(now, out);
    for (const OgpRequest& r : out) {
      answers.push_back(now);
      if (ogpSameSender(r, client)) {
        if (queryStart >= 0) {
          ++(queryStart < crowdFrom ? run.controlAnswered : run.answered);
          endQuery(ms);
        }
      } else if (!ogpSameSender(r, flood) && r.sender.ip[2] < 200) {
        ++run.crowdAnswers;
      }
    }
    out.clear();
    // The client gives the question up: the periodic one at its next turn,
    // the retrying one after 2 s.
    const int64_t patience = c.client == OgpClientKind::kRetrying ? 2000 : c.clientMs - 1;
    if (queryStart >= 0 && ms - queryStart >= patience) endQuery(ms);
  }
  size_t first = 0;
  for (size_t i = 0; i < answers.size(); ++i) {
    while (answers[first] <= answers[i] - 1000 * kOgpShareMs) ++first;
    run.mostInASecond = std::max(run.mostInASecond, static_cast<int32_t>(i - first + 1));
  }
  return run;
}

TEST(OgpAnswerShares, AClientIsAnsweredBesideACrowdAskingAsOftenOrMoreOften) {
  using enum OgpClientKind;
  const OgpCrowdScene scenes[] = {
      {"1,100 addresses every 1.0 s (one sender looping), a client every 1.0 s", 1100, 1000, 30, false, false,
       kPeriodic, 1000, 3},
      {"1,100 addresses every 0.5 s (one sender looping), a client every 1.0 s", 1100, 500, 30, false, false,
       kPeriodic, 1000, 3},
      {"1,100 addresses every 1.0 s spread, a client every 1.0 s, never answered before", 1100, 1000, 0, false,
       false, kPeriodic, 1000, 0},
      {"200 addresses every 1.5 s and a flood, a client retrying every 0.1 s", 200, 1500, 30, false, true,
       kRetrying, 0, 0},
      {"200 addresses every 1.5 s spread, a flood, a client retrying every 0.1 s", 200, 1500, 0, false, true,
       kRetrying, 0, 0},
      {"200 addresses every 1.5 s, each on its own network, a flood, a client retrying every 0.1 s", 200, 1500,
       0, true, true, kRetrying, 0, 0},
      // Asking as often as a retrying client may takes the lead once a
      // second, not every answer.
      {"two addresses asking every 80 ms, a client every 1.0 s", 0, 1000, 0, false, false, kPeriodic, 1000, 0, 2},
      {"two addresses asking every 80 ms, 200 addresses every 1.5 s, a client retrying every 0.1 s", 200, 1500, 0,
       true, false, kRetrying, 0, 0, 2},
  };
  for (const OgpCrowdScene& c : scenes) {
    const OgpCrowdRun run = ogpRunCrowdScene(c);
    EXPECT_EQ(run.controlAnswered, c.control) << c.what;
    EXPECT_EQ(run.asks, 10) << c.what;
    EXPECT_GE(run.answered, 8) << c.what;
    EXPECT_LE(run.mostInASecond, OgpAnswerShares::kAnswersPerSecond) << c.what;
    // The crowd still has the answers the client leaves.
    if (c.crowd > 0) {
      EXPECT_GT(run.crowdAnswers, 0) << c.what;
    }
  }
}

// Among equal askers the network answered least recently goes first, and a
// crowd of addresses on one network has one network's turn: twenty
// answers fill the second; A (127.0.1.1, answered at 0) and B (127.0.2.1,
// answered at 10 ms) ask again at about the same interval, B first; then
// fifty addresses of 127.0.8.x and fifty of 127.0.9.x ask once each, and a
// client on 127.0.0.9 last. After the second: A, then B (asking within a
// quarter of an octave of each other, they are equal askers); then the
// three newcomer networks as they came, 127.0.8, 127.0.9 and the client's;
// then the two crowds' networks in turn.
TEST(OgpAnswerShares, AmongEqualAskersTheOneAnsweredLeastRecentlyGoesFirst) {
  OgpAnswerShares shares;
  const OgpRequest a = ogpRequestFrom(0, 1, 1);
  const OgpRequest b = ogpRequestFrom(0, 2, 1);
  const OgpRequest client = ogpRequestFrom(0, 0, 9);
  EXPECT_TRUE(shares.offer(a, 0));
  EXPECT_TRUE(shares.offer(b, 10 * kOgpShareMs));
  for (uint8_t k = 0; k < 18; ++k) EXPECT_TRUE(shares.offer(ogpRequestFrom(0, 100 + k, 1), 20 * kOgpShareMs));
  EXPECT_FALSE(shares.offer(b, 500 * kOgpShareMs));  // 490 ms after its last
  EXPECT_FALSE(shares.offer(a, 510 * kOgpShareMs));  // 510 ms after its last
  for (uint8_t h = 1; h <= 50; ++h) EXPECT_FALSE(shares.offer(ogpRequestFrom(0, 8, h), 600 * kOgpShareMs));
  for (uint8_t h = 1; h <= 50; ++h) EXPECT_FALSE(shares.offer(ogpRequestFrom(0, 9, h), 610 * kOgpShareMs));
  EXPECT_FALSE(shares.offer(client, 900 * kOgpShareMs));
  std::vector<OgpRequest> out;
  for (int64_t ms = 1000; ms < 1500; ms += 50) shares.release(ms * kOgpShareMs, out);
  ASSERT_EQ(out.size(), 10u);
  EXPECT_TRUE(ogpSameSender(out[0], a));
  EXPECT_TRUE(ogpSameSender(out[1], b));
  EXPECT_EQ(out[2].sender.ip[2], 8);
  EXPECT_EQ(out[3].sender.ip[2], 9);
  EXPECT_TRUE(ogpSameSender(out[4], client));
  for (size_t i = 5; i < out.size(); ++i) EXPECT_EQ(out[i].sender.ip[2], i % 2 == 1 ? 8 : 9) << i;
}

// Through the receiver on a loopback port (the test is the network server
// thread): 4, 8 or 16 addresses each send six pings at once, then a client
// on another address one. The first twenty are answered at once; the
// client's single request goes before the flood's waiting ones.
TEST_F(OgpServerTest, FloodingAddressesLeaveAnotherItsAnswer) {
  for (int32_t flooders : {4, 8, 16}) {
    const platform::SocketAddress to = ogpFreeAddress();
    OgpServer server(to.port);
    server.start();
    ASSERT_EQ(server.state(), OgpServer::kRunning);
    const OgpBytes ping = ogpBytes({kOgpTestMagic, {0x03, 0x00, 0x00}});
    std::vector<platform::SocketHandle> flooding;
    for (int32_t f = 0; f < flooders; ++f) {
      flooding.push_back(ogpBoundSocket(static_cast<uint8_t>(10 + f)));
      for (int k = 0; k < 6; ++k) {
        platform::sendDatagram(flooding.back(), &to, ping.data(),
                               static_cast<int32_t>(ping.size()));
      }
    }
    const platform::SocketHandle client = ogpBoundSocket(2);
    platform::sendDatagram(client, &to, ping.data(), static_cast<int32_t>(ping.size()));
    const bool answered = ogpPollUntilAnswered(server, client);
    EXPECT_TRUE(answered) << flooders << " flooding addresses";
    server.stop();
    int32_t total = 0;
    for (platform::SocketHandle s : flooding) {
      uint8_t buffer[64];
      platform::SocketAddress from;
      bool truncated = false;
      while (platform::receiveDatagram(s, buffer, sizeof buffer, from, truncated) > 0) ++total;
      platform::closeSocket(s);
    }
    // The twenty of the first second; after them the client came first
    // (the flood's waiting ones follow at most one in 50 ms).
    EXPECT_GE(total, std::min(20, flooders * 6)) << flooders << " flooding addresses";
    EXPECT_LE(total, 24) << flooders << " flooding addresses";
    platform::closeSocket(client);
  }
}

// The receiver on a loopback port, its queue answered by hand (the test is
// the network server thread): one wake-up takes every waiting datagram;
// the first twenty requests are answered at once, the rest wait, one per
// address, its newest; after the second the single request goes first,
// then the address never answered, then the flood; a request longer than
// 500 bytes gets no answer.
TEST_F(OgpServerTest, TheReceiverTakesEveryWaitingDatagramAndQueuesThoseWithAnAnswer) {
  const platform::SocketHandle flooder = ogpBoundSocket(1);
  const platform::SocketHandle asker = ogpBoundSocket(2);
  const platform::SocketAddress to = ogpFreeAddress();
  OgpServer server(to.port);
  server.start();
  ASSERT_EQ(server.state(), OgpServer::kRunning);
  const auto pingWithId = [](uint32_t id) {
    return ogpBytes({kOgpTestMagic, {0x07, 0x00, 0x04}, ogpLe32(id)});
  };
  const auto sendTo = [&to](platform::SocketHandle s, const OgpBytes& bytes) {
    EXPECT_EQ(platform::sendDatagram(s, &to, bytes.data(), static_cast<int32_t>(bytes.size())),
              static_cast<int32_t>(bytes.size()));
  };
  for (uint32_t k = 0; k < 100; ++k) sendTo(flooder, pingWithId(1000 + k));
  // 600 bytes: ignored, not cut to 500 and answered.
  OgpBytes longPing = pingWithId(99);
  longPing.resize(600, 0);
  sendTo(asker, longPing);
  for (uint32_t k = 1; k <= 10; ++k) sendTo(asker, pingWithId(k));
  const platform::SocketHandle last = ogpBoundSocket(3);
  sendTo(last, pingWithId(77));
  ASSERT_TRUE(ogpPollUntilAnswered(server, last));
  // The two waits left: the asker's, then the flood's 50 ms later.
  ASSERT_TRUE(ogpPollUntilAnswered(server, asker));
  for (int k = 0; k < 40; ++k) {
    server.poll();
    platform::sleepMillis(10);
  }

  const auto answerIds = [](platform::SocketHandle s) {
    std::vector<uint32_t> ids;
    uint8_t buffer[600];
    while (ids.size() < 200) {
      platform::SocketAddress from;
      bool truncated = false;
      const int32_t n = platform::receiveDatagram(s, buffer, 600, from, truncated);
      if (n < 0) break;
      EXPECT_EQ(n, 15);
      if (n >= 15) ids.push_back(buffer[11] | buffer[12] << 8 | buffer[13] << 16 |
                                 static_cast<uint32_t>(buffer[14]) << 24);
    }
    return ids;
  };
  std::vector<uint32_t> expectedFlood;
  for (uint32_t id = 1000; id < 1020; ++id) expectedFlood.push_back(id);
  expectedFlood.push_back(1099);
  EXPECT_EQ(answerIds(flooder), expectedFlood);
  EXPECT_EQ(answerIds(asker), (std::vector<uint32_t>{10}));
  EXPECT_EQ(answerIds(last), (std::vector<uint32_t>{77}));
  EXPECT_EQ(server.queuedRequests(), 0u);
  server.stop();
  platform::closeSocket(flooder);
  platform::closeSocket(asker);
  platform::closeSocket(last);
}

// On an idle server a client's requests are all answered however quickly
// it sends the next after an answer (a ping, then queries), and datagrams
// that have no answer (no magic, a broken header, an answer, the error
// type) cost nothing: three of them before each of nineteen pings leave
// all nineteen answered at once, none of them after waiting for the cap
// (the server's own count: a busy machine may hold back answers given at
// once longer than the cap holds back one that waits).
TEST_F(OgpServerTest, EveryRequestBelowTheCapIsAnsweredAndJunkCostsNothing) {
  const platform::SocketAddress to = ogpFreeAddress();
  OgpServer server(to.port);
  server.start();
  ASSERT_EQ(server.state(), OgpServer::kRunning);
  const platform::SocketHandle client = ogpBoundSocket(4);
  const OgpBytes ping = ogpBytes({kOgpTestMagic, {0x03, 0x00, 0x00}});
  const auto sendTo = [&to, client](const OgpBytes& bytes) {
    platform::sendDatagram(client, &to, bytes.data(), static_cast<int32_t>(bytes.size()));
  };
  const auto drain = [client] {
    uint8_t buffer[600];
    platform::SocketAddress from;
    bool truncated = false;
    int32_t got = 0;
    while (platform::receiveDatagram(client, buffer, sizeof buffer, from, truncated) >= 0) ++got;
    return got;
  };
  // One after the other, each sent as soon as the last is answered.
  for (int k = 0; k < 10; ++k) {
    sendTo(ping);
    ASSERT_TRUE(ogpPollUntilAnswered(server, client)) << "request " << k;
    EXPECT_EQ(drain(), 1);
  }
  server.stop();

  const std::vector<OgpBytes> junk = {
      {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P'},
      ogpBytes({{0xFF, 0xFF, 0xFF, 0xFF, 'O', 'G', 'Q', 0x00}, {0x03, 0x00, 0x00}}),
      ogpBytes({kOgpTestMagic, {0x09, 0x00, 0x02}}),  // the head runs past the end
      ogpBytes({kOgpTestMagic, {0x03, 0x00, 0x01}}),  // an answer
      ogpBytes({kOgpTestMagic, {0x03, 0xFF, 0x00}}),  // the error type
  };
  OgpServer idle(ogpFreeAddress().port);
  const platform::SocketAddress idleTo = [&] {
    platform::SocketAddress a = ogpSender();
    a.port = idle.port();
    return a;
  }();
  idle.start();
  ASSERT_EQ(idle.state(), OgpServer::kRunning);
  const int64_t sent = platform::monotonicNanos();
  for (int k = 0; k < 19; ++k) {
    for (int j = 0; j < 3; ++j) {
      const OgpBytes& bytes = junk[static_cast<size_t>(k * 3 + j) % junk.size()];
      platform::sendDatagram(client, &idleTo, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    platform::sendDatagram(client, &idleTo, ping.data(), static_cast<int32_t>(ping.size()));
  }
  int32_t got = 0;
  // A generous limit only guards against a hang.
  const int64_t deadline = sent + 20'000'000'000;
  while (got < 19 && platform::monotonicNanos() < deadline) {
    idle.poll();
    if (platform::waitForReadable(&client, 1, nullptr, 10'000'000)) got += drain();
  }
  EXPECT_EQ(got, 19);
  EXPECT_EQ(idle.answeredAfterWaiting(), 0u);
  idle.stop();
  platform::closeSocket(client);
}

TEST_F(OgpServerTest, OneSnapshotASecond) {
  gNetServer.serverName.assignCString("First");
  const OgpBytes request = query({0x01, 0x02});
  const OgpBytes a = askOne(request, 2000);
  gNetServer.serverName.assignCString("Second");
  EXPECT_EQ(askOne(request, 2000), a);
  const OgpBytes b = askOne(request, 2001);
  EXPECT_NE(b, a);
  EXPECT_EQ(OgpBytes(b.end() - 7, b.end()), ogpText("Second"));
}

TEST_F(OgpServerTest, RulesFromTheModulesOptionScripts) {
  ScriptHarness h;
  installNetOperationFamilies();  // the string operations
  // Options 0, 1 and 2 (values 0, 10, 20); named "opt<index>".
  gHookScripts[kHookGetServerOption] = h.addScript(
      "game_get_multiplayer_server_option_for_mission_template",
      ScriptHarness::text({{op::store_script_param_2, ScriptHarness::reg(1)},
                           {op::ge, 2, ScriptHarness::reg(1)},
                           {op::val_mul, ScriptHarness::reg(1), 10},
                           {op::set_trigger_result, ScriptHarness::reg(1)}}));
  gStringRegisters[5].assignCString("opt{reg1}");
  gHookScripts[kHookServerOptionToString] = h.addScript(
      "game_multiplayer_server_option_for_mission_template_to_string",
      ScriptHarness::text({{op::store_script_param_2, ScriptHarness::reg(1)},
                           {op::str_store_string, 0, 5}}));
  gStringRegisters[0].assignCString("kept");
  gTriggerResult = 77;
  server_.refreshScriptFacts(true);
  EXPECT_EQ(gStringRegisters[0].str(), "kept");
  EXPECT_EQ(gTriggerResult, 77);
  const OgpBytes answer = askOne(query({0x08}));
  EXPECT_EQ(OgpBytes(answer.begin() + 15, answer.end()),
            ogpBytes({{0x08, 0x03}, ogpText("opt0"), ogpText("0"), ogpText("opt1"), ogpText("10"),
                      ogpText("opt2"), ogpText("20")}));

  // An option script that always answers is asked 256 times, never more.
  gHookScripts[kHookGetServerOption] =
      h.addScript("always", ScriptHarness::text({{op::val_add, ScriptHarness::reg(2), 1},
                                                 {op::set_trigger_result, -1}}));
  gRegisters[2] = 0;
  server_.refreshScriptFacts(true);
  EXPECT_EQ(gRegisters[2], 256);
  const OgpBytes many = askOne(query({0x08}), 1001);
  EXPECT_EQ(many[16], 0xFE);  // 256 rules: 254, then two bytes
  EXPECT_EQ(many[17], 0x00);
  EXPECT_EQ(many[18], 0x01);
}

// The server on a loopback port: a query tool's round trip through the
// network server thread.
TEST_F(OgpServerTest, AnswersOnItsPort) {
  const platform::SocketHandle client = platform::openUdpSocket();
  platform::SocketAddress local = ogpSender();
  local.port = 0;
  ASSERT_TRUE(platform::bindSocket(client, local));
  // Free ports for the server.
  platform::SocketAddress probeAddress;
  probeAddress.port = freeServerPort();
  bOGPServer = true;
  iOGPServerPort = probeAddress.port;
  sServerAddress.assignCString("127.0.0.1");
  iServerPort = freeServerPort();
  initNetwork();
  ASSERT_NE(gOgpServer, nullptr);
  ASSERT_TRUE(startNetworkServer());
  ASSERT_EQ(gOgpServer->state(), OgpServer::kRunning);

  platform::SocketAddress to = ogpSender();
  to.port = probeAddress.port;
  const OgpBytes ping = ogpBytes({kOgpTestMagic, {0x03, 0x00, 0x00}});
  platform::sendDatagram(client, &to, ping.data(), static_cast<int32_t>(ping.size()));
  ASSERT_TRUE(platform::waitForReadable(&client, 1, nullptr, 30'000'000'000));
  uint8_t buffer[600];
  platform::SocketAddress from;
  bool truncated = false;
  const int32_t n = platform::receiveDatagram(client, buffer, 600, from, truncated);
  EXPECT_EQ(OgpBytes(buffer, buffer + std::max(n, 0)), ogpBytes({kOgpTestMagic, {0x03, 0x00, 0x01}}));
  EXPECT_EQ(from.port, probeAddress.port);
  stopNetworkThreads();
  EXPECT_EQ(gOgpServer->state(), OgpServer::kStopped);
  platform::closeSocket(client);
}

}  // namespace
