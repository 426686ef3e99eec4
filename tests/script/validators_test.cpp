// Operand validators and their messages, in the empty world (no game, no
// mission, no module records, no players).
#include <gtest/gtest.h>

#include "script/script_harness.h"
#include "script/validators.h"

namespace {

// Runs a check and returns what it printed.
template <typename Check>
std::string printed(Check check, bool& result) {
  testing::internal::CaptureStdout();
  result = check();
  return testing::internal::GetCapturedStdout();
}

TEST(Validators, MessagesOfRefusedIds) {
  ScriptHarness h;
  struct Case {
    bool (*check)(int32_t);
    int32_t id;
    const char* message;
  };
  const Case cases[] = {
      {checkRegisterId, -1, "Invalid Register ID: -1"},
      {checkRegisterId, 128, "Invalid Register ID: 128"},
      {checkPartyId, 0, "Invalid Party ID: 0"},
      {checkFactionId, 0, "Invalid Faction ID: 0"},
      {checkTroopId, 3, "Invalid Troop ID: 3"},
      {checkSceneId, 0, "Invalid Scene ID: 0"},
      {checkQuestId, 0, "Invalid Quest ID: 0"},
      {checkInfoPageId, 0, "Invalid Info_page ID: 0"},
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
      {checkPropInstanceId, 0, "Invalid Scene_prop Instance ID: 0"},
      {checkAgentId, 0, "Invalid Agent ID: 0"},
      {checkGroupId, 0, "Invalid Group ID: 0"},
      {checkGroupId, -1, "Invalid Group ID: -1"},
      {checkPlayerId, 0, "Invalid Player ID: 0"},
      {checkTeamId, 2, "Invalid Team ID: 2"},
      {checkTeamId, -1, "Invalid Team ID: -1"},
      {checkSkinId, 0, "Invalid Skin ID: 0"},
      {checkMissileId, 0, "Invalid Missile ID: 0"},
      {checkLuaStackIndex, 0, "invalid stack index: 0"},
      {checkLuaStackIndex, 1, "invalid stack index: 1"},
  };
  for (const Case& c : cases) {
    bool result = true;
    EXPECT_EQ(printed([&] { return c.check(c.id); }, result),
              std::string("SCRIPT ERROR: ") + c.message + "\n");
    EXPECT_FALSE(result) << c.message;
  }
}

TEST(Validators, AcceptedIds) {
  ScriptHarness h;
  for (int32_t id : {0, 127}) EXPECT_TRUE(checkRegisterId(id));
  for (int32_t id : {0, 42}) EXPECT_TRUE(checkItemModifierId(id));
  for (int32_t id : {0, 1}) EXPECT_TRUE(checkTeamId(id));
  EXPECT_EQ(h.log().find("SCRIPT ERROR"), std::string::npos);
}

TEST(Validators, StringIdsByKindTag) {
  ScriptHarness h;
  bool result = false;
  EXPECT_EQ(printed([] { return checkStringId(5, 9); }, result), "");
  EXPECT_TRUE(result);
  EXPECT_EQ(printed([] { return checkStringId(-7, 5); }, result), "");
  EXPECT_TRUE(result);
  EXPECT_TRUE(checkStringId(0, 0));
  EXPECT_TRUE(checkStringId(127, 0));
  EXPECT_EQ(printed([] { return checkStringId(128, 0); }, result),
            "SCRIPT ERROR: Invalid String Register ID: 128\n");
  EXPECT_FALSE(result);
  EXPECT_EQ(printed([] { return checkStringId(0, 3); }, result),
            "SCRIPT ERROR: Invalid String ID: 0\n");
  EXPECT_EQ(printed([] { return checkStringId(0, 22); }, result),
            "SCRIPT ERROR: Invalid Quick String ID: 0\n");
}

TEST(Validators, SoundAndTrackMessagesFollowTheSoundSettings) {
  ScriptHarness h;
  const bool sound = bSound;
  const bool music = bMusic;
  bool result = true;
  bSound = true;
  bMusic = true;
  EXPECT_EQ(printed([] { return checkSoundId(0); }, result), "SCRIPT ERROR: Invalid Sound ID: 0\n");
  EXPECT_EQ(printed([] { return checkTrackId(0); }, result), "SCRIPT ERROR: Invalid Track ID: 0\n");
  gScriptErrorFlag = false;
  bMusic = false;
  EXPECT_EQ(printed([] { return checkTrackId(0); }, result), "");
  EXPECT_FALSE(result);
  bSound = false;
  bMusic = true;
  EXPECT_EQ(printed([] { return checkSoundId(0); }, result), "");
  EXPECT_FALSE(result);
  EXPECT_EQ(printed([] { return checkTrackId(0); }, result), "");
  EXPECT_FALSE(gScriptErrorFlag);
  bSound = sound;
  bMusic = music;
}

TEST(Validators, CompatibilityBreak) {
  ScriptHarness h;
  const bool saved = bBreakTolvarkCompatibility;
  bool result = true;
  bBreakTolvarkCompatibility = false;
  EXPECT_EQ(printed([] { return checkCompatibilityBreakAllowed(); }, result),
            "SCRIPT ERROR: Operation requires bBreakTolvarkCompatibility=true in config\n");
  EXPECT_FALSE(result);
  bBreakTolvarkCompatibility = true;
  EXPECT_TRUE(checkCompatibilityBreakAllowed());
  bBreakTolvarkCompatibility = saved;
}

TEST(Validators, FilePaths) {
  ScriptHarness h;
  struct Case {
    const char* name;
    const char* cleaned;  // null: refused
    const char* message;
  };
  const Case cases[] = {
      {"data/file", nullptr, "invalid character in file path"},
      {"what?", nullptr, "invalid character in file path"},
      {"..\\up", nullptr, "invalid character in file path"},
      {"c:x", nullptr, "invalid character in file path"},
      {" ..name ", "name", nullptr},
      {"scores.json", "scores.json", nullptr},
      {"  ..  ", nullptr, "invalid empty file path"},
      {"", nullptr, "invalid empty file path"},
  };
  for (const Case& c : cases) {
    EngineString name(c.name);
    bool result = false;
    const std::string out = printed([&] { return checkFilePath(name); }, result);
    if (c.cleaned != nullptr) {
      EXPECT_TRUE(result) << c.name;
      EXPECT_EQ(name, c.cleaned);
      EXPECT_EQ(out, "");
    } else {
      EXPECT_FALSE(result) << c.name;
      EXPECT_EQ(out, std::string("SCRIPT ERROR: ") + c.message + "\n") << c.name;
    }
  }
  // A separator hidden behind a zero byte is still seen.
  EngineString hidden;
  hidden.assignBytes("a\0/b", 4);
  bool result = true;
  printed([&] { return checkFilePath(hidden); }, result);
  EXPECT_FALSE(result);
}

TEST(Validators, SuppressedErrorsReportNothing) {
  ScriptHarness h;
  bSuppressScriptErrors = true;
  bool result = true;
  EXPECT_EQ(printed([] { return checkTroopId(-1); }, result), "");
  EXPECT_FALSE(result);
  EXPECT_FALSE(gScriptErrorFlag);
}

}  // namespace
