#include "platform/script_heap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/script_memory.h"

// Whether the heaps are the C library's blocks (see script_heap.h).
#if defined(__SANITIZE_ADDRESS__)
#define TOLVARK_SCRIPT_HEAP_FALLBACK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define TOLVARK_SCRIPT_HEAP_FALLBACK 1
#endif
#endif
#ifndef TOLVARK_SCRIPT_HEAP_FALLBACK
#define TOLVARK_SCRIPT_HEAP_FALLBACK 0
#endif

using script_memory_detail::drawScriptHeapPages;
using script_memory_detail::scriptHeapBlockRefusedForTests;

namespace {

// ---------------------------------------------------------------------------
// Size classes: 16 B steps to 128 B, then four a doubling to 32 KiB.

constexpr size_t kSlabShift = 16;
static_assert(kScriptSlabBytes == size_t{1} << kSlabShift);
constexpr size_t kClasses = 8 + 4 * 8;  // 16..128, then 160..32768

constexpr size_t classBytesOf(size_t cls) {
  if (cls < 8) return (cls + 1) * 16;
  const size_t k = cls - 8;
  const size_t bit = 7 + k / 4;  // the class lies in (2^bit, 2^(bit+1)]
  return (5 + k % 4) << (bit - 2);
}
static_assert(classBytesOf(8) == 160 && classBytesOf(11) == 256 && classBytesOf(12) == 320);
static_assert(classBytesOf(kClasses - 1) == kScriptLargestSmallBlock);

inline size_t classOf(size_t bytes) {
  if (bytes <= 128) return bytes == 0 ? 0 : (bytes - 1) >> 4;
  const size_t less = bytes - 1;
  const size_t bit = static_cast<size_t>(63 - __builtin_clzll(less));  // less in [2^bit, 2^(bit+1))
  return 8 + (bit - 7) * 4 + (less >> (bit - 2)) - 4;
}

struct ClassTable {
  std::array<uint32_t, kClasses> bytes{};
  std::array<uint32_t, kClasses> perSlab{};
  constexpr ClassTable() {
    for (size_t cls = 0; cls < kClasses; ++cls) {
      bytes[cls] = static_cast<uint32_t>(classBytesOf(cls));
      perSlab[cls] = static_cast<uint32_t>(kScriptSlabBytes / classBytesOf(cls));
    }
  }
};
constexpr ClassTable kClassTable;

}  // namespace

namespace script_heap_detail {

// What the region keeps for each slab (beside it, not in it: a slab is its
// blocks whole).
struct Slab {
  ScriptHeap* heap;  // its owner while handed out
  Slab* next;        // in the owner's list (its class's slabs with room, or its full slabs)
  Slab* prev;
  void* free;         // the slab's free blocks, each holding the next
  uint32_t fresh;     // blocks never handed out start here (offset)
  uint32_t used;      // live blocks
  uint16_t cls;
  bool full;          // in the owner's list of full slabs
};

}  // namespace script_heap_detail

namespace {

using script_heap_detail::Slab;

// ---------------------------------------------------------------------------
// The region of slabs

constexpr size_t kPageBytes = 4096;
constexpr size_t kSpareSlabs = 16;

struct Region {
  char* base = nullptr;
  size_t bytes = 0;
  size_t slabs = 0;
  Slab* records = nullptr;    // one a slab
  uint32_t* given = nullptr;  // slabs given back, to hand out again
  // Under lock:
  std::mutex lock;
  size_t givenCount = 0;
  size_t untouched = 0;  // slabs from here on were never handed out
  size_t held = 0;       // slabs handed out now
};

std::atomic<size_t> gLargeBlocks{0};

void* mapPages(size_t bytes) {
  void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return pages == MAP_FAILED ? nullptr : pages;
}

// Reserved at the first heap: the budget then and a quarter more (what the
// host's entries and set-ups count past it), and 64 MiB; less when the
// system refuses so much address space (a process limit).
Region* makeRegion() {
  const UnchargedMemoryScope host;
  auto* region = new Region;
  const size_t budget = scriptMemoryBudget();
  size_t bytes = (budget + budget / 4 + (size_t{64} << 20) + kScriptSlabBytes - 1) & ~(kScriptSlabBytes - 1);
  for (; bytes >= (size_t{64} << 20); bytes /= 2) {
    const size_t slabs = bytes >> kSlabShift;
    // One slab more, so that the start can be aligned to a slab.
    void* span = mapPages(bytes + kScriptSlabBytes);
    if (span == nullptr) continue;
    void* records = mapPages(slabs * (sizeof(Slab) + sizeof(uint32_t)));
    if (records == nullptr) {
      ::munmap(span, bytes + kScriptSlabBytes);
      continue;
    }
    const auto start = reinterpret_cast<uintptr_t>(span);
    region->base = reinterpret_cast<char*>((start + kScriptSlabBytes - 1) & ~(kScriptSlabBytes - 1));
    region->bytes = bytes;
    region->slabs = slabs;
    region->records = static_cast<Slab*>(records);
    region->given = reinterpret_cast<uint32_t*>(region->records + slabs);
    break;
  }
  return region;
}

Region& region() {
  static Region* made = makeRegion();  // outlives every heap
  return *made;
}

inline bool inRegion(const Region& r, const void* block) {
  return static_cast<size_t>(static_cast<const char*>(block) - r.base) < r.bytes;
}

inline Slab* slabOf(const Region& r, const void* block) {
  return r.records + (static_cast<size_t>(static_cast<const char*>(block) - r.base) >> kSlabShift);
}

inline char* startOf(const Region& r, const Slab* slab) {
  return r.base + (static_cast<size_t>(slab - r.records) << kSlabShift);
}

// A slab from the region (null: none left).
Slab* takeSlab(Region& r) {
  const std::lock_guard<std::mutex> hold(r.lock);
  size_t index = 0;
  if (r.givenCount > 0) {
    index = r.given[--r.givenCount];
  } else if (r.untouched < r.slabs) {
    index = r.untouched++;
  } else {
    return nullptr;
  }
  ++r.held;
  return r.records + index;
}

// Gives a slab's pages to the system, then the slab to the region.
void giveSlabToRegion(Region& r, Slab* slab) {
  ::madvise(startOf(r, slab), kScriptSlabBytes, MADV_DONTNEED);
  const std::lock_guard<std::mutex> hold(r.lock);
  r.given[r.givenCount++] = static_cast<uint32_t>(slab - r.records);
  --r.held;
}

}  // namespace

// ---------------------------------------------------------------------------
// Large blocks: a mapping each, with this in front of the block.

namespace script_heap_detail {
struct alignas(16) LargeBlock {
  size_t mapped;  // the mapping's bytes (what is charged)
  ScriptHeap* heap;
  LargeBlock* next;
  LargeBlock* prev;
};
}  // namespace script_heap_detail

namespace {

using script_heap_detail::LargeBlock;
constexpr size_t kLargeHeader = sizeof(LargeBlock);
static_assert(kLargeHeader == 32);

inline size_t mappingFor(size_t bytes) { return (bytes + kLargeHeader + kPageBytes - 1) & ~(kPageBytes - 1); }

inline LargeBlock* largeOf(const void* block) {
  return reinterpret_cast<LargeBlock*>(const_cast<char*>(static_cast<const char*>(block) - kLargeHeader));
}

// A size no request may reach (the end of the address space).
constexpr size_t kLargestRequest = PTRDIFF_MAX - 2 * kPageBytes;

}  // namespace

class ScriptHeap {
 public:
  explicit ScriptHeap(bool shared) : shared_(shared) {}

  void* resize(void* block, size_t bytes, bool refusable) noexcept;
  void releaseAll() noexcept;
  size_t held() const noexcept { return slabs_ * kScriptSlabBytes + largeBytes_; }
  bool shared() const noexcept { return shared_; }
  std::mutex& lock() noexcept { return lock_; }

 private:
  void* takeSmall(size_t cls, bool refusable) noexcept;
  void giveSmall(Region& r, Slab* slab, void* block) noexcept;
  Slab* newSlab(Region& r, size_t cls, bool refusable) noexcept;
  void dropSlab(Region& r, Slab* slab) noexcept;
  void giveSlab(Region& r, Slab* slab) noexcept;
  void* takeLarge(size_t bytes, bool refusable) noexcept;
  void* resizeLarge(LargeBlock* large, size_t bytes, bool refusable) noexcept;
  void giveLarge(LargeBlock* large) noexcept;

  static void unlink(Slab*& head, Slab* slab) noexcept {
    if (slab->prev != nullptr) {
      slab->prev->next = slab->next;
    } else {
      head = slab->next;
    }
    if (slab->next != nullptr) slab->next->prev = slab->prev;
  }
  static void push(Slab*& head, Slab* slab) noexcept {
    slab->prev = nullptr;
    slab->next = head;
    if (head != nullptr) head->prev = slab;
    head = slab;
  }

  std::array<Slab*, kClasses> room_{};  // slabs with free blocks, a list a class
  // Empty slabs kept (still charged) for the next class that needs one, at
  // most kSpareSlabs: a script that empties and fills slabs again and again
  // does not give each back to the system and fault its pages in again.
  Slab* spare_ = nullptr;
  size_t spares_ = 0;
  Slab* full_ = nullptr;
  LargeBlock* large_ = nullptr;
  size_t slabs_ = 0;
  size_t largeBytes_ = 0;
  const bool shared_;
  std::mutex lock_;
};

Slab* ScriptHeap::newSlab(Region& r, size_t cls, bool refusable) noexcept {
  Slab* slab = spare_;
  if (slab != nullptr) {
    spare_ = slab->next;
    --spares_;
  } else {
    if (r.base == nullptr) return nullptr;
    if (!drawScriptHeapPages(kScriptSlabBytes, refusable)) return nullptr;
    slab = takeSlab(r);
    if (slab == nullptr) {
      releaseScriptMemory(kScriptSlabBytes);
      return nullptr;
    }
    ++slabs_;
  }
  slab->heap = this;
  slab->free = nullptr;
  slab->fresh = 0;
  slab->used = 0;
  slab->cls = static_cast<uint16_t>(cls);
  slab->full = false;
  push(room_[cls], slab);
  return slab;
}

void ScriptHeap::dropSlab(Region& r, Slab* slab) noexcept {
  if (slab->full) {
    unlink(full_, slab);
  } else {
    unlink(room_[slab->cls], slab);
  }
  giveSlab(r, slab);
}

void ScriptHeap::giveSlab(Region& r, Slab* slab) noexcept {
  slab->heap = nullptr;
  --slabs_;
  giveSlabToRegion(r, slab);
  releaseScriptMemory(kScriptSlabBytes);
}

void* ScriptHeap::takeSmall(size_t cls, bool refusable) noexcept {
  Region& r = region();
  Slab* slab = room_[cls];
  if (slab == nullptr) [[unlikely]] {
    slab = newSlab(r, cls, refusable);
    if (slab == nullptr) return nullptr;
  }
  void* block = slab->free;
  if (block != nullptr) {
    slab->free = *static_cast<void**>(block);
  } else {
    block = startOf(r, slab) + slab->fresh;
    slab->fresh += kClassTable.bytes[cls];
  }
  ++slab->used;
  if (slab->free == nullptr && slab->fresh + kClassTable.bytes[cls] > kScriptSlabBytes) {
    unlink(room_[cls], slab);
    push(full_, slab);
    slab->full = true;
  }
  return block;
}

void ScriptHeap::giveSmall(Region& r, Slab* slab, void* block) noexcept {
  *static_cast<void**>(block) = slab->free;
  slab->free = block;
  --slab->used;
  const size_t cls = slab->cls;
  if (slab->full) {
    unlink(full_, slab);
    push(room_[cls], slab);
    slab->full = false;
  }
  if (slab->used == 0) {
    unlink(room_[cls], slab);
    if (spares_ < kSpareSlabs) {
      slab->next = spare_;
      spare_ = slab;
      ++spares_;
    } else {
      giveSlab(r, slab);
    }
  }
}

void* ScriptHeap::takeLarge(size_t bytes, bool refusable) noexcept {
  const size_t mapped = mappingFor(bytes);
  if (gLargeBlocks.fetch_add(1, std::memory_order_relaxed) >= kScriptLargeBlocksMax) {
    gLargeBlocks.fetch_sub(1, std::memory_order_relaxed);
    return nullptr;
  }
  if (!drawScriptHeapPages(mapped, refusable)) {
    gLargeBlocks.fetch_sub(1, std::memory_order_relaxed);
    return nullptr;
  }
  void* pages = mapPages(mapped);
  if (pages == nullptr) {
    gLargeBlocks.fetch_sub(1, std::memory_order_relaxed);
    releaseScriptMemory(mapped);
    return nullptr;
  }
  auto* large = static_cast<LargeBlock*>(pages);
  large->mapped = mapped;
  large->heap = this;
  large->prev = nullptr;
  large->next = large_;
  if (large_ != nullptr) large_->prev = large;
  large_ = large;
  largeBytes_ += mapped;
  return large + 1;
}

void ScriptHeap::giveLarge(LargeBlock* large) noexcept {
  if (large->prev != nullptr) {
    large->prev->next = large->next;
  } else {
    large_ = large->next;
  }
  if (large->next != nullptr) large->next->prev = large->prev;
  const size_t mapped = large->mapped;
  largeBytes_ -= mapped;
  ::munmap(large, mapped);
  gLargeBlocks.fetch_sub(1, std::memory_order_relaxed);
  releaseScriptMemory(mapped);
}

// A large block to another large size: the kernel moves or resizes the
// mapping (no copy of its pages).
void* ScriptHeap::resizeLarge(LargeBlock* large, size_t bytes, bool refusable) noexcept {
  const size_t old = large->mapped;
  const size_t mapped = mappingFor(bytes);
  if (mapped == old) return large + 1;
  if (mapped > old && !drawScriptHeapPages(mapped - old, refusable)) return nullptr;
  void* moved = ::mremap(large, old, mapped, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) {
    if (mapped > old) releaseScriptMemory(mapped - old);
    return nullptr;
  }
  if (mapped < old) releaseScriptMemory(old - mapped);
  auto* now = static_cast<LargeBlock*>(moved);
  now->mapped = mapped;
  if (now->prev != nullptr) {
    now->prev->next = now;
  } else {
    large_ = now;
  }
  if (now->next != nullptr) now->next->prev = now;
  largeBytes_ = largeBytes_ - old + mapped;
  return now + 1;
}

void* ScriptHeap::resize(void* block, size_t bytes, bool refusable) noexcept {
  Region& r = region();
  if (bytes == 0) {
    if (block == nullptr) return nullptr;
    if (inRegion(r, block)) {
      giveSmall(r, slabOf(r, block), block);
    } else {
      giveLarge(largeOf(block));
    }
    return nullptr;
  }
  if (bytes > kLargestRequest) return nullptr;
  const size_t held = block == nullptr ? 0 : scriptHeapBlockSize(block);
  if (block != nullptr) {
    if (inRegion(r, block)) {
      // Within its class: the same block.
      if (bytes <= held && (bytes > kScriptLargestSmallBlock ? false : classOf(bytes) == slabOf(r, block)->cls)) {
        return block;
      }
    } else if (bytes > kScriptLargestSmallBlock) {
      if (bytes > held && scriptHeapBlockRefusedForTests(refusable)) return nullptr;
      return resizeLarge(largeOf(block), bytes, refusable);
    }
  }
  if (bytes > held && scriptHeapBlockRefusedForTests(refusable)) return nullptr;
  void* made = bytes <= kScriptLargestSmallBlock ? takeSmall(classOf(bytes), refusable) : takeLarge(bytes, refusable);
  if (made == nullptr && block != nullptr && bytes <= held) {
    // A shrink whose smaller block was refused: the block stays as it is
    // (a large one gives its tail pages back).
    return inRegion(r, block) ? block : resizeLarge(largeOf(block), bytes, false);
  }
  if (made == nullptr || block == nullptr) return made;
  std::memcpy(made, block, std::min(bytes, held));
  resize(block, 0, false);
  return made;
}

void ScriptHeap::releaseAll() noexcept {
  Region& r = region();
  for (size_t cls = 0; cls < kClasses; ++cls) {
    while (room_[cls] != nullptr) dropSlab(r, room_[cls]);
  }
  while (spare_ != nullptr) {
    Slab* slab = spare_;
    spare_ = slab->next;
    giveSlab(r, slab);
  }
  spares_ = 0;
  while (full_ != nullptr) dropSlab(r, full_);
  while (large_ != nullptr) giveLarge(large_);
}

// ---------------------------------------------------------------------------
// The functions

#if !TOLVARK_SCRIPT_HEAP_FALLBACK

ScriptHeap* newScriptHeap(bool shared) {
  const UnchargedMemoryScope host;
  return new ScriptHeap(shared);
}

void deleteScriptHeap(ScriptHeap* heap) noexcept {
  if (heap == nullptr) return;
  heap->releaseAll();
  delete heap;
}

void* scriptHeapResize(ScriptHeap* heap, void* block, size_t bytes, bool refusable) noexcept {
  if (heap->shared()) {
    const std::lock_guard<std::mutex> hold(heap->lock());
    return heap->resize(block, bytes, refusable);
  }
  return heap->resize(block, bytes, refusable);
}

size_t scriptHeapBlockSize(const void* block) noexcept {
  if (block == nullptr) return 0;
  const Region& r = region();
  if (inRegion(r, block)) return kClassTable.bytes[slabOf(r, block)->cls];
  return largeOf(block)->mapped - kLargeHeader;
}

size_t scriptHeapHeldBytes(const ScriptHeap* heap) noexcept { return heap->held(); }

bool scriptHeapsAreOwn() noexcept { return true; }

#else

// The C library's blocks, charged at their usable size (script_memory.cpp).
ScriptHeap* newScriptHeap(bool shared) {
  const UnchargedMemoryScope host;
  return new ScriptHeap(shared);
}

void deleteScriptHeap(ScriptHeap* heap) noexcept { delete heap; }

void* scriptHeapResize(ScriptHeap*, void* block, size_t bytes, bool refusable) noexcept {
  return script_memory_detail::cLibraryScriptBlockResize(block, bytes, refusable);
}

size_t scriptHeapBlockSize(const void* block) noexcept {
  return script_memory_detail::cLibraryScriptBlockSize(block);
}

size_t scriptHeapHeldBytes(const ScriptHeap*) noexcept { return 0; }

bool scriptHeapsAreOwn() noexcept { return false; }

#endif

ScriptHeap* sharedScriptHeap() noexcept {
  static ScriptHeap* heap = newScriptHeap(true);  // outlives every block SQLite holds
  return heap;
}

void* scriptBlockResize(void* block, size_t bytes, bool refusable) noexcept {
  return scriptHeapResize(sharedScriptHeap(), block, bytes, refusable);
}

size_t scriptBlockSize(const void* block) noexcept { return scriptHeapBlockSize(block); }

ScriptHeapRegionFigures scriptHeapRegionFigures() noexcept {
  ScriptHeapRegionFigures figures;
#if !TOLVARK_SCRIPT_HEAP_FALLBACK
  Region& r = region();
  figures.base = r.base;
  figures.bytes = r.bytes;
  {
    const std::lock_guard<std::mutex> hold(r.lock);
    figures.slabsHeld = r.held;
  }
  figures.largeBlocks = gLargeBlocks.load(std::memory_order_relaxed);
#endif
  return figures;
}

size_t scriptHeapClassBytes(size_t bytes) noexcept { return kClassTable.bytes[classOf(bytes)]; }
