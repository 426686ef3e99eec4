// The body of Operation::execute, inline so that the runner's statement loop
// runs operations without a call into the dispatcher. Only the runner and
// the dispatcher include this.
#pragma once

#include <cstddef>
#include <new>

#include "script/dispatch.h"
#include "script/script_error.h"
#include "script/script_hooks.h"

namespace dispatch_detail {

// One table for both opcode ranges, indexed by the opcode itself: the
// standard operations at 30-2767, the extension operations at 2800-5202.
// Null entries: the opcode has no handler (the opcodes between and below
// the two ranges never have one).
inline constexpr int32_t kHandlerCount = kLastExtensionOpcode + 1;
extern OperationHandler gHandlers[kHandlerCount];
extern DirectHandler gDirectHandlers[kHandlerCount];
extern uint8_t gDirectOperandsRead[kHandlerCount];

// Calls the Lua operation hook of the frame's opcode; false when the hook
// says the operation does not run. Without a hook call installed the
// operation runs unchanged.
bool runOperationHook(OperationFrame& frame, int32_t reference);

// Sets values[count, filled) of the frame to 0. The usual gap of a few
// entries is cleared by four straight stores rather than a call.
[[gnu::always_inline]] inline void clearOperandsFrom(OperationFrame& frame, int32_t count) {
  int64_t* const tail = frame.values + count;
  if (count <= kMaxOperands - 4 && frame.filled - count <= 4) {
    // Entries past filled are 0 already, so clearing them is harmless.
    tail[0] = 0;
    tail[1] = 0;
    tail[2] = 0;
    tail[3] = 0;
  } else {
    for (int32_t k = count; k < frame.filled; ++k) frame.values[k] = 0;
  }
}

// values[k] = the value of stored operand operands[k].
[[gnu::always_inline]] inline void evaluateOperandInto(int64_t* values, const int64_t* locals,
                                                       const int64_t* operands, int32_t k) {
  int32_t tag;
  values[k] = Operation::evaluateValue(locals, operands[k], tag);
}

// Fills the frame for the statement: the statement, a true condition and the
// values of its operands. Operands the statement lacks read as 0: only the
// entries an earlier statement with more operands filled need clearing.
[[gnu::always_inline]] inline void fillFrame(const Operation& op, OperationFrame& frame) {
  const int64_t* const locals = frame.locals;
  frame.operation = &op;
  frame.condition = true;
  const int32_t count = op.operandCount;
  frame.operandCount = count;
  const int64_t* const operands = op.operands;
  int64_t* const values = frame.values;
  // Statements of up to four operands, nearly all of them, without the
  // loop's counting.
  switch (count) {
    case 4:
      evaluateOperandInto(values, locals, operands, 3);
      [[fallthrough]];
    case 3:
      evaluateOperandInto(values, locals, operands, 2);
      [[fallthrough]];
    case 2:
      evaluateOperandInto(values, locals, operands, 1);
      [[fallthrough]];
    case 1:
      evaluateOperandInto(values, locals, operands, 0);
      [[fallthrough]];
    case 0:
      break;
    default:
      for (int32_t k = 0; k < count; ++k) evaluateOperandInto(values, locals, operands, k);
      break;
  }
  if (frame.filled > count) [[unlikely]] clearOperandsFrom(frame, count);
  frame.filled = count;
}

}  // namespace dispatch_detail

// Runs the statement with the frame, whose locals and eventId the caller has
// set; the rest of the frame is filled here.
[[gnu::always_inline]] inline bool executeOperation(const Operation& op, OperationFrame& frame,
                                                    bool hookOff) {
  using namespace dispatch_detail;
  const uint32_t w = op.word;
  gScriptErrorFlag = false;
  if (gOrChainSatisfied) [[unlikely]] {
    // The chain has already succeeded; its last member (the one without the
    // bit) ends it.
    if ((w & Operation::kThisOrNext) == 0) gOrChainSatisfied = false;
    return true;
  }

  fillFrame(op, frame);

  const int32_t opcode = static_cast<int32_t>(w & Operation::kOpcodeMask);
  // The hook table covers the handler table: an opcode inside both needs
  // one range check.
  static_assert(kHandlerCount <= kOperationHookCount);
  OperationHandler handler = nullptr;
  if (static_cast<uint32_t>(opcode) < static_cast<uint32_t>(kHandlerCount)) [[likely]] {
    if (!hookOff) {
      const int32_t reference = gOperationHooks[static_cast<size_t>(opcode)];
      if (reference != kNoOperationHook) [[unlikely]] {
        if (!runOperationHook(frame, reference)) return false;
      }
    }
    handler = gHandlers[opcode];
  } else if (!hookOff && opcode < kOperationHookCount) {
    const int32_t reference = gOperationHooks[static_cast<size_t>(opcode)];
    if (reference != kNoOperationHook) [[unlikely]] {
      if (!runOperationHook(frame, reference)) return false;
    }
  }

  bool condition;
  if (handler != nullptr) [[likely]] {
    try {
      handler(frame);
    } catch (const std::bad_alloc&) {
      reportScriptMemoryRefusal();
    }
    condition = frame.condition;
  } else {
    // always_fail and opcodes without a handler.
    condition = executeExtension(frame);
  }

  // Most statements are neither negated nor in an or-chain.
  if ((w & (Operation::kNegate | Operation::kThisOrNext)) == 0) [[likely]] return condition;
  if (w & Operation::kNegate) condition = !condition;
  if (condition) {
    if (w & Operation::kThisOrNext) gOrChainSatisfied = true;
    return true;
  }
  return (w & Operation::kThisOrNext) != 0;
}

// The runner's form for a statement whose handler the block has decoded (a
// non-null StatementBlock::analyse entry): the opcode lies in the handler
// table and the statement is neither negated nor an or-chain member, so
// only the Lua operation hook is looked up and the handler's condition is
// the result.
[[gnu::always_inline]] inline bool executeDecodedOperation(const Operation& op,
                                                           OperationHandler handler,
                                                           OperationFrame& frame) {
  using namespace dispatch_detail;
  gScriptErrorFlag = false;
  if (gOrChainSatisfied) [[unlikely]] {
    // The last member of a chain: the chain has succeeded, and ends here.
    gOrChainSatisfied = false;
    return true;
  }

  fillFrame(op, frame);

  const int32_t reference = gOperationHooks[op.word & Operation::kOpcodeMask];
  if (reference != kNoOperationHook) [[unlikely]] {
    if (!runOperationHook(frame, reference)) return false;
  }
  try {
    handler(frame);
  } catch (const std::bad_alloc&) {
    reportScriptMemoryRefusal();
  }
  return frame.condition;
}
