// Bitwise operations on 64-bit values: arithmetic and logical right shifts,
// the left shift, exclusive or and complement, each in an in-place form
// (operand 1 with the next operand) and a form that stores the result of
// operands 2 and 3 into operand 1.
//
// A shift count is the low 8 bits of its operand (0..255). Counts of 64 and
// more shift every bit out: 0, or -1 for the arithmetic shift of a negative
// value (the processor's own shift would take the count modulo 64).
#include <cstdint>

#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/ops/families.h"

namespace {

uint32_t shiftCount(int64_t operand) { return static_cast<uint32_t>(operand) & 0xFFu; }

int64_t shiftRight(int64_t value, uint32_t count) {
  if (count >= 64) return value < 0 ? -1 : 0;
  return value >> count;
}
int64_t shiftRightLogical(int64_t value, uint32_t count) {
  if (count >= 64) return 0;
  return static_cast<int64_t>(static_cast<uint64_t>(value) >> count);
}
int64_t shiftLeft(int64_t value, uint32_t count) {
  if (count >= 64) return 0;
  return static_cast<int64_t>(static_cast<uint64_t>(value) << count);
}

void opValShr(OperationFrame& f) { f.store(shiftRight(f.x(1), shiftCount(f.x(2)))); }
void opStoreShr(OperationFrame& f) { f.store(shiftRight(f.x(2), shiftCount(f.x(3)))); }
void opValLshr(OperationFrame& f) { f.store(shiftRightLogical(f.x(1), shiftCount(f.x(2)))); }
void opStoreLshr(OperationFrame& f) { f.store(shiftRightLogical(f.x(2), shiftCount(f.x(3)))); }
void opValShl(OperationFrame& f) { f.store(shiftLeft(f.x(1), shiftCount(f.x(2)))); }
void opStoreShl(OperationFrame& f) { f.store(shiftLeft(f.x(2), shiftCount(f.x(3)))); }
void opValXor(OperationFrame& f) { f.store(f.x(1) ^ f.x(2)); }
void opStoreXor(OperationFrame& f) { f.store(f.x(2) ^ f.x(3)); }
void opValNot(OperationFrame& f) { f.store(~f.x(1)); }
void opStoreNot(OperationFrame& f) { f.store(~f.x(2)); }

constexpr OperationRow kBitwiseRows[] = {
    {op::val_shr, opValShr},   {op::store_shr, opStoreShr}, {op::val_lshr, opValLshr},
    {op::store_lshr, opStoreLshr}, {op::val_shl, opValShl}, {op::store_shl, opStoreShl},
    {op::val_xor, opValXor},   {op::store_xor, opStoreXor}, {op::val_not, opValNot},
    {op::store_not, opStoreNot},
};

}  // namespace

void installBitwiseOperations() { installOperationFamily("bitwise", kBitwiseRows); }
