// StatementBlock::run: the call stack, the locals, the statement loop with
// the runner's own control statements, and the loop machinery.
#include <cstring>
#include <limits>
#include <new>

#include "base/log.h"
#include "platform/script_memory.h"
#include "script/call_stack.h"
#include "script/control_opcodes.h"
#include "script/dispatch.h"
#include "script/execute_inline.h"
#include "script/script_error.h"
#include "script/script_hooks.h"
#include "script/script_profiler.h"
#include "script/scripts_table.h"
#include "script/statement_block.h"
#include "settings/config.h"

// The storage of one nesting level of block runs. Each level is allocated
// the first time a run reaches it and reused by every later run at that
// level, so a run allocates nothing.
struct RunStorage {
  // The dispatch frame of the run's operations.
  OperationFrame frame;
  int64_t locals[kLocalCount];
  LoopStack loops;
  // The call stack of a run that was given none.
  ScriptCallStack ownStack;
  // The run's parameters and its argument array for script calls.
  int64_t params[kMaxOperands];
  int64_t args[kMaxOperands];
  int32_t paramCount;
};

namespace {

RunStorage* sRunStorage[kMaxRunNesting] = {};
// Block runs now active in the process, nested or not.
int32_t sRunNesting = 0;

const RecordLoop* sRecordLoops[32] = {};

// What beginLoop keeps in a range loop's frame state for the short step:
// the opener's stored operands (the end operand is read from them at every
// step) and where its loop value goes, a register or a local in range.
struct RangeStep {
  const int64_t* operands;
  int64_t* target;
};
static_assert(sizeof(RangeStep) <= LoopFrame::kStateSize);

RangeStep rangeStepOf(const LoopFrame& frame) {
  RangeStep step;
  std::memcpy(&step, frame.state, sizeof step);
  return step;
}

// Where a store into the lvalue that stored operand value v names lands,
// when it is a register or a local in range; null otherwise.
int64_t* soundLvalue(int64_t* locals, int64_t v) {
  const uint32_t low = static_cast<uint32_t>(v);
  const int32_t tag = lvalueTag(v);
  if (tag == kTagRegister && low < static_cast<uint32_t>(kRegisterCount)) return &gRegisters[low];
  if (tag == kTagLocal && low < static_cast<uint32_t>(kLocalCount)) return &locals[low];
  return nullptr;
}

// A statement's error report gets the call stack, once.
[[gnu::always_inline]] inline void dumpReportedError(ScriptCallStack& stack) {
  if (gScriptErrorFlag) [[unlikely]] {
    stack.dump();
    gScriptErrorFlag = false;
  }
}

// A range loop whose body is only direct forms, as the runner hands it to
// runLeanRange: the block's statements, the body [first, tryEnd), the
// opener's end operand and where the loop value goes.
struct LeanRange {
  const StatementBlock::Record* records;
  const int64_t* operands;
  const StatementBlock::DecodedHandler* handlers;
  int64_t* locals;
  ScriptCallStack* stack;
  int32_t first;
  int32_t tryEnd;
  int64_t endOperand;
  int64_t* target;
};

// How runLeanRange left the loop.
struct LeanExit {
  enum How : int32_t {
    // The value reached the end: the loop is over.
    kEnded,
    // Statement `at` failed.
    kFailed,
    // Statement `at` needs more than its direct form (an operation hook, the
    // end of a satisfied or-chain).
    kLeaves,
    // The value is the last of 32 bits (stepLoop ends the loop).
    kLastValue,
    // (Within the loop: the body ran through.)
    kRan,
  };
  How how;
  int32_t at;
};

// The statements of a quiet body as runQuietRange calls them, gathered when
// the loop starts: at most kQuietSteps, or the body is run as any other.
struct QuietStep {
  StatementBlock::DecodedHandler handler;
  const int64_t* operands;
  int32_t line;
};
constexpr int32_t kQuietSteps = 16;

// Whether the statements [first, end), all quiet forms, may run without a
// check between them: no or-chain is satisfied and none of them has an
// operation hook (nothing a quiet form does can change either), and there
// are few enough for runLeanRange to gather.
bool quietBodyRuns(const StatementBlock::Record* records, int32_t first, int32_t end) {
  if (gOrChainSatisfied || end - first > kQuietSteps) return false;
  for (int32_t at = first; at < end; ++at) {
    if (gOperationHooks[records[at].word & Operation::kOpcodeMask] != kNoOperationHook) return false;
  }
  return true;
}

// The steps of a range loop of direct forms from loop value `value` (which
// it leaves at the loop's value when it returns), with runBody() run at
// every value the loop takes; it returns how the loop was left, or kRan
// when the body ran through. The end operand is read, and its report dumped
// at the try_end's line, at every step.
template <typename Body>
[[gnu::always_inline]] inline LeanExit stepRange(const LeanRange& range, int32_t& value, Body runBody) {
  ScriptCallStack& stack = *range.stack;
  int32_t v = value;
  for (;;) {
    if (v == std::numeric_limits<int32_t>::max()) {
      value = v;
      return {LeanExit::kLastValue, range.tryEnd};
    }
    int32_t tag;
    const int64_t end = Operation::evaluateValue(range.locals, range.endOperand, tag);
    ++v;
    if (static_cast<int64_t>(v) >= end) {
      value = v;
      return {LeanExit::kEnded, range.tryEnd};
    }
    *range.target = v;
    dumpReportedError(stack);
    const LeanExit exit = runBody();
    if (exit.how != LeanExit::kRan) [[unlikely]] {
      value = v;
      return exit;
    }
    stack.currentLine = range.tryEnd;
  }
}

// Runs a range loop's steps and its body of direct forms, statement by
// statement as the statement loop would run them (see stepRange). Each
// statement's line is stored first, so that a report or a crash names it;
// the or-chain flag and the statement's operation hook are checked before
// it, the error flag after it. Out of line, so that the loop keeps its few
// values in registers.
[[gnu::noinline]] LeanExit runLeanRange(const LeanRange& range, int32_t& value) {
  const StatementBlock::Record* const records = range.records;
  const int64_t* const operands = range.operands;
  const StatementBlock::DecodedHandler* const handlers = range.handlers;
  int64_t* const locals = range.locals;
  ScriptCallStack& stack = *range.stack;
  const int32_t first = range.first;
  const int32_t tryEnd = range.tryEnd;
  return stepRange(range, value, [&]() __attribute__((always_inline)) -> LeanExit {
    for (int32_t at = first; at < tryEnd; ++at) {
      stack.currentLine = at;
      const StatementBlock::Record& body = records[at];
      if (gOrChainSatisfied || gOperationHooks[body.word & Operation::kOpcodeMask] != kNoOperationHook)
          [[unlikely]] {
        return {LeanExit::kLeaves, at};
      }
      if (!handlers[at].direct(operands + body.firstOperand, locals)) [[unlikely]] {
        return {LeanExit::kFailed, at};
      }
      dumpReportedError(stack);
    }
    return {LeanExit::kRan, tryEnd};
  });
}

// runLeanRange for a body of at most kQuietSteps quiet forms, for which
// quietBodyRuns held when the loop started: nothing they do can change that
// or report, so each statement is its line's store and a call. A plain end
// (the usual one) cannot change or report either, so the last value the
// body runs with is known at the start.
[[gnu::noinline]] LeanExit runQuietRange(const LeanRange& range, int32_t& value) {
  QuietStep steps[kQuietSteps];
  QuietStep* stepsEnd = steps;
  for (int32_t at = range.first; at < range.tryEnd; ++at) {
    *stepsEnd++ = {range.handlers[at], range.operands + range.records[at].firstOperand, at};
  }
  int64_t* const locals = range.locals;
  ScriptCallStack& stack = *range.stack;
  const auto runBody = [&]() __attribute__((always_inline)) -> LeanExit {
    for (const QuietStep* step = steps; step != stepsEnd; ++step) {
      stack.currentLine = step->line;
      if (!step->handler.direct(step->operands, locals)) [[unlikely]] return {LeanExit::kFailed, step->line};
    }
    return {LeanExit::kRan, range.tryEnd};
  };
  if (range.endOperand >= Operation::kFirstTaggedValue) return stepRange(range, value, runBody);
  // The body runs while the value that the step makes stays below the end
  // and within 32 bits.
  const int64_t end = range.endOperand;
  const int32_t last = end > std::numeric_limits<int32_t>::max()    ? std::numeric_limits<int32_t>::max()
                       : end <= std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::min()
                                                                    : static_cast<int32_t>(end - 1);
  int64_t* const target = range.target;
  int32_t v = value;
  while (v < last) {
    ++v;
    *target = v;
    const LeanExit exit = runBody();
    if (exit.how != LeanExit::kRan) [[unlikely]] {
      value = v;
      return exit;
    }
  }
  stack.currentLine = range.tryEnd;
  if (v == std::numeric_limits<int32_t>::max()) {
    value = v;
    return {LeanExit::kLastValue, range.tryEnd};
  }
  value = v + 1;
  return {LeanExit::kEnded, range.tryEnd};
}

// The end of a run that failed: its last statement's error report gets the
// call stack.
bool failedRun(ScriptCallStack& stack) {
  dumpReportedError(stack);
  return false;
}

}  // namespace

LoopFrame* LoopStack::push(int32_t opener) {
  if (count >= kMaxFrames) return nullptr;
  LoopFrame& frame = frames[count++];
  frame.opener = opener;
  frame.value = 0;
  frame.finished = false;
  frame.rangeStep = false;
  std::memset(frame.state, 0, sizeof(frame.state));
  return &frame;
}

void setRecordLoop(int32_t opener, const RecordLoop* loop) {
  if (opener >= 0 && opener < 32) sRecordLoops[opener] = loop;
}

const RecordLoop* recordLoop(int32_t opener) {
  return opener >= 0 && opener < 32 ? sRecordLoops[opener] : nullptr;
}

bool StatementBlock::run(int32_t eventId, int32_t callDepth, int32_t paramCount,
                         const int64_t* params, ScriptCallStack* callStack) {
  if (sRunNesting >= kMaxRunNesting) {
    reportScriptError("Script runs nested deeper than %d, %s not run", kMaxRunNesting,
                      name.c_str());
    return false;
  }
  // A script runs: what it makes the process hold is on the script memory
  // account, and a block the account refuses fails the statement that asked
  // for it (each way of running a handler catches it; this catches the
  // rest, and the run then fails).
  const ScriptMemoryScope script;
  RunStorage*& slot = sRunStorage[sRunNesting];
  if (slot == nullptr) {
    // The run's own storage and the block's analysis are the host's, of
    // sizes the module fixes: not charged.
    const UnchargedMemoryScope host;
    slot = new RunStorage();  // zeroed once
  }
  RunStorage& storage = *slot;

  ScriptCallStack& stack = callStack != nullptr ? *callStack : storage.ownStack;
  if (callStack == nullptr) {
    stack.depth = 0;
    stack.currentLine = -1;
  } else if (stack.depth >= ScriptCallStack::kMaxFrames) {
    return false;
  }
  ScriptCallStack* const outerStack = gScriptCallStack;
  stack.blocks[stack.depth] = this;
  stack.callerLines[stack.depth] = stack.currentLine;
  ++stack.depth;
  stack.currentLine = -1;
  gScriptCallStack = &stack;
  ++sRunNesting;

  storage.loops.count = 0;
  gScriptErrorFlag = false;
  if (!analysed() || handlerGeneration_ != gHandlerGeneration) [[unlikely]] {
    const UnchargedMemoryScope host;
    analyse();
  }
  gOrChainSatisfied = false;
  // Only the locals the block's operands name can be read, so only those
  // need clearing.
  if (bLocalVariablesZeroInitialization && localsUsed_ > 0) {
    std::memset(storage.locals, 0, sizeof(int64_t) * static_cast<size_t>(localsUsed_));
  }
  if (paramCount < 0) paramCount = 0;
  if (paramCount > kMaxOperands) paramCount = kMaxOperands;
  storage.paramCount = paramCount;
  if (paramCount > 0) {
    std::memcpy(storage.params, params, sizeof(int64_t) * static_cast<size_t>(paramCount));
  }

  if (gScriptProfiler.enabled) [[unlikely]] {
    const UnchargedMemoryScope host;
    gScriptProfiler.enter(*this);
  }
  bool result = true;
  try {
    if (gScriptHookCall == nullptr ||
        gScriptHookCall(*this, storage.paramCount, storage.params)) {
      if (storage.paramCount < 0) storage.paramCount = 0;
      if (storage.paramCount > kMaxOperands) storage.paramCount = kMaxOperands;
      result = runStatements(eventId, callDepth, stack, storage);
    }
  } catch (const std::bad_alloc&) {
    reportScriptMemoryRefusal();
    dumpReportedError(stack);
    result = false;
  }
  closeFrames(storage.loops, 0);
  if (gScriptProfiler.enabled) [[unlikely]] {
    const UnchargedMemoryScope host;
    gScriptProfiler.leave(callDepth);
  }

  --sRunNesting;
  --stack.depth;
  // The caller's own line again, for reports made after the call returns.
  stack.currentLine = stack.callerLines[stack.depth];
  // A run started while another one ran gives the call stack back to it.
  gScriptCallStack = outerStack;
  return result;
}

// What the statements taken out of the loop share with it.
struct StatementBlock::RunContext {
  int32_t eventId;
  int32_t callDepth;
  ScriptCallStack& stack;
  RunStorage& storage;
  // Whether the running segment of the innermost try block or loop has
  // held so far (a failed statement clears it; else_try reads it).
  bool segment;
};

namespace {

// runControl's answers besides the next statement.
constexpr int32_t kStatementFailed = -1;
constexpr int32_t kRunEnds = -2;

}  // namespace

bool StatementBlock::runStatements(int32_t eventId, int32_t callDepth, ScriptCallStack& stack,
                                   RunStorage& storage) const {
  const Record* const records = this->records();
  const int64_t* const operands = this->operands();
  const DecodedHandler* const handlers = handlers_.data();
  const int32_t n = count();
  int64_t* const locals = storage.locals;
  LoopStack& loops = storage.loops;
  OperationFrame& frame = storage.frame;
  frame.locals = locals;
  frame.eventId = eventId;
  RunContext run{eventId, callDepth, stack, storage, true};
  int32_t index = 0;
  // Every statement's report is handled before the next one starts, so the
  // error flag is clear at every statement but the first: a direct form,
  // which does not clear it, starts with it clear as the other paths do.
  if (n > 0 && records[0].kind == kRunDirect) gScriptErrorFlag = false;

  // One dispatch per statement, on the kind analysis gave it. The direct
  // forms, the handlers and the step of a range loop run here; the other
  // statements go through runControl. Each path either moves index on and
  // goes to the next statement, or falls to the failure below.
  while (index < n) {
    stack.currentLine = index;
    const Record& record = records[index];
    switch (static_cast<RunKind>(record.kind)) {
      case kRunDirect:
        // The end of a satisfied or-chain, or an operation hook, takes the
        // frame's path in runControl.
        if (!gOrChainSatisfied && gOperationHooks[record.word & Operation::kOpcodeMask] == kNoOperationHook)
            [[likely]] {
          if (handlers[index].direct(operands + record.firstOperand, locals)) [[likely]] {
            ++index;
            break;
          }
          goto failed;
        }
        [[fallthrough]];
      default: {
        const int32_t next = runControl(run, index);
        if (next >= 0) [[likely]] {
          index = next;
          break;
        }
        if (next == kStatementFailed) goto failed;
        return failedRun(stack);
      }
      case kRunHandler: {
        const Operation op{record.word, record.operandCount, record.jumpTarget,
                           operands + record.firstOperand};
        if (executeDecodedOperation(op, handlers[index].frame, frame)) [[likely]] {
          ++index;
          break;
        }
        goto failed;
      }
      case kRunTryEnd: {
        // The step of a range loop, the innermost loop of most scripts, is
        // done here; every other frame goes through stepLoop.
        run.segment = true;
        const int32_t open = loops.count;
        if (open > 0) {
          LoopFrame* const top = loops.frames + (open - 1);
          if (top->rangeStep) {
            // Everything is read before the frame is written.
            const RangeStep step = rangeStepOf(*top);
            const int32_t opener = top->opener;
            const int64_t endOperand = step.operands[2];
            int64_t* const target = step.target;
            int32_t value = top->value;
            if ((record.marks & kLeanRange) == 0) {
              if (value != std::numeric_limits<int32_t>::max()) {
                int32_t tag;
                const int64_t end = Operation::evaluateValue(locals, endOperand, tag);
                top->value = value + 1;
                if (static_cast<int64_t>(value) + 1 >= end) {
                  loops.count = open - 1;
                  ++index;
                } else {
                  *target = value + 1;
                  index = opener + 1;
                }
                break;
              }
            } else {
              // A body of direct forms only: runLeanRange keeps the loop
              // value in a register and runs the body, statement by
              // statement as the loop above would run it, until the loop
              // ends or a statement needs more than its direct form (an
              // operation hook, the end of a satisfied or-chain, a
              // failure). The frame gets the value back whenever the loop is
              // left.
              const int32_t tryEnd = index;
              const LeanRange range{records, operands, handlers, locals, &stack, opener + 1, tryEnd, endOperand, target};
              const LeanExit exit = (record.marks & kQuietBody) != 0 && quietBodyRuns(records, opener + 1, tryEnd)
                                        ? runQuietRange(range, value)
                                        : runLeanRange(range, value);
              top->value = value;
              switch (exit.how) {
                case LeanExit::kEnded:
                  loops.count = open - 1;
                  index = tryEnd + 1;
                  goto stepped;
                case LeanExit::kFailed:
                  run.segment = false;
                  index = records[exit.at].jumpTarget;
                  goto stepped;
                case LeanExit::kLeaves:
                  // The statement loop takes it through runControl.
                  index = exit.at;
                  goto stepped;
                case LeanExit::kLastValue:
                case LeanExit::kRan:
                  break;
              }
            }
          }
        }
        index = stepLoop(locals, loops, index);
        break;
      }
    }
    if (false) {
    failed:
      // To where the failure goes; a failure outside every try block and
      // loop ends the run.
      run.segment = false;
      index = record.jumpTarget;
      if (loops.count == 0) return failedRun(stack);
    }
  stepped:
    dumpReportedError(stack);
  }
  return true;
}

int32_t StatementBlock::runControl(RunContext& run, int32_t index) const {
  const Record& record = records()[index];
  RunStorage& storage = run.storage;
  int64_t* const locals = storage.locals;
  LoopStack& loops = storage.loops;
  const Operation op = operation(index);
  switch (static_cast<RunKind>(record.kind)) {
    case kRunDirect:
      // A direct statement at the end of a satisfied or-chain or with an
      // operation hook: the frame's path, with the table's handler.
      return executeDecodedOperation(op, dispatch_detail::gHandlers[record.word & Operation::kOpcodeMask],
                                     storage.frame)
                 ? index + 1
                 : kStatementFailed;
    case kRunGeneral:
      return executeOperation(op, storage.frame, false) ? index + 1 : kStatementFailed;
    case kRunCallScript: {
      int32_t tag;
      const int64_t script = op.evaluateOperand(locals, 0, tag);
      if (script < 0 || script >= static_cast<int64_t>(gScripts.size()) || run.callDepth >= kMaxCallDepth) {
        // Fails without a report; the segment counts as run through.
        return loops.count == 0 ? kRunEnds : op.jumpTarget;
      }
      const int32_t argc = op.operandCount > 1 ? op.operandCount - 1 : 0;
      for (int32_t k = 0; k < argc; ++k) storage.args[k] = op.evaluateOperand(locals, k + 1, tag);
      return gScripts[static_cast<size_t>(script)].body.run(run.eventId, run.callDepth + 1, argc, storage.args,
                                                            &run.stack)
                 ? index + 1
                 : kStatementFailed;
    }
    case kRunScriptParam: {
      const int32_t params = storage.paramCount;
      const uint32_t opcode = op.word & Operation::kOpcodeMask;
      if (opcode == op::store_script_param_1) {
        if (params < 1) {
          reportScriptError("Invalid Script Parameter ID: %d", 0);
        } else {
          op.storeLvalue(locals, storage.params[0]);
        }
      } else if (opcode == op::store_script_param_2) {
        if (params < 2) {
          reportScriptError("Invalid Script Parameter ID: %d", 1);
        } else {
          op.storeLvalue(locals, storage.params[1]);
        }
      } else if (opcode == op::store_script_param) {
        int32_t tag;
        const int64_t n = op.evaluateOperand(locals, 1, tag);
        if (n < 1 || n > params) {
          // N - 1 in 32 bits, computed without overflow for any N.
          reportScriptError("Invalid Script Parameter ID: %d", static_cast<int32_t>(static_cast<uint64_t>(n) - 1u));
        } else {
          op.storeLvalue(locals, storage.params[n - 1]);
        }
      }
      return index + 1;
    }
    case kRunTryBegin:
      run.segment = true;
      loops.push(index);
      return index + 1;
    case kRunElseTry:
      if (run.segment) return record.jumpTarget;
      run.segment = true;
      return index + 1;
    case kRunBreakOrContinue: {
      const Record* const records = this->records();
      int32_t k = loops.count - 1;
      while (k >= 0 && records[loops.frames[k].opener].word == op::try_begin) --k;
      if (k < 0) return index + 1;
      const Record& opener = records[loops.frames[k].opener];
      if (record.word == op::break_loop) {
        closeFrames(loops, k);
        return opener.jumpTarget + 1;
      }
      closeFrames(loops, k + 1);
      return opener.jumpTarget;
    }
    case kRunLoopOpener:
      run.segment = true;
      return beginLoop(locals, loops, index);
    case kRunHandler:
    case kRunTryEnd:
      break;
  }
  // The loop takes these itself; analysis gives no other kind.
  __builtin_unreachable();
}

void StatementBlock::closeFrames(LoopStack& loops, int32_t keep) const {
  while (loops.count > keep) {
    LoopFrame& frame = loops.frames[loops.count - 1];
    const RecordLoop* loop = recordLoop(operation(frame.opener).opcode());
    if (loop != nullptr && loop->close != nullptr) loop->close(frame);
    --loops.count;
  }
}

bool StatementBlock::loopContinues(int64_t* locals, const LoopFrame& frame) const {
  const Operation opener = operation(frame.opener);
  int32_t tag;
  switch (opener.word) {
    case op::try_for_range:
      return static_cast<int64_t>(frame.value) < opener.evaluateOperand(locals, 2, tag);
    case op::try_for_range_backwards:
      return static_cast<int64_t>(frame.value) >= opener.evaluateOperand(locals, 1, tag);
    default: {
      const RecordLoop* loop = recordLoop(opener.opcode());
      return loop != nullptr && loop->continues(opener, locals, frame);
    }
  }
}

int32_t StatementBlock::beginLoop(int64_t* locals, LoopStack& loops, int32_t index) const {
  const Operation op = operation(index);
  const RecordLoop* loop = nullptr;
  switch (op.word) {
    case op::try_for_range:
    case op::try_for_range_backwards:
      break;
    case op::try_for_parties:
    case op::try_for_agents:
    case op::try_for_prop_instances:
    case op::try_for_players:
    case op::try_for_dict_keys:
      loop = recordLoop(static_cast<int32_t>(op.word));
      break;
    default:
      fatalError("Unrecognized loop opcode %d", static_cast<int32_t>(op.word));
  }

  LoopFrame* frame = loops.push(index);
  if (frame == nullptr) {
    // No frame left (only a malformed block gets here): skip the loop.
    return op.jumpTarget + 1;
  }
  int32_t tag;
  bool storesValue = true;
  if (op.word == op::try_for_range) {
    frame->value = static_cast<int32_t>(op.evaluateOperand(locals, 1, tag));
    if (op.operandCount > 2) {
      const RangeStep step{op.operands, soundLvalue(locals, op.operands[0])};
      std::memcpy(frame->state, &step, sizeof step);
    }
  } else if (op.word == op::try_for_range_backwards) {
    frame->value = static_cast<int32_t>(
        static_cast<uint32_t>(op.evaluateOperand(locals, 2, tag)) - 1u);
  } else if (loop != nullptr) {
    loop->first(op, locals, *frame);
    storesValue = loop->storesValue;
  } else {
    // A record loop with nothing to iterate over in this world.
    frame->finished = true;
    return op.jumpTarget;
  }
  if (storesValue) op.storeLvalue(locals, frame->value);
  if (loopContinues(locals, *frame)) {
    frame->rangeStep = op.word == op::try_for_range && op.operandCount > 2 && rangeStepOf(*frame).target != nullptr;
    return index + 1;
  }
  frame->finished = true;
  return op.jumpTarget;
}

int32_t StatementBlock::stepLoop(int64_t* locals, LoopStack& loops, int32_t index) const {
  const int32_t next = index + 1;
  if (loops.count == 0) return next;
  LoopFrame& frame = loops.frames[loops.count - 1];
  const Operation opener = operation(frame.opener);
  if (opener.word == op::try_begin || frame.finished) {
    closeFrames(loops, loops.count - 1);
    return next;
  }
  bool storesValue = true;
  switch (opener.word) {
    case op::try_for_range:
      // The 32-bit loop value ends the loop rather than wrap around.
      if (frame.value == std::numeric_limits<int32_t>::max()) {
        closeFrames(loops, loops.count - 1);
        return next;
      }
      ++frame.value;
      break;
    case op::try_for_range_backwards:
      if (frame.value == std::numeric_limits<int32_t>::min()) {
        closeFrames(loops, loops.count - 1);
        return next;
      }
      --frame.value;
      break;
    default: {
      const RecordLoop* loop = recordLoop(opener.opcode());
      loop->next(opener, locals, frame);
      storesValue = loop->storesValue;
      break;
    }
  }
  if (loopContinues(locals, frame)) {
    if (storesValue) opener.storeLvalue(locals, frame.value);
    return frame.opener + 1;
  }
  closeFrames(loops, loops.count - 1);
  return next;
}
