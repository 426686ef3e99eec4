/*
 * Handles the stores that the inline paths in Operation pass on: those into global variables, and
 * those that end in a script error.
 */
#include "script/operation.h"

#include "script/script_error.h"

void reportBadRegisterOperand(int64_t raw) {
  reportScriptError("Invalid Register ID: %d", static_cast<int32_t>(raw));
}

void reportBadLocalOperand(int64_t raw) {
  reportScriptError("Invalid Local Variable ID: %d", static_cast<int32_t>(raw));
}

void Operation::storeLvalueSlow(int64_t v, int64_t value) {
  const int32_t index = static_cast<int32_t>(v);
  switch (lvalueTag(v)) {
    // The inline store has already handled register and local ids in range, so reaching either
    // case means the id is bad.
    case kTagRegister:
      reportBadRegisterOperand(v);
      return;
    case kTagLocal:
      reportBadLocalOperand(v);
      return;
    case kTagGlobalVariable:
      if (!gGlobalVariables.set(index, value)) {
        reportScriptError("Invalid Global Variable ID: %d", index);
      }
      return;
    default:
      reportScriptError("Illegal lvalue in statement");
      return;
  }
}
