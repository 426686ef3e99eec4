// The game API on a small module: a few operation names with their flags,
// two global-variable names, six mission templates, two item kinds, one
// scene prop kind, and scripts added through the script harness. eval()
// runs a function body and gives its results joined by blanks, or
// "error: <message>".
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "lua/lua_api_support.h"
#include "lua/lua_host.h"
#include "lua_fixture.h"
#include "module/item_kind.h"
#include "module/mission_template.h"
#include "module/scene_prop_kind.h"
#include "script/script_harness.h"

class GameApiTest : public LuaModuleTest {
 protected:
  void SetUp() override {
    LuaModuleTest::SetUp();
    harness_.emplace();
    // The harness logs to its own file; the Lua tests read log.txt.
    gLog.close();
    gLog.open("log.txt", false, true, false);
    put("Modules/T/lua/msfiles/header_operations.py",
        "call_script = 1\n"
        "store_script_param_1 = 21\n"
        "store_script_param_2 = 22\n"
        "store_script_param = 23\n"
        "eq = 31\n"
        "val_add = 2105\n"
        "assign = 2133\n"
        "modbit = 0x40000000\n"
        "trace = " + std::to_string(ScriptHarness::kTraceOpcode) + "\n"
        "lhs_operations = [val_add, assign, store_script_param_1, store_script_param_2, store_script_param]\n"
        "can_fail_operations = [eq]\n");
    put("Modules/T/variables.txt", "gold\nday\n");
    gMissionTemplates = std::vector<MissionTemplate>(6);
    for (int k = 0; k < 6; ++k) gMissionTemplates[k].id = ("mt" + std::to_string(k)).c_str();
    gItemKinds = std::vector<ItemKind>(2);
    gItemKinds[0].id = "itm_a";
    gItemKinds[1].id = "itm_b";
    gScenePropKinds = std::vector<ScenePropKind>(1);
    gScenePropKinds[0].id = "spr_a";
  }

  void TearDown() override {
    gLuaHost.shutdown();
    harness_.reset();
    gMissionTemplates.clear();
    gItemKinds.clear();
    gScenePropKinds.clear();
    LuaModuleTest::TearDown();
  }

  // Starts the host, with the position metatables the prelude will define.
  void start() {
    gLuaHost.init();
    gLuaHost.runChunk(
        "vector3 = {mt = {}}; game.rotation = {mt = {}}; game.pos = {mt = {}}\n"
        "function all(...) local t = {} for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end "
        "return table.concat(t, ' ') end\n"
        "P = {o = {x = 1, y = 2, z = 3}, rot = {s = {x = 1, y = 0, z = 0}, f = {x = 0, y = 1, z = 0}, "
        "u = {x = 0, y = 0, z = 1}}}\n",
        "=fixture");
  }

 public:
  // The body's results, or "error: <message>" (without the position the
  // runtime's error function puts first).
  static std::string eval(const std::string& body) { return evalAfter("", body); }
  // The same after the statements (in the same function).
  static std::string evalAfter(const std::string& statements, const std::string& body) {
    return run("local ok, v = pcall(function() " + statements + "\nreturn all(" + body +
               ") end)\nresult = ok and v or ('error: ' .. tostring(v):gsub('^[^:]*:%d+: ', ''))");
  }

 protected:
  ScriptHarness& harness() { return *harness_; }

  std::optional<ScriptHarness> harness_;
};
