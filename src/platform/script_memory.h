// The script memory account: what scripts make the process hold, counted
// where the memory is handed out.
//
// The process's allocator (script_memory.cpp replaces the global operator
// new and operator delete in every form, and is linked into every program)
// charges each block made while a script runs to one process-wide count,
// at the allocator's own size of the block (malloc_usable_size and the
// allocator's word before it), and gives the charge back when that block is
// freed, whoever frees it and whenever: each block carries a 16-byte header
// saying what it was charged. So the account holds exactly what the blocks
// made by scripts still hold: no container keeps an estimate of its own.
//
// A script runs while a ScriptMemoryScope is open on its thread: the runner
// opens one for every script run and every operation it runs, the Lua host
// for every call into a script's function and every chunk it loads, and a
// lane's thread for its whole life. Blocks made outside every scope are the
// host's and are not charged (what a charged block holds stays charged
// until it is freed, even when the host keeps it).
//
// The budget is kScriptMemoryBudget (1 GiB) unless a test sets a smaller
// one: in its own process with setScriptMemoryBudget, for a server it starts
// with the environment variable kScriptMemoryBudgetVariable (bytes, read
// once at start; only a smaller budget is taken). A charge inside a scope
// that would pass the budget less the host's reserve fails that allocation:
// operator new throws std::bad_alloc (the nothrow forms return null), the C
// allocation functions below return null. The runner turns that into the
// operation's script error "not enough script memory ...", the Lua host
// into the Lua error of the same text; the server goes on.
//
// The host's reserve: the last kHostMemoryReserve bytes of the budget are
// for the host's own entries into a script's state. A HostMemoryScope opens
// them on its thread (pushing a callback's arguments, the error handler, a
// state's set-up, reporting a script error); inside one, a C++ block is never
// refused: what the host must do to report or to end cleanly is counted past
// the budget if it must (the script's next allocation is refused instead).
// The same holds while an exception unwinds the thread, so that no
// destructor can meet a refusal.
//
// Every Lua state's memory and SQLite's are the scripts' whatever the
// thread: they come from the scripts' own heap (platform/script_heap.h),
// whose pages are charged whole (live blocks and the free room between
// them), so fragmentation there is the scripts' own and within their
// budget; the C library's heap holds the host's blocks and the C++ blocks
// charged above.
//
// Thread-safe: each thread draws on the count in steps of kMemoryCreditStep
// (its credit) so that a block's charge is a thread-local subtraction; the
// budget is checked whenever a thread draws. scriptMemoryInUse counts the
// credit that threads hold too (at most two steps a thread that runs
// scripts); settleScriptMemoryCredit gives the calling thread's back.
#pragma once

#include <cstddef>
#include <cstdint>

// The budget of the whole script side unless a test sets another.
constexpr size_t kScriptMemoryBudget = size_t{1} << 30;

// Test seam: the environment variable that gives a server started by a
// test a smaller budget.
inline constexpr char kScriptMemoryBudgetVariable[] = "TOLVARK_TEST_SCRIPT_MEMORY_BUDGET";

// The part of the budget only the host's own entries draw on.
constexpr size_t kHostMemoryReserve = size_t{1} << 20;

// What a thread draws from the count at a time for its small blocks.
constexpr size_t kMemoryCreditStep = size_t{32} << 10;

// The text every refusal is reported with (the runner and the Lua host add
// what was refused after it).
inline constexpr char kScriptMemoryRefusal[] = "not enough script memory";
// Bytes counted now (the blocks made in scopes that are still held, and
// the threads' credit).
size_t scriptMemoryInUse();
// Bytes a script may still take: the budget less what is counted and the
// host's reserve (0 when nothing is left).
size_t scriptMemoryLeft();
size_t scriptMemoryBudget();
// Sets the budget (tests); what is counted already stays counted.
void setScriptMemoryBudget(size_t bytes);
// Test seam: sets the host's reserve (kHostMemoryReserve unless a test
// shrinks it).
void setHostMemoryReserve(size_t bytes);
// Gives the calling thread's credit back to the count, so that
// scriptMemoryInUse is exact for what this thread made.
void settleScriptMemoryCredit();

// Memory the allocator does not see (a C library without allocator hooks,
// a host structure grown outside any scope): charged by hand, with the
// calling thread's reserve rule; false (nothing counted) past the budget.
bool chargeScriptMemory(size_t bytes);
void releaseScriptMemory(size_t bytes);

namespace script_memory_detail {

// What the account keeps for each thread: its credit drawn from the count,
// the test seam's countdown, the blocks it charged, and its mode (the
// scopes below set it; inline, since a script's run opens one).
struct ThreadMemory {
  size_t credit;
  uint64_t refuseCountdown;
  uint64_t blocksCharged;
  uint8_t mode;
  uint8_t creditState;  // kCreditUnarmed, kCreditArmed or kCreditExited
};
// Whether the thread gives its credit back when it ends: not yet (it holds
// none), armed (it will), or ended (its later releases go to the count).
inline constexpr uint8_t kCreditUnarmed = 0;
inline constexpr uint8_t kCreditArmed = 1;
inline constexpr uint8_t kCreditExited = 2;
inline constexpr uint8_t kCharging = 1;  // a script runs: blocks made are charged
inline constexpr uint8_t kHostOpen = 2;  // the host's own entry: reserve open, no refusal
// Plain thread storage (no initializer to run): reached from any file
// without a call. The program holds it itself, so initial-exec.
extern __thread ThreadMemory tThreadMemory __attribute__((tls_model("initial-exec")));

}  // namespace script_memory_detail

// A script runs on this thread while it lives: the blocks made are charged
// and may be refused; the host's reserve is closed. Nests.
class ScriptMemoryScope {
 public:
  ScriptMemoryScope() noexcept : previous_(script_memory_detail::tThreadMemory.mode) {
    script_memory_detail::tThreadMemory.mode = script_memory_detail::kCharging;
  }
  ~ScriptMemoryScope() { script_memory_detail::tThreadMemory.mode = previous_; }
  ScriptMemoryScope(const ScriptMemoryScope&) = delete;
  ScriptMemoryScope& operator=(const ScriptMemoryScope&) = delete;

 private:
  uint8_t previous_;
};

// The host's own work on this thread while it lives: the reserve is open,
// and a C++ block made is never refused (still charged inside a script's
// scope, past the budget if it must). Nests.
class HostMemoryScope {
 public:
  HostMemoryScope() noexcept : previous_(script_memory_detail::tThreadMemory.mode) {
    script_memory_detail::tThreadMemory.mode = previous_ | script_memory_detail::kHostOpen;
  }
  ~HostMemoryScope() { script_memory_detail::tThreadMemory.mode = previous_; }
  HostMemoryScope(const HostMemoryScope&) = delete;
  HostMemoryScope& operator=(const HostMemoryScope&) = delete;

 private:
  uint8_t previous_;
};

// The host's bookkeeping of a run inside a script's scope while it lives:
// the blocks made are the host's, not charged (a structure of a size the
// module fixes, such as a block's analysis). Nests.
class UnchargedMemoryScope {
 public:
  UnchargedMemoryScope() noexcept : previous_(script_memory_detail::tThreadMemory.mode) {
    script_memory_detail::tThreadMemory.mode = static_cast<uint8_t>(previous_ & ~script_memory_detail::kCharging);
  }
  ~UnchargedMemoryScope() { script_memory_detail::tThreadMemory.mode = previous_; }
  UnchargedMemoryScope(const UnchargedMemoryScope&) = delete;
  UnchargedMemoryScope& operator=(const UnchargedMemoryScope&) = delete;

 private:
  uint8_t previous_;
};

// A host structure's update that must run whole (a pool's new page and its
// index, a record and the lists that name it): refused at once, before
// anything changes, when the account has less than kMemoryCreditStep left
// for the script; then
// its blocks are never refused while it lives (counted past the budget by
// at most what the one update makes). Throws std::bad_alloc when refused.
class WholeUpdateScope {
 public:
  WholeUpdateScope();
  ~WholeUpdateScope();
  WholeUpdateScope(const WholeUpdateScope&) = delete;
  WholeUpdateScope& operator=(const WholeUpdateScope&) = delete;

 private:
  uint8_t previous_;
};

// True while a ScriptMemoryScope is open on this thread (and no
// UnchargedMemoryScope inside it).
inline bool chargingScriptMemory() {
  return (script_memory_detail::tThreadMemory.mode & script_memory_detail::kCharging) != 0;
}

// The accounted C allocation functions, for C libraries with allocator
// hooks (PCRE2, curl) and the few blocks the code makes by hand: charged as
// operator new's blocks are (inside a scope; null when refused), with the
// same header, so any thread may free them. accountedFree takes only their
// blocks.
void* accountedMalloc(size_t bytes) noexcept;
void* accountedCalloc(size_t count, size_t bytes) noexcept;
void* accountedRealloc(void* block, size_t bytes) noexcept;
void accountedFree(void* block) noexcept;
// Alignment above 16 (a power of two): the block's start is a multiple.
void* accountedAlignedMalloc(size_t bytes, size_t alignment) noexcept;

// SQLite's heap: the shared scripts' heap (platform/script_heap.h), always
// charged. Resizes block (null: a new one) to bytes (0: frees it, returns
// null); null, with block unchanged, when the charge is refused (never
// when not refusable). scriptBlockSize is the bytes one holds (at least
// those asked for).
void* scriptBlockResize(void* block, size_t bytes, bool refusable = true) noexcept;
size_t scriptBlockSize(const void* block) noexcept;

namespace script_memory_detail {
// For the scripts' heaps (platform/script_heap.cpp): draws bytes of pages
// on the count with the calling thread's rule (a script's: the budget less
// the host's reserve; inside a HostMemoryScope: the whole budget; not
// refusable: never refused); whether the test seam refuses the block a
// heap is asked for now (refuseScriptAllocationAt); and, under the
// sanitizer fallback, the C library's block charged at its usable size.
bool drawScriptHeapPages(size_t bytes, bool refusable) noexcept;
// Whether the count leaves bytes of room under the same rule (a block of
// pages already drawn, taken at the budget's last bytes).
bool scriptHeapRoomAllows(size_t bytes, bool refusable) noexcept;
// The budget the process started with (its environment's, else the
// default), whatever a test set since.
size_t scriptMemoryBudgetAtStart() noexcept;
bool scriptHeapBlockRefusedForTests(bool refusable) noexcept;
void* cLibraryScriptBlockResize(void* block, size_t bytes, bool refusable) noexcept;
size_t cLibraryScriptBlockSize(const void* block) noexcept;
}  // namespace script_memory_detail

// Blocks mapped from the system (platform/large_memory.cpp): charged as a
// block made here would be; the caller keeps what was charged and gives it
// back with releaseScriptMemory when it unmaps the block. 0 when nothing was
// charged (outside a scope); throws std::bad_alloc when refused.
size_t chargeMappedBlock(size_t bytes);

// What the account charged the block of operator new or accountedMalloc
// (0: not charged).
size_t chargedBlockBytes(const void* block) noexcept;

// Bytes charged by hand for memory the allocator does not see, held by one
// object and given back when it goes (moved with it, never copied).
class ScriptMemoryCharge {
 public:
  ScriptMemoryCharge() = default;
  ScriptMemoryCharge(ScriptMemoryCharge&& other) noexcept : bytes_(other.bytes_) { other.bytes_ = 0; }
  ScriptMemoryCharge& operator=(ScriptMemoryCharge&& other) noexcept;
  ScriptMemoryCharge(const ScriptMemoryCharge&) = delete;
  ScriptMemoryCharge& operator=(const ScriptMemoryCharge&) = delete;
  ~ScriptMemoryCharge() { releaseScriptMemory(bytes_); }

  // Charges bytes more; false (nothing added) past the budget.
  bool add(size_t bytes);
  size_t bytes() const { return bytes_; }

 private:
  size_t bytes_ = 0;
};

// The blocks this thread has charged since it began (for benchmarks that
// show a loop allocates nothing: run it in a ScriptMemoryScope).
uint64_t scriptBlocksChargedOnThisThread();

// Test seam: the count-th block this thread charges from now that could be
// refused is refused (0: none); for the tests that fail each allocation of
// an operation in turn. Gives the count left (0 once it fired).
void refuseScriptAllocationAt(uint64_t count);
uint64_t scriptAllocationRefusalCountdown();
