// Statement blocks: a block read from any binary input, then
//  - written in the module text form and read back through the text reader
//    gives the same statements (opcode words, operand counts, operands);
//  - analysed and run against the script layer's operations.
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

#include "base/stream.h"
#include "fuzz_input.h"
#include "script/control_opcodes.h"
#include "script/opcodes.h"
#include "script/ops/families.h"
#include "script/script_error.h"
#include "script/script_state.h"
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
  block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
  return 0;
}
