#include "script/call_stack.h"

#include "base/crash.h"
#include "base/log.h"
#include "platform/fixed_text.h"
#include "script/statement_block.h"

ScriptCallStack* gScriptCallStack = nullptr;

namespace {

// The crash handler prints the running scripts through these.
int32_t runningScriptDepth() { return gScriptCallStack != nullptr ? gScriptCallStack->depth : 0; }
void dumpRunningScripts(CrashLineWriter write) {
  if (gScriptCallStack != nullptr) gScriptCallStack->dumpLines(write);
}

struct CrashHooks {
  CrashHooks() { setScriptCallStackHooks(runningScriptDepth, dumpRunningScripts); }
};
CrashHooks sCrashHooks;

}  // namespace

namespace {

// The line of frame k: the innermost one, once it has begun, with its
// statement's opcode and modifier.
void formatFrame(const ScriptCallStack& stack, int32_t k, platform::FixedText& out) {
  const StatementBlock* block = stack.blocks[k];
  const char* blockName = block != nullptr ? block->name.c_str() : "";
  const bool innermost = k == stack.depth - 1;
  out.add("- ").add(blockName).add(" (line ");
  if (innermost && stack.currentLine >= 0) {
    const uint32_t word = block != nullptr && stack.currentLine < block->count()
                              ? block->operation(stack.currentLine).word
                              : 0u;
    out.addDecimal(stack.currentLine).add(", opcode ");
    out.addDecimal(static_cast<int32_t>(word & Operation::kOpcodeMask)).add(", modifier 0x");
    out.addHex(word & ~Operation::kOpcodeMask).add(')');
  } else {
    // The line at which this frame called the next one; for the innermost
    // frame before its first statement, its own line (-1).
    out.addDecimal(innermost ? stack.currentLine : stack.callerLines[k + 1]).add(')');
  }
}

}  // namespace

void ScriptCallStack::dump() const {
  for (int32_t k = depth - 1; k >= 0; --k) {
    platform::FixedTextBuffer<1024> line;
    formatFrame(*this, k, line);
    if (k == depth - 1 && currentLine >= 0) {
      logScriptError("%s", line.c_str());
    } else {
      logInfo("%s", line.c_str());
    }
  }
}

namespace {
// The crash handler's line: static, as signal stacks may be small.
platform::FixedTextBuffer<1024> sCrashLine;
}  // namespace

void ScriptCallStack::dumpLines(void (*write)(std::string_view line)) const {
  platform::FixedText& line = sCrashLine;
  for (int32_t k = depth - 1; k >= 0; --k) {
    line.clear();
    formatFrame(*this, k, line);
    write(line.view());
  }
}
