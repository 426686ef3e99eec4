// StatementBlock::run: the call stack, the locals, the statement loop with
// the runner's own control statements, and the loop machinery.
#include <cstring>
#include <limits>

#include "base/log.h"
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

// The stored operands of a range loop's opener, kept in its frame's state by
// beginLoop (null for an opener of fewer than three operands): the step
// reads them without going back to the opener's record. (A record loop's
// frame keeps its own state there.)
const int64_t* rangeOperands(const LoopFrame& frame) {
  const int64_t* operands;
  std::memcpy(&operands, frame.state, sizeof operands);
  return operands;
}

// try_end at index: the next statement. The step of a range loop, the
// innermost loop of most scripts, is done here; every other loop goes
// through stepLoop.
[[gnu::always_inline]] inline int32_t endOfSegment(const StatementBlock& block,
                                                   const StatementBlock::Record* records, int64_t* locals,
                                                   LoopStack& loops, int32_t index) {
  if (loops.count > 0) {
    LoopFrame& top = loops.frames[loops.count - 1];
    if (records[top.opener].word == op::try_for_range && !top.finished &&
        top.value != std::numeric_limits<int32_t>::max()) {
      const int64_t* const range = rangeOperands(top);
      if (range == nullptr) return block.stepLoop(locals, loops, index);
      const int32_t value = top.value + 1;
      top.value = value;
      int32_t tag;
      if (static_cast<int64_t>(value) >= Operation::evaluateValue(locals, range[2], tag)) {
        --loops.count;
        return index + 1;
      }
      Operation::storeSound(locals, range[0], value);
      return top.opener + 1;
    }
  }
  return block.stepLoop(locals, loops, index);
}

// The end of a run that failed: its last statement's error report gets the
// call stack.
bool failedRun(ScriptCallStack& stack) {
  if (gScriptErrorFlag) {
    stack.dump();
    gScriptErrorFlag = false;
  }
  return false;
}

}  // namespace

LoopFrame* LoopStack::push(int32_t opener) {
  if (count >= kMaxFrames) return nullptr;
  LoopFrame& frame = frames[count++];
  frame.opener = opener;
  frame.value = 0;
  frame.finished = false;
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
  RunStorage*& slot = sRunStorage[sRunNesting];
  if (slot == nullptr) slot = new RunStorage();  // zeroed once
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
  analyse();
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

  if (gScriptProfiler.enabled) [[unlikely]] gScriptProfiler.enter(*this);
  bool result = true;
  if (gScriptHookCall == nullptr ||
      gScriptHookCall(*this, storage.paramCount, storage.params)) {
    if (storage.paramCount < 0) storage.paramCount = 0;
    if (storage.paramCount > kMaxOperands) storage.paramCount = kMaxOperands;
    result = runStatements(eventId, callDepth, stack, storage);
  }
  closeFrames(storage.loops, 0);
  if (gScriptProfiler.enabled) [[unlikely]] gScriptProfiler.leave(callDepth);

  --sRunNesting;
  --stack.depth;
  // The caller's own line again, for reports made after the call returns.
  stack.currentLine = stack.callerLines[stack.depth];
  // A run started while another one ran gives the call stack back to it.
  gScriptCallStack = outerStack;
  return result;
}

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
  bool segment = true;
  int32_t index = 0;

  // One dispatch per statement, on the kind analysis gave it. Each case
  // leaves ok false when the statement failed and it has already moved
  // index to where the failure goes.
  while (index < n) {
    stack.currentLine = index;
    const Record& record = records[index];
    // Set by the operations and a call that ran: their result.
    bool ok = true;
    bool isOperation = true;
    switch (static_cast<RunKind>(record.kind)) {
      case kRunDirect: {
        // The end of a satisfied or-chain, or an operation hook, takes the
        // frame's path; the direct form runs everything else.
        if (gOrChainSatisfied || gOperationHooks[record.word & Operation::kOpcodeMask] != kNoOperationHook)
            [[unlikely]] {
          const Operation op{record.word, record.operandCount, record.jumpTarget,
                             operands + record.firstOperand};
          ok = executeDecodedOperation(op, dispatch_detail::gHandlers[record.word & Operation::kOpcodeMask],
                                       frame);
        } else {
          gScriptErrorFlag = false;
          ok = handlers[index].direct(operands + record.firstOperand, locals);
        }
        break;
      }
      case kRunHandler: {
        const Operation op{record.word, record.operandCount, record.jumpTarget,
                           operands + record.firstOperand};
        ok = executeDecodedOperation(op, handlers[index].frame, frame);
        break;
      }
      case kRunTryEnd:
        isOperation = false;
        segment = true;
        index = endOfSegment(*this, records, locals, loops, index);
        break;
      case kRunGeneral: {
        const Operation op{record.word, record.operandCount, record.jumpTarget,
                           operands + record.firstOperand};
        ok = executeOperation(op, frame, false);
        break;
      }
      case kRunCallScript: {
        const Operation op = this->operation(index);
        int32_t tag;
        const int64_t script = op.evaluateOperand(locals, 0, tag);
        if (script < 0 || script >= static_cast<int64_t>(gScripts.size()) ||
            callDepth >= kMaxCallDepth) {
          // Fails without a report; the segment counts as run through.
          if (loops.count == 0) return failedRun(stack);
          isOperation = false;
          index = op.jumpTarget;
          break;
        }
        const int32_t argc = op.operandCount > 1 ? op.operandCount - 1 : 0;
        for (int32_t k = 0; k < argc; ++k) storage.args[k] = op.evaluateOperand(locals, k + 1, tag);
        ok = gScripts[static_cast<size_t>(script)].body.run(eventId, callDepth + 1, argc, storage.args,
                                                            &stack);
        break;
      }
      case kRunScriptParam: {
        isOperation = false;
        const Operation op = this->operation(index);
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
            reportScriptError("Invalid Script Parameter ID: %d",
                              static_cast<int32_t>(static_cast<uint64_t>(n) - 1u));
          } else {
            op.storeLvalue(locals, storage.params[n - 1]);
          }
        }
        ++index;
        break;
      }
      case kRunTryBegin:
        isOperation = false;
        segment = true;
        loops.push(index);
        ++index;
        break;
      case kRunElseTry:
        isOperation = false;
        if (segment) {
          index = record.jumpTarget;
        } else {
          segment = true;
          ++index;
        }
        break;
      case kRunBreakOrContinue: {
        isOperation = false;
        int32_t k = loops.count - 1;
        while (k >= 0 && records[loops.frames[k].opener].word == op::try_begin) --k;
        if (k < 0) {
          ++index;
        } else {
          const Record& opener = records[loops.frames[k].opener];
          if (record.word == op::break_loop) {
            closeFrames(loops, k);
            index = opener.jumpTarget + 1;
          } else {
            closeFrames(loops, k + 1);
            index = opener.jumpTarget;
          }
        }
        break;
      }
      case kRunLoopOpener:
        isOperation = false;
        segment = true;
        index = beginLoop(locals, loops, index);
        break;
      default:
        // Analysis gives every statement one of the kinds above.
        __builtin_unreachable();
    }
    if (isOperation) [[likely]] {
      // On, or to where the failure goes; a failure outside every try block
      // and loop ends the run.
      if (ok) [[likely]] {
        ++index;
      } else {
        segment = false;
        index = record.jumpTarget;
        if (loops.count == 0) return failedRun(stack);
      }
    }
    if (gScriptErrorFlag) [[unlikely]] {
      stack.dump();
      gScriptErrorFlag = false;
    }
  }
  return true;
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
    if (op.operandCount > 2) std::memcpy(frame->state, &op.operands, sizeof op.operands);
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
  if (loopContinues(locals, *frame)) return index + 1;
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
