// Script events across the network: the server's own events reach its
// message hook at once with the local slot as sender; events to a player
// are queued only on a connected, ready player that is not leaving, never
// on slot 0, with the bits of the event message kinds 34-39.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "player_states_world.h"
#include "script/registers.h"
#include "script/text_registers.h"

namespace {

using H = ScriptHarness;

// A hook-39 script that keeps its six arguments in globals 0..5.
void bindNetworkEventRecorder(PlayerStatesWorld& w) {
  const int32_t script = w.h.addScript(
      "game_receive_network_message",
      H::text({{op::store_script_param, H::global(0), 1}, {op::store_script_param, H::global(1), 2},
               {op::store_script_param, H::global(2), 3}, {op::store_script_param, H::global(3), 4},
               {op::store_script_param, H::global(4), 5}, {op::store_script_param, H::global(5), 6}}));
  gHookScripts[kHookReceiveNetworkMessage] = script;
  for (int32_t g = 0; g < 6; ++g) gGlobalVariables.set(g, -99);
}

std::vector<int64_t> recordedNetworkEvent() {
  std::vector<int64_t> args;
  for (int32_t g = 0; g < 6; ++g) args.push_back(gGlobalVariables.get(g));
  return args;
}

TEST(NetworkEventOps, EventsToTheServerRunItsHookAtOnce) {
  struct ToServerCase {
    std::vector<int64_t> statement;
    int32_t localSlot;
    std::vector<int64_t> hookArgs;
  };
  const ToServerCase kToServerRows[] = {
      {{op::send_message_to_server, 3}, 0, {0, 3, 0, 0, 0, 0}},
      {{op::send_int_to_server, 5, 7}, 0, {0, 5, 7, 0, 0, 0}},
      {{op::send_2_int_to_server, 6, -1, 2}, 0, {0, 6, -1, 2, 0, 0}},
      {{op::send_3_int_to_server, 7, 1, 2, 3}, 2, {2, 7, 1, 2, 3, 0}},
      {{op::send_4_int_to_server, 8, 1, 2, 3, 4}, 0, {0, 8, 1, 2, 3, 4}},
      // The values are the operands' low 32 bits; nothing bounds the event here.
      {{op::send_4_int_to_server, 300, int64_t{1} << 32, 4294967295, INT32_MIN, 9}, 0,
       {0, 300, 0, -1, INT32_MIN, 9}},
      // Operands beyond the row's own are not passed on.
      {{op::send_int_to_server, 1, 2, 3, 4}, 0, {0, 1, 2, 0, 0, 0}},
  };
  for (const ToServerCase& c : kToServerRows) {
    PlayerStatesWorld w;
    bindNetworkEventRecorder(w);
    gNetServer.localPlayerSlot = c.localSlot;
    StatementBlock block = w.h.parse(H::text({c.statement}));
    EXPECT_TRUE(w.h.run(block)) << c.statement[0];
    EXPECT_EQ(recordedNetworkEvent(), c.hookArgs) << c.statement[0];
    EXPECT_EQ(w.h.console(), "") << c.statement[0];
    EXPECT_TRUE(PlayerStatesWorld::takeQueued().empty()) << c.statement[0];
  }
}

TEST(NetworkEventOps, WithoutAHookScriptNothingHappens) {
  PlayerStatesWorld w;
  EXPECT_TRUE(w.run({{op::send_4_int_to_server, 8, 1, 2, 3, 4}, {op::send_string_to_server, 1, 0}}));
  EXPECT_EQ(w.h.console(), "");
}

// A hook script that sends an event to the server again runs nested until
// the runner's nesting limit refuses the next run; nothing crashes.
TEST(NetworkEventOps, AHookThatSendsToTheServerAgainStopsAtTheNestingLimit) {
  PlayerStatesWorld w;
  const int32_t script = w.h.addScript(
      "game_receive_network_message",
      H::text({{op::val_add, H::global(0), 1}, {op::send_message_to_server, 1}}));
  gHookScripts[kHookReceiveNetworkMessage] = script;
  EXPECT_TRUE(w.run({{op::send_message_to_server, 1}}));
  EXPECT_GT(gGlobalVariables.get(0), 1);
  EXPECT_NE(w.h.console().find("SCRIPT ERROR: Script runs nested deeper than"), std::string::npos);
}

TEST(NetworkEventOps, TextEventToTheServerFillsStringRegisterZeroFirst) {
  struct TextToServerCase {
    const char* registerText;
    int64_t stringOperand;
    const char* message;
    const char* registerZeroAfter;
    std::vector<int64_t> hookArgs;
  };
  const TextToServerCase kTextToServerRows[] = {
      // Register 3's text, expanded, into register 0, then the hook.
      {"hello {reg1}", 3, "", "hello 41", {0, 9, 0, 0, 0, 0}},
      {"", 3, "", "", {0, 9, 0, 0, 0, 0}},
      // A refused register runs nothing and leaves register 0 alone.
      {"x", 200, "SCRIPT ERROR: Invalid String Register ID: 200", "kept", {-99, -99, -99, -99, -99, -99}},
      {"x", -1, "SCRIPT ERROR: Invalid String Register ID: -1", "kept", {-99, -99, -99, -99, -99, -99}},
  };
  for (const TextToServerCase& c : kTextToServerRows) {
    PlayerStatesWorld w;
    bindNetworkEventRecorder(w);
    gRegisters[1] = 41;
    gStringRegisters[3].assign(c.registerText);
    gStringRegisters[0].assign("kept");
    EXPECT_TRUE(w.run({{op::send_string_to_server, 9, c.stringOperand}})) << c.stringOperand;
    EXPECT_EQ(w.firstLine(), c.message) << c.stringOperand;
    EXPECT_EQ(std::string(gStringRegisters[0].c_str()), c.registerZeroAfter) << c.stringOperand;
    EXPECT_EQ(recordedNetworkEvent(), c.hookArgs) << c.stringOperand;
  }
}

// The bits of each event kind, written by hand: the event in 7 bits, then
// the values in 32 bits each, or the text as a 16-bit length and its bytes.
TEST(NetworkEventOps, EventsToAPlayerCarryTheirKindAndBits) {
  struct ToPlayerCase {
    std::vector<int64_t> statement;
    uint16_t kind;
    std::string bits;
  };
  const ToPlayerCase kToPlayerRows[] = {
      {{op::send_message_to_player, 1, 99}, 34, statesPack({{99, 7}})},
      {{op::send_int_to_player, 1, 5, 7}, 35, statesPack({{5, 7}, {7, 32}})},
      {{op::send_2_int_to_player, 1, 6, -1, 2}, 36, statesPack({{6, 7}, {0xFFFFFFFF, 32}, {2, 32}})},
      {{op::send_3_int_to_player, 1, 7, 1, 2, 3}, 37, statesPack({{7, 7}, {1, 32}, {2, 32}, {3, 32}})},
      {{op::send_4_int_to_player, 1, 127, 1, 2, 3, 0x7FFFFFFF},
       38,
       statesPack({{127, 7}, {1, 32}, {2, 32}, {3, 32}, {0x7FFFFFFF, 32}})},
      // An event above 127 keeps only its low 7 bits on the wire.
      {{op::send_message_to_player, 1, 200}, 34, statesPack({{72, 7}})},
      {{op::send_int_to_player, 1, -1, 0}, 35, statesPack({{127, 7}, {0, 32}})},
      // Register 3 holds "Hi {reg1}", expanded.
      {{op::send_string_to_player, 1, 12, 3},
       39,
       statesPack({{12, 7}, {5, 16}, {'H', 8}, {'i', 8}, {' ', 8}, {'4', 8}, {'1', 8}})},
  };
  for (const ToPlayerCase& c : kToPlayerRows) {
    PlayerStatesWorld w;
    gRegisters[1] = 41;
    gStringRegisters[3].assign("Hi {reg1}");
    gStringRegisters[0].assign("kept");
    EXPECT_TRUE(w.run({c.statement})) << c.statement[0];
    EXPECT_EQ(w.h.console(), "") << c.statement[0];
    const std::vector<QueuedMessage>& queue = PlayerStatesWorld::player(1).outgoingMessages;
    ASSERT_EQ(queue.size(), 1u) << c.statement[0];
    EXPECT_EQ(queue[0]->kind, c.kind) << c.statement[0];
    EXPECT_EQ(PlayerStatesWorld::payloadBits(queue[0]), c.bits) << c.statement[0];
    // Only that player is sent it, and string register 0 stays.
    PlayerStatesWorld::player(1).outgoingMessages.clear();
    EXPECT_TRUE(PlayerStatesWorld::takeQueued().empty()) << c.statement[0];
    EXPECT_EQ(std::string(gStringRegisters[0].c_str()), "kept");
  }
}

// Each event row to a slot in each state: only a ready, connected player
// that is not leaving gets it; slot 0 is valid but sent nothing.
TEST(NetworkEventOps, EventsReachOnlyReadyPlayers) {
  struct TargetCase {
    int32_t slot;
    bool queued;
    bool refused;
  };
  const TargetCase kTargetRows[] = {
      {kStatesServerSlot, false, false},  {kStatesReadySlot, true, false},
      {kStatesSecondReadySlot, true, false}, {kStatesLoadingSlot, false, false},
      {kStatesConnectingSlot, false, true}, {kStatesLeavingSlot, false, false},
      {kStatesFreeSlot, false, true},      {kStatesLimit, false, true},
      {-1, false, true},                   {INT32_MIN, false, true},
  };
  const int32_t kEventOpcodes[] = {op::send_message_to_player, op::send_int_to_player,
                                   op::send_2_int_to_player,   op::send_3_int_to_player,
                                   op::send_4_int_to_player,   op::send_string_to_player};
  for (int32_t opcode : kEventOpcodes) {
    for (const TargetCase& c : kTargetRows) {
      PlayerStatesWorld w;
      gStringRegisters[2].assign("t");
      // The text operand is operand 3 of the text row; the others take it as a value.
      EXPECT_TRUE(w.run({{opcode, c.slot, 4, 2, 5, 6, 7}})) << opcode << " " << c.slot;
      const std::string refusal = c.refused ? "SCRIPT ERROR: Invalid Player ID: " + std::to_string(c.slot) : "";
      EXPECT_EQ(w.firstLine(), refusal) << opcode << " " << c.slot;
      const std::vector<std::string> expected =
          c.queued ? std::vector<std::string>{std::to_string(c.slot) + ":" + std::to_string(opcode - op::send_message_to_player + 34)}
                   : std::vector<std::string>{};
      EXPECT_EQ(PlayerStatesWorld::takeQueued(), expected) << opcode << " " << c.slot;
    }
  }
}

TEST(NetworkEventOps, TextEventChecksThePlayerThenTheText) {
  struct TextToPlayerCase {
    int32_t slot;
    int64_t stringOperand;
    const char* message;
    size_t queued;
  };
  const TextToPlayerCase kTextToPlayerRows[] = {
      {1, 200, "SCRIPT ERROR: Invalid String Register ID: 200", 0},
      // The player is refused first; the text is not looked at.
      {6, 200, "SCRIPT ERROR: Invalid Player ID: 6", 0},
      // Slot 0's text is still checked, and nothing is sent.
      {0, 200, "SCRIPT ERROR: Invalid String Register ID: 200", 0},
      {0, 2, "", 0},
      {1, 2, "", 1},
  };
  for (const TextToPlayerCase& c : kTextToPlayerRows) {
    PlayerStatesWorld w;
    gStringRegisters[2].assign("t");
    EXPECT_TRUE(w.run({{op::send_string_to_player, c.slot, 4, c.stringOperand}})) << c.slot;
    EXPECT_EQ(w.h.console().substr(0, w.h.console().find('\n')), c.message) << c.slot;
    EXPECT_EQ(PlayerStatesWorld::takeQueued().size(), c.queued) << c.slot;
  }
}

TEST(NetworkEventOps, SweepOfTheFamily) {
  PlayerStatesWorld w;
  bindNetworkEventRecorder(w);
  EXPECT_EQ(H::sweepFamily("network_events"), 12);
  // Nothing went to slot 0 or to a slot without a ready player, and each
  // ready player's queue grew by at most the sweep's statements.
  for (int32_t slot : {kStatesServerSlot, kStatesLoadingSlot, kStatesConnectingSlot, kStatesLeavingSlot,
                       kStatesFreeSlot, kStatesFreeSlot + 1}) {
    EXPECT_TRUE(PlayerStatesWorld::player(slot).outgoingMessages.empty()) << slot;
  }
}

}  // namespace
