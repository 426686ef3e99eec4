// The script call stack: the blocks that are running, innermost last, with
// the line at which each called the next. The crash handler and the error
// reports print it.
#pragma once

#include <cstdint>
#include <string_view>

class StatementBlock;

struct ScriptCallStack {
  // 256 nested calls below the outermost block.
  static constexpr int32_t kMaxFrames = 257;

  // First field: the crash handler reads only this.
  int32_t depth = 0;
  const StatementBlock* blocks[kMaxFrames] = {};
  // Entry k: the statement index in frame k - 1 at which frame k was called.
  int32_t callerLines[kMaxFrames] = {};
  // The statement now executing in the innermost frame; -1 before its first.
  int32_t currentLine = -1;

  // Prints the running blocks, innermost first: the innermost with
  // "- %s (line %d, opcode %d, modifier 0x%X)" to the log and the console,
  // the others with "- %s (line %d)" to the log.
  void dump() const;
  // The same lines, innermost first, handed to write one by one; built in a
  // fixed buffer, so the crash handler can call it.
  void dumpLines(void (*write)(std::string_view line)) const;
};

// The call stack of the run that started last; null while no script runs.
extern ScriptCallStack* gScriptCallStack;
