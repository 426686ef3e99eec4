// Fixed-point math: the multiplier, conversions and the functions, with the
// rounding each row uses (near for forward functions, trunc for inverse
// ones) and the most negative value for results that are not numbers.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "script/script_harness.h"

namespace {

using H = ScriptHarness;

struct FixedPointCase {
  int32_t multiplier;
  int32_t opcode;
  int64_t start;  // r0 before the statement
  std::vector<int64_t> operands;  // after r0
  int64_t result;  // r0 after
};

void runFixedPointCases(const std::vector<FixedPointCase>& cases) {
  for (const FixedPointCase& c : cases) {
    ScriptHarness h;
    gFixedPointMultiplier = c.multiplier;
    gRegisters[0] = c.start;
    std::ostringstream text;
    text << "1 " << c.opcode << ' ' << c.operands.size() + 1 << ' ' << H::reg(0);
    for (int64_t v : c.operands) text << ' ' << v;
    EXPECT_TRUE(h.runText(text.str())) << opcodeName(c.opcode);
    EXPECT_EQ(gRegisters[0], c.result) << opcodeName(c.opcode) << " m=" << c.multiplier << " "
                                       << (c.operands.empty() ? 0 : c.operands[0]);
    EXPECT_EQ(h.console(), "") << opcodeName(c.opcode);
  }
}

TEST(FixedPointOps, FunctionsAtMultiplier100) {
  runFixedPointCases({
      {100, op::store_sqrt, 7, {200}, 141},
      {100, op::store_sqrt, 7, {0}, 7},  // nothing stored
      {100, op::store_sqrt, 7, {-5}, 7},
      {100, op::store_pow, 0, {200, 50}, 141},
      {100, op::store_pow, 0, {1000, 200}, 10000},
      {100, op::store_pow, 0, {-200, 50}, INT64_MIN},  // not a number
      {100, op::store_sin, 0, {3000}, 50},
      {100, op::store_cos, 0, {6000}, 50},
      {100, op::store_tan, 0, {4500}, 100},
      {100, op::store_asin, 0, {150}, INT64_MIN},
      {100, op::store_asin, 0, {100}, 9000},
      {100, op::store_acos, 0, {-150}, INT64_MIN},
      {100, op::store_atan, 0, {100}, 4500},
      {100, op::store_atan2, 0, {100, -100}, 13500},
      {100, op::store_atan2, 0, {-100, 0}, -9000},
      {100, op::convert_to_fixed_point, 7, {}, 700},
      {100, op::convert_from_fixed_point, 700, {}, 7},
      {100, op::convert_from_fixed_point, -150, {}, -1},
      {100, op::convert_to_fixed_point, INT64_MAX, {}, -100},  // wraps
  });
}

TEST(FixedPointOps, OtherMultipliersAndExactHalves) {
  runFixedPointCases({
      {1000, op::store_sqrt, 0, {2000}, 1414},
      {1, op::store_sqrt, 0, {16}, 4},
      // 0.5 squared at m = 10 is 2.5 scaled: an exact half goes down.
      {10, op::store_pow, 0, {5, 20}, 2},
      // -0.5 cubed at m = 20 is -2.5 scaled: goes down to -3.
      {20, op::store_pow, 0, {-10, 60}, -3},
      {1000, op::convert_from_fixed_point, -1999, {}, -1},
  });
}

TEST(FixedPointOps, MultiplierAcceptsPositiveValuesOnly) {
  struct SetCase {
    int64_t value;
    int32_t multiplier;
  };
  const SetCase cases[] = {
      {1000, 1000},
      {0, 1000},
      {-10, 1000},
      {int64_t{1} << 32, 1000},        // low word 0
      {(int64_t{1} << 32) + 7, 7},     // low word 7
      {1, 1},
  };
  ScriptHarness h;
  for (const SetCase& c : cases) {
    EXPECT_TRUE(h.runText(H::text({{op::set_fixed_point_multiplier, c.value}})));
    EXPECT_EQ(gFixedPointMultiplier, c.multiplier) << c.value;
  }
  // After 2124 with 1000, the square root of 2.0 is 1414; 0 is then ignored.
  EXPECT_TRUE(h.runText(H::text({{op::set_fixed_point_multiplier, 1000},
                                 {op::store_sqrt, H::reg(0), 2000},
                                 {op::set_fixed_point_multiplier, 0},
                                 {op::store_sqrt, H::reg(1), 2000}})));
  EXPECT_EQ(H::state(), "r0=1414 r1=1414");
  EXPECT_EQ(gFixedPointMultiplier, 1000);
}

TEST(FixedPointOps, SweepOfTheFamily) {
  ScriptHarness h;
  EXPECT_EQ(H::sweepFamily("fixed-point math"), 12);
}

}  // namespace
