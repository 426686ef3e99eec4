#include "support/heap_in_use.h"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's allocator, which then owns the heap, counts what
// it has handed out (declared here: not every compiler ships the header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

size_t heapBytesInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  // Blocks of the arenas and blocks mapped on their own.
  return info.uordblks + info.hblkhd;
#endif
}
