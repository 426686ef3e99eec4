// The campaign updates: a ServerMessage kind 24
// whose head is variant 1 (1) | group (4) | sub-kind (4), followed by the
// fields below. Ids travel as id + 1 in 17 bits (0: none) unless stated.
// Widths named after gNetworkManager's fields are those
// computeFieldBitWidths set.
#pragma once

#include <cstdint>

#include "net/net_message.h"

class EngineString;

class BitStream;
class MapEvent;
class Party;

// Party state block:
//   name str(256) | custom name (1) | id string str(256)
//   | position x, y (17 each: trunc((v + 500) / 0.01))
//   | heading (11: r(heading, 0.005)) | faction (factionBits)
//   | template (partyTemplateBits) | flags low word (32) | flags high word
//   (32) | owner player + 1 (playerBits)
// The two texts share what the 510-byte payload leaves: when together they
// would not fit, the id string is cut first, then the name.
void writePartyState(BitStream& s, const Party& party);
// Map event state block:
//   battle bit: state & 1 (1) | position x, y (17 each, as above)
//   | attacker + 1 (17) | defender + 1 (17)
void writeMapEventState(BitStream& s, const MapEvent& event);

// group 0 sub-kind 0, party state: party + 1 (17) | party state block
void buildPartyState(NetMessage& message, int32_t partyId, const Party& party);
// group 0 sub-kind 5, campaign time: the time as writeTime64 (no id field)
void buildCampaignTime(NetMessage& message, uint64_t time);
// group 0 sub-kind 6, add members: party + 1 (17) | troop + 1 (troopBits)
//   | count (17) | prisoner (1) | wounded (17)
void buildPartyAddMembers(NetMessage& message, int32_t partyId, int32_t troop, int32_t count,
                          bool prisoner, int32_t wounded);
// group 0 sub-kind 14, attached: party + 1 (17) | host party + 1 (17)
void buildPartyAttached(NetMessage& message, int32_t partyId, int32_t hostId);
// group 1 sub-kind 0, map event state: map event + 1 (17) | map event state
// block
void buildMapEventState(NetMessage& message, int32_t eventId, const MapEvent& event);

// The updates the campaign sends as it changes (net/campaign_messages.h).
// Stack indices travel as they are, in 9 bits.
// group 0 sub-kind 1, party removed: party + 1 (17)
void buildPartyRemoved(NetMessage& message, int32_t partyId);
// group 0 sub-kind 2, party flags: party + 1 (17) | flags low word (32)
//   | flags high word (32)
void buildPartyFlags(NetMessage& message, int32_t partyId, uint64_t flags);
// group 0 sub-kind 3, party faction: party + 1 (17) | faction (factionBits)
void buildPartyFaction(NetMessage& message, int32_t partyId, int32_t faction);
// group 0 sub-kind 4, party name: party + 1 (17) | name str(256): a name of
//   256 bytes or more goes as its first 255
void buildPartyName(NetMessage& message, int32_t partyId, const EngineString& name);
// group 0 sub-kind 7, insert first stack: party + 1 (17)
//   | troop + 1 (troopBits) | count (17)
void buildPartyPrependStack(NetMessage& message, int32_t partyId, int32_t troop, int32_t count);
// group 0 sub-kind 8, clear members: party + 1 (17)
void buildPartyClearMembers(NetMessage& message, int32_t partyId);
// group 0 sub-kind 9, stack wounded: party + 1 (17) | stack (9)
//   | wounded (17)
void buildPartyStackWounded(NetMessage& message, int32_t partyId, int32_t stackIndex, int32_t wounded);
// group 0 sub-kind 10, stack count: party + 1 (17) | stack (9) | count (17)
void buildPartyStackCount(NetMessage& message, int32_t partyId, int32_t stackIndex, int32_t count);
// group 0 sub-kind 11, reorder stacks: party + 1 (17)
void buildPartyReorderStacks(NetMessage& message, int32_t partyId);
// group 0 sub-kind 12, remove stack: party + 1 (17) | stack (9)
void buildPartyRemoveStack(NetMessage& message, int32_t partyId, int32_t stackIndex);
// group 0 sub-kind 13, swap stacks: party + 1 (17) | stack a (9)
//   | stack b (9)
void buildPartySwapStacks(NetMessage& message, int32_t partyId, int32_t a, int32_t b);
// group 0 sub-kind 15, detached: party + 1 (17)
void buildPartyDetached(NetMessage& message, int32_t partyId);
// group 1 sub-kind 1, map event removed: map event + 1 (17)
void buildMapEventRemoved(NetMessage& message, int32_t eventId);
// group 1 sub-kind 2, party map event: party + 1 (17) | map event + 1 (17;
//   0: the party left its event)
void buildPartyMapEvent(NetMessage& message, int32_t partyId, int32_t eventId);
// group 1 sub-kind 3, player party: player + 1 (playerBits) | party + 1 (17)
void buildPlayerParty(NetMessage& message, int32_t player, int32_t partyId);
