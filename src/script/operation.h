// Operation: one statement of a compiled module script as the runner and
// the operations see it: its opcode word, operand count and jump target, and
// its operand values, which lie in the operand array of the block that holds
// the statement (StatementBlock::operation). An operand value not above 0 is a plain number; a value above 0
// carries a kind tag in bits 56-62: 1 register, 2 global variable, 17 local
// of the running block, 3 module string, 22 quick string, and the other tags
// ids of record kinds. A store into operand 1 takes the tag from bits 56-62
// whatever the sign (lvalueTag), so a negative value read as a plain number
// may still name a register or a local as a store target.
#pragma once

#include <cstdint>

#include "script/registers.h"

inline constexpr int32_t kMaxOperands = 32;
// Locals of one block run (operand tag 17). Every caller of
// Operation::execute, evaluateOperand and storeLvalue passes an array of
// this many values.
inline constexpr int32_t kLocalCount = 1024;

enum OperandTag : int32_t {
  kTagPlain = 0,
  kTagRegister = 1,
  kTagGlobalVariable = 2,
  kTagString = 3,
  kTagLocal = 17,
  kTagQuickString = 22,
};

// The kind tag of a stored operand value: 0 for values not above 0.
inline int32_t operandTag(int64_t value) {
  return value > 0 ? static_cast<int32_t>(static_cast<uint64_t>(value) >> 56) & 0x7F : 0;
}
// The kind tag a store into a stored operand value reads: bits 56-62,
// whatever the sign. Every store and the analysis that lets a store skip
// its id check read it here.
inline int32_t lvalueTag(int64_t value) {
  return static_cast<int32_t>(static_cast<uint64_t>(value) >> 56) & 0x7F;
}
// A stored operand value from a tag and a value (for tests and builders).
inline constexpr int64_t makeOperand(int32_t tag, int64_t value) {
  return static_cast<int64_t>((static_cast<uint64_t>(tag) << 56) |
                              (static_cast<uint64_t>(value) & 0x00FFFFFFFFFFFFFFull));
}

struct OperationFrame;
// An operation: reads the frame, may store into operand 1, and sets the
// condition false when it fails.
using OperationHandler = void (*)(OperationFrame& frame);

// Out-of-range register and local indexes in operands are refused with a
// script error; these report it.
void reportBadRegisterOperand(int64_t raw);
void reportBadLocalOperand(int64_t raw);

struct Operation {
  // The least stored value that carries a kind tag (tag 1, value 0).
  static constexpr int64_t kFirstTaggedValue = int64_t{1} << 56;
  static constexpr uint32_t kOpcodeMask = 0x0FFFFFFFu;
  static constexpr uint32_t kThisOrNext = 0x40000000u;
  static constexpr uint32_t kNegate = 0x80000000u;

  // Bits 0-27 the opcode, bit 30 this-or-next, bit 31 negate.
  uint32_t word = 0;
  // 0 to 32.
  int32_t operandCount = 0;
  // The statement to go to when this one fails (or where its block ends);
  // -1 until the block is analysed.
  int32_t jumpTarget = -1;
  // The operandCount operand values, owned by the block; valid while the
  // block is neither read, assigned nor appended to.
  const int64_t* operands = nullptr;

  int32_t opcode() const { return static_cast<int32_t>(word & kOpcodeMask); }

  // The value of operand [index] (0 = operand 1) and its kind tag; an
  // operand the statement does not have is 0 with tag 0.
  [[gnu::always_inline]] int64_t evaluateOperand(const int64_t* locals, int32_t index,
                                                 int32_t& tag) const {
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(operandCount)) {
      tag = kTagPlain;
      return 0;
    }
    return evaluateValue(locals, operands[index], tag);
  }

  // The value a stored operand value v yields, and its kind tag.
  [[gnu::always_inline]] static int64_t evaluateValue(const int64_t* locals, int64_t v, int32_t& tag) {
    // Values not above 0 and positive values with tag 0 are plain numbers:
    // one comparison covers both.
    if (v < kFirstTaggedValue) {
      tag = kTagPlain;
      return v;
    }
    tag = static_cast<int32_t>(static_cast<uint64_t>(v) >> 56);
    const uint32_t low = static_cast<uint32_t>(v);
    if (tag == kTagRegister) {
      if (low < static_cast<uint32_t>(kRegisterCount)) [[likely]] return gRegisters[low];
      reportBadRegisterOperand(v);
      return 0;
    }
    if (tag == kTagLocal) {
      if (low < static_cast<uint32_t>(kLocalCount)) [[likely]] return locals[low];
      reportBadLocalOperand(v);
      return 0;
    }
    if (tag == kTagGlobalVariable) return gGlobalVariables.get(static_cast<int32_t>(low));
    return v & 0x00FFFFFFFFFFFFFFll;
  }

  // The value of stored operand value v of a sound statement: one whose
  // register and local ids analysis found in range (isSoundOperand), so no
  // id is checked here.
  [[gnu::always_inline]] static int64_t evaluateSound(const int64_t* locals, int64_t v) {
    if (v < kFirstTaggedValue) return v;
    const uint32_t tag = static_cast<uint32_t>(static_cast<uint64_t>(v) >> 56);
    const uint32_t low = static_cast<uint32_t>(v);
    if (tag == kTagRegister) return gRegisters[low];
    if (tag == kTagLocal) return locals[low];
    if (tag == kTagGlobalVariable) return gGlobalVariables.get(static_cast<int32_t>(low));
    return v & 0x00FFFFFFFFFFFFFFll;
  }
  // Whether neither evaluateValue nor a store (storeSound) needs an id check
  // for stored operand value v: the register or local it names, as a value
  // or as a store target, is in range. The tag is the store's (lvalueTag),
  // which is the value's tag for every value above 0; a value not above 0
  // reads as a plain number, but a store into it goes by those bits too.
  static bool isSoundOperand(int64_t v) {
    const int32_t tag = lvalueTag(v);
    const uint32_t low = static_cast<uint32_t>(v);
    if (tag == kTagRegister) return low < static_cast<uint32_t>(kRegisterCount);
    if (tag == kTagLocal) return low < static_cast<uint32_t>(kLocalCount);
    return true;
  }

  // Stores a value into the lvalue that operand 1 names: a register, a global
  // variable (growing the vector) or a local. Any other operand reports
  // "Illegal lvalue in statement" and stores nothing.
  [[gnu::always_inline]] void storeLvalue(int64_t* locals, int64_t value) const {
    // A statement without operands names no lvalue.
    storeSound(locals, operandCount > 0 ? operands[0] : 0, value);
  }
  // The same store into the lvalue that stored operand value target names
  // (the id checks of a store are part of it: they stay).
  [[gnu::always_inline]] static void storeSound(int64_t* locals, int64_t target, int64_t value) {
    const uint32_t low = static_cast<uint32_t>(target);
    const int32_t tag = lvalueTag(target);
    if (tag == kTagRegister && low < static_cast<uint32_t>(kRegisterCount)) {
      gRegisters[low] = value;
    } else if (tag == kTagLocal && low < static_cast<uint32_t>(kLocalCount)) {
      locals[low] = value;
    } else {
      storeLvalueSlow(target, value);
    }
  }

  // The same store for a sound statement (isSoundOperand held for target
  // at analysis): a register or local id is in range, so it is not checked.
  [[gnu::always_inline]] static void storeSoundTarget(int64_t* locals, int64_t target, int64_t value) {
    const uint32_t low = static_cast<uint32_t>(target);
    const int32_t tag = lvalueTag(target);
    if (tag == kTagRegister) {
      gRegisters[low] = value;
    } else if (tag == kTagLocal) {
      locals[low] = value;
    } else {
      storeLvalueSlow(target, value);
    }
  }

  // Runs the statement through the dispatcher: operand evaluation, the Lua
  // operation hook (unless hookOff), the handler, negation and the or-chain.
  bool execute(int64_t* locals, int32_t eventId, bool hookOff) const;

 private:
  static void storeLvalueSlow(int64_t target, int64_t value);
};
