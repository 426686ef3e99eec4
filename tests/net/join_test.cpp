// The join: client messages through the dispatcher, the join request's
// checks and answers, the mission-loaded report with the join state and its
// campaign messages, and the ban list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/base_settings.h"
#include "base/clocks.h"
#include "base/engine_string.h"
#include "base/logger.h"
#include "base/paths.h"
#include "campaign/game.h"
#include "campaign/map_event.h"
#include "campaign/party.h"
#include "mission/mission.h"
#include "net/bans.h"
#include "net/bit_stream.h"
#include "net/client_dispatch.h"
#include "net/join_handshake.h"
#include "net/messages_campaign.h"
#include "net/network_services.h"
#include "platform/console_output.h"
#include "script/opcodes.h"
#include "script/script_harness.h"
#include "script/trigger.h"
#include "script/text_registers.h"
#include "settings/config.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

struct JoinField {
  uint64_t value;
  int32_t bits;
};

// The bits of the fields, least significant first, as '0'/'1' text.
std::string joinBits(const std::vector<JoinField>& fields) {
  std::string out;
  for (const JoinField& f : fields) {
    for (int32_t b = 0; b < f.bits; ++b) out += ((f.value >> b) & 1) ? '1' : '0';
  }
  return out;
}

std::string joinBits(const NetMessage& m) {
  std::string out;
  for (int32_t k = 0; k < m.bitLength; ++k) out += ((m.payload[k / 8] >> (k % 8)) & 1) ? '1' : '0';
  return out;
}

void putText(std::vector<JoinField>& f, const std::string& text) {
  f.push_back({text.size(), 16});
  for (char c : text) f.push_back({static_cast<uint8_t>(c), 8});
}

// A packet of the fields (sequence 10 in its tag, cursor 0).
BitStream joinPacket(const std::vector<JoinField>& fields) {
  BitStream s;
  for (const JoinField& f : fields) {
    if (f.bits > 32) {
      s.writeInt(static_cast<int32_t>(f.value & 0xFFFFFFFFu), 32);
      s.writeInt(static_cast<int32_t>(f.value >> 32), f.bits - 32);
    } else {
      s.writeInt(static_cast<int32_t>(f.value), f.bits);
    }
  }
  s.setCursor(0);
  s.tag = 10;
  s.time = 100.0;
  return s;
}

struct Request {
  uint64_t key = 5;
  std::string name = "A";
  std::string password = "";
  bool magic = true;
  int32_t version = 1200;
  // Added to the server's troopBits in the request.
  int32_t troopBitsOff = 0;
  bool campaign = true;
  int32_t skippedBytes = 0;
};

// Kind 17 with delta 0 (W 1), the fields in wire order.
std::vector<JoinField> joinRequestFields(const Request& r) {
  const NetworkManager& m = gNetworkManager;
  std::vector<JoinField> f = {{17, 6}, {0, 1}, {0, 32}, {r.key, 64}};
  putText(f, r.name);
  putText(f, r.password);
  f.insert(f.end(), {{1, 1}, {0, 10}, {11, 64}, {22, 64}, {33, 64}, {44, 64}, {2, 2}, {1, 1}});
  if (!r.magic) {
    f.push_back({0, 64});
    f.push_back({static_cast<uint64_t>(r.skippedBytes), 11});
    for (int32_t i = 0; i < r.skippedBytes; ++i) f.push_back({0xAB, 8});
    return f;
  }
  f.push_back({0x594F5432, 64});
  f.push_back({static_cast<uint64_t>(r.version), 11});
  if (r.version >= 61) {
    for (int32_t w : {m.factionBits, m.troopBits + r.troopBitsOff, m.itemKindBits, m.scenePropBits, m.soundBits}) {
      f.push_back({static_cast<uint64_t>(w), 5});
    }
  }
  if (r.version >= 1121) f.push_back({r.campaign ? 1u : 0u, 1});
  return f;
}

class Join : public testing::Test {
 protected:
  void SetUp() override {
    resetNetworkState();
    gLog.open(EngineString((dir_.path() + "/engine_log.txt").c_str()), false, true, false);
    saved_ = {iNumPlayersLimit, bLogConnects, bLogIPs, bAdvancedLogFormat, cLogSeparatorChar,
              bBreakTolvarkCompatibility, iMultiplayerEventForAnnounce, bLogBans};
    savedModulePath_.assign(gModulePath);
    iNumPlayersLimit = 32;
    bLogConnects = true;
    bLogIPs = true;
    bAdvancedLogFormat = false;
    cLogSeparatorChar = ',';
    bBreakTolvarkCompatibility = false;
    iMultiplayerEventForAnnounce = 111;
    bLogBans = true;
    gNetServer.resetPlayers();
    const uint8_t none[4] = {0, 0, 0, 0};
    ASSERT_EQ(gNetServer.pickFreeSlot(-1, none, 0, 0.0), 0);
    gNetServer.players[0].connect(3, 0, EngineString("SERVER"), 0, -1, FaceKeys(), 0, 0, 0.0);
    gNetServer.players[0].ready = 1;
    gNetHost.banListFile.assign((dir_.path() + "/ban_list.txt").c_str());
    for (int32_t k = 0; k < kGameClockCount; ++k) savedClocks_[k] = gGameClocks[k];
  }
  void TearDown() override {
    gGame = nullptr;
    resetNetworkState();
    setBanListPieceBytes(kBanListPieceBytes);
    setMaxBanListBytes(kMaxBanListBytes);
    gLog.close();
    iNumPlayersLimit = saved_.limit;
    bLogConnects = saved_.connects;
    bLogIPs = saved_.ips;
    bAdvancedLogFormat = saved_.advanced;
    cLogSeparatorChar = saved_.separator;
    bBreakTolvarkCompatibility = saved_.compatibility;
    iMultiplayerEventForAnnounce = saved_.announce;
    bLogBans = saved_.bans;
    gModulePath.assign(savedModulePath_);
    for (int32_t k = 0; k < kGameClockCount; ++k) gGameClocks[k] = savedClocks_[k];
  }

  static NetPlayer& player(int32_t slot) { return gNetServer.players[static_cast<size_t>(slot)]; }

  // A connecting slot of 127.0.0.<last>.
  static int32_t openSlot(uint8_t last = 1) {
    const uint8_t ip[4] = {127, 0, 0, last};
    return gNetServer.pickFreeSlot(-1, ip, 5000, 0.0);
  }

  // Dispatches one message (the first of its packet) of the slot.
  static bool dispatch(int32_t slot, const std::vector<JoinField>& fields, int32_t h0 = 0,
                       int32_t index = 0) {
    BitStream packet = joinPacket(fields);
    ClientStateRecord record;
    record.extensionVersion = player(slot).clientBuild;
    return dispatchClientMessage(slot, packet, h0, 1, record, index);
  }

  // The join request's answer: the refusal code, or 0 when accepted.
  static int32_t requestJoin(int32_t slot, const Request& r) {
    player(slot).outgoingMessages.clear();
    dispatch(slot, joinRequestFields(r));
    const std::vector<QueuedMessage>& q = player(slot).outgoingMessages;
    if (q.empty() || q.back()->kind != 63) return -1;
    BitStream s = q.back()->payloadStream();
    return s.readInt(1) == 1 ? 0 : s.readInt(32);
  }
  // A new connecting slot that joins with the request; its slot, or -code.
  static int32_t joinNew(const Request& r, uint8_t last = 1) {
    const int32_t slot = openSlot(last);
    const int32_t code = requestJoin(slot, r);
    return code == 0 ? slot : -code;
  }

  std::string log() const { return ::readFile(dir_.path() + "/engine_log.txt"); }
  std::string readFile(const std::string& name) const { return ::readFile(dir_.path() + "/" + name); }
  void writeFile(const std::string& name, const std::string& bytes) const { ::writeFile(dir_.path() + "/" + name, bytes); }

  struct Saved {
    int32_t limit;
    bool connects, ips, advanced;
    char separator;
    bool compatibility;
    int32_t announce;
    bool bans;
  } saved_{};
  EngineString savedModulePath_;
  int64_t savedClocks_[kGameClockCount] = {};
  TempDir dir_;
};

// --- The join request ---------------------------------------------------------

TEST_F(Join, ARequestWithoutTheMagicIsToldTheCampaignTextAndRefused12) {
  const int32_t slot = openSlot();
  Request r;
  r.magic = false;
  r.skippedBytes = 3;
  std::vector<JoinField> fields = joinRequestFields(r);
  // A client flag after the request reads from the right place.
  fields.insert(fields.end(), {{15, 6}, {0, 1}, {1, 1}});
  BitStream packet = joinPacket(fields);
  ClientStateRecord record;
  player(slot).outgoingMessages.clear();
  ASSERT_TRUE(dispatchClientMessage(slot, packet, 0, 1, record, 0));
  const std::vector<QueuedMessage>& q = player(slot).outgoingMessages;
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0]->kind, 39);
  BitStream text = q[0]->payloadStream();
  EXPECT_EQ(text.readInt(7), 111);
  char buffer[300] = {};
  ASSERT_TRUE(text.readString(buffer, 300));
  EXPECT_NE(std::string(buffer).find("ui_server_for_yot2_campaign"), std::string::npos) << buffer;
  EXPECT_EQ(q[1]->kind, 63);
  EXPECT_EQ(joinBits(q[1]), joinBits({{0, 1}, {12, 32}}));
  EXPECT_EQ(packet.cursor(), static_cast<int32_t>(joinBits(fields).size()) - 8);
  EXPECT_EQ(player(slot).state, NetPlayer::kConnecting);
}

TEST_F(Join, TheChecksComeInTheirOrder) {
  // Banned id 7 and a bad name: the widths come first, then the game mode.
  gNetHost.permanentBanIds = {7};
  struct Case {
    const char* what;
    Request request;
    int32_t code;
  };
  const std::string name49(49, 'n');
  const std::string name50(50, 'n');
  const Case cases[] = {
      {"widths before all", {7, "bad name", "", true, 1200, 1, true, 0}, 14},
      {"old client without widths", {7, "bad name", "", true, 60, 0, true, 0}, 12},
      {"not a campaign client", {7, "bad name", "", true, 1200, 0, false, 0}, 12},
      {"banned", {7, "Bob", "", true, 1200, 0, true, 0}, 11},
      {"banned through the key's low 24 bits", {(uint64_t{9} << 24) | 7, "Bob", "", true, 1200, 0, true, 0}, 11},
      {"bad character", {8, "Bo b", "", true, 1200, 0, true, 0}, 11},
      {"50 characters", {8, name50, "", true, 1200, 0, true, 0}, 11},
      {"49 characters", {8, name49, "", true, 1200, 0, true, 0}, 0},
      {"all name characters", {9, "aZ09_-*[]~", "", true, 1200, 0, true, 0}, 0},
  };
  uint8_t last = 1;
  for (const Case& c : cases) {
    const int32_t result = joinNew(c.request, last++);
    EXPECT_EQ(result > 0 ? 0 : -result, c.code) << c.what;
  }
}

TEST_F(Join, NamesDifferingInCaseCannotBothJoinUnlessTheFirstHasAStoredName) {
  ASSERT_GT(joinNew({5, "A"}, 1), 0);
  EXPECT_EQ(joinNew({6, "a"}, 2), -7);
  // A stored name lifts the rule for its holder.
  gNetHost.idToName.add(10, EngineString("Sir Bo"));
  const int32_t bo = joinNew({10, "Bo"}, 3);
  ASSERT_GT(bo, 0);
  EXPECT_EQ(player(bo).nameFlag, 1);
  EXPECT_EQ(std::string(player(bo).displayName(false).c_str()), "Sir Bo");
  EXPECT_EQ(player(bo).privilegeLevel, 1);
  EXPECT_GT(joinNew({11, "bo"}, 4), 0);
}

TEST_F(Join, PasswordsGiveTheAccessLevel) {
  struct Case {
    const char* game;
    const char* privatePassword;
    const char* admin;
    const char* typed;
    int32_t level;  // or -code
  };
  const Case cases[] = {
      {"g", "", "adm", "adm", 3}, {"g", "", "adm", "", -4},     {"g", "", "adm", "g", 1},
      {"g", "p", "adm", "p", 2},  {"", "", "", "", 1},          {"", "", "", "x", 1},
      {"", "p", "", "P", 1},      {"g", "p", "adm", "ADM", -4},
  };
  uint8_t last = 1;
  for (const Case& c : cases) {
    gNetServer.gamePassword.assign(c.game);
    gNetServer.privatePassword.assign(c.privatePassword);
    gNetServer.adminPassword.assign(c.admin);
    Request r;
    r.key = 100 + last;
    r.name = "P" + std::to_string(last);
    r.password = c.typed;
    const int32_t result = joinNew(r, last++);
    const int32_t got = result > 0 ? player(result).privilegeLevel : result;
    EXPECT_EQ(got, c.level) << c.game << "/" << c.privatePassword << "/" << c.admin << " typed " << c.typed;
  }
}

TEST_F(Join, FiveWrongPasswordsFromOneAddressBlockItForTenSeconds) {
  gNetServer.gamePassword.assign("g");
  const int32_t slot = openSlot(9);
  Request wrong;
  wrong.password = "x";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(requestJoin(slot, wrong), 4);
  Request right;
  right.password = "g";
  EXPECT_EQ(requestJoin(slot, right), 4) << "blocked";
  // Another address is not blocked.
  EXPECT_GT(joinNew(right, 10), 0);
  gNetHost.passwordFailures[0].blockedUntil = 99.0;  // the block has run out at 100 s
  EXPECT_EQ(requestJoin(slot, {6, "B", "g"}), 0);
}

TEST_F(Join, PasswordRecordsOfPastWindowsAreForgotten) {
  gNetServer.gamePassword.assign("g");
  // Addresses whose window and block ran out long ago.
  for (uint8_t k = 0; k < 200; ++k) {
    NetHost::PasswordFailure& f = gNetHost.passwordFailures.emplace_back();
    f.address[0] = 10;
    f.address[3] = k;
    f.firstTime = -1000.0;
    f.count = 1;
    f.blockedUntil = -990.0;
  }
  Request wrong;
  wrong.password = "x";
  EXPECT_EQ(joinNew(wrong, 9), -4);
  ASSERT_EQ(gNetHost.passwordFailures.size(), 1u);
  EXPECT_EQ(gNetHost.passwordFailures[0].address[3], 9);
  EXPECT_EQ(gNetHost.passwordFailures[0].count, 1);
}

TEST_F(Join, SlotLimitsGiveCodes2And3) {
  gNetServer.maxPlayers = 20;
  gNetServer.maxPrivatePlayers = 22;
  gNetServer.privatePassword.assign("p");
  gNetServer.adminPassword.assign("adm");
  // The server's own player and 19 others: 20 connected.
  for (int32_t i = 1; i < 20; ++i) ASSERT_GT(joinNew({static_cast<uint64_t>(200 + i), "R" + std::to_string(i)}, static_cast<uint8_t>(i)), 0);
  ASSERT_EQ(gNetServer.numConnected, 20);
  EXPECT_EQ(joinNew({300, "Reg"}, 40), -3);
  EXPECT_GT(joinNew({301, "Vip1", "p"}, 41), 0);
  EXPECT_GT(joinNew({302, "Vip2", "p"}, 42), 0);
  EXPECT_EQ(joinNew({303, "Vip3", "p"}, 43), -2);
  EXPECT_GT(joinNew({304, "Adm", "adm"}, 44), 0);
  // Equal limits: a regular player gets 2.
  gNetServer.maxPrivatePlayers = 20;
  EXPECT_EQ(joinNew({305, "Reg2"}, 45), -2);
}

TEST_F(Join, AnAcceptedJoinLogsItsLineAndAnswersWithTheMission) {
  gNetServer.currentMap = 4;
  gNetServer.missionSeed = 77;
  gNetServer.currentMissionTemplate = 2;
  gNetHost.lastAnnounceTime = 1000.0;
  const int32_t slot = joinNew({5, "A"});
  ASSERT_GT(slot, 0);
  EXPECT_NE(log().find("A has joined the game with ID: 5 and IP: 127.0.0.1 and YOT2: 1200"), std::string::npos)
      << log();
  EXPECT_EQ(player(slot).clientBuild, 1200);
  EXPECT_DOUBLE_EQ(gNetHost.lastAnnounceTime, 100.0 - 300.0 + 40.0);
  const NetMessage& accepted = player(slot).outgoingMessages.back();
  BitStream s = accepted.payloadStream();
  const NetworkManager& m = gNetworkManager;
  EXPECT_EQ(s.readInt(1), 1);
  EXPECT_EQ(s.readInt(m.playerBits), slot + 1);
  EXPECT_EQ(s.readInt(2), 1);
  EXPECT_EQ(s.readInt(16), 4);
  EXPECT_EQ(s.readInt(32), 77);
  EXPECT_EQ(s.readInt(16), 2);

  struct Case {
    bool advanced, ips;
    int32_t version;
    const char* password;
    const char* line;
  };
  gNetServer.adminPassword.assign("adm");
  const Case cases[] = {
      {true, true, 1200, "", "connect,B,127.0.0.2,6,regular,1200,B"},
      {true, false, 1200, "adm", "connect,C,,7,admin,1200,C"},
      {false, false, 1200, "adm", "C2 has joined the game with ID: 8 and YOT2: 1200 and has administrator rights."},
  };
  uint8_t last = 2;
  uint64_t key = 6;
  for (const Case& c : cases) {
    bAdvancedLogFormat = c.advanced;
    bLogIPs = c.ips;
    const std::string name = std::string(c.line).substr(0, 8) == "connect," ? std::string(1, c.line[8]) : "C2";
    Request r{key++, name, c.password};
    r.version = c.version;
    ASSERT_GT(joinNew(r, last++), 0) << c.line;
    EXPECT_NE(log().find(c.line), std::string::npos) << c.line << log();
  }
}

// --- The dispatcher -----------------------------------------------------------

TEST_F(Join, AnUnknownKindWarnsOnceAndEndsThePacketsMessages) {
  const int32_t slot = joinNew({5, "A"});
  ASSERT_GT(slot, 0);
  EXPECT_FALSE(dispatch(slot, {{40, 6}, {0, 1}, {19, 6}, {0, 1}}));
  EXPECT_NE(log().find("Unknown network event (index: 0, type: 40, prev type: -1)"), std::string::npos);
  EXPECT_TRUE(gNetServer.leaveQueue.empty());
  // Later in a packet: the previous kind is named.
  ASSERT_TRUE(dispatch(slot, {{15, 6}, {0, 1}, {1, 1}}));
  EXPECT_FALSE(dispatch(slot, {{63, 6}, {0, 1}}, 0, 3));
  EXPECT_NE(log().find("Unknown network event (index: 3, type: 63, prev type: 15)"), std::string::npos);
  // At most 10 warnings a second per slot (the packets' receive time is the
  // same here).
  for (int i = 0; i < 20; ++i) dispatch(slot, {{50, 6}, {0, 1}}, 0, 1);
  size_t count = 0;
  const std::string text = log();
  for (size_t at = text.find("type: 50, prev"); at != std::string::npos; at = text.find("type: 50, prev", at + 1)) ++count;
  EXPECT_EQ(count, 8u);
}

TEST_F(Join, MessagesActOnlyWhenNewAndForConnectedPlayers) {
  const int32_t slot = joinNew({5, "A"});
  ASSERT_GT(slot, 0);
  const int32_t connecting = openSlot(7);
  struct Case {
    const char* what;
    int32_t target;
    int32_t h0;
    std::vector<JoinField> fields;
    int32_t clientValue, flag, optionA, leaves;
  };
  const Case cases[] = {
      {"client value", slot, 0, {{4, 6}, {0, 1}, {777, 10}}, 777, 0, 2, 0},
      {"old client value", slot, 10, {{4, 6}, {0, 1}, {5, 10}}, 777, 0, 2, 0},
      {"delta brings the frame to h0", slot, 9, {{4, 6}, {1, 1}, {5, 10}}, 777, 0, 2, 0},
      {"client flag", slot, 0, {{15, 6}, {0, 1}, {1, 1}}, 777, 1, 2, 0},
      {"options", slot, 0, {{5, 6}, {0, 1}, {3, 2}, {1, 1}}, 777, 1, 3, 0},
      {"leave in any state", connecting, 0, {{19, 6}, {0, 1}}, 777, 1, 3, 1},
      {"old leave", connecting, 10, {{19, 6}, {0, 1}}, 777, 1, 3, 1},
      {"connecting client value", connecting, 0, {{4, 6}, {0, 1}, {9, 10}}, 777, 1, 3, 1},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(dispatch(c.target, c.fields, c.h0)) << c.what;
    EXPECT_EQ(player(slot).clientValue, c.clientValue) << c.what;
    EXPECT_EQ(player(slot).clientFlag, c.flag) << c.what;
    EXPECT_EQ(player(slot).clientOptionA, c.optionA) << c.what;
    EXPECT_EQ(gNetServer.leaveQueue.size(), static_cast<size_t>(c.leaves)) << c.what;
  }
  EXPECT_NE(player(connecting).clientValue, 9);
}

// Chat passes the dispatcher only from a player that is not chat-muted and
// only without '<' or '>' in its text; what passes reaches the ready
// players, the sender among them.
TEST_F(Join, ChatWithAngleBracketsOrFromAMutedPlayerReachesNobody) {
  const int32_t slot = joinNew({5, "A"});
  ASSERT_GT(slot, 0);
  player(slot).ready = 1;
  struct Case {
    const char* text;
    uint8_t muted;
    size_t relayed;
  };
  const Case kChatGateCases[] = {
      {"hello", 0, 1}, {"a<b", 0, 0}, {"a>b", 0, 0}, {"<b>", 0, 0}, {"hello", 1, 0},
  };
  for (const Case& c : kChatGateCases) {
    player(slot).chatMuted = c.muted;
    player(slot).outgoingMessages.clear();
    std::vector<JoinField> chat = {{13, 6}, {0, 1}};
    putText(chat, c.text);
    EXPECT_TRUE(dispatch(slot, chat)) << c.text;
    const auto& q = player(slot).outgoingMessages;
    const size_t chats =
        static_cast<size_t>(std::count_if(q.begin(), q.end(), [](const NetMessage& m) { return m.kind == 33; }));
    EXPECT_EQ(chats, c.relayed) << c.text << " muted " << int{c.muted};
  }
}

// A fresh mission stands as gMission while the object lives (the previous
// one comes back after it); liveAgentOf gives it a living agent of a slot.
struct JoinTestMission {
  std::unique_ptr<Mission> mission = std::make_unique<Mission>();
  Mission* previous = gMission;
  JoinTestMission() { gMission = mission.get(); }
  ~JoinTestMission() { gMission = previous; }
  JoinTestMission(const JoinTestMission&) = delete;
  JoinTestMission& operator=(const JoinTestMission&) = delete;
  Agent& liveAgentOf(int32_t slot) {
    Agent& a = mission->agent(mission->allocateAgent());
    a.lifeState = Agent::kAlive;
    a.player = slot;
    return a;
  }
};

// Kind 14 (a hold position, each coordinate (v + 50) / 0.01 in 17 bits)
// reaches the player's live agent, which holds its divisions there; kind 16
// hands an object to the agent's prop use, which checks it. Neither acts for
// a player without an agent or with a dead one.
TEST_F(Join, HoldAndUseRequestsReachThePlayersLiveAgent) {
  const int32_t slot = joinNew({5, "A"});
  ASSERT_GT(slot, 0);
  JoinTestMission m;
  Mission* mission = m.mission.get();
  Agent& a = m.liveAgentOf(slot);
  const int32_t id = a.id;
  a.controller = Agent::kClientController;
  a.group = slot;
  a.divisionNumber = 0;
  mission->groupAt(slot).setDivisionLeader(0, id);
  const Division& d = mission->groupAt(slot).division(0);
  const std::vector<JoinField> hold = {{14, 6}, {0, 1}, {15000, 17}, {17000, 17}, {5300, 17}};

  const Vector3 before = d.holdPosition;
  player(slot).agent = -1;
  EXPECT_TRUE(dispatch(slot, hold));
  EXPECT_EQ(d.holdPosition.x, before.x) << "no agent";
  EXPECT_EQ(d.holdPosition.y, before.y) << "no agent";

  player(slot).agent = id;
  EXPECT_TRUE(dispatch(slot, hold));
  EXPECT_NEAR(d.holdPosition.x, 100.0f, 0.01f);
  EXPECT_NEAR(d.holdPosition.y, 120.0f, 0.01f);
  EXPECT_NEAR(d.holdPosition.z, 3.0f, 0.01f);
  EXPECT_EQ(d.movementOrder, 1);

  a.lifeState = Agent::kKilled;
  EXPECT_TRUE(dispatch(slot, {{14, 6}, {0, 1}, {5000, 17}, {5000, 17}, {5000, 17}}));
  EXPECT_NEAR(d.holdPosition.x, 100.0f, 0.01f) << "a dead agent holds nothing";
  a.lifeState = Agent::kAlive;

  // No such object, then the largest id: the agent uses nothing.
  for (int32_t object : {0, 16383}) {
    EXPECT_TRUE(dispatch(slot, {{16, 6}, {0, 1}, {static_cast<uint32_t>(object), 14}, {0, 1}}));
    EXPECT_EQ(a.usedObject, -1) << object;
  }
}

// Kind 4 stores the client value and marks the player's agent, when the
// player has one, as having sent it.
TEST_F(Join, AClientValueMarksThePlayersAgent) {
  const int32_t slot = joinNew({5, "A"});
  ASSERT_GT(slot, 0);
  JoinTestMission m;
  Agent& a = m.liveAgentOf(slot);
  const int32_t id = a.id;
  const std::vector<JoinField> value = {{4, 6}, {0, 1}, {321, 10}};

  player(slot).agent = -1;
  EXPECT_TRUE(dispatch(slot, value));
  EXPECT_EQ(player(slot).clientValue, 321);
  EXPECT_EQ(a.clientValueFlag, 0) << "the player has no agent";

  player(slot).agent = id;
  EXPECT_TRUE(dispatch(slot, value, 10)) << "an old message";
  EXPECT_EQ(a.clientValueFlag, 0) << "an old message acts on nothing";
  EXPECT_TRUE(dispatch(slot, value));
  EXPECT_EQ(a.clientValueFlag, 1);
}

TEST_F(Join, EveryKindReadsExactlyItsFields) {
  // After each message a client flag of 1 must be read from the right place.
  const int32_t slot = joinNew({5, "A"});
  ASSERT_GT(slot, 0);
  struct Case {
    const char* what;
    int32_t version;
    bool compatibility;
    std::vector<JoinField> fields;
  };
  std::vector<JoinField> chat = {{13, 6}, {0, 1}};
  putText(chat, "hi <b>");
  std::vector<JoinField> eventText = {{11, 6}, {0, 1}, {3, 7}};
  putText(eventText, "xy");
  const Case cases[] = {
      {"mission loaded", 1200, false, {{0, 6}, {0, 1}, {1, 64}, {2, 64}, {3, 32}, {4, 16}, {0, gNetworkManager.factionBits}, {0, gNetworkManager.factionBits}}},
      {"input flags", 1200, false, {{1, 6}, {0, 1}, {0xFFFF, 32}}},
      {"pick up", 1200, false, {{2, 6}, {0, 1}, {5, 14}}},
      {"drop, old client", 60, false, {{3, 6}, {0, 1}}},
      {"drop", 61, false, {{3, 6}, {0, 1}, {2, 2}}},
      {"script event", 1200, false, {{6, 6}, {0, 1}, {3, 7}}},
      {"script event 4 ints", 1200, false, {{10, 6}, {0, 1}, {3, 7}, {1, 32}, {2, 32}, {3, 32}, {4, 32}}},
      {"script event string", 1200, false, eventText},
      {"chat", 1200, false, chat},
      {"order position", 1200, false, {{14, 6}, {0, 1}, {1, 17}, {2, 17}, {3, 17}}},
      {"use prop", 1200, false, {{16, 6}, {0, 1}, {5, 14}, {1, 1}}},
      {"scene object request, no such scene", 1200, false, {{21, 6}, {0, 1}, {3, 16}, {0, 16}}},
      {"extension message without the setting", 1200, false, {{22, 6}, {0, 1}}},
      {"extension message, other sub-kind", 1200, true, {{22, 6}, {0, 1}, {3, 4}}},
      {"extension message, script message", 1200, true, {{22, 6}, {0, 1}, {0, 4}, {4 + 12 + 8 + 5, 12}, {9, 8}, {0, 5}}},
      {"script message whose length ends inside its own head", 1200, true, {{22, 6}, {0, 1}, {0, 4}, {5, 12}}},
      {"script message of length 0", 1200, true, {{22, 6}, {0, 1}, {0, 4}, {0, 12}}},
      {"party order, old client", 1125, false, {{23, 6}, {0, 1}}},
      {"party order", 1126, false, {{23, 6}, {0, 1}, {0, 4}, {3, 4}, {0, 17}, {100, 17}, {100, 17}}},
      {"party move", 1126, false, {{23, 6}, {0, 1}, {1, 4}, {100, 17}, {100, 17}}},
      {"party order, other sub-kind", 1126, false, {{23, 6}, {0, 1}, {2, 4}}},
  };
  for (const Case& c : cases) {
    player(slot).clientFlag = 0;
    player(slot).clientBuild = c.version;
    bBreakTolvarkCompatibility = c.compatibility;
    std::vector<JoinField> fields = c.fields;
    fields.insert(fields.end(), {{15, 6}, {0, 1}, {1, 1}});
    BitStream packet = joinPacket(fields);
    ClientStateRecord record;
    record.extensionVersion = c.version;
    ASSERT_TRUE(skipClientMessage(packet, 1, record)) << c.what;
    const int32_t end = packet.cursor();
    ASSERT_TRUE(skipClientMessage(packet, 1, record)) << c.what;
    EXPECT_EQ(packet.cursor(), packet.length()) << c.what;
    packet.setCursor(0);
    ASSERT_TRUE(dispatchClientMessage(slot, packet, 0, 1, record, 0)) << c.what;
    EXPECT_EQ(packet.cursor(), end) << c.what;
    ASSERT_TRUE(dispatchClientMessage(slot, packet, 0, 1, record, 1)) << c.what;
    EXPECT_EQ(player(slot).clientFlag, 1) << c.what;
  }
  EXPECT_EQ(std::string(gStringRegisters[0].c_str()), "xy");
}

TEST_F(Join, SceneObjectChunksComeFromTheFileIn450ByteSteps) {
  auto game = std::make_unique<Game>();
  gGame = game.get();
  game->scenes.resize(2);
  game->sceneCount = 1;
  game->scenes[0].id.assign("scn_mill");
  gModulePath.assign((dir_.path() + "/").c_str());
  std::string file(1000, '\0');
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i % 251);
  std::filesystem::create_directories(dir_.path() + "/SceneObj");
  writeFile("SceneObj/scn_mill.sco", file);
  const int32_t slot = openSlot();
  struct Case {
    int32_t scene, chunkWire;
    int32_t answers;
    int32_t count;  // the count field
    size_t from;    // offset of the bytes sent
  };
  const Case cases[] = {{0, 2, 1, 450, 450}, {0, 3, 1, 100, 900}, {0, 4, 1, 512, 0},
                        {0, 1, 1, 450, 0},   {1, 1, 0, 0, 0},      {-1 & 0xFFFF, 1, 0, 0, 0}};
  for (const Case& c : cases) {
    player(slot).outgoingMessages.clear();
    dispatch(slot, {{21, 6}, {0, 1}, {static_cast<uint64_t>(c.scene), 16}, {static_cast<uint64_t>(c.chunkWire), 16}});
    ASSERT_EQ(player(slot).outgoingMessages.size(), static_cast<size_t>(c.answers)) << c.chunkWire;
    if (c.answers == 0) continue;
    const NetMessage& m = player(slot).outgoingMessages[0];
    EXPECT_EQ(m.kind, 62);
    BitStream s = m.payloadStream();
    EXPECT_EQ(s.readInt(16), c.chunkWire);
    EXPECT_EQ(s.readInt(10), c.count);
    if (c.count <= 450) {
      for (int32_t i = 0; i < c.count; ++i) ASSERT_EQ(s.readInt(8), static_cast<uint8_t>(file[c.from + static_cast<size_t>(i)])) << i;
    }
  }
  // No file: 513; the scene text: its length + 1.
  game->scenes[0].id.assign("scn_none");
  player(slot).outgoingMessages.clear();
  dispatch(slot, {{21, 6}, {0, 1}, {0, 16}, {1, 16}});
  BitStream none = player(slot).outgoingMessages.at(0)->payloadStream();
  EXPECT_EQ(none.readInt(16), 1);
  EXPECT_EQ(none.readInt(10), 513);
  player(slot).outgoingMessages.clear();
  dispatch(slot, {{21, 6}, {0, 1}, {0, 16}, {0, 16}});
  BitStream text = player(slot).outgoingMessages.at(0)->payloadStream();
  EXPECT_EQ(text.readInt(16), 0);
  const int32_t expected = std::min(game->scenes[0].toText().length(), 449) + 1;
  EXPECT_EQ(text.readInt(10), expected);
}

// --- Mission loaded and the join state ------------------------------------------

TEST_F(Join, AfterTheMissionLoadsTheJoinerGetsTheCampaignInItsOrder) {
  auto game = std::make_unique<Game>();
  gGame = game.get();
  gGameClocks[kCampaignClock] = 64 * 5;
  // Parties 0..3; 2 is not replicated; 3 has no stacks; 1 is attached to 0.
  for (int32_t i = 0; i < 4; ++i) ASSERT_EQ(game->parties.allocate(), i);
  for (int32_t i = 0; i < 3; ++i) {
    Party& p = *game->parties.find(i);
    p.name.assign(("P" + std::to_string(i)).c_str());
    p.stacks.resize(2);
    p.stackCount = 2;
    p.stack(0).troop = 0;
    p.stack(0).count = 3 + i;
    p.stack(1).troop = 0;
    p.stack(1).count = 1;
    p.stack(1).flags = PartyStack::kPrisoner;
  }
  game->parties.find(2)->flags = party_flag::kNotReplicated;
  game->parties.find(0)->attached.push_back(1);
  const int32_t event = game->mapEvents.allocate();
  game->mapEvents.recordAt(event).eventState = MapEvent::kBattle;

  const int32_t first = joinNew({5, "A"}, 1);
  ASSERT_GT(first, 0);
  dispatch(first, {{0, 6}, {0, 1}, {0, 64}, {0, 64}, {0, 32}, {0, 16}, {0, gNetworkManager.factionBits}, {0, gNetworkManager.factionBits}});
  const int32_t joiner = joinNew({6, "B"}, 2);
  ASSERT_GT(joiner, 0);
  player(joiner).outgoingMessages.clear();
  player(first).outgoingMessages.clear();
  dispatch(joiner, {{0, 6}, {0, 1}, {0, 64}, {0, 64}, {0, 32}, {0, 16}, {0, gNetworkManager.factionBits}, {0, gNetworkManager.factionBits}});
  EXPECT_EQ(player(joiner).ready, 1);

  // (kind, group and sub-kind or player + 1, id + 1)
  std::vector<std::string> got;
  for (const NetMessage& m : player(joiner).outgoingMessages) {
    BitStream s = m.payloadStream();
    if (m.kind == 3) {
      got.push_back("joined " + std::to_string(s.readInt(gNetworkManager.playerBits) - 1));
      continue;
    }
    s.readInt(1);
    const int32_t group = s.readInt(4);
    const int32_t sub = s.readInt(4);
    std::string line = std::to_string(m.kind) + "/" + std::to_string(group) + "/" + std::to_string(sub);
    if (sub != 5) line += " " + std::to_string(s.readInt(17) - 1);
    got.push_back(line);
  }
  const std::vector<std::string> expected = {
      "24/0/5",  "joined 0", "joined " + std::to_string(first), "joined " + std::to_string(joiner),
      "24/0/0 0", "24/0/6 0", "24/0/6 0", "24/0/0 1", "24/0/6 1", "24/0/6 1", "24/0/0 2",
      "24/0/0 3", "24/1/0 " + std::to_string(event), "24/0/14 1", "joined " + std::to_string(joiner)};
  EXPECT_EQ(got, expected);
  // The earlier player hears of the joiner.
  ASSERT_EQ(player(first).outgoingMessages.size(), 1u);
  EXPECT_EQ(player(first).outgoingMessages[0]->kind, 3);
}

// The report of the loaded mission runs the simple triggers of event -15
// (the interval rounded, an exact half down; only event triggers) with
// trigger parameter 1 the joiner's slot.
TEST_F(Join, TheMissionLoadedReportRunsTheEventTriggersOfAJoinWithTheSlot) {
  using H = ScriptHarness;
  ScriptHarness h;
  auto game = std::make_unique<Game>();
  gGame = game.get();
  struct JoinTriggerRow {
    float interval;
    int64_t mark;
    bool runs;
  };
  const JoinTriggerRow rows[] = {{-15.0f, 1, true},  {-14.6f, 2, true},  {-14.5f, 3, true},  {-15.5f, 4, false},
                                 {-16.0f, 5, false}, {-14.0f, 6, false}, {15.0f, 7, false}, {0.0f, 8, false}};
  for (const JoinTriggerRow& r : rows) {
    SimpleTrigger t;
    t.interval = r.interval;
    h.readInto(t.body, H::text({{op::store_trigger_param_1, H::reg(0)}, {H::kTraceOpcode, r.mark, H::reg(0)}}));
    game->simpleTriggers.add(t);
  }
  const int32_t slot = joinNew({5, "A"});
  ASSERT_GT(slot, 0);
  H::trace().clear();
  dispatch(slot, {{0, 6}, {0, 1}, {0, 64}, {0, 64}, {0, 32}, {0, 16}, {0, gNetworkManager.factionBits},
                  {0, gNetworkManager.factionBits}});
  std::vector<int64_t> expected;
  for (const JoinTriggerRow& r : rows) {
    if (r.runs) expected.insert(expected.end(), {r.mark, slot});
  }
  EXPECT_EQ(H::trace(), expected);
}

TEST_F(Join, CampaignMessagesCarryTheirFieldsBitForBit) {
  const NetworkManager& m = gNetworkManager;
  Party party;
  party.name.assign("Ab");
  party.customName = 1;
  party.idString.assign("p");
  party.position = {1.0f, -2.0f, 0.0f, 0.0f};
  party.heading = 0.01f;
  party.faction = 1;
  party.templateId = 0;
  party.flags = (uint64_t{3} << 32) | 0x8000;
  party.ownerPlayer = 2;
  NetMessage state;
  buildPartyState(state, 6, party);
  EXPECT_EQ(state.kind, 24);
  std::vector<JoinField> f = {{1, 1}, {0, 4}, {0, 4}, {7, 17}, {2, 16}, {'A', 8}, {'b', 8}, {1, 1},
                              {1, 16}, {'p', 8}, {50100, 17}, {49800, 17}, {2, 11}, {1, static_cast<int32_t>(m.factionBits)},
                              {0, m.partyTemplateBits}, {0x8000, 32}, {3, 32}, {3, m.playerBits}};
  EXPECT_EQ(joinBits(state), joinBits(f));

  NetMessage time;
  buildCampaignTime(time, (uint64_t{5} << 6));
  EXPECT_EQ(joinBits(time), joinBits({{1, 1}, {0, 4}, {5, 4}, {5, 23}, {0, 1}}));

  NetMessage members;
  buildPartyAddMembers(members, -1, 0, 70000, true, 2);
  EXPECT_EQ(joinBits(members), joinBits({{1, 1}, {0, 4}, {6, 4}, {0, 17}, {1, m.troopBits}, {70000, 17}, {1, 1}, {2, 17}}));

  NetMessage attached;
  buildPartyAttached(attached, 4, 9);
  EXPECT_EQ(joinBits(attached), joinBits({{1, 1}, {0, 4}, {14, 4}, {5, 17}, {10, 17}}));

  MapEvent event;
  event.eventState = MapEvent::kShipLanding;
  event.position = {0.0f, 1.0f};
  event.attackerId = 3;
  event.defenderId = -1;
  NetMessage eventState;
  buildMapEventState(eventState, 2, event);
  EXPECT_EQ(joinBits(eventState), joinBits({{1, 1}, {1, 4}, {0, 4}, {3, 17}, {0, 1}, {50000, 17}, {50100, 17}, {4, 17}, {0, 17}}));
}

// Add members is written whole into a fresh message; a message that already
// holds bits gets the same fields after them.
TEST_F(Join, AddMembersFollowsBitsTheMessageAlreadyHolds) {
  const NetworkManager& m = gNetworkManager;
  const std::vector<JoinField> fields = {{1, 1}, {0, 4}, {6, 4}, {99999, 17}, {0x7FFF & ((1u << m.troopBits) - 1), m.troopBits},
                                         {131071, 17}, {0, 1}, {65536, 17}};
  NetMessage fresh;
  buildPartyAddMembers(fresh, 99998, static_cast<int32_t>((0x7FFF & ((1u << m.troopBits) - 1)) - 1), 131071, false,
                       65536);
  EXPECT_EQ(joinBits(fresh), joinBits(fields));
  NetMessage held;
  BitStream three;
  three.writeInt(5, 3);
  ASSERT_TRUE(held.appendBitStream(three));
  buildPartyAddMembers(held, 99998, static_cast<int32_t>((0x7FFF & ((1u << m.troopBits) - 1)) - 1), 131071, false,
                       65536);
  EXPECT_EQ(held.kind, 24);
  EXPECT_EQ(joinBits(held), "101" + joinBits(fields));
}

TEST_F(Join, LongPartyTextsAreCutToFitTheMessage) {
  Party party;
  party.name.assign(std::string(300, 'n').c_str());
  party.idString.assign(std::string(300, 'i').c_str());
  NetMessage state;
  buildPartyState(state, 0, party);
  ASSERT_GT(state.bitLength, 0);
  EXPECT_LE(state.bitLength, NetMessage::kPayloadBits);
  BitStream s = state.payloadStream();
  s.readInt(9 + 17);
  EXPECT_EQ(s.readInt(16), 255);
}

// --- Bans ---------------------------------------------------------------------

TEST_F(Join, TheBanListReadsLeadingNumbersOfItsLines) {
  struct Case {
    std::string text;
    std::vector<int32_t> ids;
    size_t nonNumeric;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF" "12345\n  678 # x\n# 9\nabc\n", {12345, 678, 0}, 1},
      {"1\r\n\r\n 2 \n", {1, 2}, 0},
      {"12ab # c\n\xEF\xBB\xBF\n#\n", {12}, 0},
      {"", {}, 0},
      {"5", {5}, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> nonNumeric;
    EXPECT_EQ(parseBanList(c.text, &nonNumeric), c.ids) << c.text;
    EXPECT_EQ(nonNumeric.size(), c.nonNumeric) << c.text;
  }
  writeFile("ban_list.txt", "\xEF\xBB\xBF" "12345\n  678 # x\n# 9\nabc\n");
  gNetHost.loadBanList();
  EXPECT_EQ(gNetHost.permanentBanIds, (std::vector<int32_t>{12345, 678, 0}));
  EXPECT_NE(log().find("\"abc\""), std::string::npos) << log();
  EXPECT_TRUE(isBanned(678));
  EXPECT_FALSE(isBanned(9));
  const float now = static_cast<float>(gGameClocks[kServerClock]) / 100000.0f;
  EXPECT_GE(gNetHost.banListReloadTime, now + 300.0f);
  EXPECT_LE(gNetHost.banListReloadTime, now + 900.0f);
  // A missing file keeps the bans, and the next look for it comes 300 to
  // 900 s later, as after a read (the frame step does not look every frame).
  std::remove((dir_.path() + "/ban_list.txt").c_str());
  gNetHost.banListReloadTime = 1.0f;
  gNetHost.loadBanList();
  EXPECT_EQ(gNetHost.permanentBanIds.size(), 3u);
  EXPECT_GE(gNetHost.banListReloadTime, now + 300.0f);
  EXPECT_LE(gNetHost.banListReloadTime, now + 900.0f);
}

TEST_F(Join, APermanentBanAppendsOneLineAndHoldsAtOnce) {
  writeFile("ban_list.txt", "1\n");
  const int32_t slot = joinNew({5, "A"});
  ASSERT_GT(slot, 0);
  banPlayer(0x1000005, 5, EngineString("A"), false, 0, 0.0f);
  EXPECT_EQ(readFile("ban_list.txt"), "1\n5 # A is banned permanently by SERVER \r\n ");
  EXPECT_TRUE(isBanned(5));
  EXPECT_EQ(gNetServer.pendingBanKeys, (std::vector<uint64_t>{0x1000005}));
  EXPECT_EQ(gNetServer.pendingBanTemporary, (std::vector<uint8_t>{0}));
  EXPECT_NE(log().find("A is banned permanently by SERVER"), std::string::npos);
  EXPECT_EQ(joinNew({5, "A2"}, 2), -11);
  // The line reads back as the id.
  gNetHost.loadBanList();
  EXPECT_EQ(gNetHost.permanentBanIds, (std::vector<int32_t>{1, 5}));
  // An unwritable file: the warning, the ban still holds.
  gNetHost.banListFile.assign((dir_.path() + "/no_such_folder/ban_list.txt").c_str());
  banPlayer(7, 7, EngineString("C"), false, 0, 0.0f);
  EXPECT_TRUE(isBanned(7));
  EXPECT_NE(log().find("Could not write to the ban list file"), std::string::npos);
}

// The operator's ban list goes where its symbolic links lead (a list that
// servers share); a script's is opened only as its own file. A list that
// cannot be read or appended to is said on the console and in the log,
// with the file and the reason, once for each cause.
TEST_F(Join, TheOperatorsBanListFollowsItsLinksAndEachTroubleIsSaidOnce) {
  std::string console;
  setConsoleSink([&console](std::string_view text) { console.append(text); });
  const std::string dir = dir_.path() + "/";
  writeFile("shared.txt", "12345\n");
  std::filesystem::create_symlink(dir + "shared.txt", dir + "linked.txt");
  std::filesystem::create_symlink(dir + "gone.txt", dir + "dangling.txt");
  ASSERT_EQ(::mkfifo((dir + "fifo.txt").c_str(), 0644), 0);
  const std::string readLine = "WARNING: Could not read the ban list file " + dir;
  const std::string appendLine = "WARNING: Could not append to the ban list file " + dir;
  const std::string notRead = "; the bans in it are not enforced until it can be read\n";
  const std::string notAppended = "; a permanent ban holds only until the list is read again\n";
  const std::string scriptRule =
      " (a ban list file that a module script names is opened only as a regular file, never through a symbolic "
      "link)";
  const std::string twoLines =
      "12345\n5 # A is banned permanently by SERVER \r\n 5 # A is banned permanently by SERVER \r\n ";
  const struct {
    const char* file;
    bool fromScript;
    std::vector<int32_t> ids;  // the first two after two reads and two bans of id 5
    std::string said;          // on the console
    std::string shared;        // shared.txt afterwards
  } rows[] = {
      {"linked.txt", false, {12345, 5}, "", twoLines},
      {"fifo.txt", false, {7, 5},
       readLine + "fifo.txt: not a regular file" + notRead + appendLine + "fifo.txt: not a regular file" +
           notAppended,
       twoLines},
      {"dangling.txt", false, {7, 5},
       readLine + "dangling.txt: it is a symbolic link that leads to no file" + notRead + appendLine +
           "dangling.txt: it is a symbolic link that leads to no file" + notAppended,
       twoLines},
      {"linked.txt", true, {7, 5},
       readLine + "linked.txt: Too many levels of symbolic links" + scriptRule + notRead + appendLine +
           "linked.txt: Too many levels of symbolic links" + scriptRule + notAppended,
       twoLines},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.file) + (row.fromScript ? " from a script" : ""));
    console.clear();
    gNetHost.banListFile.assign((dir + row.file).c_str());
    gNetHost.banListFileFromScript = row.fromScript;
    gNetHost.permanentBanIds = {7};
    for (int k = 0; k < 2; ++k) gNetHost.loadBanList();
    gNetHost.permanentBanIds.resize(1);
    for (int k = 0; k < 2; ++k) banPlayer(5, 5, EngineString("A"), false, 0, 0.0f);
    gNetHost.permanentBanIds.resize(2);
    EXPECT_EQ(gNetHost.permanentBanIds, row.ids);
    EXPECT_EQ(console, row.said);
    EXPECT_EQ(readFile("shared.txt"), row.shared);
  }
  setConsoleSink({});
  gNetHost.banListFileFromScript = false;
  EXPECT_NE(log().find(" - " + readLine + "fifo.txt: not a regular file" + notRead), std::string::npos) << log();
}

// A ban list file that is not there holds no bans, and says nothing: most
// servers never ban anyone permanently, and a warning at every start (each
// start reads the list, and so does each later read) would be noise.
TEST_F(Join, AMissingBanListFileIsNotWarnedAbout) {
  std::string console;
  setConsoleSink([&console](std::string_view text) { console.append(text); });
  gNetHost.banListFile.assign((dir_.path() + "/no_ban_list.txt").c_str());
  gNetHost.banListFileFromScript = false;
  gNetHost.permanentBanIds.clear();
  const size_t logged = log().size();
  for (int k = 0; k < 2; ++k) gNetHost.loadBanList();
  setConsoleSink({});
  EXPECT_FALSE(gNetHost.banListReading());
  EXPECT_TRUE(gNetHost.permanentBanIds.empty());
  EXPECT_EQ(console, "");
  // Nothing at all reaches the log, however a line would be worded.
  EXPECT_EQ(log().substr(logged), "");
}

// A permanent ban's line starts on a line of its own, also after a last
// line that has no line feed (its id would run on into the old one's).
TEST_F(Join, APermanentBanLineNeverRunsOnFromTheLastLine) {
  struct BanFileCase {
    const char* before;
    const char* after;
    std::vector<int32_t> ids;
  };
  const char* const line = "5 # A is banned permanently by SERVER \r\n ";
  const BanFileCase cases[] = {
      {"1\n", "1\n%s", {1, 5}},
      {"1", "1\r\n %s", {1, 5}},
      {"1 # x  ", "1 # x  \r\n %s", {1, 5}},
      {"1\r\n ", "1\r\n %s", {1, 5}},
      {"", "%s", {5}},
      {"  ", "  %s", {5}},
  };
  for (const BanFileCase& c : cases) {
    writeFile("ban_list.txt", c.before);
    banPlayer(5, 5, EngineString("A"), false, 0, 0.0f);
    std::string expected = c.after;
    expected.replace(expected.find("%s"), 2, line);
    EXPECT_EQ(readFile("ban_list.txt"), expected) << c.before;
    gNetHost.loadBanList();
    EXPECT_EQ(gNetHost.permanentBanIds, c.ids) << c.before;
  }
}

// Reads the rest of a ban list in progress, one piece a call, as the frame
// step does; the calls it took.
int32_t finishBanListRead() {
  int32_t calls = 0;
  while (gNetHost.banListReading() && calls < 100000) {
    gNetHost.continueBanListRead();
    ++calls;
  }
  EXPECT_FALSE(gNetHost.banListReading());
  return calls;
}

// In pieces of any size, a read gives the ids of the whole text, and the
// old list holds until the read has reached the end of the file.
TEST_F(Join, TheBanListIsReadInPiecesAndPutInPlaceWhole) {
  const std::string text =
      "\xEF\xBB\xBF" "12345\r\n  678 # x\n# 9\nsomeone # y\n\n\xEF\xBB\xBF" "-7\r\n"
      "4000000000\n 31 ";
  const std::vector<int32_t> ids = parseBanList(text, nullptr);
  ASSERT_EQ(ids, (std::vector<int32_t>{12345, 678, 0, -7, static_cast<int32_t>(4000000000u), 31}));
  writeFile("ban_list.txt", text);
  for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{13}, text.size(), size_t{4096}}) {
    gNetHost.permanentBanIds = {42};
    setBanListPieceBytes(piece);
    gNetHost.loadBanList();
    if (piece <= text.size()) {
      // Not at the end yet: the old list holds.
      EXPECT_TRUE(gNetHost.banListReading()) << piece;
      EXPECT_EQ(gNetHost.permanentBanIds, std::vector<int32_t>{42}) << piece;
    }
    EXPECT_EQ(finishBanListRead(), static_cast<int32_t>(text.size() / piece)) << piece;
    EXPECT_EQ(gNetHost.permanentBanIds, ids) << piece;
  }
  // The frame step's call without a read changes nothing.
  gNetHost.continueBanListRead();
  EXPECT_EQ(gNetHost.permanentBanIds, ids);
}

size_t countBanListText(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// A ban list file past the bound of one read (a module's file of many GiB,
// or one without a line feed) is read up to the bound: the whole lines
// before it count, the rest is never read or held, and one warning says so.
TEST_F(Join, ABanListPastTheBoundIsReadUpToItsLastWholeLine) {
  setMaxBanListBytes(12);
  const struct {
    std::string text;
    std::vector<int32_t> ids;
    bool warned;
  } rows[] = {
      {"1\n22\n333\n44\n", {1, 22, 333, 44}, false},       // 12 bytes: all of it
      {"1\n22\n333\n4444\n", {1, 22, 333}, true},          // the fourth line ends past the bound
      {"1\n" + std::string(100000, '7'), {1}, true},         // no line feed after the first line
      {std::string(100000, '\0'), {}, true},                 // a sparse file's zeros
  };
  for (const auto& row : rows) {
    for (size_t piece : {size_t{1}, size_t{5}, size_t{4096}}) {
      SCOPED_TRACE(std::to_string(piece) + " " + std::to_string(row.text.size()));
      writeFile("ban_list.txt", row.text);
      const size_t warningsBefore = countBanListText(log(), "larger than 12 bytes");
      setBanListPieceBytes(piece);
      gNetHost.loadBanList();
      // One piece a frame, never more than the bound and a byte in all.
      EXPECT_LE(finishBanListRead(), 13 / static_cast<int32_t>(piece) + 1);
      EXPECT_EQ(gNetHost.permanentBanIds, row.ids);
      EXPECT_EQ(countBanListText(log(), "larger than 12 bytes") - warningsBefore, row.warned ? 1u : 0u) << log();
    }
  }
}

// Many lines without an id: the first ten are named (their first 200
// bytes), the rest counted in one line at the end of the read.
TEST_F(Join, LinesWithoutAnIdWarnTenTimesAndThenOnceWithTheCount) {
  std::string text = std::string(300, 'x') + "\n";
  for (int i = 2; i <= 25; ++i) text += "player" + std::to_string(i) + " # no id\n";
  text += "77\n";
  writeFile("ban_list.txt", text);
  setBanListPieceBytes(400);
  for (int read = 1; read <= 2; ++read) {
    gNetHost.loadBanList();
    // A load while the read goes on (the console's, a ban's) goes on with
    // it: the lines of the first piece are not named again.
    EXPECT_TRUE(gNetHost.banListReading());
    gNetHost.loadBanList();
    finishBanListRead();
    std::vector<int32_t> ids(25, 0);
    ids.push_back(77);
    EXPECT_EQ(gNetHost.permanentBanIds, ids);
    const std::string lines = log();
    size_t warnings = 0;
    for (size_t at = lines.find("WARNING:"); at != std::string::npos;
         at = lines.find("WARNING:", at + 1)) {
      ++warnings;
    }
    EXPECT_EQ(warnings, 11u * read) << lines;
    EXPECT_NE(lines.find("\"" + std::string(200, 'x') + "\" does not start with a number"),
              std::string::npos);
    EXPECT_NE(lines.find("\"player10\" does not start with a number"), std::string::npos);
    EXPECT_EQ(lines.find("\"player11\""), std::string::npos);
    EXPECT_NE(lines.find("15 more lines of the ban list do not start with a number and ban the id 0"),
              std::string::npos);
  }
}

// A permanent ban while a large list is read holds at once and stays in the
// list put in place, whether or not its line reached the file.
TEST_F(Join, APermanentBanDuringAReadHoldsAtOnceAndAfterIt) {
  writeFile("ban_list.txt", "1\n2\n3\n");
  setBanListPieceBytes(2);
  banPlayer(5, 5, EngineString("A"), false, 0, 0.0f);
  EXPECT_TRUE(gNetHost.banListReading());
  EXPECT_TRUE(isBanned(5));
  finishBanListRead();
  EXPECT_EQ(gNetHost.permanentBanIds, (std::vector<int32_t>{1, 2, 3, 5}));

  // The file cannot be written now (nor read: the read in progress goes on).
  gNetHost.loadBanList();
  EXPECT_TRUE(gNetHost.banListReading());
  const EngineString file(gNetHost.banListFile);
  gNetHost.banListFile.assign((dir_.path() + "/no_such_folder/ban_list.txt").c_str());
  banPlayer(6, 6, EngineString("B"), false, 0, 0.0f);
  EXPECT_TRUE(isBanned(6));
  finishBanListRead();
  EXPECT_EQ(gNetHost.permanentBanIds, (std::vector<int32_t>{1, 2, 3, 5, 6}));
  // The next read has only the file's ids.
  gNetHost.banListFile.assign(file);
  gNetHost.loadBanList();
  finishBanListRead();
  EXPECT_EQ(gNetHost.permanentBanIds, (std::vector<int32_t>{1, 2, 3, 5}));
}

TEST_F(Join, ATemporaryBanHoldsUntilItsTimeAndStaysListed) {
  bAdvancedLogFormat = true;
  banPlayer(9, 9, EngineString("T"), true, 0, 60.0f);
  EXPECT_NE(log().find("ban,T,9,60.000000"), std::string::npos) << log();
  EXPECT_TRUE(isBanned(9));
  advanceGameClock(kServerClock, 59.0f);
  EXPECT_TRUE(isBanned(9));
  advanceGameClock(kServerClock, 2.0f);
  EXPECT_FALSE(isBanned(9));
  EXPECT_EQ(gNetHost.temporaryBanIds, (std::vector<int32_t>{9}));
}

}  // namespace
