// Script errors: one reporting routine and the flag that makes the runner
// print the script call stack after the statement that reported.
#pragma once

// Set by reportScriptError; cleared when an operation or a block run starts
// and after the runner has printed the call stack.
extern bool gScriptErrorFlag;

// Formats the message (2048 characters at most), and unless
// bSuppressScriptErrors is set writes "SCRIPT ERROR: <message>" to the console
// and the log and sets gScriptErrorFlag.
void reportScriptError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Says once, each time the heap's footprint began refusing the scripts'
// allocations (platform/script_memory.h), which rule refused them: a line
// on the console and in the log, after the script's run or call (a refused
// block may surface as a runtime's own "not enough memory", or be caught).
void reportFootprintRefusals();
