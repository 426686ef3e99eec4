// Every kind of host entry at the budget's last byte, the host's reserve
// included: the reserve is shrunk to nothing, so that the host's own
// allocations meet the end of the budget right after the script's, and each
// entry is driven at every window of room from none upwards. At each window
// the entry either runs or ends in a reported "not enough memory"; an
// allocation of the host's outside a protected call would instead end the
// process (the runtime's panic is the program's fatal error).
#include <gtest/gtest.h>

#include <lua.hpp>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "game_api_fixture.h"
#include "lua/ops/families.h"
#include "platform/script_heap.h"
#include "script/text_registers.h"

namespace {

using H = ScriptHarness;

// What a sweep saw: windows whose entry was refused (a report), windows it
// ran, whether the widest window ran, and every report's first line.
struct LastByteSweep {
  size_t refused = 0;
  size_t ran = 0;
  bool widestRan = false;
  std::set<std::string> reports;
};

class HostEntryAtTheLastByteTest : public GameApiTest {
 protected:
  void SetUp() override {
    // The states' heaps charge their blocks, not their slabs' pages: each
    // window of room is then the budget's last bytes for the entry, not
    // room its slabs already hold.
    setScriptHeapsChargeBlocksForTests(true);
    GameApiTest::SetUp();
    installLuaStackOperations();
    start();
    gLuaHost.runChunk("calls = 0", "=fixture");
  }
  void TearDown() override {
    setHostMemoryReserve(kHostMemoryReserve);
    setScriptMemoryBudget(kScriptMemoryBudget);
    GameApiTest::TearDown();
    setScriptHeapsChargeBlocksForTests(false);
  }

  static int64_t calls() {
    lua_State* L = gLuaHost.state();
    lua_getglobal(L, "calls");
    const int64_t n = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return n;
  }

  // Drives the entry at windows of room 0, step, 2 * step ... up to widest
  // bytes past what is in use, with no reserve. prepare runs first at each
  // window with the whole budget (the main state then collects fully and
  // stops its collector, so that every window starts from the same state);
  // a report is a log line (or, with reportsOnStdout, a standard output line)
  // beginning "Lua error".
  template <typename Prepare, typename Drive>
  static LastByteSweep sweep(size_t widest, size_t step, Prepare prepare, Drive drive, bool reportsOnStdout = false) {
    LastByteSweep seen;
    setHostMemoryReserve(0);
    for (size_t window = 0; window <= widest; window += step) {
      setScriptMemoryBudget(kScriptMemoryBudget);
      prepare();
      if (lua_State* L = gLuaHost.state()) {
        lua_gc(L, LUA_GCCOLLECT, 0);
        lua_gc(L, LUA_GCSTOP, 0);
      }
      const size_t logged = luaErrors().size();
      std::string printed;
      setScriptMemoryBudget(scriptMemoryInUse() + window);
      if (reportsOnStdout) testing::internal::CaptureStdout();
      drive();
      if (reportsOnStdout) printed = testing::internal::GetCapturedStdout();
      setScriptMemoryBudget(kScriptMemoryBudget);
      const std::vector<std::string> logLines = luaErrors();
      std::vector<std::string> reports(logLines.begin() + static_cast<std::ptrdiff_t>(logged), logLines.end());
      // A report is a line "Lua error: ..."; the console's line that counts
      // the reports kept for the log only ("(N more Lua errors, in the log
      // only)") comes whenever the console's window fills, so it is no report.
      for (size_t at = printed.find("Lua error: "); at != std::string::npos; at = printed.find("Lua error: ", at + 1))
        reports.push_back(printed.substr(at, printed.find_first_of("\r\n", at) - at));
      for (const std::string& report : reports) seen.reports.insert(report.substr(0, report.find('\n')));
      if (reports.empty()) {
        ++seen.ran;
      } else {
        ++seen.refused;
      }
      seen.widestRan = reports.empty();
    }
    if (lua_State* L = gLuaHost.state()) lua_gc(L, LUA_GCRESTART, 0);
    setHostMemoryReserve(kHostMemoryReserve);
    return seen;
  }

  static void expectRefusedThenRan(const LastByteSweep& seen) {
    EXPECT_GT(seen.refused, 0u);
    EXPECT_TRUE(seen.widestRan);
    for (const std::string& report : seen.reports)
      EXPECT_TRUE(report.ends_with(": not enough memory") || report.ends_with(": error in error handling")) << report;
  }
};

// Making and preparing the main state (libraries, sandbox, game table),
// then main.lua: a refused set-up leaves the host without a state, a
// refused main.lua leaves the state as it was.
TEST_F(HostEntryAtTheLastByteTest, StartUpAndMainScript) {
  // A module's many constants: the game table then takes the set-up past
  // the bytes charged before the state is made.
  std::string constants;
  for (int k = 0; k < 4000; ++k) constants += "trp_constant_" + std::to_string(k) + " = " + std::to_string(k) + "\n";
  put("Modules/T/lua/msfiles/header_troops.py", constants);
  gLuaHost.init();
  const size_t prepared = LuaHost::preparedStateBytes();
  ASSERT_GT(prepared, 2 * kStateSetUpMinimumBytes);
  const LastByteSweep startUp = sweep(
      prepared + prepared / 4, prepared / 256, [] { gLuaHost.shutdown(); }, [] { gLuaHost.init(); });
  expectRefusedThenRan(startUp);
  ASSERT_NE(gLuaHost.state(), nullptr);

  put("Modules/T/lua/main.lua", "calls = calls + 1\nlocal t = {calls, 'a text of main.lua'}\n");
  gLuaHost.runChunk("calls = 0", "=fixture");
  const LastByteSweep mainScript = sweep(
      8192, 8, [] {}, [] { gLuaHost.runMainScript(); });
  expectRefusedThenRan(mainScript);
  EXPECT_EQ(calls(), static_cast<int64_t>(mainScript.ran));
}

// The engine callbacks: a text argument the state has never held, and the
// look-up of a callback the script never defined (its name is new to the
// state).
TEST_F(HostEntryAtTheLastByteTest, EngineCallbacks) {
  gLuaHost.runChunk(
      "function game.OnChatMessageReceived(player, team, text) calls = calls + 1 end\n"
      "function game.OnZvkLogWrite(line) calls = calls + 1 end\n",
      "=fixture");
  const struct {
    const char* kind;
    std::function<void()> drive;
    bool counts;  // a run calls the script's function
    bool reportsOnStdout;
  } callbacks[] = {
      {"chat", [] { gLuaHost.callOnChatMessageReceived(false, 3, "a chat line the state never held"); }, true, false},
      {"log write", [] { gLuaHost.callOnLogWrite("a log line the state never held"); }, true, true},
      {"game load, none defined", [] { gLuaHost.callOnGameLoad(); }, false, false},
      {"save, none defined", [] { gLuaHost.callOnSave(); }, false, false},
      {"world trigger, none defined", [] { gLuaHost.callOnWorldTrigger(); }, false, false},
  };
  for (const auto& callback : callbacks) {
    SCOPED_TRACE(callback.kind);
    const int64_t before = calls();
    const LastByteSweep seen = sweep(
        2048, 8, [] {}, callback.drive, callback.reportsOnStdout);
    expectRefusedThenRan(seen);
    if (callback.counts) {
      EXPECT_EQ(calls() - before, static_cast<int64_t>(seen.ran));
    }
  }
}

// An operation hook given a text operand. (A script hook pushes only
// numbers into room it has checked: it allocates nothing of its own.)
TEST_F(HostEntryAtTheLastByteTest, OperationHooks) {
  gLuaHost.runChunk(
      "game.hookOperation('eq', function(...) calls = calls + 1 end)\n",
      "=fixture");
  // Module string 0 expands to the fallback text, which nothing else holds.
  const int64_t before = calls();
  const LastByteSweep operationHook = sweep(
      2048, 8, [] {},
      [this] { harness().runText(H::text({{op::eq, H::reg(0), 12, H::str(0)}})); });
  expectRefusedThenRan(operationHook);
  EXPECT_EQ(calls() - before, static_cast<int64_t>(operationHook.ran));
}

// The Lua stack operations that make values on the state: a new text, a
// position, a number read as text, a call by name.
TEST_F(HostEntryAtTheLastByteTest, LuaStackOperations) {
  gLuaHost.runChunk("function named(a) calls = calls + 1 end", "=fixture");
  gStringRegisters[1] = "a pushed text the state never held";
  gStringRegisters[3] = "named";
  gPositionRegisters[2] = gIdentityFrame;
  const struct {
    const char* kind;
    std::vector<std::vector<int64_t>> statements;
  } operations[] = {
      {"push a text", {{op::lua_push_str, 1}}},
      {"push a position", {{op::lua_push_pos, 2}}},
      {"read a number as text", {{op::lua_push_int, 123457}, {op::lua_to_str, 4, -1}}},
      {"call by name", {{op::lua_push_int, 1}, {op::lua_call_by_name, 3, 1}}},
  };
  for (const auto& operation : operations) {
    SCOPED_TRACE(operation.kind);
    const LastByteSweep seen = sweep(
        2048, 8, [] { gLuaHost.clearStack(); },
        [&] {
          StatementBlock block = harness().parse(H::text(operation.statements));
          harness().run(block);
        });
    expectRefusedThenRan(seen);
  }
  gLuaHost.clearStack();
}

}  // namespace
