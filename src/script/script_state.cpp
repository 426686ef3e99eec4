/*
 * Clears the script layer's globals in place, so that a later run finds no value left by an
 * earlier one.
 */
#include "script/script_state.h"

#include "base/position.h"
#include "script/call_stack.h"
#include "script/dispatch.h"
#include "script/extension_context.h"
#include "script/hook_scripts.h"
#include "script/registers.h"
#include "script/script_error.h"
#include "script/scripts_table.h"
#include "script/text_registers.h"

void resetScriptState() {
  for (int64_t& r : gRegisters) r = 0;
  for (EngineString& s : gStringRegisters) s.clear();
  for (Position& p : gPositionRegisters) p = Position();
  gTriggerResultString.clear();
  gExtensionContext.resetForNewGame();
  for (float& f : gExtensionContext.floatRegisters) f = 0.0f;
  for (GameTimer& t : gExtensionContext.scriptTimers) t = GameTimer(kServerClock);
  for (int64_t& r : gExtensionContext.scriptResults) r = 0;
  gExtensionContext.scriptResultCount = 0;
  gExtensionContext.freeScriptObjects();
  // Destroys the scripts' statement blocks, so none of them may be running at this point.
  gScripts.clear();
  // Script numbers start at 0, so an unbound hook needs -1.
  for (int32_t& hook : gHookScripts) hook = -1;
  gOrChainSatisfied = false;
  gScriptErrorFlag = false;
  gScriptCallStack = nullptr;
}
