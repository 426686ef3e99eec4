// Regular expressions over script texts: whole match, search, collecting
// successive matches into string registers, and replacing every match.
// Texts and patterns are text operands (expanded, so '^' in a pattern is a
// line feed); matching is on bytes with the guards of script/regex.h. Any
// error (a pattern that does not compile, a guard breached) is reported as
// "invalid regex: %s" and ends the operation: 4240 and 4241 then fail; 4242
// keeps the registers it filled, 4243 leaves its register as it was, and
// both stay true.
#include <string>

#include "module/ops/families.h"
#include "module/ops/text_operand.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/regex.h"
#include "script/registers.h"
#include "script/script_error.h"
#include "script/text_registers.h"
#include "script/validators.h"

namespace {

void reportRegexError(const regex::RegexResult& result) {
  reportScriptError("invalid regex: %s", result.error.c_str());
}

// A condition on the text (operand 1) and the pattern (operand 2).
void condition(OperationFrame& f,
               regex::RegexResult (*test)(std::string_view, std::string_view,
                                          const regex::RegexLimits&)) {
  EngineString text;
  EngineString pattern;
  if (!readTextOperand(f, 1, text) || !readTextOperand(f, 2, pattern)) return;
  const regex::RegexResult result = test(pattern.view(), text.view(), {});
  if (!result.ok) reportRegexError(result);
  f.condition = result.ok && result.matched;
}

void opMatch(OperationFrame& f) { condition(f, regex::matchWhole); }
void opSearch(OperationFrame& f) { condition(f, regex::search); }

// Registers r, r+1, ... get the successive matches, until register 127 is
// filled or, when o4 is not 0, o4 matches have been stored.
void opCollect(OperationFrame& f) {
  const int32_t first = f.i(1);
  if (!checkRegisterId(first)) return;
  EngineString text;
  EngineString pattern;
  if (!readTextOperand(f, 2, text) || !readTextOperand(f, 3, pattern)) return;
  const int32_t limit = f.i(4);
  int32_t next = first;
  int32_t stored = 0;
  const std::string_view whole = text.view();
  const regex::RegexResult result =
      regex::forEachMatch(pattern.view(), whole, [&](const regex::MatchSpan& m) {
        const std::string_view match = whole.substr(m.start, m.end - m.start);
        gStringRegisters[next].assignBytes(match.data(), static_cast<int32_t>(match.size()));
        ++next;
        ++stored;
        return next < kRegisterCount && (limit == 0 || stored != limit);
      });
  if (!result.ok) reportRegexError(result);
}

void opReplace(OperationFrame& f) {
  const int32_t target = f.i(1);
  if (!checkRegisterId(target)) return;
  EngineString text;
  EngineString pattern;
  EngineString format;
  if (!readTextOperand(f, 2, text) || !readTextOperand(f, 3, pattern) ||
      !readTextOperand(f, 4, format)) {
    return;
  }
  std::string out;
  const regex::RegexResult result =
      regex::replaceAll(pattern.view(), text.view(), format.view(), out);
  if (!result.ok) {
    reportRegexError(result);
    return;
  }
  gStringRegisters[target].assignBytes(out.data(), static_cast<int32_t>(out.size()));
}

constexpr OperationRow kRegexOpsRows[] = {
    {op::regex_match, opMatch},
    {op::regex_search, opSearch},
    {op::regex_collect, opCollect},
    {op::regex_replace, opReplace},
};

}  // namespace

void installRegexOperations() { installOperationFamily("regular expressions", kRegexOpsRows); }
