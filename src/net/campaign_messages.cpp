#include "net/campaign_messages.h"

#include "campaign/campaign_messages.h"

// The builders and the queueing of these messages come with the campaign
// replication messages; until then the senders queue nothing.
void sendPartyAddMembers(int32_t, int32_t, int32_t, bool, int32_t) {}
void sendPartyPrependStack(int32_t, int32_t, int32_t) {}
void sendPartyClearMembers(int32_t) {}
void sendPartyStackWounded(int32_t, int32_t, int32_t) {}
void sendPartyStackCount(int32_t, int32_t, int32_t) {}
void sendPartyReorderStacks(int32_t) {}
void sendPartyRemoveStack(int32_t, int32_t) {}

void sendPartyMessage(const PartyMessageFields& m) {
  switch (m.kind) {
    case PartyMessage::kAddMembers: sendPartyAddMembers(m.party, m.a, m.b, m.c != 0, m.d); break;
    case PartyMessage::kPrependStack: sendPartyPrependStack(m.party, m.a, m.b); break;
    case PartyMessage::kClearMembers: sendPartyClearMembers(m.party); break;
    case PartyMessage::kStackWounded: sendPartyStackWounded(m.party, m.a, m.b); break;
    case PartyMessage::kStackCount: sendPartyStackCount(m.party, m.a, m.b); break;
    case PartyMessage::kReorderStacks: sendPartyReorderStacks(m.party); break;
    case PartyMessage::kRemoveStack: sendPartyRemoveStack(m.party, m.a); break;
    // The name and faction messages have no builder before the campaign
    // replication messages land.
    case PartyMessage::kFlags:
    case PartyMessage::kFaction:
    case PartyMessage::kName:
    case PartyMessage::kSwapStacks: break;
  }
}

void installCampaignMessageSending() { setPartyMessageSink(&sendPartyMessage); }
