// Operation dispatch: the frame a handler is given, the handler tables of the
// standard operations (opcodes 30-2767) and of the extension operations
// (bands 2800-5202), and the or-chain flag.
#pragma once

#include <cstdint>

#include "script/operation.h"

// The evaluated operands of one statement and its condition.
struct OperationFrame {
  // Operand k (from 1) is values[k - 1]; operands 1 to 5 that the statement
  // does not have read as 0.
  int64_t values[kMaxOperands];
  const Operation* operation;
  int64_t* locals;
  int32_t eventId;
  int32_t operandCount;
  // The operation's result: true when the handler starts.
  bool condition;

  // The low 32 bits of operand [index] (0 = operand 1) as a signed number.
  int32_t lowWord(int32_t index) const { return static_cast<int32_t>(values[index]); }
  // The kind tag of operand [index] (0 for plain numbers and for operands the
  // statement does not have).
  int32_t kindTag(int32_t index) const {
    return index < operandCount ? operandTag(operation->operands[index]) : 0;
  }
  // Stores into the lvalue named by operand 1.
  void store(int64_t value) const { operation->storeLvalue(locals, value); }
};

// An operation: reads the frame, may store into operand 1, and sets the
// condition false when it fails.
using OperationHandler = void (*)(OperationFrame& frame);

inline constexpr int32_t kFirstStandardOpcode = 30;
inline constexpr int32_t kLastStandardOpcode = 2767;
inline constexpr int32_t kFirstExtensionOpcode = 2800;
inline constexpr int32_t kLastExtensionOpcode = 5202;

// Set when a member of an or-chain succeeds; the rest of the chain is then
// skipped as successful.
extern bool gOrChainSatisfied;

// Installs the handler of a standard opcode (30-2767) or of an opcode of the
// extension bands. Returns false for an opcode outside the table.
bool setStandardOperation(int32_t opcode, OperationHandler handler);
bool setExtensionOperation(int32_t opcode, OperationHandler handler);

// A handler that changes nothing and succeeds.
void operationDoesNothing(OperationFrame& frame);
// A handler that changes nothing and fails.
void operationFails(OperationFrame& frame);

// The extension dispatcher: opcodes the standard table does not handle.
bool executeExtension(OperationFrame& frame);
