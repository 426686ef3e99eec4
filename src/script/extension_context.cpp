/*
 * Sets up, resets and tears down the one context object that the script operations share.
 * Construction applies the new-game reset, fills the mask table and registers a handle tag for
 * each of the two object kinds. A lookup passes its tag to the handle table and casts the untyped
 * pointer that comes back, so a handle added under a tag must hold an object of exactly that type.
 */
#include "script/extension_context.h"

#include "base/version.h"
#include "platform/init_order.h"
#include "script/expression_parser.h"
#include "script/registers.h"
#include "script/script_array.h"
#include "script/text_registers.h"
#include "settings/config.h"
#include "settings/script_dictionary.h"

ExtensionContext gExtensionContext TOLVARK_INIT_ORDER(kInitExtensionContext);

ExtensionContext::ExtensionContext()
    : title(kProgramTitle),
      masterServerBaseUrl("https://master.tolvark.invalid/"),
      masterServerHost("master.tolvark.invalid"),
      moduleDownloadPageUrl("https://master.tolvark.invalid/modules/"),
      moduleDownloadUrl(sModuleDownloadUrl) {
  resetForNewGame();
  for (int32_t n = 0; n <= 32; ++n) {
    // Shifting a 32-bit value by 32 is undefined in C++, so the last mask is written out. For n =
    // 5 the shift gives 32 - 1 = 31.
    bitMasks[n] = n == 32 ? 0xFFFFFFFFu : ((1u << n) - 1u);
  }
  mumbleLinkOpen();
  dictionaryTag = handles.registerType("dictionary");
  arrayTag = handles.registerType("array");
}

// The dictionaries and arrays still open when the program ends go with the
// context: the handle table does not own them.
ExtensionContext::~ExtensionContext() { freeScriptObjects(); }

ScriptDictionary* ExtensionContext::dictionary(int32_t handle) const {
  return static_cast<ScriptDictionary*>(handles.get(dictionaryTag, handle));
}

ScriptArray* ExtensionContext::array(int32_t handle) const {
  return static_cast<ScriptArray*>(handles.get(arrayTag, handle));
}

void ExtensionContext::freeScriptObjects() {
  for (int32_t h = 0; h < handles.slotCount(); ++h) {
    // A slot carries one tag, so at most one of these lookups finds an object; the other deletes
    // null, which does nothing.
    delete dictionary(h);
    delete array(h);
  }
  handles.clear();
}

void ExtensionContext::resetForNewGame() {
  musicTrack = -1;
  musicPlayMode = 0;
  musicSecondTrack = -1;
  for (int64_t& p : gTriggerParams) p = -100000;
  gGlobalVariables.clear();
  gTriggerResult = 0;
  gFixedPointMultiplier = 100;
  moduleDownloadUrl.assign(sModuleDownloadUrl);
}

std::optional<std::string> ExtensionContext::evaluateExpression(std::string_view text,
                                                                double* result) {
  if (parser_ == nullptr) {
    parser_ = std::make_unique<ExpressionParser>(floatRegisters, gPositionRegisters);
  }
  return parser_->evaluate(text, result);
}
