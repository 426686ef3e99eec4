/*
 * Drives two script loops, over agents and over mission objects, by giving the loop stack a first,
 * a next and a continue function for each. The current index travels in frame.value. The agent
 * loop also keeps state in the frame: agentsFirst chooses between pool order and the grid query,
 * and the later steps follow that choice, so it has to run before the other two.
 */
#include "mission/record_loops.h"

#include "mission/record_walks.h"
#include "script/loop_stack.h"
#include "script/opcodes.h"
#include "script/operation.h"
#include "script/text_registers.h"
#include "script/validators.h"

namespace {

// Operand k counts from 1, as the script loops are described, while evaluateOperand counts from 0:
// operand 2 is read at index 1. The tag is dropped.
int64_t operand(const Operation& op, int64_t* locals, int32_t k) {
  int32_t tag;
  return op.evaluateOperand(locals, k - 1, tag);
}

// The agent loop's frame state: the grid query and whether the grid is used.
struct AgentLoopState {
  AgentGridQuery query;
  bool useGrid;
};
static_assert(sizeof(AgentLoopState) <= LoopFrame::kStateSize);

// Views the frame's raw state bytes as the agent loop's state, which the assertion above keeps
// within their size.
AgentLoopState& agentState(LoopFrame& frame) {
  return *reinterpret_cast<AgentLoopState*>(frame.state);
}

// The centre and radius of a filtered agent loop; false when the loop takes
// every agent (fewer than two operands, or a refused register).
bool agentFilter(const Operation& op, int64_t* locals, Vector3& centre, float& radius) {
  if (op.operandCount < 2) return false;
  const auto reg = static_cast<int32_t>(operand(op, locals, 2));
  if (!checkRegisterId(reg)) return false;
  centre = gPositionRegisters[reg].o;
  // Brings the fixed-point operand to map units: with a multiplier of 100, an operand of 250 gives
  // a radius of 2.5.
  radius = static_cast<float>(operand(op, locals, 3)) / static_cast<float>(gFixedPointMultiplier);
  return true;
}

// The first agent at or after index (in pool order) that the filter takes.
int32_t matchingAgent(const Operation& op, int64_t* locals, int32_t index) {
  Vector3 centre{0.0f, 0.0f, 0.0f};
  float radius = 0.0f;
  if (!agentFilter(op, locals, centre, radius)) return index;
  // An agent exactly at the radius is taken. When no agent matches, the index stops at
  // agentIndexEnd(), which agentsContinue reads as the end.
  for (; index < agentIndexEnd(); index = nextAgentIndex(index)) {
    if (agentPosition(index).subtract(centre).length() <= radius) break;
  }
  return index;
}

void agentsFirst(const Operation& op, int64_t* locals, LoopFrame& frame) {
  AgentLoopState& state = agentState(frame);
  Vector3 centre{0.0f, 0.0f, 0.0f};
  float radius = 0.0f;
  // The operand count is tested first, so operand 4 is read only when present. A refused register
  // turns the grid off too, and matchingAgent then takes every agent.
  state.useGrid = op.operandCount >= 4 && agentFilter(op, locals, centre, radius) &&
                  operand(op, locals, 4) != 0;
  frame.value = state.useGrid ? beginAgentGridQuery(centre, radius, state.query)
                              : matchingAgent(op, locals, firstAgentIndex());
}

void agentsNext(const Operation& op, int64_t* locals, LoopFrame& frame) {
  AgentLoopState& state = agentState(frame);
  frame.value = state.useGrid ? nextAgentInGridQuery(state.query)
                              : matchingAgent(op, locals, nextAgentIndex(frame.value));
}

bool agentsContinue(const Operation&, int64_t*, const LoopFrame& frame) {
  const auto& state = *reinterpret_cast<const AgentLoopState*>(frame.state);
  // The two walks end differently: a grid query reports -1, while the pool walk runs up to an end
  // that is read again here.
  return state.useGrid ? frame.value != -1 : frame.value < agentIndexEnd();
}

// The first mission object at or after index that the filters take.
int32_t matchingObject(const Operation& op, int64_t* locals, int32_t index) {
  for (index = missionObjectIndexFrom(index); index < missionObjectIndexEnd();
       index = missionObjectIndexFrom(index + 1)) {
    const int64_t propKind = op.operandCount >= 2 ? operand(op, locals, 2) : 0;
    // Shifted by one so that 0 can mean no filter: 1 keeps kind 0, and 7 keeps kind 6.
    const int64_t kindPlusOne = op.operandCount >= 3 ? operand(op, locals, 3) : 0;
    if ((propKind <= 0 || missionObjectPropKind(index) == propKind) &&
        (kindPlusOne <= 0 || missionObjectKind(index) == kindPlusOne - 1)) {
      break;
    }
  }
  return index;
}

void objectsFirst(const Operation& op, int64_t* locals, LoopFrame& frame) {
  frame.value = matchingObject(op, locals, 0);
}
void objectsNext(const Operation& op, int64_t* locals, LoopFrame& frame) {
  // Starting one past the current object keeps the walk moving forward; starting at it would find
  // the same object again.
  frame.value = matchingObject(op, locals, frame.value + 1);
}
bool objectsContinue(const Operation&, int64_t*, const LoopFrame& frame) {
  return frame.value < missionObjectIndexEnd();
}

constexpr RecordLoop kAgentLoop{agentsFirst, agentsNext, agentsContinue, nullptr, true};
constexpr RecordLoop kObjectLoop{objectsFirst, objectsNext, objectsContinue, nullptr, true};

}  // namespace

void installMissionRecordLoops() {
  setRecordLoop(op::try_for_agents, &kAgentLoop);
  setRecordLoop(op::try_for_prop_instances, &kObjectLoop);
}
