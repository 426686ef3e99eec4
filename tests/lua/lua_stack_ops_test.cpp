// The Lua stack operations run as a module script runs them: on the main Lua
// state of a started host, with the prelude in place.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "game_api_fixture.h"
#include "lua/ops/families.h"
#include "script/opcodes.h"
#include "script/text_registers.h"

namespace {

using H = ScriptHarness;

class LuaStackOpsTest : public GameApiTest {
 protected:
  void SetUp() override {
    GameApiTest::SetUp();
    installLuaStackOperations();
    gLuaHost.init();
    gLuaHost.runChunk(
        "game.sayHello = function(...) return 7, 'hi' end\n"
        "function add(a, b) return a + b end\n"
        "function failing() game.fail() return 1 end\n"
        "function raising() error('boom') end\n"
        "x = 5\n"
        "guarded = setmetatable({}, {__index = function() error('no reading') end})\n"
        "proxied = setmetatable({}, {__index = function() return function(v) return v * 3 end end})\n"
        "shielded = setmetatable({f = function(v) return v + 1 end}, {__index = function() error('no reading') end})\n",
        "=fixture");
  }
};

// The script error lines of a console text, without the call stacks.
std::string scriptErrors(const std::string& console) {
  std::string out;
  size_t begin = 0;
  while (begin < console.size()) {
    size_t end = console.find('\n', begin);
    if (end == std::string::npos) end = console.size();
    const std::string line = console.substr(begin, end - begin);
    if (line.rfind("SCRIPT ERROR: ", 0) == 0) out += line + "\n";
    begin = end + 1;
  }
  return out;
}

struct StackCase {
  const char* name;  // the text in string register 1
  std::initializer_list<std::vector<int64_t>> statements;
  bool result;
  const char* state;    // H::state() after the run, string register 1 left out
  int stackTop;         // the Lua stack's top after the run
  const char* console;  // the console's script errors
};

TEST_F(LuaStackOpsTest, StackOperationsAndCallsByName) {
  using namespace op;
  const StackCase cases[] = {
      // Results stay on the stack for the readers.
      {"game.sayHello", {{lua_call_by_name, 1, 0}, {lua_get_top, H::reg(0)}, {lua_to_int, H::reg(1), -2}, {lua_to_str, 2, -1}},
       true, "r0=2 r1=7 s2='hi'", 2, ""},
      {"add", {{lua_push_int, 3}, {lua_push_int, 4}, {lua_call_by_name, 1, 2}, {lua_to_int, H::reg(0), -1}}, true, "r0=7", 1, ""},
      // Names refused, the stack as before.
      {"no.such", {{lua_push_int, 5}, {lua_call_by_name, 1, 0}}, true, "", 1, "SCRIPT ERROR: '_G.no' is nil\n"},
      {"a..b", {{lua_push_int, 5}, {lua_call_by_name, 1, 0}}, true, "", 1, "SCRIPT ERROR: bad func_name: 'a..b'\n"},
      {".", {{lua_call_by_name, 1, 0}}, true, "", 0, "SCRIPT ERROR: bad func_name: '.'\n"},
      // An empty part is found before any part is fetched, whatever the
      // parts before it hold.
      {"no..b", {{lua_call_by_name, 1, 0}}, true, "", 0, "SCRIPT ERROR: bad func_name: 'no..b'\n"},
      {"game..sayHello", {{lua_push_int, 5}, {lua_call_by_name, 1, 0}}, true, "", 1,
       "SCRIPT ERROR: bad func_name: 'game..sayHello'\n"},
      {"x.", {{lua_call_by_name, 1, 0}}, true, "", 0, "SCRIPT ERROR: bad func_name: 'x.'\n"},
      {"x.y", {{lua_call_by_name, 1, 0}}, true, "", 0, "SCRIPT ERROR: '_G.x.y' is nil\n"},
      {"guarded.z", {{lua_call_by_name, 1, 0}}, true, "", 0, "SCRIPT ERROR: '_G.guarded.z' is nil\n"},
      // A missing field comes from the table's __index; a field that is
      // there is read without it.
      {"proxied.f", {{lua_push_int, 2}, {lua_call_by_name, 1, 1}, {lua_to_int, H::reg(0), -1}}, true, "r0=6", 1, ""},
      {"shielded.f", {{lua_push_int, 2}, {lua_call_by_name, 1, 1}, {lua_to_int, H::reg(0), -1}}, true, "r0=3", 1, ""},
      {"add", {{lua_push_int, 3}, {lua_call_by_name, 1, 2}}, true, "", 1, "SCRIPT ERROR: not enough arguments on stack\n"},
      {"add", {{lua_call_by_name, 1, -1}}, true, "", 0, "SCRIPT ERROR: invalid argument count: -1\n"},
      // fail makes the call false; an error leaves only what lay below.
      {"failing", {{lua_call_by_name, 1, 0}, {lua_push_int, 2}}, false, "", 1, ""},
      {"raising", {{lua_push_int, 9}, {lua_push_int, 1}, {lua_call_by_name, 1, 1}}, true, "", 1, ""},
      // Index checks: true except for lua_is_true.
      {"", {{lua_is_true, 0}}, false, "", 0, "SCRIPT ERROR: invalid stack index: 0\n"},
      {"", {{lua_push_int, 1}, {lua_to_int, H::reg(0), 2}, {lua_move_top, -2}}, true, "", 1,
       "SCRIPT ERROR: invalid stack index: 2\nSCRIPT ERROR: invalid stack index: -2\n"},
      {"", {{lua_push_int, 0}, {lua_is_true, -1}}, true, "", 1, ""},
      // A number read as text becomes text on the stack.
      {"", {{lua_push_int, 12}, {lua_to_str, 2, -1}, {lua_get_type, H::reg(0), -1}}, true, "r0=4 s2='12'", 1, ""},
      {"", {{lua_push_str, 1}, {lua_to_int, H::reg(0), 1}, {lua_get_type, H::reg(1), 1}}, true, "r1=4", 1, ""},
      {"", {{lua_push_str, 1}, {lua_to_pos, 3, -1}}, true, "", 1,
       "SCRIPT ERROR: value at index -1 is not a valid position\n"},
      {"", {{lua_to_str, 2, 1}}, true, "", 0,
       "SCRIPT ERROR: invalid stack index: 1\n"},
      // Rearranging.
      {"", {{lua_push_int, 1}, {lua_push_int, 2}, {lua_push_int, 3}, {lua_move_top, 1}, {lua_remove_at, 2},
            {lua_to_int, H::reg(0), 1}, {lua_to_int, H::reg(1), 2}, {lua_get_type, H::reg(2), 2}},
       true, "r0=3 r1=2 r2=3", 2, ""},
      {"", {{lua_push_int, 1}, {lua_set_top, 3}, {lua_get_type, H::reg(0), 3}, {lua_set_top, -2}, {lua_get_top, H::reg(1)}},
       true, "r1=2", 2, ""},
      // Values that would take the stack below its bottom are refused.
      {"", {{lua_push_int, 1}, {lua_set_top, -3}, {lua_pop_values, 2}, {lua_pop_values, -1}}, true, "", 1,
       "SCRIPT ERROR: invalid stack top: -3\nSCRIPT ERROR: invalid pop count: 2\nSCRIPT ERROR: invalid pop count: -1\n"},
      {"", {{lua_push_int, 1}, {lua_push_int, 2}, {lua_pop_values, 2}}, true, "", 0, ""},
  };
  for (const StackCase& c : cases) {
    resetScriptState();
    gLuaHost.clearStack();
    gStringRegisters[1] = c.name;
    EXPECT_EQ(harness().runText(H::text(c.statements)), c.result) << c.name;
    gStringRegisters[1] = "";
    EXPECT_EQ(H::state(), c.state) << c.name;
    EXPECT_EQ(gLuaHost.stackTop(), c.stackTop) << c.name;
    EXPECT_EQ(scriptErrors(harness().console()), c.console) << c.name;
  }
  // The error of the raising function went to the log.
  EXPECT_EQ(luaErrors().size(), 1u);
  gLuaHost.clearStack();
}

TEST_F(LuaStackOpsTest, PositionsCrossBothWays) {
  gPositionRegisters[3] = gIdentityFrame;
  gPositionRegisters[3].o.x = 4.5f;
  EXPECT_TRUE(harness().runText(H::text({{op::lua_push_pos, 3}, {op::lua_to_pos, 4, -1}})));
  EXPECT_EQ(gPositionRegisters[4].o.x, 4.5f);
  EXPECT_EQ(gPositionRegisters[4].rot.f.y, 1.0f);
  gLuaHost.clearStack();
}

// A script holding all the memory it may: what the operations make on the
// main state (a new text, a number read as text, a position, the calls'
// message handler) comes from the host's reserve, and the calls still run.
TEST_F(LuaStackOpsTest, OperationsStillWorkWhileAScriptHoldsAllItMay) {
  using namespace op;
  struct BudgetBack {
    ~BudgetBack() { setScriptMemoryBudget(kScriptMemoryBudget); }
  } budgetBack;
  fillScriptMemoryFromLua(size_t{16} << 20);
  gStringRegisters[1] = "add";
  gStringRegisters[2] = "a text the state has never held";
  gPositionRegisters[3] = gIdentityFrame;
  gPositionRegisters[3].o.x = 2.5f;
  EXPECT_TRUE(harness().runText(H::text({{lua_push_int, 40}, {lua_push_int, 2}, {lua_call_by_name, 1, 2},
                                         {lua_to_str, 4, -1}, {lua_push_str, 2}, {lua_to_str, 5, -1},
                                         {lua_push_pos, 3}, {lua_to_pos, 6, -1}, {lua_get_top, H::reg(0)}})));
  EXPECT_EQ(std::string(gStringRegisters[4].view()), "42");
  EXPECT_EQ(std::string(gStringRegisters[5].view()), "a text the state has never held");
  EXPECT_EQ(gPositionRegisters[6].o.x, 2.5f);
  EXPECT_EQ(H::state().substr(0, 5), "r0=3 ");
  EXPECT_EQ(scriptErrors(harness().console()), "");
  EXPECT_TRUE(luaErrors().empty());
  gStringRegisters[1] = "";
  gStringRegisters[2] = "";
  gLuaHost.clearStack();
}

// Each push takes the stack to its last slot (the runtime's bound on the
// values of one frame, 8,000) and refuses the one past it, whatever the
// push needs for a moment to make its value.
TEST_F(LuaStackOpsTest, EachPushKindTakesTheStackToItsLastSlot) {
  using namespace op;
  gStringRegisters[1] = "a text";
  gPositionRegisters[2] = gIdentityFrame;
  const struct {
    const char* kind;
    std::vector<int64_t> push;
    int type;  // of the value on the top
  } pushes[] = {
      {"int", {lua_push_int, 5}, LUA_TNUMBER},
      {"text", {lua_push_str, 1}, LUA_TSTRING},
      {"position", {lua_push_pos, 2}, LUA_TTABLE},
  };
  for (const auto& push : pushes) {
    SCOPED_TRACE(push.kind);
    gLuaHost.clearStack();
    EXPECT_TRUE(harness().runText(H::text({{lua_set_top, 7999}, push.push, {lua_get_top, H::reg(0)}})));
    EXPECT_EQ(H::state().substr(0, H::state().find(' ')), "r0=8000");
    EXPECT_EQ(scriptErrors(harness().console()), "");
    EXPECT_EQ(gLuaHost.stackTop(), 8000);
    EXPECT_TRUE(harness().runText(H::text({push.push, {lua_get_top, H::reg(0)}})));
    EXPECT_EQ(H::state().substr(0, H::state().find(' ')), "r0=8000");
    EXPECT_EQ(scriptErrors(harness().console()), "SCRIPT ERROR: Lua stack overflow\n");
    EXPECT_EQ(gLuaHost.stackTop(), 8000);
    EXPECT_EQ(lua_type(gLuaHost.state(), -1), push.type);
  }
  gStringRegisters[1] = "";
  gLuaHost.clearStack();
  EXPECT_TRUE(luaErrors().empty());
}

// The body of a Lua trigger: the function behind a registry reference.
TEST_F(LuaStackOpsTest, CallsByReference) {
  lua_State* L = gLuaHost.state();
  struct RefCase {
    const char* chunk;
    int64_t noResult;
    bool want;
  };
  const RefCase cases[] = {
      {"return function() end", 0, true},     {"return function() return false end", 0, false},
      {"return function() return 0 end", 0, true}, {"return function() return false end", 1, true},
      {"return function() error('x') end", 0, false}, {"return 5", 1, false},
  };
  for (const RefCase& c : cases) {
    ASSERT_EQ(luaL_loadstring(L, c.chunk), 0);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushinteger(L, 1);
    EXPECT_EQ(harness().runText(H::text({{op::lua_call_reference, reference, c.noResult, 77}})), c.want) << c.chunk;
    EXPECT_EQ(gLuaHost.stackTop(), 1) << c.chunk;
    EXPECT_EQ(gLuaHost.triggerContext, 77);
    gLuaHost.clearStack();
    luaL_unref(L, LUA_REGISTRYINDEX, reference);
  }
  EXPECT_EQ(luaErrors().size(), 2u);
}

}  // namespace

namespace {

// Every operand the sweep draws, in every place: no crash, only script
// errors, and the stack never past the room Lua gives it.
TEST_F(LuaStackOpsTest, OperandSweep) {
  EXPECT_EQ(ScriptHarness::sweepFamily("Lua stack and calls"), 15);
  EXPECT_LE(gLuaHost.stackTop(), 8000);
  gLuaHost.clearStack();
}

}  // namespace
