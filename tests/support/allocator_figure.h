// The process heap's own figure of what its blocks hold, to check the
// script memory account against the world rather than its own arithmetic:
// the C library's in-use bytes (mallinfo2: its heaps' chunks in use and its
// mapped chunks), or under the address sanitizer the sanitizer's count of
// bytes allocated.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

size_t allocatorHeldBytes();

// The account (this thread's credit given back first) and the heap's
// figure at one moment.
struct AccountAndHeap {
  size_t account = 0;
  size_t heap = 0;
};
AccountAndHeap accountAndHeapNow();

// Whether the account's growth from before to after agrees with the heap's
// within slack bytes and a fiftieth of the larger growth; the text says by
// how much when not.
bool accountAgreesWithHeap(const AccountAndHeap& before, const AccountAndHeap& after, size_t slack,
                           std::string& why);

// The peak resident memory of a running process in KiB, as the kernel
// counts it (VmHWM of /proc/<pid>/status); 0 when it cannot be read.
size_t peakResidentKiB(pid_t pid);
