// The bytes the process's allocator holds for its callers now, as the
// allocator itself counts them (glibc's figure, or the address sanitizer's
// when it owns the heap): what a test compares a bound or an account with.
#pragma once

#include <cstddef>

#include <sys/types.h>

size_t heapBytesInUse();

// The peak resident memory of a running process in KiB, as the kernel
// counts it (VmHWM of /proc/<pid>/status); 0 when it cannot be read.
size_t peakResidentKiB(pid_t pid);
