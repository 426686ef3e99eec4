#include "platform/large_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/script_memory.h"

namespace platform {

namespace {

// The mapped blocks made while a script ran, with what each was charged to
// the script memory account (mapped blocks carry no header of their own);
// few, each 2 MB or more.
struct ChargedMappings {
  std::mutex lock;
  std::vector<std::pair<void*, std::size_t>> blocks;
};

ChargedMappings& chargedMappings() {
  static auto* mappings = new ChargedMappings;  // outlives every block
  return *mappings;
}

// The mapped length of a block of `bytes`: whole large pages.
std::size_t largeBlockSpan(std::size_t bytes) { return (bytes + kLargePageBytes - 1) & ~(kLargePageBytes - 1); }

bool overAligned(std::size_t alignment) { return alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__; }

}  // namespace

void* allocateLargeBlock(std::size_t bytes, std::size_t alignment) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > kLargePageBytes) throw std::bad_alloc();
  if (!isLargeBlockMapped(bytes)) {
    return overAligned(alignment) ? ::operator new(bytes, std::align_val_t{alignment}) : ::operator new(bytes);
  }
  // The span plus one large page of slack, so that a 2 MB boundary lies
  // within the first large page of the mapping.
  if (bytes > SIZE_MAX - 2 * kLargePageBytes) throw std::bad_alloc();
  const std::size_t span = largeBlockSpan(bytes);
  const std::size_t mapped = span + kLargePageBytes;
  // Charged as a block of the allocator would be (refused: std::bad_alloc
  // before anything is mapped); the note of the charge is the host's.
  const std::size_t charge = chargeMappedBlock(span);
  void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) {
    releaseScriptMemory(charge);
    throw std::bad_alloc();
  }
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kLargePageBytes - 1) & ~static_cast<std::uintptr_t>(kLargePageBytes - 1);
  // Give back the slack before and after the aligned span (whole 4 KB
  // pages, as mmap hands out).
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::size_t tail = mapped - (aligned - start) - span;
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + span), tail);
  void* block = reinterpret_cast<void*>(aligned);
  // Advice only: a kernel without large pages refuses it, and the block
  // stays on 4 KB pages.
  ::madvise(block, span, MADV_HUGEPAGE);
  if (charge != 0) {
    const UnchargedMemoryScope host;
    ChargedMappings& mappings = chargedMappings();
    const std::lock_guard<std::mutex> guard(mappings.lock);
    try {
      mappings.blocks.emplace_back(block, charge);
    } catch (...) {
      ::munmap(block, span);
      releaseScriptMemory(charge);
      throw;
    }
  }
  return block;
}

void freeLargeBlock(void* block, std::size_t bytes, std::size_t alignment) noexcept {
  if (block == nullptr) return;
  if (isLargeBlockMapped(bytes)) {
    ::munmap(block, largeBlockSpan(bytes));
    ChargedMappings& mappings = chargedMappings();
    const std::lock_guard<std::mutex> guard(mappings.lock);
    const auto found = std::find_if(mappings.blocks.begin(), mappings.blocks.end(),
                                    [block](const auto& entry) { return entry.first == block; });
    if (found != mappings.blocks.end()) {
      releaseScriptMemory(found->second);
      *found = mappings.blocks.back();
      mappings.blocks.pop_back();
    }
  } else if (overAligned(alignment)) {
    ::operator delete(block, std::align_val_t{alignment});
  } else {
    ::operator delete(block);
  }
}

}  // namespace platform
