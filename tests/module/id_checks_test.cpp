// Id checks of module record operands that pass, and string ids by kind tag
// (the messages of refused ids are in tests/lua/id_checks_test.cpp).
#include <gtest/gtest.h>

#include "script/script_harness.h"
#include "module/id_checks.h"

namespace {

TEST(ModuleIdChecks, AcceptedItemModifiers) {
  ScriptHarness h;
  for (int32_t id : {0, 42}) EXPECT_TRUE(checkItemModifierId(id));
  EXPECT_EQ(h.log().find("SCRIPT ERROR"), std::string::npos);
}

TEST(ModuleIdChecks, StringIdsByKindTag) {
  ScriptHarness h;
  bool result = false;
  EXPECT_EQ(ScriptHarness::printed([] { return checkStringId(5, 9); }, result), "");
  EXPECT_TRUE(result);
  EXPECT_EQ(ScriptHarness::printed([] { return checkStringId(-7, 5); }, result), "");
  EXPECT_TRUE(result);
  EXPECT_TRUE(checkStringId(0, 0));
  EXPECT_TRUE(checkStringId(127, 0));
  EXPECT_EQ(ScriptHarness::printed([] { return checkStringId(128, 0); }, result),
            "SCRIPT ERROR: Invalid String Register ID: 128\n");
  EXPECT_FALSE(result);
  EXPECT_EQ(ScriptHarness::printed([] { return checkStringId(0, 3); }, result),
            "SCRIPT ERROR: Invalid String ID: 0\n");
  EXPECT_EQ(ScriptHarness::printed([] { return checkStringId(0, 22); }, result),
            "SCRIPT ERROR: Invalid Quick String ID: 0\n");
}

}  // namespace
