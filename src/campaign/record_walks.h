// Walks over the campaign's records for the script loops: the ids of the
// parties in use, in id order.
//
// Until the party pool is built these are their empty-world forms: no party
// is in use and the id bound is 0.
#pragma once

#include <cstdint>

// One past the highest party id the pool has given out.
int32_t partyIdBound();
// The first party id in use, or partyIdBound() when none is.
int32_t firstPartyInUse();
// The first party id in use after id, or partyIdBound() when none is.
int32_t nextPartyInUse(int32_t id);
