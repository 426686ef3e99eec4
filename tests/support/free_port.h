// Ports for tests that start a server or a service: a port that is free now
// for both TCP and UDP on every interface (as the server binds them), taken
// at random from below the kernel's ephemeral range, so that no outgoing
// connection of this or another process (which takes its local port from
// that range) can be given it between the pick and the server's bind.
//
// Test processes running side by side (ctest -j, two clones at once, the
// README examples' script) never get the same port: before its check a port
// is reserved by an exclusive flock on the file "<port>" in the machine-wide
// folder /tmp/tolvark-test-ports, and the lock is held until the test process
// ends, so no other test process can take the port between the check and the
// bind of the server or service it is meant for, however late that comes.
// The lock files stay behind (empty): removing one would let a process that
// opened it before the removal lock a file that no longer counts. A server
// already listening on a fixed port (the README's 7240 or 22222) fails the
// check and is never picked either.
#pragma once

#include <cstdint>

// A port free for TCP and UDP and reserved for this process until it ends;
// each call in one process gives another. Throws std::runtime_error when no
// port can be reserved (the lock folder is unusable, or every try was taken).
uint16_t freeServerPort();
