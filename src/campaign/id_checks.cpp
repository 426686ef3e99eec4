/*
 * Guards script operands by testing an id against the live game and reporting a script error on
 * refusal. Factions, troops, scenes, quests and info pages need only a range test against their
 * count, which is 0 without a game. Parties need a pool lookup, since an id below the bound may
 * belong to a removed party.
 */
#include "campaign/id_checks.h"

#include "campaign/game.h"
#include "campaign/game_queries.h"
#include "script/script_error.h"
#include "script/validators.h"

bool checkPartyId(int32_t id) { return checkedParty(id) != nullptr; }

Party* checkedParty(int32_t id) {
  if (gGame != nullptr) {
    if (Party* p = gGame->party(id)) return p;
  }
  reportScriptError("Invalid Party ID: %d", id);
  return nullptr;
}

bool checkFactionId(int32_t id) {
  return checkIdBelow(id, gGame != nullptr ? gGame->numFactions() : 0, "Invalid Faction ID: %d");
}

bool checkTroopId(int32_t id) {
  return checkIdBelow(id, gGame != nullptr ? gGame->numTroops() : 0, "Invalid Troop ID: %d");
}

bool checkSceneId(int32_t id) {
  return checkIdBelow(id, gGame != nullptr ? gGame->numScenes() : 0, "Invalid Scene ID: %d");
}

bool checkQuestId(int32_t id) {
  return checkIdBelow(id, gGame != nullptr ? gameQuestCount() : 0, "Invalid Quest ID: %d");
}

bool checkInfoPageId(int32_t id) {
  return checkIdBelow(id, gGame != nullptr ? gameInfoPageCount() : 0, "Invalid Info_page ID: %d");
}
