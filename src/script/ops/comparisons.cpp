// Comparisons and general conditions: the integer comparisons that nearly
// every module script uses, and the small tests, getters and setters of
// script state and configuration that share the lowest band of operations.
// (The result text operation lives with the module's strings; the rows on
// the game and its main party come with the campaign's operations.)
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/ops/families.h"
#include "script/registers.h"
#include "settings/config.h"
#include "settings/config_store.h"

namespace {

// The comparisons are written once for both frames (script/dispatch.h):
// the handler and the direct form.
// ge: x1 >= x2 (signed 64-bit)
template <typename Frame>
void opGreaterOrEqual(Frame& f) { f.condition = f.x(1) >= f.x(2); }
// eq: x1 == x2 (all 64 bits)
template <typename Frame>
void opEqual(Frame& f) { f.condition = f.x(1) == f.x(2); }
// gt: x1 > x2
template <typename Frame>
void opGreater(Frame& f) { f.condition = f.x(1) > f.x(2); }
// is_between: x2 <= x1 < x3
template <typename Frame>
void opBetween(Frame& f) { f.condition = f.x(2) <= f.x(1) && f.x(1) < f.x(3); }

// True in a run whose event id has bit 0 set and bit 16 clear: a timed tick
// such as the campaign's (id 1). Event runs (negative ids) and runs outside
// any trigger (2097152) fail.
void opInTimedTriggerRun(OperationFrame& f) {
  f.condition = (f.eventId & 0x1) != 0 && (f.eventId & 0x10000) == 0;
}

// True when cheat mode is on in the configuration.
void opCheatModeActive(OperationFrame& f) { f.condition = bCheatMode; }

// Stores 9999.
void opStoreFixedAnswer(OperationFrame& f) { f.store(9999); }

// The simulation step limit from a fixed-point value. The configuration
// entry is marked as belonging to no file (its value text is left as it
// was), as the engine's own settings writer expects.
void opSetMaxDeltaTimeStep(OperationFrame& f) {
  fMaxDeltaTimeStep =
      static_cast<float>(f.x(1)) / static_cast<float>(gFixedPointMultiplier);
  markSettingFileless("Physics", "fMaxDeltaTimeStep");
}

constexpr OperationRow kComparisonsRows[] = {
    {op::ge, opGreaterOrEqual<OperationFrame>},
    {op::eq, opEqual<OperationFrame>},
    {op::gt, opGreater<OperationFrame>},
    {op::is_between, opBetween<OperationFrame>},
    {op::in_timed_trigger_run, opInTimedTriggerRun},
    {op::no_effect_42, operationDoesNothing},
    // The flag it tests is never set.
    {op::never_set_flag, operationFails},
    {op::cheat_mode_active, opCheatModeActive},
    {op::store_fixed_answer, opStoreFixedAnswer},
    {op::set_max_delta_time_step, opSetMaxDeltaTimeStep},
    {op::always_false_61, operationFails},
    {op::no_effect_62, operationDoesNothing},
    {op::no_effect_65, operationDoesNothing},
    {op::always_false_70, operationFails},
    {op::always_false_71, operationFails},
    {op::always_false_72, operationFails},
    {op::always_false_73, operationFails},
    {op::no_effect_75, operationDoesNothing},
    {op::no_effect_77, operationDoesNothing},
    {op::no_effect_78, operationDoesNothing},
};

constexpr auto kGreaterOrEqualShapes = shapedForms([](auto& f) { opGreaterOrEqual(f); });
constexpr auto kEqualShapes = shapedForms([](auto& f) { opEqual(f); });
constexpr auto kGreaterShapes = shapedForms([](auto& f) { opGreater(f); });

constexpr DirectRow kComparisonsDirectForms[] = {
    {op::ge, directForm<opGreaterOrEqual<DirectFrame>>, 2, nullptr, false, kGreaterOrEqualShapes.data()},
    {op::eq, directForm<opEqual<DirectFrame>>, 2, nullptr, false, kEqualShapes.data()},
    {op::gt, directForm<opGreater<DirectFrame>>, 2, nullptr, false, kGreaterShapes.data()},
    {op::is_between, directForm<opBetween<DirectFrame>>, 3},
};

}  // namespace

void installComparisonOperations() {
  installOperationFamily("comparisons and general conditions", kComparisonsRows);
  installDirectForms(kComparisonsDirectForms);
}
