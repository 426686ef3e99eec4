// The prelude's surface on a small module: the utility functions, operations
// as methods, registers and constants as tables, script numbers by name and
// the vector, rotation and position classes.
#include <gtest/gtest.h>

#include <string>

#include <sqlite3.h>

#include <filesystem>

#include "base/paths.h"
#include "game_api_fixture.h"
#include "lua/lua_lanes.h"
#include "lua/lua_reach.h"
#include "platform/paths.h"

namespace {

// Runs short Lua snippets in a started host and compares the text they give. A test calls
// startWithPrelude, loads a module into a global if it needs one, and hands rows to expectCases:
// statements, then a list of expressions, then their values joined by blanks, or "error: " and the
// message. Rows of one test share a Lua state and run in order, so a global, register, database or
// lane left by one row is there for later ones, and moving a row can change results. Captured
// output, logged errors, files and live lanes are checked from C++.
struct PreludeCase {
  const char* statements;
  const char* body;
  const char* want;
};

// The host is started by a call in each test and not in a SetUp override, which leaves a test room
// to prepare the harness first, as the one that adds scripts does.
class LuaPreludeTest : public GameApiTest {
 protected:
  // Defines the global function all that turns a row's values into one string. It counts with
  // select('#', ...), so a nil in the middle or at the end still shows as "nil"; the extra
  // parentheses round select keep one value of the rest, and tostring is needed because
  // table.concat refuses nil and booleans. For (nil, 1, true) it gives "nil 1 true".
  void startWithPrelude() {
    gLuaHost.init();
    gLuaHost.runChunk(
        "function all(...) local t = {} for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end "
        "return table.concat(t, ' ') end\n",
        "=fixture");
  }
  // The rows hold bare pointers, so a row built from a std::string with c_str() is good only until
  // the end of the call that passes it, which is long enough here because the rows are used before
  // the call returns. A local made in a row's statements is visible in its body, but not in the
  // next row.
  void expectCases(std::initializer_list<PreludeCase> cases) {
    // EXPECT and not ASSERT: a row that differs is reported with its statements and body, and the
    // rows after it still run. If the failed row was to set a global, the later rows that use it
    // fail as well, so read the first failure first.
    for (const PreludeCase& c : cases)
      EXPECT_EQ(evalAfter(c.statements, c.body), c.want) << c.statements << " | " << c.body;
  }
};

TEST_F(LuaPreludeTest, PrintWritesEachArgumentWithFiveBlanks) {
  startWithPrelude();
  testing::internal::CaptureStdout();
  run("print(1, 'a') printf('%d-%s', 7, 'x') print()");
  // The five blanks follow the last argument too, before the line's end: "1", five blanks, "a",
  // five blanks, newline. Reading the captured text also ends the capture, which is why a new one
  // is started for the tables below.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "1     a     \n7-x\n");
  testing::internal::CaptureStdout();
  // A table seen twice on different branches prints whole both times; only
  // the cycle is cut.
  run("local shared = {1} local t = {a = shared, b = shared} t.a.back = t.a printTable({x = 'v', n = 2}) "
      "local c = {} c.self = c printTable({c = c})");
  // Each line is looked for by itself in the whole output, so the checks do not depend on the
  // order in which the keys x and n are printed.
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[string] 'x' = [string] 'v'     \n"), std::string::npos) << out;
  EXPECT_NE(out.find("[string] 'n' = [number] 2     \n"), std::string::npos) << out;
  // c.self is c again, so a printer that simply descended would never return; the marker stands in
  // place of the second descent.
  EXPECT_NE(out.find("    #Reference to parent table#     \n"), std::string::npos) << out;
  // A chunk that fails under run leaves a report in the log and does not stop the test, so the
  // empty list is what shows that both chunks ran to their end.
  EXPECT_EQ(luaErrors(), std::vector<std::string>{});
}

TEST_F(LuaPreludeTest, UtilitiesOperationsAndTables) {
  // The order matters: the script added first has number 0, and the game.script row below reads
  // that 0 back for 'first'.
  harness().addScript("first", "0");
  harness().addScript("second", "0");
  startWithPrelude();
  // Halves round upwards, as in floor(x + 0.5): 2.5 gives 3 but -2.5 gives -2. The game.assign row
  // has to stay above the make_default row, which puts the game.op form of assign into game
  // itself. In the last row 'nope' is asked for twice and 'second' once, which makes 3; an earlier
  // row that read game.script.second would have cached it and made the count 2. That row also puts
  // the real getScriptNo back.
  expectCases({
      {"", "starts_with('abc', 'ab'), starts_with('abc', 'b'), ends_with('abc', ''), ends_with('abc', 'bc')",
       "true false true true"},
      {"", "round(2.346, 2), round(2.5), round(-2.5)", "2.35 3 -2"},
      {"local t = {} make(t, 'a', 'b').c = 1", "t.a.b.c, make(t) == t", "1 true"},
      {"local t = setmetatable({a = {b = 1}}, {k = 1}) local c = tableRecursiveCopy(t, true)",
       "c.a ~= t.a, c.a.b, getmetatable(c).k, getmetatable(c) ~= getmetatable(t), getmetatable(tableShallowCopy(t)) == nil",
       "true 1 1 true true"},
      // Operations as methods; those with a destination through game.op.
      {"", "game.assign(0, 5)", "5 0"},
      {"", "game.op.assign(4)", "4 0"},
      {"", "rawget(game.op, 'eq') == nil, game.op.eq(1, 1)", "true true 0"},
      {"", "game.nosuch(1)", "error: undefined module system operation: 'nosuch'"},
      {"game.op.make_default()", "rawget(game, 'assign') == game.op.assign, rawget(game, 'make_default') ~= nil", "true true"},
      // Registers and global variables as tables.
      {"game.reg[3] = 7 game.sreg[2] = 'w'", "game.reg[3], game.getReg(0, 3), game.sreg[2]", "7 7 w"},
      {"game.gvar.day = 9", "game.gvar.day, game.getGvar('day')", "9 9"},
      // Constants by name alone; the exact form still works.
      {"", "game.const.operations.assign, game.const.assign, game.const.nothing", "2133 2133 nil"},
      {"", "game.const.__index ~= nil", "true"},
      // Script numbers are cached only when found.
      {"", "game.script.first, rawget(game.script, 'first'), game.script.nope, rawget(game.script, 'nope')",
       "0 0 nil nil"},
      // A name not found is asked for again on every read; a found one once.
      {"local calls, real = 0, game.getScriptNo "
       "game.getScriptNo = function(k) calls = calls + 1 return real(k) end "
       "local a, b, c, d = game.script.nope, game.script.nope, game.script.second, game.script.second "
       "game.getScriptNo = real",
       "calls", "3"},
  });
  // The warning of make_default names each field it replaces.
  testing::internal::CaptureStdout();
  // The make_default row above has already put assign into game, so this second call is sure to
  // find a field to replace and to warn about.
  run("game.op.make_default()");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("WARNING, overwritting game.assign     \n"), std::string::npos);
}

TEST_F(LuaPreludeTest, VectorsRotationsAndPositions) {
  startWithPrelude();
  // The first position row, traced: rotZ(90) turns the forward axis f to (-1, 0, 0) and the side
  // axis s to (0, 1, 0). moveY(2) goes along f, from (1, 2, 3) to (-1, 2, 3), and move{x = 1}
  // along s, to (-1, 3, 3), whose distance from the origin is sqrt(1 + 9 + 9) = 4.3588989435407.
  // The moves thus follow the turned frame, not the world's axes. Results of sines and cosines are
  // rounded first, since 90 degrees leaves tiny remainders where 0 is meant.
  expectCases({
      {"local v = vector3.new{1, 2, 3}", "v.x, v[2], v.z, vector3.new().y, vector3.new{x = 4}[1]", "1 2 3 0 4"},
      {"local v = vector3.new{3, 4, 0} v[3] = 12", "v.z, v:len(), v:dist(vector3.new()), v:dot(vector3.new{1, 1, 1})",
       "12 13 13 19"},
      {"local a, b = vector3.new{1, 0, 0}, vector3.new{0, 1, 0} local c = a:cross(b)", "c.x, c.y, c.z", "0 0 1"},
      {"local a, b = vector3.new{1, 2, 3}, vector3.new{3, 2, 1}",
       "(a + b).z, (a - b).x, (a * 2).y, (2 * a).z, (a / 2).x, a == vector3.new{1, 2, 3}, a == b", "4 -2 4 6 0.5 true false"},
      {"local a = vector3.new{0, 0, 0}:lerp(vector3.new{10, 20, 0}, 0.5)", "a.x, a.y, vector3.new{0, 3, 4}:unit().z",
       "5 10 0.8"},
      {"local r = game.rotation.new{s = {y = 1}}", "r.s.x, r.s.y, r.s.z, r.f.y, getmetatable(r) == game.rotation.mt",
       "1 1 0 1 true"},
      {"local r = game.rotation.new() r:rotZ(90)", "round(r.s.x, 6), round(r.s.y, 6), round(r.f.x, 6), round(r.f.y, 6)",
       "0 1 -1 0"},
      {"local r = game.rotation.new() r:rotY(-30) local g = r:getRot()", "round(g.y, 4), round(g.x, 4), round(g.z, 4)",
       "30 0 0"},
      {"local r = game.rotation.new() r:rotate{z = 40, x = 20} local g = r:getRot()", "round(g.z, 4), round(g.x, 4), round(g.y, 4)",
       "40 20 0"},
      {"local p = game.pos.new{o = {1, 2, 3}} p:rotZ(90) p:moveY(2) p:move{x = 1}",
       "round(p.o.x, 6), round(p.o.y, 6), p.o.z, p:dist(game.pos.new())", "-1 3 3 4.3588989435407"},
      {"local p = game.pos.new()", "getmetatable(p) == game.pos.mt, getmetatable(p.rot) == game.rotation.mt, p.o.x",
       "true true 0"},
  });
}

// The constructors give the same frame on every call, however often they
// run: each frame's components are read raw, as the engine once read them,
// and each position is taken by the position register.
TEST_F(LuaPreludeTest, ConstructorsGiveTheSameFrameOnEveryCall) {
  startWithPrelude();
  // Each maker runs 1000 times: the first result is kept, and the number after it counts the later
  // 999 that differ. rawget passes by the metatables, so a component shows only if the table
  // itself holds it: o = {x = 4} stays "4,nil,nil", while the rotation's missing components are
  // filled in, f = {z = 1} becoming "0,1,1". Only x is joined without tostring, so a maker that
  // left x out would raise an error instead of printing nil.
  EXPECT_EQ(run("local function raw(v) return rawget(v, 'x') .. ',' .. tostring(rawget(v, 'y')) .. ',' ..\n"
                "  tostring(rawget(v, 'z')) end\n"
                "local function frame(r) return raw(r.s) .. ';' .. raw(r.f) .. ';' .. raw(r.u) end\n"
                "local makers = {\n"
                "  function() local p = game.pos.new{o = {1, 2, 3}} game.setReg(2, 1, p) return raw(p.o) .. '/' .. frame(p.rot) end,\n"
                "  function() local p = game.pos.new{o = {x = 4}, rot = {f = {z = 1}}} return raw(p.o) .. '/' .. frame(p.rot) end,\n"
                "  function() return frame(game.rotation.new{s = {y = 1}}) end,\n"
                "  function() return raw(vector3.new{5, 6, 7}) end,\n"
                "}\n"
                "local lines = {}\n"
                "for m, make in ipairs(makers) do\n"
                "  local first, differing = make(), 0\n"
                "  for i = 2, 1000 do if make() ~= first then differing = differing + 1 end end\n"
                "  lines[m] = first .. ' ' .. differing\n"
                "end\n"
                "result = table.concat(lines, '|')"),
            "1,2,3/1,0,0;0,1,0;0,0,1 0|"
            "4,nil,nil/1,0,0;0,1,1;0,0,1 0|"
            "1,1,0;0,1,0;0,0,1 0|"
            "5,6,7 0");
  EXPECT_EQ(luaErrors(), std::vector<std::string>{});
}

// The engine reads a position as Lua does: a component the table lacks
// comes through its metatable, so the prelude's own positions are taken
// whole; plain tables in array form are still not positions, and a
// metamethod that fails or recurses ends in one Lua error.
TEST_F(LuaPreludeTest, PositionsAreReadThroughTheirMetatables) {
  startWithPrelude();
  // The first row writes the same register twice: the fresh position holds no 5, 6, 7 of its own,
  // so zeros prove that the second write replaced every component of o. In the assign row the
  // position given as an operand lands in position register 127, and 127 is what the operation
  // returns. In the last row p is declared before it is assigned so that the function can see it;
  // each read of a missing field calls setReg on p again, until the stack overflow that pcall
  // catches.
  expectCases({
      {"game.preg[1] = game.pos.new{o = {5, 6, 7}} game.preg[1] = game.pos.new()",
       "game.preg[1].o.x, game.preg[1].o.y, game.preg[1].o.z, game.preg[1].rot.f.y", "0 0 0 1"},
      {"game.setReg(2, 2, game.pos.new{o = {x = 4}, rot = {f = {z = 1}}}) local p = game.getReg(2, 2)",
       "p.o.x, p.o.y, p.rot.f.y, p.rot.f.z, p.rot.s.x", "4 0 1 1 1"},
      {"", "game.execOperation('assign', 0, game.pos.new{o = {x = 7}}), game.getReg(2, 127).o.x, game.getReg(2, 127).o.z",
       "127 7 0"},
      {"game.preg[3] = setmetatable({}, game.pos.mt)", "game.preg[3].o.x, game.preg[3].rot.u.z", "0 1"},
      {"", "pcall(game.setReg, 2, 1, {o = {1, 2, 3}, rot = {s = {1, 0, 0}, f = {0, 1, 0}, u = {0, 0, 1}}})",
       "false val is not pos"},
      {"", "pcall(game.setReg, 2, 1, setmetatable({}, {__index = function() error('no field', 0) end}))",
       "false no field"},
      {"local p p = setmetatable({}, {__index = function() game.setReg(2, 1, p) end})",
       "select(2, pcall(game.setReg, 2, 1, p)):match('stack overflow')", "stack overflow"},
  });
  // The failing rows leave setReg by an error in the middle of a read, the last one from many
  // levels deep. The nesting count has to be taken back on that way out too, or it would stay
  // above 0 after the rows.
  EXPECT_EQ(luaCallNesting(), 0);
}

// The regex module against the cases string.find and friends would give on
// the same subjects, with ECMAScript patterns.
TEST_F(LuaPreludeTest, RegexFindMatchGmatchAndGsub) {
  startWithPrelude();
  // A global, because every row is a chunk of its own and a local would be gone when this one
  // ends.
  run("regex = require('regex')");
  // Patterns are unescaped twice, by C++ and by Lua, so four backslashes here are one in the
  // pattern. A call that is not last in a list gives only its first value: the '$' search from 10
  // shows just its start, 5. An empty match ends one before its start, hence "1 0". A group that
  // took no part gives an empty string, which is the trailing blank after "a". For 'b' in 'ab', $&
  // is "b", the text before it "a" and the text after it empty.
  expectCases({
      {"", "regex.find('abc', '')", "1 0"},
      {"", "select('#', regex.find('xabc', 'b')), regex.find('xabc', 'b')", "2 3 3"},
      {"", "regex.find('key=val', '(\\\\w+)=(\\\\w+)')", "1 7 key val"},
      {"", "regex.find('abc', 'z')", "nil"},
      // init: 0 and 1 start at the beginning, -1 at the last character,
      // beyond the length the empty rest, below -len the beginning.
      {"", "regex.find('abab', 'a', 0), regex.find('abab', 'a', 1)", "1 1 1"},
      {"", "regex.find('abab', 'a', 2), regex.find('abab', 'b', -1)", "3 4 4"},
      {"", "regex.find('abab', 'a', -1), regex.find('abab', '$', 10), regex.find('abab', 'a', -10)", "nil 5 1 1"},
      // The search starts at the offset: '^' anchors there.
      {"", "regex.find('abab', '^a', 3)", "3 3"},
      {"", "regex.match('abc', 'z'), regex.match('abc', 'b'), regex.match('abc', '(a)(x)?')", "nil b a "},
      {"", "regex.match('x12y', '\\\\d+'), regex.match(123, 2)", "12 2"},
      {"local t = {} for d in regex.gmatch('a1b2c3', '\\\\d') do t[#t + 1] = d end", "table.concat(t, ',')", "1,2,3"},
      {"local f, s = regex.gmatch('a1b2c3', '\\\\d')", "f(s), f(s), f(s), f(s), f(s)", "1 2 3 nil nil"},
      {"local t = {} for k, v in regex.gmatch('a=1, b=2', '(\\\\w)=(\\\\d)') do t[#t + 1] = k .. v end",
       "table.concat(t, ',')", "a1,b2"},
      {"local t = {} for m in regex.gmatch('abc', 'x*') do t[#t + 1] = '<' .. m .. '>' end", "table.concat(t)",
       "<><><><>"},
      {"", "regex.gsub('1 2 3 4 5', '\\\\d', 'n', 2)", "n n 3 4 5 2"},
      {"", "regex.gsub('1 2 3', '\\\\d', 'n', -1), regex.gsub('abc', 'z', 'n')", "1 2 3 abc 0"},
      {"", "regex.gsub('a1 b2', '([a-z])(\\\\d)', '($1)$2'), regex.gsub('a', 'a', '$$')", "(a)1 (b)2 $ 1"},
      {"", "regex.gsub('ab', 'b', \"[$&|$`|$']\"), regex.gsub('ab', 'b', 7)", "a[b|a|] a7 1"},
      {"", "regex.gsub('a b c', '\\\\w', {a = 'A', b = false})", "A b c 3"},
      {"", "regex.gsub('k1 k2', 'k(\\\\d)', function(d) if d == '1' then return nil end return d * 10 end)",
       "k1 20 2"},
      {"", "regex.gsub('x', 'x', function() return {} end)", "error: invalid replacement value (a table)"},
      {"", "regex.gsub('x', 'x', true)", "error: bad argument #3 to 'gsub' (string/function/table expected, got boolean)"},
      {"", "regex.find('x', '(')", "error: bad argument #2 to 'find' (invalid regex: missing closing parenthesis at offset 1)"},
      {"", "regex.find({}, 'x')", "error: bad argument #1 to 'find' (string expected, got table)"},
      {"", "regex.find('a\\0b', 'b')", "nil"},
  });
  // A pattern that backtracks without end is an error, not a hang. Without
  // any 'b' the library knows at once that nothing matches.
  const std::string runaway = evalAfter("local s = string.rep('a', 30000) .. 'cb'", "regex.find(s, '(a+)+b')");
  // The run of 'a' can be split between the two plus signs in a vast number of ways, and the 'c'
  // before the 'b' makes each of them fail. The match limit ends that search, and the error comes
  // out as an ordinary Lua error.
  EXPECT_EQ(runaway, "error: regex: match limit exceeded");
  EXPECT_EQ(evalAfter("local s = string.rep('a', 30000)", "regex.find(s, '(a+)+b')"), "nil");
  // gsub is held by the same limit, and a script can catch the error with pcall and go on; the
  // message then comes without the "error: " that a failed row gets.
  EXPECT_EQ(evalAfter("local s = string.rep('a', 30000) .. 'cb'", "pcall(regex.gsub, s, '(a+)+b', '')"),
            "false regex: match limit exceeded");
  // Counting the fields as well as naming them makes a fifth field in the module fail the test.
  EXPECT_EQ(evalAfter("local c = 0 for _ in pairs(regex) do c = c + 1 end", "c, type(regex.find), type(regex.gmatch), "
                      "type(regex.gsub), type(regex.match)"),
            "4 function function function function");
}

// The SQLite binding: opens only inside the folders, and its SQL cannot
// reach other files either.
TEST_F(LuaPreludeTest, SqliteOpensInsideTheFoldersOnly) {
  startWithPrelude();
  const std::filesystem::path outside = std::filesystem::current_path() / "outside";
  // The folder really exists, so when no database appears in it later, the cause is the refusal of
  // the SQL and not a missing folder.
  std::filesystem::create_directories(outside);
  run("sqlite3 = require('lsqlite3')");
  // A path refused by the sandbox and a folder that does not exist both give code 14, SQLite's
  // "cannot open"; only the text tells them apart.
  expectCases({
      {"", "sqlite3.open('..\\\\x.db')", "nil 14 Can't access outside YOT allowed folders"},
      {"", "sqlite3.open('%storage%\\\\..\\\\..\\\\x.db')", "nil 14 Can't access outside YOT allowed folders"},
      {"", "sqlite3.open('c:x.db')", "nil 14 Can't access outside YOT allowed folders"},
      {"", "sqlite3.open('nofolder\\\\x.db')", "nil 14 unable to open database file"},
      {"", "sqlite3.OK, sqlite3.ROW, sqlite3.DONE, sqlite3.AUTH, sqlite3.OPEN_CREATE", "0 100 101 23 4"},
      {"local db = sqlite3.open_memory() db:exec('create table t(a, b)')",
       "db:exec(\"insert into t values (1, 'x'), (2.5, null)\"), db:changes(), db:last_insert_rowid()", "0 2 2"},
  });
  // Both paths are absolute and reach SQLite inside the SQL text, so the path check made by
  // sqlite3.open never sees them.
  const std::string attach = "ATTACH '" + (outside / "a.db").string() + "' AS o";
  const std::string vacuum = "VACUUM INTO '" + (outside / "v.db").string() + "'";
  // db is a global that the later rows share, and the two rows inserted through bind_values, (1,
  // 'one') and (2, nil), are what the selects read, so the insert has to come before them. The
  // callback gets the user value, column count, values and names: 'u', 1, 1, 'a' join to "u11a".
  // Codes are SQLite's: 23 is an authorisation error, 4 an abort asked for by the callback, 100 a
  // row, 101 the end. The last row closes db, so nothing that uses it can follow.
  expectCases({
      {"db = sqlite3.open('%storage%t.db') db:exec('create table if not exists t(a, b)')", "tostring(db)",
       "sqlite database"},
      {("local rc = db:exec(\"" + attach + "\")").c_str(), "rc, db:errmsg()", "23 not authorized"},
      {"local s = db:prepare('DETACH main')", "s", "nil"},
      // VACUUM INTO attaches its target: the same authorisation error.
      {("local rc = db:exec(\"" + vacuum + "\")").c_str(), "rc", "23"},
      {"local rc = db:exec(\"select load_extension('/nonexistent/x')\")", "rc, db:errmsg()",
       "1 not authorized"},
      {"local s = db:prepare('insert into t values (?, ?)') s:bind_values(1, 'one') s:step() s:reset() "
       "s:bind_values(2, nil) s:step() s:finalize()", "db:changes()", "1"},
      {"local s = db:prepare('insert into t values (?, ?)')", "pcall(s.bind_values, s, 1)",
       "false incorrect number of parameters to bind (1 given, 2 to bind)"},
      {"local out = {} for r in db:rows('select a, b from t order by a') do out[#out + 1] = r[1] .. ':' .. tostring(r[2]) end",
       "table.concat(out, ',')", "1:one,2:nil"},
      {"local out = {} for r in db:nrows('select a, b from t order by a') do out[#out + 1] = r.a .. tostring(r.b) end",
       "table.concat(out, ',')", "1one,2nil"},
      {"local out = {} for a, b in db:urows('select a, b from t order by a') do out[#out + 1] = a .. tostring(b) end",
       "table.concat(out, ',')", "1one,2nil"},
      {"local s = db:prepare('select a, b from t order by a')", "s:step(), s:get_values()[2], s:get_named_values().a, s:step(), s:step()",
       "100 one 1 100 101"},
      {"local seen = {} local rc = db:exec('select a from t order by a', function(u, n, v, names) seen[#seen + 1] = u .. n .. v[1] .. names[1] return 0 end, 'u')",
       "rc, table.concat(seen, ',')", "0 u11a,u12a"},
      {"", "db:exec('select a from t', function() return 1 end)", "4"},
      {"", "pcall(db.exec, db, 'select a from t', function() error('stop', 0) end)", "false stop"},
      {"", "pcall(db.rows, db, 'select x from nowhere')", "false no such table: nowhere"},
      {"", "db:close(), pcall(db.errmsg, db)", "0 false bad argument #1 to '?' (attempt to use closed sqlite database)"},
  });
  // The return codes alone would not show a file created before the refusal, so the disk is
  // checked too.
  EXPECT_FALSE(std::filesystem::exists(outside / "a.db"));
  EXPECT_FALSE(std::filesystem::exists(outside / "v.db"));
  // Any SQLite reader sees the rows.
  const std::string file = platform::resolvePath(std::string(makeStoragePath(EngineString("t.db")).view()));
  sqlite3* db = nullptr;
  // Opened read-only and without the create flag: a wrong path fails here and does not quietly
  // make an empty database.
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << file;
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "select count(*), group_concat(b) from t", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 2);
  // group_concat skips nulls while count(*) does not, so two rows and the single text "one"
  // together show that the nil was stored as NULL. The text belongs to the statement and must be
  // read before sqlite3_finalize.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)), "one");
  // The statement goes first: sqlite3_close refuses to close a connection that still has one open.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// Lanes: functions on threads of their own, values crossing by copy, the
// sandbox in every lane, and cancellation that no script can hold off.
TEST_F(LuaPreludeTest, LanesRunFunctionsOnTheirOwnStates) {
  startWithPrelude();
  run("lanes = require('lanes').configure() linda = lanes.linda()");
  // The order inside a list matters. h[1] stands before h.status because reading a result waits
  // for the lane, so the status is settled by then. In the linda row the value is received, then
  // 'back' is sent, then the lane is joined; joining first would leave the lane waiting its 5
  // seconds for a value not yet sent. A value that cannot cross raises an error in the caller when
  // it is an argument, but comes back from join as nil and a message when it is a result.
  expectCases({
      {"local h = lanes.gen('*', function(a, b) return a + b end)(2, 3)", "h[1], h.status, h[2]", "5 done nil"},
      {"local h = lanes.gen('*', function() return os.execute, io.popen, io.open('..\\\\..\\\\x.txt', 'w') end)()",
       "h:join()", "nil nil nil YOT Sandbox error for path '..\\..\\x.txt': leads out of Modules/T/lua 0"},
      {"local h = lanes.gen('*', function() return type(game.const), type(vector3), type(jit), pcall(game.getReg, 0, 1) end)()",
       "h:join()", "table table nil false game.getReg can only be called from the main thread"},
      // Values cross whole: cycles, shared tables, functions with upvalues.
      {"local t = {1, {2}} t.self = t t.again = t[2] local k = 10 local function add(v) return v + k end "
       "local h = lanes.gen('*', function(x, f) return x.self == x, x.again == x[2], x[2][1], f(5) end)(t, add)",
       "h:join()", "true true 2 15"},
      {"", "pcall(lanes.gen('*', function() end), _print)", "false can't copy a value of type C function"},
      {"", "pcall(lanes.gen('*', function() end), coroutine.create(print))", "false can't copy a value of type thread"},
      {"local h = lanes.gen('*', function() return _print end)()", "h:join()", "nil can't copy a value of type C function"},
      {"local h = lanes.gen('*', function() error('bad', 0) end)()", "select(2, h:join()):match('^bad'), h.status, "
       "select(2, pcall(function() return h[1] end)):match('^bad')", "bad error bad"},
      // Lindas carry values both ways.
      {"local h = lanes.gen('*', function(l) l:send('k', {v = 42}) return l:receive(5, 'back') end)(linda)",
       "select(2, linda:receive(5, 'k')).v, linda:send('back', 7), h:join()", "42 true back 7"},
      {"", "linda:receive(0, 'none')", "nil timeout"},
      {"linda:set('a', 1, 2)", "linda:get('b'), linda:get('a', 2)", "nil 1 2"},
      {"", "pcall(lanes.gen, 1, print)", "false bad argument #1 to '?' (string or table expected, got number)"},
  });
}

TEST_F(LuaPreludeTest, LanesStopWhenCancelledOrWhenTheServerStops) {
  startWithPrelude();
  run("lanes = require('lanes').configure() linda = lanes.linda()");
  // spin is a global so that the second row can cancel the lane the first one started; the 0.01
  // second join only shows that it is still running. Each lane started here is joined before the
  // table ends, so none of them counts towards the limit of 32 tested next.
  expectCases({
      {"spin = lanes.gen('*', function() while true do end end)()", "spin:join(0.01)", "nil timeout"},
      {"spin:cancel()", "spin.status ~= 'done', spin:join()", "true nil cancelled"},
      // A lane that catches every error still stops.
      {"local h = lanes.gen('*', function() while true do pcall(function() while true do end end) end end)() h:cancel()",
       "h:join()", "nil cancelled"},
      {"local h = lanes.gen('*', function(l) return l:receive('never') end)(linda) h:cancel()", "h:join()",
       "nil cancelled"},
  });
  // At most 32 lanes alive.
  EXPECT_EQ(evalAfter("waiting = {} local g = lanes.gen('*', function(l) return l:receive('never') end) "
                      "for i = 1, 32 do waiting[i] = g(linda) end",
                      "pcall(g, linda)"),
            "false too many lanes");
  run("spin = lanes.gen('*', function() while true do end end)");
  // The server's stop does not wait for lanes that never end by themselves.
  gLuaHost.shutdown();
  // The 32 lanes above still wait on 'never', a key nothing sends to, and nobody has cancelled
  // them, so a count of 0 means that shutdown itself ended them.
  EXPECT_EQ(lanesAlive(), 0);
}

}  // namespace
