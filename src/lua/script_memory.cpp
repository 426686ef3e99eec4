#include "lua/script_memory.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>

namespace {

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

}  // namespace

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
