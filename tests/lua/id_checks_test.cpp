// Id checks of record operands and their messages, in the empty world: one
// table for the checks of every layer (this layer links all of them).
#include <gtest/gtest.h>

#include "campaign/id_checks.h"
#include "lua/id_checks.h"
#include "mission/id_checks.h"
#include "module/id_checks.h"
#include "net/id_checks.h"
#include "script/script_harness.h"

namespace {

TEST(IdChecks, MessagesOfRefusedIds) {
  ScriptHarness h;
  ScriptHarness::expectRefused({
      // module records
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
      // game records
      {checkPartyId, 0, "Invalid Party ID: 0"},
      {checkFactionId, 0, "Invalid Faction ID: 0"},
      {checkTroopId, 3, "Invalid Troop ID: 3"},
      {checkSceneId, 0, "Invalid Scene ID: 0"},
      {checkQuestId, 0, "Invalid Quest ID: 0"},
      {checkInfoPageId, 0, "Invalid Info_page ID: 0"},
      // mission
      {checkPropInstanceId, 0, "Invalid Scene_prop Instance ID: 0"},
      {checkAgentId, 0, "Invalid Agent ID: 0"},
      {checkTeamId, 2, "Invalid Team ID: 2"},
      {checkTeamId, -1, "Invalid Team ID: -1"},
      {checkMissileId, 0, "Invalid Missile ID: 0"},
      // players and groups
      {checkGroupId, 0, "Invalid Group ID: 0"},
      {checkGroupId, -1, "Invalid Group ID: -1"},
      {checkPlayerId, 0, "Invalid Player ID: 0"},
      // Lua stack
      {checkLuaStackIndex, 0, "invalid stack index: 0"},
      {checkLuaStackIndex, 1, "invalid stack index: 1"},
  });
}

}  // namespace
