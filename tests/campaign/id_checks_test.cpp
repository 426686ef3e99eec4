// Id checks of game record operands with script errors suppressed (the
// messages of refused ids are in tests/lua/id_checks_test.cpp).
#include <gtest/gtest.h>

#include "script/script_harness.h"
#include "campaign/id_checks.h"

namespace {

TEST(CampaignIdChecks, SuppressedErrorsReportNothing) {
  ScriptHarness h;
  bSuppressScriptErrors = true;
  bool result = true;
  EXPECT_EQ(ScriptHarness::printed([] { return checkTroopId(-1); }, result), "");
  EXPECT_FALSE(result);
  EXPECT_FALSE(gScriptErrorFlag);
}

}  // namespace
