// Trigger parameters and the trigger result: the script's side of the values
// engine code passes into an event run (gTriggerParams, numbered 1 to 16)
// and the one value it reads back (gTriggerResult). Every operation here is
// true, a bad parameter number included.
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/ops/families.h"
#include "script/registers.h"
#include "script/script_error.h"

namespace {

// Parameter i2, 1 to 16; any other number reports and stores nothing.
void opStoreTriggerParam(OperationFrame& f) {
  const int32_t n = f.i(2);
  if (n < 1 || n > kTriggerParamCount) {
    reportScriptError("Invalid Trigger Parameter ID: %d", n);
    return;
  }
  f.store(gTriggerParams[n - 1]);
}
void opStoreTriggerParam1(OperationFrame& f) { f.store(gTriggerParams[0]); }
void opStoreTriggerParam2(OperationFrame& f) { f.store(gTriggerParams[1]); }
void opStoreTriggerParam3(OperationFrame& f) { f.store(gTriggerParams[2]); }
// All 64 bits of x1.
void opSetTriggerResult(OperationFrame& f) { gTriggerResult = f.x(1); }

constexpr OperationRow kTriggerParamsRows[] = {
    {op::store_trigger_param, opStoreTriggerParam},
    {op::store_trigger_param_1, opStoreTriggerParam1},
    {op::store_trigger_param_2, opStoreTriggerParam2},
    {op::store_trigger_param_3, opStoreTriggerParam3},
    {op::set_trigger_result, opSetTriggerResult},
};

}  // namespace

void installTriggerParamOperations() {
  installOperationFamily("trigger parameters", kTriggerParamsRows);
}
