#include "campaign/record_loops.h"

#include "campaign/record_walks.h"
#include "script/loop_stack.h"
#include "script/opcodes.h"
#include "script/operation.h"

namespace {

void first(const Operation&, int64_t*, LoopFrame& frame) { frame.value = firstPartyInUse(); }
void next(const Operation&, int64_t*, LoopFrame& frame) { frame.value = nextPartyInUse(frame.value); }
// The bound is read at every test: parties made in the body are visited.
bool continues(const Operation&, int64_t*, const LoopFrame& frame) {
  return frame.value < partyIdBound();
}

constexpr RecordLoop kPartyLoop{first, next, continues, nullptr, true};

}  // namespace

void installCampaignRecordLoops() { setRecordLoop(op::try_for_parties, &kPartyLoop); }
