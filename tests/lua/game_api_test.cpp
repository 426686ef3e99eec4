// The game table's functions on a small module: argument checks, operations
// run by name with their operands and results, registers, global variables,
// scripts, templates, the global functions, and what lane states may call.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <thread>

#include "game_api_fixture.h"
#include "lua/lua_reach.h"
#include "lua/lua_sandbox.h"
#include "script/registers.h"
#include "script/text_registers.h"

namespace {

using H = ScriptHarness;

struct ChunkCase {
  const char* statements;
  const char* body;
  const char* want;
};

void expectChunks(std::initializer_list<ChunkCase> cases) {
  for (const ChunkCase& c : cases) {
    EXPECT_EQ(GameApiTest::evalAfter(c.statements, c.body), c.want) << c.statements << " | " << c.body;
  }
}

// "game.execOperation('assign', 0, 1, 2, ..., count - 2)": count operands
// after the name.
std::string assignWithOperands(int count) {
  std::string call = "game.execOperation('assign'";
  for (int k = 0; k < count; ++k) call += ", " + std::to_string(k);
  return call + ")";
}

TEST_F(GameApiTest, ExecOperationOperandsAndResults) {
  start();
  expectChunks({
      {"", assignWithOperands(32).c_str(), "1 0"},
      {"", assignWithOperands(33).c_str(), "error: operand count can't be > 32"},
      {"", "game.execOperation()", "error: need operation identifier"},
      {"", "game.execOperation({})", "error: invalid operation identifier"},
      {"", "game.execOperation('x')", "error: undefined module system operation: 'x'"},
      // Strings go to string registers 127 downwards, positions to position
      // registers 127 downwards, each counted on its own.
      {"game.execOperation('eq', 'a', 'b', 'c')", "game.getReg(1, 127), game.getReg(1, 126), game.getReg(1, 125)",
       "a b c"},
      {"game.execOperation('eq', P, 's')", "game.getReg(1, 127), game.getReg(2, 127).o.z", "s 3"},
      // The destination starts at the second argument; the final value comes
      // before the trailing 0.
      {"", "game.execOperation('val_add', 5, 3)", "8 0"},
      {"", "game.execOperation('val_add', 'x', 3)", "3 0"},
      {"", "game.execOperation('eq', 1, 1)", "true 0"},
      {"", "game.execOperation('eq', 1, 2)", "false 0"},
      {"", "game.execOperation('trace', 1)", "0"},
      // Array-form axes are not a position.
      {"", "game.execOperation('eq', {o = {1, 2, 3}, rot = {s = {1, 0, 0}, f = {0, 1, 0}, u = {0, 0, 1}}})",
       "error: invalid operand #1 (table) to module operation 'eq'"},
      {"", "game.execOperation('eq', true)", "error: invalid operand #1 (boolean) to module operation 'eq'"},
      // Numbers beyond 32 bits wrap; NaN and infinities read as 0.
      {"", "game.execOperation('val_add', 0, 4294967297)", "1 0"},
      {"", "game.execOperation('val_add', 0/0, 1/0)", "0 0"},
      {"", "game.execOperation('call_script', 99)", "error: invalid script no 99"},
      {"", "game.getOperationFlags()", "error: invalid arg count: 0 - min is 1, max is 1"},
      {"", "game.getOperationFlags({})", "error: arg 1 must have type LUA_TSTRING but is table"},
      {"", "game.getOperationFlags('val_add'), game.getOperationFlags('eq'), game.getOperationFlags('trace')",
       "1 2 0"},
      {"", "game.getOperationFlags('nope')", "error: undefined module system operation: 'nope'"},
  });
}

// A coroutine of the main state is the main state for the game table.
TEST_F(GameApiTest, CoroutinesOfTheMainStateCallTheGameTable) {
  start();
  EXPECT_EQ(eval("coroutine.wrap(function() return game.execOperation('val_add', 5, 3) end)()"), "8 0");
  EXPECT_EQ(eval("coroutine.wrap(function() game.setReg(0, 4, 9) return game.getReg(0, 4) end)()"), "9");
}

// An operation name means what the running module's names say, however the
// name was made and however often it was used before the host started again.
TEST_F(GameApiTest, ExecOperationNamesFollowTheRunningModule) {
  start();
  expectChunks({
      {"", "game.execOperation('val_add', 5, 3)", "8 0"},
      {"local n = 'val_' n = n .. 'add'", "game.execOperation(n, 5, 3)", "8 0"},
      {"", "game.execOperation('eq', 2, 2)", "true 0"},
  });
  gLuaHost.shutdown();
  // The same names, now meaning other operations (with val_add's record
  // elsewhere than before); eq is gone.
  put("Modules/T/lua/msfiles/header_operations.py",
      "store_script_param_1 = 21\n"
      "assign = 2133\n"
      "val_add = assign\n"
      "lhs_operations = [assign, store_script_param_1]\n");
  start();
  expectChunks({
      {"", "game.execOperation('val_add', 5, 3)", "3 0"},
      {"", "game.execOperation('eq', 2, 2)", "error: undefined module system operation: 'eq'"},
  });
}

TEST_F(GameApiTest, ExecOperationRunsScriptsAndReportsScriptErrors) {
  // Script 0 stores its first two parameters in registers 1 and 2; script 1
  // fails.
  harness().addScript("keep", H::text({{op::store_script_param_1, H::reg(1)}, {op::store_script_param_2, H::reg(2)}}));
  harness().addScript("refuse", H::text({{op::eq, 1, 2}}));
  start();
  EXPECT_EQ(eval("game.execOperation('call_script', 0, 4, 'w')"), "true");
  EXPECT_EQ(gRegisters[1], 4);
  EXPECT_EQ(gRegisters[2], 127);
  EXPECT_EQ(eval("game.execOperation('call_script', 1)"), "false");
  // An operation's script error is one line, and the call goes on.
  EXPECT_EQ(eval("game.execOperation('assign', 'x', 1)"), "1 0");
  EXPECT_EQ(eval("game.execOperation('store_script_param', 0, 99)"), "0 0");
  EXPECT_EQ(linesStartingWith("- Lua"), (std::vector<std::string>{"- Lua (line 0, opcode 23, modifier 0x0)"}));
}

TEST_F(GameApiTest, RegistersGlobalVariablesScriptsAndTemplates) {
  harness().addScript("first", "0");
  harness().addScript("second", "0");
  start();
  expectChunks({
      {"", "game.getReg(3, 0)", "error: invalid typeId 3"},
      {"", "game.getReg(0, 128)", "error: index out of range"},
      {"", "game.getReg(3, 128)", "error: index out of range"},
      {"", "game.getReg(0, -1)", "error: index out of range"},
      {"game.setReg(0, 4, 2^32 + 9)", "game.getReg(0, 4)", "9"},
      {"game.setReg(1, 4, 12)", "game.getReg(1, 4)", "12"},
      {"game.setReg(2, 4, P)", "game.getReg(2, 4).o.y, getmetatable(game.getReg(2, 4)) == game.pos.mt", "2 true"},
      {"game.setReg(7, 1, 1)", "'nothing'", "nothing"},
      {"", "game.setReg(0, 1)", "error: invalid arg count"},
      {"", "game.setReg('a', 1, 1)", "error: arg is not number"},
      {"", "game.setReg(0, 200, 1)", "error: index out of range"},
      {"", "game.setReg(0, 1, 'x')", "error: val is not number"},
      {"", "game.setReg(1, 1, {})", "error: val is not string"},
      {"", "game.setReg(2, 1, 5)", "error: val is not pos"},
      {"", "game.getGvar('day')", "0"},
      {"game.setGvar('day', 7)", "game.getGvar('day'), game.getGvar('gold')", "7 0"},
      {"", "game.getGvar('nope')", "error: invalid gvar 'nope'"},
      {"", "game.setGvar('day', 'x')", "error: arg 2 must have type LUA_TNUMBER but is string"},
      {"", "game.getScriptNo('second'), game.getScriptNo('nope')", "1 nil"},
      {"", "game.getNumTemplates(), game.getTemplateId(5)", "6 mt5"},
      {"", "game.getTemplateId(6)", "error: invalid template no: 6"},
      {"", "game.getCurTemplateId()", "nil"},
      {"", "game.getNumTriggers(5), game.getNumTriggers('mt2')", "0 0"},
      {"", "game.getNumTriggers('5')", "error: invalid template id: 5"},
      {"", "game.getNumTriggers(-1)", "error: invalid template no: -1"},
      {"", "game.getNumTriggers({})", "error: arg 1 must have type LUA_TNUMBER|LUA_TSTRING but is table"},
      {"", "game.getNumItemTriggers('itm_x')", "error: invalid item kind id: itm_x"},
      {"", "game.getNumItemTriggers(2)", "error: invalid item kind no: 2"},
      {"", "game.getNumScenePropTriggers('x')", "error: invalid scene prop id: x"},
      {"", "game.getNumScenePropTriggers(1)", "error: invalid scene prop no: 1"},
      {"", "select('#', game.addPrsnt(1, {}, 'x')), select('#', game.getNumMeshes())", "0 0"},
  });
  EXPECT_EQ(gGlobalVariables.get(1), 7);
}

TEST_F(GameApiTest, PositionsPushWithTheMetatablesOfTheirPaths) {
  start();
  gPositionRegisters[9] = gIdentityFrame;
  expectChunks({
      {"", "getmetatable(game.getReg(2, 9).o) == vector3.mt, getmetatable(game.getReg(2, 9).rot) == game.rotation.mt",
       "true true"},
      {"game.pos.mt = nil", "getmetatable(game.getReg(2, 9))", "nil"},
      {"game.pos = nil", "game.getReg(2, 9)", "error: attempt to index field 'pos' (a nil value)"},
  });
}

TEST_F(GameApiTest, RecordLookupsById) {
  EXPECT_EQ(templateNoById("mt3"), 3);
  EXPECT_EQ(templateNoById("MT3"), -1);
  EXPECT_EQ(itemKindNoById("itm_b"), 1);
  EXPECT_EQ(scenePropNoById("spr_a"), 0);
  EXPECT_EQ(scenePropNoById(""), -1);
}

TEST_F(GameApiTest, GlobalFunctions) {
  start();
  EXPECT_EQ(eval("printStack(1, 'x')"), "");
  EXPECT_EQ(linesStartingWith("S"), (std::vector<std::string>{"Stack top: 2"}));
  EXPECT_EQ(linesStartingWith("s"), (std::vector<std::string>{"slot2: string", "slot1: number"}));
  testing::internal::CaptureStdout();
  EXPECT_EQ(eval("_print('a\\nb')"), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "a\nb");
  EXPECT_EQ(eval("_log('one line')"), "");
  EXPECT_EQ(linesStartingWith("one"), (std::vector<std::string>{"one line"}));
  EXPECT_EQ(eval("type(getTime()), getTime() >= 0"), "number true");
  EXPECT_EQ(eval("_print()"), "error: invalid arg count: 0 - min is 1, max is 1");
}

TEST_F(GameApiTest, TheTableHoldsEveryRowUnderEveryName) {
  start();
  const char* kNames[] = {"execOperation", "getOperationFlags", "addPrsnt", "getNumMeshes", "partiesIt",
                          "partiesI",      "agentsI",           "propInstI", "playersIt",   "fail"};
  for (const char* name : kNames) EXPECT_EQ(eval(std::string("type(game.") + name + ")"), "function") << name;
  for (const char* name : {"lsdir", "mkdir", "rmdir", "printStack", "_print", "_log", "getTime"}) {
    EXPECT_EQ(eval(std::string("type(") + name + ")"), "function") << name;
  }
}

// A lane state gets the same table; what touches engine data refuses to
// run there, on its own thread or on this one.
std::string callsOnALaneState() {
  lua_State* L = newSandboxedState();
  luaL_openlibs(L);
  LuaHost::prepareLaneState(L);
  const char* chunk =
      "local out = {}\n"
      "for _, f in ipairs({'getReg', 'execOperation', 'hookOperation', 'partiesIt', 'setGvar', 'addTrigger'}) do\n"
      "  local ok, e = pcall(game[f], 0, 0) out[#out + 1] = e end\n"
      "out[#out + 1] = tostring(pcall(game.getOperationFlags, 'eq'))\n"
      "out[#out + 1] = type(getTime())\n"
      "return table.concat(out, '|')";
  std::string answers;
  if (luaL_loadstring(L, chunk) == 0 && lua_pcall(L, 0, 1, 0) == 0) answers = lua_tostring(L, -1);
  else answers = lua_tostring(L, -1);
  closeSandboxedState(L);
  return answers;
}

TEST_F(GameApiTest, LaneStatesReachOnlyWhatIsSafe) {
  start();
  const std::string want =
      "game.getReg can only be called from the main thread|"
      "game.execOperation can only be called from the main thread|"
      "game.hookOperation can only be called from the main thread|"
      "game.partiesIt can only be called from the main thread|"
      "game.setGvar can only be called from the main thread|"
      "game.addTrigger can only be called from the main thread|true|number";
  std::string onItsThread;
  std::thread lane([&onItsThread] { onItsThread = callsOnALaneState(); });
  lane.join();
  EXPECT_EQ(onItsThread, want);
  EXPECT_EQ(callsOnALaneState(), want);
}

// Nothing of the new surface hands a script a way out: no function leaves
// the FFI within reach, and recursion through the engine ends in an error
// instead of a crash.
TEST_F(GameApiTest, TheSurfaceStaysClosed) {
  harness().addScript("again", "0");
  start();
  EXPECT_EQ(eval("game.execOperation('eq', 1, 1)"), "true 0");
  EXPECT_EQ(eval("type(game.getReg(2, 0)), type(game.partiesIt())"), "table function");
  EXPECT_FALSE(removeFfiFromReach(gLuaHost.state()));
  // A script hook that calls its own script: each level goes through C.
  EXPECT_EQ(eval("game.hookScript(0, function() game.execOperation('call_script', 0) end)"), "");
  EXPECT_EQ(eval("game.execOperation('call_script', 0)"), "true");
  EXPECT_EQ(luaCallNesting(), 0);
}

}  // namespace
