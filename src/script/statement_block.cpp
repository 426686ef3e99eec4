// Reading, copying and analysing statement blocks.
#include "script/statement_block.h"

#include <algorithm>
#include <cstring>

#include "base/log.h"
#include "base/record_count.h"
#include "base/stream.h"
#include "script/control_opcodes.h"
#include "script/dispatch.h"

namespace {

// Blocks up to this many statements are read into the scratch arrays and
// copied out at their exact size; a larger one takes the larger scratch
// array itself, so that only the smaller part is ever held twice.
constexpr size_t kScratchStatements = 256;

}  // namespace

bool StatementBlock::read(Stream& stream) {
  clear();

  int32_t count = 0;
  stream.readInt32(count);
  if (count <= 0) return true;
  bool operandCountsValid = true;
  // The statements are read into scratch arrays that the thread keeps from
  // block to block: a small block then costs one allocation of its exact
  // size, instead of a reservation and a shrink. The records are kept as
  // pairs of 64-bit slots, the form they take in the block.
  thread_local statement_detail::PodArray<int64_t> tRecords;
  thread_local statement_detail::PodArray<int64_t> tOperands;
  statement_detail::PodArray<int64_t>& records = tRecords;
  statement_detail::PodArray<int64_t>& operands = tOperands;
  records.truncate(0);
  operands.truncate(0);
  // The count is not trusted for the allocation: a statement takes at least
  // two numbers of the stream, at least three bytes in a text file ("1 0 ")
  // and eight in a binary one, so no more than a third of the bytes left can
  // be statements. Beyond what is reserved the arrays grow with what the
  // stream really holds (a text reader stops at its end, a binary reader
  // fails).
  const EngineString& buffer = stream.buffer();
  const int64_t bytesLeft = std::max<int64_t>(0, int64_t{buffer.length()} - int64_t{buffer.readPos()});
  // What the block takes counts toward the tables of its file
  // (base/record_count.h): each statement its record and the handler its
  // analysis adds, each operand kept its slot. It is checked as the
  // statements are read, so that the scratch arrays never grow past what
  // the file may still take, and charged once the block is read.
  constexpr size_t kStatementTableBytes = sizeof(int64_t) * kRecordSlots + sizeof(void*);
  const size_t room = recordTableBytesLeft(stream);
  size_t taking = 0;
  const int64_t reserved =
      std::min<int64_t>({count, bytesLeft / 3 + 1, static_cast<int64_t>(room / kStatementTableBytes) + 1});
  records.reserve(static_cast<size_t>(reserved) * kRecordSlots);
  operands.reserve(static_cast<size_t>(std::min<int64_t>(reserved * 3, bytesLeft / 2 + 1)));
  for (int32_t i = 0; i < count; ++i) {
    Record record{0, 0, kRunGeneral, 0, -1, static_cast<uint32_t>(operands.size())};
    stream.readUInt32(record.word);
    int32_t operandCount = 0;
    stream.readInt32(operandCount);
    if (operandCount < 0) {
      operandCount = 0;
      operandCountsValid = false;
    }
    // A statement with more than 32 operands keeps its first 32; the rest are
    // read past so that the next statement starts in the right place.
    const size_t first = operands.size();
    for (int32_t k = 0; k < operandCount && stream.isOk(); ++k) {
      int64_t value = 0;
      stream.readInt64(value);
      if (k < kMaxOperands) operands.push(value);
    }
    if (!stream.isOk()) {
      operands.truncate(first);
      break;
    }
    record.operandCount = static_cast<int16_t>(std::min(operandCount, kMaxOperands));
    taking += kStatementTableBytes + sizeof(int64_t) * static_cast<size_t>(record.operandCount);
    if (taking > room) chargeRecordTableBytes(stream, count, taking);
    const size_t at = records.size();
    records.grow(at + kRecordSlots);
    std::memcpy(static_cast<void*>(records.data() + at), &record, sizeof record);
  }
  const size_t recordSlots = records.size();
  const size_t operandSlots = operands.size();
  const size_t statements = recordSlots / kRecordSlots;
  if (statements <= kScratchStatements && operandSlots <= kScratchStatements * kMaxOperands) {
    storage_.setSizeExact(recordSlots + operandSlots);
    if (recordSlots > 0) std::memcpy(static_cast<void*>(storage_.data()), records.data(), recordSlots * sizeof(int64_t));
    if (operandSlots > 0) {
      std::memcpy(static_cast<void*>(storage_.data() + recordSlots), operands.data(), operandSlots * sizeof(int64_t));
    }
    // A hostile count may have reserved far more than was read.
    if (records.capacity() > kScratchStatements * kRecordSlots) records.release();
    if (operands.capacity() > kScratchStatements * kMaxOperands) operands.release();
  } else if (recordSlots >= operandSlots) {
    // The records' array becomes the block's; the operands follow them.
    storage_ = std::move(records);
    storage_.grow(recordSlots + operandSlots);
    if (operandSlots > 0) {
      std::memcpy(static_cast<void*>(storage_.data() + recordSlots), operands.data(), operandSlots * sizeof(int64_t));
    }
    operands.release();
    storage_.shrink();
  } else {
    // The operands' array becomes the block's, the records moved in front.
    storage_ = std::move(operands);
    storage_.grow(recordSlots + operandSlots);
    std::memmove(static_cast<void*>(storage_.data() + recordSlots), storage_.data(), operandSlots * sizeof(int64_t));
    if (recordSlots > 0) std::memcpy(static_cast<void*>(storage_.data()), records.data(), recordSlots * sizeof(int64_t));
    records.release();
    storage_.shrink();
  }
  count_ = static_cast<int32_t>(statements);
  recordCapacity_ = count_;
  if (taking > 0) chargeRecordTableBytes(stream, count, taking);
  return operandCountsValid;
}

void StatementBlock::assign(const StatementBlock& other) {
  if (&other == this) return;
  storage_.copyFrom(other.storage_);
  count_ = other.count_;
  recordCapacity_ = other.recordCapacity_;
  handlers_.copyFrom(other.handlers_);
  handlerGeneration_ = other.handlerGeneration_;
  analysed_ = other.analysed_;
  localsUsed_ = other.localsUsed_;
  name = other.name;
}

void StatementBlock::append(uint32_t word, const int64_t* operands, int32_t operandCount) {
  const int32_t kept = std::clamp(operandCount, 0, kMaxOperands);
  const size_t operandsHeld = this->operandCount();
  if (count_ == recordCapacity_) {
    // Room for twice the records: the operands move up behind it.
    const int32_t capacity = recordCapacity_ < 4 ? 4 : recordCapacity_ * 2;
    const size_t oldSlots = static_cast<size_t>(recordCapacity_) * kRecordSlots;
    const size_t newSlots = static_cast<size_t>(capacity) * kRecordSlots;
    storage_.grow(newSlots + operandsHeld);
    if (operandsHeld > 0) {
      std::memmove(static_cast<void*>(storage_.data() + newSlots), storage_.data() + oldSlots,
                   operandsHeld * sizeof(int64_t));
    }
    recordCapacity_ = capacity;
  }
  records()[count_] = Record{word, static_cast<int16_t>(kept), kRunGeneral, 0, -1,
                              static_cast<uint32_t>(operandsHeld)};
  for (int32_t k = 0; k < kept; ++k) storage_.push(operands[k]);
  ++count_;
  // The jump targets are set again by the next analysis.
  if (analysed_) {
    Record* const all = records();
    for (int32_t i = 0; i < count_; ++i) all[i].jumpTarget = -1;
    analysed_ = false;
  }
  handlers_.release();
  handlerGeneration_ = 0;
}

void StatementBlock::clear() {
  storage_.release();
  count_ = 0;
  recordCapacity_ = 0;
  handlers_.release();
  handlerGeneration_ = 0;
  analysed_ = false;
  localsUsed_ = 0;
}

void StatementBlock::analyse() {
  const bool decoded = handlerGeneration_ != gHandlerGeneration;
  if (decoded) decodeHandlers();
  if (analysed_) {
    if (decoded) markLeanRanges();
    return;
  }
  int32_t openers[LoopStack::kMaxFrames];
  int32_t segmentStarts[LoopStack::kMaxFrames];
  int32_t open = 0;
  const int32_t n = count();
  int32_t localsUsed = 0;

  for (int32_t i = 0; i < n; ++i) {
    const Operation op = operation(i);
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
        Record& target = records()[j];
        if (target.jumpTarget == -1) target.jumpTarget = i;
      }
      segmentStarts[open - 1] = i;
    } else if (opcode == op::try_end) {
      if (open == 0) {
        logWarningOnce("Unmatched try_end in %s, line %d", name.c_str(), i);
        continue;
      }
      for (int32_t j = openers[open - 1]; j < i; ++j) {
        Record& target = records()[j];
        if (target.jumpTarget == -1) target.jumpTarget = i;
      }
      --open;
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    Record& record = records()[i];
    if (record.jumpTarget == -1) record.jumpTarget = n;
  }
  localsUsed_ = localsUsed;
  analysed_ = true;
  markLeanRanges();
}

void StatementBlock::markLeanRanges() {
  Record* const all = records();
  const int32_t n = count();
  for (int32_t i = 0; i < n; ++i) all[i].marks &= kQuiet;
  for (int32_t i = 0; i < n; ++i) {
    if (all[i].word != op::try_for_range) continue;
    const int32_t end = all[i].jumpTarget;
    if (end <= i || end >= n || all[end].word != op::try_end) continue;
    int32_t k = i + 1;
    bool quiet = true;
    for (; k < end && all[k].kind == kRunDirect; ++k) quiet = quiet && (all[k].marks & kQuiet) != 0;
    if (k == end) all[end].marks |= quiet ? kLeanRange | kQuietBody : kLeanRange;
  }
}

namespace {

// How the runner takes a statement that has no handler of its own: the
// order of these tests is the runner's.
StatementBlock::RunKind controlKind(uint32_t word) {
  const uint32_t opcode = word & Operation::kOpcodeMask;
  if (word == op::try_end) return StatementBlock::kRunTryEnd;
  if (opcode >= static_cast<uint32_t>(kFirstOperationOpcode)) return StatementBlock::kRunGeneral;
  if (opcode == op::call_script) return StatementBlock::kRunCallScript;
  if (opcode >= static_cast<uint32_t>(op::store_script_param_1)) return StatementBlock::kRunScriptParam;
  switch (word) {
    case op::try_begin:
      return StatementBlock::kRunTryBegin;
    case op::else_try:
      return StatementBlock::kRunElseTry;
    case op::break_loop:
    case op::continue_loop:
      return StatementBlock::kRunBreakOrContinue;
    default:
      return StatementBlock::kRunLoopOpener;
  }
}

}  // namespace

void StatementBlock::decodeHandlers() {
  const size_t n = static_cast<size_t>(count_);
  if (handlers_.size() != n) handlers_.setSizeExact(n);
  Record* const all = records();
  const int64_t* const stored = operands();
  for (size_t i = 0; i < n; ++i) {
    Record& record = all[i];
    DecodedHandler& decoded = handlers_[i];
    decoded.frame = nullptr;
    record.marks = 0;
    const OperationHandler handler = decodedHandler(record.word);
    if (handler == nullptr) {
      record.kind = controlKind(record.word);
      continue;
    }
    // An out-of-range register or local id fails when the statement runs,
    // with its report, which the frame's filling makes: such a statement
    // keeps the frame.
    const int64_t* const values = stored + record.firstOperand;
    bool sound = true;
    for (int32_t k = 0; k < record.operandCount; ++k) sound = sound && Operation::isSoundOperand(values[k]);
    int32_t operandsRead = 0;
    const DirectHandler direct = directHandler(static_cast<int32_t>(record.word & Operation::kOpcodeMask),
                                               operandsRead);
    if (direct != nullptr && sound && record.operandCount >= operandsRead) {
      record.kind = kRunDirect;
      bool quiet = false;
      decoded.direct = directOrPlainHandler(static_cast<int32_t>(record.word & Operation::kOpcodeMask), values,
                                            record.operandCount, &quiet);
      if (quiet) record.marks = kQuiet;
    } else {
      record.kind = kRunHandler;
      decoded.frame = handler;
    }
  }
  handlerGeneration_ = gHandlerGeneration;
}
