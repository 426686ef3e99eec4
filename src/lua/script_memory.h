// The one memory budget of the script side of the process.
//
// Every byte that scripts make the server hold is charged to one
// process-wide count: the allocations of every Lua state (the main state and
// each lane's, through the sandbox's allocator), the values that lanes and
// lindas keep outside any state (the copies in transit and those a linda
// stores), and SQLite's heap (SQLite allocates through chargedSqlite*, set
// before the library first starts). A charge past the budget is refused: the
// Lua allocator then fails ("not enough memory"), a linda send or a value
// copy raises "not enough memory", and SQLite answers SQLITE_NOMEM ("out of
// memory"). The server goes on; the memory is the scripts' to free.
//
// The budget is kScriptMemoryBudget, 1 GiB, unless a test
// sets a smaller one with setScriptMemoryBudget. Thread-safe: lanes charge
// from their own threads.
#pragma once

#include <cstddef>

// The budget of the whole script side unless a test sets another.
constexpr size_t kScriptMemoryBudget = size_t{1} << 30;

// Adds bytes to the count; false (and nothing counted) when that would pass
// the budget.
bool chargeScriptMemory(size_t bytes);
// Takes bytes off the count (what an earlier charge added).
void releaseScriptMemory(size_t bytes);
// Bytes counted now.
size_t scriptMemoryInUse();
size_t scriptMemoryBudget();
// Sets the budget (tests); what is counted already stays counted.
void setScriptMemoryBudget(size_t bytes);

// Routes SQLite's allocations through the budget. Runs once, before SQLite
// starts (a static initializer of script_memory.cpp calls it); true when
// SQLite allocates through the budget.
bool routeSqliteMemoryThroughBudget();

// Bytes charged on behalf of one object and given back when it goes (moved
// with it, never copied).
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
