// Operation dispatch: negation, or-chains, the extension dispatcher's
// answers and the handler frame.
#include <gtest/gtest.h>

#include "script/script_harness.h"
#include "script/script_hooks.h"

namespace {

using H = ScriptHarness;

// A block of one statement.
StatementBlock makeOp(uint32_t word, std::initializer_list<int64_t> operands) {
  StatementBlock block;
  block.append(word, operands);
  return block;
}

// Runs the statement of a one-statement block through the dispatcher.
bool exec(const StatementBlock& block) {
  int64_t locals[kLocalCount] = {};
  return block.operation(0).execute(locals, kEventIdNoTrigger, false);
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
  EXPECT_TRUE(exec(makeOp(op::assign, {5, 1})));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(gOrChainSatisfied);
  // A fourth, plain statement runs normally.
  EXPECT_FALSE(exec(makeOp(op::eq, {1, 2})));
}

TEST(Dispatch, OrChainsInBlocks) {
  for (int64_t value : {1, 2, 3, 4}) {
    ScriptHarness h;
    gRegisters[1] = value;
    const int64_t r1 = H::reg(1);
    // try; r1 == 1 or r1 == 2 or r1 == 3; trace; try_end
    EXPECT_TRUE(h.runText(H::text({{op::try_begin},
                                   {H::orNext(op::eq), r1, 1},
                                   {H::orNext(op::eq), r1, 2},
                                   {op::eq, r1, 3},
                                   {H::kTraceOpcode, r1},
                                   {op::try_end}})));
    EXPECT_EQ(H::trace(), value <= 3 ? std::vector<int64_t>{value} : std::vector<int64_t>{})
        << value;
  }
  // A chain whose members all fail makes the last member fail the run.
  ScriptHarness h;
  EXPECT_FALSE(
      h.runText(H::text({{H::orNext(op::eq), 1, 2}, {H::orNext(op::eq), 1, 3}, {op::eq, 1, 4}})));
}

TEST(Dispatch, ExtensionDispatcherAnswers) {
  struct Case {
    uint32_t word;
    bool returns;
    const char* console;
  };
  const Case cases[] = {
      {op::always_fail, false, ""},
      {op::always_fail | Operation::kNegate, true, ""},
      {op::do_nothing, true, ""},
      {2850, true, "SCRIPT ERROR: Unrecognized opcode 2850\n"},
      {34, true, "SCRIPT ERROR: Unrecognized opcode 34\n"},
      {2767, true, "SCRIPT ERROR: Unrecognized opcode 2767\n"},
      {5300, true, "SCRIPT ERROR: Unrecognized opcode 5300\n"},
      // The opcode is the low 28 bits; bits 28 and 29 are not part of it.
      {0x30000000u | 2850, true, "SCRIPT ERROR: Unrecognized opcode 2850\n"},
      {op::try_for_agents, true, "SCRIPT ERROR: Unrecognized opcode 12\n"},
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
  EXPECT_TRUE(h.runText(H::text({{2850, 1}, {op::val_add, H::reg(0), 1}})));
  EXPECT_EQ(h.console(),
            "SCRIPT ERROR: Unrecognized opcode 2850\n"
            "- Test Block (line 0, opcode 2850, modifier 0x0)\n");
  EXPECT_EQ(gRegisters[0], 1);
}

// The frame as the handler saw it. Its operation is the runner's own and
// lives only while the statement runs, so the tags are read here.
OperationFrame sSeen;
int32_t sSeenTags[kMaxOperands] = {};
void recordFrame(OperationFrame& frame) {
  sSeen = frame;
  for (int32_t k = 1; k <= kMaxOperands; ++k) sSeenTags[k - 1] = frame.tag(k);
  sSeen.operation = nullptr;
}

// Every operand a handler can read, through the 1-based accessors.
std::vector<int64_t> sOperands;
std::vector<int32_t> sTags;
void recordOperands(OperationFrame& frame) {
  sOperands.clear();
  sTags.clear();
  for (int32_t k = 1; k <= kMaxOperands; ++k) {
    sOperands.push_back(frame.x(k));
    sTags.push_back(frame.tag(k));
  }
}

constexpr OperationRow kProbeRows[] = {
    {op::test_probe_a, recordFrame},
    {op::test_probe_b, recordOperands},
};

TEST(Dispatch, HandlerFrame) {
  ScriptHarness h;
  installOperationFamily("test operations", kProbeRows);
  gRegisters[3] = -8;
  const StatementBlock statement =
      makeOp(op::test_probe_a, {H::reg(3), makeOperand(7, (int64_t{1} << 40) + 9)});
  EXPECT_TRUE(exec(statement));
  EXPECT_EQ(sSeen.operandCount, 2);
  EXPECT_EQ(sSeen.x(1), -8);
  EXPECT_EQ(sSeen.i(1), -8);
  EXPECT_EQ(sSeenTags[0], 1);
  EXPECT_EQ(sSeen.x(2), (int64_t{1} << 40) + 9);
  EXPECT_EQ(sSeen.i(2), 9);
  EXPECT_EQ(sSeenTags[1], 7);
  for (int32_t k = 3; k <= kMaxOperands; ++k) {
    EXPECT_EQ(sSeen.x(k), 0) << k;
    EXPECT_EQ(sSeenTags[k - 1], 0) << k;
  }
  EXPECT_EQ(sSeen.eventId, kEventIdNoTrigger);
}

TEST(Dispatch, OperandsBeyondTheCountReadZeroAfterALongerStatement) {
  ScriptHarness h;
  installOperationFamily("test operations", kProbeRows);
  // A statement with all 32 operands (tagged ones among them), then one with
  // a single operand, then one with none: the later ones read 0 beyond their
  // count, whatever the first left in the run's frame.
  std::vector<int64_t> full = {op::test_probe_b};
  for (int64_t k = 1; k <= kMaxOperands; ++k) full.push_back(k % 2 == 0 ? H::str(k) : 100 + k);
  StatementBlock b = h.parse(H::text(
      {full, {op::test_probe_b, H::reg(2)}, {op::test_probe_b, 7, 8, 9}, {op::test_probe_b}}));
  std::vector<std::vector<int64_t>> seen;
  // Each statement runs once in its own block so the records can be read
  // after each.
  for (int32_t n = 1; n <= 4; ++n) {
    StatementBlock prefix;
    for (int32_t i = 0; i < n; ++i) {
      const Operation op = b.operation(i);
      prefix.append(op.word, op.operands, op.operandCount);
    }
    gRegisters[2] = 55;
    EXPECT_TRUE(h.run(prefix));
    seen.push_back(sOperands);
  }
  EXPECT_EQ(seen[0][0], 101);
  EXPECT_EQ(seen[0][31], 32);
  EXPECT_EQ(sTags[0], 0);
  const std::vector<int64_t> zeros(kMaxOperands, 0);
  std::vector<int64_t> one = zeros;
  one[0] = 55;
  EXPECT_EQ(seen[1], one);
  std::vector<int64_t> three = zeros;
  three[0] = 7;
  three[1] = 8;
  three[2] = 9;
  EXPECT_EQ(seen[2], three);
  EXPECT_EQ(seen[3], zeros);
  EXPECT_EQ(sTags, std::vector<int32_t>(kMaxOperands, 0));
}

// Families: where rows go, what a clash says, and that a clash at start-up
// ends the process.
void probe(OperationFrame&) {}

TEST(OperationFamilies, RowsAreCheckedBeforeAnyIsInstalled) {
  ScriptHarness h;
  const OperationRow probes[] = {{op::test_probe_d, probe}};
  EXPECT_EQ(tryInstallOperationFamily("probes one", probes), "");
  // The same family again is harmless.
  EXPECT_EQ(tryInstallOperationFamily("probes one", probes), "");
  EXPECT_EQ(operationFamilyOf(op::test_probe_d), "probes one");
  EXPECT_EQ(operationFamilyOf(op::val_add), "integer arithmetic");
  EXPECT_EQ(operationFamilyOf(op::always_fail), "");
  EXPECT_EQ(operationFamilyOf(op::do_nothing), "fixed answers");
  EXPECT_EQ(operationFamilyOf(op::test_probe_e), "");

  struct Case {
    std::vector<OperationRow> rows;
    const char* error;
  };
  const Case cases[] = {
      {{{op::test_probe_e, probe}, {op::val_add, probe}},
       "The operation family \"probes two\" lists opcode 2105 (val_add), already taken by "
       "the operation family \"integer arithmetic\""},
      {{{op::test_probe_d, probe}},
       "The operation family \"probes two\" lists opcode 5190 (test_probe_d), already taken "
       "by the operation family \"probes one\""},
      {{{op::try_for_range, probe}},
       "The operation family \"probes two\" lists opcode 6 (try_for_range), which lies "
       "outside the standard (30-2767) and extension (2800-5202) tables"},
      {{{2780, probe}},
       "The operation family \"probes two\" lists opcode 2780 (unnamed), which lies outside "
       "the standard (30-2767) and extension (2800-5202) tables"},
      {{{2850, probe}},
       "The operation family \"probes two\" lists opcode 2850 (unnamed), which has no name "
       "in the opcode list"},
      {{{op::test_probe_e, nullptr}},
       "The operation family \"probes two\" lists opcode 5191 (test_probe_e) without a "
       "handler"},
      {{{op::test_probe_e, probe}, {op::test_probe_e, probe}},
       "The operation family \"probes two\" lists opcode 5191 (test_probe_e) twice"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tryInstallOperationFamily("probes two", c.rows), c.error);
    // Nothing of a refused family is installed.
    EXPECT_EQ(operationFamilyOf(op::test_probe_e), "");
  }
  EXPECT_EQ(operationFamilyOf(op::val_add), "integer arithmetic");
  EXPECT_EQ(operationFamilyOf(op::test_probe_d), "probes one");
}

TEST(OperationFamilies, ClashIsFatal) {
  const OperationRow rows[] = {{op::eq, probe}};
  EXPECT_DEATH(
      {
        ScriptHarness h;
        installOperationFamily("comparison copy", rows);
      },
      "ERROR: The operation family \"comparison copy\" lists opcode 31 \\(eq\\), already "
      "taken by the operation family \"comparisons and general conditions\"");
}

TEST(OperationFamilies, OpcodeNames) {
  EXPECT_EQ(opcodeName(op::val_add), "val_add");
  EXPECT_EQ(opcodeName(op::call_script), "call_script");
  EXPECT_EQ(opcodeName(2850), "");
  EXPECT_EQ(opcodeName(-1), "");
  EXPECT_EQ(findOpcode("store_random_in_range"), op::store_random_in_range);
  EXPECT_EQ(findOpcode("no_such_operation"), -1);
  for (const OpcodeInfo& info : allOpcodes()) {
    EXPECT_EQ(findOpcode(info.name), info.number) << info.name;
    EXPECT_EQ(opcodeName(info.number), info.name);
  }
}

// A hook that says the operation does not run and makes it fail.
bool refuseOperation(int32_t, int32_t, const int32_t*, const int64_t*, bool& condition, bool&,
                     int64_t&) {
  condition = false;
  return false;
}

// A block takes each statement's handler when it is analysed: it must follow
// the handler table and the operation hooks as they change between runs,
// for itself and for its copies. (The family is the tests' own, which any
// test may install again with its own rows.)
TEST(Dispatch, BlocksFollowHandlersAndHooksSetAfterTheirFirstRun) {
  ScriptHarness h;
  const int64_t r0 = H::reg(0);
  const std::string text =
      H::text({{op::test_probe_c, r0, 5}, {H::kTraceOpcode, 1}, {H::neg(op::test_probe_c), 6}});
  static constexpr OperationRow kRows[] = {{op::test_probe_c, recordOperands}};
  static constexpr OperationRow kFailingRows[] = {{op::test_probe_c, operationFails}};
  const auto expectRecorded = [&h](StatementBlock& b) {
    sOperands.clear();
    H::trace().clear();
    // The handler succeeds, so the negated last statement fails the run.
    EXPECT_FALSE(h.run(b));
    EXPECT_EQ(h.console(), "");
    EXPECT_EQ(H::trace(), std::vector<int64_t>{1});
    ASSERT_EQ(sOperands.size(), static_cast<size_t>(kMaxOperands));
    EXPECT_EQ(sOperands[0], 6);  // the last statement that ran
  };

  // First run (and decoded) with the failing handler in place.
  installOperationFamily("test operations", kFailingRows);
  StatementBlock block = h.parse(text);
  sOperands.clear();
  H::trace().clear();
  EXPECT_FALSE(h.run(block));
  EXPECT_TRUE(H::trace().empty());  // the first statement failed the run
  StatementBlock copy = block;

  // The family installed again with another handler: every block runs it.
  installOperationFamily("test operations", kRows);
  StatementBlock fresh = h.parse(text);
  for (StatementBlock* b : {&block, &copy, &fresh}) expectRecorded(*b);

  // And back again.
  installOperationFamily("test operations", kFailingRows);
  for (StatementBlock* b : {&block, &copy, &fresh}) {
    sOperands.clear();
    H::trace().clear();
    EXPECT_FALSE(h.run(*b));
    EXPECT_TRUE(sOperands.empty());
    EXPECT_TRUE(H::trace().empty());  // the first statement failed the run
  }
  installOperationFamily("test operations", kRows);
  for (StatementBlock* b : {&block, &copy, &fresh}) expectRecorded(*b);

  // A hook set now, on the decoded opcode, is called instead of the handler.
  const OperationHookCall savedCall = gOperationHookCall;
  gOperationHookCall = refuseOperation;
  gOperationHooks[op::test_probe_c] = 1;
  sOperands.clear();
  H::trace().clear();
  EXPECT_FALSE(h.run(block));
  EXPECT_TRUE(sOperands.empty());
  EXPECT_TRUE(H::trace().empty());
  gOperationHooks[op::test_probe_c] = kNoOperationHook;
  gOperationHookCall = savedCall;
}

TEST(Dispatch, ComparisonsUseTheSigned64BitOrder) {
  ScriptHarness h;
  struct Case {
    uint32_t opcode;
    std::initializer_list<int64_t> operands;
    bool holds;
  };
  const Case cases[] = {
      {op::ge, {-1, 0}, false},
      {op::ge, {4294967296, 4294967295}, true},
      {op::ge, {3, 3}, true},
      {op::eq, {4294967296 + 5, 5}, false},
      {op::gt, {3, 3}, false},
      {op::gt, {int64_t{1} << 40, 5}, true},
      {op::is_between, {5, 5, 9}, true},
      {op::is_between, {9, 5, 9}, false},
      {op::is_between, {4, 5, 9}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exec(makeOp(c.opcode, c.operands)), c.holds) << c.opcode;
  }
}

}  // namespace
