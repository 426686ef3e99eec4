/*
 * Supplies the script loop machinery with callbacks that walk a dictionary's keys, sharing one
 * heap string whose pointer lies in the frame's state bytes. first must run before the others,
 * since it clears that pointer. first and next pass the key they find to moveTo, which sets the
 * value continues tests; close frees the string.
 */
#include "script/dictionary_key_loop.h"

#include <cstring>

#include "script/extension_context.h"
#include "script/loop_stack.h"
#include "script/opcodes.h"
#include "script/operation.h"
#include "script/text_registers.h"
#include "script/validators.h"
#include "settings/script_dictionary.h"

namespace {

// The frame's state holds the owned copy of the current key.
EngineString*& currentKey(LoopFrame& frame) {
  static_assert(sizeof(EngineString*) <= LoopFrame::kStateSize);
  return *reinterpret_cast<EngineString**>(frame.state);
}

// Evaluated anew at each step, so a body that changes the register holding the handle redirects
// the loop.
ScriptDictionary* dictionaryOf(const Operation& opener, int64_t* locals) {
  int32_t tag;
  const auto handle = static_cast<int32_t>(opener.evaluateOperand(locals, 1, tag));
  return gExtensionContext.dictionary(handle);
}

// Takes key (or the end when null) as the current key and assigns it.
void moveTo(const Operation& opener, int64_t* locals, LoopFrame& frame, const EngineString* key) {
  EngineString*& current = currentKey(frame);
  // The copy stays allocated at the end; close still has to free it.
  if (key == nullptr) {
    frame.value = -1;
    return;
  }
  // Allocated for the first key only; later keys overwrite it, so one delete suffices.
  if (current == nullptr) {
    current = new EngineString(*key);
  } else {
    *current = *key;
  }
  frame.value = 1;
  int32_t tag;
  const auto reg = static_cast<int32_t>(opener.evaluateOperand(locals, 0, tag));
  // The body may overwrite this register freely, as next searches from the frame's copy.
  if (checkRegisterId(reg)) gStringRegisters[reg] = *current;
}

void first(const Operation& opener, int64_t* locals, LoopFrame& frame) {
  currentKey(frame) = nullptr;
  ScriptDictionary* dictionary = dictionaryOf(opener, locals);
  moveTo(opener, locals, frame, dictionary == nullptr ? nullptr : dictionary->firstKey());
}

void next(const Operation& opener, int64_t* locals, LoopFrame& frame) {
  ScriptDictionary* dictionary = dictionaryOf(opener, locals);
  EngineString* current = currentKey(frame);
  if (dictionary == nullptr || current == nullptr) {
    frame.value = -1;
    return;
  }
  moveTo(opener, locals, frame, dictionary->keyAfter(*current));
}

bool continues(const Operation&, int64_t*, const LoopFrame& frame) { return frame.value != -1; }

// With no keys the pointer is still null, and deleting null does nothing.
void close(LoopFrame& frame) {
  delete currentKey(frame);
  currentKey(frame) = nullptr;
}

constexpr RecordLoop kLoop{first, next, continues, close, false};

}  // namespace

void installDictionaryKeyLoop() { setRecordLoop(op::try_for_dict_keys, &kLoop); }
