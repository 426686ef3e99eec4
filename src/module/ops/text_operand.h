// Operands of the operations that read texts and write string registers.
//
// A text operand names its text by number and kind tag: a string register
// (tag 0), a quick string (tag 22) or a module string (any other tag). Its
// text is checked with checkStringId, taken with getTextById and expanded
// with expandTextTokens into the caller's buffer (never the source itself,
// so an operand may name the register that the operation writes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/engine_string.h"
#include "script/dispatch.h"

// Operand k as a text operand, expanded into out. False when the id is
// refused or the expansion passed the text cap (each reports its own script
// error); out then holds nothing of use.
bool readTextOperand(const OperationFrame& f, int32_t k, EngineString& out);

// The string register named by operand k, or null when checkRegisterId
// refuses it (the check reports it).
EngineString* stringRegisterOperand(const OperationFrame& f, int32_t k);

// True when a result of `bytes` bytes stays within kMaxScriptTextBytes;
// otherwise reports "Text longer than %d bytes; nothing was stored".
bool textResultFits(size_t bytes);
