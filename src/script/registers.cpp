#include "script/registers.h"

#include <algorithm>
#include <utility>

#include "base/script_memory.h"
#include "platform/init_order.h"
#include "script/text_limits.h"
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

namespace {

// What the account holds for each string register's block.
ScriptMemoryCharge gStringRegisterCharges[kRegisterCount];

}  // namespace

StringRegisterStore storeStringRegister(int32_t index, std::string_view text) {
  if (text.size() > static_cast<size_t>(kMaxScriptTextBytes)) return StringRegisterStore::kTooLong;
  EngineString& reg = gStringRegisters[index];
  ScriptMemoryCharge& charge = gStringRegisterCharges[index];
  const int32_t length = static_cast<int32_t>(text.size());
  // A text much shorter than the block lets the block go, so that a script
  // that stores a short text gets a long one's memory back. The block is
  // kept aside until the text (which may lie in it) is copied.
  EngineString dropped;
  if (static_cast<size_t>(length) * 2 < textHeapBytes(reg)) {
    dropped = std::move(reg);
    charge.settlePastBudget(0);
  }
  // A longer text takes a new block (at most twice the old one or the text
  // and its terminator, rounded up to 8); what stays charged is the block
  // the register holds then.
  const size_t growth = length < reg.capacity()
                            ? 0
                            : std::max(2 * static_cast<size_t>(reg.capacity()), text.size() + 1) + 7;
  if (!charge.add(growth)) {
    if (dropped.capacity() > reg.capacity()) {
      reg = std::move(dropped);
      charge.settlePastBudget(textHeapBytes(reg));
    }
    return StringRegisterStore::kNoMemory;
  }
  reg.assignBytes(text.data(), length);
  charge.settlePastBudget(textHeapBytes(reg));
  return StringRegisterStore::kStored;
}

size_t stringRegisterChargedBytes(int32_t index) { return gStringRegisterCharges[index].bytes(); }
