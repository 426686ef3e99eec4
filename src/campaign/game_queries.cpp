// The game's quest and info page counts and the party query.
#include "campaign/game_queries.h"

#include "campaign/game.h"
#include "script/hook_scripts.h"
#include "script/text_registers.h"

int32_t gConversationPartyId = 0;

// Without a game the count is 0, which leaves no valid id.
int32_t gameQuestCount() { return gGame != nullptr ? static_cast<int32_t>(gGame->quests.size()) : 0; }
int32_t gameInfoPageCount() { return gGame != nullptr ? static_cast<int32_t>(gGame->infoPages.size()) : 0; }
bool isPartyInUse(int32_t id) { return gGame != nullptr && gGame->partyExists(id); }

EngineString gameDateText(int32_t hours) {
  // The result string is shared, so text left by an earlier script must go first. For 50 hours the
  // hook gets 2 and 50.
  gTriggerResultString.clear();
  runHookScript(kHookGetDateText, hours / 24, hours);
  return EngineString::copy(gTriggerResultString);
}
