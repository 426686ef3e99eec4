// The result text: a callback script leaves a text for the engine code that
// ran it in gTriggerResultString, taken from a module string, a quick string
// or a string register and expanded as game texts are.
#include "module/id_checks.h"
#include "module/ops/families.h"
#include "module/strings.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/text_registers.h"
#include "script/text_tokens.h"

namespace {

// Operand 1 names the text by its number and kind tag.
void opSetResultString(OperationFrame& f) {
  const int32_t id = f.i(1);
  const int32_t tag = f.tag(1);
  if (!checkStringId(id, tag)) return;
  // Expanded into a copy: the source may be a string register that the
  // expansion reads while it writes the result.
  const EngineString source = toEngineString(getTextById(id, tag));
  expandTextTokens(gTriggerResultString, source.view(), false);
}

constexpr OperationRow kResultTextRows[] = {
    {op::set_result_string, opSetResultString},
};

}  // namespace

void installResultTextOperations() { installOperationFamily("result text", kResultTextRows); }
