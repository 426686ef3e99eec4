#include "lua/script_memory.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/storage_files.h"

namespace {

std::atomic<size_t> gScriptMemoryUsed{0};
std::atomic<size_t> gScriptMemoryBudget{kScriptMemoryBudget};
// True while the thread runs one of the host's own entries into a state.
thread_local bool tHostMemoryOpen = false;

// SQLite's blocks carry their size in front, in a header that keeps malloc's
// alignment for the block itself.
constexpr size_t kSqliteHeader = 16;

void* sqliteBlockStart(void* block) { return static_cast<char*>(block) - kSqliteHeader; }

size_t sqliteBlockSize(void* block) {
  size_t size = 0;
  std::memcpy(&size, sqliteBlockStart(block), sizeof(size));
  return size;
}

void* finishSqliteBlock(void* start, size_t size) {
  std::memcpy(start, &size, sizeof(size));
  return static_cast<char*>(start) + kSqliteHeader;
}

void* chargedSqliteMalloc(int bytes) {
  if (bytes <= 0) return nullptr;
  const size_t size = static_cast<size_t>(bytes);
  if (!chargeScriptMemory(size + kSqliteHeader)) return nullptr;
  void* start = std::malloc(size + kSqliteHeader);
  if (start == nullptr) {
    releaseScriptMemory(size + kSqliteHeader);
    return nullptr;
  }
  return finishSqliteBlock(start, size);
}

void chargedSqliteFree(void* block) {
  if (block == nullptr) return;
  releaseScriptMemory(sqliteBlockSize(block) + kSqliteHeader);
  std::free(sqliteBlockStart(block));
}

// SQLite never passes a null block or a size of 0 here.
void* chargedSqliteRealloc(void* block, int bytes) {
  if (bytes <= 0) return nullptr;
  const size_t oldSize = sqliteBlockSize(block);
  const size_t newSize = static_cast<size_t>(bytes);
  if (newSize > oldSize && !chargeScriptMemory(newSize - oldSize)) return nullptr;
  void* start = std::realloc(sqliteBlockStart(block), newSize + kSqliteHeader);
  if (start == nullptr) {
    if (newSize > oldSize) releaseScriptMemory(newSize - oldSize);
    return nullptr;
  }
  if (newSize < oldSize) releaseScriptMemory(oldSize - newSize);
  return finishSqliteBlock(start, newSize);
}

int chargedSqliteSize(void* block) { return block ? static_cast<int>(sqliteBlockSize(block)) : 0; }

int chargedSqliteRoundup(int bytes) { return (bytes + 7) & ~7; }

int chargedSqliteInit(void*) { return SQLITE_OK; }

void chargedSqliteShutdown(void*) {}

// Before main: SQLite takes its allocator only before it first starts.
[[maybe_unused]] const bool gSqliteMemoryRouted = routeSqliteMemoryThroughBudget();

// Test seam: a server started by a test fills a small budget rather than
// 1 GiB. The variable can only lower the budget.
bool takeBudgetFromTestSeam() {
  const char* text = std::getenv(kScriptMemoryBudgetVariable);
  if (text == nullptr) return false;
  char* end = nullptr;
  const unsigned long long bytes = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || bytes == 0 || bytes >= kScriptMemoryBudget) return false;
  gScriptMemoryBudget.store(static_cast<size_t>(bytes), std::memory_order_relaxed);
  return true;
}

[[maybe_unused]] const bool gBudgetFromTestSeam = takeBudgetFromTestSeam();

std::atomic<size_t> gHostMemoryReserve{kHostMemoryReserve};

// The storage files (dictionaries, arrays) a script loads become its data:
// a read takes no more than the budget has left.
struct StorageReadLimitInstaller {
  StorageReadLimitInstaller() { setStorageReadLimitHook(scriptMemoryLeft); }
} gStorageReadLimitInstaller;

}  // namespace

bool chargeScriptMemory(size_t bytes) {
  size_t used = gScriptMemoryUsed.load(std::memory_order_relaxed);
  do {
    const size_t budget = gScriptMemoryBudget.load(std::memory_order_relaxed);
    const size_t reserve = tHostMemoryOpen ? 0 : std::min(budget, gHostMemoryReserve.load(std::memory_order_relaxed));
    const size_t limit = budget - reserve;
    if (used > limit || bytes > limit - used) return false;
  } while (!gScriptMemoryUsed.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  return true;
}

void releaseScriptMemory(size_t bytes) { gScriptMemoryUsed.fetch_sub(bytes, std::memory_order_relaxed); }

size_t scriptMemoryInUse() { return gScriptMemoryUsed.load(std::memory_order_relaxed); }

size_t scriptMemoryLeft() {
  const size_t budget = gScriptMemoryBudget.load(std::memory_order_relaxed);
  const size_t limit = budget - std::min(budget, gHostMemoryReserve.load(std::memory_order_relaxed));
  const size_t used = gScriptMemoryUsed.load(std::memory_order_relaxed);
  return used >= limit ? 0 : limit - used;
}

size_t scriptMemoryBudget() { return gScriptMemoryBudget.load(std::memory_order_relaxed); }

void setScriptMemoryBudget(size_t bytes) { gScriptMemoryBudget.store(bytes, std::memory_order_relaxed); }

void setHostMemoryReserve(size_t bytes) { gHostMemoryReserve.store(bytes, std::memory_order_relaxed); }

bool routeSqliteMemoryThroughBudget() {
  static const bool routed = [] {
    static const sqlite3_mem_methods methods = {
        chargedSqliteMalloc, chargedSqliteFree,  chargedSqliteRealloc,  chargedSqliteSize,
        chargedSqliteRoundup, chargedSqliteInit, chargedSqliteShutdown, nullptr,
    };
    return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
  }();
  return routed;
}

HostMemoryScope::HostMemoryScope() : previous_(tHostMemoryOpen) { tHostMemoryOpen = true; }

HostMemoryScope::~HostMemoryScope() { tHostMemoryOpen = previous_; }

ScriptMemoryScope::ScriptMemoryScope() : previous_(tHostMemoryOpen) { tHostMemoryOpen = false; }

ScriptMemoryScope::~ScriptMemoryScope() { tHostMemoryOpen = previous_; }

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
