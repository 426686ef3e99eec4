// Bitwise operations: shifts by the low 8 bits of the count, counts that
// shift everything out, exclusive or and complement in both forms.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <sstream>
#include <vector>

#include "script/script_harness.h"

namespace {

using H = ScriptHarness;

// One statement whose first operand is r0. The val_ opcodes work on the value already in r0, so
// there the start value matters; the store_ opcodes take their inputs from the operands and only
// write r0.
struct BitwiseCase {
  int32_t opcode;
  int64_t start;                  // r0 before the statement
  std::vector<int64_t> operands;  // after r0
  int64_t result;                 // r0 after
};

// The arithmetic right shift copies the sign, so -8 by 1 is -4, while the logical one brings in
// zeros: -8 is the pattern 2^64 - 8, and half of it is 2^63 - 4. Counts from 64 to 255 are not
// reduced further; they leave 0, or -1 for an arithmetic shift of a negative value.
TEST(BitwiseOps, ShiftsXorAndComplement) {
  const std::vector<BitwiseCase> cases = {
      {op::store_shl, 0, {1, 63}, INT64_MIN},
      {op::store_shl, 7, {1, 64}, 0},
      {op::store_shr, 0, {-8, 1}, -4},
      {op::store_lshr, 0, {-8, 1}, 9223372036854775804},
      // Only the low 8 bits of the count take part: 257 is 1, -1 is 255.
      {op::store_shl, 0, {3, 257}, 6},
      {op::store_shr, 0, {-8, 257}, -4},
      {op::store_shl, 0, {3, -1}, 0},
      {op::store_lshr, 0, {-8, -1}, 0},
      {op::store_shr, 0, {-8, -1}, -1},
      {op::store_shr, 0, {8, -1}, 0},
      {op::store_shr, 0, {-8, 64}, -1},
      {op::store_shr, 0, {INT64_MIN, 63}, -1},
      {op::store_lshr, 0, {INT64_MIN, 63}, 1},
      {op::store_shl, 0, {5, 0}, 5},
      {op::val_shl, 3, {4}, 48},
      {op::val_shl, 3, {256}, 3},
      {op::val_shr, -16, {2}, -4},
      {op::val_shr, -16, {200}, -1},
      {op::val_lshr, -1, {60}, 15},
      {op::val_lshr, -1, {64}, 0},
      {op::val_xor, 0b1100, {0b1010}, 0b0110},
      {op::store_xor, 9, {123456789, 123456789}, 0},
      {op::store_xor, 0, {-1, 0x00FF}, ~int64_t{0x00FF}},
      {op::val_not, 0, {}, -1},
      {op::val_not, INT64_MIN, {}, INT64_MAX},
      {op::store_not, 0, {5}, -6},
  };
  for (const BitwiseCase& c : cases) {
    ScriptHarness h;
    gRegisters[0] = c.start;
    std::ostringstream text;
    // The operand count includes r0, hence the one added.
    text << "1 " << c.opcode << ' ' << c.operands.size() + 1 << ' ' << H::reg(0);
    for (int64_t v : c.operands) text << ' ' << v;
    EXPECT_TRUE(h.runText(text.str())) << opcodeName(c.opcode);
    EXPECT_EQ(gRegisters[0], c.result) << opcodeName(c.opcode) << " start " << c.start;
    EXPECT_EQ(h.console(), "") << opcodeName(c.opcode);
  }
}

// Same inputs as the constant case -8 by 1, so the result must be the same.
TEST(BitwiseOps, OperandsComeFromRegisters) {
  ScriptHarness h;
  gRegisters[1] = -8;
  gRegisters[2] = 1;
  EXPECT_TRUE(h.runText(H::text({{op::store_lshr, H::reg(0), H::reg(1), H::reg(2)}})));
  EXPECT_EQ(gRegisters[0], 9223372036854775804);
}

// The destination is the plain number 5, not a register. The run still returns true; the refusal
// shows only on the console.
TEST(BitwiseOps, StoreIntoAConstantIsRefused) {
  ScriptHarness h;
  EXPECT_TRUE(h.runText(H::text({{op::store_shl, 5, 1, 2}})));
  EXPECT_NE(h.console().find("SCRIPT ERROR: Illegal lvalue in statement"), std::string::npos);
}

// The table above uses ten different opcodes, the number expected here.
TEST(BitwiseOps, Sweep) {
  ScriptHarness h;
  EXPECT_EQ(ScriptHarness::sweepFamily("bitwise"), 10);
}

}  // namespace
