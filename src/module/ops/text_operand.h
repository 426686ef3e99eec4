// The text operand of the extension operations: a module string, quick
// string or string register named by an operand's value and kind tag,
// checked with checkStringId, looked up with getTextById and expanded with
// expandTextTokens.
#pragma once

#include <cstdint>

#include "base/engine_string.h"

struct OperationFrame;

// Fills out with the expanded text of operand k. False when the check
// refused the operand (it has reported its message) and out is untouched.
bool readTextOperand(const OperationFrame& f, int32_t k, EngineString& out);
