#include "script/call_stack.h"

#include "base/crash.h"
#include "base/log.h"
#include "script/statement_block.h"

ScriptCallStack* gScriptCallStack = nullptr;

namespace {

// The crash handler prints the running scripts through these.
int32_t runningScriptDepth() { return gScriptCallStack != nullptr ? gScriptCallStack->depth : 0; }
void dumpRunningScripts() {
  if (gScriptCallStack != nullptr) gScriptCallStack->dump();
}

struct CrashHooks {
  CrashHooks() { setScriptCallStackHooks(runningScriptDepth, dumpRunningScripts); }
};
CrashHooks sCrashHooks;

}  // namespace

void ScriptCallStack::dump() const {
  for (int32_t k = depth - 1; k >= 0; --k) {
    const StatementBlock* block = blocks[k];
    const char* blockName = block != nullptr ? block->name.c_str() : "";
    const bool innermost = k == depth - 1;
    if (innermost && currentLine >= 0) {
      const uint32_t word =
          currentLine < block->count() ? block->operation(currentLine).word : 0u;
      logScriptError("- %s (line %d, opcode %d, modifier 0x%X)", blockName, currentLine,
                     static_cast<int32_t>(word & Operation::kOpcodeMask),
                     word & ~Operation::kOpcodeMask);
    } else {
      // The line at which this frame called the next one; for the innermost
      // frame before its first statement, its own line (-1).
      const int32_t line = innermost ? currentLine : callerLines[k + 1];
      logInfo("- %s (line %d)", blockName, line);
    }
  }
}
