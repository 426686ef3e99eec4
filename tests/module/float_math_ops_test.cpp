// Float registers and float math: loads and the store to fixed point with
// its rounding, comparisons within the epsilon, arithmetic with its refusals,
// the library functions, and expressions through the context's parser.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "module/ops/families.h"
#include "script/extension_context.h"
#include "script/script_harness.h"

namespace {

using SH = ScriptHarness;
// Statements run one at a time on the global float registers, and a test compares the registers,
// the condition and the first console line afterwards. A harness built for each test, or for each
// table row, clears the float registers and sets the fixed-point multiplier, so values left by an
// earlier case don't leak in. Operands are mostly register numbers: inputs go into registers 2 and
// up, and the result is read from register 1. Refused operations are expected to print a message,
// leave the destination unchanged and still give a true condition.
float* const fp = gExtensionContext.floatRegisters;

struct FloatHarness : ScriptHarness {
  FloatHarness() {
    installModuleOperationFamilies();
    for (int32_t k = 0; k < kFloatRegisterCount; ++k) fp[k] = 0.0f;
    // With 100, the integer 150 stands for 1.5 in the fixed-point load and store.
    gFixedPointMultiplier = 100;
  }
  // Runs one statement and returns the first console line ("" for none).
  std::string one(std::vector<int64_t> statement) {
    StatementBlock block = parse(SH::text({statement}));
    result = run(block);
    // When nothing was printed, find returns npos and substr gives the whole, empty text. The two
    // console() calls have to return the same text, so reading it must not use it up.
    return console().substr(0, console().find('\n'));
  }
  // Holds what the last run returned, for tests that check the condition after one().
  bool result = true;
};

TEST(FloatMathOps, LoadsAndStoreToFixedPoint) {
  FloatHarness h;
  h.one({op::fp_load_fixed, 1, 150});
  EXPECT_EQ(fp[1], 1.5f);
  h.one({op::fp_store_fixed, SH::reg(0), 1});
  EXPECT_EQ(gRegisters[0], 150);
  struct Round {
    float value;
    int64_t result;
  };
  // Exact halves go down, not away from zero: 0.025 * 100 is 2.5 and gives 2, while -2.5 gives -3.
  // The middle row, 2.6, shows that anything above the half rounds up as usual.
  for (const Round& c : {Round{0.025f, 2}, Round{0.026f, 3}, Round{-0.025f, -3}}) {
    fp[2] = c.value;
    h.one({op::fp_store_fixed, SH::reg(0), 2});
    EXPECT_EQ(gRegisters[0], c.result) << c.value;
  }
  // Leading spaces are skipped and parsing stops at the first character that can't belong to the
  // number, so -2.5e1 is read as -25.
  gStringRegisters[3].assign("  -2.5e1xyz");
  h.one({op::fp_load_text, 4, 3});
  EXPECT_EQ(fp[4], -25.0f);
  gStringRegisters[3].assign("none");
  // Text without a number stores 0 and does not keep the earlier -25.
  h.one({op::fp_load_text, 4, 3});
  EXPECT_EQ(fp[4], 0.0f);
  gPositionRegisters[7] = frameAt(1.5f, -2.0f, 3.25f);
  h.one({op::fp_load_position_x, 5, 7});
  h.one({op::fp_load_position_y, 6, 7});
  h.one({op::fp_load_position_z, 7, 7});
  h.one({op::fp_assign, 8, 7});
  EXPECT_EQ(fp[5], 1.5f);
  EXPECT_EQ(fp[6], -2.0f);
  EXPECT_EQ(fp[7], 3.25f);
  EXPECT_EQ(fp[8], 3.25f);
}

TEST(FloatMathOps, ComparisonsWithinEpsilon) {
  struct Case {
    float a;
    float b;
    bool eq, gt, lt, ge, le;
  };
  // The second value of the first row is one float step above 1, about 0.00000012, and counts as
  // equal; the one in the next row is about 0.00000095 away and does not. Greater and less ignore
  // the epsilon, so in the first row equal and less are both true, and only ge is widened by the
  // near equality.
  const Case cases[] = {
      {1.0f, 1.0000001f, true, false, true, true, true},
      {1.0f, 1.000001f, false, false, true, false, true},
      {2.0f, 1.0f, false, true, false, true, false},
      {0.0f, -0.0f, true, false, false, true, true},
  };
  for (const Case& c : cases) {
    FloatHarness h;
    fp[1] = c.a;
    fp[2] = c.b;
    const std::pair<int32_t, bool> rows[] = {{op::fp_eq, c.eq}, {op::fp_gt, c.gt},
                                             {op::fp_lt, c.lt}, {op::fp_ge, c.ge},
                                             {op::fp_le, c.le}};
    for (const auto& [opcode, expected] : rows) {
      h.one({opcode, 1, 2});
      EXPECT_EQ(h.result, expected) << opcodeName(opcode) << ' ' << c.a << ' ' << c.b;
    }
  }
}

TEST(FloatMathOps, ArithmeticAndRefusals) {
  struct Case {
    int32_t opcode;
    std::vector<float> operands;  // b, c, d
    float result;                 // a after (a starts at 7)
    const char* message;
  };
  // Negative zero counts as a zero divisor too. The remainder takes the sign of the dividend, so
  // -7.5 by 2 gives -1.5. Clamp accepts its bounds in either order: 20 with 10 and 0 gives 10, and
  // 5 with 0 and 10 stays 5. The expected values of the library functions are computed in double
  // and then narrowed, and they are compared exactly.
  const Case cases[] = {
      {op::fp_add, {1.5f, 2.25f}, 3.75f, ""},
      {op::fp_sub, {1.5f, 2.25f}, -0.75f, ""},
      {op::fp_mul, {1.5f, -2.0f}, -3.0f, ""},
      {op::fp_div, {3.0f, 2.0f}, 1.5f, ""},
      {op::fp_div, {3.0f, -0.0f}, 7.0f, "SCRIPT ERROR: Division by zero"},
      {op::fp_div, {3.0f, 0.0f}, 7.0f, "SCRIPT ERROR: Division by zero"},
      {op::fp_mod, {7.5f, 2.0f}, 1.5f, ""},
      {op::fp_mod, {-7.5f, 2.0f}, -1.5f, ""},
      {op::fp_mod, {7.5f, 0.0f}, 7.0f, "SCRIPT ERROR: Modulo by zero"},
      {op::fp_min, {1.0f, 2.0f}, 1.0f, ""},
      {op::fp_max, {1.0f, 2.0f}, 2.0f, ""},
      {op::fp_clamp, {20.0f, 10.0f, 0.0f}, 10.0f, ""},
      {op::fp_clamp, {-5.0f, 10.0f, 0.0f}, 0.0f, ""},
      {op::fp_clamp, {5.0f, 0.0f, 10.0f}, 5.0f, ""},
      {op::fp_pow, {2.0f, 10.0f}, 1024.0f, ""},
      {op::fp_sqrt, {2.25f}, 1.5f, ""},
      {op::fp_abs, {-2.5f}, 2.5f, ""},
      {op::fp_ceil, {-2.5f}, -2.0f, ""},
      {op::fp_floor, {-2.5f}, -3.0f, ""},
      {op::fp_exp, {0.0f}, 1.0f, ""},
      {op::fp_ln, {1.0f}, 0.0f, ""},
      {op::fp_sin, {0.5f}, static_cast<float>(std::sin(0.5)), ""},
      {op::fp_cos, {0.5f}, static_cast<float>(std::cos(0.5)), ""},
      {op::fp_tan, {0.5f}, static_cast<float>(std::tan(0.5)), ""},
      {op::fp_sinh, {0.5f}, static_cast<float>(std::sinh(0.5)), ""},
      {op::fp_cosh, {0.5f}, static_cast<float>(std::cosh(0.5)), ""},
      {op::fp_tanh, {0.5f}, static_cast<float>(std::tanh(0.5)), ""},
      {op::fp_asin, {1.0f}, static_cast<float>(std::asin(1.0)), ""},
      {op::fp_acos, {0.0f}, static_cast<float>(std::acos(0.0)), ""},
      {op::fp_atan, {1.0f}, static_cast<float>(std::atan(1.0)), ""},
      {op::fp_atan2, {1.0f, -1.0f}, static_cast<float>(std::atan2(1.0, -1.0)), ""},
  };
  for (const Case& c : cases) {
    FloatHarness h;
    fp[1] = 7.0f;
    std::vector<int64_t> statement = {c.opcode, 1};
    // Operand k is placed in register 2 + k, so a clamp reads registers 2, 3 and 4, and register 1
    // is free to show whether the 7 was replaced.
    for (size_t k = 0; k < c.operands.size(); ++k) {
      fp[2 + k] = c.operands[k];
      statement.push_back(static_cast<int64_t>(2 + k));
    }
    EXPECT_EQ(h.one(statement), c.message) << opcodeName(c.opcode);
    EXPECT_TRUE(h.result);
    EXPECT_EQ(fp[1], c.result) << opcodeName(c.opcode);
  }
}

TEST(FloatMathOps, DomainErrorsGiveIeeeResultsSilently) {
  FloatHarness h;
  fp[2] = -1.0f;
  EXPECT_EQ(h.one({op::fp_sqrt, 1, 2}), "");
  // NaN compares unequal even to itself, so it needs isnan rather than EXPECT_EQ.
  EXPECT_TRUE(std::isnan(fp[1]));
  fp[2] = 0.0f;
  EXPECT_EQ(h.one({op::fp_ln, 1, 2}), "");
  EXPECT_EQ(fp[1], -std::numeric_limits<float>::infinity());
  fp[2] = 2.0f;
  EXPECT_EQ(h.one({op::fp_asin, 1, 2}), "");
  EXPECT_TRUE(std::isnan(fp[1]));
}

TEST(FloatMathOps, LogarithmToAnIntegerBase) {
  FloatHarness h;
  fp[2] = 1000.0f;
  // Without a third operand the base is 10. When given, the base is the integer itself and not a
  // register number.
  h.one({op::fp_log, 1, 2});
  EXPECT_EQ(fp[1], 3.0f);
  fp[2] = 8.0f;
  h.one({op::fp_log, 1, 2, 2});
  EXPECT_EQ(fp[1], 3.0f);
  // The logarithm of 1 is 0, which would make the change of base a division by zero, and 0 and
  // negative bases have no real logarithm. Each is refused before register 1 is written.
  for (int64_t base : {1, 0, -2}) {
    fp[1] = 7.0f;
    EXPECT_EQ(h.one({op::fp_log, 1, 2, base}),
              "SCRIPT ERROR: invalid logarithm base " + std::to_string(base));
    EXPECT_EQ(fp[1], 7.0f);
  }
}

TEST(FloatMathOps, RefusedRegistersChangeNothing) {
  FloatHarness h;
  fp[1] = 7.0f;
  // The bad register is the last operand, so all of them have to be checked before the sum is
  // stored. In the third statement 200 is a position register, which is checked in the same way.
  EXPECT_EQ(h.one({op::fp_add, 1, 2, 128}), "SCRIPT ERROR: Invalid Register ID: 128");
  EXPECT_EQ(fp[1], 7.0f);
  EXPECT_EQ(h.one({op::fp_load_fixed, -1, 5}), "SCRIPT ERROR: Invalid Register ID: -1");
  EXPECT_EQ(h.one({op::fp_load_position_x, 1, 200}), "SCRIPT ERROR: Invalid Register ID: 200");
  EXPECT_EQ(fp[1], 7.0f);
  EXPECT_TRUE(h.result);
}

TEST(FloatMathOps, ExpressionsAssignRegisters) {
  FloatHarness h;
  fp[0] = 1.25f;
  gStringRegisters[1].assign("fp1 = fp0 * 2");
  EXPECT_EQ(h.one({op::fp_evaluate, 1}), "");
  EXPECT_EQ(fp[1], 2.5f);
  gStringRegisters[1].assign("fp1 = ");
  const std::string line = h.one({op::fp_evaluate, 1});
  // rfind with position 0 can only match at the start, so this tests for the prefix; the size
  // check after it makes sure that some message follows.
  EXPECT_EQ(line.rfind("SCRIPT ERROR: ", 0), 0u) << line;
  EXPECT_GT(line.size(), std::string("SCRIPT ERROR: ").size());
  EXPECT_TRUE(h.result);
  EXPECT_EQ(fp[1], 2.5f);
  // The same text again reads the registers anew, and fails again.
  gStringRegisters[1].assign("fp1 = fp0 * 2");
  // The text is unchanged but fp0 is now 2, so the result must be 4 and not the earlier 2.5.
  // Anything kept from parsing a text has to refer to the registers, not to their values.
  fp[0] = 2.0f;
  h.one({op::fp_evaluate, 1});
  EXPECT_EQ(fp[1], 4.0f);
  fp[0] = 3.0f;
  h.one({op::fp_evaluate, 1});
  EXPECT_EQ(fp[1], 6.0f);
  gStringRegisters[1].assign("fp1 = ");
  // The same bad text is evaluated twice in a row, because a remembered failure must be reported
  // again and must still leave fp1 alone.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(h.one({op::fp_evaluate, 1}).rfind("SCRIPT ERROR: ", 0), 0u) << round;
    EXPECT_EQ(fp[1], 6.0f);
  }
  fp[1] = 2.5f;
  // A message with '%' in it is printed as it stands.
  gStringRegisters[1].assign("fp1 = %d%s");
  // Used as a printf format, the message would have its %s taken as a conversion, and "(null)" is
  // a usual trace of that.
  EXPECT_EQ(h.one({op::fp_evaluate, 1}).find("(null)"), std::string::npos);
  EXPECT_EQ(fp[1], 2.5f);
}

TEST(FloatMathOps, Sweep) {
  FloatHarness h;
  EXPECT_EQ(ScriptHarness::sweepFamily("float registers"), 39);
}

}  // namespace
