// Statements with a fixed answer: do_nothing succeeds without touching
// anything or reporting. (always_fail is answered by the extension
// dispatcher itself: the standard table must not take it.)
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/ops/families.h"

namespace {

constexpr OperationRow kFixedAnswersRows[] = {
    {op::do_nothing, operationDoesNothing},
};

bool directDoesNothing(const int64_t*, int64_t*) { return true; }

constexpr DirectRow kFixedAnswersDirectForms[] = {
    {op::do_nothing, directDoesNothing, 0},
};

}  // namespace

void installFixedAnswerOperations() {
  installOperationFamily("fixed answers", kFixedAnswersRows);
  installDirectForms(kFixedAnswersDirectForms);
}
