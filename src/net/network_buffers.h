// The script message buffers: 128 bit streams in which module scripts
// compose their own network messages (operations 3405-3409) and which they
// send to a player or to the server's own handler (3401, 3402).
//
// A buffer composed the usual way (3405 first) is laid out as
//   sub-kind 0 (4 bits) | length of the whole message in bits (12) |
//   message id (8) | the fields appended in order
// where the length and the id are filled in just before sending. Each
// buffer holds at most kNetBufferMaxBits bits, so a script loop cannot grow
// one without bound; a message carries at most kNetMessageMaxBits (its
// 12-bit length field).
//
// The buffers keep their content from script to script and from game to
// game; resetNetworkState empties them (tests and restarts).
#pragma once

#include <cstdint>

#include "net/bit_stream.h"

inline constexpr int32_t kNetMessageBufferCount = 128;
inline constexpr int32_t kNetBufferMaxBits = 4096;
inline constexpr int32_t kNetMessageMaxBits = 4095;

extern BitStream gNetMessageBuffers[kNetMessageBufferCount];

// Empties every buffer.
void clearNetMessageBuffers();
