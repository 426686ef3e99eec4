// StatementBlock: a named list of operations (a script body, a trigger's
// conditions or consequences, a menu or conversation condition), read from a
// module text file, copied, analysed once and run.
#pragma once

#include <cstdint>
#include <vector>

#include "base/engine_string.h"
#include "script/loop_stack.h"
#include "script/operation.h"

class Stream;
struct ScriptCallStack;
struct RunStorage;

// The event id of a run outside any trigger.
inline constexpr int32_t kEventIdNoTrigger = 0x200000;
// Script calls nest at most this deep below the block the engine started.
inline constexpr int32_t kMaxCallDepth = 256;
// Block runs of all kinds (engine-started, called, started from operations)
// nest at most this deep in the process; a run past it fails with a script
// error instead of overflowing the stack.
inline constexpr int32_t kMaxRunNesting = 1024;

class StatementBlock {
 public:
  StatementBlock() = default;
  StatementBlock(const StatementBlock& other) { assign(other); }
  StatementBlock& operator=(const StatementBlock& other) {
    assign(other);
    return *this;
  }
  StatementBlock(StatementBlock&&) noexcept = default;
  StatementBlock& operator=(StatementBlock&&) noexcept = default;

  // Replaces the operations with those read from the stream: a 32-bit count,
  // then per operation the opcode word, the operand count and the operands.
  // Clears the analysed mark. The name is not read.
  void read(Stream& stream);
  // Deep copy: operations (jump targets included), analysed mark and name.
  void assign(const StatementBlock& other);
  // Matches openers with their else_try and try_end and sets the jump
  // targets; nothing when already analysed.
  void analyse();

  // Runs the block. eventId is passed to every operation and called script;
  // callDepth is 0 for every run the engine starts; params holds paramCount
  // (0 to 32) values; callStack is the caller's stack, or null for a run of
  // its own. Returns the block's result.
  bool run(int32_t eventId, int32_t callDepth, int32_t paramCount, const int64_t* params,
           ScriptCallStack* callStack);

  // The loop machinery: index is the opener (beginLoop) or the try_end
  // (stepLoop) being executed; each returns the next statement.
  int32_t beginLoop(int64_t* locals, LoopStack& loops, int32_t index) const;
  int32_t stepLoop(int64_t* locals, LoopStack& loops, int32_t index) const;
  bool loopContinues(int64_t* locals, const LoopFrame& frame) const;

  int32_t count() const { return static_cast<int32_t>(operations_.size()); }
  bool analysed() const { return analysed_; }
  const Operation& operation(int32_t i) const { return operations_[static_cast<size_t>(i)]; }
  Operation& operation(int32_t i) { return operations_[static_cast<size_t>(i)]; }
  std::vector<Operation>& operations() { return operations_; }
  const std::vector<Operation>& operations() const { return operations_; }
  // Locals [0, localsUsed) are the only ones the block's operands name.
  int32_t localsUsed() const { return localsUsed_; }

  // Set by the owner of the block, e.g. "Script [%d] %s".
  EngineString name;

  // The profiler's id of the name, valid while profileGeneration is the
  // profile's generation (script/script_profiler.h).
  mutable int32_t profileNameId = -1;
  mutable uint32_t profileGeneration = 0;

 private:
  bool runStatements(int32_t eventId, int32_t callDepth, ScriptCallStack& stack,
                     RunStorage& storage) const;
  void closeFrames(LoopStack& loops, int32_t keep) const;

  std::vector<Operation> operations_;
  bool analysed_ = false;
  int32_t localsUsed_ = 0;
};
