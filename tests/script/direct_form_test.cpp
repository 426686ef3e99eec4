// Direct forms: the runner runs a sound statement through its operation's
// direct form, straight from the stored operands, and every other statement
// through the frame; both give the same result.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/position.h"
#include "script/script_harness.h"
#include "script/script_hooks.h"
#include "script/validators.h"

// A named namespace: the test programs are built as unity files.
namespace direct_form_test {

using H = ScriptHarness;

// Which form of the probe ran last ("" for none), and the probe: operand 1
// = x(1) + x(2) in either form.
std::string sRan;
template <typename Frame>
void storeSum(Frame& f) {
  f.store(f.x(1) + f.x(2));
}
void probeFrame(OperationFrame& f) {
  sRan = "frame";
  storeSum(f);
}
bool probeDirect(const int64_t* operands, int64_t* locals) {
  sRan = "direct";
  DirectFrame f{operands, locals};
  storeSum(f);
  return f.condition;
}

bool probePlain(const int64_t* operands, int64_t* locals) {
  sRan = "plain";
  PlainFrame f{operands, locals};
  storeSum(f);
  return f.condition;
}

constexpr OperationRow kProbeRows[] = {{op::test_probe_c, probeFrame}};
// The probe reads operand 1: its plain form needs every operand plain.
constexpr DirectRow kProbeDirectForms[] = {{op::test_probe_c, probeDirect, 2, probePlain}};

void installProbe() {
  installOperationFamily("test operations", kProbeRows);
  installDirectForms(kProbeDirectForms);
}

// A hook that lets the operation run unchanged.
bool passOperation(int32_t, int32_t, const int32_t*, const int64_t*, bool&, bool&, int64_t&) { return true; }

TEST(DirectForms, OnlySoundStatementsTakeTheDirectForm) {
  const int64_t probe = op::test_probe_c;
  struct Case {
    const char* name;
    std::vector<std::vector<int64_t>> block;
    bool returns;
    const char* ran;
    const char* state;
    const char* console;
  };
  const Case cases[] = {
      {"sound", {{probe, H::reg(0), 5}}, true, "direct", "r0=5", ""},
      {"into a local and a global",
       {{probe, H::local(3), 5}, {probe, H::global(2), H::local(3)}, {op::assign, H::reg(1), H::local(3)}},
       true, "direct", "r1=5 g2=5", ""},
      {"fewer operands than the form reads", {{probe, H::reg(0)}}, true, "frame", "", ""},
      {"more operands than it reads", {{probe, H::reg(0), 5, 9}}, true, "direct", "r0=5", ""},
      {"negated", {{H::neg(probe), H::reg(0), 5}}, false, "frame", "r0=5", ""},
      {"register id out of range",
       {{probe, H::reg(0), H::reg(200)}},
       true, "frame", "",
       "SCRIPT ERROR: Invalid Register ID: 200\n- Test Block (line 0, opcode 2898, modifier 0x0)\n"},
      {"local id out of range",
       {{op::assign, H::reg(1), 1}, {probe, H::reg(0), H::local(2000)}},
       true, "frame", "r1=1",
       "SCRIPT ERROR: Invalid Local Variable ID: 2000\n- Test Block (line 1, opcode 2898, modifier 0x0)\n"},
      {"illegal lvalue, plain operands", {{probe, 7, 5}}, true, "plain", "",
       "SCRIPT ERROR: Illegal lvalue in statement\n- Test Block (line 0, opcode 2898, modifier 0x0)\n"},
      {"plain operands but a tagged one past them", {{probe, 7, 5, H::reg(1)}}, true, "direct", "",
       "SCRIPT ERROR: Illegal lvalue in statement\n- Test Block (line 0, opcode 2898, modifier 0x0)\n"},
      // The chain holds at its first member: its last is skipped as true.
      {"end of a satisfied or-chain", {{H::orNext(op::eq), 1, 1}, {probe, H::reg(0), 5}}, true, "", "", ""},
      {"end of an or-chain that runs", {{H::orNext(op::eq), 1, 2}, {probe, H::reg(0), 5}}, true, "direct", "r0=5",
       ""},
  };
  for (const Case& c : cases) {
    ScriptHarness h;
    installProbe();
    sRan.clear();
    EXPECT_EQ(h.runText(H::text(c.block)), c.returns) << c.name;
    EXPECT_EQ(sRan, c.ran) << c.name;
    EXPECT_EQ(H::state(), c.state) << c.name;
    EXPECT_EQ(h.console(), c.console) << c.name;
  }
}

TEST(DirectForms, FollowHooksAndHandlersSetAfterTheFirstRun) {
  ScriptHarness h;
  installProbe();
  StatementBlock block = h.parse(H::text({{op::test_probe_c, H::reg(0), 5}}));
  sRan.clear();
  EXPECT_TRUE(h.run(block));
  EXPECT_EQ(sRan, "direct");

  // A hook on the opcode: the statement goes through the hook and the frame.
  const OperationHookCall savedCall = gOperationHookCall;
  gOperationHookCall = passOperation;
  gOperationHooks[op::test_probe_c] = 1;
  sRan.clear();
  EXPECT_TRUE(h.run(block));
  EXPECT_EQ(sRan, "frame");
  gOperationHooks[op::test_probe_c] = kNoOperationHook;
  gOperationHookCall = savedCall;

  // The family installed again without its direct forms: the frame.
  installOperationFamily("test operations", kProbeRows);
  sRan.clear();
  EXPECT_TRUE(h.run(block));
  EXPECT_EQ(sRan, "frame");
  StatementBlock copy = block;
  installDirectForms(kProbeDirectForms);
  for (StatementBlock* b : {&block, &copy}) {
    sRan.clear();
    EXPECT_TRUE(h.run(*b));
    EXPECT_EQ(sRan, "direct");
  }
}

// A statement run on its own (execOperation, the console, optest) takes the
// direct form on the same terms as in a block.
TEST(DirectForms, AStatementRunOnItsOwn) {
  struct Case {
    const char* name;
    uint32_t word;
    std::vector<int64_t> operands;
    bool hooked;
    bool hookOff;
    const char* ran;
  };
  const Case cases[] = {
      {"sound", op::test_probe_c, {H::local(0), 5}, false, false, "direct"},
      {"hooked", op::test_probe_c, {H::local(0), 5}, true, false, "frame"},
      {"hooked, hook off", op::test_probe_c, {H::local(0), 5}, true, true, "direct"},
      {"negated", static_cast<uint32_t>(H::neg(op::test_probe_c)), {H::local(0), 5}, false, false, "frame"},
      {"or-chain member", static_cast<uint32_t>(H::orNext(op::test_probe_c)), {H::local(0), 5}, false, false, "frame"},
      {"short", op::test_probe_c, {H::local(0)}, false, false, "frame"},
      {"register id out of range", op::test_probe_c, {H::local(0), H::reg(128)}, false, false, "frame"},
      // A negative operand 1 with a register tag in bits 56-62: a store
      // target out of range, which only the frame refuses.
      {"tagged negative target out of range", op::test_probe_c, {-9151314442128982015, 6}, false, false, "frame"},
  };
  const OperationHookCall savedCall = gOperationHookCall;
  for (const Case& c : cases) {
    ScriptHarness h;
    installProbe();
    StatementBlock block;
    block.append(c.word, c.operands.data(), static_cast<int32_t>(c.operands.size()));
    if (c.hooked) {
      gOperationHookCall = passOperation;
      gOperationHooks[op::test_probe_c] = 1;
    }
    int64_t locals[kLocalCount] = {};
    locals[0] = 2;
    sRan.clear();
    testing::internal::CaptureStdout();
    block.operation(0).execute(locals, kEventIdNoTrigger, c.hookOff);
    testing::internal::GetCapturedStdout();
    gOperationHooks[op::test_probe_c] = kNoOperationHook;
    gOperationHookCall = savedCall;
    EXPECT_EQ(sRan, c.ran) << c.name;
    EXPECT_EQ(locals[0], c.operands.size() > 1 && c.operands[1] == 5 ? 7 : 2) << c.name;
  }
}

TEST(DirectForms, AFormWithoutAHandlerIsFatal) {
  const DirectRow rows[] = {{op::test_probe_e, probeDirect, 2}};
  EXPECT_DEATH(
      {
        ScriptHarness h;
        installDirectForms(rows);
      },
      "ERROR: A direct form is given for opcode 5191 \\(test_probe_e\\), which has no handler");
}

// Both runs of a block: [0] as it is, [1] with a hook that lets every
// operation of the hooked opcodes run, which sends those statements through
// runControl and the frame.
struct TwoRuns {
  bool returned[2] = {};
  std::string seen[2];
  std::string printed[2];
};

// Runs the block both ways, each from a fresh harness that prepare then
// sets up.
TwoRuns runWithAndWithoutHooks(const std::vector<std::vector<int64_t>>& block, const std::vector<int32_t>& hooked,
                               void (*prepare)()) {
  const OperationHookCall savedCall = gOperationHookCall;
  TwoRuns runs;
  for (int pass = 0; pass < 2; ++pass) {
    ScriptHarness h;
    prepare();
    if (pass == 1) {
      gOperationHookCall = passOperation;
      for (const int32_t opcode : hooked) gOperationHooks[static_cast<size_t>(opcode)] = 1;
    }
    runs.returned[pass] = h.runText(H::text(block));
    runs.seen[pass] = H::state();
    runs.printed[pass] = h.console();
    for (const int32_t opcode : hooked) gOperationHooks[static_cast<size_t>(opcode)] = kNoOperationHook;
    gOperationHookCall = savedCall;
  }
  return runs;
}

// Runs the block with position registers 1 and 2 at the identity, once as
// it is and once with every operation of it hooked, and expects the same
// result, state and console from both; and the result, the registers (the
// position registers left out) and the console worked out by hand, where
// given.
void expectTheSameThroughTheFrame(const std::vector<std::vector<int64_t>>& block, bool returns, const char* state,
                                  const char* console, const std::string& name) {
  std::vector<int32_t> hooked;
  for (const std::vector<int64_t>& st : block) hooked.push_back(static_cast<int32_t>(st[0] & 0xFFFF));
  const TwoRuns runs = runWithAndWithoutHooks(block, hooked, [] {
    gPositionRegisters[1] = gIdentityFrame;
    gPositionRegisters[2] = gIdentityFrame;
  });
  EXPECT_EQ(runs.returned[0], returns) << name;
  EXPECT_EQ(runs.returned[1], returns) << name;
  EXPECT_EQ(runs.seen[0], runs.seen[1]) << name;
  EXPECT_EQ(runs.printed[0], runs.printed[1]) << name;
  if (state != nullptr) {
    std::string registers = runs.seen[0].substr(0, runs.seen[0].find("p1="));
    if (!registers.empty() && registers.back() == ' ') registers.pop_back();
    EXPECT_EQ(registers, state) << name;
  }
  if (console != nullptr) {
    EXPECT_EQ(runs.printed[0], console) << name;
  }
}

// Every direct form of the standard operations against its handler: the
// same statements run once through the direct forms and once with a hook
// that lets every operation run, which sends them through the frame. Each
// case also pins what the statements leave, worked out by hand.
TEST(DirectForms, GiveWhatTheirHandlersGive) {
  const int64_t kTagged = makeOperand(kTagString, 7);
  struct Case {
    std::vector<std::vector<int64_t>> block;
    bool returns;
    const char* state;
    const char* console;
  };
  const Case cases[] = {
      {{{op::assign, H::reg(0), -5}, {op::val_add, H::reg(0), H::local(1)}}, true, "r0=-5", ""},
      {{{op::assign, H::reg(0), int64_t{1} << 55}, {op::val_mul, H::reg(0), 256}}, true, "r0=-9223372036854775808",
       ""},
      {{{op::assign, H::reg(0), 7}, {op::val_sub, H::reg(0), 9}, {op::val_mul, H::reg(0), H::reg(0)}},
       true, "r0=4", ""},
      {{{op::assign, H::reg(0), -7}, {op::val_div, H::reg(0), 2}, {op::val_mod, H::reg(1), 1}}, true, "r0=-3", ""},
      {{{op::assign, H::reg(0), 9}, {op::val_div, H::reg(0), 0}}, true, "r0=40000000",
       "SCRIPT ERROR: Division by zero\n- Test Block (line 1, opcode 2108, modifier 0x0)\n"},
      {{{op::assign, H::reg(0), 9}, {op::val_mod, H::reg(0), 0}}, true, "r0=9",
       "SCRIPT ERROR: Modulo by zero\n- Test Block (line 1, opcode 2109, modifier 0x0)\n"},
      {{{op::assign, H::reg(0), 150}, {op::val_clamp, H::reg(0), 0, 100}, {op::val_clamp, H::reg(1), 5, 9}},
       true, "r0=99 r1=5", ""},
      // A tagged operand reads as its value; a global variable as its slot.
      {{{op::assign, H::global(4), kTagged}, {op::assign, H::reg(2), H::global(4)}}, true, "r2=7 g4=7", ""},
      {{{op::ge, -1, 0}}, false, "", ""},
      {{{op::ge, 3, 3}, {op::eq, int64_t{1} << 32, int64_t{1} << 32}, {op::gt, 4, 3}, {op::is_between, 5, 5, 9},
        {op::assign, H::reg(0), 1}},
       true, "r0=1", ""},
      {{{op::is_between, 9, 5, 9}, {op::assign, H::reg(0), 1}}, false, "", ""},
      {{{op::do_nothing}}, true, "", ""},
      // Position 1 moved by 250 hundredths along x, turned, read back.
      {{{op::position_move_x, 1, 250, 0},
        {op::position_move_y, 1, -100, 1},
        {op::position_get_x, H::reg(0), 1},
        {op::position_get_y, H::reg(1), 1},
        {op::get_distance_between_positions, H::reg(2), 1, 2},
        {op::position_rotate_z, 2, 90, 0},
        {op::position_move_x, 2, 100, 0},
        {op::position_get_y, H::reg(3), 2}},
       true, "r0=250 r1=-100 r2=269 r3=100",
       nullptr},
      {{{op::position_move_z, 128, 1, 0}}, true, "",
       "SCRIPT ERROR: Invalid Register ID: 128\n- Test Block (line 0, opcode 722, modifier 0x0)\n"},
      // The same position statements with their ids and amounts in
      // registers and locals (the direct forms) and plain (the plain forms),
      // and stores into a local and a global variable.
      {{{op::assign, H::reg(5), 1},
        {op::assign, H::local(1), 250},
        {op::position_move_x, H::reg(5), H::local(1), 0},
        {op::position_get_x, H::local(0), H::reg(5)},
        {op::position_get_x, H::global(3), 1},
        {op::get_distance_between_positions, H::local(2), H::reg(5), 2},
        {op::assign, H::reg(0), H::local(0)},
        {op::assign, H::reg(1), H::local(2)}},
       true, "r0=250 r1=250 r5=1 g3=250",
       ""},
      {{{op::position_get_y, H::reg(0), 300}}, true, "",
       "SCRIPT ERROR: Invalid Register ID: 300\n- Test Block (line 0, opcode 727, modifier 0x0)\n"},
      {{{op::get_distance_between_positions, H::reg(0), 1, -1}}, true, "",
       "SCRIPT ERROR: Invalid Register ID: -1\n- Test Block (line 0, opcode 710, modifier 0x0)\n"},
  };
  for (const Case& c : cases) expectTheSameThroughTheFrame(c.block, c.returns, c.state, c.console, H::text(c.block));
}

// Runs the block with and without hooks on the given opcodes, from
// register 5 at 10, and expects the same result, state and console from
// both.
void expectSameWithAndWithoutHooks(const std::vector<std::vector<int64_t>>& block,
                                   const std::vector<int32_t>& hooked, const std::string& name) {
  const TwoRuns runs = runWithAndWithoutHooks(block, hooked, [] { gRegisters[5] = 10; });
  EXPECT_EQ(runs.returned[0], runs.returned[1]) << name;
  EXPECT_EQ(runs.seen[0], runs.seen[1]) << name;
  EXPECT_EQ(runs.printed[0], runs.printed[1]) << name;
}

// A sound statement of an operation with shaped forms takes the form made
// for the shapes of its operands 1 and 2; an operand of any other kind (a
// global variable, a text) takes the form that decodes it.
TEST(DirectForms, SoundStatementsTakeTheShapedFormOfTheirOperands) {
  ScriptHarness h;
  const int64_t kinds[] = {7, H::reg(3), H::local(4), H::global(5)};
  int32_t read = 0;
  const DirectHandler direct = directHandler(op::val_add, read);
  ASSERT_NE(direct, nullptr);
  std::vector<DirectHandler> taken;
  for (const int64_t first : kinds) {
    for (const int64_t second : kinds) {
      const int64_t operands[] = {first, second};
      taken.push_back(directOrPlainHandler(op::val_add, operands, 2));
      EXPECT_NE(taken.back(), direct) << first << " " << second;
    }
  }
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(std::unique(taken.begin(), taken.end()), taken.end());
  // An operation without shaped forms keeps its direct form.
  const int64_t operands[] = {H::reg(3), H::local(4)};
  EXPECT_EQ(directOrPlainHandler(op::val_div, operands, 2), directHandler(op::val_div, read));
}

// Every shaped operation with every kind of operand 1 and 2 gives what its
// handler gives through the frame.
TEST(DirectForms, ShapedFormsGiveWhatTheirHandlersGive) {
  const int64_t kinds[] = {-3, 11, H::reg(3), H::local(4), H::global(5), makeOperand(kTagString, 6)};
  const int32_t opcodes[] = {op::val_add, op::val_sub, op::val_mul, op::val_mod, op::val_clamp,
                             op::assign,  op::ge,      op::eq,      op::gt};
  for (const int32_t opcode : opcodes) {
    for (const int64_t first : kinds) {
      for (const int64_t second : kinds) {
        const std::vector<std::vector<int64_t>> block = {
            {op::assign, H::reg(3), 40},
            {op::assign, H::local(4), -9},
            {op::assign, H::global(5), 1000007},
            {op::try_begin},
            {opcode, first, second, H::reg(5)},
            {op::assign, H::reg(20), 1},
            {op::try_end},
            {op::assign, H::reg(21), H::local(4)}};
        expectSameWithAndWithoutHooks(block, {opcode},
                                      std::to_string(opcode) + " " + std::to_string(first) + " " +
                                          std::to_string(second));
      }
    }
  }
}

// A range loop whose body is only direct forms runs as the statement loop
// runs it: the same visits, failures, reports at the same lines, bounds read
// at every step.
TEST(DirectForms, ALoopOfDirectFormsRunsAsTheStatementLoopDoes) {
  struct Case {
    const char* name;
    std::vector<std::vector<int64_t>> block;
    std::vector<int32_t> body;
    const char* state;
  };
  const Case cases[] = {
      {"sum", {{op::try_for_range, H::local(0), 0, 10}, {op::val_add, H::reg(0), H::local(0)}, {op::try_end},
               {op::assign, H::reg(1), H::local(0)}},
       {op::val_add}, "r0=45 r1=9 r5=10"},
      {"a failure goes on with the next value",
       {{op::try_for_range, H::reg(1), 0, 6}, {op::ge, H::reg(1), 3}, {op::val_add, H::reg(0), H::reg(1)},
        {op::try_end}},
       {op::ge, op::val_add}, "r0=12 r1=5 r5=10"},
      {"the end is read at every step",
       {{op::try_for_range, H::reg(1), 0, H::reg(5)}, {op::val_sub, H::reg(5), 1}, {op::val_add, H::reg(0), 1},
        {op::try_end}},
       {op::val_sub, op::val_add}, "r0=5 r1=4 r5=5"},
      {"the variable changed in the body is set again from the frame",
       {{op::try_for_range, H::reg(1), 0, 3}, {op::val_add, H::reg(0), H::reg(1)}, {op::assign, H::reg(1), 100},
        {op::try_end}},
       {op::val_add, op::assign}, "r0=3 r1=100 r5=10"},
      {"reports at the body's lines",
       {{op::assign, H::reg(0), 1}, {op::try_for_range, H::reg(1), 0, 2}, {op::val_mod, H::reg(0), 0},
        {op::val_div, H::reg(2), 0}, {op::try_end}},
       {op::val_mod, op::val_div}, "r0=1 r1=1 r2=40000000 r5=10"},
      {"an end out of range is reported at the try_end",
       {{op::try_for_range, H::reg(1), -2, H::reg(300)}, {op::val_add, H::reg(0), 1}, {op::try_end}},
       {op::val_add}, "r0=2 r1=-1 r5=10"},
      {"the top of the 32-bit range",
       {{op::try_for_range, H::reg(1), 2147483645, 4294967296}, {op::val_add, H::reg(0), 1}, {op::try_end}},
       {op::val_add}, "r0=3 r1=2147483647 r5=10"},
      {"inside a loop of the statement loop",
       {{op::try_for_range, H::local(0), 0, 3},
        {op::try_for_range, H::reg(1), 0, H::local(0)},
        {op::val_add, H::reg(0), H::reg(1)},
        {op::try_end},
        {op::try_begin},
        {op::eq, H::local(0), 1},
        {op::val_mul, H::reg(0), 10},
        {op::try_end},
        {op::try_end}},
       {op::val_add, op::eq, op::val_mul}, "r0=1 r1=1 r5=10"},
      {"a satisfied or-chain before an empty loop",
       {{H::orNext(op::eq), 1, 1}, {op::try_for_range, H::reg(1), 0, 3}, {op::try_end},
        {op::val_add, H::reg(0), 1}},
       {op::val_add}, "r1=2 r5=10"},
  };
  for (const Case& c : cases) {
    expectSameWithAndWithoutHooks(c.block, c.body, c.name);
    ScriptHarness h;
    gRegisters[5] = 10;
    h.runText(H::text(c.block));
    EXPECT_EQ(H::state(), c.state) << c.name;
  }
}

// A hook installed by a statement of a loop body is seen at the next
// statement, in this iteration and the later ones.
int32_t sHookCalls = 0;
bool countOperation(int32_t, int32_t, const int32_t*, const int64_t*, bool&, bool&, int64_t&) {
  ++sHookCalls;
  return true;
}
// A probe that installs a hook on opcode Hooked, in either form, from its
// From-th run on (counted from its installation).
int32_t sProbeRuns = 0;
template <int32_t Hooked, int32_t From>
void runHookingProbe() {
  if (++sProbeRuns >= From) gOperationHooks[Hooked] = 1;
}
template <int32_t Hooked, int32_t From>
bool hookingProbe(const int64_t*, int64_t*) {
  runHookingProbe<Hooked, From>();
  return true;
}
template <int32_t Hooked, int32_t From>
void hookingProbeFrame(OperationFrame&) {
  runHookingProbe<Hooked, From>();
}
template <int32_t Hooked, int32_t From>
void installHookingProbe() {
  static constexpr OperationRow rows[] = {{op::test_probe_c, hookingProbeFrame<Hooked, From>}};
  static constexpr DirectRow forms[] = {{op::test_probe_c, hookingProbe<Hooked, From>, 0}};
  installOperationFamily("test operations", rows);
  installDirectForms(forms);
  sProbeRuns = 0;
}

TEST(DirectForms, AHookInstalledInALoopBodyIsSeenAtTheNextStatement) {
  ScriptHarness h;
  installHookingProbe<op::val_add, 1>();
  const OperationHookCall savedCall = gOperationHookCall;
  gOperationHookCall = countOperation;
  sHookCalls = 0;
  EXPECT_TRUE(h.runText(H::text({{op::try_for_range, H::local(0), 0, 4},
                                 {op::test_probe_c},
                                 {op::val_add, H::reg(0), H::local(0)},
                                 {op::try_end}})));
  gOperationHooks[op::val_add] = kNoOperationHook;
  EXPECT_EQ(sHookCalls, 4);
  EXPECT_EQ(gRegisters[0], 6);

  // The rest of the body takes quiet forms, which install no hook: a body
  // with a statement that can install one is still checked per statement,
  // and sees the hook it installs in the loop's second pass at once.
  installHookingProbe<op::position_move_x, 2>();
  sHookCalls = 0;
  EXPECT_TRUE(h.runText(H::text({{op::try_for_range, H::local(0), 0, 4},
                                 {op::position_get_x, H::reg(0), 1},
                                 {op::test_probe_c},
                                 {op::position_move_x, 1, 100, 1},
                                 {op::position_get_x, H::reg(1), 1},
                                 {op::try_end}})));
  gOperationHooks[op::position_move_x] = kNoOperationHook;
  EXPECT_EQ(sHookCalls, 3);
  EXPECT_EQ(gRegisters[0], 300);
  EXPECT_EQ(gRegisters[1], 400);

  // A body of quiet forms only sees a hook installed before the loop at
  // every statement it hooks.
  gOperationHooks[op::position_move_x] = 1;
  sHookCalls = 0;
  EXPECT_TRUE(h.runText(H::text({{op::try_for_range, H::local(0), 0, 4},
                                 {op::position_move_x, 1, 100, 1},
                                 {op::position_get_x, H::reg(2), 1},
                                 {op::try_end}})));
  gOperationHooks[op::position_move_x] = kNoOperationHook;
  gOperationHookCall = savedCall;
  EXPECT_EQ(sHookCalls, 4);
  EXPECT_EQ(gRegisters[2], 800);
}

// A position statement whose register ids are plain numbers in range (and
// whose store, if it has one, goes to a register or a local) takes its quiet
// form; any other takes the form that checks its ids.
TEST(DirectForms, PositionStatementsWithIdsInRangeTakeTheQuietForm) {
  ScriptHarness h;
  struct Case {
    int32_t opcode;
    std::vector<int64_t> operands;
    bool quiet;
  };
  const Case cases[] = {
      {op::position_move_x, {1, 100, 0}, true},
      {op::position_move_z, {127, -5, 1}, true},
      {op::position_move_x, {0, 100, 0}, true},
      {op::position_move_x, {128, 100, 0}, false},
      {op::position_move_y, {-1, 100, 0}, false},
      {op::position_move_x, {H::reg(1), 100, 0}, false},
      {op::position_move_x, {1, H::reg(1), 0}, false},
      {op::position_rotate_x, {1, 30, 0}, true},
      {op::position_rotate_y, {4294967297, 30, 0}, false},
      {op::position_get_x, {H::reg(0), 1}, true},
      {op::position_get_y, {H::local(3), 127}, true},
      {op::position_get_z, {H::global(3), 1}, false},
      {op::position_get_x, {H::reg(0), 128}, false},
      {op::position_get_x, {H::reg(0), H::local(1)}, false},
      {op::get_distance_between_positions, {H::reg(1), 1, 2}, true},
      {op::get_distance_between_positions, {H::local(1), 0, 127}, true},
      {op::get_distance_between_positions, {H::reg(1), 1, 200}, false},
      {op::get_distance_between_positions, {H::reg(1), -3, 2}, false},
      {op::get_distance_between_positions, {7, 1, 2}, false},
  };
  for (const Case& c : cases) {
    bool quiet = !c.quiet;
    const DirectHandler form =
        directOrPlainHandler(c.opcode, c.operands.data(), static_cast<int32_t>(c.operands.size()), &quiet);
    EXPECT_NE(form, nullptr) << c.opcode << " " << c.operands[0];
    EXPECT_EQ(quiet, c.quiet) << c.opcode << " " << c.operands[0] << " " << c.operands[1];
  }
}

// A range loop whose body is only quiet forms runs as the statement loop
// runs it, and as a body that is checked per statement: the same positions,
// registers and reports at the same lines.
TEST(DirectForms, ALoopOfQuietFormsRunsAsTheStatementLoopDoes) {
  struct Case {
    const char* name;
    std::vector<std::vector<int64_t>> block;
    const char* registers;
    const char* console;
  };
  const Case cases[] = {
      {"move along s, turn about s, read, measure",
       {{op::try_for_range, H::local(0), 0, 4},
        {op::position_move_x, 1, 100, 0},
        {op::position_rotate_x, 1, 30, 0},
        {op::position_get_x, H::reg(0), 1},
        {op::get_distance_between_positions, H::reg(1), 1, 2},
        {op::try_end}},
       "r0=400 r1=400", ""},
      {"into locals, read back after the loop",
       {{op::try_for_range, H::reg(4), 0, 3},
        {op::position_move_y, 2, 50, 1},
        {op::position_get_y, H::local(1), 2},
        {op::get_distance_between_positions, H::local(2), 2, 1},
        {op::try_end},
        {op::assign, H::reg(0), H::local(1)},
        {op::assign, H::reg(1), H::local(2)}},
       "r0=150 r1=150 r4=2", ""},
      {"a refused id among quiet forms is reported at its line",
       {{op::try_for_range, H::local(0), 0, 2},
        {op::position_move_x, 1, 100, 1},
        {op::position_get_x, H::reg(0), 128},
        {op::position_get_x, H::reg(1), 1},
        {op::try_end}},
       "r1=200",
       "SCRIPT ERROR: Invalid Register ID: 128\n- Test Block (line 2, opcode 726, modifier 0x0)\n"
       "SCRIPT ERROR: Invalid Register ID: 128\n- Test Block (line 2, opcode 726, modifier 0x0)\n"},
      {"an end in a register that the body lowers",
       {{op::assign, H::reg(5), 1},
        {op::position_move_x, 1, 1050, 1},
        {op::try_for_range, H::local(0), 0, H::reg(5)},
        {op::position_move_x, 1, -100, 1},
        {op::position_get_x, H::reg(5), 1},
        {op::try_end}},
       "r5=-50", ""},
      {"an end out of range is reported at the try_end at every step",
       {{op::try_for_range, H::reg(1), -2, H::reg(300)},
        {op::position_move_x, 1, 100, 1},
        {op::position_get_x, H::reg(0), 1},
        {op::try_end}},
       "r0=200 r1=-1",
       "SCRIPT ERROR: Invalid Register ID: 300\n- Test Block (line 0, opcode 6, modifier 0x0)\n"
       "SCRIPT ERROR: Invalid Register ID: 300\n- Test Block (line 3, opcode 3, modifier 0x0)\n"
       "SCRIPT ERROR: Invalid Register ID: 300\n- Test Block (line 3, opcode 3, modifier 0x0)\n"},
      {"the top of the 32-bit range",
       {{op::try_for_range, H::reg(1), 2147483645, 4294967296},
        {op::position_move_x, 1, 100, 1},
        {op::position_get_x, H::reg(0), 1},
        {op::try_end}},
       "r0=300 r1=2147483647", ""},
      {"an empty range and a negative end",
       {{op::try_for_range, H::reg(1), 5, -9223372036854775807},
        {op::position_move_x, 1, 100, 1},
        {op::try_end},
        {op::try_for_range, H::reg(2), -3, -1},
        {op::position_move_x, 1, 100, 1},
        {op::position_get_x, H::reg(0), 1},
        {op::try_end}},
       "r0=200 r1=5 r2=-2", ""},
      {"an or-chain satisfied before the loop skips the first statement only",
       {{H::orNext(op::eq), 1, 1},
        {op::try_for_range, H::local(0), 0, 3},
        {op::position_move_x, 1, 100, 1},
        {op::try_end},
        {op::position_get_x, H::reg(0), 1}},
       "r0=200", ""},
  };
  for (const Case& c : cases) expectTheSameThroughTheFrame(c.block, true, c.registers, c.console, c.name);
}

// A negative stored value with a kind tag in bits 56-62 (bit 63 set).
// Read, it is a plain number; as a store target it names what its tag
// names (register 687865857 for -9151314442128982015).
int64_t taggedNegative(int32_t tag, uint32_t low) {
  return static_cast<int64_t>(static_cast<uint64_t>(makeOperand(tag, low)) | (uint64_t{1} << 63));
}

// A text probe that reads its operands as str_store_string does: string
// register i(1), checked, gets which text operand 2 names by its tag.
template <typename Frame>
void storeTextChoice(Frame& f) {
  const int32_t id = f.i(1);
  if (!checkRegisterId(id)) return;
  const int32_t tag = f.tag(2);
  const std::string kind = tag == kTagPlain ? "register" : tag == kTagQuickString ? "quick" : "string";
  gStringRegisters[id] = (kind + " " + std::to_string(f.i(2))).c_str();
}
constexpr OperationRow kTextProbeRows[] = {{op::test_probe_c, storeTextChoice<OperationFrame>}};
constexpr DirectRow kTextProbeDirectForms[] = {
    {op::test_probe_c, directForm<storeTextChoice<DirectFrame>>, 2, plainForm<storeTextChoice<PlainFrame>>}};

// Negative operands with a register, local, global or text tag in their top
// byte, in every kind of direct form (the shaped arithmetic and comparison
// forms, the plain and quiet position forms, a text reader's direct and
// plain forms): each statement gives what the frame gives, and a store
// target out of range is refused with the frame's text at its line instead
// of written through.
TEST(DirectForms, TaggedNegativeOperandsGiveWhatTheFrameGives) {
  const int64_t farRegister = -9151314442128982015;  // 0x8100000029000001
  const int64_t farLocal = -7998392938208952320;     // 0x9100000000100000
  EXPECT_EQ(farRegister, taggedNegative(kTagRegister, 0x29000001));
  EXPECT_EQ(farLocal, taggedNegative(kTagLocal, 0x100000));
  const int64_t register5 = taggedNegative(kTagRegister, 5);  // -9151314442816847867
  const int64_t local3 = taggedNegative(kTagLocal, 3);
  const int64_t global3 = taggedNegative(kTagGlobalVariable, 3);
  const int64_t quick5 = taggedNegative(kTagQuickString, 5);
  const int64_t string5 = taggedNegative(kTagString, 5);
  const int64_t register1 = taggedNegative(kTagRegister, 1);
  struct TaggedCase {
    const char* name;
    std::vector<std::vector<int64_t>> block;
    bool returns;
    const char* state;
    const char* console;
  };
  const TaggedCase cases[] = {
      // Registers and locals as store targets of the shaped forms.
      {"register out of range", {{op::val_add, farRegister, 1}, {op::assign, H::reg(1), 4}}, true, "r1=4",
       "SCRIPT ERROR: Invalid Register ID: 687865857\n- Test Block (line 0, opcode 2105, modifier 0x0)\n"},
      {"local out of range", {{op::val_add, farLocal, 1}, {op::assign, H::reg(1), 4}}, true, "r1=4",
       "SCRIPT ERROR: Invalid Local Variable ID: 1048576\n- Test Block (line 0, opcode 2105, modifier 0x0)\n"},
      {"assign and multiply into them",
       {{op::assign, farRegister, 2}, {op::val_mul, farLocal, 3}}, true, "",
       "SCRIPT ERROR: Invalid Register ID: 687865857\n- Test Block (line 0, opcode 2133, modifier 0x0)\n"
       "SCRIPT ERROR: Invalid Local Variable ID: 1048576\n- Test Block (line 1, opcode 2107, modifier 0x0)\n"},
      // In range, the store goes where the tag says; operand 1 still reads
      // as the number it is.
      {"register in range",
       {{op::assign, register5, 7}, {op::val_add, register5, 3}}, true, "r5=-9151314442816847864", ""},
      {"local and global in range",
       {{op::assign, local3, 9}, {op::assign, H::reg(0), H::local(3)}, {op::assign, global3, 8}}, true,
       "r0=9 g3=8", ""},
      {"a text tag is no lvalue", {{op::val_sub, quick5, 1}}, true, "",
       "SCRIPT ERROR: Illegal lvalue in statement\n- Test Block (line 0, opcode 2106, modifier 0x0)\n"},
      // Read, each is the number it is, with no report.
      {"read operands",
       {{op::assign, H::reg(0), farRegister}, {op::val_add, H::local(1), farLocal}, {op::eq, farRegister,
        H::reg(0)}, {op::gt, farLocal, farRegister}, {op::assign, H::reg(1), H::local(1)}},
       true, "r0=-9151314442128982015 r1=-7998392938208952320", ""},
      {"a failed comparison", {{op::ge, farLocal, 0}, {op::assign, H::reg(1), 4}}, false, "", ""},
      // Position forms: a store target, then register ids (their low 32 bits).
      {"position read into a register out of range", {{op::position_get_x, farRegister, 1}}, true, "",
       "SCRIPT ERROR: Invalid Register ID: 687865857\n- Test Block (line 0, opcode 726, modifier 0x0)\n"},
      {"position distance into a local out of range", {{op::get_distance_between_positions, farLocal, 1, 2}}, true,
       "", "SCRIPT ERROR: Invalid Local Variable ID: 1048576\n- Test Block (line 0, opcode 710, modifier 0x0)\n"},
      {"position read into a local in range",
       {{op::position_move_x, register1, 100, 0}, {op::position_get_x, local3, 1},
        {op::assign, H::reg(0), H::local(3)}},
       true, "r0=100", ""},
      {"position id out of range", {{op::position_get_x, H::reg(0), farRegister}}, true, "",
       "SCRIPT ERROR: Invalid Register ID: 687865857\n- Test Block (line 0, opcode 726, modifier 0x0)\n"},
      // Texts: operand 2 reads as a string register number.
      {"text operands",
       {{op::test_probe_c, 1, quick5}, {op::test_probe_c, 2, string5}, {op::test_probe_c, 3, H::quickStr(5)}},
       true, "s1='register 5' s2='register 5' s3='quick 5'", ""},
      {"text register out of range", {{op::test_probe_c, farRegister, 7}}, true, "",
       "SCRIPT ERROR: Invalid Register ID: 687865857\n"
       "- Test Block (line 0, opcode 2898, modifier 0x0)\n"},
  };
  for (const TaggedCase& c : cases) {
    std::vector<int32_t> hooked;
    for (const std::vector<int64_t>& st : c.block) hooked.push_back(static_cast<int32_t>(st[0]));
    const TwoRuns runs = runWithAndWithoutHooks(c.block, hooked, [] {
      installOperationFamily("test operations", kTextProbeRows);
      installDirectForms(kTextProbeDirectForms);
      gPositionRegisters[1] = gIdentityFrame;
      gPositionRegisters[2] = gIdentityFrame;
    });
    for (int pass = 0; pass < 2; ++pass) {
      std::string seen = runs.seen[pass];
      const size_t positions = seen.find("p1=");
      const size_t texts = seen.find("s1=");
      if (positions != std::string::npos) {
        seen.erase(positions, texts == std::string::npos ? std::string::npos : texts - positions);
      }
      while (!seen.empty() && seen.back() == ' ') seen.pop_back();
      EXPECT_EQ(runs.returned[pass], c.returns) << c.name << " pass " << pass;
      EXPECT_EQ(seen, c.state) << c.name << " pass " << pass;
      EXPECT_EQ(runs.printed[pass], c.console) << c.name << " pass " << pass;
    }
  }
}

}  // namespace direct_form_test
