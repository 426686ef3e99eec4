#include "campaign/record_walks.h"

int32_t partyIdBound() { return 0; }
int32_t firstPartyInUse() { return partyIdBound(); }
int32_t nextPartyInUse(int32_t) { return partyIdBound(); }
