// Id checks of operands that name the game's records and parties; each
// reports its own script error when it refuses (every id is refused while
// there is no game).
#pragma once

#include <cstdint>

class Party;

bool checkPartyId(int32_t id);
// checkPartyId that hands back the party it accepted (nullptr after the
// message), so that a row looks the id up once.
Party* checkedParty(int32_t id);
bool checkFactionId(int32_t id);
bool checkTroopId(int32_t id);
bool checkSceneId(int32_t id);
bool checkQuestId(int32_t id);
bool checkInfoPageId(int32_t id);
