// The campaign updates (message kind 24) that the campaign sends as it
// changes, each queued to every ready player. The party messages that
// follow a party's troops and settings (flags, faction, name, stacks) go
// only for a replicated party (no flag 0x8000); creation, removal,
// attachment, map events and the players' parties go for every party.
// installCampaignMessageSending connects the senders to the campaign's two
// sinks (campaign/campaign_messages.h); the start-up calls it once.
#pragma once

#include <cstdint>

enum class CampaignEventMessage : int32_t;
struct PartyMessageFields;

void sendPartyFlags(int32_t party, uint64_t flags);
void sendPartyFaction(int32_t party, int32_t faction);
// The party's current name.
void sendPartyName(int32_t party);
void sendPartyAddMembers(int32_t party, int32_t troop, int32_t count, bool prisoner, int32_t wounded);
void sendPartyPrependStack(int32_t party, int32_t troop, int32_t count);
void sendPartyClearMembers(int32_t party);
void sendPartyStackWounded(int32_t party, int32_t stackIndex, int32_t wounded);
void sendPartyStackCount(int32_t party, int32_t stackIndex, int32_t count);
void sendPartyReorderStacks(int32_t party);
void sendPartyRemoveStack(int32_t party, int32_t stackIndex);
void sendPartySwapStacks(int32_t party, int32_t a, int32_t b);

// Routes one campaign party message to its sender above.
void sendPartyMessage(const PartyMessageFields& message);
// Party created (its whole state), removed, attached (a to host b),
// detached, joining (b) or leaving a map event, map event created (its
// state) and ended.
void sendCampaignEvent(CampaignEventMessage kind, int32_t a, int32_t b);
void installCampaignMessageSending();

// Gives the player of the slot its campaign party: the old party goes back
// to the AI (owner -1, control mode 1), the new one (when it exists) is
// owned by the player (control mode 2 for the server's own player, else
// 0); the server's own player also makes it the game's main party (0 when
// negative). Every ready player is told. Takes the network lock.
void setPlayerParty(int32_t slot, int32_t party);
