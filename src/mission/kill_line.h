// The kill line of the server log: one line per human death.
#pragma once

#include <cstdint>
#include <string>

class Agent;

// The icon text of a kill-feed class 0..26 (empty outside).
const char* killFeedIconText(int32_t killFeedClass);

// The line for a dying human, its credited killer (which may name no valid
// agent) and the kill-feed class its death was given (the plain format's
// icon), in the plain or the field format by bAdvancedLogFormat.
// Fields have CR, LF and the separator replaced by a blank.
std::string killLineFor(const Agent& victim, int32_t creditedKiller, int32_t killFeedClass);
