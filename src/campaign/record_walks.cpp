/*
 * Forwards script loops to the current game's party pool; without a game, start equals bound, so
 * loops end immediately.
 */
#include "campaign/record_walks.h"

#include "campaign/game.h"

int32_t partyIdBound() { return gGame != nullptr ? gGame->parties.nextNewId() : 0; }

int32_t firstPartyInUse() { return gGame != nullptr ? gGame->parties.firstUsedId() : 0; }

int32_t nextPartyInUse(int32_t id) {
  if (gGame == nullptr) return 0;
  // Advances the local copy of id in place.
  gGame->parties.nextUsedId(id);
  return id;
}
