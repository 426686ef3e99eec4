// What the id checks ask of the game object beyond the fields of
// campaign/game.h: the quest and info page counts and the party pool; and
// the party of the conversation.
#pragma once

#include <cstdint>

#include "base/engine_string.h"

int32_t gameQuestCount();
int32_t gameInfoPageCount();
// True when the game exists, 0 <= id < the party pool's id bound, the id has
// a pool slot and that party is in use.
bool isPartyInUse(int32_t id);

// The date text of a number of game hours: the result text that hook 19
// (game_get_date_text) leaves when run with (hours / 24, hours); empty when
// the module has no such script.
EngineString gameDateText(int32_t hours);

// The party the player deals with in a conversation, which the party
// conditions read. Nothing on the server sets it: it keeps its start value.
extern int32_t gConversationPartyId;
