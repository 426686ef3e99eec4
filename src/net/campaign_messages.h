// The party messages of the campaign update (message kind 24, group 0) that
// the campaign's stack changes send. Each is one function that queues its
// message to every ready player; they queue nothing until the campaign
// message builders exist. installCampaignMessageSending connects them to the
// campaign's sink (campaign/campaign_messages.h); the start-up calls it once.
#pragma once

#include <cstdint>

struct PartyMessageFields;

void sendPartyAddMembers(int32_t party, int32_t troop, int32_t count, bool prisoner, int32_t wounded);
void sendPartyPrependStack(int32_t party, int32_t troop, int32_t count);
void sendPartyClearMembers(int32_t party);
void sendPartyStackWounded(int32_t party, int32_t stackIndex, int32_t wounded);
void sendPartyStackCount(int32_t party, int32_t stackIndex, int32_t count);
void sendPartyReorderStacks(int32_t party);
void sendPartyRemoveStack(int32_t party, int32_t stackIndex);

// Routes one campaign party message to its sender above.
void sendPartyMessage(const PartyMessageFields& message);
void installCampaignMessageSending();
