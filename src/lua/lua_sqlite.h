// The Lua module lsqlite3 (table sqlite3): SQL databases for module scripts
// on the system's SQLite, written for this server.
//
// sqlite3.open(name [, flags = 6]) opens only inside the Lua folder or the
// storage folders: the name goes through gLuaSandboxCallback and the
// sandbox's walk, the file is opened by the real path of the checked folder
// without following a link at its name, and the opened file's real path is
// checked once more. Refused: nil, 14, "Can't access outside YOT allowed
// folders". Flags keep only read-only, read-write and create.
// sqlite3.open_memory() opens an in-memory database.
//
// SQL never leaves the folders either, nor reaches the process or native
// memory: every connection refuses ATTACH and DETACH through its authorizer,
// allows no attached database (so VACUUM INTO cannot make one), never enables
// extension loading, refuses fts3_tokenizer() in both forms (the authorizer
// refuses the function; the connection's tokenizer switch is off too), refuses
// the pragmas temp_store_directory, data_store_directory (process-wide
// folders for SQLite's files) and writable_schema, and runs in defensive
// mode. SQLite's heap is part of the script side's memory budget
// (script_memory.h): past it a statement fails with SQLITE_NOMEM.
//
// SQLite's temporary files (temporary tables and indices, sorts and
// journals that spill from memory, with PRAGMA temp_store = FILE or not)
// are made in the module's storage folder and removed from its listing at
// once, never in the system's temporary folder; all of them together hold
// at most kSqliteTemporaryBytes, past which the statement fails with
// SQLITE_FULL ("database or disk is full"). No file SQLite opens lies
// outside the Lua folder and the storage root.
//
// Database methods: exec (with a row callback), prepare, close, errcode,
// errmsg, last_insert_rowid, changes, rows, nrows, urows. Statement methods:
// bind_values, step, get_values, get_named_values, reset, finalize. The
// result codes are fields of sqlite3 (OK, ROW, DONE, ...). A close inside the
// database's own exec callback returns OK at once; the callback gets no more
// rows, the database counts as closed, and exec closes the connection before
// it returns (SQLITE_ABORT).
#pragma once

#include <cstdint>

struct lua_State;
struct sqlite3;

// The most SQLite's temporary files hold together, in bytes.
constexpr int64_t kSqliteTemporaryBytes = int64_t{256} << 20;
// The bytes SQLite's temporary files hold now (as counted).
int64_t sqliteTemporaryBytes();
// Test seam: another bound (kSqliteTemporaryBytes unless set).
void setSqliteTemporaryBound(int64_t bytes);

int openSqliteModule(lua_State* L);

// What every connection the module opens is given (tests check it on a
// connection of their own).
void hardenSqliteConnection(sqlite3* db);
