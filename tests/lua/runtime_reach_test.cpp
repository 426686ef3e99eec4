// What the runtime would hand a script on its own: the FFI it loads on
// demand, jit.util and jit.profile, the string buffer's raw memory, the
// debugger's socket library; and every way a script nests C calls, each of
// which ends in one Lua error report instead of a signal or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "lua/lua_reach.h"
#include "lua/lua_sandbox.h"
#include "lua_fixture.h"
#include "platform/system.h"

namespace {

// Runs short chunks in the Lua host and compares the text they leave in result, and the host's
// list of error reports, with what a confined runtime should give. The tests start the host
// themselves with gLuaHost.init(), so the module file one of them writes is put in place first.
// Chunks of one test share one Lua state, so an effect left by one row can surface in a later one,
// and state checks are repeated inside the loops. The error list grows over a test, so loops
// compare its size with a running count. The fixture's helpers walk the state from C++ with raw
// access, which script metatables cannot influence.
class RuntimeReachTest : public LuaModuleTest {
 protected:
  // Counts the tables with the FFI's shape (C functions cdef and typeof)
  // among the values of the table at index and of the tables it holds.
  static int ffiTablesUnder(lua_State* L, int index, int depth) {
    // Turns the relative index into an absolute one, because the pushes below move the top: with 5
    // values on the stack, -1 becomes 5. Only a negative stack index works here, not a positive
    // one or a pseudo-index.
    index = lua_gettop(L) + index + 1;
    int count = 0;
    lua_pushnil(L);
    // lua_next needs the previous key on top at each pass, so the body must pop whatever it
    // pushes, and the value too.
    while (lua_next(L, index) != 0) {
      if (lua_istable(L, -1)) {
        // Raw reads keep a table's __index from answering for a missing key or running script code
        // in the middle of the count. The table is at -2 for the first lookup and at -3 for the
        // second, since the first result then lies on top of it.
        lua_pushstring(L, "cdef");
        lua_rawget(L, -2);
        lua_pushstring(L, "typeof");
        lua_rawget(L, -3);
        if (lua_iscfunction(L, -1) && lua_iscfunction(L, -2)) ++count;
        lua_pop(L, 2);
        // The depth limit also ends the walk on tables that contain themselves, as _G does through
        // _G._G. A table reachable by two paths is counted twice, which does not matter to callers
        // that compare with 0.
        if (depth > 0) count += ffiTablesUnder(L, -1, depth - 1);
      }
      lua_pop(L, 1);
    }
    return count;
  }

  static int ffiTablesInReach() {
    lua_State* L = gLuaHost.state();
    // The registry and the globals are pseudo-indices, which the index arithmetic in
    // ffiTablesUnder cannot take, so each is first copied to the top of the stack.
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    // Depth 1 is enough to see package.loaded.ffi: the registry holds the loaded table, and the
    // entries of that table are examined one level down.
    int count = ffiTablesUnder(L, -1, 1);
    lua_pop(L, 1);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    count += ffiTablesUnder(L, -1, 1);
    lua_pop(L, 1);
    return count;
  }
};

// Rows use 64-bit and imaginary literals, which must keep working although the library behind them
// stays out of reach. The loop row adds 2 * (1 + ... + 300) = 90300 in cdata arithmetic.
TEST_F(RuntimeReachTest, NoChunkReachesTheFfi) {
  const struct {
    const char* chunk;
    const char* result;
  } rows[] = {
      {"local x = 1LL result = type(x) .. ' ' .. tostring(x)", "cdata 1LL"},
      {"result = tostring(1ULL + 1)", "2ULL"},
      {"result = tostring(12i)", "0+12i"},
      {"result = select(2, load('return 0x1p4LL'))", "[string \"return 0x1p4LL\"]:1: malformed number near '0x1p4LL'"},
      {"result = tostring(load('return 0x10LL')())", "16LL"},
      {"result = tonumber(5LL) + tonumber(2ULL)", "7"},
      {"local b = require('string.buffer').new() b:put('x')\n"
       "result = table.concat({tostring(b.ref), tostring(b.reserve), tostring(b.commit), tostring(b.putcdata)}, ',')",
       "nil,nil,nil,nil"},
      {"local b = require('string.buffer').new() b:put('x')\n"
       "result = tostring(pcall(function() return b:ref() end))",
       "false"},
      {"local buf = require('string.buffer') result = tostring(buf.decode(buf.encode(-5LL)))", "-5LL"},
      {"local buf = require('string.buffer') result = tostring(buf.decode(buf.encode({1ULL, 2i}))[2])", "0+2i"},
      {"result = tostring(package.preload['string.buffer'])", "nil"},
      {"result = tostring(pcall(require, 'jit.util'))", "false"},
      {"result = tostring(pcall(require, 'jit.profile'))", "false"},
      {"result = tostring(pcall(require, 'ffi'))", "false"},
      {"local n = 0 for i = 1, 300 do n = n + i * 2LL end result = tostring(n)", "90300LL"},
      {"result = type(jit.on) .. type(jit.off) .. type(jit.flush) .. type(jit.status) .. jit.version:sub(1, 6) .. "
       "type(jit.opt)",
       "functionfunctionfunctionfunctionLuaJITtable"},
      {"result = getmetatable(1LL)", "ffi"},
  };
  // Gives the module a script with a cdata literal before the host starts, so the count right
  // after init() also covers a literal met during loading and not just those in later chunks.
  put("Modules/T/lua/main.lua", "main_value = 3LL\n");
  gLuaHost.init();
  EXPECT_EQ(ffiTablesInReach(), 0);
  EXPECT_EQ(run("result = main_value"), "3LL");
  for (const auto& row : rows) {
    EXPECT_EQ(run(row.chunk), row.result) << row.chunk;
    // Counted after each row, so that a table left behind is pinned on the chunk that brought it
    // in.
    EXPECT_EQ(ffiTablesInReach(), 0) << row.chunk;
    // Asks from the script's side as well: both the loaded entry and the global must be nil, hence
    // "nilnil".
    EXPECT_EQ(run("result = tostring(package.loaded.ffi) .. tostring(ffi)"), "nilnil") << row.chunk;
  }
  EXPECT_TRUE(luaErrors().empty());
}

// Every state runs interpreted and stays so: nothing a script calls turns
// the compiler on, in the main state or in a lane's, and jit.attach is gone.
TEST_F(RuntimeReachTest, TheJitStaysOffWhateverAScriptCalls) {
  const char* tries[] = {
      "jit.on()",
      "jit.on(true, true)",
      "jit.on(function() end, true)",
      "jit.off() jit.on()",
      "require('jit').on()",
      "jit.flush()",
      "jit.flush(1)",
      "jit.opt.start(3)",
      "jit.opt.start('hotloop=1', '+fold')",
      "require('jit.opt').start()",
  };
  gLuaHost.init();
  EXPECT_EQ(run("result = tostring(jit.status())"), "false");
  // The status is read in the same chunk, straight after the attempt. The state is not reset
  // between attempts, so a delayed effect of one would show in the next.
  for (const char* chunk : tries) EXPECT_EQ(run(std::string(chunk) + " result = tostring(jit.status())"), "false") << chunk;
  EXPECT_EQ(run("result = tostring(jit.attach) .. tostring(require('jit').attach) .. type(jit.off) .. jit.os"),
            "nilnilfunctionLinux");
  // An empty list shows that the attempts returned normally: the calls are accepted without
  // effect, and do not raise an error that would stop a script written for plain LuaJIT.
  EXPECT_TRUE(luaErrors().empty());

  lua_State* lane = newSandboxedState();
  luaL_openlibs(lane);
  // The hook runs after luaL_openlibs because that call creates the jit table the chunk below
  // uses.
  gLuaNewStateHook(lane);
  // luaL_dostring leaves either the returned string or the error message on top of the stack, so
  // index -1 serves both the failure text here and the comparison below.
  ASSERT_EQ(luaL_dostring(lane, "jit.on() jit.opt.start(3) return tostring(jit.status()) .. tostring(jit.attach)"), 0)
      << lua_tostring(lane, -1);
  EXPECT_STREQ(lua_tostring(lane, -1), "falsenil");
  closeSandboxedState(lane);
}

// Scripts that once reached the compiler, replayed on the main state: the
// constructor that compiled wrongly gives the right table every time, and
// the trace-exit handler cannot be attached.
TEST_F(RuntimeReachTest, JitReproducersReplayInterpreted) {
  const struct {
    const char* file;
    const char* printed;  // part of what the script prints
    const char* error;    // part of its one report, or "" for none
  } rows[] = {
      {"jit_table_shape_miscompile.lua", "bad     0     of 200     \n", ""},
      {"jit_attach_registers.lua", "", "attempt to call field 'attach'"},
  };
  gLuaHost.init();
  size_t reports = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    testing::internal::CaptureStdout();
    gLuaHost.runChunk(readFile(std::string(TOLVARK_TEST_DATA_DIR) + "/lua_repro/" + row.file), "=repro");
    // Searching for an empty string succeeds at position 0, so a row with an empty printed part
    // accepts any output.
    EXPECT_NE(testing::internal::GetCapturedStdout().find(row.printed), std::string::npos);
    const auto errors = luaErrors();
    if (*row.error == '\0') {
      EXPECT_EQ(errors.size(), reports);
    } else {
      // Must be an ASSERT: errors.back() below needs a list that is not empty.
      ASSERT_EQ(errors.size(), reports + 1);
      EXPECT_NE(errors.back().find(row.error), std::string::npos) << errors.back();
    }
    reports = errors.size();
  }
}

TEST_F(RuntimeReachTest, TheCheckAfterEachChunkRemovesAnFfiTable) {
  gLuaHost.init();
  // A table of the FFI's shape put where the check looks: removed after the
  // chunk, with one report.
  gLuaHost.runChunk("package.loaded.ffi = {cdef = _print, new = _print, typeof = _print}", "=row");
  // Read by a second chunk, because the check acts once the first has ended. The single report
  // expected below also shows that this clean chunk adds none.
  EXPECT_EQ(run("result = tostring(package.loaded.ffi)"), "nil");
  EXPECT_EQ(luaErrors().size(), 1u);
}

TEST_F(RuntimeReachTest, TheDebuggerKeepsLuaSocketFromEveryScriptTable) {
  gLuaHost.init();
  // __index and __newindex fire only for absent keys, so the log holds lookups of missing names
  // and first writes. The expected text is one missed lookup of mobDebug in package.loaded, then
  // its first write; later writes to that key are silent because it exists. Nothing is logged for
  // _G, and the trailing space is followed by an empty list of tables with a udp field.
  EXPECT_EQ(run("local seen = {}\n"
                "local function watch(name)\n"
                "  return {__newindex = function(t, k, v) seen[#seen + 1] = name .. '.' .. tostring(k) rawset(t, k, v) end,\n"
                "          __index = function(t, k) seen[#seen + 1] = name .. '[' .. tostring(k) .. ']' end}\n"
                "end\n"
                "setmetatable(package.loaded, watch('loaded'))\n"
                "setmetatable(_G, watch('_G'))\n"
                "local m = require('mobDebug')\n"
                "setmetatable(package.loaded, nil)\n"
                "setmetatable(_G, nil)\n"
                "local raw = {}\n"
                "for k, v in pairs(package.loaded) do if type(v) == 'table' and rawget(v, 'udp') then raw[#raw + 1] = k end end\n"
                "for k, v in pairs(_G) do if type(v) == 'table' and rawget(v, 'udp') then raw[#raw + 1] = k end end\n"
                "result = m.transport .. ' ' .. table.concat(seen, ',') .. ' ' .. table.concat(raw, ',')"),
            "socket loaded[mobDebug],loaded.mobDebug ");
  EXPECT_EQ(linesStartingWith("*** LUA DEBUGGER LOADED ***").size(), 1u);
  EXPECT_TRUE(luaErrors().empty());
}

// Routes that catch errors (pcall, xpcall, coroutine.resume, load) raise the caught message again
// with level 0, which adds no position; otherwise the innermost catch would swallow it and no
// report would come. The require row asks for a new name at each level, m0, m1, m2, since a
// repeated name would stop at require's own loop check.
TEST_F(RuntimeReachTest, EveryNestingRouteEndsInOneLuaError) {
  const struct {
    const char* route;
    const char* chunk;
    // Part of the one report. "stack overflow" also matches "C stack overflow", so those rows
    // accept either limit, while the longer text demands the C one.
    const char* expected;
  } rows[] = {
      {"gsub", "local function g() return (('x'):gsub('x', g)) end g()", "C stack overflow"},
      {"gsub table", "local t t = setmetatable({}, {__index = function() return (('x'):gsub('x', t)) end})\n"
                     "local _ = ('x'):gsub('x', t)",
       "C stack overflow"},
      {"gmatch", "local function g() for m in ('xy'):gmatch('.') do g() end end g()", "stack overflow"},
      {"coroutine.resume",
       "local function r() local ok, e = coroutine.resume(coroutine.create(r)) if not ok then error(e, 0) end end r()",
       "C stack overflow"},
      {"coroutine.wrap", "local function co(n) return coroutine.wrap(function() return co(n + 1) end)() end co(1)",
       "C stack overflow"},
      {"nested creation", "local function f() local co = coroutine.wrap(f) return co() end f()", "C stack overflow"},
      {"pcall", "local function p() local ok, e = pcall(p) if not ok then error(e, 0) end end p()", "stack overflow"},
      {"xpcall",
       "local function p() local ok, e = xpcall(p, function(m) return m end) if not ok then error(e, 0) end end p()",
       "stack overflow"},
      {"table.sort", "local function s() table.sort({3, 2, 1}, function(a, b) s() return a < b end) end s()",
       "C stack overflow"},
      {"__index", "local t t = setmetatable({}, {__index = function(_, k) return t[k] end}) local _ = t.x",
       "stack overflow"},
      {"__tostring by tostring", "local mt = {}\n"
                                 "mt.__tostring = function() return tostring(setmetatable({}, mt)) end\n"
                                 "tostring(setmetatable({}, mt))",
       "C stack overflow"},
      {"__tostring by print", "local mt = {}\nmt.__tostring = function(t) print(t) return 'x' end\n"
                              "print(setmetatable({}, mt))",
       "C stack overflow"},
      {"__concat", "local mt = {} mt.__concat = function(a) return a .. 'x' end local _ = setmetatable({}, mt) .. 'x'",
       "stack overflow"},
      {"__lt", "local mt = {} mt.__lt = function(a, b) return a < b end\n"
               "local _ = setmetatable({}, mt) < setmetatable({}, mt)",
       "stack overflow"},
      {"load reader",
       "local function l() local f, e = load(function() l() end) if not f then error(e, 0) end end l()",
       "C stack overflow"},
      {"string.format", "local mt = {} mt.__tostring = function(t) return string.format('%s', t) end\n"
                        "local _ = string.format('%s', setmetatable({}, mt))",
       "C stack overflow"},
      {"string buffer", "local b = require('string.buffer').new() local mt = {}\n"
                        "mt.__tostring = function(t) b:put(t) return 'x' end b:put(setmetatable({}, mt))",
       "C stack overflow"},
      {"require", "local n = 0 table.insert(package.loaders, 1, function(name)\n"
                  "  return function() n = n + 1 return require('m' .. n) end end) require('m0')",
       "C stack overflow"},
      {"os.time", "local t t = setmetatable({}, {__index = function() return os.time(t) end}) os.time(t)",
       "C stack overflow"},
      {"__gc", "local function g() local p = newproxy(true) getmetatable(p).__gc = g p = nil collectgarbage() end g()",
       "C stack overflow"},
  };
  gLuaHost.init();
  size_t reports = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.route);
    gLuaHost.runChunk(row.chunk, "=row");
    const auto errors = luaErrors();
    ASSERT_EQ(errors.size(), reports + 1);
    EXPECT_NE(errors.back().find(row.expected), std::string::npos) << errors.back().substr(0, 300);
    reports = errors.size();
    // An error leaves the nested C calls without returning through them, so the count has to be
    // restored on that path too. A remainder would shrink the depth left to every later chunk.
    EXPECT_EQ(luaCallNesting(), 0);
    // The whole bound is there again after the error.
    EXPECT_EQ(run("local function g(n) if n == 0 then return 'deep' end\n"
                  "  return (('x'):gsub('x', function() return g(n - 1) end)) end\n"
                  "result = g(150)"),
              "deep");
  }
}

// The stack left at each level of a recursion through each route, read by a
// C function: the whole bound of nested calls, at the widest route's cost a
// level, fits in the stack the host runs on with the reserve to spare.
int stackLeft(lua_State* L) {
  // The answer depends on how deep the C stack is at the moment of the call, so it must be called
  // from the innermost level. A double holds such byte counts exactly.
  lua_pushnumber(L, static_cast<lua_Number>(platform::remainingStackBytes()));
  return 1;
}

TEST_F(RuntimeReachTest, TheBoundFitsTheStack) {
  gLuaHost.init();
  lua_State* L = gLuaHost.state();
  lua_pushcfunction(L, stackLeft);
  lua_setglobal(L, "stackleft");
  // Each r(n) goes n levels down through one C function and hands back the reading from the
  // bottom. A level must call back just once or the recursion would branch: sorting two elements
  // takes one comparison, and a load reader that returns nothing is not asked again.
  const char* routes[] = {
      "local function r(n) if n == 0 then return stackleft() end return (('x'):gsub('x', function() return r(n - 1) end)) end",
      "local function r(n) if n == 0 then return stackleft() end return coroutine.wrap(function() return r(n - 1) end)() end",
      "local function r(n) if n == 0 then return stackleft() end\n"
      "  local ok, v = coroutine.resume(coroutine.create(r), n - 1) return v end",
      "local function r(n) if n == 0 then return stackleft() end local v\n"
      "  table.sort({2, 1}, function(a, b) v = r(n - 1) return a < b end) return v end",
      "local function r(n) if n == 0 then return stackleft() end local v\n"
      "  tostring(setmetatable({}, {__tostring = function() v = r(n - 1) return '' end})) return v end",
      "local function r(n) if n == 0 then return stackleft() end local v\n"
      "  load(function() v = r(n - 1) end) return v end",
      "local function r(n) if n == 0 then return stackleft() end local v\n"
      "  string.format('%s', setmetatable({}, {__tostring = function() v = r(n - 1) return '' end})) return v end",
  };
  double widest = 0;
  for (const char* route : routes) {
    SCOPED_TRACE(route);
    // Subtracting two depths cancels the fixed cost of getting into the chunk: if r(1) left 900000
    // bytes and r(101) 800000, a level would cost 1000. The gsub route returns its readings as
    // strings, which Lua's subtraction converts back to numbers.
    const std::string perLevel = run(std::string(route) + "\nresult = (r(1) - r(101)) / 100");
    widest = std::max(widest, std::stod(perLevel));
  }
  EXPECT_TRUE(luaErrors().empty());
  // Takes the costliest route for every level, so a mix of routes is covered as long as each part
  // is no wider than the widest one measured.
  const double needed = widest * kLuaCallNestingLimit + static_cast<double>(kLuaStackReserve);
  std::printf("stack a nested call: %.0f bytes; the bound needs %.0f of %zu bytes left\n", widest, needed,
              platform::remainingStackBytes());
  EXPECT_LT(needed, static_cast<double>(platform::remainingStackBytes()));
}

TEST_F(RuntimeReachTest, BoundedFunctionsKeepTheirBehaviour) {
  gLuaHost.init();
  // The first call passes 1 and yields 2; the second resumes with 5 and returns 10; the third
  // finds the coroutine finished. That last message has no position because pcall, not a Lua
  // function, makes the call.
  EXPECT_EQ(run("local gen = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end)\n"
                "result = gen(1) .. ',' .. gen(5) .. ',' .. select(2, pcall(gen))"),
            "2,10,cannot resume dead coroutine");
  EXPECT_EQ(run("local co = coroutine.create(function(x) coroutine.yield(x) error('boom', 0) end)\n"
                "local a, b = coroutine.resume(co, 7) local c, d = coroutine.resume(co)\n"
                "result = table.concat({tostring(a), b, tostring(c), d, coroutine.status(co)}, ',')"),
            "true,7,false,boom,dead");
  EXPECT_EQ(run("local t = {3, 1, 2} table.sort(t, function(a, b) return a > b end) result = table.concat(t)"), "321");
  EXPECT_EQ(run("result = tostring(setmetatable({}, {__tostring = function() return 'named' end})) .. tostring(1.5)"),
            "named1.5");
  // The result goes through a local so that gsub is not a tail call, which would drop the calling
  // frame that supplies the position and the function's name.
  EXPECT_EQ(run("result = select(2, pcall(function() local s = string.gsub() return s end))"),
            "test:2: bad argument #1 to 'gsub' (string expected, got no value)");
  // The error gets a position twice: test:2 where it is raised inside the coroutine, then test:3
  // where the wrapped function is called.
  EXPECT_EQ(run("local gen = coroutine.wrap(function() error('inner') end)\n"
                "result = select(2, pcall(function() local v = gen() return v end))"),
            "test:3: test:2: inner");
  EXPECT_EQ(run("result = string.format('%s-%d', 'a', 3) .. ('abc'):gsub('b', 'x')"), "a-3axc");
  EXPECT_EQ(run("result = os.time({year = 2000, month = 1, day = 1, hour = 12}) > 0"), "true");
  EXPECT_TRUE(luaErrors().empty());
}

}  // namespace
