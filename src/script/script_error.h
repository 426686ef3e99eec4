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

