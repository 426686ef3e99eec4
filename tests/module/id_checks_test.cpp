// Id checks of module record operands and their messages, in the empty world.
#include <gtest/gtest.h>

#include "script/script_harness.h"
#include "module/id_checks.h"

namespace {

TEST(ModuleIdChecks, MessagesOfRefusedIds) {
  ScriptHarness h;
  ScriptHarness::expectRefused({
      {checkMapIconId, 0, "Invalid Map Icon ID: 0"},
      {checkPartyTemplateId, 0, "Invalid Party Template ID: 0"},
      {checkItemKindId, -4, "Invalid Item Kind ID: -4"},
      {checkItemModifierId, 43, "Invalid Item Modifier ID: 43"},
      {checkItemModifierId, -1, "Invalid Item Modifier ID: -1"},
      {checkScenePropId, 0, "Invalid Scene_prop ID: 0"},
      {checkMenuId, 0, "Invalid Menu ID: 0"},
      {checkMissionTemplateId, 0, "Invalid Mission Template ID: 0"},
      {checkAnimationId, 0, "Invalid Animation ID: 0"},
      {checkParticleSystemId, 0, "Invalid particle_system ID: 0"},
      {checkSkinId, 0, "Invalid Skin ID: 0"},
  });
}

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
