// The script slots of the game's records and of the module's party
// templates and item kinds: each kind's four operations on a good id, its
// refusal of a bad one, and the slot index edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "campaign/campaign_fixture.h"
#include "campaign/ops/families.h"
#include "module/item_kind.h"
#include "module/party_template.h"
#include "script/script_harness.h"

namespace {

using H = ScriptHarness;

// A text without a newline comes back whole, because find then gives npos.
std::string firstLineOf(const std::string& text) { return text.substr(0, text.find('\n')); }

class RecordSlotOps : public campaign_test::CampaignTest {
 protected:
  // The sizes belong to the good and bad ids in the table below. Apart from the faction row, which
  // refuses -1, each bad id is exactly one past the last record: 2 parties refuse 2, 4 quests
  // refuse 4, 6 item kinds refuse 6. Changing a size here means changing its row.
  RecordSlotOps() {
    game_.factions.resize(3);
    game_.scenes.resize(2);
    // The scene count is kept apart from the vector, so the two are set to the same number.
    game_.sceneCount = 2;
    game_.quests.resize(4);
    gPartyTemplates.resize(2);
    gItemKinds.resize(6);
    newParty();
    newParty();
  }
};

// The opcodes and ids of one record kind, so that the same scripts can run against each kind.
struct RecordSlotKindCase {
  const char* kind;
  int32_t set, get, equal, atLeast;
  int32_t goodId;
  int32_t badId;
  // The message without its "SCRIPT ERROR: " prefix, which the tests add where they compare a
  // whole line.
  const char* refusal;
  // The opcode of the strict comparison: greater than, where atLeast also accepts an equal value.
  int32_t above;
};

const RecordSlotKindCase kRecordSlotKindRows[] = {
    {"troop", op::troop_set_slot, op::troop_get_slot, op::troop_slot_eq, op::troop_slot_ge, 4, 5,
     "Invalid Troop ID: 5", op::troop_slot_gt},
    {"party", op::party_set_slot, op::party_get_slot, op::party_slot_eq, op::party_slot_ge, 1, 2,
     "Invalid Party ID: 2", op::party_slot_gt},
    {"faction", op::faction_set_slot, op::faction_get_slot, op::faction_slot_eq, op::faction_slot_ge, 2, -1,
     "Invalid Faction ID: -1", op::faction_slot_gt},
    {"scene", op::scene_set_slot, op::scene_get_slot, op::scene_slot_eq, op::scene_slot_ge, 1, 2,
     "Invalid Scene ID: 2", op::scene_slot_gt},
    {"party template", op::party_template_set_slot, op::party_template_get_slot, op::party_template_slot_eq,
     op::party_template_slot_ge, 0, 2, "Invalid Party Template ID: 2", op::party_template_slot_gt},
    {"quest", op::quest_set_slot, op::quest_get_slot, op::quest_slot_eq, op::quest_slot_ge, 3, 4,
     "Invalid Quest ID: 4", op::quest_slot_gt},
    {"item kind", op::item_set_slot, op::item_get_slot, op::item_slot_eq, op::item_slot_ge, 5, 6,
     "Invalid Item Kind ID: 6", op::item_slot_gt},
};

TEST_F(RecordSlotOps, EachKindStoresReadsAndCompares) {
  for (const RecordSlotKindCase& c : kRecordSlotKindRows) {
    // A new harness for each kind starts with an empty console, so a message can be pinned on the
    // kind that gave it.
    H h;
    installCampaignOperationFamilies();
    // A 64-bit value beyond 32 bits is kept whole.
    const int64_t big = (int64_t{1} << 40) + 3;
    // The script is true only if each condition in it holds. The low half of big is 3, so the
    // negated equality with 3 catches a value cut to 32 bits. The bounds are tight on both sides:
    // at least big but not big + 1, above big - 1 but not big. Slot 8 was never written and counts
    // as 0, which is above -1, while slot 1048576 is out of range and fails even against -1.
    EXPECT_TRUE(h.runText(H::text({{c.set, c.goodId, 7, big},
                                   {c.get, H::reg(0), c.goodId, 7},
                                   {c.get, H::reg(1), c.goodId, 8},
                                   {c.equal, c.goodId, 7, big},
                                   {c.atLeast, c.goodId, 7, big},
                                   {H::neg(c.equal), c.goodId, 7, 3},
                                   {H::neg(c.atLeast), c.goodId, 7, big + 1},
                                   {c.above, c.goodId, 7, big - 1},
                                   {H::neg(c.above), c.goodId, 7, big},
                                   {c.above, c.goodId, 8, -1},
                                   {H::neg(c.above), c.goodId, 1048576, -1}})))
        << c.kind;
    EXPECT_EQ(gRegisters[0], big) << c.kind;
    EXPECT_EQ(gRegisters[1], 0) << c.kind;  // never written
    EXPECT_EQ(h.console(), "") << c.kind;
  }
}

// In a range loop the set and get run through their direct forms: a set
// that grows the vector, one within it, a get of each slot; a bad id still
// gives its message at every step and 0 into the lvalue.
TEST_F(RecordSlotOps, EachKindInARangeLoop) {
  for (const RecordSlotKindCase& c : kRecordSlotKindRows) {
    H h;
    installCampaignOperationFamilies();
    // The register collects a sum and is global, so it must start from 0 for each kind.
    gRegisters[4] = 0;
    // The range excludes its upper bound, so the index runs from 0 to 39. Each step writes the
    // index into the slot of that number and reads it back, and the sum is 39 * 40 / 2 = 780. One
    // lost or misplaced write changes it.
    EXPECT_TRUE(h.runText(H::text({{op::try_for_range, H::local(0), 0, 40},
                                   {c.set, c.goodId, H::local(0), H::local(0)},
                                   {c.get, H::reg(3), c.goodId, H::local(0)},
                                   {op::val_add, H::reg(4), H::reg(3)},
                                   {op::try_end}})))
        << c.kind;
    EXPECT_EQ(gRegisters[4], 780) << c.kind;
    EXPECT_EQ(h.console(), "") << c.kind;
    // The 9 is a marker: only a get that really writes its 0 can replace it.
    gRegisters[5] = 9;
    EXPECT_TRUE(h.runText(H::text({{op::try_for_range, H::local(0), 0, 3},
                                   {c.get, H::reg(5), c.badId, H::local(0)},
                                   {c.set, c.badId, H::local(0), 1},
                                   {op::try_end}})))
        << c.kind;
    EXPECT_EQ(gRegisters[5], 0) << c.kind;
    size_t reports = 0;
    // Searching on from at + 1 finds each further message. Three steps with one refused get and
    // one refused set make 6.
    for (size_t at = h.console().find(c.refusal); at != std::string::npos; at = h.console().find(c.refusal, at + 1))
      ++reports;
    EXPECT_EQ(reports, 6u) << c.kind << h.console();
  }
}

TEST_F(RecordSlotOps, EachKindRefusesABadId) {
  for (const RecordSlotKindCase& c : kRecordSlotKindRows) {
    H h;
    installCampaignOperationFamilies();
    // Set: the message, nothing written, still true.
    EXPECT_TRUE(h.runText(H::text({{c.set, c.badId, 0, 5}}))) << c.kind;
    EXPECT_EQ(firstLineOf(h.console()), std::string("SCRIPT ERROR: ") + c.refusal);
    // Get: the message, then 0 into the lvalue, still true.
    gRegisters[2] = 9;
    // The register holds 9 beforehand, so a 0 afterwards was written by the get and not left over.
    EXPECT_TRUE(h.runText(H::text({{c.get, H::reg(2), c.badId, 0}}))) << c.kind;
    EXPECT_EQ(firstLineOf(h.console()), std::string("SCRIPT ERROR: ") + c.refusal);
    EXPECT_EQ(gRegisters[2], 0) << c.kind;
    // Equal and at least fail, even for a value of 0 that an unset slot holds.
    EXPECT_FALSE(h.runText(H::text({{c.equal, c.badId, 0, 0}}))) << c.kind;
    EXPECT_EQ(firstLineOf(h.console()), std::string("SCRIPT ERROR: ") + c.refusal);
    EXPECT_FALSE(h.runText(H::text({{c.atLeast, c.badId, 0, INT64_MIN}}))) << c.kind;
    // Negation turns the failure of a refused comparison into true, though the id is just as bad.
    EXPECT_TRUE(h.runText(H::text({{H::neg(c.equal), c.badId, 0, 0}}))) << c.kind;
    EXPECT_FALSE(h.runText(H::text({{c.above, c.badId, 0, INT64_MIN}}))) << c.kind;
    EXPECT_EQ(firstLineOf(h.console()), std::string("SCRIPT ERROR: ") + c.refusal);
  }
  // The good ids of the other kinds were left alone.
  EXPECT_EQ(game_.troops[4].slots.size(), 0);
}

// One slot index with what becomes of a set on it. The stored field also tells whether the two
// comparisons on that slot hold.
struct SlotIndexCase {
  const char* name;
  int64_t slot;
  int64_t readBack;  // what a get of that slot stores after the set
  bool stored;
};

TEST_F(RecordSlotOps, SlotIndexBounds) {
  // The good indices run from 0 to 1048575. The index is cut to 32 bits before the range check, so
  // 2^32 + 3 lands on slot 3 and is stored, not refused.
  const SlotIndexCase kSlotIndexRows[] = {
      {"last slot", 1048575, 11, true},
      {"first slot", 0, 11, true},
      {"one past the last", 1048576, 0, false},
      {"negative", -1, 0, false},
      {"low 32 bits count: 2^32 + 3 is slot 3", (int64_t{1} << 32) + 3, 11, true},
  };
  for (const SlotIndexCase& c : kSlotIndexRows) {
    // Troop 3 is shared by the rows. Without clearing it, the slots of an earlier row would make
    // the size check at the end pass for a refused index.
    game_.troops[3].slots.clear();
    H h;
    installCampaignOperationFamilies();
    gRegisters[0] = 9;
    // A slot outside the range is not an error as a bad id is: the set does nothing, the get
    // stores 0, and the script stays true with an empty console.
    EXPECT_TRUE(h.runText(
        H::text({{op::troop_set_slot, 3, c.slot, 11}, {op::troop_get_slot, H::reg(0), 3, c.slot}})))
        << c.name;
    EXPECT_EQ(gRegisters[0], c.readBack) << c.name;
    EXPECT_EQ(h.console(), "") << c.name;
    // For a refused slot readBack is 0, yet comparing with 0 still fails: the get yields 0, but
    // the comparisons do not treat the missing slot as holding 0.
    EXPECT_EQ(h.runText(H::text({{op::troop_slot_eq, 3, c.slot, c.readBack}})), c.stored) << c.name;
    EXPECT_EQ(h.runText(H::text({{op::troop_slot_ge, 3, c.slot, INT64_MIN}})), c.stored) << c.name;
    EXPECT_EQ(h.console(), "") << c.name;
    EXPECT_EQ(game_.troops[3].slots.size() > 0, c.stored) << c.name;
  }
}

// A stored value and an operand, with the answers expected from equal and at least.
struct SlotCompareCase {
  const char* name;
  int64_t stored;
  int64_t operand;
  bool equal;
  bool atLeast;
};

TEST_F(RecordSlotOps, ComparisonsAreSigned64Bit) {
  // Several pairs agree in their low 32 bits, where a comparison of halves would call them equal.
  // 4294967295 and -1 are both all ones there, but the first is larger in 64 bits. -(2^32) + 5 has
  // the low half 5 yet is negative, so it is below 5.
  const SlotCompareCase kSlotCompareRows[] = {
      {"-1 against 0", -1, 0, false, false},
      {"0 against 0", 0, 0, true, true},
      {"2^32 + 1 against 1: all 64 bits compared", (int64_t{1} << 32) + 1, 1, false, true},
      {"4294967295 stays unsigned-looking on a troop", 4294967295, -1, false, true},
      {"INT64_MIN against INT64_MAX", INT64_MIN, INT64_MAX, false, false},
      {"INT64_MAX against INT64_MIN", INT64_MAX, INT64_MIN, false, true},
      {"same low halves, higher high half below", -(int64_t{1} << 32) + 5, 5, false, false},
  };
  for (const SlotCompareCase& c : kSlotCompareRows) {
    H h;
    installCampaignOperationFamilies();
    // Through registers: a plain operand carries only the bits below its tag.
    gRegisters[5] = c.stored;
    gRegisters[6] = c.operand;
    EXPECT_TRUE(h.runText(
        H::text({{op::troop_set_slot, 2, 4, H::reg(5)}, {op::troop_get_slot, H::reg(0), 2, 4}})));
    // The stored value is read back first, so a failure in the comparisons below is not one of
    // storage.
    EXPECT_EQ(gRegisters[0], c.stored) << c.name;
    EXPECT_EQ(h.runText(H::text({{op::troop_slot_eq, 2, 4, H::reg(6)}})), c.equal) << c.name;
    EXPECT_EQ(h.runText(H::text({{op::troop_slot_ge, 2, 4, H::reg(6)}})), c.atLeast) << c.name;
  }
}

// A plain test without the campaign fixture, so no game is set up here and even id 0 is refused.
TEST(RecordSlotOpsWithoutGame, EveryGameIdIsRefused) {
  H h;
  installCampaignOperationFamilies();
  gRegisters[0] = 4;
  EXPECT_TRUE(h.runText(H::text({{op::troop_set_slot, 0, 0, 1}, {op::quest_get_slot, H::reg(0), 0, 0}})));
  EXPECT_EQ(gRegisters[0], 0);
  // The set runs first, so its troop message is the first line, ahead of the refused quest. The
  // get still replaced the 4 with 0.
  EXPECT_EQ(firstLineOf(h.console()), "SCRIPT ERROR: Invalid Troop ID: 0");
  EXPECT_FALSE(h.runText(H::text({{op::party_slot_eq, 0, 0, 0}})));
}

TEST_F(RecordSlotOps, SweepOfTheFamily) {
  H h;
  installCampaignOperationFamilies();
  // Seven record kinds with five operations each: set, get, equal, at least and greater than.
  EXPECT_EQ(H::sweepFamily("record slots"), 35);
}

}  // namespace
