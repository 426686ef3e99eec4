// The party stack, party experience and party stack extension operations run
// as statements: each row's effect and refusals, the soldier seed rows after
// additions, swaps and removals, the updates clients mirror, hostile counts,
// and the casualty, upgrade and template routines against draws of the
// process generator worked out by hand (s = s * 214013 + 2531011, result
// (s >> 16) & 0x7FFF; seed 1 gives 41, 18467, 6334, 26500, ...).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "base/language_strings.h"
#include "base/screen_messages.h"
#include "campaign/campaign_messages.h"
#include "campaign/campaign_world_fixture.h"
#include "campaign/game.h"
#include "campaign/game_queries.h"
#include "campaign/ops/families.h"
#include "module/party_template.h"
#include "platform/process.h"
#include "script/dispatch.h"
#include "script/registers.h"
#include "settings/config.h"

namespace {

using H = ScriptHarness;
using campaign_test::kArcher;
using campaign_test::kFootman;
using campaign_test::kHero;
using campaign_test::kPlayer;
using campaign_test::kRider;
using campaign_test::recordedMessages;

// The observer is a plain function pointer and can carry no state, so the recorded lines live in a
// function-local static. It outlives each test, which is why the fixture constructor clears it,
// and some tests clear it again between steps.
std::vector<std::string>& stackScreenLines() {
  static std::vector<std::string> lines;
  return lines;
}
// The text is copied into a std::string, so a recorded line does not depend on the message object
// once the callback returns.
void recordStackScreenLine(const EngineString& text, uint32_t) { stackScreenLines().emplace_back(text.view()); }

// Each test starts with two parties, main_ (registered as the game's main party) and other_,
// neither given a stack here. Tests set up stacks with give(), drive the operations through run()
// or stored(), and compare the result as the text made by stacks(). Language strings, the screen
// observer, the network mode and the registers are process-wide, so the fixture or the test has to
// set them itself.
class PartyStackOpsTest : public campaign_test::CampaignWorldTest {
 protected:
  // The operations are installed first. The strings use short made-up texts so that the expected
  // lines show which string was picked: "left" for the singular forms and "gone" for the plural
  // one.
  PartyStackOpsTest() {
    installCampaignOperationFamilies();
    gLanguageStrings.clear();
    addLanguageLine("ui_value_left_the_party|%s left.");
    addLanguageLine("ui_number_value_left_the_party|%d %s left.");
    addLanguageLine("ui_number_values_left_the_party|%d %s gone.");
    addLanguageLine("ui_value_has_joined_party|%s joined.");
    stackScreenLines().clear();
    // The observer found here is kept, because the destructor has to put it back; otherwise later
    // tests would still record into this list.
    previousObserver_ = setScreenMessageObserver(&recordStackScreenLine);
    // With one name for all troops, the expected messages depend on the chosen string and the
    // count, not on the troop.
    for (Troop& t : game_.troops) t.name = "T";
    main_ = addParty(2.5f, 2.5f, 0);
    game_.mainPartyId = main_;
    other_ = addParty(3.5f, 3.5f, 0);
  }
  // The constructor's observer and strings are undone here, along with the network mode that some
  // tests set to 5. Without that reset, later tests would run in the mode of an earlier one.
  ~PartyStackOpsTest() override {
    setScreenMessageObserver(previousObserver_);
    gLanguageStrings.clear();
    gNetworkMode = 0;
  }

  // Runs the statements; returns the first console line ("" for none).
  std::string run(std::initializer_list<std::vector<int64_t>> statements) {
    h_.runText(H::text(statements));
    // When the console holds no line break, find gives npos and substr returns the whole text, so
    // an empty console yields "". The refusal tables rely on this to tell silent rows from
    // reported ones.
    return h_.console().substr(0, h_.console().find('\n'));
  }
  // Register 0 gets a known value before the statement runs, so an operation that stores nothing
  // is seen by the preset coming back. The preset can also serve as an operand, since the
  // statement may name register 0 itself.
  int64_t stored(std::vector<int64_t> statement, int64_t preset = -12345) {
    gRegisters[0] = preset;
    run({statement});
    return gRegisters[0];
  }
  // The pointer is dereferenced unchecked, so the id must belong to an existing party; a test that
  // removes a party has to ask partyExists instead.
  Party& party(int32_t id) { return *game_.party(id); }
  // The stacks as troop:count:flags:wounded:ready, ';'-joined.
  std::string stacks(int32_t id) {
    // For example, "2:5:0:3:0" is a stack of five of troop 2, no flags, three wounded and none
    // ready to upgrade. Experience and the reserved field are not in the text, so tests that
    // depend on them read the stack directly.
    std::string out;
    const Party& p = party(id);
    for (int32_t i = 0; i < p.stackCount; ++i) {
      const PartyStack& s = p.stack(i);
      if (i > 0) out += ';';
      out += std::to_string(s.troop) + ":" + std::to_string(s.count) + ":" + std::to_string(s.flags) + ":" +
             std::to_string(s.wounded) + ":" + std::to_string(s.readyToUpgrade);
    }
    return out;
  }
  // The soldiers are added directly on the party, not through a script statement, so the setup
  // does not rest on the operations under test. In network mode, clear the recorded messages
  // afterwards if the setup must not count.
  void give(int32_t id, int32_t troop, int32_t count, uint32_t flags = 0, int32_t wounded = 0) {
    party(id).addTroops(troop, count, flags, wounded, true);
  }
  int32_t seed(int32_t row, int32_t soldier) {
    // The table is flat, one row of kSeedRowLength seeds per stack, so soldier 0 of stack 1 sits
    // at index kSeedRowLength. Nothing checks the range here.
    return game_.mainPartySeeds[static_cast<size_t>(row * Party::kSeedRowLength + soldier)];
  }

  ScreenMessageObserver previousObserver_ = nullptr;
  int32_t main_ = -1;
  int32_t other_ = -1;
};

// ---- adding and removing

TEST_F(PartyStackOpsTest, AddingReportsWhatWasAddedAndSaturates) {
  EXPECT_EQ(stored({op::party_add_members, other_, kFootman, 5}), 5);
  EXPECT_EQ(stored({op::party_add_prisoners, other_, kRider, 2}), 2);
  EXPECT_EQ(stored({op::party_add_members, other_, kArcher, 1}), 1);
  // The new member stack goes before the prisoners.
  EXPECT_EQ(stacks(other_), "2:5:0:0:0;4:1:0:0:0;3:2:1:0:0");
  // Counts of 0 or less leave register 0 as it was.
  EXPECT_EQ(stored({op::party_add_members, other_, kFootman, 0}, 77), 77);
  EXPECT_EQ(stored({op::party_add_members, other_, kFootman, -3}, 77), 77);

  // The hero stack fills up to INT32_MAX in one addition, so the second finds no room and reports
  // 0. It sits at index 2, after the footmen and the archer and before the prisoners.
  EXPECT_EQ(stored({op::party_add_members, other_, kHero, INT32_MAX}), INT32_MAX);
  EXPECT_EQ(stored({op::party_add_members, other_, kHero, INT32_MAX}), 0);
  EXPECT_EQ(party(other_).stack(2).count, INT32_MAX);
  // The plain sum would be INT32_MAX + 5 + 1, past the range of int32_t; the member count has to
  // stop at the largest value, not wrap to a negative one.
  EXPECT_EQ(party(other_).memberCount().first, INT32_MAX);
  EXPECT_EQ(stored({op::party_get_member_count, H::reg(0), other_}), INT32_MAX);
}

// Register 0 takes the result, and may be an operand too: the operands are
// read before it is cleared, whichever way the statement runs.
TEST_F(PartyStackOpsTest, OperandsInRegisterZeroAreReadBeforeItIsCleared) {
  run({{op::party_add_members, other_, kFootman, 5}});
  // The preset 3 is the count here: 5 - 3 leaves 2. Were the register cleared before the operands
  // were read, the count would be 0 and nothing would move.
  EXPECT_EQ(stored({op::party_remove_members, other_, kFootman, H::reg(0)}, 3), 3);
  EXPECT_EQ(stacks(other_), "2:2:0:0:0");
  // Now register 0 holds the party id. Read too late it would be 0, which names another party, and
  // other_ would keep both footmen.
  EXPECT_EQ(stored({op::party_remove_members, H::reg(0), kFootman, 1}, other_), 1);
  EXPECT_EQ(stacks(other_), "2:1:0:0:0");
  EXPECT_EQ(stored({op::party_add_members, other_, kFootman, H::reg(0)}, 4), 4);
  EXPECT_EQ(stacks(other_), "2:5:0:0:0");
}

// 1610 and 1615 check the party first, then the troop, then the count; the
// first bad id is the one reported, and nothing moves. A removal clears
// register 0 before it checks; an addition leaves it as it was.
TEST_F(PartyStackOpsTest, AddingAndRemovingReportTheFirstBadIdAndMoveNothing) {
  give(other_, kFootman, 3);
  // Ids start at 0, so the number of troops is the first id past the end and tests the upper bound
  // exactly.
  const int32_t troops = game_.numTroops();
  struct RefusalCase {
    int32_t opcode;
    int32_t partyId;
    int32_t troop;
    int32_t count;
    const char* line;
    // Register 0 starts each row at 7: a 7 here means the operation left it alone, a 0 that it was
    // cleared before the refusal.
    int64_t registerZero;
  };
  // Some rows carry two faults to pin the order of the checks: party -1 with troop -1 reports the
  // party, and troop -1 with count 0 reports the troop. A count of 0 or less with good ids prints
  // nothing.
  const RefusalCase kCases[] = {
      {op::party_add_members, 99, kFootman, 1, "SCRIPT ERROR: Invalid Party ID: 99", 7},
      {op::party_add_members, -1, -1, 1, "SCRIPT ERROR: Invalid Party ID: -1", 7},
      {op::party_add_members, other_, troops, 1, "SCRIPT ERROR: Invalid Troop ID: 5", 7},
      {op::party_add_members, other_, -1, 0, "SCRIPT ERROR: Invalid Troop ID: -1", 7},
      {op::party_add_members, other_, kFootman, 0, "", 7},
      {op::party_remove_members, 99, kFootman, 1, "SCRIPT ERROR: Invalid Party ID: 99", 0},
      {op::party_remove_members, other_, troops, 1, "SCRIPT ERROR: Invalid Troop ID: 5", 0},
      {op::party_remove_members, other_, INT32_MIN, 1, "SCRIPT ERROR: Invalid Troop ID: -2147483648", 0},
      {op::party_remove_members, other_, kFootman, -1, "", 0},
  };
  // The expected lines spell out troop 5, so this stops the test early if the fixture's number of
  // troops changes.
  ASSERT_EQ(troops, 5);
  for (const RefusalCase& c : kCases) {
    gRegisters[0] = 7;
    EXPECT_EQ(run({{c.opcode, c.partyId, c.troop, c.count}}), c.line) << c.opcode << " " << c.troop;
    EXPECT_EQ(gRegisters[0], c.registerZero) << c.opcode << " " << c.troop;
    EXPECT_EQ(stacks(other_), "2:3:0:0:0") << c.opcode << " " << c.troop;
  }
}

// 1610 and 1615 with every operand a number take their own form, the
// statements naming a register or a local the other; both give the same
// stacks, register 0 and refusals.
TEST_F(PartyStackOpsTest, NumberedAndNamedOperandsGiveTheSame) {
  // One operand naming a register is enough to select the other handler. If both lookups gave the
  // same one, the comparison of the two forms below would prove nothing.
  for (const int32_t opcode : {op::party_add_members, op::party_remove_members}) {
    const int64_t numbered[] = {other_, kFootman, 2};
    const int64_t named[] = {H::reg(3), kFootman, 2};
    EXPECT_NE(directOrPlainHandler(opcode, numbered, 3), directOrPlainHandler(opcode, named, 3)) << opcode;
  }
  struct Case {
    const char* name;
    std::vector<int64_t> numbered;
    std::vector<int64_t> named;
    int64_t registerZero;
    const char* stacksAfter;
    const char* line;
  };
  // Each row starts from three footmen: adding 4 gives 7, removing 2 gives 1. The refused addition
  // keeps register 0 at -12345, while the refused removal sets it to 0.
  const Case cases[] = {
      {"add", {op::party_add_members, other_, kFootman, 4}, {op::party_add_members, H::reg(3), H::local(1), 4},
       4, "2:7:0:0:0", ""},
      {"remove", {op::party_remove_members, other_, kFootman, 2},
       {op::party_remove_members, H::reg(3), kFootman, H::local(2)}, 2, "2:1:0:0:0", ""},
      {"bad party", {op::party_add_members, 77, kFootman, 1}, {op::party_add_members, H::reg(4), kFootman, 1},
       -12345, "2:3:0:0:0", "SCRIPT ERROR: Invalid Party ID: 77"},
      {"bad troop", {op::party_remove_members, other_, 9, 1}, {op::party_remove_members, other_, H::reg(5), 1},
       0, "2:3:0:0:0", "SCRIPT ERROR: Invalid Troop ID: 9"},
  };
  for (const Case& c : cases) {
    std::string seen[2];
    for (int pass = 0; pass < 2; ++pass) {
      // The stacks and registers are rebuilt for each pass, because the first pass has already
      // changed them. Registers 3, 4 and 5 hold the good party, the bad party and the bad troop
      // that the named forms refer to.
      party(other_).setStackCount(0);
      give(other_, kFootman, 3);
      gRegisters[0] = -12345;
      gRegisters[3] = other_;
      gRegisters[4] = 77;
      gRegisters[5] = 9;
      // Locals 1 and 2 (the troop and the count of the named forms) are
      // set by the block itself.
      const std::string line =
          run({{op::assign, H::local(1), kFootman}, {op::assign, H::local(2), 2}, pass == 0 ? c.numbered : c.named});
      EXPECT_EQ(line, c.line) << c.name << " pass " << pass;
      EXPECT_EQ(gRegisters[0], c.registerZero) << c.name << " pass " << pass;
      EXPECT_EQ(stacks(other_), c.stacksAfter) << c.name << " pass " << pass;
      seen[pass] = line + " " + std::to_string(gRegisters[0]) + " " + stacks(other_);
    }
    // The checks above compare each pass with the table; this one compares the two forms with each
    // other, on everything observed at once.
    EXPECT_EQ(seen[0], seen[1]) << c.name;
  }
}

TEST_F(PartyStackOpsTest, MainPartySeedRowsFollowAdditionsAndRemovals) {
  // One draw goes to each soldier added: the two footmen take the first two numbers into row 0,
  // and the archer takes the third, 6334, into row 1.
  platform::cSrand(1);
  run({{op::party_add_members, main_, kFootman, 2}, {op::party_add_members, main_, kArcher, 1}});
  EXPECT_EQ(seed(0, 0), 41);
  EXPECT_EQ(seed(0, 1), 18467);
  EXPECT_EQ(seed(1, 0), 6334);
  // Emptying stack 0 moves row 1 up.
  EXPECT_EQ(stored({op::party_remove_members, main_, kFootman, 9}), 2);
  EXPECT_EQ(stacks(main_), "4:1:0:0:0");
  EXPECT_EQ(seed(0, 0), 6334);
}

TEST_F(PartyStackOpsTest, RemovalRowsAndMessages) {
  give(main_, kFootman, 3);
  give(main_, kFootman, 2, PartyStack::kPrisoner);
  // Party 0 is the main party; the prisoner goes first.
  ASSERT_EQ(main_, 0);
  // Register results play no part here; the stacks show the order. The first removal takes one of
  // the two prisoners, the next two take the last prisoner and then a member, leaving 2 of the 3
  // members.
  EXPECT_EQ(run({{op::party_remove_one_troop, kFootman, 0}}), "");
  EXPECT_EQ(stacks(main_), "2:3:0:0:0;2:1:1:0:0");
  run({{op::party_remove_one_troop, kFootman, 0}, {op::party_remove_one_troop, kFootman, 0}});
  EXPECT_EQ(stacks(main_), "2:2:0:0:0");
  EXPECT_EQ(stackScreenLines(), (std::vector<std::string>{"T left.", "T left.", "T left."}));

  stackScreenLines().clear();
  // The footman's line comes from the string with a number, the hero's from the one without. One
  // footman is left afterwards, which the stack check after the release relies on.
  run({{op::main_party_remove_members, kFootman, 1}, {op::main_party_remove_members, kHero, 1}});
  EXPECT_EQ(stackScreenLines(), (std::vector<std::string>{"1 T left.", "T left."}));

  give(main_, kRider, 4, PartyStack::kPrisoner);
  give(main_, kHero, 1, PartyStack::kPrisoner);
  stackScreenLines().clear();
  // The four riders go and the captive hero stays. The riders leave in one message, and a count
  // above one picks the plural string.
  run({{op::main_party_release_regular_prisoners}});
  EXPECT_EQ(stacks(main_), "2:1:0:0:0;1:1:1:0:0");
  EXPECT_EQ(stackScreenLines(), (std::vector<std::string>{"4 T gone."}));

  struct RemoveCase {
    int32_t opcode;
    int32_t count;
    int64_t registerZero;
    const char* after;
  };
  // Each row starts from five footmen, three of them wounded, and two captive riders. The plain
  // removal takes the two healthy men first and leaves three wounded of three; wounded first
  // leaves one wounded of three. Asking for five prisoners removes the two there are and their
  // stack. A count of 0 still overwrites the 99 in register 0.
  const RemoveCase kStackRemoveRows[] = {
      {op::party_remove_members, 2, 2, "2:3:0:3:0;3:2:1:1:0"},
      {op::party_remove_members_wounded_first, 2, 2, "2:3:0:1:0;3:2:1:1:0"},
      {op::party_remove_prisoners, 5, 2, "2:5:0:3:0"},
      {op::party_remove_members, 0, 0, "2:5:0:3:0;3:2:1:1:0"},
  };
  for (const RemoveCase& c : kStackRemoveRows) {
    party(other_).setStackCount(0);
    give(other_, kFootman, 5, 0, 3);
    give(other_, kRider, 2, PartyStack::kPrisoner, 1);
    const int32_t troop = c.opcode == op::party_remove_prisoners ? kRider : kFootman;
    EXPECT_EQ(stored({c.opcode, other_, troop, c.count}, 99), c.registerZero) << c.opcode;
    EXPECT_EQ(stacks(other_), c.after) << c.opcode;
  }
}

TEST_F(PartyStackOpsTest, MergingThePartyIntoItselfIsRefused) {
  give(main_, kFootman, 3);
  // The join operations take their source from this global and not from an operand, so pointing it
  // at the main party makes source and target the same.
  gConversationPartyId = main_;
  EXPECT_EQ(run({{op::party_join_main_party}}), "SCRIPT ERROR: Cannot merge a party into itself");
  EXPECT_EQ(run({{op::party_join_main_party_as_prisoners}}), "SCRIPT ERROR: Cannot merge a party into itself");
  EXPECT_TRUE(game_.partyExists(main_));
  EXPECT_EQ(stacks(main_), "2:3:0:0:0");

  give(other_, kRider, 2);
  gConversationPartyId = other_;
  run({{op::party_join_main_party_as_prisoners}});
  // The fixture's destructor does not reset this global, so the test does it once the join has
  // run. By then the source party no longer exists.
  gConversationPartyId = 0;
  EXPECT_FALSE(game_.partyExists(other_));
  EXPECT_EQ(stacks(main_), "2:3:0:0:0;3:2:1:0:0");
}

TEST_F(PartyStackOpsTest, InsertFirstDistinctClearAndWound) {
  give(other_, kFootman, 4, 0, 1);
  // The main party refuses an inserted first stack, which protects the place of its own first
  // stack; the count check confirms nothing was added.
  run({{op::party_insert_first_stack, main_, kHero, 3}});
  EXPECT_EQ(party(main_).stackCount, 0);
  // A count of 0 still makes a stack of one, placed ahead of the footmen.
  run({{op::party_insert_first_stack, other_, kHero, 0}});
  EXPECT_EQ(stacks(other_), "1:1:0:0:0;2:4:0:1:0");
  run({{op::party_add_distinct_members, other_, kFootman, 9}});
  EXPECT_EQ(stacks(other_), "1:1:0:0:0;2:4:0:1:0");
  // The check for an existing stack keeps members and prisoners apart: footmen are already
  // members, so the nine above were not added, yet two footmen can still enter as prisoners.
  run({{op::party_add_distinct_prisoners, other_, kFootman, 2}});
  EXPECT_EQ(stacks(other_), "1:1:0:0:0;2:4:0:1:0;2:2:1:0:0");

  struct WoundCase {
    int32_t amount;
    int32_t wounded;
  };
  // Starting from one wounded of four, the sum is kept between 0 and the stack's count: -100 gives
  // 0, 100 gives 4, and 2 gives 3.
  for (const WoundCase& c : {WoundCase{-100, 0}, WoundCase{100, 4}, WoundCase{2, 3}}) {
    party(other_).stack(1).wounded = 1;
    run({{op::party_wound_members, other_, kFootman, c.amount}});
    EXPECT_EQ(party(other_).stack(1).wounded, c.wounded) << c.amount;
  }

  // 512 stacks at most: an insertion at the cap drops the last.
  Party& p = party(other_);
  // The stack count is raised first so that the slots filled by the loop are in use. The party is
  // then exactly at the cap, where one more insertion must not grow it.
  p.setStackCount(Party::kMaxStacks);
  for (int32_t i = 0; i < Party::kMaxStacks; ++i) p.stack(i) = PartyStack{.troop = kFootman, .count = 1};
  run({{op::party_insert_first_stack, other_, kRider, 2}});
  EXPECT_EQ(p.stackCount, Party::kMaxStacks);
  EXPECT_EQ(p.stack(0).troop, kRider);

  // An AI party loses every stack; the main party keeps its first.
  give(main_, kPlayer, 1);
  give(main_, kFootman, 3);
  run({{op::party_clear_stacks, other_}, {op::party_clear_stacks, main_}});
  EXPECT_EQ(stacks(other_), "");
  EXPECT_EQ(stacks(main_), "0:1:0:0:0");
}

TEST_F(PartyStackOpsTest, ReadRowsStoreNothingOutOfRange) {
  give(other_, kFootman, 1000, 0, 7);
  give(other_, kRider, 3, PartyStack::kPrisoner);
  give(main_, kFootman, 2);
  struct ReadCase {
    std::vector<int64_t> statement;
    int64_t want;
  };
  // This equals the default preset of stored(), so a row expecting it says that the operation
  // wrote nothing to register 0.
  const int64_t kNone = -12345;
  // For parties other than the main one the seed is computed from the troop and the party id, not
  // looked up. For footmen in a party with id 1 it would be 894 + 31671 + 17883 = 50448.
  const int64_t otherSeed0 = int64_t{kFootman} * 447 + int64_t{other_} * 31671 + 17883;
  // Prisoner stack indexes start at the first prisoner stack, so prisoner index 0 is stack 1 here.
  // Free member room stops at 0 although the party is overfull, while free prisoner room does go
  // below zero. An index of 2^32 + 1 is read as 1.
  const ReadCase kStackReadRows[] = {
      {{op::party_get_member_count, H::reg(0), other_}, 1000},
      {{op::party_get_prisoner_count, H::reg(0), other_}, 3},
      {{op::party_count_troop, H::reg(0), other_, kFootman}, 1000},
      {{op::party_count_troop_prisoners, H::reg(0), other_, kRider}, 3},
      {{op::party_count_troop_members, H::reg(0), other_, kRider}, 0},
      {{op::party_get_free_member_room, H::reg(0), other_}, 0},
      {{op::party_get_free_prisoner_room, H::reg(0), other_}, -3},
      {{op::party_get_member_stack_count, H::reg(0), other_}, 1},
      {{op::party_get_prisoner_stack_count, H::reg(0), other_}, 1},
      {{op::party_stack_get_troop, H::reg(0), other_, 1}, kRider},
      {{op::party_stack_get_count, H::reg(0), other_, 0}, 1000},
      {{op::party_stack_get_wounded, H::reg(0), other_, 0}, 7},
      {{op::party_stack_get_troop, H::reg(0), other_, 2}, kNone},
      {{op::party_stack_get_count, H::reg(0), other_, -1}, kNone},
      {{op::party_stack_get_soldier_seed, H::reg(0), other_, 0}, otherSeed0},
      {{op::party_stack_get_soldier_seed, H::reg(0), other_, 32}, kNone},
      {{op::party_stack_get_soldier_seed, H::reg(0), main_, 0}, seed(0, 0)},
      {{op::party_prisoner_stack_get_troop, H::reg(0), other_, 0}, kRider},
      {{op::party_prisoner_stack_get_count, H::reg(0), other_, 0}, 3},
      {{op::party_prisoner_stack_get_count, H::reg(0), other_, 1}, kNone},
      {{op::party_prisoner_stack_get_soldier_seed, H::reg(0), other_, 0},
       int64_t{kRider} * 447 + int64_t{other_} * 31671 + 17883},
      {{op::party_get_best_skill_level, H::reg(0), other_, 42}, kNone},
      // Operands other than the 64-bit ones are their low 32 bits.
      {{op::party_stack_get_troop, H::reg(0), other_, (int64_t{1} << 32) + 1}, kRider},
      {{op::party_prisoner_stack_get_count, H::reg(0), other_, int64_t{1} << 32}, 3},
  };
  for (const ReadCase& c : kStackReadRows) {
    // The remainder keeps the index inside short statements: one with three entries prints entry 0
    // again, one with four prints its last operand.
    EXPECT_EQ(stored(c.statement), c.want) << c.statement[0] << " " << c.statement[3 % c.statement.size()];
  }
  EXPECT_EQ(run({{op::party_get_member_count, H::reg(0), 99}}), "SCRIPT ERROR: Invalid Party ID: 99");
}

TEST_F(PartyStackOpsTest, MainPartyPrisonerSeedStopsAtRow32) {
  // Forty member stacks stand in front, so prisoner index 0 means stack 40. Its troop can still be
  // read, but the seed table has no row for it, and the read must store nothing instead of running
  // past the rows.
  Party& p = party(main_);
  p.setStackCount(41);
  for (int32_t i = 0; i < 40; ++i) p.stack(i) = PartyStack{.troop = kFootman, .count = 1};
  p.stack(40) = PartyStack{.troop = kRider, .count = 1, .flags = PartyStack::kPrisoner};
  EXPECT_EQ(stored({op::party_prisoner_stack_get_troop, H::reg(0), main_, 0}), kRider);
  EXPECT_EQ(stored({op::party_prisoner_stack_get_soldier_seed, H::reg(0), main_, 0}), -12345);
}

TEST_F(PartyStackOpsTest, UpdatesGoOutInOrderOnTheNetworkServer) {
  gNetworkMode = 5;
  give(other_, kFootman, 3, 0, 1);
  // The setup above already ran in network mode, so the list is emptied to leave just the updates
  // of the six statements.
  recordedMessages().clear();
  run({{op::party_add_members, other_, kFootman, 2},
       {op::party_wound_members, other_, kFootman, 1},
       {op::party_remove_members, other_, kFootman, 5},
       {op::party_insert_first_stack, other_, kHero, 1},
       {op::party_swap_stacks, other_, 0, 0},
       {op::party_clear_stacks, other_}});
  std::vector<std::vector<int32_t>> got;
  for (const PartyMessageFields& m : recordedMessages()) got.push_back({static_cast<int32_t>(m.kind), m.party, m.a, m.b});
  // One update per statement, in statement order. The wound update carries the new total, 2, since
  // one footman was wounded before, and not the amount of 1. Removing five empties the stack of 3
  // + 2 footmen.
  const std::vector<std::vector<int32_t>> want = {
      {6, other_, kFootman, 2}, {9, other_, 0, 2}, {12, other_, 0, 0}, {7, other_, kHero, 1},
      {13, other_, 0, 0},       {8, other_, 0, 0}};
  EXPECT_EQ(got, want);
}

// ---- experience, templates and casualties

TEST_F(PartyStackOpsTest, TemplateShareRangeAndFlip) {
  gPartyTemplates.resize(1);
  PartyTemplate& t = gPartyTemplates[0];
  t.stacks[0] = PartyTemplateStack{kFootman, 2, 9, 0};
  t.stacks[1] = PartyTemplateStack{kRider, 1, 4, PartyStack::kPrisoner};
  struct TemplateCase {
    int32_t shareMin;
    int32_t shareMax;
    int32_t flip;
    const char* after;
  };
  // Equal lower and upper shares leave nothing to chance: 0 gives each stack's smallest count (2
  // and 1), 100 its largest (9 and 4). With the flip, members and prisoners change places, and the
  // riders come first because members precede prisoners.
  const TemplateCase kTemplateRows[] = {
      {0, 0, 0, "2:2:0:0:0;3:1:1:0:0"},
      {100, 100, 0, "2:9:0:0:0;3:4:1:0:0"},
      {0, 0, 1, "3:1:0:0:0;2:2:1:0:0"},
  };
  for (const TemplateCase& c : kTemplateRows) {
    party(other_).setStackCount(0);
    game_.templateShareMin = c.shareMin;
    game_.templateShareMax = c.shareMax;
    run({{op::party_add_template_troops, other_, 0, c.flip}});
    EXPECT_EQ(stacks(other_), c.after) << c.shareMin << " " << c.flip;
  }
}

TEST_F(PartyStackOpsTest, CasualtiesAgainstSeededDraws) {
  // Seed 1: soldier 41 % 5 = 1 is picked; 18467 % 15817 = 2650 and
  // 2650 / 15817 x 15 = 2.51 < 3, so he falls; 6334 / 15817 = 0.40 < 0.65:
  // killed, and the collector gets one healthy footman.
  give(other_, kFootman, 5);
  const int32_t collector = addParty(4.5f, 4.5f, 0);
  // These two riders are missing from the expected result, which shows that the collector is
  // emptied before the fallen are put into it.
  give(collector, kRider, 2);
  platform::cSrand(1);
  run({{op::party_inflict_group_casualties, other_, 1, collector}});
  EXPECT_EQ(stacks(other_), "2:4:0:0:0");
  EXPECT_EQ(stacks(collector), "2:1:0:0:0");

  // The count is its low 32 bits: INT64_MAX is -1, no attempt.
  EXPECT_EQ(run({{op::party_inflict_group_casualties, other_, INT64_MAX, main_}}), "");
  EXPECT_EQ(stacks(other_), "2:4:0:0:0");

  // A refused collector is reported and the casualties still fall; a
  // hostile count ends when nobody healthy is left.
  EXPECT_EQ(run({{op::party_inflict_group_casualties, other_, INT32_MAX, -1}}),
            "SCRIPT ERROR: Invalid Party ID: -1");
  const PartyStack& s = party(other_).stack(0);
  EXPECT_GE(s.count, 0);
  // How many die and how many are only wounded depends on the draws, so the check is that whoever
  // remains is wounded.
  EXPECT_EQ(s.count - s.wounded, 0);
}

TEST_F(PartyStackOpsTest, FullStacksOfOneTroopKeepTheirTotals) {
  // 1612 inserts a stack whatever the party holds: two full stacks of one
  // troop count as the largest count, never a negative one.
  run({{op::party_insert_first_stack, other_, kFootman, INT32_MAX},
       {op::party_insert_first_stack, other_, kFootman, INT32_MAX}});
  EXPECT_EQ(stacks(other_), "2:2147483647:0:0:0;2:2147483647:0:0:0");
  EXPECT_EQ(stored({op::party_count_troop_members, H::reg(0), other_, kFootman}), INT32_MAX);
  EXPECT_EQ(stored({op::party_get_member_count, H::reg(0), other_}), INT32_MAX);
  // The party already counts as full, so the addition reports 0 instead of wrapping round.
  EXPECT_EQ(stored({op::party_add_members, other_, kFootman, 5}), 0);

  // A group of two full parties still has healthy soldiers to hit: seed 1
  // makes some of 100 attempts fall (one in five at level 1).
  const int32_t hostParty = addParty(4.5f, 4.5f, 0);
  const int32_t attachedParty = addParty(5.5f, 4.5f, 0);
  give(hostParty, kFootman, INT32_MAX);
  give(attachedParty, kFootman, INT32_MAX);
  // Attaching makes the two parties one group, and casualties for the host may then fall on either
  // of them. Their 2 x INT32_MAX soldiers do not fit in 32 bits, hence the 64-bit sum below.
  game_.attachParty(attachedParty, hostParty);
  platform::cSrand(1);
  run({{op::party_inflict_group_casualties, hostParty, 100, main_}});
  int64_t healthy = 0;
  for (int32_t id : {hostParty, attachedParty}) {
    for (int32_t i = 0; i < party(id).stackCount; ++i) {
      const PartyStack& s = party(id).stack(i);
      EXPECT_GE(s.count, s.wounded);
      EXPECT_GE(s.wounded, 0);
      healthy += s.count - s.wounded;
    }
  }
  EXPECT_LT(healthy, 2 * int64_t{INT32_MAX});
  // An attempt takes at most one soldier out of the healthy, whether killed or wounded. The two
  // bounds together say that some of the 100 attempts succeeded and some did not.
  EXPECT_GT(healthy, 2 * int64_t{INT32_MAX} - 100);
}

TEST_F(PartyStackOpsTest, AFullStackIsSharedOutInBulkAndUpToAMillion) {
  // Two parties of equal weight; a source of the largest count. Each of a
  // million soldiers is drawn for, the rest refused with one script error,
  // and each party takes its share in one addition with one update.
  const int32_t root = addParty(2.5f, 2.5f, 10);
  const int32_t child = addParty(3.5f, 2.5f, 10);
  // The child joins the root's group, so a distribution to the root reaches both.
  game_.attachParty(child, root);
  give(other_, kRider, INT32_MAX);
  gNetworkMode = 5;
  recordedMessages().clear();
  platform::cSrand(1);
  EXPECT_EQ(run({{op::party_distribute_troops_to_group, root, other_}}),
            "SCRIPT ERROR: Too many troops to distribute: at most 1000000");
  const int32_t atRoot = game_.countTroopInParty(root, kRider, false);
  const int32_t atChild = game_.countTroopInParty(child, kRider, false);
  EXPECT_EQ(atRoot + atChild, 1000000);
  // Equal weights put about 500000 at each party; the bound is loose so that it tests the even
  // split and not the exact draws.
  EXPECT_GT(atRoot, 400000);
  EXPECT_GT(atChild, 400000);
  EXPECT_EQ(recordedMessages().size(), 2u);
  // The source keeps its full count, so the distribution hands out copies of its soldiers and
  // takes none from it.
  EXPECT_EQ(game_.countTroopInParty(other_, kRider, false), INT32_MAX);
}

TEST_F(PartyStackOpsTest, HeroExperienceFromAStackSaturates) {
  give(other_, kHero, 1);
  game_.troops[kHero].experience = 5;
  // A hero's experience is kept in the troop record, not in the stack. Starting at 5, the first
  // addition would already pass INT32_MAX, and the second checks that the value stays there.
  run({{op::party_stack_add_xp, other_, 0, INT32_MAX}, {op::party_stack_add_xp, other_, 0, INT32_MAX}});
  EXPECT_EQ(game_.troops[kHero].experience, INT32_MAX);
}

TEST_F(PartyStackOpsTest, UpgradeSharesExperienceByWeight) {
  // Only the player troop: weight 10, per = 100 / 10; seed 1 draws 41, so
  // r = 41 / 15817 x 0.5 + 0.75 and the player gains trunc(10 x 10 x r) = 75.
  give(other_, kPlayer, 1);
  const int32_t before = game_.troops[kPlayer].experience;
  platform::cSrand(1);
  run({{op::party_upgrade_troops, other_, 100, 1}});
  EXPECT_EQ(game_.troops[kPlayer].experience - before, 75);
  // Mode 3 and no experience do nothing (and draw nothing).
  run({{op::party_upgrade_troops, other_, 100, 3}, {op::party_upgrade_troops, other_, 0, 1}});
  // The next draw is the second number of seed 1, so the first upgrade used exactly one draw and
  // the two idle calls used none.
  EXPECT_EQ(platform::cRand(), 18467);
}

// ---- stack extensions

TEST_F(PartyStackOpsTest, StackUpgradeInPlaceOrIntoTheTargetStack) {
  give(other_, kFootman, 5, 0, 2);
  // Count and path are their low 32 bits: 2^32 upgrades nobody.
  run({{op::party_stack_set_ready_to_upgrade, other_, 0, 5}, {op::party_stack_upgrade, other_, 0, int64_t{1} << 32, 0}});
  EXPECT_EQ(stacks(other_), "2:5:0:2:5");
  // The party has no archer stack yet, so the footman stack itself becomes archers: the wounded
  // stay, while readiness and experience go back to zero. The path 2^32 is read as 0.
  run({{op::party_stack_upgrade, other_, 0, 5, int64_t{1} << 32}});
  EXPECT_EQ(stacks(other_), "4:5:0:2:0");
  EXPECT_EQ(party(other_).stack(0).xp, 0.0f);

  party(other_).setStackCount(0);
  give(other_, kArcher, 1);
  give(other_, kFootman, 5, 0, 2);
  // Ready above the soldiers: the five move and the repetitions end there.
  run({{op::party_stack_set_ready_to_upgrade, other_, 1, 9}, {op::party_stack_upgrade, other_, 1, 9, 0}});
  EXPECT_EQ(stacks(other_), "4:6:0:2:0");

  // Nothing for a count of 0, no ready soldiers, or a troop without upgrade.
  party(other_).setStackCount(0);
  give(other_, kFootman, 3);
  give(other_, kArcher, 2);
  // The first two calls fail on a count of 0 and on a stack with nobody ready. The archers are
  // marked ready but have no upgrade, so they keep both their troop and their ready mark.
  run({{op::party_stack_upgrade, other_, 0, 0, 0},
       {op::party_stack_upgrade, other_, 0, 3, 0},
       {op::party_stack_set_ready_to_upgrade, other_, 1, 2},
       {op::party_stack_upgrade, other_, 1, 2, 0}});
  EXPECT_EQ(stacks(other_), "2:3:0:0:0;4:2:0:0:2");
}

TEST_F(PartyStackOpsTest, PrisonerStackUpgradeFollowsItsStack) {
  // The first soldier opens a member stack of the target before the
  // prisoners; the second still comes from the prisoner stack.
  give(other_, kFootman, 3);
  give(other_, kFootman, 3, PartyStack::kPrisoner);
  // The new archer stack enters at index 1 and pushes the prisoners to index 2. Going on with the
  // old index would take the second soldier from the archers. Upgraded prisoners arrive as
  // members, and one prisoner is left, still ready.
  run({{op::party_stack_set_ready_to_upgrade, other_, 1, 3}, {op::party_stack_upgrade, other_, 1, 2, 0}});
  EXPECT_EQ(stacks(other_), "2:3:0:0:0;4:2:0:0:0;2:1:1:0:1");
}

TEST_F(PartyStackOpsTest, HealSwapAndReads) {
  give(other_, kFootman, 4, 0, 2);
  give(other_, kFootman, 4, PartyStack::kPrisoner, 2);
  // Three are healed across the stacks of this troop in order: both wounded members first, then
  // one of the two wounded prisoners.
  run({{op::party_heal_troop_wounded, other_, kFootman, 3}});
  EXPECT_EQ(party(other_).stack(0).wounded, 0);
  EXPECT_EQ(party(other_).stack(1).wounded, 1);
  // The count is its low 32 bits: 2^32 heals nobody.
  run({{op::party_heal_troop_wounded, other_, kFootman, int64_t{1} << 32}});
  EXPECT_EQ(party(other_).stack(1).wounded, 1);

  // Swaps move all seven fields, and the seed rows of the main party.
  give(main_, kFootman, 2);
  give(main_, kRider, 3, PartyStack::kPrisoner, 1);
  Party& m = party(main_);
  // These values differ from their defaults, so a swap that missed a field would show. The
  // reserved field and the experience are checked directly because stacks() leaves them out.
  m.stack(0).reserved = 6;
  m.stack(0).readyToUpgrade = 1;
  m.stack(0).xp = 2.5f;
  game_.mainPartySeeds[0] = 111;
  // This is soldier 0 of row 1; the line before sets soldier 0 of row 0. After the swap the two
  // values must have changed rows along with their stacks.
  game_.mainPartySeeds[Party::kSeedRowLength] = 222;
  run({{op::party_swap_stacks, main_, 0, 1}});
  EXPECT_EQ(stacks(main_), "3:3:1:1:0;2:2:0:0:1");
  EXPECT_EQ(m.stack(1).reserved, 6);
  EXPECT_EQ(m.stack(1).xp, 2.5f);
  EXPECT_EQ(seed(0, 0), 222);
  EXPECT_EQ(seed(1, 0), 111);

  m.flags = 0x300;
  m.extraInt = 7;
  m.extraParamInt = 8;
  m.ownerPlayer = 3;
  struct ExtensionReadCase {
    std::vector<int64_t> statement;
    int64_t want;
  };
  const ExtensionReadCase kExtensionReadRows[] = {
      {{op::party_stack_get_xp, H::reg(0), main_, 1}, 2},
      {{op::party_stack_get_ready_to_upgrade, H::reg(0), main_, 1}, 1},
      {{op::party_stack_get_ready_to_upgrade, H::reg(0), main_, 2}, -12345},
      {{op::party_get_second_icon, H::reg(0), main_}, 7},
      {{op::party_get_third_icon, H::reg(0), main_}, 8},
      {{op::party_get_owner_player, H::reg(0), main_}, 3},
  };
  for (const ExtensionReadCase& c : kExtensionReadRows) EXPECT_EQ(stored(c.statement), c.want) << c.statement[0];
  // The 2.5 above reads as 2 whether it is cut off or rounded to even; 3.5 tells the two apart,
  // since rounding would give 4.
  m.stack(1).xp = 3.5f;
  EXPECT_EQ(stored({op::party_stack_get_xp, H::reg(0), main_, 1}), 3);

  struct ConditionCase {
    std::vector<int64_t> statement;
    bool want;
  };
  m.controlMode = 2;
  // A condition's result is the return value of runText, not a register. The flags are 0x300,
  // which contains 0x100 but not 0x1000.
  const ConditionCase kExtensionConditionRows[] = {
      {{op::party_has_flags, main_, 0x100}, true},
      {{op::party_has_flags, main_, 0x1000}, false},
      {{op::party_has_flags, 99, 0x1000}, true},
      {{op::party_is_not_player_controlled, main_}, false},
      {{op::party_is_not_player_controlled, other_}, true},
  };
  for (const ConditionCase& c : kExtensionConditionRows) {
    EXPECT_EQ(h_.runText(H::text({c.statement})), c.want) << c.statement[0] << " " << c.statement[1];
  }
}

TEST_F(PartyStackOpsTest, HostileOperandsLeaveOnlyScriptErrors) {
  give(main_, kFootman, 3);
  give(other_, kRider, 2, PartyStack::kPrisoner);
  // Network mode is switched on so that the sweep also runs the code that sends updates to
  // clients.
  gNetworkMode = 5;
  for (const char* family : {"party stacks", "party experience and casualties", "party stack extensions"}) {
    EXPECT_GT(H::sweepFamily(family), 0) << family;
  }
}

// A plain TEST is used because the fixture would create a game. The operations are installed here
// by hand for the same reason, and the assertion makes sure that no earlier test left a game
// behind.
TEST(PartyStackOpsWithoutGame, RowsChangeNothing) {
  ScriptHarness h;
  installCampaignOperationFamilies();
  ASSERT_EQ(gGame, nullptr);
  for (const char* family : {"party stacks", "party experience and casualties", "party stack extensions"}) {
    // The result must be above 0 for each family, so a sweep that ran nothing would fail here and
    // not pass unnoticed.
    EXPECT_GT(H::sweepFamily(family), 0) << family;
  }
}

}  // namespace
