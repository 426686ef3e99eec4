// Id checks of mission operands that pass (the messages of refused ids are
// in tests/lua/id_checks_test.cpp).
#include <gtest/gtest.h>

#include "script/script_harness.h"
#include "mission/id_checks.h"

namespace {

TEST(MissionIdChecks, AcceptedTeams) {
  ScriptHarness h;
  for (int32_t id : {0, 1}) EXPECT_TRUE(checkTeamId(id));
  EXPECT_EQ(h.log().find("SCRIPT ERROR"), std::string::npos);
}

}  // namespace
