// The Lua host on a small module: the Lua folder, main.lua and its error
// report, game.const, the built-in modules and their searcher, the file
// functions, and recovery after a runaway allocation.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>

#include "lua/lua_host.h"
#include "lua/lua_sandbox.h"
#include "game_api_fixture.h"
#include "lua_fixture.h"
#include "platform/clock.h"
#include "platform/console_output.h"
#include "platform/folders.h"

namespace {

class LuaHostTest : public LuaModuleTest {};

TEST_F(LuaHostTest, LuaFolderFromTheModuleFolder) {
  const struct {
    const char* modulePath;
    const char* luaFolder;
  } cases[] = {
      {"Modules\\T\\", "Modules\\T\\lua\\"},
      {"Modules\\T", "Modules\\T\\lua\\"},
      {"Modules/T/", "Modules\\T\\lua\\"},
  };
  for (const auto& c : cases) {
    gModulePath = c.modulePath;
    gLuaHost.init();
    EXPECT_EQ(gLuaFolder, c.luaFolder) << c.modulePath;
    EXPECT_TRUE(gLuaReady);
  }
}

TEST_F(LuaHostTest, MainScriptSyntaxErrorIsOneReportAndTheStartGoesOn) {
  put("Modules/T/lua/main.lua", "x = = 1\n");
  put("Modules/T/lua/msfiles/flags.txt", "f = 2\n");
  gLuaHost.init();
  EXPECT_TRUE(gLuaReady);
  const auto errors = luaErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Lua error: ", 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find("main.lua:1:"), std::string::npos) << errors[0];
  EXPECT_EQ(run("result = game.const.flags.f"), "2");
}

TEST_F(LuaHostTest, MissingInputsAreSkippedSilently) {
  std::filesystem::remove_all("Modules/T/lua");
  gLuaHost.init();
  EXPECT_TRUE(gLuaReady);
  EXPECT_TRUE(logLines().empty());
  EXPECT_EQ(run("result = type(game.const)"), "table");
}

TEST_F(LuaHostTest, ModuleSystemFilesReachTheHostAndGameConst) {
  put("Modules/T/lua/msfiles/header_operations.py", "op_a = 7\nlhs_operations = [op_a]\n");
  put("Modules/T/lua/msfiles/ID_troops.py", "trp_x = 0x10\n");
  put("Modules/T/lua/msfiles/deeper/flags.txt", "f_hero = -0x10\n");
  put("Modules/T/variables.txt", "gold\nday\n");
  gLuaHost.init();
  ASSERT_EQ(gLuaHost.names().operations.count("op_a"), 1u);
  EXPECT_EQ(gLuaHost.names().operations.at("op_a")->flags, OperationRecord::kDestination);
  EXPECT_EQ(gLuaHost.names().globalVariables.at("day"), 1);
  EXPECT_EQ(run("result = game.const.troops.trp_x"), "16");
  EXPECT_EQ(run("result = game.const.flags.f_hero"), "-16");
  EXPECT_EQ(run("result = game.const.operations.op_a"), "7");
}

TEST_F(LuaHostTest, ErrorReportCarriesTimeAndTraceback) {
  gLuaHost.init();
  gLuaHost.runChunk("local function inner() error('boom') end\ninner()\n", "=chunk");
  const auto lines = logLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Lua error: chunk:1: boom");
  EXPECT_EQ(lines[1].rfind("#Time: ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "stack traceback:");
  EXPECT_NE(lines[3].find("in function 'error'"), std::string::npos) << lines[3];
}

TEST_F(LuaHostTest, BuiltInModulesAndTheirSearcher) {
  gLuaHost.init();
  // Every row opens its module.
  EXPECT_EQ(run("local core, lanes, sql, re = require('lanes.core'), require('lanes'), require('lsqlite3'), "
                "require('regex') result = type(core.gen) .. type(lanes.linda) .. type(sql.open) .. type(re.find)"),
            "functionfunctionfunctionfunction");
  run("package.loaded.regex = nil");
  // A Lua file of the same name in the Lua folder wins over the built-in row.
  put("Modules/T/lua/regex.lua", "return 'from the file'\n");
  EXPECT_EQ(run("result = require 'regex'"), "from the file");
  EXPECT_EQ(run("result = #package.loaders"), "3");
}

TEST_F(LuaHostTest, DebuggerKeepsTheSocketLibraryPrivate) {
  gLuaHost.init();
  EXPECT_EQ(run("local m = require 'mobDebug'\n"
                "result = table.concat({tostring(m.attached), select(2, m.start()), m.transport}, ',')"),
            "false,no debugger attached,socket");
  EXPECT_EQ(linesStartingWith("*** LUA DEBUGGER LOADED ***").size(), 1u);
  EXPECT_EQ(run("result = tostring(package.loaded.socket) .. tostring(socket) .. "
                "tostring(pcall(require, 'socket'))"),
            "nilnilfalse");
  EXPECT_TRUE(luaErrors().empty());
}

// One allocation past the state's limit is refused at once; a runaway table
// (here under a small budget of the test's own, as filling the whole limit
// costs seconds and a gigabyte) is one report, and the state recovers.
TEST_F(LuaHostTest, RunawayAllocationIsAnErrorAndTheStateRecovers) {
  gLuaHost.init();
  const size_t before = sandboxedStateMemory(gLuaHost.state());
  gLuaHost.runChunk("local s = string.rep('x', " + std::to_string(kLuaStateMemoryLimit + 1) + ")", "=past");
  {
    const SmallLuaBudget budget(gLuaHost.state(), size_t{32} << 20);
    gLuaHost.runChunk("local t = {} local i = 0 while true do i = i + 1 t[i] = i end", "=runaway");
  }
  const auto errors = luaErrors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "Lua error: not enough memory");
  EXPECT_EQ(errors[1], "Lua error: not enough memory");
  EXPECT_LT(sandboxedStateMemory(gLuaHost.state()), before + (size_t{16} << 20));
  EXPECT_EQ(run("local t = {} for i = 1, 1000 do t[i] = i end result = #t"), "1000");
}

TEST_F(LuaHostTest, FolderFunctionsOnSandboxedPaths) {
  gLuaHost.init();
  EXPECT_EQ(run("result = table.concat({tostring(select(1, mkdir('..\\\\x'))), select(2, mkdir('..\\\\x')),"
                " select(3, mkdir('..\\\\x'))}, '|')"),
            "nil|YOT Sandbox error for path '..\\x': leads out of Modules/T/lua|0");
  EXPECT_EQ(run("result = mkdir('%storage%reports')"), "true");
  EXPECT_TRUE(std::filesystem::is_directory("YOT/T/reports"));
  EXPECT_EQ(run("local ok, text, code = mkdir('%storage%reports') result = tostring(ok) .. '|' .. code"),
            "nil|" + std::to_string(EEXIST));
  put("YOT/T/b.txt", "x");
  EXPECT_EQ(run("local names = {} for name, attributes in lsdir('%storage%') do "
                "names[#names + 1] = name .. ':' .. attributes end result = table.concat(names, ' ')"),
            ".:16 ..:16 b.txt:128 reports:16");
  EXPECT_EQ(run("result = select(2, lsdir('a:b'))"),
            "lsdir: Could not create file iterator for path 'a:b' (sandbox error)");
  EXPECT_EQ(run("result = select(2, lsdir('missing'))"),
            "lsdir: Could not create file iterator for path 'missing' (file error)");
  EXPECT_EQ(run("result = rmdir('%storage%reports')"), "true");
  EXPECT_FALSE(std::filesystem::exists("YOT/T/reports"));
}

TEST_F(LuaHostTest, ScriptsWriteIntoStorageAndReadTheLuaFolder) {
  put("Modules/T/lua/data/in.txt", "hello\n");
  gLuaHost.init();
  EXPECT_EQ(run("local f = assert(io.open('./data/in.txt')) result = f:read('*l') f:close()"), "hello");
  EXPECT_EQ(run("local f = assert(io.open('%storage%\\\\..\\\\shared.txt', 'w')) f:write('s') f:close() "
                "result = 'ok'"),
            "ok");
  EXPECT_EQ(readFile("YOT/shared.txt"), "s");
  EXPECT_EQ(run("local n = 0 for line in io.lines('data/in.txt') do n = n + #line end result = n"), "5");
  EXPECT_EQ(run("io.output('%storage%out.txt') io.write('w') io.close() io.output(io.stdout) "
                "io.input('data\\\\in.txt') result = io.input():read('*l')"),
            "hello");
  EXPECT_EQ(readFile("YOT/T/out.txt"), "w");
  EXPECT_EQ(run("result = dofile('data/in.lua')"), "nil");
  put("Modules/T/lua/data/mod/init.lua", "return 'init'\n");
  put("Modules/T/lua/data/code.lua", "return 40 + 2\n");
  EXPECT_EQ(run("result = require('data.mod') .. dofile('data/code.lua') .. loadfile('data\\\\code.lua')()"),
            "init4242");
  EXPECT_EQ(luaErrors().size(), 1u);  // the dofile of a missing file
}

TEST_F(LuaHostTest, LaneStatesGetTheSandboxSearcherAndGameTable) {
  put("Modules/T/lua/msfiles/flags.txt", "f = 3\n");
  gLuaHost.init();
  ASSERT_EQ(gLuaNewStateHook, &LuaHost::prepareLaneState);
  ASSERT_EQ(gLuaSandboxCallback, &LuaHost::sandboxPath);
  lua_State* lane = newSandboxedState();
  luaL_openlibs(lane);
  gLuaNewStateHook(lane);
  ASSERT_EQ(luaL_dostring(lane, "return table.concat({tostring(io.popen), tostring(os.execute), "
                                "game.const.flags.f, require('mobDebug')._NAME, "
                                "select(3, io.open('..\\\\x'))}, ',')"),
            0)
      << lua_tostring(lane, -1);
  EXPECT_STREQ(lua_tostring(lane, -1), "nil,nil,3,mobdebug,0");
  closeSandboxedState(lane);
}

}  // namespace

namespace {

// Lua error reports on the console: the first line of each, at most
// kLuaErrorConsoleLinesPerSecond in a second; the reports held back are
// counted on the console before the next line it prints, and all are in
// the log.
TEST_F(GameApiTest, LuaErrorReportsReachTheConsoleAFewLinesASecond) {
  start();
  // A window that another test of this program opened has passed.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  std::string console;
  setConsoleSink([&console](std::string_view text) { console.append(text); });
  gLuaHost.runChunk("function game.OnSave() error('boom in OnSave') end", "=fixture");
  constexpr int kFailures = 3 * kLuaErrorConsoleLinesPerSecond;
  for (int k = 0; k < kFailures; ++k) gLuaHost.callOnSave();
  auto countOf = [&console](const std::string& text) {
    size_t n = 0;
    for (size_t at = console.find(text); at != std::string::npos; at = console.find(text, at + 1)) ++n;
    return n;
  };
  // The burst fits in one window (a second is long for 15 calls).
  EXPECT_EQ(countOf("Lua error: "), static_cast<size_t>(kLuaErrorConsoleLinesPerSecond)) << console;
  EXPECT_EQ(countOf("boom in OnSave\n"), static_cast<size_t>(kLuaErrorConsoleLinesPerSecond)) << console;
  EXPECT_EQ(luaErrors().size(), static_cast<size_t>(kFailures));
  // Once the window has passed, the next report is printed after the count.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (countOf("more Lua errors") == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gLuaHost.callOnSave();
  }
  setConsoleSink(nullptr);
  // At least the burst's held-back reports (and those of the calls made
  // while the window lasted).
  const size_t held = console.find("more Lua errors, in the log only)\nLua error: ");
  ASSERT_NE(held, std::string::npos) << console;
  const size_t open = console.rfind('(', held);
  ASSERT_NE(open, std::string::npos) << console;
  EXPECT_GE(std::stoi(console.substr(open + 1)), kFailures - kLuaErrorConsoleLinesPerSecond) << console;
}

// The console's window is one second of the monotonic clock: a report a
// nanosecond short of it is still held back, one at the second is printed
// after the count.
int64_t gLuaErrorTestNanos = 0;
int64_t luaErrorTestClock() { return gLuaErrorTestNanos; }

TEST_F(GameApiTest, TheLuaErrorConsoleWindowLastsOneSecond) {
  start();
  gLuaHost.runChunk("function game.OnSave() error('boom') end", "=w");
  // Far past any window another test of this program opened; one report
  // says what that window held back, and a second later a window opens.
  gLuaErrorTestNanos = int64_t{1} << 60;
  platform::setMonotonicSource(luaErrorTestClock);
  gLuaHost.callOnSave();
  gLuaErrorTestNanos += 1000000000;
  std::string console;
  setConsoleSink([&console](std::string_view text) { console.append(text); });
  for (int k = 0; k < kLuaErrorConsoleLinesPerSecond + 1; ++k) gLuaHost.callOnSave();
  gLuaErrorTestNanos += 999999999;
  gLuaHost.callOnSave();
  const std::string burst = console;
  gLuaErrorTestNanos += 1;
  gLuaHost.callOnSave();
  setConsoleSink(nullptr);
  platform::setMonotonicSource(nullptr);
  std::string lines;
  for (int k = 0; k < kLuaErrorConsoleLinesPerSecond; ++k) lines += "Lua error: w:1: boom\n";
  EXPECT_EQ(burst, lines);
  EXPECT_EQ(console, lines + "(2 more Lua errors, in the log only)\nLua error: w:1: boom\n");
}

// Every way a script's error becomes a report (a callback, a hook, a chunk)
// or an error a lane keeps goes through luaErrorObjectText, which cuts it
// to kLuaErrorTextBytes: an error of a MiB reaches the console as one line
// of a few KiB, and the lane's caller gets a few KiB.
TEST_F(GameApiTest, LuaErrorReportsAreCutWhereTheyAreMade) {
  harness().addScript("s", "0");
  start();
  using H = ScriptHarness;
  const std::string raise = "error(string.rep('E', 1048576) .. 'tail', 0)";
  const struct {
    const char* what;
    std::string setUp;
    std::function<void()> trigger;
  } rows[] = {
      {"a chunk", "", [&raise] { gLuaHost.runChunk(raise, "=chunk"); }},
      {"OnSave", "function game.OnSave() " + raise + " end", [] { gLuaHost.callOnSave(); }},
      {"OnGameLoad", "function game.OnGameLoad() " + raise + " end", [] { gLuaHost.callOnGameLoad(); }},
      {"OnWorldTrigger", "function game.OnWorldTrigger() " + raise + " end", [] { gLuaHost.callOnWorldTrigger(); }},
      {"OnChatMessageReceived", "function game.OnChatMessageReceived() " + raise + " end",
       [] { gLuaHost.callOnChatMessageReceived(false, 1, "hi"); }},
      {"OnZvkLogWrite", "function game.OnZvkLogWrite() " + raise + " end",
       [] {
         logInfo("a line");
         deliverPendingLogWrites();
       }},
      {"an operation hook", "game.hookOperation('assign', function() " + raise + " end)",
       [this] {
         StatementBlock block = harness().parse(H::text({{op::assign, H::reg(5), 3}}));
         harness().run(block);
       }},
      {"a script hook", "game.hookScript(0, function() " + raise + " end)",
       [this] {
         StatementBlock block = harness().parse(H::text({{op::call_script, 0}}));
         harness().run(block);
       }},
  };
  gLuaErrorTestNanos = int64_t{1} << 61;
  platform::setMonotonicSource(luaErrorTestClock);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    gLuaHost.runChunk(row.setUp, "=set-up");
    // A window of its own for each row's report.
    gLuaErrorTestNanos += 2000000000;
    std::string console;
    setConsoleSink([&console](std::string_view text) { console.append(text); });
    row.trigger();
    setConsoleSink(nullptr);
    const size_t at = console.find("Lua error");
    ASSERT_NE(at, std::string::npos) << console.substr(0, 200);
    EXPECT_NE(console.find("EEEE", at), std::string::npos) << console.substr(0, 200);
    EXPECT_LT(console.size(), kLuaErrorTextBytes + 512) << console.substr(0, 200);
    EXPECT_EQ(console.find("tail"), std::string::npos);
    // A chunk runs under the message handler, which cuts its text itself;
    // the rest are cut where their text is read, which says how long it was.
    if (row.setUp.empty()) continue;
    EXPECT_NE(console.find(" [...; the error was 1048580 bytes]\n"), std::string::npos)
        << console.substr(console.size() > 200 ? console.size() - 200 : 0);
  }
  platform::setMonotonicSource(nullptr);
  gLuaHost.runChunk("function game.OnSave() " + raise + " end", "=set-up");
  gLuaHost.callOnSave();
  const std::vector<std::string> errors = luaErrors();
  ASSERT_FALSE(errors.empty());
  // The log cuts its lines at 2047 bytes: the whole report, with what the
  // cut says, is on the console only; here its start.
  EXPECT_EQ(errors.back().rfind("Lua error: EEEE", 0), 0u);
  // A lane's error, kept until the lane is joined.
  run("lanes = require('lanes').configure()");
  EXPECT_EQ(eval("(function() local h = lanes.gen('*', function() " + raise +
                 " end)() local _, e = h:join() return #e <= " + std::to_string(kLuaErrorTextBytes + 512) +
                 ", e:sub(1, 4) end)()"),
            "true EEEE");
}

}  // namespace
