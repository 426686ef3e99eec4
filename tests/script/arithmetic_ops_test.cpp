// Integer arithmetic, shifts and random numbers: wrapping results, the
// division rules, shift counts, 32-bit minimum/maximum/clamp and the draws of
// the process generator.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"
#include "script/script_harness.h"

namespace {

using H = ScriptHarness;

// One statement on register 0: r0 starts at `start`, the statement is
// {opcode, r0, operands...}; afterwards r0 holds `result` and the console
// shows `error` (a script error text, or nothing). (A positive operand at or
// above 2^56 carries a kind tag: large positive values start in r0.)
struct Case {
  int32_t opcode;
  int64_t start;
  // What follows r0 in the statement; empty for an opcode that works on r0 alone, such as val_abs.
  std::vector<int64_t> operands;
  int64_t result;
  // Must point to a string, since runCases() looks at its first character; "" means the console
  // has to stay empty.
  const char* error;
};

// Runs each case as a block of one statement in a harness of its own. The text is the statement
// count, the opcode, the operand count and the operands, so val_add with operand 1 becomes "1
// <opcode> 2 <r0> 1". A failed check names the opcode and the start value.
void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    ScriptHarness h;
    gRegisters[0] = c.start;
    std::vector<int64_t> statement = {c.opcode, H::reg(0)};
    statement.insert(statement.end(), c.operands.begin(), c.operands.end());
    std::ostringstream text;
    // The vector also holds the opcode, which is not an operand, hence the size less one.
    text << "1 " << c.opcode << ' ' << statement.size() - 1;
    for (size_t k = 1; k < statement.size(); ++k) text << ' ' << statement[k];
    // The run is expected to succeed even in cases that report a script error, such as a division
    // by zero.
    EXPECT_TRUE(h.runText(text.str())) << opcodeName(c.opcode) << " " << c.start;
    EXPECT_EQ(gRegisters[0], c.result) << opcodeName(c.opcode) << " " << c.start;
    std::string expected;
    if (*c.error != '\0') {
      expected = std::string("SCRIPT ERROR: ") + c.error + "\n- Test Block (line 0, opcode " +
                 std::to_string(c.opcode) + ", modifier 0x0)\n";
    }
    EXPECT_EQ(h.console(), expected) << opcodeName(c.opcode) << " " << c.start;
  }
}

constexpr int64_t kMin = INT64_MIN;
constexpr int64_t kMax = INT64_MAX;
// Fits in 64 bits but has a low 32-bit word of zero, which tells 32-bit from 64-bit handling.
constexpr int64_t k2p32 = int64_t{1} << 32;

// Results are kept modulo 2^64: the largest value times 2 is 2^64 - 2, which reads as -2, and 2^32
// times 2^32 leaves 0. The val_ forms use r0 as the left operand, while the store_ forms take both
// from the statement, so their start value of 9 must not matter.
TEST(ArithmeticOps, AddSubtractMultiplyWrap) {
  runCases({
      {op::val_add, kMax, {1}, kMin, ""},
      {op::val_add, -5, {3}, -2, ""},
      {op::val_sub, kMin, {1}, kMax, ""},
      {op::val_sub, 3, {5}, -2, ""},
      {op::val_mul, kMax, {2}, -2, ""},
      {op::val_mul, k2p32, {k2p32}, 0, ""},
      {op::val_mul, -3, {7}, -21, ""},
      {op::store_add, 9, {-1, kMin}, kMax, ""},
      {op::store_sub, 9, {2, 5}, -3, ""},
      {op::store_mul, 9, {-4, 5}, -20, ""},
      {op::assign, 9, {kMin}, kMin, ""},
  });
}

// Quotients are cut toward zero and a remainder takes the sign of the dividend: 7 / -2 is -3 and
// -7 mod 3 is -1. The smallest value divided by -1 has no 64-bit result, and plain C++ leaves that
// undefined, so the wrapped quotient and remainder 0 are pinned here. A zero divisor stores
// 40000000 for a division but leaves r0 as it was for a modulo.
TEST(ArithmeticOps, DivisionAndRemainder) {
  runCases({
      {op::val_div, 7, {-2}, -3, ""},
      {op::val_div, -7, {2}, -3, ""},
      {op::val_div, -7, {-2}, 3, ""},
      {op::val_div, kMin, {-1}, kMin, ""},
      {op::val_div, kMin, {1}, kMin, ""},
      {op::val_div, 7, {0}, 40000000, "Division by zero"},
      {op::val_mod, -7, {3}, -1, ""},
      {op::val_mod, -7, {2}, -1, ""},
      {op::val_mod, 7, {-2}, 1, ""},
      {op::val_mod, kMin, {-1}, 0, ""},
      {op::val_mod, kMin, {-3}, -2, ""},
      {op::val_mod, 7, {0}, 7, "Modulo by zero"},
      {op::store_div, 5, {7, -2}, -3, ""},
      {op::store_div, 5, {kMin, -1}, kMin, ""},
      {op::store_div, 5, {7, 0}, 40000000, "Division by zero"},
      {op::store_mod, 5, {-7, 3}, -1, ""},
      {op::store_mod, 5, {kMin, -1}, 0, ""},
      {op::store_mod, 5, {7, 0}, 5, "Modulo by zero"},
  });
}

// The two directions treat large counts differently. To the left, 64 and 4294967295 both give 0.
// To the right, 257 works as 1 and 256 as 0, while a count of 70 leaves only the sign, -1 or 0.
TEST(ArithmeticOps, Shifts) {
  runCases({
      {op::val_lshift, 3, {1}, 6, ""},
      {op::val_lshift, 1, {63}, kMin, ""},
      {op::val_lshift, 1, {64}, 0, ""},
      {op::val_lshift, 1, {-1}, 0, ""},  // the count 4294967295
      // Only the low 32 bits count: 2^32 + 1 shifts by 1.
      {op::val_lshift, 1, {k2p32 + 1}, 2, ""},
      {op::val_rshift, -8, {1}, -4, ""},
      {op::val_rshift, -8, {70}, -1, ""},
      {op::val_rshift, 8, {70}, 0, ""},
      {op::val_rshift, -8, {257}, -4, ""},
      {op::val_rshift, -8, {256}, -8, ""},
      {op::val_rshift, kMin, {63}, -1, ""},
  });
}

// Minimum, maximum and clamp see only the low word: 2^32 + 5 counts as 5, so its maximum with 3 is
// 5 and the high word is gone. The upper bound of a clamp is exclusive, so 10 within 0 and 10
// becomes 9. Absolute value, or and and keep all 64 bits.
TEST(ArithmeticOps, ThirtyTwoBitMinMaxClampAndSixtyFourBitLogic) {
  runCases({
      {op::val_min, k2p32 + 5, {3}, 3, ""},
      {op::val_max, k2p32 + 5, {3}, 5, ""},
      {op::val_min, 4, {k2p32 - 1}, -1, ""},  // the low word of 2^32 - 1 is -1
      {op::val_clamp, 10, {0, 10}, 9, ""},
      {op::val_clamp, -3, {0, 10}, 0, ""},
      {op::val_clamp, 4, {5, 3}, 5, ""},  // the lower bound is tested first
      {op::val_clamp, 7, {0, 10}, 7, ""},
      {op::val_clamp, 0, {INT32_MIN, INT32_MIN}, INT32_MAX, ""},  // i3 - 1 wraps in 32 bits
      {op::val_abs, kMin, {}, kMin, ""},
      {op::val_abs, -5, {}, 5, ""},
      {op::val_or, k2p32, {1}, k2p32 + 1, ""},
      {op::val_and, k2p32 + 3, {k2p32 + 1}, k2p32 + 1, ""},
      {op::store_or, 0, {k2p32, 2}, k2p32 + 2, ""},
      {op::store_and, 0, {-1, k2p32}, k2p32, ""},
  });
}

// The documented generator: s = s * 214013 + 2531011, a draw is
// (s >> 16) & 0x7FFF.
std::vector<int32_t> draws(uint32_t seed, int count) {
  std::vector<int32_t> out;
  uint32_t s = seed;
  for (int i = 0; i < count; ++i) {
    // The state is unsigned so that it wraps modulo 2^32, as the generator requires.
    s = s * 214013u + 2531011u;
    out.push_back(static_cast<int32_t>((s >> 16) & 0x7FFF));
  }
  return out;
}

// With seed 42 the first draws are 175 and 400. A range of 100 to 200 therefore gives 100 + 175 %
// 100 = 175, with the upper end left out. When there is at most one possible value, the lower end
// is stored and nothing is drawn, so later random numbers do not shift.
TEST(ArithmeticOps, RandomNumbersComeFromTheProcessGenerator) {
  const std::vector<int32_t> d = draws(42, 3);
  struct RandomCase {
    std::string text;
    int64_t r0;
    int32_t drawsUsed;
  };
  const std::vector<RandomCase> cases = {
      {H::text({{op::store_random, H::reg(0), 1000}}), d[0] % 1000, 1},
      {H::text({{op::store_random, H::reg(0), 1}}), 0, 0},
      {H::text({{op::store_random, H::reg(0), 0}}), 0, 0},
      {H::text({{op::store_random, H::reg(0), -3}}), 0, 0},
      // Above 32768 only the draws themselves occur.
      {H::text({{op::store_random, H::reg(0), 1000000}}), d[0], 1},
      {H::text({{op::store_random_in_range, H::reg(0), 100, 200}}), 100 + d[0] % 100, 1},
      {H::text({{op::store_random_in_range, H::reg(0), -50, -40}}), -50 + d[0] % 10, 1},
      {H::text({{op::store_random_in_range, H::reg(0), 5, 6}}), 5, 0},
      {H::text({{op::store_random_in_range, H::reg(0), 6, 5}}), 6, 0},
      {H::text({{op::store_random, H::reg(0), 7}, {op::store_random, H::reg(0), 7}}), d[1] % 7, 2},
  };
  for (const RandomCase& c : cases) {
    ScriptHarness h;
    // Seeded right before the run, so that the first draw of the script is the first of the
    // sequence.
    platform::cSrand(42);
    EXPECT_TRUE(h.runText(c.text)) << c.text;
    EXPECT_EQ(gRegisters[0], c.r0) << c.text;
    // The next draw shows how many the run made.
    EXPECT_EQ(platform::cRand(), draws(42, c.drawsUsed + 1).back()) << c.text;
  }
}

// The range 10 to 15 leaves out register 15. Each position k swaps with one at or after it, chosen
// by the draw modulo the 5 - k registers left. Seed 7 draws 61 first, and 61 % 5 is 1, so the
// first two values change places.
TEST(ArithmeticOps, ShuffleIsAForwardFisherYatesPass) {
  ScriptHarness h;
  for (int32_t i = 0; i < 5; ++i) gRegisters[10 + i] = i + 1;
  platform::cSrand(7);
  EXPECT_TRUE(h.runText(H::text({{op::shuffle_range, 10, 15}})));
  // Four draws: runs of 5, 4, 3, 2; the last register draws nothing.
  std::vector<int64_t> expected = {1, 2, 3, 4, 5};
  const std::vector<int32_t> d = draws(7, 4);
  for (size_t k = 0; k < 4; ++k) {
    std::swap(expected[k], expected[k + d[k] % (5 - k)]);
  }
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(gRegisters[10 + i], expected[i]) << i;
  EXPECT_EQ(platform::cRand(), draws(7, 5).back());
}

// An empty or reversed range is silently ignored. Both ends are checked as register numbers, even
// though the end itself is not shuffled. In each case the registers and the generator must stay as
// they were.
TEST(ArithmeticOps, ShuffleRefusals) {
  struct ShuffleCase {
    int64_t first;
    int64_t end;
    const char* console;
  };
  const ShuffleCase cases[] = {
      {10, 10, ""},
      {12, 10, ""},
      {10, 128, "SCRIPT ERROR: Invalid Register ID: 128\n"},
      {-1, 5, "SCRIPT ERROR: Invalid Register ID: -1\n"},
  };
  for (const ShuffleCase& c : cases) {
    ScriptHarness h;
    for (int32_t i = 0; i < kRegisterCount; ++i) gRegisters[i] = i;
    platform::cSrand(3);
    EXPECT_TRUE(h.runText(H::text({{op::shuffle_range, c.first, c.end}})));
    // Only the first console line is compared. On an empty console find() gives npos, and npos + 1
    // wraps to 0, so the result is an empty string.
    EXPECT_EQ(h.console().substr(0, h.console().find('\n') + 1), c.console) << c.first;
    // Each register started with its own number, so any swap would show.
    for (int32_t i = 0; i < kRegisterCount; ++i) EXPECT_EQ(gRegisters[i], i);
    EXPECT_EQ(platform::cRand(), draws(3, 1).back());
  }
}

// The second run must end in the same state as the first. Registers 20 to 29 are refilled each
// time because the shuffle reorders them, and the seed is set again for the same reason.
TEST(ArithmeticOps, OneSeedDrawsAlike) {
  const std::string text = H::text({{op::store_random, H::reg(0), 30000},
                                    {op::store_random_in_range, H::reg(1), -9, 9},
                                    {op::shuffle_range, 20, 30},
                                    {op::store_random, H::reg(2), 30000}});
  std::string first;
  for (int run = 0; run < 2; ++run) {
    ScriptHarness h;
    for (int32_t i = 20; i < 30; ++i) gRegisters[i] = i;
    platform::cSrand(2024);
    EXPECT_TRUE(h.runText(text));
    if (run == 0) {
      first = H::state();
    } else {
      EXPECT_EQ(H::state(), first);
    }
  }
}

// These opcodes succeed without touching a register or the console. Negation turns that success
// into a failure, which is why the second run returns false.
TEST(ArithmeticOps, BandStatementsThatDoNothing) {
  for (int32_t opcode : {2000, 2003, 2004, 2031, 2045, 2060, 2386, 2395, 2403, 2610, 2617}) {
    ScriptHarness h;
    gRegisters[0] = 5;
    EXPECT_TRUE(h.runText(H::text({{opcode, H::reg(0), 1, 2}}))) << opcode;
    EXPECT_FALSE(h.runText(H::text({{H::neg(opcode), H::reg(0), 1, 2}}))) << opcode;
    EXPECT_EQ(H::state(), "r0=5") << opcode;
    EXPECT_EQ(h.console(), "") << opcode;
  }
}

TEST(ArithmeticOps, SweepOfTheFamily) {
  ScriptHarness h;
  EXPECT_GT(H::sweepFamily("integer arithmetic"), 40);
}

}  // namespace
