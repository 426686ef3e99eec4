// Player operations: reads and changes of a player's team, troop, agent,
// balance, skin, stored items, access level, counters and flags, the
// server's own player, and kicks and bans, against players in every state.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "mission/agent.h"
#include "net/bans.h"
#include "player_states_world.h"
#include "script/registers.h"
#include "script/dispatch.h"
#include "script/script_hooks.h"
#include "support/temp_dir.h"

namespace {

using H = ScriptHarness;
using W = PlayerStatesWorld;
using PlayerStatements = std::vector<std::vector<int64_t>>;

std::string playerOpsText(const PlayerStatements& statements) { return ScriptHarness::text(statements); }

// Stands for "the operation wrote nothing". The rows expect 0 and -1 as genuine results, so the
// preset has to be a number that no row expects as an answer.
constexpr int64_t kUntouched = -77;

// One row: a script block and everything it may leave behind. The rows fill the fields by
// position, so the order of the fields here is part of every table below.
struct PlayerOpCase {
  PlayerStatements statements;
  // Register 0 afterwards (preset kUntouched), the block's condition, the
  // first console line and the queued messages ("slot:kind").
  int64_t reg0;
  // A refused id also leaves the condition true, so a true value alone doesn't show that an
  // operation worked. Only together with an empty firstLine and the expected reg0 does it say so.
  bool condition;
  const char* firstLine;
  // Grouped by slot, not by time: two troop changes in one block give 1:15, 1:15, 2:15, 2:15.
  std::vector<std::string> queued;
};

// Builds a new world for each row, so no row sees the teams, balances or queues of the one before
// and rows can be added or reordered freely. The script text is attached to each expectation,
// which is how a failing row is told from its neighbours.
void runPlayerOpCases(const std::vector<PlayerOpCase>& cases) {
  for (const PlayerOpCase& c : cases) {
    W w;
    // Set after the world is built and before the script runs, so that whatever the setup does to
    // the registers cannot pass for a result.
    gRegisters[0] = kUntouched;
    const std::string text = playerOpsText(c.statements);
    EXPECT_EQ(w.h.runText(text), c.condition) << text;
    EXPECT_EQ(gRegisters[0], c.reg0) << text;
    EXPECT_EQ(w.firstLine(), c.firstLine) << text;
    EXPECT_EQ(W::takeQueued(), c.queued) << text;
  }
}

// The operand that names register 0 inside a statement, not the register's contents. Those are
// read from gRegisters[0].
const int64_t r0 = H::reg(0);

// The rows tell two kinds of refusal apart. A team outside 0 to 3 (here 4 and -1) is dropped in
// silence, while a troop id such as 3 or -2 is reported. Troop -1 is no error: it clears the troop
// and is told like any other change. For the server's own player, a bad troop is dropped without a
// report. Setting team 0 on a player who already has team 0 queues nothing.
TEST(PlayerOps, TeamsTroopsAndTheServersOwnPlayer) {
  runPlayerOpCases({
      {{{op::get_max_players, r0}}, 8, true, "", {}},
      {{{op::player_get_team_no, r0, 1}}, 0, true, "", {}},
      {{{op::player_get_team_no, r0, 6}}, kUntouched, true, "SCRIPT ERROR: Invalid Player ID: 6", {}},
      {{{op::player_get_team_no, r0, 4}}, kUntouched, true, "SCRIPT ERROR: Invalid Player ID: 4", {}},
      {{{op::player_get_team_no, r0, 8}}, kUntouched, true, "SCRIPT ERROR: Invalid Player ID: 8", {}},
      // A change is told to every ready player (slots 1 and 2), never to the
      // server, the loading or the leaving player.
      {{{op::player_set_team_no, 1, 1}, {op::player_get_team_no, r0, 1}}, 1, true, "", {"1:14", "2:14"}},
      {{{op::player_set_team_no, 3, 3}, {op::player_get_team_no, r0, 3}}, 3, true, "", {"1:14", "2:14"}},
      {{{op::player_set_team_no, 1, 0}, {op::player_get_team_no, r0, 1}}, 0, true, "", {}},
      {{{op::player_set_team_no, 1, 4}, {op::player_get_team_no, r0, 1}}, 0, true, "", {}},
      {{{op::player_set_team_no, 1, -1}, {op::player_get_team_no, r0, 1}}, 0, true, "", {}},
      {{{op::player_set_team_no, 6, 1}}, kUntouched, true, "SCRIPT ERROR: Invalid Player ID: 6", {}},
      {{{op::player_get_troop_id, r0, 1}}, -1, true, "", {}},
      {{{op::player_set_troop_id, 1, 2}, {op::player_get_troop_id, r0, 1}}, 2, true, "", {"1:15", "2:15"}},
      {{{op::player_set_troop_id, 1, 2}, {op::player_set_troop_id, 1, -1}, {op::player_get_troop_id, r0, 1}},
       -1, true, "", {"1:15", "1:15", "2:15", "2:15"}},
      {{{op::player_set_troop_id, 1, 3}, {op::player_get_troop_id, r0, 1}}, -1, true,
       "SCRIPT ERROR: Invalid Troop ID: 3", {}},
      {{{op::player_set_troop_id, 1, -2}}, kUntouched, true, "SCRIPT ERROR: Invalid Troop ID: -2", {}},
      // The same troop again is no change, not even a check.
      {{{op::player_set_troop_id, 1, -1}}, kUntouched, true, "", {}},
      // The server's own player: read and changed without any message.
      {{{op::multiplayer_get_my_team, r0}}, 0, true, "", {}},
      {{{op::multiplayer_get_my_troop, r0}}, -1, true, "", {}},
      {{{op::multiplayer_set_my_troop, 2}, {op::multiplayer_get_my_troop, r0}}, 2, true, "", {}},
      {{{op::multiplayer_set_my_troop, 2}, {op::multiplayer_set_my_troop, -1}, {op::multiplayer_get_my_troop, r0}},
       -1, true, "", {}},
      {{{op::multiplayer_set_my_troop, 3}, {op::multiplayer_get_my_troop, r0}}, -1, true, "", {}},
      {{{op::multiplayer_set_my_troop, -2}, {op::multiplayer_get_my_troop, r0}}, -1, true, "", {}},
      {{{op::player_set_gold, 0, 30, 0}, {op::multiplayer_get_my_gold, r0}}, 30, true, "", {}},
      {{{op::multiplayer_get_my_player, r0}}, 0, true, "", {}},
  });
}

// Without a local player, the three reads must leave their destination alone rather than write a
// default, and the setter must do nothing. None of them reports an error.
TEST(PlayerOps, TheServersOwnPlayerWhileTheServerIsStopped) {
  W w;
  // Set after the world is built, because the rows above show that a started world has slot 0 as
  // its own player.
  gNetServer.localPlayerSlot = -1;
  for (int32_t opcode : {op::multiplayer_get_my_team, op::multiplayer_get_my_troop, op::multiplayer_get_my_gold}) {
    gRegisters[0] = kUntouched;
    EXPECT_TRUE(w.run({{opcode, r0}}));
    EXPECT_EQ(gRegisters[0], kUntouched) << opcode;
  }
  // The read of the player's slot differs from the other reads: it does write its register, and
  // the -1 it gives is the missing slot itself.
  EXPECT_TRUE(w.run({{op::multiplayer_set_my_troop, 1}, {op::multiplayer_get_my_player, r0}}));
  EXPECT_EQ(gRegisters[0], -1);
  // Shows that the setter didn't fall back to slot 0 when it had no local player to change.
  EXPECT_EQ(W::player(0).troop, -1);
  EXPECT_EQ(w.h.console(), "");
}

// Activity is a plain test: no message for any slot.
TEST(PlayerOps, ActiveMeansConnectedAndReady) {
  struct ActiveCase {
    int32_t slot;
    bool active;
  };
  // A leaving player still counts as active, while a loading one doesn't yet. The last three rows
  // are ids outside the slot range; they answer false, where the other player operations would
  // report an invalid id.
  const ActiveCase kActiveRows[] = {
      {kStatesServerSlot, true},     {kStatesReadySlot, true}, {kStatesLoadingSlot, false},
      {kStatesConnectingSlot, false}, {kStatesLeavingSlot, true}, {kStatesFreeSlot, false},
      {kStatesLimit, false},         {-1, false},               {INT32_MAX, false},
  };
  for (const ActiveCase& c : kActiveRows) {
    W w;
    EXPECT_EQ(w.run({{op::player_is_active, c.slot}}), c.active) << c.slot;
    EXPECT_EQ(w.h.console(), "") << c.slot;
  }
}

// A hook that writes to none of its reference parameters. The comparison below depends on that: a
// hook that altered the condition or the result would make the two passes differ for a reason of
// its own.
bool passOperation(int32_t, int32_t, const int32_t*, const int64_t*, bool&, bool&, int64_t&) { return true; }

// The reads that player loops run take the runner's direct forms; with an
// operation hook on them they take the frame. Both give the same registers,
// conditions and reports, for every slot and every kind of id operand.
TEST(PlayerOps, DirectFormsOfTheLoopReadsMatchTheFramePath) {
  // The hook call is global, so its earlier value is kept here and put back at the end of each
  // pass.
  const OperationHookCall savedCall = gOperationHookCall;
  const int32_t reads[] = {op::player_is_active, op::player_get_team_no, op::player_get_score};
  for (const int32_t opcode : reads) {
    const bool isActive = opcode == op::player_is_active;
    // Builds the statement for either shape of read. The activity test takes only the id and
    // answers through the condition; the other two take a destination first, here register 2.
    const auto body = [&](int64_t id) {
      return isActive ? std::vector<int64_t>{opcode, id} : std::vector<int64_t>{opcode, H::reg(2), id};
    };
    // Passes the id as a local, as a register and as a literal, and the loop starts below the
    // first slot and runs past the limit. The val_add after the reads turns their condition into a
    // number: a read that fails keeps it from running, so register 0 ends up different if the two
    // paths disagree on a single id. With -5, the activity test fails and 1000 isn't added, while
    // the other reads report the id, stay true and add it.
    const PlayerStatements block = {
        {op::try_for_range, H::local(0), -1, kStatesLimit + 2},
        body(H::local(0)),
        {op::val_add, H::reg(0), H::local(0)},
        {op::try_end},
        {op::assign, H::reg(3), kStatesReadySlot},
        {op::try_begin},
        body(H::reg(3)),
        body(kStatesLeavingSlot),
        body(-5),
        {op::val_add, H::reg(0), 1000},
        {op::try_end}};
    std::string seen[2];
    std::string printed[2];
    // Pass 0 runs without a hook and so takes the direct form; pass 1 runs the same block hooked.
    for (int pass = 0; pass < 2; ++pass) {
      W w;
      int32_t operandsRead = 0;
      // If the opcode had no direct form, both passes would take the same path and their agreement
      // would prove nothing. The check stands before the hook is installed, so a failure that
      // leaves the test here leaves no hook behind.
      ASSERT_NE(directHandler(opcode, operandsRead), nullptr) << opcode;
      // Register 0 is a running sum in this test, so it starts at 0 and not at kUntouched.
      gRegisters[0] = 0;
      gRegisters[2] = kUntouched;
      if (pass == 1) {
        gOperationHookCall = passOperation;
        gOperationHooks[static_cast<size_t>(opcode)] = 1;
      }
      w.h.runText(playerOpsText(block));
      // Register 0 carries the conditions and register 2 the last value read. Both go into one
      // string, so a single comparison covers them.
      seen[pass] = std::to_string(gRegisters[0]) + " " + std::to_string(gRegisters[2]);
      printed[pass] = w.h.console();
      // Done in both passes and before the comparisons, since the hook table is global and an
      // entry left in it would put later tests on the hooked path.
      gOperationHooks[static_cast<size_t>(opcode)] = kNoOperationHook;
      gOperationHookCall = savedCall;
    }
    EXPECT_EQ(seen[0], seen[1]) << opcode;
    EXPECT_EQ(printed[0], printed[1]) << opcode;
    // Equal output would also hold if both paths had printed nothing, so the report for id -1 is
    // looked for by name. The activity test is left out because it reports no id.
    if (!isActive) {
      EXPECT_NE(printed[0].find("Invalid Player ID: -1"), std::string::npos) << opcode;
    }
  }
}

// Balance: ignored when negative, capped, stored and told only on change,
// never told to slot 0. Its message is kind 31 with the amount in 17 bits.
TEST(PlayerOps, BalanceChangesAreCappedAndToldOnce) {
  // The last operand of player_set_gold is the script's own cap: 50 with cap 40 stores 40. A cap
  // of 0 or below sets none, as 30 with -3 shows, and then the fixed limit of 1000000000 still
  // holds, so 2000000000 is cut to it. The comparison with the old balance comes after the
  // capping, which is why asking twice for 50 with cap 40 sends one message. Only the player
  // concerned is told, not slot 2. Slots 3 and 5 store the amount but get no message.
  runPlayerOpCases({
      {{{op::player_get_gold, r0, 1}}, 0, true, "", {}},
      {{{op::player_set_gold, 1, 50, 40}, {op::player_get_gold, r0, 1}}, 40, true, "", {"1:31"}},
      {{{op::player_set_gold, 1, 50, 40}, {op::player_set_gold, 1, 50, 40}, {op::player_get_gold, r0, 1}},
       40, true, "", {"1:31"}},
      {{{op::player_set_gold, 1, 2000000000, 0}, {op::player_get_gold, r0, 1}}, 1000000000, true, "", {"1:31"}},
      {{{op::player_set_gold, 1, 30, -3}, {op::player_get_gold, r0, 1}}, 30, true, "", {"1:31"}},
      {{{op::player_set_gold, 1, -5, 0}, {op::player_get_gold, r0, 1}}, 0, true, "", {}},
      {{{op::player_set_gold, 1, 0, 0}, {op::player_get_gold, r0, 1}}, 0, true, "", {}},
      {{{op::player_set_gold, 0, 50, 0}, {op::player_get_gold, r0, 0}}, 50, true, "", {}},
      {{{op::player_set_gold, 3, 50, 0}, {op::player_get_gold, r0, 3}}, 50, true, "", {}},
      {{{op::player_set_gold, 5, 50, 0}, {op::player_get_gold, r0, 5}}, 50, true, "", {}},
      {{{op::player_set_gold, 6, 50, 0}}, kUntouched, true, "SCRIPT ERROR: Invalid Player ID: 6", {}},
  });
  // 17 bits, or 30 with the compatibility break.
  struct BalanceBitsCase {
    bool compatibilityBreak;
    int64_t amount;
    std::string bits;
  };
  // The stored balance can be larger than the message can carry. In 17 bits only the amount modulo
  // 131072 is sent: 1000000000 - 7629 * 131072 = 51712. 30 bits reach 1073741823, so the full
  // limit fits.
  const BalanceBitsCase kBalanceBitsRows[] = {
      {false, 40, statesPack({{40, 17}})},
      {false, 1000000000, statesPack({{51712, 17}})},
      {true, 1000000000, statesPack({{1000000000, 30}})},
  };
  // The flag is global and the loop changes it, so the old value is kept and put back after the
  // last row.
  const bool savedBreak = bBreakTolvarkCompatibility;
  for (const BalanceBitsCase& c : kBalanceBitsRows) {
    W w;
    bBreakTolvarkCompatibility = c.compatibilityBreak;
    // Cap 0 means no script cap, so the amount in the row reaches the message as it stands.
    EXPECT_TRUE(w.run({{op::player_set_gold, 1, c.amount, 0}}));
    // An assertion rather than an expectation, because the next lines index the first message.
    ASSERT_EQ(W::player(1).outgoingMessages.size(), 1u);
    EXPECT_EQ(W::player(1).outgoingMessages[0]->kind, 31);
    EXPECT_EQ(W::payloadBits(W::player(1).outgoingMessages[0]), c.bits) << c.amount;
  }
  bBreakTolvarkCompatibility = savedBreak;
}

// Item slots 0 to 9 can be used, and an empty one reads -1. A slot outside them (10 or -1) is
// passed over in silence by both the store and the read, so the register keeps its preset. An
// unknown item kind is reported instead, and the slot stays empty: the read that follows gives -1.
TEST(PlayerOps, StoredItemsSkinsAndJoinValues) {
  runPlayerOpCases({
      {{{op::player_get_item_id, r0, 1, 0}}, -1, true, "", {}},
      {{{op::player_add_spawn_item, 1, 3, 1}, {op::player_get_item_id, r0, 1, 3}}, 1, true, "", {}},
      {{{op::player_add_spawn_item, 1, 9, 0}, {op::player_get_item_id, r0, 1, 9}}, 0, true, "", {}},
      {{{op::player_add_spawn_item, 1, 10, 1}, {op::player_get_item_id, r0, 1, 10}}, kUntouched, true, "", {}},
      {{{op::player_add_spawn_item, 1, -1, 1}, {op::player_get_item_id, r0, 1, -1}}, kUntouched, true, "", {}},
      {{{op::player_add_spawn_item, 1, 3, 2}, {op::player_get_item_id, r0, 1, 3}}, -1, true,
       "SCRIPT ERROR: Invalid Item Kind ID: 2", {}},
      {{{op::player_add_spawn_item, 4, 3, 1}}, kUntouched, true, "SCRIPT ERROR: Invalid Player ID: 4", {}},
      // Nothing is stored with a refused slot or kind, so nothing is picked up.
      {{{op::player_item_slot_is_picked_up, 1, 3}}, kUntouched, false, "", {}},
      {{{op::player_item_slot_is_picked_up, 1, 10}}, kUntouched, false, "", {}},
      {{{op::player_item_slot_is_picked_up, 6, 3}}, kUntouched, true, "SCRIPT ERROR: Invalid Player ID: 6", {}},
      {{{op::player_get_banner_id, r0, 1}}, -1, true, "", {}},
      {{{op::player_get_joined_skin, r0, 1}}, 0, true, "", {}},
      {{{op::player_set_skin, 1, 5}}, kUntouched, true, "", {}},
  });
  struct SkinCase {
    int32_t skin;
    int32_t stored;
    uint8_t flag;
  };
  // Skins 0 to 127 are accepted. The flag is what tells a chosen skin 0 from no choice at all: the
  // first and the last row both store 0 and differ only in the flag.
  const SkinCase kSkinRows[] = {{0, 0, 1}, {127, 127, 1}, {128, 0, 0}, {-1, 0, 0}};
  for (const SkinCase& c : kSkinRows) {
    W w;
    EXPECT_TRUE(w.run({{op::player_set_skin, 2, c.skin}}));
    EXPECT_EQ(W::player(2).chosenSkin, c.stored) << c.skin;
    EXPECT_EQ(W::player(2).chosenSkinFlag, c.flag) << c.skin;
    // The joined skin is another value.
    EXPECT_EQ(W::player(2).skin, 0);
  }
  // The table rows could only show the starting values of these fields, so here they are filled in
  // directly and read back.
  W w;
  W::player(1).skin = 1;
  W::player(1).banner = 77;
  W::player(1).storedItemFlags[4] = 1;
  // The pick-up test comes last so that its condition is the result of the run. Only the flag of
  // slot 4 was set and no item was stored, so the answer comes from the flag.
  EXPECT_TRUE(w.run({{op::player_get_joined_skin, H::reg(1), 1}, {op::player_get_banner_id, H::reg(2), 1},
                     {op::player_item_slot_is_picked_up, 1, 4}}));
  EXPECT_EQ(gRegisters[1], 1);
  EXPECT_EQ(gRegisters[2], 77);
}

// The administrator row uses 1 << 40 because its low 32 bits are zero: cut to 32 bits it would
// read as "no". Counter examples: 70000 - 65536 = 4464, -70000 + 65536 = -4464, 32768 reads back
// as -32768 and 65535 as -1. The row that sets the score and reads the kills shows that the
// counters are kept apart. A mute value of 5 reads back as 1.
TEST(PlayerOps, AccessLevelCountersAndFlags) {
  runPlayerOpCases({
      {{{op::player_is_admin, 0}}, kUntouched, true, "", {}},
      {{{op::player_is_admin, 1}}, kUntouched, false, "", {}},
      {{{op::player_set_is_admin, 1, int64_t{1} << 40}, {op::player_is_admin, 1}}, kUntouched, true, "", {}},
      {{{op::player_set_is_admin, 0, 0}, {op::player_is_admin, 0}}, kUntouched, false, "", {}},
      // A refused id leaves the result true.
      {{{op::player_is_admin, 6}}, kUntouched, true, "SCRIPT ERROR: Invalid Player ID: 6", {}},
      {{{op::player_is_busy_with_menus, 1}}, kUntouched, false, "", {}},
      {{{op::player_is_busy_with_menus, 7}}, kUntouched, true, "SCRIPT ERROR: Invalid Player ID: 7", {}},
      // Counters keep their low 16 bits and read back sign-extended.
      {{{op::player_set_score, 1, 70000}, {op::player_get_score, r0, 1}}, 4464, true, "", {}},
      {{{op::player_set_kill_count, 1, -70000}, {op::player_get_kill_count, r0, 1}}, -4464, true, "", {}},
      {{{op::player_set_death_count, 1, 32768}, {op::player_get_death_count, r0, 1}}, -32768, true, "", {}},
      {{{op::player_set_death_count, 1, 65535}, {op::player_get_death_count, r0, 1}}, -1, true, "", {}},
      {{{op::player_set_score, 1, 7}, {op::player_get_kill_count, r0, 1}}, 0, true, "", {}},
      {{{op::player_get_ping, r0, 1}}, 0, true, "", {}},
      {{{op::player_set_score, 3, 9}, {op::player_get_score, r0, 3}}, 9, true, "", {}},
      {{{op::player_get_is_muted, r0, 1}}, 0, true, "", {}},
      {{{op::player_set_is_muted, 1, 5}, {op::player_get_is_muted, r0, 1}}, 1, true, "", {}},
      {{{op::player_get_unique_id, r0, 2}}, 2, true, "", {}},
      {{{op::player_get_unique_id, r0, 4}}, kUntouched, true, "SCRIPT ERROR: Invalid Player ID: 4", {}},
  });
  W w;
  W::player(1).ping = 250;
  W::player(1).clientFlag = 1;
  // With all bits set, the unique id read below is 16777215, which is 0xFFFFFF: the low 24 bits of
  // the key, without sign extension.
  W::player(1).playerKey = 0xFFFFFFFFFFFFFFFFull;
  EXPECT_TRUE(w.run({{op::player_get_ping, H::reg(1), 1}, {op::player_get_unique_id, H::reg(2), 1},
                     {op::player_is_busy_with_menus, 1}}));
  EXPECT_EQ(gRegisters[1], 250);
  EXPECT_EQ(gRegisters[2], 16777215);
  // The set rows send nothing; counter 1 is replicated by the network step.
  EXPECT_TRUE(w.run({{op::player_set_score, 1, 3}, {op::player_set_kill_count, 1, 3}}));
  EXPECT_TRUE(W::takeQueued().empty());
}

// Flag A alone, or flag A and the chat mute together.
TEST(PlayerOps, MuteFlags) {
  struct MuteCase {
    PlayerStatements statements;
    uint8_t flagA;
    uint8_t chatMuted;
  };
  // The optional last operand extends the change to the chat mute, in both directions. Without it
  // the chat mute is left as it was, so in the fourth row unmuting clears only the first flag. The
  // shifted values have no bit set in their low 32 bits and must still count as true.
  const MuteCase kMuteRows[] = {
      {{{op::player_set_is_muted, 1, 1}}, 1, 0},
      {{{op::player_set_is_muted, 1, 1, 1}}, 1, 1},
      {{{op::player_set_is_muted, 1, int64_t{1} << 33, int64_t{1} << 34}}, 1, 1},
      {{{op::player_set_is_muted, 1, 1, 1}, {op::player_set_is_muted, 1, 0}}, 0, 1},
      {{{op::player_set_is_muted, 1, 1, 1}, {op::player_set_is_muted, 1, 0, 1}}, 0, 0},
  };
  for (const MuteCase& c : kMuteRows) {
    W w;
    EXPECT_TRUE(w.h.runText(playerOpsText(c.statements)));
    EXPECT_EQ(W::player(1).muteFlag, c.flagA) << playerOpsText(c.statements);
    EXPECT_EQ(W::player(1).chatMuted, c.chatMuted) << playerOpsText(c.statements);
  }
}

// Goes from broken links to refused requests and then to a working pair in one world, so the order
// of the steps matters: each part starts from the state the one before has left.
TEST(PlayerOps, AgentsOfPlayers) {
  W w;
  // The only agent the test allocates, which makes agent + 1 an id without an agent in all the
  // refusals below.
  const int32_t agent = w.mission_->allocateAgent();
  ASSERT_GE(agent, 0);
  w.mission_->agent(agent).lifeState = Agent::kAlive;
  // A player without an agent, and one whose agent is gone, read -1 and
  // lose the link.
  W::player(1).agent = agent + 1;
  W::player(1).hasAgent = 1;
  // This read also repairs: finding no agent behind the link, it clears both the id and the flag
  // of the player.
  EXPECT_TRUE(w.run({{op::player_get_agent_id, r0, 1}}));
  EXPECT_EQ(gRegisters[0], -1);
  EXPECT_EQ(W::player(1).agent, -1);
  EXPECT_EQ(W::player(1).hasAgent, 0);
  // Relies on the repair just made. The report names -1 and not agent + 1, since the link was
  // already cleared.
  EXPECT_TRUE(w.run({{op::player_get_value_of_original_items, H::reg(2), 1}}));
  EXPECT_EQ(w.firstLine(), "SCRIPT ERROR: Invalid Agent ID: -1");
  EXPECT_TRUE(w.run({{op::player_control_agent, 1, agent + 1}}));
  EXPECT_EQ(w.firstLine(), "SCRIPT ERROR: Invalid Agent ID: " + std::to_string(agent + 1));
  EXPECT_TRUE(w.run({{op::player_control_agent, 4, agent}}));
  EXPECT_EQ(w.firstLine(), "SCRIPT ERROR: Invalid Player ID: 4");
  // Both refusals, for a bad agent and for a bad player, must come before anything is written to
  // the agent.
  EXPECT_EQ(w.mission_->agent(agent).player, -1);

  EXPECT_TRUE(w.run({{op::player_control_agent, 1, agent}}));
  EXPECT_EQ(w.h.console(), "");
  EXPECT_EQ(w.mission_->agent(agent).player, 1);
  // The check above covers only the agent's side of the link. The player's side is set by hand
  // here, so that the reads below have an agent to find.
  W::player(1).agent = agent;
  gRegisters[2] = kUntouched;
  EXPECT_TRUE(w.run({{op::player_get_agent_id, r0, 1}, {op::player_get_value_of_original_items, H::reg(2), 1},
                     {op::player_save_picked_up_items_for_next_spawn, 1}}));
  EXPECT_EQ(gRegisters[0], agent);
  // Shows only that a value was written, not which one. The refused read earlier had no agent to
  // value.
  EXPECT_NE(gRegisters[2], kUntouched);
  EXPECT_EQ(w.h.console(), "");
}

// Keeps the ban tests from leaving traces: ban logging is off while a test runs and gets its old
// value back afterwards, and the ban list lives in a temporary folder. Each test has to call
// useBanList after every new world, not once at its start.
class PlayerBans : public testing::Test {
 protected:
  // The old value is saved in the initialiser list, which runs before the body overwrites the
  // global.
  PlayerBans() : savedLogBans_(bLogBans) { bLogBans = false; }
  ~PlayerBans() override { bLogBans = savedLogBans_; }
  // Looks at the mark for disconnecting and not at whether the slot is empty, so a kicked player's
  // slot can still be inspected.
  static bool kicked(int32_t slot) { return W::player(slot).disconnecting != 0; }
  // The ban list in the test's folder (a world's start resets the path).
  void useBanList() { gNetHost.banListFile.assign((dir_.path() + "/ban_list.txt").c_str()); }

  TempDir dir_;
  bool savedLogBans_;
};

TEST_F(PlayerBans, KicksSpareTheServerAndAdministrators) {
  struct KickCase {
    int32_t slot;
    int32_t level;
    bool kicked;
    const char* message;
  };
  // Levels 1 and 2 can be kicked, 3 and 4 can't. Slot 0 is given level 1 on purpose: it is spared
  // for being the server's and not for its level.
  const KickCase kKickRows[] = {
      {1, 1, true, ""}, {1, 2, true, ""}, {1, 3, false, ""}, {1, 4, false, ""},
      {0, 1, false, ""}, {6, 1, false, "SCRIPT ERROR: Invalid Player ID: 6"},
  };
  for (const KickCase& c : kKickRows) {
    W w;
    useBanList();
    // Slot 6 is the refused id, so its record is left as the world made it.
    if (c.slot != 6) W::player(c.slot).privilegeLevel = c.level;
    EXPECT_TRUE(w.run({{op::kick_player, c.slot}}));
    EXPECT_EQ(w.firstLine(), c.message) << c.slot << " " << c.level;
    EXPECT_EQ(kicked(c.slot), c.kicked) << c.slot << " " << c.level;
  }
}

TEST_F(PlayerBans, BansTemporaryAndPermanent) {
  struct BanCase {
    PlayerStatements statements;
    bool kickedOne;
    bool temporaryBan;
    bool permanentBan;
    const char* message;
  };
  // The operands are the player, the temporary flag and the banning player. Only a flag above 0
  // makes the ban temporary: -1 gives a permanent one, just like 0. The first row names the
  // invalid player 6 as the one who bans and still succeeds, because a temporary ban doesn't look
  // at that operand. A refused permanent ban must not kick either.
  const BanCase kBanRows[] = {
      {{{op::ban_player, 1, 1, 6}}, true, true, false, ""},
      {{{op::ban_player, 1, 0, 2}}, true, false, true, ""},
      {{{op::ban_player, 1, -1, 0}}, true, false, true, ""},
      // A permanent ban needs a valid banning player.
      {{{op::ban_player, 1, 0, 6}}, false, false, false, "SCRIPT ERROR: Invalid Player ID: 6"},
      {{{op::ban_player, 1, 0, -1}}, false, false, false, "SCRIPT ERROR: Invalid Player ID: -1"},
      // Administrators and slot 0 are never banned.
      {{{op::player_set_is_admin, 1, 1}, {op::ban_player, 1, 1, 2}}, false, false, false, ""},
      {{{op::ban_player, 0, 1, 2}}, false, false, false, ""},
      {{{op::ban_player, 6, 1, 2}}, false, false, false, "SCRIPT ERROR: Invalid Player ID: 6"},
  };
  for (const BanCase& c : kBanRows) {
    W w;
    useBanList();
    const std::string text = playerOpsText(c.statements);
    EXPECT_TRUE(w.h.runText(text));
    EXPECT_EQ(w.firstLine(), c.message) << text;
    EXPECT_EQ(kicked(1), c.kickedOne) << text;
    // The 1 is the unique id of the player in slot 1.
    const bool temporary = !gNetHost.temporaryBanIds.empty() && gNetHost.temporaryBanIds[0] == 1;
    EXPECT_EQ(temporary, c.temporaryBan) << text;
    EXPECT_EQ(gNetHost.temporaryBanIds.size(), c.temporaryBan ? 1u : 0u) << text;
    // A permanent ban is a line of the ban list and a ban of the master server's list.
    gNetHost.loadBanList();
    EXPECT_EQ(!gNetHost.permanentBanIds.empty() && gNetHost.permanentBanIds[0] == 1, c.permanentBan) << text;
    // Either kind of ban queues exactly one key, and a refused ban queues none.
    EXPECT_EQ(gNetServer.pendingBanKeys.size(), (c.temporaryBan || c.permanentBan) ? 1u : 0u) << text;
    // The folder lasts for the whole test, not for one row. A list left behind by a permanent ban
    // would be loaded again in the next row and show player 1 as banned there.
    std::remove((dir_.path() + "/ban_list.txt").c_str());
  }
}

TEST_F(PlayerBans, SavedBanIsCarriedOutLater) {
  struct SavedBanCase {
    PlayerStatements statements;
    bool leaveFirst;
    std::vector<int32_t> bannedIds;
    bool kickedOne;
  };
  // Saving and banning are separate steps with one record between them. Slot 0 and administrators
  // are turned away at some point on that way without a report, so the ban list stays empty for
  // them. A ban without a saved record is a silent no-op too.
  const SavedBanCase kSavedBanRows[] = {
      {{{op::save_ban_info_of_player, 1}, {op::ban_player_using_saved_ban_info}}, false, {1}, true},
      // The player left in between: banned by the saved key, nobody kicked.
      {{{op::save_ban_info_of_player, 1}, {op::ban_player_using_saved_ban_info}}, true, {1}, false},
      // The second record replaces the first; the ban is carried out once.
      {{{op::save_ban_info_of_player, 1},
        {op::save_ban_info_of_player, 2},
        {op::ban_player_using_saved_ban_info},
        {op::ban_player_using_saved_ban_info}},
       false,
       {2},
       false},
      {{{op::ban_player_using_saved_ban_info}}, false, {}, false},
      {{{op::save_ban_info_of_player, 0}, {op::ban_player_using_saved_ban_info}}, false, {}, false},
      {{{op::player_set_is_admin, 1, 1}, {op::save_ban_info_of_player, 1}, {op::ban_player_using_saved_ban_info}},
       false,
       {},
       false},
  };
  for (const SavedBanCase& c : kSavedBanRows) {
    W w;
    useBanList();
    if (c.leaveFirst) {
      // All statements but the last, which is the ban itself. The player has to leave between the
      // two, so the block is split and the slot reset in the middle.
      PlayerStatements first(c.statements.begin(), c.statements.end() - 1);
      EXPECT_TRUE(w.h.runText(playerOpsText(first)));
      W::player(1).reset();
      EXPECT_TRUE(w.run({{op::ban_player_using_saved_ban_info}}));
    } else {
      EXPECT_TRUE(w.h.runText(playerOpsText(c.statements)));
    }
    EXPECT_EQ(w.h.console(), "");
    // Compares the whole list and not just its first entry, so a ban carried out twice in the
    // third row would show up as two entries.
    EXPECT_EQ(gNetHost.temporaryBanIds, c.bannedIds) << playerOpsText(c.statements);
    EXPECT_EQ(kicked(1), c.kickedOne) << playerOpsText(c.statements);
    // Holds for every row, also where nothing was saved: no record may stay waiting for a later
    // ban.
    EXPECT_EQ(gNetServer.pendingBan.pending, 0);
  }
}

// The ban record keeps the saved player's key even after the slot is
// taken by someone else.
TEST_F(PlayerBans, SavedBanKeepsTheKeyAndName) {
  W w;
  useBanList();
  W::player(1).storedName.assign("Ada of Mill");
  W::player(1).nameFlag = 1;
  EXPECT_TRUE(w.run({{op::save_ban_info_of_player, 1}}));
  EXPECT_EQ(gNetServer.pendingBan.slot, 1);
  // The key is 16777217, and its low 24 bits give the unique id 1 checked on the next line.
  EXPECT_EQ(gNetServer.pendingBan.key, (uint64_t{1} << 24) | 1u);
  EXPECT_EQ(gNetServer.pendingBan.uniqueId, 1);
  EXPECT_EQ(std::string(gNetServer.pendingBan.name.c_str()), "Ada of Mill");
  EXPECT_EQ(gNetServer.pendingBan.pending, 1);
  // Puts another player's key into the slot after the save. If the ban read the slot again instead
  // of the record, the key queued below would be 0xABCDEF.
  W::player(1).playerKey = 0xABCDEF;
  EXPECT_TRUE(w.run({{op::ban_player_using_saved_ban_info}}));
  ASSERT_EQ(gNetServer.pendingBanKeys.size(), 1u);
  EXPECT_EQ(gNetServer.pendingBanKeys[0], (uint64_t{1} << 24) | 1u);
  // Goes by the same index as pendingBanKeys. A ban from a saved record is a temporary one.
  EXPECT_EQ(gNetServer.pendingBanTemporary[0], 1);
}

// Every opcode with extreme operands against players in every state:
// nothing queued on slot 0 or on a slot without a ready player, the ready
// players' queues bounded by the sweep's statements.
TEST_F(PlayerBans, SweepOfTheFamily) {
  W w;
  // The ban operations belong to the family, so the list has to point into the temporary folder
  // before the sweep starts.
  useBanList();
  // The count is pinned so that a sweep covering fewer operations can't pass unnoticed. It has to
  // be changed along with the family.
  EXPECT_EQ(H::sweepFamily("players"), 40);
  for (int32_t slot : {kStatesServerSlot, kStatesLoadingSlot, kStatesConnectingSlot, kStatesFreeSlot,
                       kStatesFreeSlot + 1}) {
    EXPECT_TRUE(W::player(slot).outgoingMessages.empty()) << slot;
  }
  EXPECT_EQ(W::player(kStatesLeavingSlot).outgoingMessages.size(), 0u);
}

}  // namespace
