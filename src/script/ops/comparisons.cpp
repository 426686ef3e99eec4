// Integer comparisons: the conditions nearly every module script uses.
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/ops/families.h"

namespace {

// ge: x1 >= x2
void opGreaterOrEqual(OperationFrame& f) { f.condition = f.x(1) >= f.x(2); }
// eq: x1 == x2
void opEqual(OperationFrame& f) { f.condition = f.x(1) == f.x(2); }
// gt: x1 > x2
void opGreater(OperationFrame& f) { f.condition = f.x(1) > f.x(2); }
// is_between: x2 <= x1 < x3
void opBetween(OperationFrame& f) { f.condition = f.x(2) <= f.x(1) && f.x(1) < f.x(3); }

constexpr OperationRow kRows[] = {
    {op::ge, opGreaterOrEqual},
    {op::eq, opEqual},
    {op::gt, opGreater},
    {op::is_between, opBetween},
};

}  // namespace

void installComparisonOperations() { installOperationFamily("integer comparisons", kRows); }
