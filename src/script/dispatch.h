// Operation dispatch: the frame a handler is given, the one handler table
// indexed by opcode over the standard range (30-2767) and the extension
// bands (2800-5202), the operation families that fill it, and the or-chain
// flag.
#pragma once

#include <array>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "script/operation.h"

// The evaluated operands of one statement and its condition. Handlers read
// operand k (numbered from 1, as the script documentation numbers them)
// through x(k), i(k) and tag(k), 1 <= k <= 32; an operand the statement does
// not have reads as 0.
struct OperationFrame {
  // values[k - 1] is operand k; every entry at or beyond operandCount is 0.
  // A frame is kept from statement to statement (the runner's per run, the
  // dispatcher's per nesting level), so filling it writes only the operands
  // the statement has and clears only what a longer one left.
  int64_t values[kMaxOperands] = {};
  const Operation* operation = nullptr;
  int64_t* locals = nullptr;
  int32_t eventId = 0;
  int32_t operandCount = 0;
  // Entries from here up are 0; the dispatcher's mark of what to clear.
  int32_t filled = 0;
  // The operation's result: true when the handler starts.
  bool condition = true;

  // Operand k: its full 64-bit value.
  int64_t x(int32_t k) const { return values[k - 1]; }
  // Operand k: its low 32 bits as a signed number.
  int32_t i(int32_t k) const { return static_cast<int32_t>(values[k - 1]); }
  // Operand k: its kind tag (0 for plain numbers and for operands the
  // statement does not have).
  int32_t tag(int32_t k) const {
    return k <= operandCount ? operandTag(operation->operands[k - 1]) : 0;
  }
  // Stores into the lvalue named by operand 1.
  void store(int64_t value) const { operation->storeLvalue(locals, value); }
};

// The frame of a direct form: the same accessors as OperationFrame, read
// straight from the statement's stored operands when the handler asks for
// them. The runner hands it only to statements that analysis found sound:
// every register and local id in range, at least the operands the form
// reads, no negation, no or-chain, no operation hook. So nothing here checks
// an id, and no operand is evaluated that the handler does not read. An
// operand is read when the handler asks, so a handler written for both
// frames reads its operands before it changes what they may name.
struct DirectFrame {
  const int64_t* operands;
  int64_t* locals;
  bool condition = true;

  [[gnu::always_inline]] int64_t x(int32_t k) const { return Operation::evaluateSound(locals, operands[k - 1]); }
  [[gnu::always_inline]] int32_t i(int32_t k) const { return static_cast<int32_t>(x(k)); }
  [[gnu::always_inline]] int32_t tag(int32_t k) const { return operandTag(operands[k - 1]); }
  [[gnu::always_inline]] void store(int64_t value) const {
    Operation::storeSoundTarget(locals, operands[0], value);
  }
};

// The frame of a plain form: a direct form for a sound statement whose
// operands are plain numbers (tag 0) as stored, which analysis checked, so
// each is read as it lies. Operand 1 of a form that only stores into it
// (DirectRow::storesFirst) may be any sound lvalue: store() alone reads it.
struct PlainFrame {
  const int64_t* operands;
  int64_t* locals;
  bool condition = true;

  [[gnu::always_inline]] int64_t x(int32_t k) const { return operands[k - 1]; }
  [[gnu::always_inline]] int32_t i(int32_t k) const { return static_cast<int32_t>(operands[k - 1]); }
  [[gnu::always_inline]] int32_t tag(int32_t) const { return kTagPlain; }
  [[gnu::always_inline]] void store(int64_t value) const {
    Operation::storeSoundTarget(locals, operands[0], value);
  }
};

// The frame of a quiet form: a plain form for a statement whose operands
// analysis found to be plain numbers (operand 1, of a form that only stores
// into it, a register or a local in range) and whose register id operands
// (DirectRow::registerIds) lie in 0 to kRegisterCount - 1. A handler reads
// those ids without a check (registerIdsChecked), so a quiet form reports
// nothing. store() goes to the register operand 1 names, or to the local
// with IntoLocal.
template <bool IntoLocal = false>
struct QuietFrame {
  const int64_t* operands;
  int64_t* locals;
  bool condition = true;
  static constexpr bool registerIdsChecked = true;

  [[gnu::always_inline]] int64_t x(int32_t k) const { return operands[k - 1]; }
  [[gnu::always_inline]] int32_t i(int32_t k) const { return static_cast<int32_t>(operands[k - 1]); }
  [[gnu::always_inline]] int32_t tag(int32_t) const { return kTagPlain; }
  [[gnu::always_inline]] void store(int64_t value) const {
    (IntoLocal ? locals : gRegisters)[static_cast<uint32_t>(operands[0])] = value;
  }
};
// Whether a frame's register id operands were checked at analysis.
template <typename Frame>
constexpr bool registerIdsChecked() {
  if constexpr (requires { Frame::registerIdsChecked; }) {
    return Frame::registerIdsChecked;
  } else {
    return false;
  }
}

// What analysis found operands 1 and 2 of a sound statement to be, for its
// shaped form (see ShapedFrame): two bits per operand, operand 1 in the low
// bits.
enum OperandShape : uint32_t {
  // Any sound operand: read and stored as DirectFrame does.
  kShapeAny = 0,
  // A plain number (below the first tagged value), read as stored.
  kShapePlain = 1,
  // A register in range.
  kShapeRegister = 2,
  // A local in range.
  kShapeLocal = 3,
};
inline constexpr int32_t kShapedOperands = 2;
// The shape of sound stored operand value v.
inline uint32_t operandShape(int64_t v) {
  if (v < Operation::kFirstTaggedValue) return kShapePlain;
  const uint64_t tag = static_cast<uint64_t>(v) >> 56;
  if (tag == kTagRegister) return kShapeRegister;
  if (tag == kTagLocal) return kShapeLocal;
  return kShapeAny;
}
inline constexpr uint32_t kShapeCount = 16;

// The frame of a shaped form: a direct form made for one shape of operands
// 1 and 2, so each of them goes straight to its value (a register, a local,
// the number as stored) with no tag decoding; the other operands read as
// DirectFrame reads them.
template <uint32_t Shapes>
struct ShapedFrame {
  const int64_t* operands;
  int64_t* locals;
  bool condition = true;

  [[gnu::always_inline]] static constexpr uint32_t shape(int32_t k) {
    return k <= kShapedOperands ? (Shapes >> (2 * (k - 1))) & 3u : kShapeAny;
  }
  [[gnu::always_inline]] int64_t x(int32_t k) const {
    const int64_t v = operands[k - 1];
    switch (shape(k)) {
      case kShapePlain:
        return v;
      case kShapeRegister:
        return gRegisters[static_cast<uint32_t>(v)];
      case kShapeLocal:
        return locals[static_cast<uint32_t>(v)];
      default:
        return Operation::evaluateSound(locals, v);
    }
  }
  [[gnu::always_inline]] int32_t i(int32_t k) const { return static_cast<int32_t>(x(k)); }
  [[gnu::always_inline]] int32_t tag(int32_t k) const { return operandTag(operands[k - 1]); }
  [[gnu::always_inline]] void store(int64_t value) const {
    if constexpr (shape(1) == kShapeRegister) {
      gRegisters[static_cast<uint32_t>(operands[0])] = value;
    } else if constexpr (shape(1) == kShapeLocal) {
      locals[static_cast<uint32_t>(operands[0])] = value;
    } else {
      Operation::storeSoundTarget(locals, operands[0], value);
    }
  }
};

// A direct form: runs one sound statement (see DirectFrame) from its stored
// operands and returns its condition.
using DirectHandler = bool (*)(const int64_t* operands, int64_t* locals);

// The script error of a statement whose handler met a refusal of the script
// memory account (std::bad_alloc): "not enough script memory"; the script
// goes on as after any other operation error. Every way a handler is run
// (the frame, and the direct, plain, quiet and shaped forms) catches the
// refusal and reports it here.
[[gnu::cold]] void reportScriptMemoryRefusal();

namespace dispatch_detail {
template <typename Run, uint32_t Shapes>
bool shapedForm(const int64_t* operands, int64_t* locals) {
  ShapedFrame<Shapes> frame{operands, locals};
  try {
    Run{}(frame);
  } catch (const std::bad_alloc&) {
    reportScriptMemoryRefusal();
  }
  return frame.condition;
}
template <typename Run, uint32_t... Shapes>
constexpr std::array<DirectHandler, kShapeCount> shapedFormTable(std::integer_sequence<uint32_t, Shapes...>) {
  return {&shapedForm<Run, Shapes>...};
}
}  // namespace dispatch_detail

// The shaped forms of a handler written for every frame, given as a
// lambda that runs it: shapedForms([](auto& f) { opAdd(f); }).
template <typename Run>
constexpr std::array<DirectHandler, kShapeCount> shapedForms(Run) {
  return dispatch_detail::shapedFormTable<Run>(std::make_integer_sequence<uint32_t, kShapeCount>{});
}

// The direct form of a handler written once for both frames.
template <void (*Handler)(DirectFrame&)>
bool directForm(const int64_t* operands, int64_t* locals) {
  DirectFrame frame{operands, locals};
  try {
    Handler(frame);
  } catch (const std::bad_alloc&) {
    reportScriptMemoryRefusal();
  }
  return frame.condition;
}

// The plain form (see PlainFrame) of a handler written for every frame.
template <void (*Handler)(PlainFrame&)>
bool plainForm(const int64_t* operands, int64_t* locals) {
  PlainFrame frame{operands, locals};
  try {
    Handler(frame);
  } catch (const std::bad_alloc&) {
    reportScriptMemoryRefusal();
  }
  return frame.condition;
}

// The quiet form (see QuietFrame) of a handler written for every frame.
template <bool IntoLocal, void (*Handler)(QuietFrame<IntoLocal>&)>
bool quietForm(const int64_t* operands, int64_t* locals) {
  QuietFrame<IntoLocal> frame{operands, locals};
  try {
    Handler(frame);
  } catch (const std::bad_alloc&) {
    reportScriptMemoryRefusal();
  }
  return frame.condition;
}

inline constexpr int32_t kFirstStandardOpcode = 30;
inline constexpr int32_t kLastStandardOpcode = 2767;
inline constexpr int32_t kFirstExtensionOpcode = 2800;
inline constexpr int32_t kLastExtensionOpcode = 5202;

// Set when a member of an or-chain succeeds; the rest of the chain is then
// skipped as successful.
extern bool gOrChainSatisfied;

// One row of an operation family: an opcode (op::<name>) and its handler.
struct OperationRow {
  int32_t opcode;
  OperationHandler handler;
};

// Installs a family of operations: each row's handler goes into the table at
// its opcode, in the standard range (30-2767) or the extension bands
// (2800-5202). A row whose opcode lies outside both ranges, is unnamed, has no handler, is listed
// twice, or is already taken by another family is a fatal error at start-up
// naming the opcode and the families; the family then installs nothing.
// Installing the same family again is harmless.
void installOperationFamily(std::string_view family, std::span<const OperationRow> rows);
// The same check and installation without the fatal error: returns the error
// text (empty when the family was installed).
std::string tryInstallOperationFamily(std::string_view family,
                                      std::span<const OperationRow> rows);
// Counts the changes of the handler table: every installation bumps it. A
// block's decoded handlers (StatementBlock::analyse) are those of the
// generation they were taken at.
extern uint32_t gHandlerGeneration;
// The handler a statement word runs through in the runner: the table's
// entry of an operation opcode (kFirstOperationOpcode and up) that has one;
// null for the runner's own statements, always_fail, opcodes without a
// handler, and negated statements and or-chain members (bit 31 or 30), which
// take the general path.
OperationHandler decodedHandler(uint32_t word);

// One row of a family's direct forms: an opcode the family has installed,
// the form, and how many operands it reads (a statement with fewer takes
// the frame); optionally its plain form (see PlainFrame), which a sound
// statement takes when its operands are plain numbers (from operand 2 on
// when storesFirst: the form only stores into operand 1).
struct DirectRow {
  int32_t opcode;
  DirectHandler handler;
  int32_t operandsRead;
  DirectHandler plain = nullptr;
  bool storesFirst = false;
  // The form's shaped forms (see shapedForms), taken by a sound statement
  // without a plain form; null when the opcode has none.
  const DirectHandler* shaped = nullptr;
  // The form's quiet forms (see QuietFrame), taken instead of the plain
  // form when the operands in registerIds (bit k - 1 for operand k) are
  // register ids in range: quiet when the form does not store or operand 1
  // is a register, quietIntoLocal when operand 1 of a storesFirst form is a
  // local. A quiet form reports no error and reaches nothing outside its
  // operation (no Lua, no script, no other statement), so it cannot change
  // the operation hooks, the or-chain flag or the error flag; the runner
  // relies on that for a loop body made only of quiet forms.
  DirectHandler quiet = nullptr;
  DirectHandler quietIntoLocal = nullptr;
  uint32_t registerIds = 0;
};
// Installs direct forms beside a family's handlers. A row whose opcode has
// no handler is a fatal error at start-up. A later installation of a handler
// for the opcode drops its direct form.
void installDirectForms(std::span<const DirectRow> rows);
// The direct form of an opcode and the operands it reads; null when none.
DirectHandler directHandler(int32_t opcode, int32_t& operandsRead);
// The form that a sound statement with these stored operands, at least the
// operands directHandler gives, runs through: the quiet form when the
// opcode has one and the operands are as it needs (quiet is then set), else
// the plain form when the opcode has one and the operands it needs plain
// are so, else the shaped form of its operands' shapes when the opcode has
// shaped forms, else the direct form.
DirectHandler directOrPlainHandler(int32_t opcode, const int64_t* operands, int32_t operandCount,
                                   bool* quiet = nullptr);

// The family whose handler an opcode has; empty when none.
std::string_view operationFamilyOf(int32_t opcode);

// A handler that changes nothing and succeeds.
void operationDoesNothing(OperationFrame& frame);
// A handler that changes nothing and fails.
void operationFails(OperationFrame& frame);

// The extension dispatcher: every opcode without a handler in the standard
// range.
// always_fail (1004) fails; an opcode without a handler reports
// "Unrecognized opcode %d" and succeeds.
bool executeExtension(OperationFrame& frame);
