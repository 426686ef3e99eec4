// Test seam: players that exist without a client, for tools/optest. The
// product never calls these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Slots 1..count connected, active, ready and not disconnecting, with view
// position (200, 200, 0); nothing is sent, the queues keep what is queued.
// A free slot 0 becomes the server's own player "SERVER" as the network's
// start makes it, and the local slot.
// False when the server has fewer slots.
bool connectTestPlayers(int32_t count);
// The view position of a slot; false for a slot outside the server's.
bool setTestPlayerView(int32_t slot, float x, float y, float z);
// Per slot 1..count, in queue order: "message: slot=S kind=K bits=HEX",
// the ceil(bits / 8) payload bytes, byte 0 first, lower-case.
std::vector<std::string> describeTestPlayerMessages(int32_t count);
