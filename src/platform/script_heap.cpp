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
// Size classes: 16 B steps to 128 B, then four a doubling to 32 KiB. A class
// up to 2 KiB is carved from slabs of one unit (16 KiB), a larger one from
// slabs of a group (4 units, 64 KiB): at least 8 blocks a slab either way
// but for the largest classes, and a small state (a lane's) holds little
// more than its blocks.

constexpr size_t kUnitShift = 14;
constexpr size_t kUnitBytes = size_t{1} << kUnitShift;
constexpr size_t kGroupUnits = 4;
constexpr size_t kGroupBytes = kUnitBytes * kGroupUnits;
static_assert(kScriptSlabBytes == kGroupBytes);
constexpr size_t kLargestUnitClass = 2048;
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
  std::array<uint32_t, kClasses> slabBytes{};
  constexpr ClassTable() {
    for (size_t cls = 0; cls < kClasses; ++cls) {
      bytes[cls] = static_cast<uint32_t>(classBytesOf(cls));
      slabBytes[cls] = static_cast<uint32_t>(classBytesOf(cls) <= kLargestUnitClass ? kUnitBytes : kGroupBytes);
    }
  }
};
constexpr ClassTable kClassTable;

}  // namespace

namespace script_heap_detail {

// What the region keeps for each unit (beside it, not in it: a slab is its
// blocks whole). A slab's record is its first unit's; the other units of a
// group slab say so (kTail).
struct Slab {
  ScriptHeap* heap;  // its owner while handed out
  Slab* next;        // in the owner's list (its class's slabs with room, its full slabs or its spares),
  Slab* prev;        // or, while the unit is free, in the region's list of free units
  void* free;        // the slab's free blocks, each holding the next
  uint32_t fresh;    // blocks never handed out start here (offset)
  uint32_t used;     // live blocks
  uint16_t cls;
  uint8_t kind;      // kFree, kUnitSlab, kGroupSlab or kTail
  bool full;         // in the owner's list of full slabs
};
inline constexpr uint8_t kFree = 0;
inline constexpr uint8_t kUnitSlab = 1;
inline constexpr uint8_t kGroupSlab = 2;
inline constexpr uint8_t kTail = 3;

}  // namespace script_heap_detail

namespace {

using script_heap_detail::kFree;
using script_heap_detail::kGroupSlab;
using script_heap_detail::kTail;
using script_heap_detail::kUnitSlab;
using script_heap_detail::Slab;

inline size_t slabBytesOf(const Slab* slab) { return slab->kind == kGroupSlab ? kGroupBytes : kUnitBytes; }

// ---------------------------------------------------------------------------
// The region of slabs

constexpr size_t kPageBytes = 4096;
constexpr size_t kSpareSlabs = 16;

// The region hands out groups whole (slabs of the larger classes) and single
// units, split from a group; a group whose four units are free again is
// whole again (so that no pattern of small slabs leaves the region without
// room for a large one).
struct Region {
  char* base = nullptr;
  size_t bytes = 0;
  size_t groups = 0;
  Slab* records = nullptr;        // one a unit
  uint32_t* freeGroups = nullptr;  // groups given back, to hand out again
  uint8_t* freeInGroup = nullptr;  // a split group's free units
  // Under lock:
  std::mutex lock;
  size_t freeGroupCount = 0;
  Slab* freeUnits = nullptr;  // units free in split groups
  size_t untouched = 0;       // groups from here on were never handed out
  size_t unitsHeld = 0;       // units handed out now
};

std::atomic<size_t> gLargeBlocks{0};
std::atomic<size_t> gLargeBytes{0};

void* mapPages(size_t bytes) {
  void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return pages == MAP_FAILED ? nullptr : pages;
}

// Reserved at the first heap: the budget (the larger of the process's and a
// test's) and a quarter more (what the host's entries and set-ups count past
// it), and 64 MiB; less when the system refuses so much address space (a
// process limit).
Region* makeRegion() {
  const UnchargedMemoryScope host;
  auto* region = new Region;
  const size_t budget = std::max(scriptMemoryBudget(), script_memory_detail::scriptMemoryBudgetAtStart());
  size_t bytes = (budget + budget / 4 + (size_t{64} << 20) + kGroupBytes - 1) & ~(kGroupBytes - 1);
  for (; bytes >= (size_t{64} << 20); bytes /= 2) {
    const size_t groups = bytes / kGroupBytes;
    const size_t units = groups * kGroupUnits;
    // One group more, so that the start can be aligned to a group.
    void* span = mapPages(bytes + kGroupBytes);
    if (span == nullptr) continue;
    void* records = mapPages(units * sizeof(Slab) + groups * (sizeof(uint32_t) + 1));
    if (records == nullptr) {
      ::munmap(span, bytes + kGroupBytes);
      continue;
    }
    const auto start = reinterpret_cast<uintptr_t>(span);
    region->base = reinterpret_cast<char*>((start + kGroupBytes - 1) & ~(kGroupBytes - 1));
    region->bytes = bytes;
    region->groups = groups;
    region->records = static_cast<Slab*>(records);
    region->freeGroups = reinterpret_cast<uint32_t*>(region->records + units);
    region->freeInGroup = reinterpret_cast<uint8_t*>(region->freeGroups + groups);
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
  const size_t unit = static_cast<size_t>(static_cast<const char*>(block) - r.base) >> kUnitShift;
  Slab* slab = r.records + unit;
  return slab->kind == kTail ? r.records + (unit & ~(kGroupUnits - 1)) : slab;
}

inline char* startOf(const Region& r, const Slab* slab) {
  return r.base + (static_cast<size_t>(slab - r.records) << kUnitShift);
}

inline size_t groupOf(const Region& r, const Slab* unit) { return static_cast<size_t>(unit - r.records) / kGroupUnits; }

// A whole group's first unit (the caller holds the lock; null: none left).
Slab* takeGroupLocked(Region& r) {
  size_t group = 0;
  if (r.freeGroupCount > 0) {
    group = r.freeGroups[--r.freeGroupCount];
  } else if (r.untouched < r.groups) {
    group = r.untouched++;
  } else {
    return nullptr;
  }
  return r.records + group * kGroupUnits;
}

void pushFreeUnit(Region& r, Slab* unit) {
  unit->kind = kFree;
  unit->prev = nullptr;
  unit->next = r.freeUnits;
  if (r.freeUnits != nullptr) r.freeUnits->prev = unit;
  r.freeUnits = unit;
}

void unlinkFreeUnit(Region& r, Slab* unit) {
  if (unit->prev != nullptr) {
    unit->prev->next = unit->next;
  } else {
    r.freeUnits = unit->next;
  }
  if (unit->next != nullptr) unit->next->prev = unit->prev;
}

// A slab of one unit or of a whole group from the region (null: none left).
Slab* takeSlab(Region& r, bool group) {
  const std::lock_guard<std::mutex> hold(r.lock);
  Slab* slab = nullptr;
  if (group) {
    slab = takeGroupLocked(r);
    if (slab == nullptr) return nullptr;
    for (size_t k = 1; k < kGroupUnits; ++k) slab[k].kind = kTail;
    r.unitsHeld += kGroupUnits;
  } else {
    slab = r.freeUnits;
    if (slab != nullptr) {
      unlinkFreeUnit(r, slab);
      --r.freeInGroup[groupOf(r, slab)];
    } else {
      slab = takeGroupLocked(r);
      if (slab == nullptr) return nullptr;
      for (size_t k = 1; k < kGroupUnits; ++k) pushFreeUnit(r, slab + k);
      r.freeInGroup[groupOf(r, slab)] = kGroupUnits - 1;
    }
    ++r.unitsHeld;
  }
  slab->kind = group ? kGroupSlab : kUnitSlab;
  return slab;
}

// Gives a slab's pages to the system, then the slab to the region.
void giveSlabToRegion(Region& r, Slab* slab) {
  const bool group = slab->kind == kGroupSlab;
  ::madvise(startOf(r, slab), group ? kGroupBytes : kUnitBytes, MADV_DONTNEED);
  const std::lock_guard<std::mutex> hold(r.lock);
  const size_t index = groupOf(r, slab);
  if (group) {
    for (size_t k = 0; k < kGroupUnits; ++k) slab[k].kind = kFree;
    r.freeGroups[r.freeGroupCount++] = static_cast<uint32_t>(index);
    r.unitsHeld -= kGroupUnits;
    return;
  }
  --r.unitsHeld;
  if (r.freeInGroup[index] + 1u == kGroupUnits) {
    // The group's other units are free too: it is whole again.
    Slab* first = r.records + index * kGroupUnits;
    for (size_t k = 0; k < kGroupUnits; ++k) {
      if (first + k != slab) unlinkFreeUnit(r, first + k);
      first[k].kind = kFree;
    }
    r.freeInGroup[index] = 0;
    r.freeGroups[r.freeGroupCount++] = static_cast<uint32_t>(index);
    return;
  }
  ++r.freeInGroup[index];
  pushFreeUnit(r, slab);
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

// Test seam: heaps made while set charge each small block (its class's
// bytes) instead of their slabs (setScriptHeapsChargeBlocksForTests).
namespace {
std::atomic<bool> gChargeBlocks{false};
}  // namespace

class ScriptHeap {
 public:
  explicit ScriptHeap(bool shared) : chargeBlocks_(gChargeBlocks.load(std::memory_order_relaxed)), shared_(shared) {}

  void* resize(void* block, size_t bytes, bool refusable) noexcept;
  void releaseAll() noexcept;
  size_t held() const noexcept { return (chargeBlocks_ ? blockBytes_ : slabBytes_) + largeBytes_; }
  bool shared() const noexcept { return shared_; }
  std::mutex& lock() noexcept { return lock_; }

 private:
  void* takeSmall(size_t cls, bool refusable) noexcept;
  void* takeFromSlab(Region& r, size_t cls, bool refusable) noexcept;
  void giveSmall(Region& r, Slab* slab, void* block) noexcept;
  Slab* newSlab(Region& r, size_t cls, bool refusable) noexcept;
  void dropSlab(Region& r, Slab* slab) noexcept;
  void giveSlab(Region& r, Slab* slab) noexcept;
  void giveSpares(Region& r) noexcept;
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
  // Empty slabs kept (still charged) for the next class that needs one of
  // their size, a list for units and one for groups, each at most
  // kSpareSlabs and an eighth of the heap's slab bytes: a script that
  // empties and fills slabs again and again does not give each back to the
  // system and fault its pages in again.
  std::array<Slab*, 2> spare_{};
  std::array<size_t, 2> spares_{};
  Slab* full_ = nullptr;
  LargeBlock* large_ = nullptr;
  size_t slabBytes_ = 0;
  size_t live_ = 0;  // small blocks held
  size_t blockBytes_ = 0;  // their classes' bytes
  const bool chargeBlocks_;
  size_t largeBytes_ = 0;
  const bool shared_;
  std::mutex lock_;
};

Slab* ScriptHeap::newSlab(Region& r, size_t cls, bool refusable) noexcept {
  const size_t bytes = kClassTable.slabBytes[cls];
  const size_t kind = bytes == kGroupBytes ? 1 : 0;
  Slab* slab = spare_[kind];
  if (slab != nullptr) {
    spare_[kind] = slab->next;
    --spares_[kind];
  } else {
    if (r.base == nullptr) return nullptr;
    if (!chargeBlocks_ && !drawScriptHeapPages(bytes, refusable)) return nullptr;
    slab = takeSlab(r, kind == 1);
    if (slab == nullptr) {
      if (!chargeBlocks_) releaseScriptMemory(bytes);
      return nullptr;
    }
    slabBytes_ += bytes;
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

void ScriptHeap::giveSpares(Region& r) noexcept {
  for (size_t kind = 0; kind < 2; ++kind) {
    while (spare_[kind] != nullptr) {
      Slab* slab = spare_[kind];
      spare_[kind] = slab->next;
      giveSlab(r, slab);
    }
    spares_[kind] = 0;
  }
}

void ScriptHeap::giveSlab(Region& r, Slab* slab) noexcept {
  const size_t bytes = slabBytesOf(slab);
  slab->heap = nullptr;
  slabBytes_ -= bytes;
  giveSlabToRegion(r, slab);
  if (!chargeBlocks_) releaseScriptMemory(bytes);
}

void* ScriptHeap::takeSmall(size_t cls, bool refusable) noexcept {
  Region& r = region();
  if (chargeBlocks_) [[unlikely]] {
    if (!drawScriptHeapPages(kClassTable.bytes[cls], refusable)) return nullptr;
    void* block = takeFromSlab(r, cls, refusable);
    if (block == nullptr) {
      releaseScriptMemory(kClassTable.bytes[cls]);
    } else {
      blockBytes_ += kClassTable.bytes[cls];
    }
    return block;
  }
  return takeFromSlab(r, cls, refusable);
}

void* ScriptHeap::takeFromSlab(Region& r, size_t cls, bool refusable) noexcept {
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
  ++live_;
  if (slab->free == nullptr && slab->fresh + kClassTable.bytes[cls] > kClassTable.slabBytes[cls]) {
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
  --live_;
  const size_t cls = slab->cls;
  if (chargeBlocks_) [[unlikely]] {
    blockBytes_ -= kClassTable.bytes[cls];
    releaseScriptMemory(kClassTable.bytes[cls]);
  }
  if (slab->full) {
    unlink(full_, slab);
    push(room_[cls], slab);
    slab->full = false;
  }
  if (slab->used == 0) {
    unlink(room_[cls], slab);
    const size_t kind = slab->kind == kGroupSlab ? 1 : 0;
    const size_t keep = std::min(kSpareSlabs, std::max<size_t>(2, slabBytes_ / (8 * slabBytesOf(slab))));
    if (live_ == 0) {
      // A heap with no small block left (SQLite's once every database is
      // closed) keeps one unit at most: the one a block made and freed
      // again and again takes.
      giveSpares(r);
      if (kind == 0) {
        slab->next = nullptr;
        spare_[0] = slab;
        spares_[0] = 1;
      } else {
        giveSlab(r, slab);
      }
    } else if (spares_[kind] < keep) {
      slab->next = spare_[kind];
      spare_[kind] = slab;
      ++spares_[kind];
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
  gLargeBytes.fetch_add(mapped, std::memory_order_relaxed);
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
  gLargeBytes.fetch_sub(mapped, std::memory_order_relaxed);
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
  gLargeBytes.fetch_add(mapped - old, std::memory_order_relaxed);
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
  giveSpares(r);
  while (full_ != nullptr) dropSlab(r, full_);
  while (large_ != nullptr) giveLarge(large_);
  releaseScriptMemory(blockBytes_);
  blockBytes_ = 0;
  live_ = 0;
}

void setScriptHeapsChargeBlocksForTests(bool charge) noexcept {
  gChargeBlocks.store(charge, std::memory_order_relaxed);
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
    figures.slabBytesHeld = r.unitsHeld * kUnitBytes;
  }
  figures.largeBlocks = gLargeBlocks.load(std::memory_order_relaxed);
  figures.largeBytes = gLargeBytes.load(std::memory_order_relaxed);
#endif
  return figures;
}

size_t scriptHeapClassBytes(size_t bytes) noexcept { return kClassTable.bytes[classOf(bytes)]; }

size_t scriptHeapSlabBytes(size_t bytes) noexcept { return kClassTable.slabBytes[classOf(bytes)]; }
