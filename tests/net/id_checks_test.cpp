// Id checks of player and group operands and their messages, in the empty world.
#include <gtest/gtest.h>

#include "script/script_harness.h"
#include "net/id_checks.h"

namespace {

TEST(NetIdChecks, MessagesOfRefusedIds) {
  ScriptHarness h;
  ScriptHarness::expectRefused({
      {checkGroupId, 0, "Invalid Group ID: 0"},
      {checkGroupId, -1, "Invalid Group ID: -1"},
      {checkPlayerId, 0, "Invalid Player ID: 0"},
  });
}

}  // namespace
