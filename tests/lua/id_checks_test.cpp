// Id checks of Lua stack index operands and their messages, in the empty world.
#include <gtest/gtest.h>

#include "script/script_harness.h"
#include "lua/id_checks.h"

namespace {

TEST(LuaIdChecks, MessagesOfRefusedIds) {
  ScriptHarness h;
  ScriptHarness::expectRefused({
      {checkLuaStackIndex, 0, "invalid stack index: 0"},
      {checkLuaStackIndex, 1, "invalid stack index: 1"},
  });
}

}  // namespace
