// Trigger parameters and the trigger result: the numbered parameter with
// its refusal, the three shortcuts, the 64-bit result, and the values after
// a new game.
#include <gtest/gtest.h>

#include <cstdint>

#include "script/extension_context.h"
#include "script/script_harness.h"

namespace {

using H = ScriptHarness;

// Gives each parameter its own value above 32 bits, so that a truncated copy or a wrong index
// shows up. Parameter n lies at index n - 1: number 1 reads 2^40 + 1 = 1099511627777.
void presetParams() {
  for (int32_t i = 0; i < kTriggerParamCount; ++i) gTriggerParams[i] = (int64_t{1} << 40) + i + 1;
}

TEST(TriggerParamOps, NumberedParameter) {
  struct Case {
    int64_t number;
    bool negated;
    bool result;
    const char* state;
    const char* error;
  };
  const Case cases[] = {
      {1, false, true, "r0=1099511627777", ""},
      {16, false, true, "r0=1099511627792", ""},
      {0, false, true, "r0=5", "Invalid Trigger Parameter ID: 0"},
      {17, false, true, "r0=5", "Invalid Trigger Parameter ID: 17"},
      {-1, false, true, "r0=5", "Invalid Trigger Parameter ID: -1"},
      // Only the low 32 bits count.
      {(int64_t{1} << 32) + 2, false, true, "r0=1099511627778", ""},
      {17, true, false, "r0=5", "Invalid Trigger Parameter ID: 17"},
      {2, true, false, "r0=1099511627778", ""},
  };
  for (const Case& c : cases) {
    ScriptHarness h;
    presetParams();
    // A refused number must leave the target register alone, so r0 starts at 5 and has to stay 5.
    gRegisters[0] = 5;
    const int64_t word = c.negated ? H::neg(op::store_trigger_param)
                                   : int64_t{op::store_trigger_param};
    // A refused number still counts as success: 17 yields true, and false only when negated.
    // Negation doesn't undo the store either: number 2 negated returns false with r0 filled.
    EXPECT_EQ(h.runText(H::text({{word, H::reg(0), c.number}})), c.result) << c.number;
    EXPECT_EQ(H::state(), c.state) << c.number;
    const std::string error = *c.error == '\0'
                                  ? std::string()
                                  : std::string("SCRIPT ERROR: ") + c.error + "\n";
    // Compares the first console line, line feed included. With no line feed, find gives npos,
    // adding 1 wraps to 0, and the empty substring matches a case without an error.
    EXPECT_EQ(h.console().substr(0, h.console().find('\n') + 1), error) << c.number;
  }
}

TEST(TriggerParamOps, ShortcutsMatchTheNumberedForm) {
  ScriptHarness h;
  presetParams();
  EXPECT_TRUE(h.runText(H::text({{op::store_trigger_param_1, H::reg(1)},
                                 {op::store_trigger_param_2, H::reg(2)},
                                 {op::store_trigger_param_3, H::reg(3)},
                                 {op::store_trigger_param, H::reg(12), 2}})));
  EXPECT_EQ(H::state(), "r1=1099511627777 r2=1099511627778 r3=1099511627779 r12=1099511627778");
}

TEST(TriggerParamOps, ResultKeepsAllSixtyFourBits) {
  for (int64_t value : {int64_t{0}, (int64_t{1} << 40) + 3, INT64_MIN, int64_t{-1}}) {
    ScriptHarness h;
    // 77 is none of the values tried, so a store that never happens can't pass.
    gTriggerResult = 77;
    EXPECT_TRUE(h.runText(H::text({{op::set_trigger_result, value}})));
    EXPECT_EQ(gTriggerResult, value);
  }
}

TEST(TriggerParamOps, NewGameValues) {
  // The new-game reset gives -100000 (not -99999): the extension context's
  // reset is the one that holds.
  ScriptHarness h;
  // Fills the parameters and the result first, so the values read below must come from the reset.
  // Numbers 1 and 16 check both ends of the range.
  presetParams();
  gTriggerResult = 9;
  gExtensionContext.resetForNewGame();
  EXPECT_TRUE(h.runText(H::text({{op::store_trigger_param_1, H::reg(0)},
                                 {op::store_trigger_param, H::reg(1), 16}})));
  EXPECT_EQ(H::state(), "r0=-100000 r1=-100000");
  EXPECT_EQ(gTriggerResult, 0);
}

TEST(TriggerParamOps, SweepOfTheFamily) {
  ScriptHarness h;
  // Five covers the numbered form, its three shortcuts and the result setter.
  EXPECT_EQ(H::sweepFamily("trigger parameters"), 5);
}

}  // namespace
