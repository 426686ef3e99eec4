// The bytes the process's allocator holds for its callers now, as the
// allocator itself counts them (glibc's figure, or the address sanitizer's
// when it owns the heap): what a test compares a bound or an account with.
#pragma once

#include <cstddef>

size_t heapBytesInUse();
