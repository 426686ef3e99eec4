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
// SQL never leaves the folders either: every connection refuses ATTACH and
// DETACH through its authorizer, allows no attached database (so VACUUM INTO
// cannot make one) and never enables extension loading.
//
// Database methods: exec (with a row callback), prepare, close, errcode,
// errmsg, last_insert_rowid, changes, rows, nrows, urows. Statement methods:
// bind_values, step, get_values, get_named_values, reset, finalize. The
// result codes are fields of sqlite3 (OK, ROW, DONE, ...).
#pragma once

struct lua_State;

int openSqliteModule(lua_State* L);
