// Empty-world forms of the game's quest, info page and party queries.
#include "campaign/game_queries.h"

int32_t gameQuestCount() { return 0; }
int32_t gameInfoPageCount() { return 0; }
bool isPartyInUse(int32_t) { return false; }
