// The string and position registers and the result text: the script state
// that holds texts and frames.
#pragma once

#include <cstdint>

#include "base/engine_string.h"
#include "base/position.h"
#include "script/registers.h"

// Addressed by the evaluated value of an operand (0-127); a text operand
// with tag 0 names one.
extern EngineString gStringRegisters[kRegisterCount];
// Addressed by the evaluated value of an operand (0-127).
extern Position gPositionRegisters[kRegisterCount];
// The text a callback script leaves for the engine code that ran it.
extern EngineString gTriggerResultString;
