// Text operands of the extension operations: the operand names a module
// string, a quick string or a string register by its number and kind tag;
// the text is checked and expanded as game texts are.
#pragma once

#include <cstdint>

#include "base/engine_string.h"
#include "module/id_checks.h"
#include "module/strings.h"
#include "script/dispatch.h"
#include "script/text_tokens.h"

// The expanded text of operand k; false (the check has reported) when the
// id is refused.
inline bool readTextOperand(const OperationFrame& f, int32_t k, EngineString& out) {
  const int32_t id = f.i(k);
  const int32_t tag = f.tag(k);
  if (!checkStringId(id, tag)) return false;
  // Expanded from a copy: the source may be a string register the caller
  // writes afterwards.
  const EngineString source = getTextById(id, tag);
  out.clear();
  expandTextTokens(out, source.view(), false);
  return true;
}
