// Operation::execute and the two dispatch tables.
#include "script/dispatch.h"

#include "lua/script_hooks.h"
#include "script/ops/operation_families.h"
#include "script/script_error.h"

bool gOrChainSatisfied = false;

namespace {

constexpr int32_t kStandardCount = kLastStandardOpcode - kFirstStandardOpcode + 1;
constexpr int32_t kExtensionCount = kLastExtensionOpcode - kFirstExtensionOpcode + 1;

// Null entries: the opcode has no handler here.
constinit OperationHandler sStandard[kStandardCount] = {};
constinit OperationHandler sExtension[kExtensionCount] = {};

struct BuiltInOperations {
  BuiltInOperations() { registerOperationFamilies(); }
};
BuiltInOperations sBuiltIn;

}  // namespace

void operationDoesNothing(OperationFrame&) {}
void operationFails(OperationFrame& frame) { frame.condition = false; }

bool setStandardOperation(int32_t opcode, OperationHandler handler) {
  const uint32_t i = static_cast<uint32_t>(opcode - kFirstStandardOpcode);
  if (i >= static_cast<uint32_t>(kStandardCount)) return false;
  sStandard[i] = handler;
  return true;
}

bool setExtensionOperation(int32_t opcode, OperationHandler handler) {
  const uint32_t i = static_cast<uint32_t>(opcode - kFirstExtensionOpcode);
  if (i >= static_cast<uint32_t>(kExtensionCount)) return false;
  sExtension[i] = handler;
  return true;
}

bool executeExtension(OperationFrame& frame) {
  frame.condition = true;
  const int32_t opcode = frame.operation->opcode();
  if (opcode == 1004) return false;
  if (opcode == 4700) return true;
  const uint32_t i = static_cast<uint32_t>(opcode - kFirstExtensionOpcode);
  if (i < static_cast<uint32_t>(kExtensionCount) && sExtension[i] != nullptr) {
    sExtension[i](frame);
    return frame.condition;
  }
  reportScriptError("Unrecognized opcode %d", opcode);
  return true;
}

bool Operation::execute(int64_t* locals, int32_t eventId, bool hookOff) const {
  const uint32_t w = word;
  gScriptErrorFlag = false;
  if (gOrChainSatisfied) {
    // The chain has already succeeded; its last member (the one without the
    // bit) ends it.
    if ((w & kThisOrNext) == 0) gOrChainSatisfied = false;
    return true;
  }

  OperationFrame frame;
  frame.operation = this;
  frame.locals = locals;
  frame.eventId = eventId;
  frame.condition = true;
  const int32_t count = operandCount;
  frame.operandCount = count;
  for (int32_t k = 0; k < 5; ++k) {
    frame.values[k] = 0;
    frame.lowWords[k] = 0;
    frame.kindTags[k] = 0;
  }
  for (int32_t k = 0; k < count; ++k) {
    int32_t tag;
    const int64_t v = evaluateOperand(locals, k, tag);
    frame.values[k] = v;
    frame.lowWords[k] = static_cast<int32_t>(v);
    frame.kindTags[k] = tag;
  }

  const int32_t op = static_cast<int32_t>(w & kOpcodeMask);
  if (!hookOff && op < kLuaOperationHookCount && gLuaOperationHooks[op] != kLuaNoHook) {
    bool runs = true;
    try {
      bool condition = true;
      bool hasValue = false;
      int64_t value = 0;
      runs = luaCallOperationHook(gLuaOperationHooks[op], count, frame.kindTags, frame.values,
                                  condition, hasValue, value);
      if (hasValue) storeLvalue(locals, value);
      frame.condition = condition;
    } catch (...) {
      // A failing hook leaves the operation to run as if it had answered true.
      runs = true;
      frame.condition = true;
    }
    if (!runs) return false;
  }

  bool condition;
  const uint32_t i = static_cast<uint32_t>(op - kFirstStandardOpcode);
  if (i < static_cast<uint32_t>(kStandardCount) && sStandard[i] != nullptr) {
    sStandard[i](frame);
    condition = frame.condition;
  } else {
    condition = executeExtension(frame);
  }

  if (w & kNegate) condition = !condition;
  if (condition) {
    if (w & kThisOrNext) gOrChainSatisfied = true;
    return true;
  }
  return (w & kThisOrNext) != 0;
}
