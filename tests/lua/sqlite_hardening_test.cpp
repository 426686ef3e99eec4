// The SQLite binding keeps scripts away from the process and native memory:
// the statements that reach native addresses, process-wide folders, the
// schema's own records or other files are refused the same way on the main
// state and on a lane, a database closed inside its own exec callback is
// closed once exec returns, and SQLite's temporary files lie in the storage
// folder within their bound.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "lua_libraries_fixture.h"
#include "lua/lua_sandbox.h"
#include "lua/lua_sqlite.h"

namespace {

using SqliteHardeningTest = LuaLibrariesTest;

struct RefusedStatement {
  std::string sql;
  const char* answer;  // the result code and the database's message
};

// Every statement is prepared and stepped on a database that has an fts3
// table; the answers are joined by '|'. The same function runs on the main
// state and, copied, on a lane.
constexpr char kProbeStatements[] =
    "function(sqlite3, statements)\n"
    "  local db = sqlite3.open_memory()\n"
    "  assert(db:exec('CREATE VIRTUAL TABLE f USING fts3(x)') == 0)\n"
    "  local answers = {}\n"
    "  for i, sql in ipairs(statements) do\n"
    "    local s, code, message = db:prepare(sql)\n"
    "    if s then code = s:step() s:finalize() message = db:errmsg() end\n"
    "    answers[i] = code .. ' ' .. message\n"
    "  end\n"
    "  db:close()\n"
    "  return table.concat(answers, '|')\n"
    "end";

TEST_F(SqliteHardeningTest, RefusedStatementsFromTheMainStateAndFromALane) {
  const std::filesystem::path outside = std::filesystem::current_path() / "outside";
  std::filesystem::create_directories(outside);
  const std::string folder = outside.string();
  const std::vector<RefusedStatement> rows = {
      // The one-argument form gives a tokenizer's native address.
      {"SELECT hex(fts3_tokenizer('simple'))", "1 not authorized to use function: fts3_tokenizer"},
      // The two-argument form registers any 8 bytes as a tokenizer, given as
      // a literal or as a bound value.
      {"SELECT FTS3_Tokenizer('evil', X'4141414141414141')", "1 not authorized to use function: FTS3_Tokenizer"},
      {"SELECT fts3_tokenizer(?, ?)", "1 not authorized to use function: fts3_tokenizer"},
      {"CREATE VIRTUAL TABLE v USING fts3(x, tokenize=evil)", "1 unknown tokenizer: evil"},
      // Process-wide folders for SQLite's files.
      {"PRAGMA temp_store_directory = '" + folder + "'", "23 not authorized"},
      {"PRAGMA temp_store_directory", "23 not authorized"},
      {"PRAGMA main.Data_Store_Directory = '" + folder + "'", "23 not authorized"},
      // The schema's own records and the virtual tables' shadow tables
      // (defensive mode).
      {"PRAGMA writable_schema = ON", "23 not authorized"},
      {"PRAGMA WRITABLE_SCHEMA", "23 not authorized"},
      {"UPDATE sqlite_master SET sql = 'x'", "1 table sqlite_master may not be modified"},
      {"INSERT INTO f_segdir VALUES (0, 0, 0, 0, 0, x'00')", "1 table f_segdir may not be modified"},
      // Database files mapped into the process's address space, outside the
      // script memory budget.
      {"PRAGMA mmap_size = 2147418112", "23 not authorized"},
      {"PRAGMA main.MMAP_SIZE", "23 not authorized"},
      // Other files.
      {"ATTACH '" + folder + "/a.db' AS o", "23 not authorized"},
      {"VACUUM INTO '" + folder + "/v.db'", "23 authorization denied"},
      {"SELECT load_extension('" + folder + "/x')", "1 not authorized"},
      // What stays allowed.
      {"INSERT INTO f VALUES ('allowed')", "101 not an error"},
      {"PRAGMA temp_store = FILE", "101 not an error"},
  };
  std::string statements = "statements = {";
  std::string expected;
  for (const RefusedStatement& row : rows) {
    statements += "[==[" + row.sql + "]==],";
    expected += (expected.empty() ? "" : "|") + std::string(row.answer);
  }
  run(statements + "}\nprobe = " + kProbeStatements);
  EXPECT_EQ(eval("probe(sqlite3, statements)"), expected);
  EXPECT_EQ(evalAfter("local lane = lanes.gen('*', function(probe, statements) "
                      "return probe(require('lsqlite3'), statements) end)(probe, statements)",
                      "lane:join()"),
            expected);
  EXPECT_EQ(sqlite3_temp_directory, nullptr);
  EXPECT_EQ(sqlite3_data_directory, nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  EXPECT_TRUE(luaErrors().empty());
}

// Each switch holds on its own: with the authorizer taken away, the
// connection still refuses to register a tokenizer by address.
TEST_F(SqliteHardeningTest, ConnectionSwitchesAreSet) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  hardenSqliteConnection(db);
  const struct {
    int option;
    int expected;
  } switches[] = {
      {SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0},
      {SQLITE_DBCONFIG_DEFENSIVE, 1},
      {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0},
  };
  for (const auto& s : switches) {
    int value = -1;
    ASSERT_EQ(sqlite3_db_config(db, s.option, -1, &value), SQLITE_OK);
    EXPECT_EQ(value, s.expected) << s.option;
  }
  EXPECT_EQ(sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, -1), 0);
  sqlite3_set_authorizer(db, nullptr, nullptr);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, "SELECT fts3_tokenizer('evil', X'4141414141414141')", nullptr, nullptr, &message),
            SQLITE_ERROR);
  EXPECT_STREQ(message, "fts3tokenize disabled");
  sqlite3_free(message);
  sqlite3_close(db);
}

// A close inside the database's own exec callback: the callback gets no more
// rows, the database reads as closed, and the connection is closed when exec
// returns (SQLite holds no more memory for it than before the open).
TEST_F(SqliteHardeningTest, CloseInsideItsOwnExecTakesEffectWhenExecReturns) {
  EXPECT_EQ(eval("sqlite3.open_memory():close()"), "0");
  const sqlite3_int64 before = sqlite3_memory_used();
  // SQLite counts what a connection holds.
  run("held = sqlite3.open_memory()");
  EXPECT_GT(sqlite3_memory_used(), before);
  EXPECT_EQ(eval("held:close()"), "0");
  EXPECT_EQ(evalAfter("local db = sqlite3.open_memory() db:exec('create table t(x); insert into t values (1), (2), (3)') "
                      "local rows = 0 "
                      "local rc = db:exec('select x from t', function() rows = rows + 1 "
                      "  return db:close() + (pcall(db.errmsg, db) and 100 or 0) end)",
                      "rc, rows, tostring(db), select(2, pcall(db.exec, db, 'select 1')), db:close()"),
            "4 1 sqlite database (closed) bad argument #1 to '?' (attempt to use closed sqlite database) 0");
  EXPECT_EQ(sqlite3_memory_used(), before);
  // Closed inside an exec nested in another exec on the same database: the
  // outer exec closes it.
  EXPECT_EQ(evalAfter("local db = sqlite3.open_memory() db:exec('create table t(x); insert into t values (1), (2)') "
                      "local inner "
                      "local outer = db:exec('select x from t', function() "
                      "  inner = db:exec('select x from t', function() db:close() return 0 end) return 0 end)",
                      "outer, inner, tostring(db)"),
            "4 4 sqlite database (closed)");
  EXPECT_EQ(sqlite3_memory_used(), before);
  EXPECT_TRUE(luaErrors().empty());
}

// The descriptors of this process open on SQLite's temporary files (their
// names as SQLite gives them), as the kernel shows them: the target of each
// /proc/self/fd entry and the file's size.
struct OpenTemporaryFile {
  std::string target;
  int64_t size = 0;
};
std::vector<OpenTemporaryFile> openTemporaryFiles() {
  std::vector<OpenTemporaryFile> files;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (error || target.find("etilqs_") == std::string::npos) continue;
    struct stat info {};
    if (::stat(entry.path().c_str(), &info) != 0) continue;
    files.push_back({target, static_cast<int64_t>(info.st_size)});
  }
  return files;
}

// SQLite's temporary files (here a temporary table larger than its page
// cache, from a database in the storage folder and from an in-memory one)
// lie in the module's storage folder, already removed from its listing,
// never in the system's temporary folder; together they stay within the
// bound (8 MiB here): a table growing past it is "database or disk is
// full" for the statement, the scripts go on, and a closed database gives
// its bytes back.
TEST_F(SqliteHardeningTest, TemporaryFilesLieInTheStorageFolderWithinTheirBound) {
  constexpr int64_t kBound = int64_t{8} << 20;
  struct BoundForTheTest {
    BoundForTheTest() { setSqliteTemporaryBound(kBound); }
    ~BoundForTheTest() { setSqliteTemporaryBound(kSqliteTemporaryBytes); }
  } bound;
  const std::string storage = storageFolderRealPath();
  ASSERT_FALSE(storage.empty());
  run("function fill(db, mib)\n"
      "  for i = 1, mib * 16 do\n"
      "    local rc = db:exec('insert into tt values (randomblob(65536))')\n"
      "    if rc ~= 0 then return rc .. ' ' .. db:errmsg() .. ' after ' .. (i - 1) end\n"
      "  end\n"
      "  return 'filled'\n"
      "end\n"
      "function temporaryTable(db)\n"
      "  return db:exec('pragma temp_store = FILE; pragma temp.cache_size = 16; create temp table tt(x)')\n"
      "end\n"
      "stored = sqlite3.open('%storage%t.db')\n"
      "memory = sqlite3.open_memory()\n");
  EXPECT_EQ(eval("temporaryTable(stored), temporaryTable(memory), fill(stored, 2), fill(memory, 2)"),
            "0 0 filled filled");
  std::vector<OpenTemporaryFile> files = openTemporaryFiles();
  ASSERT_GE(files.size(), 2u);
  int64_t total = 0;
  for (const OpenTemporaryFile& file : files) {
    EXPECT_EQ(file.target.rfind(storage + "/etilqs_", 0), 0u) << file.target;
    EXPECT_TRUE(file.target.ends_with(" (deleted)")) << file.target;
    total += file.size;
  }
  // Each file's bytes counted as the kernel has them.
  EXPECT_EQ(total, sqliteTemporaryBytes());
  EXPECT_GE(total, int64_t{4} << 20);
  EXPECT_TRUE(std::none_of(std::filesystem::directory_iterator(storage), std::filesystem::directory_iterator(),
                           [](const auto& e) { return e.path().filename().string().starts_with("etilqs_"); }));

  // Past the bound: the statement fails, the tables keep what they had.
  const std::string past = eval("fill(stored, 8)");
  EXPECT_TRUE(past.starts_with("13 database or disk is full after ")) << past;
  total = 0;
  for (const OpenTemporaryFile& file : openTemporaryFiles()) total += file.size;
  EXPECT_LE(total, kBound);
  EXPECT_EQ(total, sqliteTemporaryBytes());
  EXPECT_EQ(eval("stored:exec('select count(*) from tt', function(_, n, values) rows = values[1] return 0 end), rows"),
            "0 " + std::to_string(32 + std::stoi(past.substr(past.rfind(' ') + 1))));
  EXPECT_EQ(eval("stored:close(), memory:close()"), "0 0");
  EXPECT_TRUE(openTemporaryFiles().empty());
  EXPECT_EQ(sqliteTemporaryBytes(), 0);
  // The bytes given back are there for the next.
  EXPECT_EQ(evalAfter("memory = sqlite3.open_memory()", "temporaryTable(memory), fill(memory, 4), memory:close()"),
            "0 filled 0");
  EXPECT_EQ(sqliteTemporaryBytes(), 0);
  EXPECT_TRUE(luaErrors().empty());
}

}  // namespace
