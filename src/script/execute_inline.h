// The body of Operation::execute, inline so that the runner's statement loop
// runs operations without a call into the dispatcher. Only the runner and
// the dispatcher include this.
#pragma once

#include <cstddef>

#include "script/dispatch.h"
#include "script/script_error.h"
#include "script/script_hooks.h"

namespace dispatch_detail {

inline constexpr int32_t kStandardCount = kLastStandardOpcode - kFirstStandardOpcode + 1;
inline constexpr int32_t kExtensionCount = kLastExtensionOpcode - kFirstExtensionOpcode + 1;

// Null entries: the opcode has no handler in that table.
extern OperationHandler gStandard[kStandardCount];
extern OperationHandler gExtension[kExtensionCount];

// Calls the Lua operation hook of the frame's opcode; false when the hook
// says the operation does not run. Without a hook call installed the
// operation runs unchanged.
bool runOperationHook(OperationFrame& frame, int32_t reference);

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

  int64_t* const locals = frame.locals;
  frame.operation = &op;
  frame.condition = true;
  const int32_t count = op.operandCount;
  frame.operandCount = count;
  const int64_t* const operands = op.operands;
  for (int32_t k = 0; k < count; ++k) {
    int32_t tag;
    frame.values[k] = Operation::evaluateValue(locals, operands[k], tag);
  }
  // Operands the statement lacks read as 0: only the entries an earlier
  // statement with more operands filled need clearing.
  for (int32_t k = count; k < frame.filled; ++k) frame.values[k] = 0;
  frame.filled = count;

  const int32_t opcode = static_cast<int32_t>(w & Operation::kOpcodeMask);
  if (!hookOff && opcode < kOperationHookCount) {
    const int32_t reference = gOperationHooks[static_cast<size_t>(opcode)];
    if (reference != kNoOperationHook) [[unlikely]] {
      if (!runOperationHook(frame, reference)) return false;
    }
  }

  bool condition;
  const uint32_t i = static_cast<uint32_t>(opcode - kFirstStandardOpcode);
  OperationHandler handler =
      i < static_cast<uint32_t>(kStandardCount) ? gStandard[i] : nullptr;
  if (handler == nullptr) {
    // An extension operation with a handler runs here too; always_fail and
    // opcodes without a handler go through the extension dispatcher.
    const uint32_t e = static_cast<uint32_t>(opcode - kFirstExtensionOpcode);
    if (e < static_cast<uint32_t>(kExtensionCount)) handler = gExtension[e];
  }
  if (handler != nullptr) [[likely]] {
    handler(frame);
    condition = frame.condition;
  } else {
    condition = executeExtension(frame);
  }

  if (w & Operation::kNegate) condition = !condition;
  if (condition) {
    if (w & Operation::kThisOrNext) gOrChainSatisfied = true;
    return true;
  }
  return (w & Operation::kThisOrNext) != 0;
}
