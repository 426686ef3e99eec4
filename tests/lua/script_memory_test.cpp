// The script side's one memory budget: every Lua state, the values lindas
// keep and SQLite's heap draw on it, so that whatever holds the memory, the
// next allocation past it is a Lua error (or SQLite's "out of memory") and the
// host goes on. The tests use a small budget above what is in use.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "lua_libraries_fixture.h"
#include "lua/lua_lanes.h"
#include "lua/lua_sandbox.h"
#include "lua/script_memory.h"
#include "platform/script_descriptors.h"
#include "platform/script_heap.h"
#include "platform/script_memory.h"
#include "script/text_registers.h"
#include "support/file_bytes.h"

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

  // Calls the global function name on the main state without loading a
  // chunk (which needs memory of the script's): its two results as
  // "<boolean> <text>".
  static std::string callGlobal(const char* name) { return callGlobalRefusing(name, 0); }

  // The same, run as a script whose count-th allocation is refused (0:
  // none); the results are read after the script's scope.
  static std::string callGlobalRefusing(const char* name, uint64_t count) {
    lua_State* L = gLuaHost.state();
    lua_getglobal(L, name);
    int status = 0;
    if (count == 0) {
      status = lua_pcall(L, 0, 2, 0);
    } else {
      const ScriptMemoryScope script;
      refuseScriptAllocationAt(count);
      status = lua_pcall(L, 0, 2, 0);
      refuseScriptAllocationAt(0);
    }
    if (status != 0) {
      const std::string error = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "?";
      lua_pop(L, 1);
      return "error: " + error;
    }
    std::string out = lua_toboolean(L, -2) ? "true " : "false ";
    out += lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : lua_typename(L, lua_type(L, -1));
    lua_pop(L, 2);
    return out;
  }
};

// What the main state holds is not there for a lane: a lane that needs more
// than is left fails (its state's "not enough memory", or "not enough script
// memory" when a block the host makes for it meets the budget first), and
// once the main state lets go the same lane runs.
TEST_F(ScriptMemoryTest, EveryStateDrawsOnTheOneBudget) {
  leaveRoom(24 * kMiB);
  run("fill = lanes.gen('*', function(n) local t = {} for i = 1, n do t[i] = string.rep('y', 1000) .. i end "
      "return #t end)");
  EXPECT_EQ(evalAfter("hold = {} for i = 1, 12000 do hold[i] = string.rep('x', 1000) .. i end",
                      "(select(2, fill(16000):join())):match('not enough')"),
            "not enough");
  EXPECT_LE(scriptMemoryInUse(), scriptMemoryBudget());
  EXPECT_EQ(evalAfter("hold = nil collectgarbage()", "fill(16000):join()"), "16000");
  EXPECT_TRUE(luaErrors().empty());
}

// A lane refused its last block ends with Lua's own memory error, however
// few bytes the budget has left then: the copy of the error's text out of
// its state is the host's report, never refused. The lane's room is cut
// byte by byte through the width of one of its blocks, so that some lane
// ends with less left than the copy takes.
TEST_F(ScriptMemoryTest, ALaneRefusedItsLastBlockEndsWithItsOwnMemoryError) {
  run("fill = lanes.gen('*', function() local t = {} for i = 1, 8192 do t[i] = false end "
      "for i = 1, 8192 do t[i] = string.rep('y', 200) .. i end return #t end)");
  for (size_t cut = 0; cut < 256; cut += 8) {
    SCOPED_TRACE(cut);
    run("collectgarbage() collectgarbage()");
    leaveRoom(kHostMemoryReserve + kMiB - cut);
    EXPECT_EQ(eval("select(2, fill():join())"), "not enough memory");
    setScriptMemoryBudget(kScriptMemoryBudget);
  }
  EXPECT_TRUE(luaErrors().empty());
}

// A linda's stored values count: a send past the budget raises "not enough
// script memory" (the account refused its copy), the values sent before stay, and emptying the key gives their
// memory back.
TEST_F(ScriptMemoryTest, LindaValuesCountAndASendPastTheBudgetIsAnError) {
  run("linda = lanes.linda() big = string.rep('x', 4 * 1024 * 1024) collectgarbage()");
  leaveRoom(14 * kMiB);
  EXPECT_EQ(evalAfter("sent = 0 while sent < 10 do local ok, e = pcall(linda.send, linda, 'k', big) "
                      "if not ok then failure = e break end sent = sent + 1 end",
                      "sent, failure"),
            "3 not enough script memory");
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

// The reproducer of lanes that leave their thread's credit counted: each
// round the main state queues a 60,000-byte text in a new linda, a lane
// whose body makes no block of its own holds the linda, the main state lets
// go, and the lane's thread frees the linda and its text. Under a budget of
// 64 MiB, a 4 MiB text fits after every 250 lanes and after all of them,
// and the account is back where it began (after a first lane, which makes
// what the host keeps for every later one).
TEST_F(ScriptMemoryTest, LanesThatFreeWhatTheMainStateChargedLeaveNothingCounted) {
  const std::string reproducer = readFile(std::string(TOLVARK_TEST_DATA_DIR) + "/lua_repro/lanes_credit.lua");
  ASSERT_FALSE(reproducer.empty());
  run("probes = {}\n"
      "print = function(tag, ok, err) probes[#probes + 1] = tag .. ' ' .. tostring(ok) .. ' ' .. tostring(err) end\n"
      "os.getenv = function(name) return name == 'LANE_ROUNDS' and '1500' or nil end\n"
      "function allProbes() return table.concat(probes, '\\n') end\n"
      "local l = lanes.linda() l:send('k', string.rep('x', 60000)) lanes.gen('*', function(l) end)(l):join()\n"
      "l = nil collectgarbage() collectgarbage()");
  // The account and the main state's own count of its heap.
  const auto heldNow = [] {
    run("collectgarbage() collectgarbage()");
    settleScriptMemoryCredit();
    const double stateKiB = std::stod(eval("collectgarbage('count')"));
    return std::make_pair(static_cast<int64_t>(scriptMemoryInUse()), static_cast<int64_t>(stateKiB * 1024));
  };
  const auto before = heldNow();
  leaveRoom(64 * kMiB);
  ASSERT_TRUE(gLuaHost.runChunk(reproducer, "=lanes_credit"));
  std::string expected = "before: true 4194304";
  for (int round = 250; round <= 1500; round += 250) {
    expected += "\nafter " + std::to_string(round) + " lanes: true 4194304";
  }
  expected += "\nafter all lanes: true 4194304";
  EXPECT_EQ(eval("allProbes()"), expected);
  EXPECT_EQ(lanesAlive(), 0);
  run("probes = nil");
  // The account moved as the main state's heap did, once the last lane's
  // thread has ended (a lane's join waits for its run, not its thread).
  int64_t gap = 0;
  for (int tries = 0; tries < 100; ++tries) {
    const auto after = heldNow();
    gap = (after.first - before.first) - (after.second - before.second);
    if (gap <= 64 * 1024) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_LE(gap, 64 * 1024);
  EXPECT_TRUE(luaErrors().empty());
}

// The host's reserve: a script's charge stops short of the budget's last
// kHostMemoryReserve bytes; the host's own entries (a HostMemoryScope)
// reach the budget itself; the script's code that a host entry runs (a
// ScriptMemoryScope inside it) is the script's again.
TEST_F(ScriptMemoryTest, OnlyTheHostsOwnEntriesDrawOnTheReserve) {
  enum class Scope { kScript, kHost, kScriptInsideHost };
  constexpr size_t kRoom = 8 * kMiB;
  const struct {
    Scope scope;
    size_t bytes;
    bool charged;
  } rows[] = {
      {Scope::kScript, kRoom - kHostMemoryReserve, true},
      {Scope::kScript, kRoom - kHostMemoryReserve + 1, false},
      {Scope::kHost, kRoom, true},
      {Scope::kHost, kRoom + 1, false},
      {Scope::kScriptInsideHost, kRoom - kHostMemoryReserve, true},
      {Scope::kScriptInsideHost, kRoom - kHostMemoryReserve + 1, false},
  };
  leaveRoom(kRoom);
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.scope));
    SCOPED_TRACE(row.bytes);
    std::optional<HostMemoryScope> host;
    std::optional<ScriptMemoryScope> script;
    if (row.scope != Scope::kScript) host.emplace();
    if (row.scope == Scope::kScriptInsideHost) script.emplace();
    const size_t before = scriptMemoryInUse();
    EXPECT_EQ(chargeScriptMemory(row.bytes), row.charged);
    if (row.charged) releaseScriptMemory(row.bytes);
    EXPECT_EQ(scriptMemoryInUse(), before);
  }
}

// A script holding all the memory it may: the engine still calls it, with
// a new text each time (the callback's name and arguments come from the
// host's reserve), the callbacks it lacks are looked up, and what the
// script itself would allocate is refused as before.
TEST_F(ScriptMemoryTest, TheEngineStillCallsAScriptHoldingAllItMay) {
  run("calls = 0 function game.OnChatMessageReceived(player, team, text) calls = calls + 1 return 'seen' end");
  fillScriptMemoryFromLua(16 * kMiB);
  EXPECT_LE(scriptMemoryInUse() + kHostMemoryReserve, scriptMemoryBudget());
  // Within what one more slab of the state's heap takes.
  EXPECT_GE(scriptMemoryInUse() + kHostMemoryReserve + kScriptSlabBytes, scriptMemoryBudget());
  for (int k = 0; k < 3; ++k) {
    gTriggerResultString = "";
    gLuaHost.callOnChatMessageReceived(false, k, "a chat line never seen before, number " + std::to_string(k));
    EXPECT_EQ(std::string(gTriggerResultString.view()), "seen") << k;
  }
  gLuaHost.callOnGameLoad();
  gLuaHost.callOnSave();
  gLuaHost.callOnWorldTrigger();
  lua_getglobal(gLuaHost.state(), "calls");
  EXPECT_EQ(lua_tonumber(gLuaHost.state(), -1), 3);
  lua_pop(gLuaHost.state(), 1);
  EXPECT_TRUE(luaErrors().empty());
  // (A block that needs pages the state's heap does not hold yet: the free
  // room left in its slabs is the script's to use.)
  EXPECT_FALSE(gLuaHost.runChunk("local s = string.rep('x', 100000)", "=after"));
  EXPECT_EQ(luaErrors(), std::vector<std::string>{"Lua error: not enough memory"});
}

// A lane whose state does not fit what is left is refused before its state
// is made: "not enough memory", nothing left charged. With room for it, the
// same lane runs.
TEST_F(ScriptMemoryTest, ALaneThatDoesNotFitIsRefusedBeforeItsStateIsMade) {
  run("gen = lanes.gen('*', function(a) return a + 1 end)\n"
      "function makeLane() local ok, lane = pcall(gen, 1) if not ok then return false, lane end "
      "return true, tostring(lane[1]) end");
  ASSERT_GT(LuaHost::preparedStateBytes(), kStateSetUpMinimumBytes);
  fillScriptMemoryFromLua(16 * kMiB);
  // Room for the call's copy, not for the lane's state.
  setScriptMemoryBudget(scriptMemoryBudget() + LuaHost::preparedStateBytes() / 2);
  // Once refused first, so that the main state's heap holds the pages of
  // the refusal's own texts.
  EXPECT_EQ(callGlobal("makeLane"), "false not enough memory");
  settleScriptMemoryCredit();
  const size_t held = scriptMemoryInUse();
  EXPECT_EQ(callGlobal("makeLane"), "false not enough memory");
  settleScriptMemoryCredit();
  EXPECT_EQ(scriptMemoryInUse(), held);
  setScriptMemoryBudget(scriptMemoryBudget() + 2 * LuaHost::preparedStateBytes());
  EXPECT_EQ(callGlobal("makeLane"), "true 2");
  EXPECT_TRUE(luaErrors().empty());
}

// The same lane tried at every few bytes more room, from none to room for
// its state's set-up: each attempt is refused whole (an error, nothing of
// the lane left charged) until the state fits, never half made. Made
// without its charge first, a state would meet the budget in the middle of
// the runtime's own set-up, which cannot fail there and recover.
TEST_F(ScriptMemoryTest, ALaneIsRefusedWholeAtEveryWindowOfRoom) {
  run("gen = lanes.gen('*', function(a) return a + 1 end)\n"
      "function makeLane() local ok, lane = pcall(gen, 1) if not ok then return false, lane end "
      "return true, tostring(lane[1]) end");
  fillScriptMemoryFromLua(16 * kMiB);
  const size_t filled = scriptMemoryBudget();
  settleScriptMemoryCredit();
  const size_t held = scriptMemoryInUse();
  constexpr size_t kWindowStep = 24;
  // The refusals' texts, interned once by the main state (in a slab of its
  // heap drawn once the room allows one).
  constexpr size_t kRefusalTexts = 1024 + kScriptSlabBytes;
  size_t window = 0;
  std::string answer;
  size_t stateRefusals = 0;
  for (; window <= 2 * LuaHost::preparedStateBytes(); window += kWindowStep) {
    setScriptMemoryBudget(filled + window);
    answer = callGlobal("makeLane");
    if (answer.rfind("false ", 0) != 0) break;
    if (answer == "false not enough memory") ++stateRefusals;
    settleScriptMemoryCredit();
    ASSERT_LE(scriptMemoryInUse(), held + kRefusalTexts) << window << " " << answer;
  }
  EXPECT_EQ(answer, "true 2") << window;
  EXPECT_GE(window, LuaHost::preparedStateBytes());
  EXPECT_GT(stateRefusals, 0u);
  EXPECT_TRUE(luaErrors().empty());
}

// At the budget's last bytes, a memory error in the string functions that
// build their result in the runtime's fast path, and in a growing table, is
// pcall's false and "not enough memory" (the functions made before the
// fill, their sources too; no result is a string the state holds already).
TEST_F(ScriptMemoryTest, AMemoryErrorAtTheLastBytesIsPcallsFalse) {
  run("local src, SRC, low = string.rep('abcdefghij', 20), string.rep('KLMNOPQRST', 20), string.rep('uvwxyz', 30)\n"
      "local makers = {\n"
      "  string.char,\n"
      "  function(k) return src:sub(1 + k % 7, 120 + k) end,\n"
      "  function(k) return string.sub(src, 2, 150 + k) end,\n"
      "  function(k) return string.reverse(src) end,\n"
      "  function(k) return SRC:lower() end,\n"
      "  function(k) return low:upper() end,\n"
      "  function(k) local t = {} for i = 1, 2000 do t[i] = i end return t end,\n"
      "}\n"
      "probe = 0\n"
      "function nextProbe()\n"
      "  probe = probe + 1\n"
      "  local make = makers[probe]\n"
      "  for k = 0, 255 do local ok, e = pcall(make, k) if not ok then return ok, e end end\n"
      "  return true, 'all made'\n"
      "end");
  fillScriptMemoryFromLua(16 * kMiB);
  for (int k = 1; k <= 7; ++k) EXPECT_EQ(callGlobal("nextProbe"), "false not enough memory") << k;
  EXPECT_TRUE(luaErrors().empty());
}

// An error raised outside every protected call of a state ends the process
// as the program's fatal error (a crash report), never with the runtime's
// exit(). Raised on a thread of its own: nothing up its stack catches it.
TEST(ScriptMemoryPanicTest, AnErrorOutsideEveryProtectedCallIsTheProgramsFatalError) {
  EXPECT_DEATH(std::thread([] {
                 lua_State* L = newSandboxedState();
                 lua_pushstring(L, "raised past every pcall");
                 lua_error(L);
               }).join(),
               "Lua error outside any protected call: raised past every pcall");
}

}  // namespace

namespace {

// SQLite opens a database's files (the file, its journal, a temporary file)
// through the sandbox's file functions, called back from inside SQLite's
// own C code while the script runs: a block of theirs that the account
// refuses is SQLite's failure to open (an error code), never an exception
// through SQLite's frames, which would leave its locks and its statement
// half done. Each allocation of a write (which opens the journal) is
// refused in turn: every one fails the write or not, the database stays
// usable, and the next write goes in.
TEST_F(ScriptMemoryTest, ARefusalInsideSqlitesFileOpensIsAnErrorCode) {
  const int descriptors = platform::scriptDescriptorsHeld();
  run("db = sqlite3.open('%storage%refused.db') db:exec('create table t(x)')\n"
      "function write() local rc = db:exec('insert into t values (1)') return rc == 0, db:errmsg() end\n"
      "function count() return true, tostring(db:urows('select count(*) from t')()) end");
  int written = 0;
  for (uint64_t k = 1; k <= 400; ++k) {
    const std::string result = callGlobalRefusing("write", k);
    if (result.starts_with("true")) ++written;
    const std::string after = callGlobal("write");
    ASSERT_EQ(after, "true not an error") << k << ": " << result;
    ++written;
  }
  EXPECT_EQ(callGlobal("write"), "true not an error");
  EXPECT_EQ(callGlobal("count"), "true " + std::to_string(written + 1));
  run("db:close() db = nil collectgarbage()");
  // No descriptor of SQLite's stays open and counted.
  EXPECT_EQ(platform::scriptDescriptorsHeld(), descriptors);
}

// The same for the sandbox's files: an open whose blocks the account
// refuses gives its descriptor back.
TEST_F(ScriptMemoryTest, ARefusedFileOpenGivesItsDescriptorBack) {
  run("local f = io.open('%storage%refused.txt', 'w') f:write('x') f:close()\n"
      "function openAndClose() local f = io.open('%storage%refused.txt') if f then f:close() end "
      "return f ~= nil, 'opened' end");
  const int descriptors = platform::scriptDescriptorsHeld();
  for (uint64_t k = 1; k <= 100; ++k) {
    callGlobalRefusing("openAndClose", k);
    run("collectgarbage()");
    ASSERT_EQ(platform::scriptDescriptorsHeld(), descriptors) << k;
  }
  EXPECT_EQ(callGlobal("openAndClose"), "true opened");
}

}  // namespace
