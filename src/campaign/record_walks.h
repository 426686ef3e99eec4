// Walks over the campaign's records for the script loops: the ids of the
// parties in use, in the party pool's slot order.
#pragma once

#include <cstdint>

// The party pool's id bound (its next new id); 0 without a game.
int32_t partyIdBound();
// The first party id in use, or partyIdBound() when none is.
int32_t firstPartyInUse();
// The party id in use after id, or partyIdBound() when none is.
int32_t nextPartyInUse(int32_t id);
