#include "lua/script_memory.h"

#include <sqlite3.h>

namespace {

void* chargedSqliteMalloc(int bytes) {
  if (bytes <= 0) return nullptr;
  return scriptBlockResize(nullptr, static_cast<size_t>(bytes));
}

void chargedSqliteFree(void* block) { scriptBlockResize(block, 0); }

// SQLite never passes a null block or a size of 0 here.
void* chargedSqliteRealloc(void* block, int bytes) {
  if (bytes <= 0) return nullptr;
  return scriptBlockResize(block, static_cast<size_t>(bytes));
}

int chargedSqliteSize(void* block) { return static_cast<int>(scriptBlockSize(block)); }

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
