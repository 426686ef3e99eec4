// Empty-world form of the game's pending requests: there are none.
#include "campaign/pending_requests.h"

bool gameLastPendingRequestHasKind(int32_t) { return false; }
