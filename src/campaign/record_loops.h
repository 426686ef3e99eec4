// The script loop over the parties in use (try_for_parties): operand 1 takes
// each party id in id order.
#pragma once

#include <cstdint>

// Installs the loop for its opener (called once at start-up).
void installCampaignRecordLoops();
// The party loops open now in every running block (0 outside any).
int32_t openPartyLoopCount();
