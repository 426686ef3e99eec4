// The two dispatch tables, the extension dispatcher and the Lua operation
// hook; the statement body itself is in execute_inline.h.
#include "script/dispatch.h"

#include "script/execute_inline.h"
#include "script/ops/operation_families.h"

bool gOrChainSatisfied = false;

namespace dispatch_detail {

constinit OperationHandler gStandard[kStandardCount] = {};
constinit OperationHandler gExtension[kExtensionCount] = {};

bool runOperationHook(OperationFrame& frame, int32_t reference) {
  const Operation& op = *frame.operation;
  int32_t tags[kMaxOperands];
  for (int32_t k = 0; k < frame.operandCount; ++k) tags[k] = frame.kindTag(k);
  try {
    bool condition = true;
    bool hasValue = false;
    int64_t value = 0;
    const bool runs = luaCallOperationHook(reference, frame.operandCount, tags, frame.values,
                                           condition, hasValue, value);
    if (hasValue) op.storeLvalue(frame.locals, value);
    frame.condition = condition;
    return runs;
  } catch (...) {
    // A failing hook leaves the operation to run as if it had answered true.
    frame.condition = true;
    return true;
  }
}

}  // namespace dispatch_detail

namespace {

struct BuiltInOperations {
  BuiltInOperations() { registerOperationFamilies(); }
};
BuiltInOperations sBuiltIn;

}  // namespace

using dispatch_detail::gExtension;
using dispatch_detail::gStandard;
using dispatch_detail::kExtensionCount;
using dispatch_detail::kStandardCount;

void operationDoesNothing(OperationFrame&) {}
void operationFails(OperationFrame& frame) { frame.condition = false; }

bool setStandardOperation(int32_t opcode, OperationHandler handler) {
  const uint32_t i = static_cast<uint32_t>(opcode - kFirstStandardOpcode);
  if (i >= static_cast<uint32_t>(kStandardCount)) return false;
  gStandard[i] = handler;
  return true;
}

bool setExtensionOperation(int32_t opcode, OperationHandler handler) {
  const uint32_t i = static_cast<uint32_t>(opcode - kFirstExtensionOpcode);
  if (i >= static_cast<uint32_t>(kExtensionCount)) return false;
  gExtension[i] = handler;
  return true;
}

bool executeExtension(OperationFrame& frame) {
  frame.condition = true;
  const int32_t opcode = frame.operation->opcode();
  if (opcode == 1004) return false;
  if (opcode == 4700) return true;
  const uint32_t i = static_cast<uint32_t>(opcode - kFirstExtensionOpcode);
  if (i < static_cast<uint32_t>(kExtensionCount) && gExtension[i] != nullptr) {
    gExtension[i](frame);
    return frame.condition;
  }
  reportScriptError("Unrecognized opcode %d", opcode);
  return true;
}

bool Operation::execute(int64_t* locals, int32_t eventId, bool hookOff) const {
  OperationFrame frame;
  frame.locals = locals;
  frame.eventId = eventId;
  return executeOperation(*this, frame, hookOff);
}
