// The values scripts keep in the game: the small text slots and their change
// flag, the flag, int and mark, the crosswise pair and the three fixed-point
// triples.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "campaign/campaign_fixture.h"
#include "campaign/ops/families.h"
#include "script/registers.h"
#include "script/script_harness.h"
#include "script/text_registers.h"

namespace {

using H = ScriptHarness;

// Runs one-statement scripts against the fixture's game and compares the fields they write. One
// harness serves a whole test, so a test can set registers or the multiplier first and then call
// run() repeatedly. Rows that expect an empty console after rows that failed rely on each run
// starting with a fresh console.
class ScriptedGameValueOps : public campaign_test::CampaignTest {
 protected:
  // True even when an operation reports a script error, so the tests look for errors in the
  // console instead.
  bool run(std::initializer_list<std::vector<int64_t>> statements) {
    installCampaignOperationFamilies();
    return h_.runText(H::text(statements));
  }
  std::string firstConsoleLine() const { return h_.console().substr(0, h_.console().find('\n')); }
  H h_;
};

TEST_F(ScriptedGameValueOps, StringSlots) {
  gRegisters[2] = 41;
  // The register reference is expanded when the slot is written: with register 2 at 41, the slot
  // holds "gate 41 open".
  gStringRegisters[3] = EngineString("gate {reg2} open");
  struct StringSlotCase {
    int64_t slot;
    int64_t text;
    const char* stored;  // null: nothing written
    const char* message;
  };
  // Slots 0 and 4 are the ends of the range; -1 and 5 are ignored without a message. The last row
  // pairs slot 5 with the bad register 128 and still expects silence, so the slot must be checked
  // before the text is resolved.
  const StringSlotCase kStringSlotCases[] = {
      {0, 3, "gate 41 open", ""},
      {4, 3, "gate 41 open", ""},
      {5, 3, nullptr, ""},
      {-1, 3, nullptr, ""},
      {2, 128, nullptr, "SCRIPT ERROR: Invalid String Register ID: 128"},
      {1, H::str(4000), nullptr, "SCRIPT ERROR: Invalid String ID: 4000"},
      {5, 128, nullptr, ""},
  };
  for (const StringSlotCase& c : kStringSlotCases) {
    // A known text in every slot shows both a missing write and a write to the wrong slot.
    for (EngineString& text : game_.smallStrings) text = EngineString("old");
    game_.stringSlotsChanged = 0;
    EXPECT_TRUE(run({{op::game_set_string_slot, c.slot, c.text}})) << c.slot;
    EXPECT_EQ(firstConsoleLine(), c.message) << c.slot;
    for (int32_t s = 0; s < Game::kSmallStrings; ++s) {
      const bool written = c.stored != nullptr && s == c.slot;
      EXPECT_EQ(std::string(game_.smallStrings[static_cast<size_t>(s)].c_str()), written ? c.stored : "old")
          << c.slot << " slot " << s;
    }
    EXPECT_EQ(game_.stringSlotsChanged, c.stored != nullptr ? 1 : 0) << c.slot;
  }
  // Set by hand because the last row leaves the flag at 0, where a reset that skipped it would go
  // unnoticed.
  game_.stringSlotsChanged = 1;
  game_.reset();
  EXPECT_EQ(game_.stringSlotsChanged, 0);
}

TEST_F(ScriptedGameValueOps, ScalarValues) {
  struct ScriptFlagCase {
    int64_t operand;
    uint8_t flag;
  };
  // The operand is cut to 32 bits before the test for non-zero: 0x100000000 has only zeros in its
  // low half and gives 0, while 3 and -1 both give 1.
  for (const ScriptFlagCase& c : {ScriptFlagCase{3, 1}, ScriptFlagCase{0, 0}, ScriptFlagCase{-1, 1},
                                  ScriptFlagCase{0x100000000LL, 0}}) {
    EXPECT_TRUE(run({{op::game_set_script_flag, c.operand}}));
    EXPECT_EQ(game_.scriptFlagA, c.flag) << c.operand;
  }
  // The low 32 bits are all ones, which reads as -1 in the signed field.
  EXPECT_TRUE(run({{op::game_set_script_int, 0x1FFFFFFFFLL}}));
  EXPECT_EQ(game_.scriptInt, -1);
  EXPECT_TRUE(run({{op::game_set_script_mark}}));
  EXPECT_EQ(game_.scriptMark, 1);
  game_.reset();
  EXPECT_EQ(game_.scriptFlagA, 0);
  EXPECT_EQ(game_.scriptInt, 0);
  EXPECT_EQ(game_.scriptMark, 1) << "nothing clears the mark";

  EXPECT_TRUE(run({{op::game_set_script_pair, 11, 22}}));
  EXPECT_EQ(game_.scriptPairA, 22);
  EXPECT_EQ(game_.scriptPairB, 11);
}

TEST_F(ScriptedGameValueOps, FixedPointTriples) {
  struct ScriptVectorCase {
    int32_t multiplier;
    std::array<int64_t, 3> operands;
    std::array<float, 3> stored;
  };
  // Each operand is divided by the multiplier, so 150 is 1.5 at 100 and 0.15 at 1000. The last row
  // shows that the operand is not cut to 32 bits here: 0x100000000 arrives as 4294967296.
  const ScriptVectorCase kScriptVectorCases[] = {
      {100, {150, -50, 0}, {1.5f, -0.5f, 0.0f}},
      {1000, {150, -50, 2500}, {0.15f, -0.05f, 2.5f}},
      {1, {7, 0x100000000LL, -3}, {7.0f, 4294967296.0f, -3.0f}},
  };
  for (const ScriptVectorCase& c : kScriptVectorCases) {
    gFixedPointMultiplier = c.multiplier;
    const std::array<int64_t, 3>& o = c.operands;
    // The three triples get the same operands in rotated order, so a value landing in the wrong
    // triple or component fails the comparison.
    EXPECT_TRUE(run({{op::game_set_script_vector_a, o[0], o[1], o[2]}}));
    EXPECT_TRUE(run({{op::game_set_script_vector_b, o[1], o[2], o[0]}}));
    EXPECT_TRUE(run({{op::game_set_script_vector_c, o[2], o[0], o[1]}}));
    const std::array<float, 3>& s = c.stored;
    EXPECT_EQ(game_.scriptVectorA, (std::array<float, 3>{s[0], s[1], s[2]})) << c.multiplier;
    EXPECT_EQ(game_.scriptVectorB, (std::array<float, 3>{s[1], s[2], s[0]})) << c.multiplier;
    EXPECT_EQ(game_.scriptVectorC, (std::array<float, 3>{s[2], s[0], s[1]})) << c.multiplier;
  }
  // The multiplier is a global that outlives this test.
  gFixedPointMultiplier = 100;
}

TEST_F(ScriptedGameValueOps, SweepLeavesOnlyScriptErrors) {
  installCampaignOperationFamilies();
  EXPECT_GT(H::sweepFamily("scripted game values"), 0);
  // The second sweep runs the same operations with no current game, which they must survive.
  gGame = nullptr;
  EXPECT_GT(H::sweepFamily("scripted game values"), 0);
}

}  // namespace
