// Comparisons and general conditions: the signed 64-bit comparisons, the
// run-kind test, the fixed answers, and the rows on configuration.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "script/script_harness.h"
#include "settings/ini_document.h"

namespace {

using H = ScriptHarness;

// With all but the low 32 bits dropped, kTwoPow32 + 1 would become 1 and equal 1, so the eq case
// below fails if the comparison is ever narrowed.
constexpr int64_t kTwoPow32 = int64_t{1} << 32;

TEST(ComparisonOps, SignedSixtyFourBitOrder) {
  struct Case {
    int32_t opcode;
    std::vector<int64_t> operands;
    bool holds;
  };
  // The cases around -1 and 0 catch an unsigned comparison, in which -1 would be the largest value
  // and {-1, 0} would hold for ge.
  const Case cases[] = {
      {op::ge, {-1, 0}, false},
      {op::ge, {0, -1}, true},
      {op::ge, {kTwoPow32, kTwoPow32 - 1}, true},
      {op::ge, {5, 5}, true},
      {op::ge, {INT64_MIN, INT64_MAX}, false},
      {op::eq, {kTwoPow32 + 1, 1}, false},  // all 64 bits count
      {op::eq, {-7, -7}, true},
      {op::gt, {5, 5}, false},
      {op::gt, {int64_t{1} << 40, 5}, true},
      {op::gt, {-1, 0}, false},
      {op::is_between, {5, 5, 9}, true},   // x1 == x2 holds
      {op::is_between, {9, 5, 9}, false},  // x1 == x3 fails
      {op::is_between, {-1, 0, 9}, false},
      {op::is_between, {kTwoPow32, 0, kTwoPow32 + 1}, true},
  };
  for (const Case& c : cases) {
    ScriptHarness h;
    std::vector<int64_t> s = {c.opcode};
    s.insert(s.end(), c.operands.begin(), c.operands.end());
    // The negated copy differs only in its opcode word, so with the same operands it must give the
    // opposite answer.
    std::vector<int64_t> negated = s;
    negated[0] = H::neg(c.opcode);
    EXPECT_EQ(h.runText(H::text({s})), c.holds) << opcodeName(c.opcode) << " " << c.operands[0];
    EXPECT_EQ(h.runText(H::text({negated})), !c.holds) << opcodeName(c.opcode);
    EXPECT_EQ(h.console(), "");
  }
}

TEST(ComparisonOps, FixedAnswers) {
  // {opcode, holds}: the statement changes nothing and prints nothing.
  const std::pair<int32_t, bool> cases[] = {
      {op::never_set_flag, false},   {op::always_false_61, false}, {op::always_false_70, false},
      {op::always_false_71, false},  {op::always_false_72, false}, {op::always_false_73, false},
      {op::no_effect_42, true},      {op::no_effect_62, true},     {op::no_effect_65, true},
      {op::no_effect_75, true},      {op::no_effect_77, true},     {op::no_effect_78, true},
  };
  for (const auto& [opcode, holds] : cases) {
    ScriptHarness h;
    // Register 0 starts at 3 while the statement's other operand is 9, so a store of 9 into it
    // would show up in the state check after both forms have run.
    gRegisters[0] = 3;
    EXPECT_EQ(h.runText(H::text({{opcode, H::reg(0), 9}})), holds) << opcode;
    EXPECT_EQ(h.runText(H::text({{H::neg(opcode), H::reg(0), 9}})), !holds) << opcode;
    EXPECT_EQ(H::state(), "r0=3") << opcode;
    EXPECT_EQ(h.console(), "") << opcode;
  }
}

TEST(ComparisonOps, TimedTriggerRunTest) {
  // Bit 0 set and bit 16 clear: the campaign's timed tick; event runs carry
  // negative ids and runs outside a trigger 2097152.
  const std::pair<int32_t, bool> cases[] = {
      {1, true}, {3, true}, {0x10001, false}, {-5, false}, {2, false}, {kEventIdNoTrigger, false},
  };
  // Traced: 3 has bits 0 and 1 set, so it holds; -5 has bit 0 set but, being negative and small,
  // bit 16 too, so it fails; 2 and 2097152 (bit 21 alone) lack bit 0.
  for (const auto& [eventId, holds] : cases) {
    ScriptHarness h;
    StatementBlock block = h.parse(H::text({{op::in_timed_trigger_run}}));
    EXPECT_EQ(h.run(block, {}, eventId), holds) << eventId;
  }
}

TEST(ComparisonOps, CheatModeAndFixedValue) {
  for (bool cheat : {false, true}) {
    ScriptHarness h;
    bCheatMode = cheat;
    EXPECT_EQ(h.runText(H::text({{op::cheat_mode_active}})), cheat);
    bCheatMode = false;
  }
  // A fresh harness keeps the state check to what this one statement stores.
  ScriptHarness h;
  EXPECT_TRUE(h.runText(H::text({{op::store_fixed_answer, H::global(4)}})));
  EXPECT_EQ(H::state(), "g4=9999");
}

TEST(ComparisonOps, MaxDeltaTimeStepFromFixedPoint) {
  // The operation writes this global, so its value is kept here and put back at the end.
  const float saved = fMaxDeltaTimeStep;
  ScriptHarness h;
  gEngineConfig.clear();
  gEngineConfig.value("Physics", "fMaxDeltaTimeStep").text.assign("0.025");
  // The operand is divided by the multiplier: 50 / 1000 = 0.05, which also differs from the seeded
  // text 0.025.
  gFixedPointMultiplier = 1000;
  EXPECT_TRUE(h.runText(H::text({{op::set_max_delta_time_step, 50}})));
  EXPECT_FLOAT_EQ(fMaxDeltaTimeStep, 0.05f);
  const IniValue* entry = gEngineConfig.find("Physics", "fMaxDeltaTimeStep");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->fileIndex, -1);
  EXPECT_STREQ(entry->text.c_str(), "0.025");  // the value text is not changed

  // A missing section and key are created.
  gEngineConfig.clear();
  // A second multiplier shows that the divisor is read at run time: 3 / 100 = 0.03, where a fixed
  // 1000 would give 0.003.
  gFixedPointMultiplier = 100;
  EXPECT_TRUE(h.runText(H::text({{op::set_max_delta_time_step, 3}})));
  EXPECT_FLOAT_EQ(fMaxDeltaTimeStep, 0.03f);
  // The entry is looked up again because the config was cleared after the first lookup, so the old
  // pointer must not be reused.
  entry = gEngineConfig.find("Physics", "fMaxDeltaTimeStep");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->fileIndex, -1);
  gEngineConfig.clear();
  fMaxDeltaTimeStep = saved;
}

TEST(ComparisonOps, SweepOfTheFamily) {
  ScriptHarness h;
  EXPECT_EQ(H::sweepFamily("comparisons and general conditions"), 20);
  // Emptied so that config entries made during the sweep do not reach later tests.
  gEngineConfig.clear();
}

}  // namespace
