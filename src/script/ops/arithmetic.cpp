// Integer arithmetic on 64-bit values; results wrap modulo 2^64.
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/ops/families.h"

namespace {

int64_t wrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// val_add: x1 += x2
void opAdd(OperationFrame& f) { f.store(wrapAdd(f.x(1), f.x(2))); }
// assign: x1 = x2
void opAssign(OperationFrame& f) { f.store(f.x(2)); }

constexpr OperationRow kRows[] = {
    {op::val_add, opAdd},
    {op::assign, opAssign},
};

}  // namespace

void installArithmeticOperations() { installOperationFamily("integer arithmetic", kRows); }
