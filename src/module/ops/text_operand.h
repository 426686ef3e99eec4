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
#include <string_view>

#include "base/engine_string.h"
#include "script/dispatch.h"
#include "script/text_limits.h"
#include "script/text_registers.h"

// Operand k as a text operand, expanded into out. False when the id is
// refused or the expansion passed the text cap (each reports its own script
// error); out then holds nothing of use.
bool readTextOperand(const OperationFrame& f, int32_t k, EngineString& out);

// Operand k as a text operand without a copy where it can: text views the
// operand's own text when nothing in it expands, else scratch holding the
// expansion. False as for readTextOperand. The view lasts until the text or
// scratch changes.
bool viewTextOperand(const OperationFrame& f, int32_t k, EngineString& scratch,
                     std::string_view& text);

// Operand k as a text operand, expanded into target (which the operand may
// name). A text with nothing to expand is copied straight in; target is left
// as it was when the operand is refused or its expansion passed the cap.
bool storeTextOperand(const OperationFrame& f, int32_t k, EngineString& target);
// The same for the text operand with value id and kind tag tag. A copy of a
// text found plain marks the source register and target (see
// EngineString::markPlain); a copy of a short text from a marked register
// into another's storage (EngineString::assignInPlace) is inline here; every
// other store goes out of line.
bool storeScannedTextOperand(int32_t id, int32_t tag, EngineString& target);
[[gnu::always_inline]] inline bool storeTextOperand(int32_t id, int32_t tag, EngineString& target) {
  if (tag == kTagPlain && static_cast<uint32_t>(id) < static_cast<uint32_t>(kRegisterCount)) [[likely]] {
    const EngineString& source = gStringRegisters[id];
    // A short text into the storage the target has; every other store
    // (a longer text, a self-copy, an unmarked source) is one call.
    if (source.markedPlain() && target.assignInPlace(source)) [[likely]] return true;
  }
  return storeScannedTextOperand(id, tag, target);
}

// The string register named by operand k, or null when checkRegisterId
// refuses it (the check reports it).
EngineString* stringRegisterOperand(const OperationFrame& f, int32_t k);

// True when a result of `bytes` bytes stays within kMaxScriptTextBytes;
// otherwise reports "Text longer than %d bytes; nothing was stored".
bool textResultFits(size_t bytes);
