// Statement blocks: a block read from any binary input, then
//  - written in the module text form and read back through the text reader
//    gives the same statements (opcode words, operand counts, operands);
//  - analysed and run against the script layer's operations;
//  - when its operations change nothing but script state, run again with a
//    hook on every opcode that lets each operation run (so every statement
//    goes through the dispatcher's frame rather than a direct form) leaves
//    the same result and script state;
//  - when it is a straight line of assign, val_add, val_sub, val_mul, ge, eq
//    and gt on registers and numbers, leaves the registers and result of an
//    evaluation written here.
// Before the run the block is bounded: range loops get constant bounds of at
// most 8 steps and loops nest at most 4 deep, so every run ends quickly.
// Statement words that the runner refuses as a fatal "Unrecognized loop
// opcode" (a module error that stops the server with its message by design)
// become try_end.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/stream.h"
#include "fuzz_input.h"
#include "platform/process.h"
#include "script/control_opcodes.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/ops/families.h"
#include "script/registers.h"
#include "script/script_error.h"
#include "script/script_hooks.h"
#include "script/script_state.h"
#include "script/state_dump.h"
#include "script/statement_block.h"
#include "settings/config.h"

namespace {

std::string moduleText(const StatementBlock& block) {
  std::ostringstream out;
  out << block.count();
  for (int32_t i = 0; i < block.count(); ++i) {
    const Operation op = block.operation(i);
    out << ' ' << op.word << ' ' << op.operandCount;
    for (int32_t k = 0; k < op.operandCount; ++k) out << ' ' << op.operands[k];
  }
  out << '\n';
  return out.str();
}

bool sameStatements(const StatementBlock& a, const StatementBlock& b) {
  if (a.count() != b.count()) return false;
  for (int32_t i = 0; i < a.count(); ++i) {
    const Operation x = a.operation(i);
    const Operation y = b.operation(i);
    if (x.word != y.word || x.operandCount != y.operandCount) return false;
    for (int32_t k = 0; k < x.operandCount; ++k)
      if (x.operands[k] != y.operands[k]) return false;
  }
  return true;
}

bool runnerHandles(uint32_t word) {
  return isLoopOpener(static_cast<int32_t>(word)) || word == op::try_end || word == op::else_try ||
         word == op::break_loop || word == op::continue_loop;
}

// Bounds the block for a quick run (rebuilding it); false when loops nest
// too deep.
bool bound(StatementBlock& block) {
  StatementBlock bounded;
  bounded.name = block.name;
  int32_t open = 0;
  for (int32_t i = 0; i < block.count(); ++i) {
    const Operation op = block.operation(i);
    uint32_t word = op.word;
    int64_t operands[kMaxOperands] = {};
    for (int32_t k = 0; k < op.operandCount; ++k) operands[k] = op.operands[k];
    int32_t operandCount = op.operandCount;
    const uint32_t opcode = word & Operation::kOpcodeMask;
    if (opcode < static_cast<uint32_t>(kFirstOperationOpcode) && opcode != op::call_script &&
        opcode < static_cast<uint32_t>(op::store_script_param_1) && !runnerHandles(word)) {
      word = op::try_end;
    }
    if (word == op::try_for_range || word == op::try_for_range_backwards) {
      if (operandCount < 3) operandCount = 3;
      operands[1] = operands[1] & 7;
      operands[2] = operands[2] & 7;
    }
    if (isLoopOpener(static_cast<int32_t>(word))) {
      if (++open > 4) return false;
    } else if (word == op::try_end && open > 0) {
      --open;
    }
    bounded.append(word, operands, operandCount);
  }
  block = std::move(bounded);
  return true;
}

// Whether every operation of the block changes script state only (its
// family is one of those below), so that two runs from the same state and
// seed must agree.
bool onlyScriptState(const StatementBlock& block) {
  for (int32_t i = 0; i < block.count(); ++i) {
    const int32_t opcode = block.operation(i).opcode();
    if (opcode < kFirstOperationOpcode) continue;
    const std::string_view family = operationFamilyOf(opcode);
    if (family != "integer arithmetic" && family != "comparisons and general conditions" &&
        family != "position registers" && family != "fixed answers" && family != "bitwise" &&
        family != "fixed-point math") {
      return false;
    }
  }
  return true;
}

struct RunResult {
  bool result;
  std::vector<std::string> state;
};

RunResult runFromCleanState(StatementBlock& block) {
  resetScriptState();
  platform::cSrand(1);
  const bool result = block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
  return {result, describeScriptState()};
}

bool letOperationRun(int32_t, int32_t, const int32_t*, const int64_t*, bool&, bool&, int64_t&) { return true; }

// The block run with a hook on every opcode that lets the operation run.
RunResult runThroughFrames(StatementBlock& block) {
  const OperationHookCall savedCall = gOperationHookCall;
  const auto savedHooks = gOperationHooks;
  gOperationHookCall = letOperationRun;
  gOperationHooks.fill(1);
  RunResult run = runFromCleanState(block);
  gOperationHooks = savedHooks;
  gOperationHookCall = savedCall;
  return run;
}

// The straight-line evaluation: false when the block holds anything else.
bool evaluateStraightLine(const StatementBlock& block, int64_t (&registers)[kRegisterCount], bool& result) {
  for (int64_t& r : registers) r = 0;
  result = true;
  for (int32_t i = 0; i < block.count(); ++i) {
    const Operation op = block.operation(i);
    int64_t values[2] = {0, 0};
    for (int32_t k = 0; k < 2 && k < op.operandCount; ++k) {
      const int64_t v = op.operands[k];
      if (v < (int64_t{1} << 56)) {
        values[k] = v;
      } else if ((v >> 56) == kTagRegister && static_cast<uint32_t>(v) < 128u) {
        values[k] = registers[static_cast<uint32_t>(v)];
      } else {
        return false;
      }
    }
    const uint64_t a = static_cast<uint64_t>(values[0]);
    const uint64_t b = static_cast<uint64_t>(values[1]);
    int64_t stored = 0;
    switch (op.word) {
      case op::ge:
      case op::eq:
      case op::gt: {
        const bool holds = op.word == op::ge   ? values[0] >= values[1]
                           : op.word == op::eq ? values[0] == values[1]
                                               : values[0] > values[1];
        if (!holds) {
          result = false;
          return true;
        }
        continue;
      }
      case op::assign:
        stored = values[1];
        break;
      case op::val_add:
        stored = static_cast<int64_t>(a + b);
        break;
      case op::val_sub:
        stored = static_cast<int64_t>(a - b);
        break;
      case op::val_mul:
        stored = static_cast<int64_t>(a * b);
        break;
      default:
        return false;
    }
    const int64_t target = op.operandCount > 0 ? op.operands[0] : 0;
    if (target < (int64_t{1} << 56) || (target >> 56) != kTagRegister || static_cast<uint32_t>(target) >= 128u) {
      return false;
    }
    registers[static_cast<uint32_t>(target)] = stored;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = [] {
    installScriptOperationFamilies();
    return true;
  }();
  (void)installed;
  resetScriptState();
  bSuppressScriptErrors = true;

  const std::string binaryPath = fuzz::writeInput("block.bin", fuzz::asText(data, size));
  BinaryReader binary;
  fuzz::require(binary.open(EngineString(binaryPath.c_str())), "a readable file opens");
  StatementBlock block;
  block.read(binary);
  block.name = "Fuzz Block";

  const std::string textPath = fuzz::writeInput("block.txt", moduleText(block));
  TextReader text;
  fuzz::require(text.open(EngineString(textPath.c_str())), "the text form opens");
  StatementBlock again;
  again.read(text);
  fuzz::require(sameStatements(block, again), "the text form reads back the same statements");

  if (!bound(block)) return 0;
  block.analyse();
  for (int32_t i = 0; i < block.count(); ++i) {
    const int32_t target = block.operation(i).jumpTarget;
    fuzz::require(target >= 0 && target <= block.count(), "jump targets stay inside the block");
  }
  const RunResult run = runFromCleanState(block);

  if (onlyScriptState(block)) {
    const RunResult framed = runThroughFrames(block);
    fuzz::require(framed.result == run.result && framed.state == run.state,
                  "the frame and the direct forms leave the same result and state");
  }
  int64_t registers[kRegisterCount];
  bool result = true;
  if (evaluateStraightLine(block, registers, result)) {
    resetScriptState();
    const bool ran = block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
    fuzz::require(ran == result, "a straight line gives the result evaluated here");
    for (int32_t r = 0; r < kRegisterCount; ++r) {
      fuzz::require(gRegisters[r] == registers[r], "a straight line leaves the registers evaluated here");
    }
  }
  return 0;
}
