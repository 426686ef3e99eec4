// Statements with a fixed answer: always_fail fails and do_nothing succeeds,
// both without touching anything or reporting.
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/ops/families.h"

namespace {

constexpr OperationRow kRows[] = {
    {op::always_fail, operationFails},
    {op::do_nothing, operationDoesNothing},
};

}  // namespace

void installFixedAnswerOperations() { installOperationFamily("fixed answers", kRows); }
