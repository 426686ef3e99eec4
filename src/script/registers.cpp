#include "script/registers.h"

#include "platform/init_order.h"
#include "script/text_registers.h"

int64_t gRegisters[kRegisterCount] = {};
SlotVector gGlobalVariables TOLVARK_INIT_ORDER(kInitExtensionContext);
int64_t gTriggerParams[kTriggerParamCount] = {
    -100000, -100000, -100000, -100000, -100000, -100000, -100000, -100000,
    -100000, -100000, -100000, -100000, -100000, -100000, -100000, -100000};
int64_t gTriggerResult = 0;
int32_t gFixedPointMultiplier = 100;

EngineString gStringRegisters[kRegisterCount] TOLVARK_INIT_ORDER(kInitExtensionContext);
Position gPositionRegisters[kRegisterCount] = {};
EngineString gTriggerResultString TOLVARK_INIT_ORDER(kInitExtensionContext);
