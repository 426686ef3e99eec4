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
// The host's reserve: a script never takes the last kHostMemoryReserve bytes
// of the budget. Only the host's own entries into a state draw on them (a
// HostMemoryScope is open on the thread: pushing a callback's name and
// arguments, the error handler's traceback, a state's set-up at start), so
// that a script holding all it can still leaves the host room to call it
// and to report its errors. While the host calls a script's function it
// opens a ScriptMemoryScope: the script's own allocations leave the reserve
// alone again.
//
// The budget is kScriptMemoryBudget, 1 GiB, unless a test sets a smaller
// one: in its own process with setScriptMemoryBudget, for a server it
// starts with the environment variable kScriptMemoryBudgetVariable (bytes,
// read once at start; only a smaller budget is taken). Thread-safe: lanes
// charge from their own threads.
#pragma once

#include <cstddef>

// The budget of the whole script side unless a test sets another.
constexpr size_t kScriptMemoryBudget = size_t{1} << 30;

// Test seam: the environment variable that gives a server started by a
// test a smaller budget.
inline constexpr char kScriptMemoryBudgetVariable[] = "TOLVARK_TEST_SCRIPT_MEMORY_BUDGET";

// The part of the budget only the host's own entries draw on.
constexpr size_t kHostMemoryReserve = size_t{1} << 20;

// Adds bytes to the count; false (and nothing counted) when that would pass
// the budget, or (outside a HostMemoryScope) leave less than the host's
// reserve of it.
bool chargeScriptMemory(size_t bytes);
// Takes bytes off the count (what an earlier charge added).
void releaseScriptMemory(size_t bytes);
// Bytes counted now.
size_t scriptMemoryInUse();
// Bytes a script may still take: the budget less what is counted and the
// host's reserve (0 when nothing is left). A file a script names whose bytes
// become script data is read only when it fits in this (the storage reads
// take it through base/storage_files.h's limit hook, installed at start).
size_t scriptMemoryLeft();
size_t scriptMemoryBudget();
// Sets the budget (tests); what is counted already stays counted.
void setScriptMemoryBudget(size_t bytes);
// Test seam: sets the host's reserve (kHostMemoryReserve unless a test
// shrinks it), so that a test can bring the host's own allocations to the
// budget's last byte right after the script's.
void setHostMemoryReserve(size_t bytes);

// Opens the host's reserve to this thread's charges while it lives (the
// host's own entry into a state); nests, and gives back what was before.
class HostMemoryScope {
 public:
  HostMemoryScope();
  ~HostMemoryScope();
  HostMemoryScope(const HostMemoryScope&) = delete;
  HostMemoryScope& operator=(const HostMemoryScope&) = delete;

 private:
  bool previous_;
};

// Closes the reserve again while it lives: the host runs a script's code.
class ScriptMemoryScope {
 public:
  ScriptMemoryScope();
  ~ScriptMemoryScope();
  ScriptMemoryScope(const ScriptMemoryScope&) = delete;
  ScriptMemoryScope& operator=(const ScriptMemoryScope&) = delete;

 private:
  bool previous_;
};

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
