// Ports for tests that start a server or a service: a port that is free now
// for both TCP and UDP on every interface (as the server binds them), taken
// at random from below the kernel's ephemeral range, so that no outgoing
// connection of this or another process (which takes its local port from
// that range) can be given it between the pick and the server's bind, and
// two test processes running side by side rarely pick the same one. A
// server already listening on a fixed port (the README's 7240 or 22222)
// is never picked either.
#pragma once

#include <cstdint>

// A port free for TCP and UDP; each call in one process gives another.
uint16_t freeServerPort();
