// The dispatch table and the families that fill it, the extension
// dispatcher and the Lua operation hook; the statement body itself is in
// execute_inline.h.
#include "script/dispatch.h"

#include <vector>

#include "base/log.h"
#include "platform/script_memory.h"
#include "script/control_opcodes.h"
#include "script/execute_inline.h"
#include "script/opcodes.h"

bool gOrChainSatisfied = false;
uint32_t gHandlerGeneration = 1;

namespace dispatch_detail {

constinit OperationHandler gHandlers[kHandlerCount] = {};
// The direct forms beside the handlers, and the operands each reads.
constinit DirectHandler gDirectHandlers[kHandlerCount] = {};
constinit uint8_t gDirectOperandsRead[kHandlerCount] = {};
// The plain forms beside the direct forms, and whether operand 1 of each is
// only stored into.
constinit DirectHandler gPlainHandlers[kHandlerCount] = {};
constinit bool gPlainStoresFirst[kHandlerCount] = {};
// The shaped forms beside the direct forms; null where an opcode has none.
constinit const DirectHandler* gShapedHandlers[kHandlerCount] = {};
// The quiet forms beside the plain forms (into a register, into a local),
// and the register id operands each needs in range.
constinit DirectHandler gQuietHandlers[kHandlerCount] = {};
constinit DirectHandler gQuietIntoLocalHandlers[kHandlerCount] = {};
constinit uint32_t gQuietRegisterIds[kHandlerCount] = {};

bool runOperationHook(OperationFrame& frame, int32_t reference) {
  if (gOperationHookCall == nullptr) return true;
  const Operation& op = *frame.operation;
  int32_t tags[kMaxOperands];
  for (int32_t k = 1; k <= frame.operandCount; ++k) tags[k - 1] = frame.tag(k);
  try {
    bool condition = true;
    bool hasValue = false;
    int64_t value = 0;
    const bool runs = gOperationHookCall(reference, frame.operandCount, tags, frame.values,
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

using dispatch_detail::gHandlers;

namespace {

// The frames of Operation::execute, one per nesting level.
constexpr int32_t kExecuteFrames = 16;
OperationFrame sExecuteFrames[kExecuteFrames];
int32_t sExecuteNesting = 0;

}  // namespace

namespace {

constexpr int32_t kStandardCount = kLastStandardOpcode - kFirstStandardOpcode + 1;
constexpr int32_t kExtensionCount = kLastExtensionOpcode - kFirstExtensionOpcode + 1;

// The family that installed each table entry: an index into sFamilies plus
// one, 0 for none. Only installation reads these.
uint16_t sStandardOwner[kStandardCount] = {};
uint16_t sExtensionOwner[kExtensionCount] = {};

std::vector<std::string>& families() {
  static std::vector<std::string> names;
  return names;
}

// The table entry and owner of an opcode, or nulls outside both tables.
struct Slot {
  OperationHandler* handler;
  uint16_t* owner;
};
Slot slotOf(int32_t opcode) {
  const uint32_t s = static_cast<uint32_t>(opcode - kFirstStandardOpcode);
  if (s < static_cast<uint32_t>(kStandardCount)) return {&gHandlers[opcode], &sStandardOwner[s]};
  const uint32_t e = static_cast<uint32_t>(opcode - kFirstExtensionOpcode);
  if (e < static_cast<uint32_t>(kExtensionCount)) return {&gHandlers[opcode], &sExtensionOwner[e]};
  return {nullptr, nullptr};
}

// "opcode 2105 (val_add)", "opcode 6000 (unnamed)".
std::string describe(int32_t opcode) {
  const std::string_view name = opcodeName(opcode);
  return "opcode " + std::to_string(opcode) + " (" +
         (name.empty() ? std::string("unnamed") : std::string(name)) + ")";
}

}  // namespace

std::string tryInstallOperationFamily(std::string_view family,
                                      std::span<const OperationRow> rows) {
  std::vector<std::string>& names = families();
  uint16_t id = 0;
  for (size_t k = 0; k < names.size(); ++k) {
    if (names[k] == family) id = static_cast<uint16_t>(k + 1);
  }
  const uint16_t ownId = id != 0 ? id : static_cast<uint16_t>(names.size() + 1);
  const std::string own = "operation family \"" + std::string(family) + "\"";

  // Every row is checked before any is installed.
  for (size_t r = 0; r < rows.size(); ++r) {
    const OperationRow& row = rows[r];
    const Slot slot = slotOf(row.opcode);
    if (slot.handler == nullptr) {
      return "The " + own + " lists " + describe(row.opcode) + ", which lies outside the standard (" +
             std::to_string(kFirstStandardOpcode) + "-" + std::to_string(kLastStandardOpcode) +
             ") and extension (" + std::to_string(kFirstExtensionOpcode) + "-" +
             std::to_string(kLastExtensionOpcode) + ") tables";
    }
    if (opcodeName(row.opcode).empty()) {
      return "The " + own + " lists " + describe(row.opcode) +
             ", which has no name in the opcode list";
    }
    if (row.handler == nullptr) {
      return "The " + own + " lists " + describe(row.opcode) + " without a handler";
    }
    for (size_t q = 0; q < r; ++q) {
      if (rows[q].opcode == row.opcode) {
        return "The " + own + " lists " + describe(row.opcode) + " twice";
      }
    }
    if (*slot.owner != 0 && *slot.owner != ownId) {
      return "The " + own + " lists " + describe(row.opcode) +
             ", already taken by the operation family \"" + names[*slot.owner - 1u] + "\"";
    }
  }

  if (id == 0) names.emplace_back(family);
  for (const OperationRow& row : rows) {
    const Slot slot = slotOf(row.opcode);
    *slot.handler = row.handler;
    *slot.owner = ownId;
    // A direct form belongs to the handler it was installed beside.
    dispatch_detail::gDirectHandlers[row.opcode] = nullptr;
    dispatch_detail::gPlainHandlers[row.opcode] = nullptr;
    dispatch_detail::gShapedHandlers[row.opcode] = nullptr;
    dispatch_detail::gQuietHandlers[row.opcode] = nullptr;
    dispatch_detail::gQuietIntoLocalHandlers[row.opcode] = nullptr;
  }
  ++gHandlerGeneration;
  return std::string();
}

void installOperationFamily(std::string_view family, std::span<const OperationRow> rows) {
  const std::string error = tryInstallOperationFamily(family, rows);
  if (!error.empty()) fatalError("%s", error.c_str());
}

OperationHandler decodedHandler(uint32_t word) {
  if ((word & (Operation::kNegate | Operation::kThisOrNext)) != 0) return nullptr;
  const uint32_t opcode = word & Operation::kOpcodeMask;
  if (opcode < static_cast<uint32_t>(kFirstOperationOpcode) ||
      opcode >= static_cast<uint32_t>(dispatch_detail::kHandlerCount)) {
    return nullptr;
  }
  return gHandlers[opcode];
}

void installDirectForms(std::span<const DirectRow> rows) {
  for (const DirectRow& row : rows) {
    const Slot slot = slotOf(row.opcode);
    if (slot.handler == nullptr || *slot.handler == nullptr || row.handler == nullptr ||
        row.operandsRead < 0 || row.operandsRead > kMaxOperands) {
      fatalError("A direct form is given for %s, which has no handler", describe(row.opcode).c_str());
    }
  }
  for (const DirectRow& row : rows) {
    dispatch_detail::gDirectHandlers[row.opcode] = row.handler;
    dispatch_detail::gDirectOperandsRead[row.opcode] = static_cast<uint8_t>(row.operandsRead);
    dispatch_detail::gPlainHandlers[row.opcode] = row.plain;
    dispatch_detail::gPlainStoresFirst[row.opcode] = row.storesFirst;
    dispatch_detail::gShapedHandlers[row.opcode] = row.shaped;
    dispatch_detail::gQuietHandlers[row.opcode] = row.plain != nullptr ? row.quiet : nullptr;
    dispatch_detail::gQuietIntoLocalHandlers[row.opcode] = row.plain != nullptr ? row.quietIntoLocal : nullptr;
    dispatch_detail::gQuietRegisterIds[row.opcode] = row.registerIds;
  }
  ++gHandlerGeneration;
}

DirectHandler directHandler(int32_t opcode, int32_t& operandsRead) {
  const Slot slot = slotOf(opcode);
  if (slot.handler == nullptr || *slot.handler == nullptr) return nullptr;
  operandsRead = dispatch_detail::gDirectOperandsRead[opcode];
  return dispatch_detail::gDirectHandlers[opcode];
}

namespace {

// The quiet form that a statement taking the plain form may take instead,
// or null: every register id operand is in range, and operand 1 of a form
// that only stores into it is a register or a local (in range: the
// statement is sound), each with its own form.
DirectHandler quietFormOf(int32_t opcode, const int64_t* operands, int32_t operandCount) {
  using namespace dispatch_detail;
  const uint32_t ids = gQuietRegisterIds[opcode];
  for (int32_t k = 0; k < operandCount && k < 32; ++k) {
    if ((ids >> k & 1u) != 0 && static_cast<uint64_t>(operands[k]) >= static_cast<uint64_t>(kRegisterCount)) {
      return nullptr;
    }
  }
  if (!gPlainStoresFirst[opcode] || operandCount == 0) return gQuietHandlers[opcode];
  switch (operandShape(operands[0])) {
    case kShapeRegister:
      return gQuietHandlers[opcode];
    case kShapeLocal:
      return gQuietIntoLocalHandlers[opcode];
    default:
      return nullptr;
  }
}

}  // namespace

DirectHandler directOrPlainHandler(int32_t opcode, const int64_t* operands, int32_t operandCount, bool* quiet) {
  if (quiet != nullptr) *quiet = false;
  const DirectHandler plain = dispatch_detail::gPlainHandlers[opcode];
  if (plain != nullptr) {
    bool allPlain = true;
    for (int32_t k = dispatch_detail::gPlainStoresFirst[opcode] ? 1 : 0; k < operandCount; ++k) {
      allPlain = allPlain && operands[k] < Operation::kFirstTaggedValue;
    }
    if (allPlain) {
      if (const DirectHandler quietForm = quietFormOf(opcode, operands, operandCount)) {
        if (quiet != nullptr) *quiet = true;
        return quietForm;
      }
      return plain;
    }
  }
  const DirectHandler* const shaped = dispatch_detail::gShapedHandlers[opcode];
  if (shaped != nullptr) {
    uint32_t shapes = 0;
    for (int32_t k = 0; k < kShapedOperands && k < operandCount; ++k) {
      shapes |= operandShape(operands[k]) << (2 * k);
    }
    return shaped[shapes];
  }
  return dispatch_detail::gDirectHandlers[opcode];
}

std::string_view operationFamilyOf(int32_t opcode) {
  const Slot slot = slotOf(opcode);
  if (slot.owner == nullptr || *slot.owner == 0) return {};
  return families()[*slot.owner - 1u];
}

void reportScriptMemoryRefusal() { reportScriptError("%s", kScriptMemoryRefusal); }

void operationDoesNothing(OperationFrame&) {}
void operationFails(OperationFrame& frame) { frame.condition = false; }

bool executeExtension(OperationFrame& frame) {
  frame.condition = true;
  const int32_t opcode = frame.operation->opcode();
  // The one opcode of the standard range that the extension dispatcher
  // answers itself: it fails, silently.
  if (opcode == op::always_fail) return false;
  const uint32_t e = static_cast<uint32_t>(opcode - kFirstExtensionOpcode);
  if (e < static_cast<uint32_t>(kExtensionCount) && gHandlers[opcode] != nullptr) {
    try {
      gHandlers[opcode](frame);
    } catch (const std::bad_alloc&) {
      reportScriptMemoryRefusal();
    }
    return frame.condition;
  }
  reportScriptError("Unrecognized opcode %d", opcode);
  return true;
}

namespace {

// Operation::execute through a frame: one per nesting level (a handler may
// run a statement of its own, through Lua or a script), kept between
// statements as the runner keeps its own; a level past them takes a fresh
// frame. Out of line, so the direct path sets up no frame of its own.
[[gnu::noinline]] bool executeThroughFrame(const Operation& op, int64_t* locals, int32_t eventId, bool hookOff) {
  struct Level {
    Level() { ++sExecuteNesting; }
    ~Level() { --sExecuteNesting; }
  };
  if (sExecuteNesting < kExecuteFrames) {
    OperationFrame& frame = sExecuteFrames[sExecuteNesting];
    const Level level;
    frame.locals = locals;
    frame.eventId = eventId;
    return executeOperation(op, frame, hookOff);
  }
  OperationFrame frame;
  frame.locals = locals;
  frame.eventId = eventId;
  return executeOperation(op, frame, hookOff);
}

}  // namespace

bool Operation::execute(int64_t* locals, int32_t eventId, bool hookOff) const {
  // An operation run on its own (from Lua, a tool) is a script running, as
  // a block's statements are (StatementBlock::run).
  const ScriptMemoryScope script;
  // A sound statement of an operation with a direct form runs from its
  // operands, as in the runner: not negated, not in an or-chain, no hook.
  const uint32_t opcode = word & kOpcodeMask;
  if ((word & (kNegate | kThisOrNext)) == 0 && opcode < static_cast<uint32_t>(dispatch_detail::kHandlerCount) &&
      !gOrChainSatisfied) {
    const DirectHandler direct = dispatch_detail::gDirectHandlers[opcode];
    if (direct != nullptr && operandCount >= dispatch_detail::gDirectOperandsRead[opcode] &&
        (hookOff || gOperationHooks[opcode] == kNoOperationHook)) {
      bool sound = true;
      for (int32_t k = 0; k < operandCount; ++k) sound = sound && isSoundOperand(operands[k]);
      if (sound) {
        gScriptErrorFlag = false;
        return direct(operands, locals);
      }
    }
  }
  return executeThroughFrame(*this, locals, eventId, hookOff);
}
