// SQLite's heap on the script side's one memory account
// (base/script_memory.h, included here for the Lua host's files): SQLite
// allocates through chargedSqlite*, set before the library first starts,
// and a charge past the budget is SQLITE_NOMEM ("out of memory").
#pragma once

#include "base/script_memory.h"

// Routes SQLite's allocations through the budget. Runs once, before SQLite
// starts (a static initializer of script_memory.cpp calls it); true when
// SQLite allocates through the budget.
bool routeSqliteMemoryThroughBudget();
