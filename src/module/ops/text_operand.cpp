#include "module/ops/text_operand.h"

#include "module/id_checks.h"
#include "module/strings.h"
#include "script/dispatch.h"
#include "script/text_tokens.h"

bool readTextOperand(const OperationFrame& f, int32_t k, EngineString& out) {
  const int32_t id = f.i(k);
  const int32_t tag = f.tag(k);
  if (!checkStringId(id, tag)) return false;
  // Expanded from a copy: the source may be a string register that the
  // caller's output also names.
  const EngineString source = getTextById(id, tag);
  expandTextTokens(out, source.view(), false);
  return true;
}
