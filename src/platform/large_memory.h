// Memory blocks that the kernel may back with 2 MB pages.
//
// A large array read at random (a map's faces, looked up by position) costs a
// page-table walk per access once it spans more 4 KB pages than the
// translation cache holds; on 2 MB pages the same array takes a few entries.
// A block of at least kLargePageBytes is mapped on its own, anonymous,
// starting on a 2 MB boundary and rounded up to whole 2 MB pages, and the
// kernel is asked for large pages (MADV_HUGEPAGE) before anything touches it.
// Where the kernel gives none (transparent huge pages off, no free 2 MB
// page), the block is the same memory on 4 KB pages. A smaller block
// comes from operator new: it could not fill a large page.
//
// Failure is reported as operator new reports it: std::bad_alloc. Any thread
// may call these functions.
#pragma once

#include <cstddef>

namespace platform {

inline constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;

// A block of at least `bytes` bytes aligned to `alignment` (a power of two
// up to kLargePageBytes; a block mapped on its own starts on a large page).
// Its contents are unspecified. Throws std::bad_alloc when the memory cannot
// be had or the alignment is not one of those; 0 bytes gives a block that may
// only be freed.
void* allocateLargeBlock(std::size_t bytes, std::size_t alignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__);
// Frees a block from allocateLargeBlock; `bytes` and `alignment` are what it
// was asked with. Null is ignored.
void freeLargeBlock(void* block, std::size_t bytes,
                    std::size_t alignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__) noexcept;
// Whether a block of `bytes` bytes is mapped on its own (and may get large
// pages) rather than taken from operator new.
constexpr bool isLargeBlockMapped(std::size_t bytes) { return bytes >= kLargePageBytes; }

}  // namespace platform
