#include "module/ops/text_operand.h"

#include "module/id_checks.h"
#include "module/strings.h"
#include "script/script_error.h"
#include "script/text_limits.h"
#include "script/text_registers.h"
#include "script/text_tokens.h"
#include "script/validators.h"

bool readTextOperand(const OperationFrame& f, int32_t k, EngineString& out) {
  const int32_t id = f.i(k);
  const int32_t tag = f.tag(k);
  if (!checkStringId(id, tag)) return false;
  return expandTextTokens(out, getTextById(id, tag), false);
}

EngineString* stringRegisterOperand(const OperationFrame& f, int32_t k) {
  const int32_t id = f.i(k);
  return checkRegisterId(id) ? &gStringRegisters[id] : nullptr;
}

bool textResultFits(size_t bytes) {
  if (bytes <= static_cast<size_t>(kMaxScriptTextBytes)) return true;
  reportScriptError("Text longer than %d bytes; nothing was stored", kMaxScriptTextBytes);
  return false;
}
