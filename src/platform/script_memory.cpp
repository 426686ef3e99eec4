// The script memory account and the process's operator new and operator
// delete (see script_memory.h). This file is an object of its own that every
// program links whole (cmake/Subsystems.cmake, TOLVARK_ALLOCATOR_OBJECT): a
// replaced operator new in a static library that nothing names would not
// be taken by the linker, and the program would run on the C++ library's.
#include "platform/script_memory.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

__thread script_memory_detail::ThreadMemory script_memory_detail::tThreadMemory;

// Whether a sanitizer's allocator serves the C library's functions (gcc
// says so with __SANITIZE_*__, clang with __has_feature).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOLVARK_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TOLVARK_SANITIZER_ALLOCATOR 1
#endif
#endif
#ifndef TOLVARK_SANITIZER_ALLOCATOR
#define TOLVARK_SANITIZER_ALLOCATOR 0
#endif

namespace {

// ---------------------------------------------------------------------------
// The count

// Every block's charge and every thread's credit.
std::atomic<size_t> gCounted{0};
// 0 until first read: allocations run before any static initializer.
std::atomic<size_t> gBudget{0};
std::atomic<size_t> gReserve{kHostMemoryReserve};

// The budget a server started by a test takes from its environment; the
// variable can only lower it.
size_t budgetAtStart() {
  const char* text = std::getenv(kScriptMemoryBudgetVariable);
  if (text == nullptr) return kScriptMemoryBudget;
  char* end = nullptr;
  const unsigned long long bytes = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || bytes == 0 || bytes >= kScriptMemoryBudget) return kScriptMemoryBudget;
  return static_cast<size_t>(bytes);
}

size_t budget() {
  size_t bytes = gBudget.load(std::memory_order_relaxed);
  if (bytes == 0) [[unlikely]] {
    size_t none = 0;
    const size_t read = budgetAtStart();
    gBudget.compare_exchange_strong(none, read, std::memory_order_relaxed);
    bytes = gBudget.load(std::memory_order_relaxed);
  }
  return bytes;
}

// Takes bytes from the count while it stays within limit. Only drawFor
// calls it.
bool draw(size_t bytes, size_t limit) {
  size_t used = gCounted.load(std::memory_order_relaxed);
  do {
    if (used > limit || bytes > limit - used) return false;
  } while (!gCounted.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  return true;
}

// One heap of the C library for every thread. The C library gives threads
// heaps of their own (arenas) by default: each reserves 64 MiB of address
// space, and gives back the free pages at its top only when a large block
// is freed there, so a script's lanes (each on its own thread, making
// charged blocks: lindas' values) would leave freed pages no one returns.
// A thread's small blocks still come from its own cache without the heap's
// lock. Set before any thread is made (the program's static initializers
// run first).
#if !TOLVARK_SANITIZER_ALLOCATOR
[[maybe_unused]] const bool gOneHeap = ::mallopt(M_ARENA_MAX, 1) == 1;
#endif

// ---------------------------------------------------------------------------
// The threads

using script_memory_detail::kCharging;
using script_memory_detail::kHostOpen;
using script_memory_detail::ThreadMemory;
using script_memory_detail::tThreadMemory;

// Gives the thread's credit back when it ends; its later releases go to
// the count directly.
struct ThreadCreditReturn {
  ~ThreadCreditReturn() {
    ThreadMemory& t = tThreadMemory;
    gCounted.fetch_sub(t.credit, std::memory_order_relaxed);
    t.credit = 0;
    t.creditState = script_memory_detail::kCreditExited;
  }
};

// Adds bytes to the thread's credit. The one way credit grows, so a thread
// that holds credit always gives it back when it ends, whatever made it
// hold some: a draw of a whole step, or only blocks that other threads
// charged and this one freed (a lane that frees a linda the main thread
// filled). Not called once the thread has ended.
inline void addCredit(ThreadMemory& t, size_t bytes) {
  if (t.creditState == script_memory_detail::kCreditUnarmed) [[unlikely]] {
    t.creditState = script_memory_detail::kCreditArmed;
    static thread_local ThreadCreditReturn giveBack;
    (void)giveBack;
  }
  t.credit += bytes;
}

// How a charge may fail.
enum class Refusal : uint8_t {
  kNever,      // counted past the budget if it must
  kAtBudget,   // the host's entry: the whole budget
  kAtReserve,  // a script: the budget less the host's reserve
};

size_t limitOf(Refusal refusal) {
  const size_t whole = budget();
  if (refusal == Refusal::kAtBudget) return whole;
  return whole - std::min(whole, gReserve.load(std::memory_order_relaxed));
}

// Every draw a refusal may stop: a script's on the budget less the host's
// reserve, the host's entries on the whole budget.
bool drawFor(ThreadMemory&, size_t bytes, Refusal refusal) { return draw(bytes, limitOf(refusal)); }

[[gnu::noinline]] bool chargeSlow(ThreadMemory& t, size_t bytes, Refusal refusal) {
  if (refusal == Refusal::kNever) {
    gCounted.fetch_add(bytes, std::memory_order_relaxed);
    return true;
  }
  if (bytes < kMemoryCreditStep && t.creditState != script_memory_detail::kCreditExited &&
      drawFor(t, kMemoryCreditStep, refusal)) {
    addCredit(t, kMemoryCreditStep - bytes);
    return true;
  }
  const size_t missing = bytes - t.credit;
  if (drawFor(t, missing, refusal)) {
    t.credit = 0;
    return true;
  }
  // While an exception unwinds the thread, a destructor may allocate: it
  // is never refused.
  if (std::uncaught_exceptions() > 0) {
    gCounted.fetch_add(missing, std::memory_order_relaxed);
    t.credit = 0;
    return true;
  }
  return false;
}

// Charges a block's bytes to the count for this thread.
[[gnu::noinline]] bool chargeBlockSlow(ThreadMemory& t, size_t bytes, Refusal refusal) {
  if (t.refuseCountdown != 0 && refusal == Refusal::kAtReserve) {
    if (--t.refuseCountdown == 0 && std::uncaught_exceptions() == 0) return false;
  }
  if (bytes <= t.credit) {
    t.credit -= bytes;
    return true;
  }
  return chargeSlow(t, bytes, refusal);
}

inline bool chargeBlock(ThreadMemory& t, size_t bytes, Refusal refusal) {
  if (t.refuseCountdown == 0 && bytes <= t.credit) [[likely]] {
    t.credit -= bytes;
    return true;
  }
  return chargeBlockSlow(t, bytes, refusal);
}

[[gnu::noinline]] void returnCredit(ThreadMemory& t) {
  gCounted.fetch_sub(t.credit - kMemoryCreditStep, std::memory_order_relaxed);
  t.credit = kMemoryCreditStep;
}

[[gnu::noinline]] void releaseBlockSlow(ThreadMemory& t, size_t bytes) {
  if ((t.mode & kCharging) != 0 && t.creditState == script_memory_detail::kCreditUnarmed) {
    addCredit(t, bytes);
    if (t.credit > 2 * kMemoryCreditStep) returnCredit(t);
    return;
  }
  gCounted.fetch_sub(bytes, std::memory_order_relaxed);
}

// Gives a block's charge back. A thread that runs scripts keeps it as
// credit (up to two steps); any other gives it to the count.
inline void releaseBlock(ThreadMemory& t, size_t bytes) {
  if ((t.mode & kCharging) != 0 && t.creditState == script_memory_detail::kCreditArmed) [[likely]] {
    t.credit += bytes;
    if (t.credit > 2 * kMemoryCreditStep) [[unlikely]] returnCredit(t);
    return;
  }
  releaseBlockSlow(t, bytes);
}

// The refusal of a block made in this thread's mode.
inline Refusal blockRefusal(const ThreadMemory& t) {
  return (t.mode & kHostOpen) != 0 ? Refusal::kNever : Refusal::kAtReserve;
}

// ---------------------------------------------------------------------------
// The blocks

// In front of every block of operator new and accountedMalloc: what the
// block was charged (0: nothing) and how far its start lies below the
// address handed out (16, or the alignment of an over-aligned block).
struct alignas(16) BlockHeader {
  size_t charge;
  size_t offset;
};
constexpr size_t kHeader = sizeof(BlockHeader);
static_assert(kHeader == 16 && __STDCPP_DEFAULT_NEW_ALIGNMENT__ <= kHeader);

// The C library's word in front of each of its blocks: with the usable
// size, what the block takes of the heap.
constexpr size_t kAllocatorWord = sizeof(size_t);
// No request may come near the end of the address space.
constexpr size_t kLargestRequest = PTRDIFF_MAX - 2 * 4096;

inline size_t blockCharge(const void* real) { return malloc_usable_size(const_cast<void*>(real)) + kAllocatorWord; }

// Below this the C library never maps a block of its own (its smallest
// threshold for mapping): a block of `bytes` is a chunk of its heap, whose
// size it rounds as chunkOfRequest does.
constexpr size_t kNeverMapped = size_t{128} << 10;

// The size of the heap's chunk for a request of bytes below kNeverMapped:
// the request and the allocator's word, rounded up to 16, at least 32.
// The same figure as blockCharge of the block it gives (usable size and
// the word), without asking for it. The one case where the heap gives
// more: a free chunk at most 16 bytes larger than asked for is given
// whole; its block is charged the chunk asked for, at its making and at
// its freeing alike, so the count never drifts.
inline size_t chunkOfRequest(size_t bytes) { return std::max<size_t>(32, (bytes + kAllocatorWord + 15) & ~size_t{15}); }

// What a block made for a request of bytes is charged: the heap's chunk.
// Under a sanitizer, whose allocator keeps blocks its own way, the usable
// size and the word, asked for.
inline size_t chargeOfRequest(const void* real, size_t bytes) {
#if TOLVARK_SANITIZER_ALLOCATOR
  (void)bytes;
  return blockCharge(real);
#else
  return bytes < kNeverMapped ? chunkOfRequest(bytes) : blockCharge(real);
#endif
}

// The most blockCharge can be for a block of bytes: a small block is
// rounded up to 16 with the allocator's word, a mapped one to pages.
inline size_t chargeBound(size_t bytes) {
  return bytes < (size_t{128} << 10) ? std::max<size_t>(bytes + 24, 32) : bytes + 4096 + 16;
}

inline BlockHeader* headerOf(const void* block) {
  return static_cast<BlockHeader*>(const_cast<void*>(block)) - 1;
}

inline void* finishBlock(void* real, size_t offset, size_t charge) {
  auto* header = reinterpret_cast<BlockHeader*>(static_cast<char*>(real) + offset) - 1;
  header->charge = charge;
  header->offset = offset;
  return header + 1;
}

// The block of the C library for bytes at alignment (16 or more), or null.
inline void* takeReal(size_t bytes, size_t alignment) {
  if (alignment <= kHeader) return std::malloc(bytes + kHeader);
  void* real = nullptr;
  return ::posix_memalign(&real, alignment, bytes + alignment) == 0 ? real : nullptr;
}

inline size_t offsetFor(size_t alignment) { return alignment <= kHeader ? kHeader : alignment; }

// Whether a charge of at least bytes is sure to be refused now: asked
// before a large block is taken from the C library, so that a script
// asking again and again for a block past the budget costs no mapping of
// it (and its clearing, under a sanitizer) each time.
inline bool sureToBeRefused(const ThreadMemory& t, size_t bytes, Refusal refusal) {
  if (bytes < kNeverMapped || bytes <= t.credit || refusal == Refusal::kNever) [[likely]] return false;
  if (std::uncaught_exceptions() > 0) return false;
  const size_t limit = limitOf(refusal);
  const size_t used = gCounted.load(std::memory_order_relaxed);
  const size_t missing = bytes - t.credit;
  return used > limit || missing > limit - used;
}

// A block made while a script runs; null when the charge is refused or the
// C library has none.
[[gnu::noinline]] void* takeChargedBlock(size_t bytes, size_t alignment) {
  ThreadMemory& t = tThreadMemory;
  if (sureToBeRefused(t, bytes, blockRefusal(t))) return nullptr;
  void* real = takeReal(bytes, alignment);
  if (real == nullptr) return nullptr;
  const size_t charge = alignment <= kHeader ? chargeOfRequest(real, bytes + kHeader) : blockCharge(real);
  if (!chargeBlock(t, charge, blockRefusal(t))) {
    std::free(real);
    return nullptr;
  }
  ++t.blocksCharged;
  return finishBlock(real, offsetFor(alignment), charge);
}

// A block for bytes at alignment, charged when a script runs; null when
// refused or when the C library has none.
inline void* takeBlock(size_t bytes, size_t alignment) {
  if (bytes > kLargestRequest) [[unlikely]] return nullptr;
  if ((tThreadMemory.mode & kCharging) != 0) [[unlikely]] return takeChargedBlock(bytes, alignment);
  void* real = takeReal(bytes, alignment);
  if (real == nullptr) [[unlikely]] return nullptr;
  return finishBlock(real, offsetFor(alignment), 0);
}

inline void giveBlock(void* block) {
  if (block == nullptr) return;
  const BlockHeader* header = headerOf(block);
  if (header->charge != 0) [[unlikely]] releaseBlock(tThreadMemory, header->charge);
  std::free(static_cast<char*>(block) - header->offset);
}

// operator new's block: the new handler is asked while the C library has
// none; a refused charge is std::bad_alloc at once.
[[gnu::noinline]] void* newBlockSlow(size_t bytes, size_t alignment) {
  for (;;) {
    void* block = takeBlock(bytes, alignment);
    if (block != nullptr) [[likely]] return block;
    // A refusal by the account is not the C library's lack of memory.
    if ((tThreadMemory.mode & kCharging) != 0 || bytes > kLargestRequest) throw std::bad_alloc();
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* newBlock(size_t bytes, size_t alignment) { return newBlockSlow(bytes, alignment); }

// The plain operator new's block while a script runs, in one piece: the C
// library's block, then its charge from the thread's credit.
[[gnu::noinline]] void* newChargedPlainBlock(size_t bytes) {
  if (bytes <= kLargestRequest) [[likely]] {
    ThreadMemory& t = tThreadMemory;
    if (sureToBeRefused(t, bytes, blockRefusal(t))) [[unlikely]] throw std::bad_alloc();
    void* real = std::malloc(bytes + kHeader);
    if (real != nullptr) [[likely]] {
      const size_t charge = chargeOfRequest(real, bytes + kHeader);
      if (!chargeBlock(t, charge, blockRefusal(t))) [[unlikely]] {
        std::free(real);
        throw std::bad_alloc();
      }
      ++t.blocksCharged;
      return finishBlock(real, kHeader, charge);
    }
  }
  return newBlockSlow(bytes, kHeader);
}

// The plain operator new of every container. Outside every script scope
// (the thread's mode, read once: nothing in the C library's malloc changes
// it) only the header is written, with no register to keep across the
// malloc; a script's block goes to the charged form.
inline void* newPlainBlock(size_t bytes) {
  if ((tThreadMemory.mode & kCharging) != 0) [[unlikely]] return newChargedPlainBlock(bytes);
  if (bytes <= kLargestRequest) [[likely]] {
    void* real = std::malloc(bytes + kHeader);
    if (real != nullptr) [[likely]] return finishBlock(real, kHeader, 0);
  }
  return newBlockSlow(bytes, kHeader);
}

void* newBlockOrNull(size_t bytes, size_t alignment) noexcept {
  try {
    return newBlock(bytes, alignment);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The account's functions

size_t scriptMemoryInUse() { return gCounted.load(std::memory_order_relaxed); }

size_t scriptMemoryLeft() {
  const size_t limit = limitOf(Refusal::kAtReserve);
  const size_t used = gCounted.load(std::memory_order_relaxed);
  return used >= limit ? 0 : limit - used;
}

size_t scriptMemoryBudget() { return budget(); }

void setScriptMemoryBudget(size_t bytes) { gBudget.store(bytes == 0 ? 1 : bytes, std::memory_order_relaxed); }

void setHostMemoryReserve(size_t bytes) { gReserve.store(bytes, std::memory_order_relaxed); }

void settleScriptMemoryCredit() {
  ThreadMemory& t = tThreadMemory;
  gCounted.fetch_sub(t.credit, std::memory_order_relaxed);
  t.credit = 0;
}

bool chargeScriptMemory(size_t bytes) {
  ThreadMemory& t = tThreadMemory;
  const Refusal refusal = (t.mode & kHostOpen) != 0 ? Refusal::kAtBudget : Refusal::kAtReserve;
  return drawFor(t, bytes, refusal);
}

void releaseScriptMemory(size_t bytes) { gCounted.fetch_sub(bytes, std::memory_order_relaxed); }


WholeUpdateScope::WholeUpdateScope() : previous_(tThreadMemory.mode) {
  // Admitted when a script could still take a step of credit.
  ThreadMemory& t = tThreadMemory;
  if ((t.mode & kCharging) != 0 && (t.mode & kHostOpen) == 0) {
    if (!chargeBlock(t, kMemoryCreditStep, Refusal::kAtReserve)) throw std::bad_alloc();
    releaseBlock(t, kMemoryCreditStep);
  }
  t.mode = previous_ | kHostOpen;
}
WholeUpdateScope::~WholeUpdateScope() { tThreadMemory.mode = previous_; }


ScriptMemoryCharge& ScriptMemoryCharge::operator=(ScriptMemoryCharge&& other) noexcept {
  if (this != &other) {
    releaseScriptMemory(bytes_);
    bytes_ = other.bytes_;
    other.bytes_ = 0;
  }
  return *this;
}

bool ScriptMemoryCharge::add(size_t bytes) {
  if (!chargeScriptMemory(bytes)) return false;
  bytes_ += bytes;
  return true;
}

void* accountedMalloc(size_t bytes) noexcept { return takeBlock(bytes, kHeader); }

void* accountedAlignedMalloc(size_t bytes, size_t alignment) noexcept {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
  return takeBlock(bytes, alignment);
}

void* accountedCalloc(size_t count, size_t bytes) noexcept {
  if (bytes != 0 && count > kLargestRequest / bytes) return nullptr;
  void* block = takeBlock(count * bytes, kHeader);
  if (block != nullptr) std::memset(block, 0, count * bytes);
  return block;
}

void accountedFree(void* block) noexcept { giveBlock(block); }

void* accountedRealloc(void* block, size_t bytes) noexcept {
  if (block == nullptr) return accountedMalloc(bytes);
  if (bytes == 0) {
    accountedFree(block);
    return nullptr;
  }
  if (bytes > kLargestRequest) return nullptr;
  BlockHeader* header = headerOf(block);
  void* real = static_cast<char*>(block) - header->offset;
  ThreadMemory& t = tThreadMemory;
  const size_t old = header->charge;
  const bool charging = (t.mode & kCharging) != 0;
  if (header->offset != kHeader) {
    // An over-aligned block keeps its alignment: a new one and a copy. A
    // charged block's copy is charged as a charged block grown in place
    // would be: outside every scope, never refused.
    void* moved = nullptr;
    if (old != 0 && !charging) {
      const uint8_t mode = t.mode;
      t.mode = kCharging | kHostOpen;
      moved = takeBlock(bytes, header->offset);
      t.mode = mode;
    } else {
      moved = takeBlock(bytes, header->offset);
    }
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block, std::min(bytes, malloc_usable_size(real) - header->offset));
    giveBlock(block);
    return moved;
  }
  if (!charging && old == 0) {
    void* grown = std::realloc(real, bytes + kHeader);
    return grown == nullptr ? nullptr : finishBlock(grown, kHeader, 0);
  }
  // A block made in a scope, or grown in one: charged at its new size. A
  // charged block grown outside every scope stays charged, never refused.
  const Refusal refusal = charging ? blockRefusal(t) : Refusal::kNever;
  const size_t bound = chargeBound(bytes + kHeader);
  if (bound > old && !chargeBlock(t, bound - old, refusal)) return nullptr;
  const size_t charged = std::max(bound, old);
  void* grown = std::realloc(real, bytes + kHeader);
  if (grown == nullptr) {
    if (bound > old) releaseBlock(t, bound - old);
    return nullptr;
  }
  const size_t now = blockCharge(grown);
  if (charged > now) {
    releaseBlock(t, charged - now);
  } else if (now > charged) {
    chargeBlock(t, now - charged, Refusal::kNever);
  }
  return finishBlock(grown, kHeader, now);
}

namespace {

// The refusal of a scripts' heap's draw on this thread.
Refusal heapRefusal(const ThreadMemory& t, bool refusable) {
  return !refusable ? Refusal::kNever : (t.mode & kHostOpen) != 0 ? Refusal::kAtBudget : Refusal::kAtReserve;
}

}  // namespace

bool script_memory_detail::drawScriptHeapPages(size_t bytes, bool refusable) noexcept {
  ThreadMemory& t = tThreadMemory;
  const Refusal refusal = heapRefusal(t, refusable);
  if (refusal == Refusal::kNever) {
    gCounted.fetch_add(bytes, std::memory_order_relaxed);
    return true;
  }
  return drawFor(t, bytes, refusal);
}

bool script_memory_detail::scriptHeapRoomAllows(size_t bytes, bool refusable) noexcept {
  const Refusal refusal = heapRefusal(tThreadMemory, refusable);
  if (refusal == Refusal::kNever) return true;
  const size_t limit = limitOf(refusal);
  const size_t used = gCounted.load(std::memory_order_relaxed);
  return used <= limit && bytes <= limit - used;
}

size_t script_memory_detail::scriptMemoryBudgetAtStart() noexcept { return budgetAtStart(); }

bool script_memory_detail::scriptHeapBlockRefusedForTests(bool refusable) noexcept {
  ThreadMemory& t = tThreadMemory;
  return heapRefusal(t, refusable) == Refusal::kAtReserve && t.refuseCountdown != 0 && --t.refuseCountdown == 0;
}

// The sanitizer fallback of the scripts' heaps: a C library block resized
// on the count itself (never on a thread's credit: a state that holds all
// it may is refused at the budget's last bytes), charged its bound before
// the C library is asked, then settled at the block's own charge.
void* script_memory_detail::cLibraryScriptBlockResize(void* block, size_t bytes, bool refusable) noexcept {
  const size_t old = block == nullptr ? 0 : blockCharge(block);
  if (bytes == 0) {
    std::free(block);
    if (old != 0) gCounted.fetch_sub(old, std::memory_order_relaxed);
    return nullptr;
  }
  if (bytes > kLargestRequest) return nullptr;
  const size_t bound = chargeBound(bytes);
  if (bound > old) {
    if (scriptHeapBlockRefusedForTests(refusable)) return nullptr;
    if (!drawScriptHeapPages(bound - old, refusable)) return nullptr;
  }
  const size_t charged = std::max(bound, old);
  void* grown = std::realloc(block, bytes);
  if (grown == nullptr) {
    if (bound > old) gCounted.fetch_sub(bound - old, std::memory_order_relaxed);
    return nullptr;
  }
  const size_t now = blockCharge(grown);
  if (charged > now) {
    gCounted.fetch_sub(charged - now, std::memory_order_relaxed);
  } else if (now > charged) {
    gCounted.fetch_add(now - charged, std::memory_order_relaxed);
  }
  return grown;
}

size_t script_memory_detail::cLibraryScriptBlockSize(const void* block) noexcept {
  return block == nullptr ? 0 : malloc_usable_size(const_cast<void*>(block));
}

size_t chargeMappedBlock(size_t bytes) {
  ThreadMemory& t = tThreadMemory;
  if ((t.mode & kCharging) == 0) return 0;
  if (!chargeBlock(t, bytes, blockRefusal(t))) throw std::bad_alloc();
  return bytes;
}

size_t chargedBlockBytes(const void* block) noexcept { return block == nullptr ? 0 : headerOf(block)->charge; }

uint64_t scriptBlocksChargedOnThisThread() { return tThreadMemory.blocksCharged; }

void refuseScriptAllocationAt(uint64_t count) { tThreadMemory.refuseCountdown = count; }

uint64_t scriptAllocationRefusalCountdown() { return tThreadMemory.refuseCountdown; }

// ---------------------------------------------------------------------------
// The replaced operator new and operator delete, every form.

void* operator new(size_t bytes) { return newPlainBlock(bytes); }
void* operator new[](size_t bytes) { return newPlainBlock(bytes); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return newBlockOrNull(bytes, kHeader); }
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return newBlockOrNull(bytes, kHeader); }
void* operator new(size_t bytes, std::align_val_t alignment) {
  return newBlock(bytes, std::max(static_cast<size_t>(alignment), kHeader));
}
void* operator new[](size_t bytes, std::align_val_t alignment) {
  return newBlock(bytes, std::max(static_cast<size_t>(alignment), kHeader));
}
void* operator new(size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return newBlockOrNull(bytes, std::max(static_cast<size_t>(alignment), kHeader));
}
void* operator new[](size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return newBlockOrNull(bytes, std::max(static_cast<size_t>(alignment), kHeader));
}

void operator delete(void* block) noexcept { giveBlock(block); }
void operator delete[](void* block) noexcept { giveBlock(block); }
void operator delete(void* block, size_t) noexcept { giveBlock(block); }
void operator delete[](void* block, size_t) noexcept { giveBlock(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { giveBlock(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { giveBlock(block); }
void operator delete(void* block, std::align_val_t) noexcept { giveBlock(block); }
void operator delete[](void* block, std::align_val_t) noexcept { giveBlock(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { giveBlock(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { giveBlock(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { giveBlock(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { giveBlock(block); }
