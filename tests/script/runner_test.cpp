// The script runner: try blocks, loops, break and continue, script calls and
// parameters, locals, the call stack and nested runs.
#include <gtest/gtest.h>

#include "script/script_harness.h"

namespace {

using H = ScriptHarness;
constexpr int64_t kTrace = H::kTraceOpcode;

std::vector<int64_t> traced() { return H::trace(); }

TEST(Runner, FailingStatementEndsRunOnlyOutsideBlocks) {
  ScriptHarness h;
  EXPECT_FALSE(h.runText(H::text({{op::eq, 1, 2}, {op::assign, H::reg(1), 1}})));
  EXPECT_EQ(H::state(), "");

  EXPECT_TRUE(h.runText(H::text({{op::try_begin},
                                 {op::eq, 1, 2},
                                 {op::assign, H::reg(1), 1},
                                 {op::try_end},
                                 {op::assign, H::reg(2), 2}})));
  EXPECT_EQ(H::state(), "r2=2");
  EXPECT_TRUE(h.runText("0"));  // an empty block succeeds
}

TEST(Runner, TryElseTryPicksTheFirstSegmentThatRunsThrough) {
  struct Case {
    int64_t first, second;  // conditions of segments 1 and 2 (31 a b)
    const char* expected;
  };
  const Case cases[] = {
      {2, 1, "r2=2"},  // first fails: the second runs
      {1, 1, "r1=1"},  // first holds: the others are skipped
      {2, 2, "r3=3"},  // both fail: the last segment runs
  };
  for (const Case& c : cases) {
    ScriptHarness h;
    EXPECT_TRUE(h.runText(H::text({{op::try_begin},
                                   {op::eq, 1, c.first},
                                   {op::assign, H::reg(1), 1},
                                   {op::else_try},
                                   {op::eq, 1, c.second},
                                   {op::assign, H::reg(2), 2},
                                   {op::else_try},
                                   {op::assign, H::reg(3), 3},
                                   {op::try_end}})));
    EXPECT_EQ(H::state(), c.expected);
  }
}

TEST(Runner, RangeLoops) {
  struct Case {
    int64_t opener, a, b;
    std::vector<int64_t> visits;
    int64_t lastValue;
  };
  const Case cases[] = {
      {op::try_for_range, 0, 4, {0, 1, 2, 3}, 3},
      {op::try_for_range, 5, 5, {}, 5},   // empty: the variable keeps the first value
      {op::try_for_range, 7, 2, {}, 7},
      {op::try_for_range_backwards, 0, 3, {2, 1, 0}, 0},
      {op::try_for_range_backwards, 3, 3, {}, 2},
      {op::try_for_range, -2, 1, {-2, -1, 0}, 0},
      // The 32-bit loop value stops at its top instead of wrapping.
      {op::try_for_range, 2147483646, 4294967296, {2147483646, 2147483647}, 2147483647},
      {op::try_for_range_backwards, -2147483647 - 1, -2147483647 + 1,
       {-2147483647, -2147483647 - 1}, -2147483647 - 1},
  };
  for (const Case& c : cases) {
    ScriptHarness h;
    EXPECT_TRUE(
        h.runText(H::text({{c.opener, H::reg(1), c.a, c.b}, {kTrace, H::reg(1)}, {op::try_end}})));
    EXPECT_EQ(traced(), c.visits) << c.opener << " " << c.a << " " << c.b;
    EXPECT_EQ(gRegisters[1], c.lastValue) << c.opener << " " << c.a << " " << c.b;
  }
}

// The step of a range loop stores the variable itself for locals and
// registers and through the general store for every other lvalue.
TEST(Runner, RangeLoopVariableOfEveryLvalueKind) {
  const int64_t variables[] = {H::reg(1), H::local(3), H::global(2)};
  for (const int64_t variable : variables) {
    ScriptHarness h;
    EXPECT_TRUE(
        h.runText(H::text({{op::try_for_range, variable, 0, 3}, {kTrace, variable}, {op::try_end}})));
    EXPECT_EQ(traced(), (std::vector<int64_t>{0, 1, 2})) << variable;
  }
  ScriptHarness h;
  EXPECT_TRUE(h.runText(H::text({{op::try_for_range, H::global(2), 0, 3}, {op::try_end}})));
  EXPECT_EQ(gGlobalVariables.get(2), 2);
}

// A variable that names no register or local in range is stored through
// the general store at the opener and at every step, each store with its
// report at the try_end's line after the first.
TEST(Runner, RangeLoopVariableOutOfRangeIsReportedAtEveryStore) {
  ScriptHarness h;
  EXPECT_TRUE(h.runText(H::text({{op::try_for_range, H::reg(200), 0, 3}, {kTrace, 1}, {op::try_end}})));
  EXPECT_EQ(traced(), (std::vector<int64_t>{1, 1, 1}));
  const std::string report = "SCRIPT ERROR: Invalid Register ID: 200\n";
  EXPECT_EQ(h.console(), report + "- Test Block (line 0, opcode 6, modifier 0x0)\n" + report +
                             "- Test Block (line 2, opcode 3, modifier 0x0)\n" + report +
                             "- Test Block (line 2, opcode 3, modifier 0x0)\n");
}

// Nested range loops: an inner loop that ends leaves the outer one stepping,
// and a failure in the inner body goes to the inner try_end.
TEST(Runner, NestedRangeLoopsStepTheirOwnFrames) {
  ScriptHarness h;
  // for l0 in 0..3: for r1 in 0..l0: l0 != 2 or r1 == 0; trace 10 * l0 + r1
  EXPECT_TRUE(h.runText(H::text({{op::try_for_range, H::local(0), 0, 3},
                                 {op::try_for_range, H::reg(1), 0, H::local(0)},
                                 {op::store_mul, H::reg(2), H::local(0), 10},
                                 {op::val_add, H::reg(2), H::reg(1)},
                                 {op::try_begin},
                                 {op::eq, H::local(0), 2},
                                 {op::gt, H::reg(1), 0},
                                 {op::else_try},
                                 {kTrace, H::reg(2)},
                                 {op::try_end},
                                 {op::try_end},
                                 {kTrace, H::local(0)},
                                 {op::try_end}})));
  EXPECT_EQ(traced(), (std::vector<int64_t>{0, 10, 1, 20, 2}));
}

TEST(Runner, LoopBoundsAreReadAtEveryTestButTheVariableOnlyFromTheFrame) {
  ScriptHarness h;
  gRegisters[5] = 3;
  // for r1 in 0..r5: trace r1; r5 += 1 when r1 == 0; r1 = 100
  EXPECT_TRUE(h.runText(H::text({{op::try_for_range, H::reg(1), 0, H::reg(5)},
                                 {kTrace, H::reg(1)},
                                 {op::try_begin},
                                 {op::eq, H::reg(1), 0},
                                 {op::val_add, H::reg(5), 1},
                                 {op::try_end},
                                 {op::assign, H::reg(1), 100},
                                 {op::try_end}})));
  EXPECT_EQ(traced(), (std::vector<int64_t>{0, 1, 2, 3}));
}

TEST(Runner, FailingStatementInLoopBodyActsLikeContinue) {
  ScriptHarness h;
  EXPECT_TRUE(h.runText(H::text({{op::try_for_range, H::reg(1), 0, 5},
                                 {op::eq, H::reg(1), 2},
                                 {kTrace, H::reg(1)},
                                 {op::try_end}})));
  EXPECT_EQ(traced(), std::vector<int64_t>{2});
  EXPECT_EQ(gRegisters[1], 4);
}

TEST(Runner, BreakAndContinue) {
  {
    // break inside a try inside a loop leaves the loop and closes the try.
    ScriptHarness h;
    EXPECT_FALSE(h.runText(H::text({{op::try_for_range, H::reg(1), 0, 10},
                                    {op::try_begin},
                                    {op::eq, H::reg(1), 3},
                                    {op::break_loop},
                                    {op::try_end},
                                    {kTrace, H::reg(1)},
                                    {op::try_end},
                                    {op::eq, 1, 2}})));
    // The failing statement after the loop ends the run: no frame is left.
    EXPECT_EQ(traced(), (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(gRegisters[1], 3);
  }
  {
    // continue skips the rest of the body; the loop goes on.
    ScriptHarness h;
    EXPECT_TRUE(h.runText(H::text({{op::try_for_range, H::reg(1), 0, 5},
                                   {op::try_begin},
                                   {op::eq, H::reg(1), 2},
                                   {op::continue_loop},
                                   {op::try_end},
                                   {kTrace, H::reg(1)},
                                   {op::try_end}})));
    EXPECT_EQ(traced(), (std::vector<int64_t>{0, 1, 3, 4}));
  }
  {
    // break in an inner loop leaves only that loop.
    ScriptHarness h;
    EXPECT_TRUE(h.runText(H::text({{op::try_for_range, H::reg(1), 0, 2},
                                   {op::try_for_range, H::reg(2), 0, 5},
                                   {op::break_loop},
                                   {op::try_end},
                                   {kTrace, H::reg(1), H::reg(2)},
                                   {op::try_end}})));
    EXPECT_EQ(traced(), (std::vector<int64_t>{0, 0, 1, 0}));
  }
  {
    // With no loop open, break and continue go to the next statement.
    ScriptHarness h;
    EXPECT_TRUE(h.runText(H::text({{op::break_loop},
                                   {op::continue_loop},
                                   {op::try_begin},
                                   {op::break_loop},
                                   {op::continue_loop},
                                   {kTrace, 1},
                                   {op::try_end},
                                   {kTrace, 2}})));
    EXPECT_EQ(traced(), (std::vector<int64_t>{1, 2}));
  }
}

TEST(Runner, UnknownControlWordsAreFatal) {
  EXPECT_DEATH({ ScriptHarness().runText("1 2 0"); }, "Unrecognized loop opcode 2");
  EXPECT_DEATH({ ScriptHarness().runText("1 2147483652 0"); },
               "Unrecognized loop opcode -2147483644");
}

TEST(Runner, RecordLoopsWithoutRecordsRunNoIteration) {
  for (int64_t opener : {op::try_for_parties, op::try_for_agents, op::try_for_prop_instances,
                         op::try_for_players, op::try_for_dict_keys}) {
    ScriptHarness h;
    EXPECT_TRUE(
        h.runText(H::text({{opener, H::reg(1), 0}, {kTrace, 1}, {op::try_end}, {kTrace, 2}})));
    EXPECT_EQ(traced(), std::vector<int64_t>{2}) << opener;
  }
}

// A record loop over the values 3, 5 and 8 (its position kept in the frame's
// state), counting how often frames are closed.
int32_t sClosed = 0;
const int32_t kFakeRecords[] = {3, 5, 8};
void fakeFirst(const Operation&, int64_t*, LoopFrame& frame) {
  frame.state[0] = 0;
  frame.value = kFakeRecords[0];
}
void fakeNext(const Operation&, int64_t*, LoopFrame& frame) {
  ++frame.state[0];
  frame.value = frame.state[0] < 3 ? kFakeRecords[frame.state[0]] : -1;
}
bool fakeContinues(const Operation&, int64_t*, const LoopFrame& frame) { return frame.value != -1; }
void fakeClose(LoopFrame&) { ++sClosed; }

TEST(Runner, RecordLoopsPlugIntoTheLoopMachinery) {
  const RecordLoop storing{fakeFirst, fakeNext, fakeContinues, fakeClose, true};
  const RecordLoop silent{fakeFirst, fakeNext, fakeContinues, fakeClose, false};
  setRecordLoop(17, &storing);
  setRecordLoop(18, &silent);
  {
    ScriptHarness h;
    sClosed = 0;
    // The variable follows the records; a failing statement acts like
    // continue; the loop is closed once.
    EXPECT_TRUE(h.runText(H::text({{op::try_for_players, H::reg(1)},
                                   {op::eq, H::reg(1), 5},
                                   {H::kTraceOpcode, H::reg(1)},
                                   {op::try_end}})));
    EXPECT_EQ(traced(), std::vector<int64_t>{5});
    EXPECT_EQ(gRegisters[1], 8);
    EXPECT_EQ(sClosed, 1);
  }
  {
    // A loop that does not store leaves operand 1 alone; break closes it.
    ScriptHarness h;
    sClosed = 0;
    gRegisters[1] = 77;
    EXPECT_TRUE(h.runText(H::text({{op::try_for_dict_keys, H::reg(1)},
                                   {H::kTraceOpcode, H::reg(1)},
                                   {op::break_loop},
                                   {op::try_end},
                                   {H::kTraceOpcode, 1}})));
    EXPECT_EQ(traced(), (std::vector<int64_t>{77, 1}));
    EXPECT_EQ(sClosed, 1);
  }
  {
    // Frames still open when a malformed block ends are closed too.
    ScriptHarness h;
    sClosed = 0;
    EXPECT_TRUE(
        h.runText(H::text({{op::try_for_players, H::reg(1)}, {H::kTraceOpcode, H::reg(1)}})));
    EXPECT_EQ(traced(), std::vector<int64_t>{3});
    EXPECT_EQ(sClosed, 1);
  }
  setRecordLoop(17, nullptr);
  setRecordLoop(18, nullptr);
}

TEST(RunnerCalls, ParametersAndResult) {
  ScriptHarness h;
  // Script 0 stores its parameters 1, 2 and 2 (by number) into r1..r3, then
  // asks for parameter 3, which it was not given.
  h.addScript("params", H::text({{op::store_script_param_1, H::reg(1)},
                                 {op::store_script_param_2, H::reg(2)},
                                 {op::store_script_param, H::reg(3), 2},
                                 {op::assign, H::reg(4), 9},
                                 {op::store_script_param, H::reg(4), 3}}));
  StatementBlock caller =
      h.parse(H::text({{op::call_script, 0, 10, H::reg(9)}, {kTrace, 1}}), "Caller");
  gRegisters[9] = 20;
  EXPECT_TRUE(h.run(caller));
  EXPECT_EQ(H::state(), "r1=10 r2=20 r3=20 r4=9 r9=20");
  EXPECT_EQ(h.console(),
            "SCRIPT ERROR: Invalid Script Parameter ID: 2\n"
            "- Script [0] params (line 4, opcode 23, modifier 0x0)\n");
  const std::string log = h.log();
  EXPECT_NE(log.find("- Caller (line 0)"), std::string::npos);

  // Parameters 1 and 2 of a run with none.
  EXPECT_TRUE(h.runText(
      H::text({{op::store_script_param_1, H::reg(1)}, {op::store_script_param_2, H::reg(2)}})));
  EXPECT_NE(h.console().find("SCRIPT ERROR: Invalid Script Parameter ID: 0\n"), std::string::npos);
  EXPECT_NE(h.console().find("SCRIPT ERROR: Invalid Script Parameter ID: 1\n"), std::string::npos);
}

TEST(RunnerCalls, ParameterNumberOutOfRangeIsReportedInThirtyTwoBits) {
  // Parameter N of a run with two parameters; the report names N - 1 as a
  // 32-bit number, and the target keeps its value.
  struct Case {
    int64_t n;
    const char* reported;  // nullptr: parameter N is stored
  };
  const Case cases[] = {
      {1, nullptr},
      {2, nullptr},
      {3, "2"},
      {0, "-1"},
      {-1, "-2"},
      {INT64_MIN, "-1"},
      {INT64_MIN + 1, "0"},
      {INT64_MAX, "-2"},
      {(int64_t{1} << 32) + 1, "0"},
  };
  for (const Case& c : cases) {
    ScriptHarness h;
    gRegisters[1] = 9;
    EXPECT_TRUE(h.runText(H::text({{op::store_script_param, H::reg(1), c.n}}), {40, 50})) << c.n;
    if (c.reported == nullptr) {
      EXPECT_EQ(gRegisters[1], c.n == 1 ? 40 : 50) << c.n;
      EXPECT_EQ(h.console(), "") << c.n;
    } else {
      EXPECT_EQ(gRegisters[1], 9) << c.n;
      EXPECT_EQ(h.console().substr(0, h.console().find('\n')),
                std::string("SCRIPT ERROR: Invalid Script Parameter ID: ") + c.reported)
          << c.n;
    }
  }
}

TEST(RunnerCalls, FailingScriptFailsTheCall) {
  ScriptHarness h;
  h.addScript("fails", H::text({{op::eq, 1, 2}}));
  EXPECT_FALSE(h.runText(H::text({{op::call_script, 0}, {kTrace, 1}})));
  // Inside a try the failed call clears the segment flag: else_try runs.
  EXPECT_TRUE(h.runText(H::text({{op::try_begin},
                                 {op::call_script, 0},
                                 {kTrace, 1},
                                 {op::else_try},
                                 {kTrace, 2},
                                 {op::try_end}})));
  EXPECT_EQ(traced(), std::vector<int64_t>{2});
}

TEST(RunnerCalls, BadScriptNumberFailsSilentlyAndLeavesTheSegment) {
  ScriptHarness h;
  h.addScript("one", "0");
  EXPECT_FALSE(h.runText(H::text({{op::call_script, -1}})));
  EXPECT_FALSE(h.runText(H::text({{op::call_script, 1}})));
  // The else_try after a bad call is skipped as if the segment ran through.
  EXPECT_TRUE(h.runText(H::text({{op::try_begin},
                                 {op::call_script, -1},
                                 {kTrace, 1},
                                 {op::else_try},
                                 {kTrace, 2},
                                 {op::try_end}})));
  EXPECT_EQ(traced(), std::vector<int64_t>{});
  EXPECT_EQ(h.console(), "");
}

TEST(RunnerCalls, TwoHundredFiftySixNestedCallsWorkTheNextFailsSilently) {
  ScriptHarness h;
  // r0 += 1; try; r5 >= r0; call 0; r1 += 1; try_end
  h.addScript("recurse", H::text({{op::val_add, H::reg(0), 1},
                                  {op::try_begin},
                                  {op::ge, H::reg(5), H::reg(0)},
                                  {op::call_script, 0},
                                  {op::val_add, H::reg(1), 1},
                                  {op::try_end}}));
  gRegisters[5] = 1000;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(gScripts[0].body.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Runs at depths 0 to 256; the call made at depth 256 failed.
  EXPECT_EQ(gRegisters[0], 257);
  EXPECT_EQ(gRegisters[1], 256);
  EXPECT_EQ(gScriptCallStack, nullptr);
}

TEST(RunnerCalls, LocalsBelongToOneRun) {
  ScriptHarness h;
  // The callee reads its own local 0 (zeroed) and writes it.
  h.addScript("callee", H::text({{kTrace, H::local(0)}, {op::assign, H::local(0), 8}}));
  EXPECT_TRUE(h.runText(
      H::text({{op::assign, H::local(0), 5}, {op::call_script, 0}, {kTrace, H::local(0)}})));
  EXPECT_EQ(traced(), (std::vector<int64_t>{0, 5}));

  // Zeroed at the start of every run while bLocalVariablesZeroInitialization
  // is set.
  H::trace().clear();
  EXPECT_TRUE(h.runText(H::text({{op::assign, H::local(3), 42}})));
  EXPECT_TRUE(h.runText(H::text({{kTrace, H::local(3)}})));
  EXPECT_EQ(traced(), std::vector<int64_t>{0});
}

// Records the event id and the running call stack.
std::vector<std::string> sStackTrace;
void traceStackOperation(OperationFrame& frame) {
  H::trace().push_back(frame.eventId);
  sStackTrace.push_back(
      gScriptCallStack == nullptr
          ? "none"
          : std::to_string(gScriptCallStack->depth) + " " +
                gScriptCallStack->blocks[gScriptCallStack->depth - 1]->name.str());
}
// Runs script [operand 1] the way the engine starts runs: depth 0, no call
// stack, like a hook script run from inside an operation.
void engineRunOperation(OperationFrame& frame) {
  frame.condition = gScripts[static_cast<size_t>(frame.x(1))].body.run(
      kEventIdNoTrigger, 0, 0, nullptr, nullptr);
}

class RunnerNesting : public testing::Test {
 protected:
  void SetUp() override {
    sStackTrace.clear();
    static constexpr OperationRow kRows[] = {
        {kStackOpcode, traceStackOperation},
        {kEngineRunOpcode, engineRunOperation},
    };
    installOperationFamily("test operations", kRows);
  }
  static constexpr int32_t kStackOpcode = op::test_probe_b;
  static constexpr int32_t kEngineRunOpcode = op::test_probe_c;
};

TEST_F(RunnerNesting, EventIdReachesCalledScripts) {
  ScriptHarness h;
  h.addScript("callee", H::text({{kStackOpcode}}));
  StatementBlock b = h.parse(H::text({{kStackOpcode}, {op::call_script, 0}}), "Trigger");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(b.run(-57, 0, 0, nullptr, nullptr));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(traced(), (std::vector<int64_t>{-57, -57}));
  EXPECT_EQ(sStackTrace, (std::vector<std::string>{"1 Trigger", "2 Script [0] callee"}));
}

TEST_F(RunnerNesting, NestedEngineRunGivesTheCallStackBack) {
  ScriptHarness h;
  h.addScript("hook", H::text({{kStackOpcode}}));
  StatementBlock b =
      h.parse(H::text({{kStackOpcode}, {kEngineRunOpcode, 0}, {kStackOpcode}}), "Outer");
  EXPECT_TRUE(h.run(b));
  EXPECT_EQ(sStackTrace, (std::vector<std::string>{"1 Outer", "1 Script [0] hook", "1 Outer"}));
  EXPECT_EQ(gScriptCallStack, nullptr);
}

TEST_F(RunnerNesting, RecursiveEngineRunsEndWithAScriptError) {
  ScriptHarness h;
  // Each script makes the engine run the other: without a bound this
  // recursion would overflow the stack.
  h.addScript("ping", H::text({{op::val_add, H::reg(0), 1}, {kEngineRunOpcode, 1}}));
  h.addScript("pong", H::text({{op::val_add, H::reg(0), 1}, {kEngineRunOpcode, 0}}));
  StatementBlock b = h.parse(
      H::text({{op::try_begin}, {kEngineRunOpcode, 0}, {op::try_end}, {kTrace, 1}}), "Start");
  EXPECT_TRUE(h.run(b));
  EXPECT_EQ(gRegisters[0], kMaxRunNesting - 1);
  EXPECT_EQ(traced(), std::vector<int64_t>{1});
  const std::string expected = "SCRIPT ERROR: Script runs nested deeper than " +
                               std::to_string(kMaxRunNesting) + ", Script [";
  EXPECT_EQ(h.console().find(expected), 0u) << h.console().substr(0, 200);
  EXPECT_EQ(h.console().find("SCRIPT ERROR", 1), std::string::npos);
  EXPECT_EQ(gScriptCallStack, nullptr);

  // Scripts run normally afterwards.
  EXPECT_TRUE(h.runText(H::text({{op::val_add, H::reg(1), 1}})));
  EXPECT_EQ(gRegisters[1], 1);
}

TEST(RunnerErrors, CallStackDumpOfAnErrorThreeCallsDeep) {
  ScriptHarness h;
  h.addScript("a", H::text({{kTrace, 0}, {op::call_script, 1}}));
  h.addScript("b", H::text({{kTrace, 0}, {kTrace, 0}, {op::call_script, 2}}));
  h.addScript("c", H::text({{kTrace, 0}, {H::neg(op::assign), 5, 1}}));
  StatementBlock top =
      h.parse(H::text({{kTrace, 0}, {kTrace, 0}, {kTrace, 0}, {op::call_script, 0}}), "Top");
  // The negated store holds, so the statement fails and every caller with it.
  EXPECT_FALSE(h.run(top));
  EXPECT_EQ(h.console(),
            "SCRIPT ERROR: Illegal lvalue in statement\n"
            "- Script [2] c (line 1, opcode 2133, modifier 0x80000000)\n");
  const std::string log = h.log();
  const size_t c = log.find("- Script [2] c (line 1, opcode 2133, modifier 0x80000000)");
  const size_t b = log.find("- Script [1] b (line 2)");
  const size_t a = log.find("- Script [0] a (line 1)");
  const size_t t = log.find("- Top (line 3)");
  ASSERT_NE(c, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(t, std::string::npos);
  EXPECT_LT(c, b);
  EXPECT_LT(b, a);
  EXPECT_LT(a, t);
}

TEST(RunnerErrors, SuppressedErrorsPrintNoCallStack) {
  ScriptHarness h;
  bSuppressScriptErrors = true;
  const std::string logBefore = h.log();
  EXPECT_TRUE(h.runText(H::text({{op::assign, 5, 1}, {op::store_script_param, H::reg(1), 7}})));
  EXPECT_EQ(h.console(), "");
  EXPECT_EQ(h.log(), logBefore);
}

}  // namespace
