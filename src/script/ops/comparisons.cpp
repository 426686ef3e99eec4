// Integer comparisons: the conditions nearly every module script uses.
#include "script/dispatch.h"
#include "script/ops/operation_families.h"

namespace {

// ge: x1 >= x2
void opGreaterOrEqual(OperationFrame& f) { f.condition = f.values[0] >= f.values[1]; }
// eq: x1 == x2
void opEqual(OperationFrame& f) { f.condition = f.values[0] == f.values[1]; }
// gt: x1 > x2
void opGreater(OperationFrame& f) { f.condition = f.values[0] > f.values[1]; }
// is_between: x2 <= x1 < x3
void opBetween(OperationFrame& f) {
  f.condition = f.values[1] <= f.values[0] && f.values[0] < f.values[2];
}

}  // namespace

void registerComparisonOperations() {
  setStandardOperation(30, opGreaterOrEqual);
  setStandardOperation(31, opEqual);
  setStandardOperation(32, opGreater);
  setStandardOperation(33, opBetween);
}
