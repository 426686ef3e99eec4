// The integer script state that operands name and that engine code shares
// with scripts: the 128 registers, the global variables, the trigger
// parameters, the trigger result and the fixed-point multiplier.
#pragma once

#include <cstdint>

#include "script/slot_vector.h"

inline constexpr int32_t kRegisterCount = 128;
inline constexpr int32_t kTriggerParamCount = 16;

// Operand tag 1.
extern int64_t gRegisters[kRegisterCount];
// Operand tag 2; emptied for a new game.
extern SlotVector gGlobalVariables;
// Trigger parameters 1 to 16 live at indexes 0 to 15; -100000 each after a
// new game.
extern int64_t gTriggerParams[kTriggerParamCount];
// The value a callback script leaves for the engine code that ran it.
extern int64_t gTriggerResult;
// The scale of fixed-point operands; 100 after a new game.
extern int32_t gFixedPointMultiplier;

// Global variable [index]; 0 when the index is negative or at or beyond the
// number of global variables.
inline int64_t globalVariable(int32_t index) { return gGlobalVariables.get(index); }

// The new-game reset of these is ExtensionContext::resetForNewGame
// (script/extension_context.h).
