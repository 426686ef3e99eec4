// The script side's one memory budget: every Lua state, the values lindas
// keep and SQLite's heap draw on it, so that whatever holds the memory, the
// next allocation past it is a Lua error (or SQLite's "out of memory") and the
// host goes on. The tests use a small budget above what is in use.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "lua_libraries_fixture.h"
#include "lua/lua_lanes.h"
#include "lua/script_memory.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;

class ScriptMemoryTest : public LuaLibrariesTest {
 protected:
  void TearDown() override {
    LuaLibrariesTest::TearDown();
    setScriptMemoryBudget(kScriptMemoryBudget);
  }

  // The budget: what is in use now and room bytes more.
  static void leaveRoom(size_t room) { setScriptMemoryBudget(scriptMemoryInUse() + room); }
};

// What the main state holds is not there for a lane: a lane that needs more
// than is left fails, and once the main state lets go the same lane runs.
TEST_F(ScriptMemoryTest, EveryStateDrawsOnTheOneBudget) {
  leaveRoom(24 * kMiB);
  run("fill = lanes.gen('*', function(n) local t = {} for i = 1, n do t[i] = string.rep('y', 1000) .. i end "
      "return #t end)");
  EXPECT_EQ(evalAfter("hold = {} for i = 1, 12000 do hold[i] = string.rep('x', 1000) .. i end",
                      "select(2, fill(16000):join()):match('not enough memory')"),
            "not enough memory");
  EXPECT_LE(scriptMemoryInUse(), scriptMemoryBudget());
  EXPECT_EQ(evalAfter("hold = nil collectgarbage()", "fill(16000):join()"), "16000");
  EXPECT_TRUE(luaErrors().empty());
}

// A linda's stored values count: a send past the budget raises "not enough
// memory", the values sent before stay, and emptying the key gives their
// memory back.
TEST_F(ScriptMemoryTest, LindaValuesCountAndASendPastTheBudgetIsAnError) {
  run("linda = lanes.linda() big = string.rep('x', 4 * 1024 * 1024) collectgarbage()");
  leaveRoom(14 * kMiB);
  EXPECT_EQ(evalAfter("sent = 0 while sent < 10 do local ok, e = pcall(linda.send, linda, 'k', big) "
                      "if not ok then failure = e break end sent = sent + 1 end",
                      "sent, failure"),
            "3 not enough memory");
  const size_t holding = scriptMemoryInUse();
  EXPECT_EQ(eval("#select(2, linda:receive(0, 'k')), #linda:get('k')"), std::to_string(4 * kMiB) + " " +
                                                                            std::to_string(4 * kMiB));
  run("linda:set('k') collectgarbage()");
  EXPECT_LE(scriptMemoryInUse() + 3 * 4 * kMiB, holding + kMiB);
  EXPECT_EQ(eval("linda:send('k', big)"), "true");
  EXPECT_TRUE(luaErrors().empty());
}

// SQLite's heap counts: a statement past the budget fails with
// SQLITE_NOMEM, the database stays usable, and closing it gives the memory
// back.
TEST_F(ScriptMemoryTest, SqliteHeapCountsAndPastTheBudgetIsOutOfMemory) {
  run("db = sqlite3.open_memory() db:exec('create table t(b)')");
  const size_t opened = scriptMemoryInUse();
  leaveRoom(12 * kMiB);
  EXPECT_EQ(eval("db:exec('insert into t values (zeroblob(4000000))')"), "0");
  EXPECT_GE(scriptMemoryInUse(), opened + 4000000);
  EXPECT_EQ(eval("db:exec('insert into t values (zeroblob(16000000))'), db:errmsg(), db:errcode() == sqlite3.NOMEM"),
            "7 out of memory true");
  EXPECT_EQ(eval("db:exec('insert into t values (1)'), db:urows('select count(*) from t')()"), "0 2");
  run("db:close() db = nil collectgarbage()");
  EXPECT_LT(scriptMemoryInUse(), opened);
  EXPECT_TRUE(luaErrors().empty());
}

// The reproducers of runaway memory and of SQLite's routes out, each as a
// module's main.lua: at most one report, the host goes on, and once it shuts
// down the budget is as before.
TEST_F(ScriptMemoryTest, ReproducersAreOneReportAtMostAndGiveTheMemoryBack) {
  const char* scripts[] = {"linda_memory.lua", "sqlite_memory.lua", "lanes_memory_per_state.lua",
                           "sqlite_fts3_tokenizer_pointer.lua", "sqlite_temp_store_directory.lua",
                           "sqlite_exec_close_leak.lua"};
  gLuaHost.shutdown();
  const size_t before = scriptMemoryInUse();
  setScriptMemoryBudget(before + 64 * kMiB);
  size_t reports = 0;
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    std::filesystem::copy_file(std::string(TOLVARK_TEST_DATA_DIR) + "/lua_repro/" + script, "Modules/T/lua/main.lua",
                               std::filesystem::copy_options::overwrite_existing);
    gLuaHost.init();
    EXPECT_LE(luaErrors().size(), reports + 1);
    reports = luaErrors().size();
    EXPECT_EQ(run("result = 1 + 1"), "2");
    gLuaHost.shutdown();
    EXPECT_EQ(lanesAlive(), 0);
    EXPECT_LE(scriptMemoryInUse(), before + 64 * 1024);
  }
  EXPECT_EQ(sqlite3_temp_directory, nullptr);
}

}  // namespace
