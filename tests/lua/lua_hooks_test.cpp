// Operation and script hooks as the script engine meets them, the engine
// callbacks, and Lua triggers on templates, item kinds and scene props.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "campaign/savegame.h"
#include "base/clocks.h"
#include "base/log.h"
#include "base/logger.h"
#include "game_api_fixture.h"
#include "module/strings.h"
#include "platform/console_output.h"
#include "script/registers.h"
#include "script/script_hooks.h"
#include "script/text_registers.h"
#include "support/allocator_figure.h"

namespace {

using H = ScriptHarness;

struct OperationHookCase {
  const char* name;
  const char* hook;         // the hook function's text
  std::vector<int64_t> statement;
  bool want;                // the block's result
  int64_t wantRegister5;
  const char* wantLog;      // a log line that must appear, or ""
};

TEST_F(GameApiTest, OperationHooksDecideStoreAndRefuse) {
  start();
  const OperationHookCase kOperationHookRows[] = {
      {"(false, 7) stores 7 and fails", "function() return false, 7 end", {op::assign, H::reg(5), 3}, false, 7, ""},
      {"(false, 7) fails even negated", "function() return false, 7 end", {H::neg(op::assign), H::reg(5), 3}, false, 7,
       ""},
      {"(true, false) on an action", "function() return true, false end", {op::assign, H::reg(5), 3}, false, 3, ""},
      {"(true, false) negated", "function() return true, false end", {H::neg(op::assign), H::reg(5), 3}, true, 3, ""},
      // The operands were read before the hook: the sum is 0 + 1, stored
      // over the hook's 9.
      {"(true, true, 9): condition and value", "function() return true, true, 9 end", {op::val_add, H::reg(5), 1},
       true, 1, ""},
      {"(true, true, 9) on a condition", "function() return true, true, 9 end", {op::eq, H::reg(5), 0}, true, 9, ""},
      {"a string second", "function() return false, 'x' end", {op::assign, H::reg(5), 3}, true, 3,
       "invalid return value #2 type, must be bool or num"},
      {"three of the wrong kinds", "function() return false, 1, true end", {op::assign, H::reg(5), 3}, true, 3,
       "invalid return values #2 and #3, must be bool and num"},
      {"nothing returned", "function() end", {op::assign, H::reg(5), 3}, true, 3, ""},
      {"nil alone", "function() return nil end", {op::assign, H::reg(5), 3}, false, 0, ""},
      {"an error", "function() error('boom') end", {op::assign, H::reg(5), 3}, true, 3, "Lua error: "},
      {"a condition that sets its own", "function() return true, false end", {op::eq, 1, 1}, true, 0, ""},
  };
  for (const OperationHookCase& c : kOperationHookRows) {
    const int32_t opcode = static_cast<int32_t>(c.statement[0] & Operation::kOpcodeMask);
    gRegisters[5] = 0;
    gLuaHost.runChunk("game.hookOperation(" + std::to_string(opcode) + ", " + c.hook + ")", "=hook");
    StatementBlock block = harness().parse(H::text({c.statement}));
    EXPECT_EQ(harness().run(block), c.want) << c.name;
    EXPECT_EQ(gRegisters[5], c.wantRegister5) << c.name;
    if (*c.wantLog) {
      EXPECT_FALSE(linesStartingWith(c.wantLog).empty()) << c.name;
    }
    gLuaHost.runChunk("game.unhookOperation(" + std::to_string(opcode) + ")", "=hook");
    EXPECT_EQ(gOperationHooks[static_cast<size_t>(opcode)], kNoOperationHook) << c.name;
  }
}

TEST_F(GameApiTest, OperationHooksSeeExpandedTextsAndAreNotHookedFromLua) {
  start();
  gStringRegisters[4] = "four";
  gLuaHost.runChunk("seen = {} game.hookOperation('eq', function(...) seen[#seen + 1] = all(...) end)", "=hook");
  StatementBlock block = harness().parse(H::text({{op::eq, H::reg(0), 12, H::str(0)}}));
  harness().run(block);
  EXPECT_EQ(eval("game.execOperation('eq', 1, 1)"), "true 0");
  // The module string table is empty: its fallback text is what the hook sees.
  EXPECT_EQ(eval("#seen, seen[1]"), "1 0 12 " + std::string(kUnexistingStringText.view()));
}

TEST_F(GameApiTest, HookArgumentsAreChecked) {
  harness().addScript("s", "0");
  start();
  const struct {
    const char* call;
    const char* want;
  } kHookArgRows[] = {
      {"game.hookOperation('modbit', nil)", "error: opcode 1073741824 out of range"},
      {"game.hookOperation(5300, nil)", "error: opcode 5300 out of range"},
      {"game.hookOperation(-1, nil)", "error: opcode -1 out of range"},
      {"game.hookOperation('nope', nil)", "error: undefined module system operation: [nope]"},
      {"game.hookOperation(4, 5)", "error: arg 2 must have type LUA_TNIL|LUA_TFUNCTION but is number"},
      {"game.unhookOperation('nope')", "error: undefined module system operation: [nope]"},
      {"game.hookScript(1, nil)", "error: invalid script no: 1"},
      {"game.hookScript(0, nil)", ""},
      {"game.fail()", ""},
  };
  for (const auto& c : kHookArgRows) EXPECT_EQ(eval(c.call), c.want) << c.call;
}

struct ScriptHookCase {
  const char* name;
  const char* hook;
  std::vector<int64_t> call;  // the call statement's operands after the opcode
  bool want;
  const char* wantState;
  const char* wantLog;
};

TEST_F(GameApiTest, ScriptHooksVetoAndReplaceParameters) {
  // Script 0 copies parameters 1 to 4 into registers 1 to 4; script 1 fails.
  harness().addScript("copy", H::text({{op::store_script_param, H::reg(1), 1},
                                       {op::store_script_param, H::reg(2), 2},
                                       {op::store_script_param, H::reg(3), 3},
                                       {op::store_script_param, H::reg(4), 4}}));
  harness().addScript("refuse", H::text({{op::eq, 1, 2}}));
  start();
  EXPECT_EQ(gScriptHookCall, nullptr);
  const ScriptHookCase kScriptHookRows[] = {
      {"three integers", "function() return 4, 5, 6 end", {0, 1, 1, 1, 1}, true, "r1=4 r2=5 r3=6", ""},
      {"false: a no-op that is true", "function() return false end", {1}, true, "", ""},
      {"true runs it", "function() return true end", {1}, false, "", ""},
      {"a non-integer stops the copy", "function() return 4, 'x', 6 end", {0, 1, 1, 1, 1}, true, "r1=4 r2=1 r3=1",
       "invalid return value #2, must be integer"},
      {"too many", "function() local t = {} for i = 1, 33 do t[i] = i end return unpack(t) end", {0, 7}, true, "r1=7",
       "too many return values"},
      {"the parameters arrive", "function(a, b) return b, a end", {0, 8, 9}, true, "r1=9 r2=8", ""},
      {"an error", "function() error('x') end", {0, 2}, true, "r1=2", "Lua error: "},
  };
  for (const ScriptHookCase& c : kScriptHookRows) {
    const int64_t script = c.call[0];
    for (int64_t& r : gRegisters) r = 0;
    gLuaHost.runChunk("game.hookScript(" + std::to_string(script) + ", " + c.hook + ")", "=hook");
    std::vector<int64_t> statement = {op::call_script};
    statement.insert(statement.end(), c.call.begin(), c.call.end());
    StatementBlock block = harness().parse(H::text({statement}));
    EXPECT_EQ(harness().run(block), c.want) << c.name;
    EXPECT_EQ(H::state(), c.wantState) << c.name;
    if (*c.wantLog) {
      EXPECT_FALSE(linesStartingWith(c.wantLog).empty()) << c.name;
    }
    gLuaHost.runChunk("game.hookScript(" + std::to_string(script) + ", nil)", "=hook");
  }
  EXPECT_EQ(gScriptHookCall, nullptr);
}

// A line is queued for the log callback only while game.OnZvkLogWrite is a
// function: lines logged before the script defines it (or after it removes
// it) are neither held nor handed over later; once it is defined, lines of
// the main thread and of other threads are.
TEST_F(GameApiTest, LogLinesAreQueuedForTheCallbackOnlyWhileTheScriptDefinesIt) {
  start();
  deliverPendingLogWrites();
  const std::string line(1000, 'q');
  const size_t before = allocatorHeldBytes();
  for (int i = 0; i < 5000; ++i) logInfo("%s", line.c_str());
  EXPECT_LT(allocatorHeldBytes() - before, size_t{1} << 20);
  run("seen = {} function game.OnZvkLogWrite(m) seen[#seen + 1] = m end");
  logInfo("after");
  std::thread other([] { logInfo("other thread"); });
  other.join();
  deliverPendingLogWrites();
  EXPECT_EQ(eval("#seen, seen[1], seen[2]"), "2 after other thread");
  // Set to nil (no metamethod sees that) and defined again before the
  // frame: the line between is not handed over.
  run("game.OnZvkLogWrite = nil");
  logInfo("while removed");
  run("function game.OnZvkLogWrite(m) seen[#seen + 1] = m end");
  deliverPendingLogWrites();
  EXPECT_EQ(eval("#seen"), "2");
  // Defined again right before a lane starts: the lane's lines are handed
  // over (its start looks), though the main thread logged nothing between.
  run("game.OnZvkLogWrite = nil");
  logInfo("not seen");
  run("function game.OnZvkLogWrite(m) seen[#seen + 1] = m end "
      "lanes = require('lanes').configure() "
      "lanes.gen('*', function() _log('from a lane') end)():join()");
  deliverPendingLogWrites();
  EXPECT_EQ(eval("#seen, seen[3]"), "3 from a lane");
}

// The reports of a failing log callback that are kept to be said once each
// hold a few KiB each, however long the errors: 100 distinct errors of a MiB
// leave the heap about where it was.
TEST_F(GameApiTest, TheLogCallbacksKeptErrorReportsHoldAFewKiBEach) {
  start();
  run("n = 0 function game.OnZvkLogWrite(m) n = n + 1 error(n .. string.rep('E', 1048576), 0) end");
  run("collectgarbage()");
  const size_t before = allocatorHeldBytes();
  for (int i = 0; i < 100; ++i) logInfo("line %d", i);
  deliverPendingLogWrites();
  run("collectgarbage()");
  EXPECT_LT(allocatorHeldBytes() - before, size_t{2} << 20);
  EXPECT_EQ(eval("n"), "100");
  const std::vector<std::string> errors = luaErrors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0].rfind("Lua error: 1EEE", 0), 0u) << errors[0].substr(0, 100);
}

TEST_F(GameApiTest, LogCallbackSeesEachLaterLineOnceOnTheMainThread) {
  start();
  logInfo("before");
  deliverPendingLogWrites();
  gLuaHost.runChunk("seen = {} function game.OnZvkLogWrite(m) seen[#seen + 1] = m _log('inner') end", "=cb");
  logInfo("one");
  std::thread other([] { logInfo("two"); });
  other.join();
  deliverPendingLogWrites();
  EXPECT_EQ(eval("table.concat(seen, ',')"), "one,two");
  // An error takes the way of every Lua error report: the log, and the
  // console's few lines a second, never standard output straight. The
  // report's own log line is not handed back to the callback, and a report
  // made before is counted, said with the next one made.
  gLuaHost.runChunk("calls = 0 function game.OnZvkLogWrite(m) calls = calls + 1 error('bad callback') end", "=cb");
  std::string console;
  setConsoleSink([&console](std::string_view text) { console.append(text); });
  testing::internal::CaptureStdout();
  for (int k = 0; k < 10; ++k) logInfo("line %d", k);
  deliverPendingLogWrites();
  deliverPendingLogWrites();
  EXPECT_EQ(eval("calls"), "10");
  EXPECT_EQ(luaErrors(), std::vector<std::string>({"Lua error: cb:1: bad callback"}));
  gLuaHost.runChunk("function game.OnZvkLogWrite(m) error('other') end", "=cb");
  logInfo("eleven");
  deliverPendingLogWrites();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  setConsoleSink(nullptr);
  EXPECT_EQ(luaErrors(), std::vector<std::string>({"Lua error: cb:1: bad callback",
                                                   "Lua error: game.OnZvkLogWrite failed 9 more times with "
                                                   "errors reported before",
                                                   "Lua error: cb:1: other"}));
  EXPECT_NE(console.find("Lua error: cb:1: bad callback\n"), std::string::npos) << console;
}

TEST_F(GameApiTest, CallbacksReadTheGameTableRawAndReportErrors) {
  start();
  gLuaHost.runChunk(
      "calls = {}\n"
      "function game.OnGameLoad() calls[#calls + 1] = 'load' end\n"
      "function game.OnSave() error('save failed') end\n"
      "function game.OnWorldTrigger(h) calls[#calls + 1] = type(h) end\n"
      "setmetatable(game, {__index = function(t, k) calls[#calls + 1] = 'meta ' .. k end})\n",
      "=cb");
  gLuaHost.callOnGameLoad();
  gLuaHost.callOnSave();
  gLuaHost.callOnWorldTrigger();
  gLuaHost.callOnChatMessageReceived(false, 1, "hi");  // not defined: the metatable is not asked
  EXPECT_EQ(eval("table.concat(calls, ',')"), "load,number");
  ASSERT_EQ(luaErrors().size(), 1u);
  EXPECT_NE(luaErrors()[0].find("save failed"), std::string::npos);
  EXPECT_EQ(gLuaHost.stackTop(), 0);
  gLuaReady = false;
  gLuaHost.callOnGameLoad();
  gLuaReady = true;
  EXPECT_EQ(eval("#calls"), "2");
}

// The save calls OnSave through the campaign's save hook, which the host
// installs at its start.
TEST_F(GameApiTest, TheSaveHookCallsOnSave) {
  start();
  gLuaHost.runChunk("saves = 0\nfunction game.OnSave() saves = saves + 1 end\n", "=save");
  ASSERT_NE(gOnSaveHook, nullptr);
  gOnSaveHook();
  EXPECT_EQ(eval("saves"), "1");
}

TEST_F(GameApiTest, ChatCallbackResults) {
  start();
  const struct {
    const char* answer;
    int64_t wantResult;
    const char* wantText;
    bool wantMessage;
  } kChatRows[] = {
      {"true", 1, "", false}, {"false", 0, "", false}, {"'reply'", 0, "reply", false},
      {"nil", 5, "", false},  {"3", 5, "", true},
  };
  for (const auto& c : kChatRows) {
    gTriggerResult = 5;
    gTriggerResultString = "";
    gLuaHost.runChunk(std::string("function game.OnChatMessageReceived(p, team, text) got = all(p, team, text) return ") +
                          c.answer + " end",
                      "=cb");
    gLuaHost.callOnChatMessageReceived(true, 3, "hello");
    EXPECT_EQ(gTriggerResult, c.wantResult) << c.answer;
    EXPECT_EQ(std::string(gTriggerResultString.view()), c.wantText) << c.answer;
    EXPECT_EQ(linesStartingWith("return value must be").size(), c.wantMessage ? 1u : 0u) << c.answer;
  }
  EXPECT_EQ(globalString("got"), "3 true hello");
}

TEST_F(GameApiTest, LuaTriggersOnTemplatesItemKindsAndSceneProps) {
  start();
  const struct {
    const char* call;
    const char* want;
  } kTriggerRows[] = {
      {"game.addTrigger(0, 1.5, 2, 3, function() end)", "0"},
      {"game.addTrigger('mt0', 1, 0, 0, function() end, function() end)", "1"},
      {"game.getNumTriggers(0)", "2"},
      {"game.removeTrigger(0, -1)", "true"},
      {"game.removeTrigger(0, 5)", "false"},
      {"game.getNumTriggers('mt0')", "1"},
      {"game.addTrigger(0, 1, 0, 0)", "error: invalid arg count: 4 - min is 5, max is 6"},
      {"game.addTrigger(0, 1, 0, 0, 5)", "error: arg 5 must have type LUA_TFUNCTION but is number"},
      {"game.addItemTrigger('itm_b', 2, function() end)", "0"},
      {"game.getNumItemTriggers(1), game.getNumItemTriggers(0)", "1 0"},
      {"game.removeItemTrigger(0, 0)", "false"},
      {"game.addScenePropTrigger(0, -100, function() end)", "0"},
      {"game.addScenePropTrigger('spr_a', 1/0, function() end)", "1"},
      {"game.removeScenePropTrigger('spr_a', -2), game.getNumScenePropTriggers(0)", "true 1"},
  };
  for (const auto& c : kTriggerRows) EXPECT_EQ(eval(c.call), c.want) << c.call;

  const Trigger& trigger = gMissionTemplates[0].triggers.at(0);
  EXPECT_EQ(std::string(trigger.conditions.name.view()), "Mission Template [0] mt0 Trigger [0] Conditions (Lua)");
  EXPECT_EQ(std::string(trigger.consequences.name.view()), "Mission Template [0] mt0 Trigger [0] Consequences (Lua)");
  EXPECT_EQ(trigger.checkTimer.clock, kMissionClock);
  EXPECT_EQ(trigger.delay, 2.0f);
  ASSERT_EQ(trigger.conditions.count(), 1);
  EXPECT_EQ(trigger.consequences.count(), 0);
  const Operation body = trigger.conditions.operation(0);
  EXPECT_EQ(body.word, 5113u);
  ASSERT_EQ(body.operandCount, 3);
  EXPECT_EQ(body.operands[1], 0);
  EXPECT_EQ(body.operands[2], 1);

  const SimpleTrigger& item = gItemKinds[1].triggers->at(0);
  EXPECT_EQ(std::string(item.body.name.view()), "Item Kind [1] itm_b Trigger [0] (Lua)");
  EXPECT_EQ(item.timer.clock, kServerClock);
  EXPECT_EQ(item.body.operation(0).operands[1], 1);
  const SimpleTrigger& prop = gScenePropKinds[0].triggers.at(0);
  EXPECT_EQ(std::string(prop.body.name.view()), "Scene Prop [0] spr_a Trigger [1] (Lua)");
  EXPECT_EQ(prop.timer.clock, kMissionClock);
  EXPECT_EQ(prop.body.operation(0).operands[2], 0);  // an infinite interval has no integer form
}

}  // namespace
