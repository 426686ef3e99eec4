#include "lua/lua_sqlite.h"

#include <lua.hpp>
#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>

#include "lua/lua_host.h"
#include "lua/lua_reach.h"
#include "lua/lua_sandbox.h"
#include "lua/script_memory.h"
#include "platform/file_gate.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/script_memory.h"
#include "platform/script_descriptors.h"

namespace {

constexpr char kDatabaseMeta[] = "tolvark.sqlite3.db";
constexpr char kStatementMeta[] = "tolvark.sqlite3.stmt";
constexpr int kDefaultOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
constexpr int kAllowedOpenFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
constexpr char kRefusedMessage[] = "Can't access outside YOT allowed folders";

// A connection; closing it inside its own exec (from the row callback) is
// put off until exec returns, and the database counts as closed from then.
struct Database {
  sqlite3* db;
  int execDepth;
  bool closeRequested;
};

struct Statement {
  sqlite3_stmt* stmt;
};

// The pragmas that set process-wide folders for SQLite's files, the one
// that lets SQL rewrite the schema's own records, and the one that maps
// database files into the process's address space (up to 2 GiB a
// connection, outside the script memory budget; off by default).
constexpr const char* kRefusedPragmas[] = {"temp_store_directory", "data_store_directory", "writable_schema",
                                           "mmap_size"};
// Registers or reveals a tokenizer by its native address.
constexpr char kRefusedFunction[] = "fts3_tokenizer";

bool sameSqlName(const char* name, const char* refused) {
  if (name == nullptr) return false;
  for (; *name != '\0' && *refused != '\0'; ++name, ++refused) {
    const char c = (*name >= 'A' && *name <= 'Z') ? static_cast<char>(*name - 'A' + 'a') : *name;
    if (c != *refused) return false;
  }
  return *name == '\0' && *refused == '\0';
}

// Refuses the statements that reach other database files, the process or
// native memory.
int authorize(void*, int action, const char* first, const char* second, const char*, const char*) {
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    case SQLITE_PRAGMA:
      for (const char* pragma : kRefusedPragmas)
        if (sameSqlName(first, pragma)) return SQLITE_DENY;
      return SQLITE_OK;
    case SQLITE_FUNCTION:
      return sameSqlName(second, kRefusedFunction) ? SQLITE_DENY : SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

Database* checkDatabase(lua_State* L, int index) {
  auto* d = static_cast<Database*>(luaL_checkudata(L, index, kDatabaseMeta));
  if (d->db == nullptr || d->closeRequested) luaL_argerror(L, index, "attempt to use closed sqlite database");
  return d;
}

Statement* checkStatement(lua_State* L, int index) {
  auto* s = static_cast<Statement*>(luaL_checkudata(L, index, kStatementMeta));
  if (s->stmt == nullptr) luaL_argerror(L, index, "attempt to use closed sqlite statement");
  return s;
}

// Pushes a database object without a connection yet. The objects are made
// before the connection or statement they will hold, so that a memory error
// in making them leaves nothing of SQLite's behind.
Database* pushNewDatabase(lua_State* L) {
  auto* d = static_cast<Database*>(lua_newuserdata(L, sizeof(Database)));
  *d = Database{nullptr, 0, false};
  luaL_getmetatable(L, kDatabaseMeta);
  lua_setmetatable(L, -2);
  return d;
}

// With the new database object on the top: keeps it for an opened
// connection, or replaces it with nil, code and message (closing what
// failed).
int pushOpened(lua_State* L, Database* d, sqlite3* db, int rc) {
  if (rc != SQLITE_OK) {
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_pushinteger(L, rc);
    lua_pushstring(L, message.c_str());
    return 3;
  }
  hardenSqliteConnection(db);
  d->db = db;
  return 1;
}

int pushRefused(lua_State* L) {
  lua_pushnil(L);
  lua_pushinteger(L, SQLITE_CANTOPEN);
  lua_pushstring(L, kRefusedMessage);
  return 3;
}

// SQLite opens the database, and the journal, WAL and shared-memory files
// beside it, by name itself: each of them that exists must be a regular
// file and no link, checked through the file gate first, so that a FIFO or
// a device the module ships never holds the open (or a read) of SQLite.
bool sqliteFilesAreRegular(const platform::TreeEntry& entry) {
  if (entry.name == ".") return false;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    const platform::GatedFile file =
        platform::openGated(entry.folder.descriptor(), entry.name + suffix, platform::GateAccess::kRead);
    if (file.fd >= 0) {
      platform::closeDescriptor(file.fd);
    } else if (file.error != ENOENT) {
      return false;
    }
  }
  return true;
}

// The sandbox's SQLite file layer. SQLite opens the database and, later and
// by name, its journal, WAL and shared-memory files, and the folder that
// holds them: each of those opens is the one open the gate makes, with no
// check before it that a rename could outrun. The default unix file layer
// does the work, with its own open, close and unlink replaced (its system
// call table; open and close count the descriptors, below): a path inside the sandbox's trees opens through the gate beneath
// the tree's root (no link anywhere on the way, no wait, regular files
// only, so a FIFO or a folder is an error SQLite reports and a folder is
// not synced); a path anywhere else is refused. The sandbox's VFS, a copy
// of the unix one and the process's default, keeps the names it is given
// inside the trees: a full path, an access check, a removal or an open of
// a name outside is refused. SQLite in this process serves only the
// sandbox, so the replaced calls are the process's.
//
// SQLite's temporary files (temporary tables and indices, sorts, statement
// journals, whatever spills from memory; SQLite asks for them without a
// name) are made in the module's storage folder under a random name and
// removed from it at once, and all of them together hold at most
// kSqliteTemporaryBytes: the VFS wraps each of them and counts the size it
// grows to; a write or a growth past the bound is SQLITE_FULL ("database or
// disk is full") for the statement, and a closed or shrunk file gives its
// bytes back.
constexpr char kSandboxVfsName[] = "tolvark-sandbox";
constexpr char kTemporaryFilePrefix[] = "etilqs_";  // as SQLite names its own
sqlite3_vfs gSandboxVfs;
sqlite3_vfs* gUnixVfs = nullptr;

std::atomic<int64_t> gTemporaryBytes{0};
std::atomic<int64_t> gTemporaryBound{kSqliteTemporaryBytes};

// Counts growth of the temporary files; false (nothing counted) past the
// bound.
bool chargeTemporaryBytes(int64_t bytes) {
  int64_t used = gTemporaryBytes.load(std::memory_order_relaxed);
  do {
    if (bytes > gTemporaryBound.load(std::memory_order_relaxed) - used) return false;
  } while (!gTemporaryBytes.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  return true;
}

void releaseTemporaryBytes(int64_t bytes) { gTemporaryBytes.fetch_sub(bytes, std::memory_order_relaxed); }

// A temporary file: the unix layer's file after this header, the size
// counted for it, and its name (the unix layer keeps a pointer to it).
struct TemporaryFile {
  sqlite3_file base;
  sqlite3_file* real;
  sqlite3_int64 counted;
  char name[1024];
};
constexpr int kTemporaryHeaderBytes = static_cast<int>((sizeof(TemporaryFile) + 15) / 16 * 16);

TemporaryFile* asTemporary(sqlite3_file* file) { return reinterpret_cast<TemporaryFile*>(file); }
sqlite3_file* realOf(sqlite3_file* file) { return asTemporary(file)->real; }

// Takes the file to size bytes in the count; false past the bound.
bool countTemporarySize(TemporaryFile* file, sqlite3_int64 size) {
  if (size > file->counted) {
    if (!chargeTemporaryBytes(size - file->counted)) return false;
  } else {
    releaseTemporaryBytes(file->counted - size);
  }
  file->counted = size;
  return true;
}

int temporaryClose(sqlite3_file* file) {
  TemporaryFile* temporary = asTemporary(file);
  const int rc = temporary->real->pMethods->xClose(temporary->real);
  releaseTemporaryBytes(temporary->counted);
  temporary->counted = 0;
  return rc;
}
int temporaryRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  return realOf(file)->pMethods->xRead(realOf(file), out, amount, offset);
}
int temporaryWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  TemporaryFile* temporary = asTemporary(file);
  const sqlite3_int64 end = offset + amount;
  if (end > temporary->counted && !countTemporarySize(temporary, end)) return SQLITE_FULL;
  return temporary->real->pMethods->xWrite(temporary->real, data, amount, offset);
}
int temporaryTruncate(sqlite3_file* file, sqlite3_int64 size) {
  TemporaryFile* temporary = asTemporary(file);
  if (size > temporary->counted && !countTemporarySize(temporary, size)) return SQLITE_FULL;
  const int rc = temporary->real->pMethods->xTruncate(temporary->real, size);
  if (rc == SQLITE_OK && size < temporary->counted) countTemporarySize(temporary, size);
  return rc;
}
int temporarySync(sqlite3_file* file, int flags) { return realOf(file)->pMethods->xSync(realOf(file), flags); }
int temporaryFileSize(sqlite3_file* file, sqlite3_int64* size) {
  return realOf(file)->pMethods->xFileSize(realOf(file), size);
}
int temporaryLock(sqlite3_file* file, int level) { return realOf(file)->pMethods->xLock(realOf(file), level); }
int temporaryUnlock(sqlite3_file* file, int level) { return realOf(file)->pMethods->xUnlock(realOf(file), level); }
int temporaryCheckReservedLock(sqlite3_file* file, int* out) {
  return realOf(file)->pMethods->xCheckReservedLock(realOf(file), out);
}
int temporaryFileControl(sqlite3_file* file, int op, void* arg) {
  // Growth ahead of the writes (a size hint, a chunk size) is not made: a
  // temporary file grows by its writes alone.
  if (op == SQLITE_FCNTL_SIZE_HINT || op == SQLITE_FCNTL_CHUNK_SIZE) return SQLITE_OK;
  return realOf(file)->pMethods->xFileControl(realOf(file), op, arg);
}
int temporarySectorSize(sqlite3_file* file) { return realOf(file)->pMethods->xSectorSize(realOf(file)); }
int temporaryDeviceCharacteristics(sqlite3_file* file) {
  return realOf(file)->pMethods->xDeviceCharacteristics(realOf(file));
}
// A temporary file has no shared memory and is not mapped.
int temporaryShmMap(sqlite3_file*, int, int, int, void volatile**) { return SQLITE_IOERR_SHMMAP; }
int temporaryShmLock(sqlite3_file*, int, int, int) { return SQLITE_IOERR_SHMLOCK; }
void temporaryShmBarrier(sqlite3_file*) {}
int temporaryShmUnmap(sqlite3_file*, int) { return SQLITE_OK; }
int temporaryFetch(sqlite3_file*, sqlite3_int64, int, void** out) {
  *out = nullptr;
  return SQLITE_OK;
}
int temporaryUnfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

const sqlite3_io_methods kTemporaryMethods = {
    3,
    temporaryClose,
    temporaryRead,
    temporaryWrite,
    temporaryTruncate,
    temporarySync,
    temporaryFileSize,
    temporaryLock,
    temporaryUnlock,
    temporaryCheckReservedLock,
    temporaryFileControl,
    temporarySectorSize,
    temporaryDeviceCharacteristics,
    temporaryShmMap,
    temporaryShmLock,
    temporaryShmBarrier,
    temporaryShmUnmap,
    temporaryFetch,
    temporaryUnfetch,
};

bool insideTrees(const char* path) { return path != nullptr && liesInSandboxTrees(path); }

// SQLite calls the functions below from inside its own C code, whatever
// the script that runs: they are the host's steps (their texts are paths of
// a bounded length, gone when they return), never refused by the script
// memory account, and no exception leaves them, since one would unwind
// SQLite's frames and leave its locks and statements half done. Runs step,
// or gives failed when a block still cannot be had.
template <typename Step>
auto vfsHostStep(decltype(std::declval<Step>()()) failed, Step step) noexcept {
  const UnchargedMemoryScope host;
  try {
    return step();
  } catch (...) {
    return failed;
  }
}

int openForDatabase(const char* path, int flags, int mode) {
  return vfsHostStep(-1, [&] {
    std::string root;
    std::string relative;
    if (path != nullptr && sandboxTreeOf(path, root, relative))
      return platform::openGatedForDatabase(root, relative, flags, mode);
    errno = EACCES;
    return -1;
  });
}

// Every descriptor SQLite opens serves a script's database (its file, its
// journal, WAL, shared memory or a temporary file): each is counted among
// the descriptors scripts hold (platform/script_descriptors.h) from its open
// to its close, so that databases a script keeps open never take the
// server's reserve. Past the cap the open fails (EMFILE), which SQLite
// reports as it reports any file it cannot open.
int gatedOpen(const char* path, int flags, int mode) {
  if (!platform::takeScriptDescriptor()) {
    errno = EMFILE;
    return -1;
  }
  // The descriptor's note among the adopted ones is a block too: refused,
  // the descriptor would stay open and counted for good.
  return vfsHostStep(-1, [&] { return platform::adoptScriptDescriptor(openForDatabase(path, flags, mode)); });
}

int gatedUnlink(const char* path) {
  return vfsHostStep(-1, [&] {
    std::string root;
    std::string relative;
    if (path != nullptr && sandboxTreeOf(path, root, relative)) return platform::removeGatedForDatabase(root, relative);
    errno = EACCES;
    return -1;
  });
}

// A temporary file in the module's storage folder, counted.
int openTemporary(sqlite3_file* file, int flags, int* outFlags) {
  TemporaryFile* temporary = asTemporary(file);
  file->pMethods = nullptr;
  const std::string folder = vfsHostStep(std::string(), [] { return storageFolderRealPath(); });
  uint64_t random = 0;
  sqlite3_randomness(sizeof random, &random);
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "/%s%016llx", kTemporaryFilePrefix, static_cast<unsigned long long>(random));
  // Two NULs at the end, as SQLite ends the names it makes itself.
  if (folder.empty() || folder.size() + std::strlen(suffix) + 2 > sizeof temporary->name) return SQLITE_CANTOPEN;
  std::memset(temporary->name, 0, sizeof temporary->name);
  std::memcpy(temporary->name, folder.data(), folder.size());
  std::memcpy(temporary->name + folder.size(), suffix, std::strlen(suffix));
  temporary->counted = 0;
  temporary->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kTemporaryHeaderBytes);
  const int rc = gUnixVfs->xOpen(gUnixVfs, temporary->name, temporary->real,
                                 flags | SQLITE_OPEN_DELETEONCLOSE | SQLITE_OPEN_EXCLUSIVE | SQLITE_OPEN_CREATE,
                                 outFlags);
  if (rc != SQLITE_OK) {
    if (temporary->real->pMethods != nullptr) temporary->real->pMethods->xClose(temporary->real);
    return rc;
  }
  file->pMethods = &kTemporaryMethods;
  return SQLITE_OK;
}

int sandboxVfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  if (name == nullptr) return openTemporary(file, flags, outFlags);
  if (!vfsHostStep(false, [&] { return insideTrees(name); })) {
    file->pMethods = nullptr;
    return SQLITE_CANTOPEN;
  }
  return gUnixVfs->xOpen(gUnixVfs, name, file, flags, outFlags);
}

int sandboxVfsDelete(sqlite3_vfs*, const char* name, int syncFolder) {
  if (!vfsHostStep(false, [&] { return insideTrees(name); })) return SQLITE_IOERR_DELETE;
  return gUnixVfs->xDelete(gUnixVfs, name, syncFolder);
}

int sandboxVfsAccess(sqlite3_vfs*, const char* name, int flags, int* result) {
  if (!vfsHostStep(false, [&] { return insideTrees(name); })) {
    *result = 0;
    return SQLITE_OK;
  }
  return gUnixVfs->xAccess(gUnixVfs, name, flags, result);
}

int sandboxVfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  const int rc = gUnixVfs->xFullPathname(gUnixVfs, name, size, out);
  if ((rc == SQLITE_OK || rc == SQLITE_OK_SYMLINK) && !vfsHostStep(false, [&] { return insideTrees(out); }))
    return SQLITE_CANTOPEN;
  return rc;
}

// Once, after SQLite's memory is routed (registering starts SQLite). The
// sandbox's VFS is the process's default, so that an in-memory database's
// temporary files go through it too.
bool registerSandboxVfs() {
  static const bool registered = [] {
    gUnixVfs = sqlite3_vfs_find("unix");
    if (gUnixVfs == nullptr || gUnixVfs->iVersion < 3 || gUnixVfs->xSetSystemCall == nullptr) return false;
    if (gUnixVfs->xSetSystemCall(gUnixVfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(gatedOpen)) != SQLITE_OK ||
        gUnixVfs->xSetSystemCall(gUnixVfs, "unlink", reinterpret_cast<sqlite3_syscall_ptr>(gatedUnlink)) !=
            SQLITE_OK ||
        gUnixVfs->xSetSystemCall(gUnixVfs, "close",
                                 reinterpret_cast<sqlite3_syscall_ptr>(platform::closeScriptDescriptor)) != SQLITE_OK)
      return false;
    gSandboxVfs = *gUnixVfs;
    gSandboxVfs.zName = kSandboxVfsName;
    gSandboxVfs.pNext = nullptr;
    gSandboxVfs.szOsFile = kTemporaryHeaderBytes + gUnixVfs->szOsFile;
    gSandboxVfs.xOpen = sandboxVfsOpen;
    gSandboxVfs.xDelete = sandboxVfsDelete;
    gSandboxVfs.xAccess = sandboxVfsAccess;
    gSandboxVfs.xFullPathname = sandboxVfsFullPathname;
    return sqlite3_vfs_register(&gSandboxVfs, 1) == SQLITE_OK;
  }();
  return registered;
}

int sqliteOpen(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  const int flags =
      (static_cast<int>(luaL_optinteger(L, 2, kDefaultOpenFlags)) & kAllowedOpenFlags) | SQLITE_OPEN_NOFOLLOW;
  std::string path;
  {
    char* resolved = gLuaSandboxCallback ? gLuaSandboxCallback(name) : nullptr;
    if (resolved == nullptr) return pushRefused(L);
    accountedFree(resolved);
    const CheckedScriptPath checked = checkScriptPath(name, false);
    if (checked.outcome == CheckedScriptPath::Outcome::kRefused) return pushRefused(L);
    if (checked.outcome == CheckedScriptPath::Outcome::kReady && !sqliteFilesAreRegular(checked.entry))
      return pushRefused(L);
    if (checked.outcome == CheckedScriptPath::Outcome::kReady) path = platform::realPathOfEntry(checked.entry);
    if (path.empty()) {
      lua_pushnil(L);
      lua_pushinteger(L, SQLITE_CANTOPEN);
      lua_pushstring(L, sqlite3_errstr(SQLITE_CANTOPEN));
      return 3;
    }
  }
  Database* d = pushNewDatabase(L);
  sqlite3* db = nullptr;
  const int rc = registerSandboxVfs() ? sqlite3_open_v2(path.c_str(), &db, flags, kSandboxVfsName) : SQLITE_CANTOPEN;
  if (rc == SQLITE_OK) {
    const char* opened = sqlite3_db_filename(db, "main");
    if (opened == nullptr || !liesInSandboxTrees(platform::realPath(opened))) {
      sqlite3_close_v2(db);
      lua_pop(L, 1);
      return pushRefused(L);
    }
  }
  return pushOpened(L, d, db, rc);
}

int sqliteOpenMemory(lua_State* L) {
  Database* d = pushNewDatabase(L);
  sqlite3* db = nullptr;
  const int rc = registerSandboxVfs()
                     ? sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, kSandboxVfsName)
                     : SQLITE_CANTOPEN;
  return pushOpened(L, d, db, rc);
}

// Column k of the statement's current row.
void pushColumn(lua_State* L, sqlite3_stmt* stmt, int k) {
  switch (sqlite3_column_type(stmt, k)) {
    case SQLITE_INTEGER:
      lua_pushnumber(L, static_cast<lua_Number>(sqlite3_column_int64(stmt, k)));
      break;
    case SQLITE_FLOAT:
      lua_pushnumber(L, sqlite3_column_double(stmt, k));
      break;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      const void* bytes = sqlite3_column_blob(stmt, k);
      lua_pushlstring(L, static_cast<const char*>(bytes), static_cast<size_t>(sqlite3_column_bytes(stmt, k)));
      break;
    }
    default:
      lua_pushnil(L);
  }
}

// The row as an array (byName false) or by column names.
void pushRow(lua_State* L, sqlite3_stmt* stmt, bool byName) {
  const int columns = sqlite3_column_count(stmt);
  lua_createtable(L, byName ? 0 : columns, byName ? columns : 0);
  for (int k = 0; k < columns; ++k) {
    if (byName) {
      const char* name = sqlite3_column_name(stmt, k);
      lua_pushstring(L, name ? name : "");
      pushColumn(L, stmt, k);
      lua_rawset(L, -3);
    } else {
      pushColumn(L, stmt, k);
      lua_rawseti(L, -2, k + 1);
    }
  }
}

// exec's row callback: calls the Lua function (udata, columns, values,
// names) in a protected call; a non-zero answer or an error aborts. Nothing
// may raise across SQLite's own frames: the row's tables are made inside the
// protected call too, by the C function exec placed on the stack
// beforehand, with room made for the call.
struct ExecContext {
  lua_State* L;
  Database* database;
  int function;
  int udata;
  int rowCall;
  bool failed;
};

struct ExecRow {
  int columns;
  char** values;
  char** names;
};

// Inside the protected call: (function, udata, row) -> the function's answer.
int execRowCall(lua_State* L) {
  const auto* row = static_cast<const ExecRow*>(lua_touserdata(L, 3));
  lua_settop(L, 2);
  lua_pushinteger(L, row->columns);
  lua_createtable(L, row->columns, 0);
  lua_createtable(L, row->columns, 0);
  for (int k = 0; k < row->columns; ++k) {
    if (row->values[k] != nullptr)
      lua_pushstring(L, row->values[k]);
    else
      lua_pushnil(L);
    lua_rawseti(L, -3, k + 1);
    lua_pushstring(L, row->names[k] ? row->names[k] : "");
    lua_rawseti(L, -2, k + 1);
  }
  lua_call(L, 4, 1);
  return 1;
}

int execRow(void* context, int columns, char** values, char** names) {
  auto* c = static_cast<ExecContext*>(context);
  lua_State* L = c->L;
  // A database closed by an earlier row gives no more rows.
  if (c->database->closeRequested) return 1;
  ExecRow row{columns, values, names};
  lua_pushvalue(L, c->rowCall);
  lua_pushvalue(L, c->function);
  lua_pushvalue(L, c->udata);
  lua_pushlightuserdata(L, &row);
  if (lua_pcall(L, 3, 1, 0) != 0) {
    c->failed = true;
    return 1;  // the message stays on the stack for exec to raise
  }
  const int answer = static_cast<int>(lua_tointeger(L, -1));
  lua_pop(L, 1);
  return c->database->closeRequested ? 1 : answer;
}

// Closes the connection (for good: the handle is forgotten).
int closeDatabase(Database* d) {
  const int rc = d->db ? sqlite3_close_v2(d->db) : SQLITE_OK;
  d->db = nullptr;
  d->closeRequested = false;
  return rc;
}

int dbExec(lua_State* L) {
  Database* d = checkDatabase(L, 1);
  const char* sql = luaL_checkstring(L, 2);
  if (lua_isnoneornil(L, 3)) {
    lua_pushinteger(L, sqlite3_exec(d->db, sql, nullptr, nullptr, nullptr));
    return 1;
  }
  luaL_checktype(L, 3, LUA_TFUNCTION);
  lua_settop(L, 4);
  LuaCallBound bound(L);
  lua_pushcfunction(L, execRowCall);
  luaL_checkstack(L, 8, "too many nested calls");
  ExecContext context{L, d, 3, 4, 5, false};
  ++d->execDepth;
  const int rc = sqlite3_exec(d->db, sql, execRow, &context, nullptr);
  --d->execDepth;
  if (d->execDepth == 0 && d->closeRequested) closeDatabase(d);
  if (context.failed) lua_error(L);
  lua_pushinteger(L, rc);
  return 1;
}

// A statement object without a statement yet (see pushNewDatabase).
Statement* pushNewStatement(lua_State* L) {
  auto* s = static_cast<Statement*>(lua_newuserdata(L, sizeof(Statement)));
  s->stmt = nullptr;
  luaL_getmetatable(L, kStatementMeta);
  lua_setmetatable(L, -2);
  return s;
}

int dbPrepare(lua_State* L) {
  Database* d = checkDatabase(L, 1);
  size_t length = 0;
  const char* sql = luaL_checklstring(L, 2, &length);
  Statement* s = pushNewStatement(L);
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(d->db, sql, static_cast<int>(length), &stmt, nullptr);
  if (rc != SQLITE_OK || stmt == nullptr) {
    sqlite3_finalize(stmt);
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_pushinteger(L, rc == SQLITE_OK ? SQLITE_MISUSE : rc);
    lua_pushstring(L, rc == SQLITE_OK ? "no statement in the SQL text" : sqlite3_errmsg(d->db));
    return 3;
  }
  s->stmt = stmt;
  return 1;
}

int dbClose(lua_State* L) {
  auto* d = static_cast<Database*>(luaL_checkudata(L, 1, kDatabaseMeta));
  int rc = SQLITE_OK;
  if (d->execDepth > 0)
    d->closeRequested = d->db != nullptr;  // exec closes it on its way out
  else
    rc = closeDatabase(d);
  lua_pushinteger(L, rc);
  return 1;
}

int dbErrcode(lua_State* L) {
  lua_pushinteger(L, sqlite3_errcode(checkDatabase(L, 1)->db));
  return 1;
}

int dbErrmsg(lua_State* L) {
  lua_pushstring(L, sqlite3_errmsg(checkDatabase(L, 1)->db));
  return 1;
}

int dbLastInsertRowid(lua_State* L) {
  lua_pushnumber(L, static_cast<lua_Number>(sqlite3_last_insert_rowid(checkDatabase(L, 1)->db)));
  return 1;
}

int dbChanges(lua_State* L) {
  lua_pushinteger(L, sqlite3_changes(checkDatabase(L, 1)->db));
  return 1;
}

// The row iterators: a closure over the statement (upvalue 1) that steps it;
// at the end the statement is finalized, an error raises the database's
// message.
enum class RowForm { kArray, kNamed, kUnpacked };

int rowStep(lua_State* L) {
  auto* s = static_cast<Statement*>(lua_touserdata(L, lua_upvalueindex(1)));
  const auto form = static_cast<RowForm>(lua_tointeger(L, lua_upvalueindex(2)));
  if (s == nullptr || s->stmt == nullptr) return 0;
  const int rc = sqlite3_step(s->stmt);
  if (rc == SQLITE_ROW) {
    if (form == RowForm::kUnpacked) {
      const int columns = sqlite3_column_count(s->stmt);
      luaL_checkstack(L, columns, "too many columns");
      for (int k = 0; k < columns; ++k) pushColumn(L, s->stmt, k);
      return columns;
    }
    pushRow(L, s->stmt, form == RowForm::kNamed);
    return 1;
  }
  sqlite3* db = sqlite3_db_handle(s->stmt);
  sqlite3_finalize(s->stmt);
  s->stmt = nullptr;
  if (rc == SQLITE_DONE) return 0;
  return luaL_error(L, "%s", sqlite3_errmsg(db));
}

int rowsWith(lua_State* L, RowForm form) {
  Database* d = checkDatabase(L, 1);
  const char* sql = luaL_checkstring(L, 2);
  Statement* s = pushNewStatement(L);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(d->db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return luaL_error(L, "%s", sqlite3_errmsg(d->db));
  }
  s->stmt = stmt;
  lua_pushinteger(L, static_cast<lua_Integer>(form));
  lua_pushcclosure(L, rowStep, 2);
  return 1;
}

int dbRows(lua_State* L) { return rowsWith(L, RowForm::kArray); }
int dbNrows(lua_State* L) { return rowsWith(L, RowForm::kNamed); }
int dbUrows(lua_State* L) { return rowsWith(L, RowForm::kUnpacked); }

int dbCollect(lua_State* L) {
  closeDatabase(static_cast<Database*>(luaL_checkudata(L, 1, kDatabaseMeta)));
  return 0;
}

int dbToString(lua_State* L) {
  auto* d = static_cast<Database*>(luaL_checkudata(L, 1, kDatabaseMeta));
  lua_pushstring(L, d->db && !d->closeRequested ? "sqlite database" : "sqlite database (closed)");
  return 1;
}

int statementBindValues(lua_State* L) {
  Statement* s = checkStatement(L, 1);
  const int count = lua_gettop(L) - 1;
  if (count != sqlite3_bind_parameter_count(s->stmt))
    return luaL_error(L, "incorrect number of parameters to bind (%d given, %d to bind)", count,
                      sqlite3_bind_parameter_count(s->stmt));
  for (int k = 1; k <= count; ++k) {
    const int index = k + 1;
    int rc = SQLITE_OK;
    switch (lua_type(L, index)) {
      case LUA_TNUMBER: {
        const lua_Number n = lua_tonumber(L, index);
        if (std::floor(n) == n && std::fabs(n) < 9.2e18)
          rc = sqlite3_bind_int64(s->stmt, k, static_cast<sqlite3_int64>(n));
        else
          rc = sqlite3_bind_double(s->stmt, k, n);
        break;
      }
      case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        rc = sqlite3_bind_text(s->stmt, k, text, static_cast<int>(length), SQLITE_TRANSIENT);
        break;
      }
      case LUA_TBOOLEAN:
        rc = sqlite3_bind_int(s->stmt, k, lua_toboolean(L, index));
        break;
      case LUA_TNIL:
        rc = sqlite3_bind_null(s->stmt, k);
        break;
      default:
        return luaL_argerror(L, index, lua_pushfstring(L, "cannot bind a %s", luaL_typename(L, index)));
    }
    if (rc != SQLITE_OK) {
      lua_pushinteger(L, rc);
      return 1;
    }
  }
  lua_pushinteger(L, SQLITE_OK);
  return 1;
}

int statementStep(lua_State* L) {
  lua_pushinteger(L, sqlite3_step(checkStatement(L, 1)->stmt));
  return 1;
}

int statementGetValues(lua_State* L) {
  pushRow(L, checkStatement(L, 1)->stmt, false);
  return 1;
}

int statementGetNamedValues(lua_State* L) {
  pushRow(L, checkStatement(L, 1)->stmt, true);
  return 1;
}

int statementReset(lua_State* L) {
  lua_pushinteger(L, sqlite3_reset(checkStatement(L, 1)->stmt));
  return 1;
}

int statementFinalize(lua_State* L) {
  auto* s = static_cast<Statement*>(luaL_checkudata(L, 1, kStatementMeta));
  const int rc = s->stmt ? sqlite3_finalize(s->stmt) : SQLITE_OK;
  s->stmt = nullptr;
  lua_pushinteger(L, rc);
  return 1;
}

int statementCollect(lua_State* L) {
  auto* s = static_cast<Statement*>(luaL_checkudata(L, 1, kStatementMeta));
  if (s->stmt) sqlite3_finalize(s->stmt);
  s->stmt = nullptr;
  return 0;
}

struct NamedFunction {
  const char* name;
  lua_CFunction function;
};

constexpr NamedFunction kDatabaseMethods[] = {
    {"exec", dbExec},       {"prepare", dbPrepare}, {"close", dbClose},
    {"errcode", dbErrcode}, {"errmsg", dbErrmsg},   {"last_insert_rowid", dbLastInsertRowid},
    {"changes", dbChanges}, {"rows", dbRows},       {"nrows", dbNrows},
    {"urows", dbUrows},
};

constexpr NamedFunction kStatementMethods[] = {
    {"bind_values", statementBindValues},
    {"step", statementStep},
    {"get_values", statementGetValues},
    {"get_named_values", statementGetNamedValues},
    {"reset", statementReset},
    {"finalize", statementFinalize},
};

struct NamedCode {
  const char* name;
  int code;
};

constexpr NamedCode kResultCodes[] = {
    {"OK", SQLITE_OK},           {"ERROR", SQLITE_ERROR},         {"INTERNAL", SQLITE_INTERNAL},
    {"PERM", SQLITE_PERM},       {"ABORT", SQLITE_ABORT},         {"BUSY", SQLITE_BUSY},
    {"LOCKED", SQLITE_LOCKED},   {"NOMEM", SQLITE_NOMEM},         {"READONLY", SQLITE_READONLY},
    {"INTERRUPT", SQLITE_INTERRUPT}, {"IOERR", SQLITE_IOERR},     {"CORRUPT", SQLITE_CORRUPT},
    {"NOTFOUND", SQLITE_NOTFOUND}, {"FULL", SQLITE_FULL},         {"CANTOPEN", SQLITE_CANTOPEN},
    {"PROTOCOL", SQLITE_PROTOCOL}, {"EMPTY", SQLITE_EMPTY},       {"SCHEMA", SQLITE_SCHEMA},
    {"TOOBIG", SQLITE_TOOBIG},   {"CONSTRAINT", SQLITE_CONSTRAINT}, {"MISMATCH", SQLITE_MISMATCH},
    {"MISUSE", SQLITE_MISUSE},   {"NOLFS", SQLITE_NOLFS},         {"AUTH", SQLITE_AUTH},
    {"FORMAT", SQLITE_FORMAT},   {"RANGE", SQLITE_RANGE},         {"NOTADB", SQLITE_NOTADB},
    {"ROW", SQLITE_ROW},         {"DONE", SQLITE_DONE},
    {"OPEN_READONLY", SQLITE_OPEN_READONLY}, {"OPEN_READWRITE", SQLITE_OPEN_READWRITE},
    {"OPEN_CREATE", SQLITE_OPEN_CREATE},
};

void makeMetatable(lua_State* L, const char* name, std::span<const NamedFunction> methods,
                   lua_CFunction collect) {
  luaL_newmetatable(L, name);
  lua_newtable(L);
  for (const NamedFunction& m : methods) {
    lua_pushcfunction(L, m.function);
    lua_setfield(L, -2, m.name);
  }
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, collect);
  lua_setfield(L, -2, "__gc");
  // Scripts may not swap the methods of every database.
  lua_pushboolean(L, 0);
  lua_setfield(L, -2, "__metatable");
  lua_pop(L, 1);
}

}  // namespace

void hardenSqliteConnection(sqlite3* db) {
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_set_authorizer(db, authorize, nullptr);
}

int64_t sqliteTemporaryBytes() { return gTemporaryBytes.load(std::memory_order_relaxed); }

void setSqliteTemporaryBound(int64_t bytes) { gTemporaryBound.store(bytes, std::memory_order_relaxed); }

int openSqliteModule(lua_State* L) {
  routeSqliteMemoryThroughBudget();
  registerSandboxVfs();
  makeMetatable(L, kDatabaseMeta, kDatabaseMethods, dbCollect);
  luaL_getmetatable(L, kDatabaseMeta);
  lua_pushcfunction(L, dbToString);
  lua_setfield(L, -2, "__tostring");
  lua_pop(L, 1);
  makeMetatable(L, kStatementMeta, kStatementMethods,
                statementCollect);
  lua_newtable(L);
  lua_pushcfunction(L, sqliteOpen);
  lua_setfield(L, -2, "open");
  lua_pushcfunction(L, sqliteOpenMemory);
  lua_setfield(L, -2, "open_memory");
  for (const NamedCode& c : kResultCodes) {
    lua_pushinteger(L, c.code);
    lua_setfield(L, -2, c.name);
  }
  return 1;
}
