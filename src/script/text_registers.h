// The string and position registers and the result text: the script state
// that holds texts and frames.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/engine_string.h"
#include "base/position.h"
#include "script/registers.h"

// Addressed by the evaluated value of an operand (0-127); a text operand
// with tag 0 names one.
extern EngineString gStringRegisters[kRegisterCount];
// How a store into a string register from a script's own value went.
enum class StringRegisterStore { kStored, kTooLong, kNoMemory };

// Stores text in string register index (0-127) for a script that hands the
// host a value (a Lua call's value or operand): refused, the register
// unchanged, past kMaxScriptTextBytes (kTooLong) or when the register's
// block would not fit the script memory account (kNoMemory). A short text
// gives a long one's block back.
StringRegisterStore storeStringRegister(int32_t index, std::string_view text);

// Addressed by the evaluated value of an operand (0-127).
extern Position gPositionRegisters[kRegisterCount];
// The text a callback script leaves for the engine code that ran it.
extern EngineString gTriggerResultString;
