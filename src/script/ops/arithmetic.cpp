// Integer arithmetic on 64-bit values; results wrap modulo 2^64.
#include "script/dispatch.h"
#include "script/ops/operation_families.h"

namespace {

int64_t wrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// val_add: x1 += x2
void opAdd(OperationFrame& f) { f.store(wrapAdd(f.values[0], f.values[1])); }
// assign: x1 = x2
void opAssign(OperationFrame& f) { f.store(f.values[1]); }

}  // namespace

void registerArithmeticOperations() {
  setStandardOperation(2105, opAdd);
  setStandardOperation(2133, opAssign);
}
