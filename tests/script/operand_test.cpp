// Operand values: evaluation by kind tag and the lvalue store.
#include <gtest/gtest.h>

#include "script/script_harness.h"

namespace {

using H = ScriptHarness;

struct EvalCase {
  int64_t stored;
  int64_t expected;
  int32_t tag;
};

TEST(OperandEvaluate, ByKindTag) {
  ScriptHarness h;
  gRegisters[0] = 77;
  gRegisters[127] = -3;
  gGlobalVariables.set(2, 99);
  int64_t locals[kLocalCount] = {};
  locals[5] = 55;

  // The tag sits above bit 55 and the payload below it: 216172782113783820 is 3 * 2^56 + 12, so
  // tag 3 and value 12. Registers, globals and locals are replaced by their contents, while the
  // other tags here just yield the payload. Negative numbers are plain values with tag 0, although
  // their upper bits are set.
  const EvalCase cases[] = {
      {0, 0, 0},
      {-5, -5, 0},
      {INT64_MIN, INT64_MIN, 0},
      {72057594037927936, 77, 1},                // 2^56: register 0
      {H::reg(127), -3, 1},
      {H::global(2), 99, 2},
      {H::global(10), 0, 2},                     // past the end
      {H::local(5), 55, 17},
      {216172782113783820, 12, 3},               // string 12
      {H::quickStr(4), 4, 22},
      {makeOperand(20, 0x00123456789ABCDEll), 0x00123456789ABCDEll, 20},
      {makeOperand(127, 1), 1, 127},
  };
  for (const EvalCase& c : cases) {
    const int64_t stored[1] = {c.stored};
    const Operation op{0, 1, -1, stored};
    // Starts at a value no case expects, so a match shows that evaluateOperand set it.
    int32_t tag = -1;
    EXPECT_EQ(op.evaluateOperand(locals, 0, tag), c.expected) << c.stored;
    EXPECT_EQ(tag, c.tag) << c.stored;
  }
  // Reading a global past the end does not grow the vector.
  EXPECT_EQ(gGlobalVariables.size(), 16);
}

TEST(OperandStore, IntoRegistersGlobalsAndLocals) {
  ScriptHarness h;
  // assign g10 = 7 while 4 globals exist; assign r3 = g10; local 2 = -9,
  // r4 = local 2.
  gGlobalVariables.resize(4);
  // The four statements run in order, and each second one reads back what the one before it
  // stored. Local 2 does not appear in the state text, so r4 is the only evidence that its store
  // worked.
  StatementBlock b = h.parse(H::text({{op::assign, H::global(10), 7},
                                      {op::assign, H::reg(3), H::global(10)},
                                      {op::assign, H::local(2), -9},
                                      {op::assign, H::reg(4), H::local(2)}}));
  EXPECT_TRUE(h.run(b));
  EXPECT_EQ(H::state(), "r3=7 r4=-9 g10=7");
  // The store to g10 needs at least 11 slots; a larger size is accepted because the vector may
  // grow by more than it needs. The slots skipped on the way, 4 to 9, have to read 0.
  EXPECT_GE(gGlobalVariables.size(), 11);
  for (int32_t i = 4; i < 10; ++i) EXPECT_EQ(gGlobalVariables.get(i), 0);
  EXPECT_EQ(h.console(), "");
}

TEST(OperandStore, IllegalLvalueIsReportedOnConsoleAndLog) {
  ScriptHarness h;
  // A plain 5 has tag 0 and so names no place to store into. The second statement shows that the
  // run carries on after the report.
  StatementBlock b =
      h.parse(H::text({{op::assign, 5, 7}, {op::assign, H::reg(1), 2}}), "Lvalue Block");
  EXPECT_TRUE(h.run(b));  // the operation goes on and the run too
  EXPECT_EQ(H::state(), "r1=2");
  EXPECT_EQ(h.console(),
            "SCRIPT ERROR: Illegal lvalue in statement\n"
            "- Lvalue Block (line 0, opcode 2133, modifier 0x0)\n");
  EXPECT_NE(h.log().find("SCRIPT ERROR: Illegal lvalue in statement"), std::string::npos);
  EXPECT_NE(h.log().find("- Lvalue Block (line 0, opcode 2133, modifier 0x0)"),
            std::string::npos);

  // Tags other than register, global and local are no lvalues either, and a
  // negative value takes its tag from bits 56-62 all the same.
  for (int64_t target : {H::str(3), H::quickStr(1), int64_t{-1}}) {
    const int64_t stored[1] = {target};
    const Operation op{0, 1, -1, stored};
    testing::internal::CaptureStdout();
    op.storeLvalue(nullptr, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "SCRIPT ERROR: Illegal lvalue in statement\n");
  }
}

TEST(OperandStore, SuppressedErrorsPrintNothingAndSetNoFlag) {
  ScriptHarness h;
  bSuppressScriptErrors = true;
  // The log is compared with its earlier text, so anything already in it does not matter.
  const std::string logBefore = h.log();
  const int64_t stored[1] = {5};
  const Operation op{0, 1, -1, stored};
  testing::internal::CaptureStdout();
  op.storeLvalue(nullptr, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(gScriptErrorFlag);
  EXPECT_EQ(h.log(), logBefore);
}

TEST(OperandIndexes, OutOfRangeRegistersAndLocalsAreRefused) {
  ScriptHarness h;
  gRegisters[0] = 11;
  // r0 = r200 (reads 0, reported); r200 = 5 (refused); local 5000 = 1.
  StatementBlock b = h.parse(H::text({{op::assign, H::reg(0), H::reg(200)},
                                      {op::assign, H::reg(200), 5},
                                      {op::assign, H::local(5000), 1},
                                      {op::assign, H::global(1 << 20), 1}}),
                             "Index Block");
  EXPECT_TRUE(h.run(b));
  // Empty although r0 began at 11: the refused read of r200 yields 0, which is then stored, and
  // zero registers are left out of the state text.
  EXPECT_EQ(H::state(), "");
  const std::string& out = h.console();
  // The read and the write of r200 give the same message, so only the statement position after it
  // tells them apart.
  EXPECT_NE(out.find("SCRIPT ERROR: Invalid Register ID: 200\n- Index Block (line 0"),
            std::string::npos);
  EXPECT_NE(out.find("SCRIPT ERROR: Invalid Register ID: 200\n- Index Block (line 1"),
            std::string::npos);
  EXPECT_NE(out.find("SCRIPT ERROR: Invalid Local Variable ID: 5000"), std::string::npos);
  EXPECT_NE(out.find("SCRIPT ERROR: Invalid Global Variable ID: 1048576"), std::string::npos);
  // The index 1048576 is refused before the vector is grown, so no memory is taken for it.
  EXPECT_EQ(gGlobalVariables.size(), 0);
}

}  // namespace
