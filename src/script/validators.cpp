#include "script/validators.h"

#include <cstdlib>
#include <string_view>

#include "base/engine_string.h"
#include "campaign/game.h"
#include "campaign/script_services.h"
#include "lua/lua_host.h"
#include "mission/script_services.h"
#include "module/module_services.h"
#include "module/script_services.h"
#include "net/network_services.h"
#include "scene/script_services.h"
#include "script/registers.h"
#include "script/script_error.h"
#include "settings/config.h"

namespace {

// 0 <= id < count; otherwise the message with the id.
bool checkBelow(int32_t id, int32_t count, const char* message) {
  if (id >= 0 && id < count) return true;
  reportScriptError(message, id);
  return false;
}

bool isConnectedPlayer(int32_t slot) {
  return slot >= 0 && static_cast<size_t>(slot) < gNetServer.players.size() &&
         gNetServer.players[static_cast<size_t>(slot)].state == NetPlayer::kConnected;
}

}  // namespace

bool checkRegisterId(int32_t id) {
  if (static_cast<uint32_t>(id) < static_cast<uint32_t>(kRegisterCount)) return true;
  reportScriptError("Invalid Register ID: %d", id);
  return false;
}

bool checkPartyId(int32_t id) {
  if (gGame != nullptr && isPartyInUse(id)) return true;
  reportScriptError("Invalid Party ID: %d", id);
  return false;
}

bool checkFactionId(int32_t id) {
  return checkBelow(id, gGame != nullptr ? gGame->numFactions : 0, "Invalid Faction ID: %d");
}

bool checkTroopId(int32_t id) {
  return checkBelow(id, gGame != nullptr ? gGame->numTroops : 0, "Invalid Troop ID: %d");
}

bool checkSceneId(int32_t id) {
  return checkBelow(id, gGame != nullptr ? gGame->numScenes : 0, "Invalid Scene ID: %d");
}

bool checkQuestId(int32_t id) {
  return checkBelow(id, gGame != nullptr ? gameQuestCount() : 0, "Invalid Quest ID: %d");
}

bool checkInfoPageId(int32_t id) {
  return checkBelow(id, gGame != nullptr ? gameInfoPageCount() : 0, "Invalid Info_page ID: %d");
}

bool checkSoundId(int32_t id) {
  if (id >= 0 && id < soundCount()) return true;
  if (bSound) reportScriptError("Invalid Sound ID: %d", id);
  return false;
}

bool checkTrackId(int32_t id) {
  if (id >= 0 && id < musicTrackCount()) return true;
  if (bMusic && bSound) reportScriptError("Invalid Track ID: %d", id);
  return false;
}

bool checkMapIconId(int32_t id) {
  return checkBelow(id, moduleMapIconCount(), "Invalid Map Icon ID: %d");
}

bool checkPartyTemplateId(int32_t id) {
  return checkBelow(id, modulePartyTemplateCount(), "Invalid Party Template ID: %d");
}

bool checkItemKindId(int32_t id) {
  return checkBelow(id, moduleItemKindCount(), "Invalid Item Kind ID: %d");
}

bool checkItemModifierId(int32_t id) {
  if (static_cast<uint32_t>(id) < 43u) return true;
  reportScriptError("Invalid Item Modifier ID: %d", id);
  return false;
}

bool checkScenePropId(int32_t id) {
  return checkBelow(id, moduleScenePropKindCount(), "Invalid Scene_prop ID: %d");
}

bool checkMenuId(int32_t id) { return checkBelow(id, moduleMenuCount(), "Invalid Menu ID: %d"); }

bool checkStringId(int32_t id, int32_t kindTag) {
  switch (kindTag) {
    case 3:
      return checkBelow(id, moduleStringCount(), "Invalid String ID: %d");
    case 22:
      return checkBelow(id, moduleQuickStringCount(), "Invalid Quick String ID: %d");
    case 0:
      return checkBelow(id, kRegisterCount, "Invalid String Register ID: %d");
    default:
      return true;
  }
}

bool checkMissionTemplateId(int32_t id) {
  return checkBelow(id, gNumMissionTemplates, "Invalid Mission Template ID: %d");
}

bool checkAnimationId(int32_t id) {
  return checkBelow(id, moduleActionCount(), "Invalid Animation ID: %d");
}

bool checkParticleSystemId(int32_t id) {
  return checkBelow(id, moduleParticleSystemCount(), "Invalid particle_system ID: %d");
}

bool checkPropInstanceId(int32_t id) {
  if (isMissionObjectSlotTaken(id)) return true;
  reportScriptError("Invalid Scene_prop Instance ID: %d", id);
  return false;
}

bool checkAgentId(int32_t id) {
  if (isAgentSlotTaken(id)) return true;
  reportScriptError("Invalid Agent ID: %d", id);
  return false;
}

bool checkGroupId(int32_t id) {
  if (id >= 0 && id < iNumPlayersLimit + 1) {
    const int32_t owner = groupOwnerPlayer(id);
    if (owner == iNumPlayersLimit || (owner >= 0 && isConnectedPlayer(owner))) return true;
  }
  reportScriptError("Invalid Group ID: %d", id);
  return false;
}

bool checkPlayerId(int32_t id) {
  if (id >= 0 && id < iNumPlayersLimit && isConnectedPlayer(id)) return true;
  reportScriptError("Invalid Player ID: %d", id);
  return false;
}

bool checkTeamId(int32_t id) {
  if (static_cast<uint32_t>(id) < 2u) return true;
  reportScriptError("Invalid Team ID: %d", id);
  return false;
}

bool checkSkinId(int32_t id) { return checkBelow(id, moduleSkinCount(), "Invalid Skin ID: %d"); }

bool checkMissileId(int32_t id) {
  if (isMissileSlotTaken(id)) return true;
  reportScriptError("Invalid Missile ID: %d", id);
  return false;
}

bool checkCompatibilityBreakAllowed() {
  if (bBreakTolvarkCompatibility) return true;
  reportScriptError("Operation requires bBreakTolvarkCompatibility=true in config");
  return false;
}

bool checkLuaStackIndex(int32_t index) {
  const int64_t magnitude = std::llabs(static_cast<int64_t>(index));
  if (index != 0 && magnitude <= gLuaHost.stackTop()) return true;
  reportScriptError("invalid stack index: %d", index);
  return false;
}

bool checkFilePath(EngineString& name) {
  if (name.view().find_first_of("<>:\"/\\|?*") != std::string_view::npos) {
    reportScriptError("invalid character in file path");
    return false;
  }
  name.trim();
  name.stripLeadingDots();
  name.trim();
  if (name.empty()) {
    reportScriptError("invalid empty file path");
    return false;
  }
  return true;
}
