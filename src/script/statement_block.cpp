// Reading, copying and analysing statement blocks.
#include "script/statement_block.h"

#include <algorithm>

#include "base/log.h"
#include "base/stream.h"
#include "script/control_opcodes.h"

void StatementBlock::read(Stream& stream) {
  analysed_ = false;
  localsUsed_ = 0;
  operations_.clear();
  operations_.shrink_to_fit();

  int32_t count = 0;
  stream.readInt32(count);
  if (count <= 0) return;
  // The count is not trusted for the allocation: the vector grows with what
  // the stream really holds (a text reader stops at its end, a binary reader
  // fails).
  operations_.reserve(static_cast<size_t>(std::min(count, 4096)));
  for (int32_t i = 0; i < count; ++i) {
    Operation op;
    stream.readUInt32(op.word);
    int32_t operandCount = 0;
    stream.readInt32(operandCount);
    if (operandCount < 0) operandCount = 0;
    // A statement with more than 32 operands keeps its first 32; the rest are
    // read past so that the next statement starts in the right place.
    for (int32_t k = 0; k < operandCount && stream.isOk(); ++k) {
      int64_t value = 0;
      stream.readInt64(value);
      if (k < kMaxOperands) op.operands[k] = value;
    }
    if (!stream.isOk()) break;
    op.operandCount = std::min(operandCount, kMaxOperands);
    operations_.push_back(op);
  }
}

void StatementBlock::assign(const StatementBlock& other) {
  if (&other == this) return;
  operations_ = other.operations_;
  analysed_ = other.analysed_;
  localsUsed_ = other.localsUsed_;
  name = other.name;
}

void StatementBlock::analyse() {
  if (analysed_) return;
  int32_t openers[LoopStack::kMaxFrames];
  int32_t segmentStarts[LoopStack::kMaxFrames];
  int32_t open = 0;
  const int32_t n = count();
  int32_t localsUsed = 0;

  for (int32_t i = 0; i < n; ++i) {
    Operation& op = operations_[static_cast<size_t>(i)];
    for (int32_t k = 0; k < op.operandCount; ++k) {
      const int64_t v = op.operands[k];
      if (operandTag(v) == kTagLocal) {
        const uint32_t index = static_cast<uint32_t>(v);
        if (index < static_cast<uint32_t>(kLocalCount)) {
          localsUsed = std::max(localsUsed, static_cast<int32_t>(index) + 1);
        }
      }
    }

    const int32_t opcode = op.opcode();
    if (isLoopOpener(opcode)) {
      openers[open] = i;
      segmentStarts[open] = i;
      ++open;
      if (open >= LoopStack::kMaxFrames) {
        fatalError("Amount of nested loops in %s is greater than %d", name.c_str(),
                   LoopStack::kMaxFrames);
      }
    } else if (opcode == op::else_try) {
      if (open == 0) {
        logWarningOnce("Unmatched else_try in %s, line %d", name.c_str(), i);
        continue;
      }
      for (int32_t j = segmentStarts[open - 1] + 1; j < i; ++j) {
        Operation& target = operations_[static_cast<size_t>(j)];
        if (target.jumpTarget == -1) target.jumpTarget = i;
      }
      segmentStarts[open - 1] = i;
    } else if (opcode == op::try_end) {
      if (open == 0) {
        logWarningOnce("Unmatched try_end in %s, line %d", name.c_str(), i);
        continue;
      }
      for (int32_t j = openers[open - 1]; j < i; ++j) {
        Operation& target = operations_[static_cast<size_t>(j)];
        if (target.jumpTarget == -1) target.jumpTarget = i;
      }
      --open;
    }
  }
  for (Operation& op : operations_) {
    if (op.jumpTarget == -1) op.jumpTarget = n;
  }
  localsUsed_ = localsUsed;
  analysed_ = true;
}
