// Id checks of game record and party operands and their messages, in the empty world.
#include <gtest/gtest.h>

#include "script/script_harness.h"
#include "campaign/id_checks.h"

namespace {

TEST(CampaignIdChecks, MessagesOfRefusedIds) {
  ScriptHarness h;
  ScriptHarness::expectRefused({
      {checkPartyId, 0, "Invalid Party ID: 0"},
      {checkFactionId, 0, "Invalid Faction ID: 0"},
      {checkTroopId, 3, "Invalid Troop ID: 3"},
      {checkSceneId, 0, "Invalid Scene ID: 0"},
      {checkQuestId, 0, "Invalid Quest ID: 0"},
      {checkInfoPageId, 0, "Invalid Info_page ID: 0"},
  });
}

TEST(CampaignIdChecks, SuppressedErrorsReportNothing) {
  ScriptHarness h;
  bSuppressScriptErrors = true;
  bool result = true;
  EXPECT_EQ(ScriptHarness::printed([] { return checkTroopId(-1); }, result), "");
  EXPECT_FALSE(result);
  EXPECT_FALSE(gScriptErrorFlag);
}

}  // namespace
