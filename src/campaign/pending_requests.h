// What the simple-trigger tick asks of the game's list of pending requests.
//
// Until the campaign world is built this is its empty-world form: the list
// is always empty.
#pragma once

#include <cstdint>

// True when the game exists, its list of pending requests is not empty and
// the last entry has the kind.
bool gameLastPendingRequestHasKind(int32_t kind);

// The stop check of the game's simple-trigger tick: the last pending request
// has kind 18.
bool simpleTriggerTickMustStop();
