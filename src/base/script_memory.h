// The one memory account of the script side of the process.
//
// Every byte that scripts make the server hold is charged to one
// process-wide count: the allocations of every Lua state (the main state and
// each lane's, through the sandbox's allocator), the values that lanes and
// lindas keep outside any state (the copies in transit and those a linda
// stores), SQLite's heap (lua/script_memory.h routes it here), the arrays
// and dictionaries scripts create or load (their elements, keys and texts),
// the bytes of a storage file while a load reads it, and the tables a data
// reload replaced while they are kept. A charge past the budget is refused:
// the Lua allocator then fails ("not enough memory"), a linda send or a value
// copy raises "not enough memory", SQLite answers SQLITE_NOMEM ("out of
// memory"), and an operation gives its script error. The server goes on; the
// memory is the scripts' to free.
//
// What a container holds is charged through a ScriptMemoryCharge it owns,
// so its destructor gives back exactly what was charged: no path that frees
// the container can forget the account.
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
// charge from their own threads; a charge is one relaxed compare-and-swap.
#pragma once

#include <cstddef>

class EngineString;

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
// host's reserve (0 when nothing is left).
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
  // Gives bytes of the charge back (at most what it holds).
  void give(size_t bytes);
  // Brings the charge to total bytes: more is charged (false, unchanged,
  // past the budget), less is given back.
  bool settle(size_t total);
  // Charges bytes more even past the budget: for what the host must copy
  // whole and cannot refuse (what scripts add next is refused instead).
  void addPastBudget(size_t bytes);
  // settle with any growth counted past the budget as addPastBudget does.
  void settlePastBudget(size_t total);
  // Takes over what other holds (other then holds nothing).
  void absorb(ScriptMemoryCharge& other);
  // Hands bytes of this charge (at most what it holds) to a new charge: the
  // count stays, its holder changes (a part of a container that leaves it).
  ScriptMemoryCharge split(size_t bytes);
  size_t bytes() const { return bytes_; }

 private:
  size_t bytes_ = 0;
};

// The heap block a text holds (0 while it fits its inline buffer).
size_t textHeapBytes(const EngineString& text);
// The most heap bytes that copying source into target can add to target's.
size_t textCopyGrowthBound(const EngineString& target, const EngineString& source);
// target = source with target's growth charged to charge: false, target
// unchanged, when the growth does not fit.
bool chargedTextCopy(ScriptMemoryCharge& charge, EngineString& target, const EngineString& source);
