// Id checks of mission operands and their messages, in the empty world.
#include <gtest/gtest.h>

#include "script/script_harness.h"
#include "mission/id_checks.h"

namespace {

TEST(MissionIdChecks, MessagesOfRefusedIds) {
  ScriptHarness h;
  ScriptHarness::expectRefused({
      {checkPropInstanceId, 0, "Invalid Scene_prop Instance ID: 0"},
      {checkAgentId, 0, "Invalid Agent ID: 0"},
      {checkTeamId, 2, "Invalid Team ID: 2"},
      {checkTeamId, -1, "Invalid Team ID: -1"},
      {checkMissileId, 0, "Invalid Missile ID: 0"},
  });
}

TEST(MissionIdChecks, AcceptedTeams) {
  ScriptHarness h;
  for (int32_t id : {0, 1}) EXPECT_TRUE(checkTeamId(id));
  EXPECT_EQ(h.log().find("SCRIPT ERROR"), std::string::npos);
}

}  // namespace
