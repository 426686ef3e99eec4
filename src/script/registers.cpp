#include "script/registers.h"

#include <new>
#include <utility>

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

StringRegisterStore storeStringRegister(int32_t index, std::string_view text) {
  if (text.size() > static_cast<size_t>(kMaxScriptTextBytes)) return StringRegisterStore::kTooLong;
  EngineString& reg = gStringRegisters[index];
  const int32_t length = static_cast<int32_t>(text.size());
  // A text much shorter than the block lets the block go, so that a script
  // that stores a short text gets a long one's memory back. The block is
  // kept aside until the text (which may lie in it) is copied.
  EngineString dropped;
  if (static_cast<size_t>(length) * 2 < static_cast<size_t>(reg.capacity()) &&
      reg.capacity() > EngineString::kInlineCapacity) {
    dropped = std::move(reg);
  }
  try {
    reg.assignBytes(text.data(), length);
  } catch (const std::bad_alloc&) {
    // A longer text that the account refused: the register keeps its text.
    if (dropped.capacity() > reg.capacity()) reg = std::move(dropped);
    return StringRegisterStore::kNoMemory;
  }
  return StringRegisterStore::kStored;
}
