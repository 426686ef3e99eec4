#include "campaign/record_loops.h"

#include "campaign/record_walks.h"
#include "script/loop_stack.h"
#include "script/opcodes.h"
#include "script/operation.h"

namespace {

// Party loops open now, over every run (a reload of the parties is refused
// inside one). A frame counts once first has marked it.
int32_t gOpenPartyLoops = 0;

void first(const Operation&, int64_t*, LoopFrame& frame) {
  frame.state[0] = 1;
  ++gOpenPartyLoops;
  frame.value = firstPartyInUse();
}
void next(const Operation&, int64_t*, LoopFrame& frame) { frame.value = nextPartyInUse(frame.value); }
// The bound is read at every test: parties made in the body are visited.
bool continues(const Operation&, int64_t*, const LoopFrame& frame) {
  return frame.value < partyIdBound();
}

void closePartyLoop(LoopFrame& frame) {
  if (frame.state[0] == 0) return;
  frame.state[0] = 0;
  --gOpenPartyLoops;
}

constexpr RecordLoop kPartyLoop{first, next, continues, closePartyLoop, true};

}  // namespace

void installCampaignRecordLoops() { setRecordLoop(op::try_for_parties, &kPartyLoop); }

int32_t openPartyLoopCount() { return gOpenPartyLoops; }
