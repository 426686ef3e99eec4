// The campaign messages that party stack changes queue for the clients. The
// campaign decides whether a change is sent (queuePartyMessage: only while
// the program is the network server, gNetworkMode 5, and only for a party
// without the not-replicated flag 0x8000); the network layer, above this
// one, builds and queues the messages through the sink it installs at
// start-up (installCampaignMessageSending, net/campaign_messages.h). Tests
// install a recorder of their own as the sink.
#pragma once

#include <cstdint>

class Party;

// Sub-kinds of the party group of the campaign update message.
enum class PartyMessage : int32_t {
  kFlags = 2,          // flags low word, high word
  kFaction = 3,        // faction
  kName = 4,           // - (the party's name)
  kAddMembers = 6,     // troop, count, prisoner (0/1), wounded
  kPrependStack = 7,   // troop, count
  kClearMembers = 8,   // -
  kStackWounded = 9,   // stack index, wounded
  kStackCount = 10,    // stack index, count
  kReorderStacks = 11, // -
  kRemoveStack = 12,   // stack index
  kSwapStacks = 13,    // stack index a, stack index b
};

struct PartyMessageFields {
  PartyMessage kind = PartyMessage::kAddMembers;
  int32_t party = -1;
  int32_t a = 0;
  int32_t b = 0;
  int32_t c = 0;
  int32_t d = 0;
};

using PartyMessageSink = void (*)(const PartyMessageFields&);

// Installs the sink (nullptr: messages go nowhere); returns the previous one.
PartyMessageSink setPartyMessageSink(PartyMessageSink sink);

// The gate: whether messages about the party go out (the network server, a
// replicated party, a sink installed).
bool partyMessagesGo(const Party& party);

// Hands the message to the sink when the gate lets it through.
void queuePartyMessage(const Party& party, PartyMessage kind, int32_t a = 0, int32_t b = 0, int32_t c = 0,
                       int32_t d = 0);

// The party's 64-bit flags word as its flags update (low word, high word).
void queuePartyFlagsMessage(const Party& party);

// Campaign changes that every client mirrors whatever the party's flags:
// parties created, removed, attached, detached, joining or leaving a map
// event, map events created and ended. The network layer builds them when the replication of the campaign
// lands; until then they go nowhere.
enum class CampaignEventMessage : int32_t {
  kPartyCreated = 0,   // party (its whole state)
  kPartyRemoved = 1,
  kPartyLeftEvent = 2,
  kPartyAttached = 14,  // party, host
  kPartyDetached = 15,
  kMapEventCreated = 100,
  kMapEventEnded = 101,
  kPartyJoinedEvent = 102,  // party, map event
};
void queueCampaignEventMessage(CampaignEventMessage kind, int32_t a, int32_t b = 0);
