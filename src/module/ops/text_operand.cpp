#include "module/ops/text_operand.h"

#include <utility>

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

namespace {

// Scratch for expansions that replace their target (the main thread runs
// every operation).
EngineString& storeScratch() {
  static EngineString text;
  return text;
}

bool fitsAndPlain(std::string_view text) {
  return text.size() <= static_cast<size_t>(kMaxScriptTextBytes) && !hasTokensOrLineBreaks(text);
}

}  // namespace

bool viewTextOperand(const OperationFrame& f, int32_t k, EngineString& scratch,
                     std::string_view& text) {
  const int32_t id = f.i(k);
  const int32_t tag = f.tag(k);
  if (!checkStringId(id, tag)) return false;
  text = getTextById(id, tag);
  if (fitsAndPlain(text)) return true;
  if (!expandTextTokens(scratch, text, false)) return false;
  text = scratch.view();
  return true;
}

bool storeTextOperand(const OperationFrame& f, int32_t k, EngineString& target) {
  return storeTextOperand(f.i(k), f.tag(k), target);
}

namespace {

// Stores a text that fits and has nothing to expand.
[[gnu::always_inline]] inline void storePlainText(std::string_view text, EngineString& target) {
  // A register stored into itself is the one text whose bytes are target's
  // own.
  if (text.data() == target.view().data() && text.size() == target.view().size()) {
    target.setReadPos(0);
  } else {
    target.assignBytes(text.data(), static_cast<int32_t>(text.size()));
  }
}

// Stores a text that needs expanding or is over the cap. Built apart, so
// that a failed expansion leaves target as it was; a swap makes target's old
// buffer the next call's scratch.
[[gnu::noinline]] bool storeExpandedText(std::string_view text, EngineString& target) {
  EngineString& expanded = storeScratch();
  if (!expandTextTokens(expanded, text, false)) return false;
  std::swap(target, expanded);
  return true;
}

// The text operands other than a string register in range.
[[gnu::noinline]] bool storeNamedText(int32_t id, int32_t tag, EngineString& target) {
  if (!checkStringId(id, tag)) return false;
  const std::string_view text = getTextById(id, tag);
  if (!fitsAndPlain(text)) return storeExpandedText(text, target);
  storePlainText(text, target);
  target.markPlain();
  return true;
}

}  // namespace

bool storeScannedTextOperand(int32_t id, int32_t tag, EngineString& target) {
  // A string register, the usual source: what the check and the lookup give
  // for it, without the two calls.
  if (tag != kTagPlain || static_cast<uint32_t>(id) >= static_cast<uint32_t>(kRegisterCount)) [[unlikely]] {
    return storeNamedText(id, tag, target);
  }
  EngineString& source = gStringRegisters[id];
  const std::string_view text = source.view();
  // A register whose text an earlier store found plain needs no scan (the
  // inline form takes most of those); the scan of any other marks it, so
  // that the next copy from it needs none.
  if (!source.markedPlain() || text.size() > static_cast<size_t>(kMaxScriptTextBytes)) {
    if (!fitsAndPlain(text)) [[unlikely]] return storeExpandedText(text, target);
    source.markPlain();
  }
  storePlainText(text, target);
  target.markPlain();
  return true;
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
