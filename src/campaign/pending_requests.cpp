// Empty-world form of the game's pending requests: there are none.
#include "campaign/pending_requests.h"

bool gameLastPendingRequestHasKind(int32_t) { return false; }

bool simpleTriggerTickMustStop() {
  constexpr int32_t kStopTickRequestKind = 18;
  return gameLastPendingRequestHasKind(kStopTickRequestKind);
}
