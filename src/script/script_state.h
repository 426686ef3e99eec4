// The script layer's one reset: the whole script state back to what it is
// before a module is loaded. Tests run it before each case; the start of a
// new game resets only its own part (ExtensionContext::resetForNewGame).
#pragma once

// Registers, string, position and float registers, the trigger result text,
// the new-game state (global variables, trigger parameters, trigger result,
// fixed-point multiplier, music requests), script timers and result values,
// the handle table, the scripts table and the hook bindings, the or-chain,
// the error flag and the call stack.
void resetScriptState();
