// Chat relay and a player's leave: the console and log lines, who receives
// what, the callback that suppresses or rewrites, the sender's allowance,
// and what a connected player's leave undoes.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/engine_string.h"
#include "base/language_strings.h"
#include "base/logger.h"
#include "campaign/game.h"
#include "campaign/party.h"
#include "mission/agent.h"
#include "mission/mission.h"
#include "net/bit_stream.h"
#include "net/chat_and_leave.h"
#include "net/network_services.h"
#include "platform/console_output.h"
#include "script/hook_scripts.h"
#include "script/registers.h"
#include "script/script_harness.h"
#include "script/text_registers.h"
#include "script/trigger.h"
#include "settings/config.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

// Drives handleChatMessageAt and handlePlayerLeave against five in-memory slots and checks what
// reaches the console, the log file and the outgoing queues. The fixture fills the slots, points
// gMission and gGame at objects it owns, and installs a chat callback and a console sink. A test
// then gives some slots living agents, calls a handler, for chat with an explicit time, and reads
// the results back through console_, log() and relayed(). The callback and the tests share the
// globals below, which SetUp clears. Two tests also build a ScriptHarness, so that a hook script
// or simple triggers can trace their parameters.
std::string gChatReplacement;
// Together with gChatReplacement this decides what the callback answers. An empty replacement
// means "leave the text alone", so this callback cannot rewrite a line to nothing.
bool gChatSuppress = false;
std::vector<std::string> gChatCallbackCalls;

// Records a call as "team slot text", so "0 1 hello" is slot 1 speaking to everyone. It answers
// through the script globals: a nonzero gTriggerResult suppresses the message, and
// gTriggerResultString replaces the shown text.
void recordingChatCallback(bool teamChat, int32_t slot, std::string_view text) {
  gChatCallbackCalls.push_back(std::to_string(teamChat ? 1 : 0) + " " + std::to_string(slot) + " " + std::string(text));
  if (gChatSuppress) gTriggerResult = 1;
  if (!gChatReplacement.empty()) gTriggerResultString.assign(gChatReplacement.c_str());
}

class ChatAndLeave : public testing::Test {
 protected:
  void SetUp() override {
    resetNetworkState();
    gLog.open(EngineString((dir_.path() + "/engine_log.txt").c_str()), false, true, false);
    saved_ = {iNumPlayersLimit, bLogChat, bLogTeamChat, bLogDisconnects, bLogIPs, bAdvancedLogFormat, cLogSeparatorChar};
    // Slots 0 to 4 are filled below, which leaves slot 5 as the one a further connection gets.
    iNumPlayersLimit = 6;
    bLogChat = bLogTeamChat = bLogDisconnects = bLogIPs = true;
    bAdvancedLogFormat = false;
    cLogSeparatorChar = ',';
    // These texts appear between the asterisks of the *SPEC* and *DEAD* prefixes that the line
    // tests expect.
    addLanguageLine("ui_capital_spec|SPEC");
    addLanguageLine("ui_capital_dead|DEAD");
    gNetServer.resetPlayers();
    // 0 the server's own player; 1 A, 2 B, 3 C ready; 4 D connected only.
    const char* names[] = {"SERVER", "A", "B", "C", "D"};
    // Slots are handed out in ascending order, which the assertion pins because the tests address
    // players by slot number. Slot i gets the id i + 4, so A in slot 1 has the ID 5 seen in the
    // leave lines.
    for (int32_t i = 0; i < 5; ++i) {
      const uint8_t ip[4] = {127, 0, 0, 1};
      ASSERT_EQ(gNetServer.pickFreeSlot(-1, ip, static_cast<uint16_t>(6000 + i), 0.0), i);
      player(i).connect(0, static_cast<uint64_t>(i + 4), EngineString(names[i]), 0, -1, FaceKeys(), 0, 0, 0.0);
      player(i).ready = i < 4 ? 1 : 0;
      player(i).team = 0;
    }
    mission_ = std::make_unique<Mission>();
    gMission = mission_.get();
    game_ = std::make_unique<Game>();
    gGame = game_.get();
    setChatCallback(&recordingChatCallback);
    gChatReplacement.clear();
    gChatSuppress = false;
    gChatCallbackCalls.clear();
    console_.clear();
    setConsoleSink([this](std::string_view text) { console_.append(text); });
  }
  void TearDown() override {
    // The sink captured this fixture, so it is removed before the fixture goes away. The raw
    // globals gMission and gGame are cleared for the same reason: mission_ and game_ own the
    // objects.
    setConsoleSink({});
    setChatCallback(nullptr);
    gMission = nullptr;
    gGame = nullptr;
    resetNetworkState();
    gLog.close();
    iNumPlayersLimit = saved_.limit;
    bLogChat = saved_.chat;
    bLogTeamChat = saved_.teamChat;
    bLogDisconnects = saved_.disconnects;
    bLogIPs = saved_.ips;
    bAdvancedLogFormat = saved_.advanced;
    cLogSeparatorChar = saved_.separator;
  }

  static NetPlayer& player(int32_t slot) { return gNetServer.players[static_cast<size_t>(slot)]; }

  // Gives the slot a living agent.
  void giveLivingAgent(int32_t slot) {
    // A negative id means that no agent was allocated. The assertion then leaves this helper but
    // not the calling test, which goes on with the slot unchanged.
    const int32_t id = mission_->allocateAgent();
    ASSERT_GE(id, 0);
    mission_->agent(id).lifeState = Agent::kAlive;
    player(slot).agent = id;
  }

  // The slots that hold a chat message (kind 32 or 33) and its sender and
  // text, as "slot:kind:sender:text".
  static std::vector<std::string> relayed() {
    // Slot 0 and the unready slot 4 are scanned too, so a message queued there by mistake would
    // show up in the result. The sender is reported as it stands on the wire, slot + 1: A in slot
    // 1 reads as 2.
    std::vector<std::string> out;
    for (int32_t slot = 0; slot < 5; ++slot) {
      for (const NetMessage& m : player(slot).outgoingMessages) {
        if (m.kind != 32 && m.kind != 33) continue;
        BitStream s = m.payloadStream();
        const int32_t sender = s.readInt(gNetworkManager.playerBits);
        char text[301] = {};
        s.readString(text, sizeof text);
        out.push_back(std::to_string(slot) + ":" + std::to_string(m.kind) + ":" + std::to_string(sender) + ":" + text);
      }
      // Empties the whole queue, other kinds included, so the next call reports just what was
      // queued since this one.
      player(slot).outgoingMessages.clear();
    }
    return out;
  }

  // Reads the file while gLog still has it open, so the tests count on a line being in the file
  // once the handler has returned.
  std::string log() const { return readFile(dir_.path() + "/engine_log.txt"); }

  // SetUp fills this by position, so the members must keep the order of the list there. The five
  // bools would swap silently.
  struct Saved {
    int32_t limit;
    bool chat, teamChat, disconnects, ips, advanced;
    char separator;
  } saved_{};
  std::unique_ptr<Mission> mission_;
  std::unique_ptr<Game> game_;
  std::string console_;
  TempDir dir_;
};

TEST_F(ChatAndLeave, ChatIsLoggedAndRelayedToEveryReadyPlayerWithTheSender) {
  giveLivingAgent(1);
  gNetHost.broadcastChat = 1;
  // A is alive while B and C have no agents, yet both still receive the line. The callback sees
  // the plain slot 1, the wire carries 2.
  handleChatMessageAt(1, EngineString("hello"), false, 10.0);
  EXPECT_NE(log().find("[A] hello\n"), std::string::npos);
  EXPECT_EQ(console_, "[A] hello\n");
  EXPECT_EQ(relayed(), (std::vector<std::string>{"1:33:2:hello", "2:33:2:hello", "3:33:2:hello"}));
  EXPECT_EQ(gChatCallbackCalls, std::vector<std::string>{"0 1 hello"});
}

TEST_F(ChatAndLeave, TheLinePrefixFollowsTeamAndAgent) {
  struct Case {
    int32_t team;
    bool living;
    bool teamChat;
    bool advanced;
    const char* console;
    const char* logLine;
  };
  // Team 2 gives *SPEC* even with a living agent, and a missing agent on team 0 gives *DEAD*. The
  // [T] mark is put on the console but not in the plain log line. The advanced format changes the
  // log line alone and names the audience as a field, "team" or "all".
  const Case kChatLineCases[] = {
      {0, true, false, false, "[A] hi\n", "[A] hi\n"},
      {0, false, false, false, "*DEAD* [A] hi\n", "*DEAD* [A] hi\n"},
      {2, true, false, false, "*SPEC* [A] hi\n", "*SPEC* [A] hi\n"},
      {1, true, true, false, "[T][A] hi\n", "[A] hi\n"},
      {1, true, true, true, "[T][A] hi\n", "chat,A,team,hi\n"},
      {0, true, false, true, "[A] hi\n", "chat,A,all,hi\n"},
  };
  gNetHost.broadcastChat = 1;
  for (const Case& c : kChatLineCases) {
    // A case needs an empty console, an agentless player and default settings, so the fixture is
    // set up again, and the case's own settings follow because SetUp overwrites them.
    SetUp();
    gNetHost.broadcastChat = 1;
    bAdvancedLogFormat = c.advanced;
    player(1).team = c.team;
    if (c.living) giveLivingAgent(1);
    handleChatMessageAt(1, EngineString("hi"), c.teamChat, 10.0);
    EXPECT_EQ(console_, c.console) << c.logLine;
    const std::string text = log();
    // Compares the end of the log, since other lines may stand before it. With 20 characters
    // logged and a 7 character line this takes the text from 13 on. The min keeps the unsigned
    // subtraction from wrapping when the log is shorter than the line.
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), std::strlen(c.logLine))), c.logLine) << text;
    TearDown();
  }
}

TEST_F(ChatAndLeave, RecipientRulesFollowAgentsTeamsAndTheTeamsRelation) {
  // A (1) and B (2) on team 1, C (3) on team 0; D (4) not ready.
  player(1).team = 1;
  player(2).team = 1;
  player(3).team = 0;
  player(4).team = 1;
  struct Case {
    bool senderLiving, bLiving, cLiving;
    int32_t relation;
    bool teamChat;
    std::vector<int32_t> receivers;
  };
  // The relation is team 1's towards itself. With 0 team chat reaches nobody, not even the sender.
  // In the fifth row the dead sender reaches himself but not the living B, and in the sixth a dead
  // B is added. D shares the team but is not ready, so no row lists slot 4.
  const Case kRecipientCases[] = {
      {true, true, true, 1, false, {1, 2, 3}},
      {false, true, false, 1, false, {1, 3}},  // a dead sender reaches only the dead
      {true, true, true, 1, true, {1, 2}},
      {true, true, true, 0, true, {}},         // the team is not allied with itself
      {false, true, true, 1, true, {1}},
      {false, false, true, 1, true, {1, 2}},
  };
  for (const Case& c : kRecipientCases) {
    // The agent ids belong to the mission replaced on the next line, so they are dropped first.
    // Otherwise a slot could point at an agent of the new mission.
    for (int32_t slot = 0; slot < 5; ++slot) player(slot).agent = -1;
    mission_ = std::make_unique<Mission>();
    gMission = mission_.get();
    mission_->teamInfo(1).relations[1] = c.relation;
    if (c.senderLiving) giveLivingAgent(1);
    if (c.bLiving) giveLivingAgent(2);
    if (c.cLiving) giveLivingAgent(3);
    std::vector<int32_t> got;
    for (int32_t r = 0; r < 5; ++r) {
      // Asks the recipient rules directly, without sending, so neither the log nor the sender's
      // allowance plays a part.
      if (c.teamChat ? teamChatRecipientAllowed(1, r) : chatRecipientAllowed(1, r)) got.push_back(r);
    }
    // Slot 0 is the server's own player: admitted by the rule, never sent to.
    got.erase(std::remove(got.begin(), got.end(), 0), got.end());
    EXPECT_EQ(got, c.receivers) << c.senderLiving << c.bLiving << c.cLiving << c.relation << c.teamChat;
  }
}

TEST_F(ChatAndLeave, TheCallbackSuppressesOrRewritesOnlyTheShownLine) {
  giveLivingAgent(1);
  gChatSuppress = true;
  // Suppression stops the relay as well as the log line. The rewrite further down is different:
  // console and log show "polite", while the players still receive "rude".
  handleChatMessageAt(1, EngineString("secret"), false, 10.0);
  EXPECT_TRUE(relayed().empty());
  EXPECT_EQ(log().find("secret"), std::string::npos);

  gChatSuppress = false;
  gChatReplacement = "polite";
  gNetHost.broadcastChat = 1;
  handleChatMessageAt(1, EngineString("rude"), false, 11.0);
  EXPECT_EQ(console_, "[A] polite\n");
  EXPECT_NE(log().find("[A] polite"), std::string::npos);
  EXPECT_EQ(relayed(), (std::vector<std::string>{"1:33:2:rude", "2:33:2:rude", "3:33:2:rude"}));
}

// Hook 55 gets the text in string register 0 and (slot, 1 for team chat /
// 0); a trigger result it sets suppresses the line, the log line and the
// relay.
TEST_F(ChatAndLeave, TheChatHookSeesTheTextAndItsResultSuppressesEverything) {
  using H = ScriptHarness;
  H h;
  gLog.open(EngineString((dir_.path() + "/engine_log.txt").c_str()), false, true, false);
  giveLivingAgent(1);
  // Team chat needs the team to be allied with itself. Without this the team row would relay to
  // nobody and look like a suppressed one.
  mission_->teamInfo(0).relations[0] = 1;
  gNetHost.broadcastChat = 1;
  struct Case {
    bool teamChat;
    bool setsResult;
    const char* console;
    size_t relayed;
  };
  const Case kChatHookCases[] = {
      {false, false, "[A] hello\n", 3},
      {true, false, "[T][A] hello\n", 3},
      {false, true, "", 0},
      {true, true, "", 0},
  };
  double now = 10.0;
  for (const Case& c : kChatHookCases) {
    // The script copies its two parameters into registers 0 and 1 and traces them, so the trace
    // reads {1, 0} for A's open chat and {1, 1} for team chat.
    std::vector<std::vector<int64_t>> body = {{op::store_script_param_1, H::reg(0)},
                                              {op::store_script_param_2, H::reg(1)},
                                              {H::kTraceOpcode, H::reg(0), H::reg(1)}};
    std::string text = H::text({body[0], body[1], body[2]});
    if (c.setsResult) text = H::text({body[0], body[1], body[2], {op::set_trigger_result, 1}});
    gHookScripts[kHookChatMessageReceived] = h.addScript("yot_chat_message_received", text);
    H::trace().clear();
    console_.clear();
    // Cleared so that the "hello" checked below must come from this call and not from the case
    // before.
    gStringRegisters[0].assign("");
    // The cases log the same word into one file, so the search below starts where the file ended
    // before the call.
    const size_t logBefore = log().size();
    handleChatMessageAt(1, EngineString("hello"), c.teamChat, now += 1.0);
    EXPECT_EQ(H::trace(), (std::vector<int64_t>{1, c.teamChat ? 1 : 0})) << c.teamChat << c.setsResult;
    EXPECT_STREQ(gStringRegisters[0].c_str(), "hello");
    EXPECT_EQ(console_, c.console) << c.teamChat << c.setsResult;
    EXPECT_EQ(log().find("hello", logBefore) != std::string::npos, c.relayed != 0) << c.teamChat << c.setsResult;
    EXPECT_EQ(relayed().size(), c.relayed) << c.teamChat << c.setsResult;
  }
  // The hook refers to a script of this test's harness, so it is unset before the harness goes.
  gHookScripts[kHookChatMessageReceived] = -1;
}

TEST_F(ChatAndLeave, ControlBytesAndFormatSignsNeverReachTheLineAsSuch) {
  giveLivingAgent(1);
  gNetHost.broadcastChat = 1;
  // The carriage return, newline and escape byte are dropped from the shown line, and %s%n stays
  // as text. The relay keeps the sender's bytes unchanged, as the last check shows.
  handleChatMessageAt(1, EngineString("a\r\nb\x1b%s%n"), false, 10.0);
  EXPECT_EQ(console_, "[A] ab%s%n\n");
  EXPECT_NE(log().find("[A] ab%s%n\n"), std::string::npos);
  const std::vector<std::string> got = relayed();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "1:33:2:a\r\nb\x1b%s%n");
}

TEST_F(ChatAndLeave, ASenderRelaysTenAtOnceThenFiveASecond) {
  giveLivingAgent(1);
  int32_t sent = 0;
  for (int32_t i = 0; i < 14; ++i) {
    handleChatMessageAt(1, EngineString("x"), false, 20.0);
    // An accepted message reaches three ready players, so three queued copies count as one message
    // sent.
    sent += static_cast<int32_t>(relayed().size()) / 3;
  }
  EXPECT_EQ(sent, 10);
  // One second later the allowance has regained 5, so 5 of these 8 pass and the total is 10 + 5.
  // Four drops in the first second and three in the second give one warning each second.
  for (int32_t i = 0; i < 8; ++i) {
    handleChatMessageAt(1, EngineString("x"), false, 21.0);
    sent += static_cast<int32_t>(relayed().size()) / 3;
  }
  EXPECT_EQ(sent, 15);
  const std::string text = log();
  size_t warnings = 0;
  for (size_t at = text.find("Chat from player 1 dropped"); at != std::string::npos;
       at = text.find("Chat from player 1 dropped", at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 2u);  // one in second 20, one in second 21
}

TEST_F(ChatAndLeave, AConnectedPlayersLeaveIsLoggedAndUndone) {
  struct Case {
    bool advanced, ips;
    const char* line;
  };
  // The plain line leaves the IP clause out when IPs are not logged. The advanced line keeps the
  // empty field, "A,,5", so the id stays in the same column.
  const Case kLeaveCases[] = {
      {false, true, "A has left the game with ID: 5 and IP: 127.0.0.1\n"},
      {false, false, "A has left the game with ID: 5\n"},
      {true, false, "disconnect,A,,5\n"},
      {true, true, "disconnect,A,127.0.0.1,5\n"},
  };
  for (const Case& c : kLeaveCases) {
    SetUp();
    bAdvancedLogFormat = c.advanced;
    bLogIPs = c.ips;
    const int32_t id = game_->parties.allocate();
    Party& party = *game_->parties.find(id);
    party.ownerPlayer = 1;
    party.controlMode = 0;
    player(1).party = id;
    player(1).score = 3;
    snapshotReplicatedFields();
    // Makes sure the cell was stamped before the leave. Otherwise the zero checks below would pass
    // with nothing undone.
    ASSERT_NE(gNetServer.playerTable.cells[2].stamp, 0u);
    handlePlayerLeave(1);
    const std::string text = log();
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), std::strlen(c.line))), c.line) << text;
    EXPECT_EQ(player(1).state, NetPlayer::kFree);
    EXPECT_EQ(party.ownerPlayer, -1);
    EXPECT_EQ(party.controlMode, 1);
    EXPECT_EQ(gNetServer.playerTable.cells[2].value, 0);
    EXPECT_EQ(gNetServer.playerTable.cells[2].stamp, 0u);
    // The ready players hear of it: kind 16 with slot + 1.
    for (int32_t slot : {2, 3}) {
      ASSERT_FALSE(player(slot).outgoingMessages.empty());
      const NetMessage& m = player(slot).outgoingMessages.back();
      EXPECT_EQ(m.kind, 16);
      EXPECT_EQ(m.payloadStream().readInt(gNetworkManager.playerBits), 2);
    }
    EXPECT_TRUE(player(4).outgoingMessages.empty());
    // The slot waits 180 s before another connection takes it.
    EXPECT_LT(player(1).freeSince.elapsedSeconds(), -179.0f);
    TearDown();
  }
}

// The leave runs the game's simple triggers of event -29 (only those) with
// trigger parameter 1 the slot, and kills the player's living agent.
TEST_F(ChatAndLeave, ALeaveRunsThePlayerLeftTriggersAndKillsTheAgent) {
  using H = ScriptHarness;
  H h;
  gLog.open(EngineString((dir_.path() + "/engine_log.txt").c_str()), false, true, false);
  // Both triggers have the same body and differ in interval and mark. A trace of {29, 2} therefore
  // shows that the -29 one ran once with slot 2, and that the -15 one did not run.
  for (const auto& [interval, mark] : {std::pair{-29.0f, 29}, std::pair{-15.0f, 15}}) {
    SimpleTrigger t;
    t.interval = interval;
    h.readInto(t.body, H::text({{op::store_trigger_param_1, H::reg(0)}, {H::kTraceOpcode, mark, H::reg(0)}}));
    game_->simpleTriggers.add(t);
  }
  giveLivingAgent(2);
  // Kept aside because the leave sets the player's agent to -1.
  const int32_t agent = player(2).agent;
  H::trace().clear();
  handlePlayerLeave(2);
  EXPECT_EQ(H::trace(), (std::vector<int64_t>{29, 2}));
  EXPECT_FALSE(mission_->agent(agent).isAlive());
  EXPECT_EQ(mission_->agent(agent).health, 0.0f);
  EXPECT_EQ(player(2).agent, -1);
}

// Every join takes another slot while the slots left last wait 180 s, so
// what a left slot kept would grow the server with every join and leave: a
// left slot holds nothing on the heap, however much its connection used.
TEST_F(ChatAndLeave, ALeftSlotHoldsNoMemoryOverManyJoinsAndLeaves) {
  iNumPlayersLimit = 40;
  // Also clears the five players of SetUp, so cycle 0 gets slot 0. Thirty cycles fit into 40
  // slots, so no waiting slot has to be taken again.
  gNetServer.resetPlayers();
  for (int32_t cycle = 0; cycle < 30; ++cycle) {
    const uint8_t ip[4] = {127, 0, 0, 2};
    const int32_t slot = gNetServer.pickFreeSlot(-1, ip, 7000, 0.0);
    ASSERT_EQ(slot, cycle);
    NetPlayer& p = player(slot);
    p.connect(0, 99, EngineString("J"), 0, -1, FaceKeys(), 0, 0, 0.0);
    p.ready = 1;
    // A join state's worth of messages, sent packets and replication states.
    NetMessage m;
    m.kind = 3;
    for (int32_t k = 0; k < 300; ++k) p.queueMessage(m);
    for (int32_t k = 0; k < 40; ++k) {
      SentPacketRecord& record = p.takePacketRecord();
      record.sequence = static_cast<uint32_t>(k + 1);
      record.cells.assign(100, {0, k});
    }
    for (std::vector<ReplicationCellState>& cells : p.cellStates) cells.resize(500);
    // Shows that heldBytes counts the filling above, which gives the 0 after the leave its
    // meaning.
    ASSERT_GT(p.heldBytes(), size_t{200000});
    handlePlayerLeave(slot);
    EXPECT_EQ(p.state, NetPlayer::kFree);
    EXPECT_EQ(p.heldBytes(), 0u) << cycle;
  }
  size_t held = 0;
  for (int32_t slot = 0; slot < 40; ++slot) held += player(slot).heldBytes();
  EXPECT_EQ(held, 0u);
}

TEST_F(ChatAndLeave, AConnectingPlayersLeaveOnlyFreesTheSlotFor50Seconds) {
  const uint8_t ip[4] = {127, 0, 0, 9};
  // Without a connect call the slot stays in the connecting state. Its leave is not logged or
  // announced, and the wait is 50 s where a connected player's slot waits 180 s.
  const int32_t slot = gNetServer.pickFreeSlot(-1, ip, 7000, 0.0);
  ASSERT_EQ(slot, 5);
  handlePlayerLeave(slot);
  EXPECT_EQ(player(slot).state, NetPlayer::kFree);
  EXPECT_EQ(log().find("has left"), std::string::npos);
  EXPECT_TRUE(player(2).outgoingMessages.empty());
  EXPECT_LT(player(slot).freeSince.elapsedSeconds(), -49.0f);
  EXPECT_GT(player(slot).freeSince.elapsedSeconds(), -51.0f);
}

}  // namespace
