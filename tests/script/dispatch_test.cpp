// Operation dispatch: negation, or-chains, the extension dispatcher's
// answers and the handler frame.
#include <gtest/gtest.h>

#include "script/script_harness.h"

namespace {

using H = ScriptHarness;

Operation makeOp(uint32_t word, std::initializer_list<int64_t> operands) {
  Operation op;
  op.word = word;
  for (int64_t v : operands) op.operands[op.operandCount++] = v;
  return op;
}

bool exec(const Operation& op) {
  int64_t locals[kLocalCount] = {};
  return op.execute(locals, kEventIdNoTrigger, false);
}

TEST(Dispatch, NegationAndThisOrNext) {
  ScriptHarness h;
  const uint32_t eq = 31;
  // {word, operands equal?, returns, chain flag after}
  struct Case {
    uint32_t word;
    int64_t b;
    bool returns;
    bool chain;
  };
  const Case cases[] = {
      {eq, 1, true, false},
      {eq, 2, false, false},
      {eq | Operation::kNegate, 1, false, false},
      {eq | Operation::kNegate, 2, true, false},
      {eq | Operation::kThisOrNext, 1, true, true},
      {eq | Operation::kThisOrNext, 2, true, false},
      {eq | Operation::kNegate | Operation::kThisOrNext, 1, true, false},
      {eq | Operation::kNegate | Operation::kThisOrNext, 2, true, true},
  };
  for (const Case& c : cases) {
    gOrChainSatisfied = false;
    EXPECT_EQ(exec(makeOp(c.word, {1, c.b})), c.returns) << std::hex << c.word << " " << c.b;
    EXPECT_EQ(gOrChainSatisfied, c.chain) << std::hex << c.word << " " << c.b;
  }
}

TEST(Dispatch, OrChainOfThreeWhoseSecondMemberHolds) {
  ScriptHarness h;
  gOrChainSatisfied = false;
  const uint32_t chained = 31 | Operation::kThisOrNext;
  EXPECT_TRUE(exec(makeOp(chained, {1, 2})));  // fails, the chain goes on
  EXPECT_FALSE(gOrChainSatisfied);
  EXPECT_TRUE(exec(makeOp(chained, {1, 1})));  // holds
  EXPECT_TRUE(gOrChainSatisfied);
  // The last member is skipped as true without being evaluated (its bad
  // lvalue would report) and ends the chain.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(exec(makeOp(2133, {5, 1})));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(gOrChainSatisfied);
  // A fourth, plain statement runs normally.
  EXPECT_FALSE(exec(makeOp(31, {1, 2})));
}

TEST(Dispatch, OrChainsInBlocks) {
  for (int64_t value : {1, 2, 3, 4}) {
    ScriptHarness h;
    gRegisters[1] = value;
    const int64_t r1 = H::reg(1);
    // try; r1 == 1 or r1 == 2 or r1 == 3; trace; try_end
    EXPECT_TRUE(h.runText(H::text({{4},
                                   {H::orNext(31), r1, 1},
                                   {H::orNext(31), r1, 2},
                                   {31, r1, 3},
                                   {H::kTraceOpcode, r1},
                                   {3}})));
    EXPECT_EQ(H::trace(), value <= 3 ? std::vector<int64_t>{value} : std::vector<int64_t>{})
        << value;
  }
  // A chain whose members all fail makes the last member fail the run.
  ScriptHarness h;
  EXPECT_FALSE(h.runText(H::text({{H::orNext(31), 1, 2}, {H::orNext(31), 1, 3}, {31, 1, 4}})));
}

TEST(Dispatch, ExtensionDispatcherAnswers) {
  struct Case {
    uint32_t word;
    bool returns;
    const char* console;
  };
  const Case cases[] = {
      {1004, false, ""},
      {1004 | Operation::kNegate, true, ""},
      {4700, true, ""},
      {2850, true, "SCRIPT ERROR: Unrecognized opcode 2850\n"},
      {34, true, "SCRIPT ERROR: Unrecognized opcode 34\n"},
      {2767, true, "SCRIPT ERROR: Unrecognized opcode 2767\n"},
      {5300, true, "SCRIPT ERROR: Unrecognized opcode 5300\n"},
      // The opcode is the low 28 bits; bits 28 and 29 are not part of it.
      {0x30000000u | 2850, true, "SCRIPT ERROR: Unrecognized opcode 2850\n"},
      {12, true, "SCRIPT ERROR: Unrecognized opcode 12\n"},
  };
  for (const Case& c : cases) {
    ScriptHarness h;
    testing::internal::CaptureStdout();
    EXPECT_EQ(exec(makeOp(c.word, {})), c.returns) << c.word;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console) << c.word;
  }
}

TEST(Dispatch, UnrecognisedOpcodeInABlockReportsAndGoesOn) {
  ScriptHarness h;
  EXPECT_TRUE(h.runText(H::text({{2850, 1}, {2105, H::reg(0), 1}})));
  EXPECT_EQ(h.console(),
            "SCRIPT ERROR: Unrecognized opcode 2850\n"
            "- Test Block (line 0, opcode 2850, modifier 0x0)\n");
  EXPECT_EQ(gRegisters[0], 1);
}

OperationFrame sSeen;
void recordFrame(OperationFrame& frame) { sSeen = frame; }

TEST(Dispatch, HandlerFrame) {
  ScriptHarness h;
  ASSERT_TRUE(setExtensionOperation(2896, recordFrame));
  gRegisters[3] = -8;
  // Operands 3 to 5 that the statement lacks read as 0, even when an earlier
  // statement left other values there.
  EXPECT_TRUE(exec(makeOp(2896, {1, 2, 3, 4, 5})));
  const Operation op = makeOp(2896, {H::reg(3), makeOperand(7, (int64_t{1} << 40) + 9)});
  EXPECT_TRUE(exec(op));
  EXPECT_EQ(sSeen.operandCount, 2);
  EXPECT_EQ(sSeen.values[0], -8);
  EXPECT_EQ(sSeen.lowWord(0), -8);
  EXPECT_EQ(sSeen.kindTag(0), 1);
  EXPECT_EQ(sSeen.values[1], (int64_t{1} << 40) + 9);
  EXPECT_EQ(sSeen.lowWord(1), 9);
  EXPECT_EQ(sSeen.kindTag(1), 7);
  EXPECT_EQ(sSeen.kindTag(2), 0);
  for (int32_t k = 2; k < 5; ++k) {
    EXPECT_EQ(sSeen.values[k], 0);
  }
  EXPECT_EQ(sSeen.eventId, kEventIdNoTrigger);
  setExtensionOperation(2896, nullptr);

  EXPECT_FALSE(setStandardOperation(29, recordFrame));
  EXPECT_FALSE(setStandardOperation(2768, recordFrame));
  EXPECT_FALSE(setExtensionOperation(5203, recordFrame));
}

TEST(Dispatch, ComparisonsUseTheSigned64BitOrder) {
  ScriptHarness h;
  struct Case {
    uint32_t opcode;
    std::initializer_list<int64_t> operands;
    bool holds;
  };
  const Case cases[] = {
      {30, {-1, 0}, false},
      {30, {4294967296, 4294967295}, true},
      {30, {3, 3}, true},
      {31, {4294967296 + 5, 5}, false},
      {32, {3, 3}, false},
      {32, {int64_t{1} << 40, 5}, true},
      {33, {5, 5, 9}, true},
      {33, {9, 5, 9}, false},
      {33, {4, 5, 9}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exec(makeOp(c.opcode, c.operands)), c.holds) << c.opcode;
  }
}

}  // namespace
