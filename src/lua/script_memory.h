// SQLite's heap on the script memory account (platform/script_memory.h,
// included here for the Lua host's files): SQLite allocates through the
// account's heap functions, set before the library first starts, so every
// block it holds is charged, and a charge past the budget is SQLITE_NOMEM
// ("out of memory").
#pragma once

#include "platform/script_memory.h"

// Routes SQLite's allocations through the account. Runs once, before SQLite
// starts (a static initializer of script_memory.cpp calls it); true when
// SQLite allocates through the account.
bool routeSqliteMemoryThroughBudget();
