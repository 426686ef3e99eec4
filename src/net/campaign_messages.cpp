#include "net/campaign_messages.h"

#include <mutex>

#include "campaign/campaign_messages.h"
#include "campaign/game.h"
#include "campaign/map_event.h"
#include "campaign/party.h"
#include "net/messages_campaign.h"
#include "net/network_services.h"

namespace {

// The party when it exists.
const Party* campaignParty(int32_t id) { return gGame == nullptr ? nullptr : gGame->parties.find(id); }

// Messages about a party's troops and settings go only for a party that
// is replicated; an unknown id is sent as given.
bool partyReplicated(int32_t id) {
  const Party* party = campaignParty(id);
  return party == nullptr || !party->isNotReplicated();
}

template <typename Build>
void sendReplicatedPartyUpdate(int32_t party, Build build) {
  if (!partyReplicated(party)) return;
  NetMessage message;
  build(message);
  sendToAllReadyPlayers(message);
}

template <typename Build>
void sendCampaignUpdate(Build build) {
  NetMessage message;
  build(message);
  sendToAllReadyPlayers(message);
}

}  // namespace

void sendPartyFlags(int32_t party, uint64_t flags) {
  sendReplicatedPartyUpdate(party, [&](NetMessage& m) { buildPartyFlags(m, party, flags); });
}

void sendPartyFaction(int32_t party, int32_t faction) {
  sendReplicatedPartyUpdate(party, [&](NetMessage& m) { buildPartyFaction(m, party, faction); });
}

void sendPartyName(int32_t party) {
  const Party* p = campaignParty(party);
  if (p == nullptr) return;
  sendReplicatedPartyUpdate(party, [&](NetMessage& m) { buildPartyName(m, party, p->name); });
}

void sendPartyAddMembers(int32_t party, int32_t troop, int32_t count, bool prisoner, int32_t wounded) {
  sendReplicatedPartyUpdate(party,
                            [&](NetMessage& m) { buildPartyAddMembers(m, party, troop, count, prisoner, wounded); });
}

void sendPartyPrependStack(int32_t party, int32_t troop, int32_t count) {
  sendReplicatedPartyUpdate(party, [&](NetMessage& m) { buildPartyPrependStack(m, party, troop, count); });
}

void sendPartyClearMembers(int32_t party) {
  sendReplicatedPartyUpdate(party, [&](NetMessage& m) { buildPartyClearMembers(m, party); });
}

void sendPartyStackWounded(int32_t party, int32_t stackIndex, int32_t wounded) {
  sendReplicatedPartyUpdate(party, [&](NetMessage& m) { buildPartyStackWounded(m, party, stackIndex, wounded); });
}

void sendPartyStackCount(int32_t party, int32_t stackIndex, int32_t count) {
  sendReplicatedPartyUpdate(party, [&](NetMessage& m) { buildPartyStackCount(m, party, stackIndex, count); });
}

void sendPartyReorderStacks(int32_t party) {
  sendReplicatedPartyUpdate(party, [&](NetMessage& m) { buildPartyReorderStacks(m, party); });
}

void sendPartyRemoveStack(int32_t party, int32_t stackIndex) {
  sendReplicatedPartyUpdate(party, [&](NetMessage& m) { buildPartyRemoveStack(m, party, stackIndex); });
}

void sendPartySwapStacks(int32_t party, int32_t a, int32_t b) {
  sendReplicatedPartyUpdate(party, [&](NetMessage& m) { buildPartySwapStacks(m, party, a, b); });
}

void sendPartyMessage(const PartyMessageFields& m) {
  switch (m.kind) {
    case PartyMessage::kFlags:
      sendPartyFlags(m.party, (static_cast<uint64_t>(static_cast<uint32_t>(m.b)) << 32) | static_cast<uint32_t>(m.a));
      break;
    case PartyMessage::kFaction: sendPartyFaction(m.party, m.a); break;
    case PartyMessage::kName: sendPartyName(m.party); break;
    case PartyMessage::kAddMembers: sendPartyAddMembers(m.party, m.a, m.b, m.c != 0, m.d); break;
    case PartyMessage::kPrependStack: sendPartyPrependStack(m.party, m.a, m.b); break;
    case PartyMessage::kClearMembers: sendPartyClearMembers(m.party); break;
    case PartyMessage::kStackWounded: sendPartyStackWounded(m.party, m.a, m.b); break;
    case PartyMessage::kStackCount: sendPartyStackCount(m.party, m.a, m.b); break;
    case PartyMessage::kReorderStacks: sendPartyReorderStacks(m.party); break;
    case PartyMessage::kRemoveStack: sendPartyRemoveStack(m.party, m.a); break;
    case PartyMessage::kSwapStacks: sendPartySwapStacks(m.party, m.a, m.b); break;
  }
}

void sendCampaignEvent(CampaignEventMessage kind, int32_t a, int32_t b) {
  switch (kind) {
    case CampaignEventMessage::kPartyCreated: {
      const Party* party = campaignParty(a);
      if (party != nullptr) sendCampaignUpdate([&](NetMessage& m) { buildPartyState(m, a, *party); });
      break;
    }
    case CampaignEventMessage::kPartyRemoved: sendCampaignUpdate([&](NetMessage& m) { buildPartyRemoved(m, a); }); break;
    case CampaignEventMessage::kPartyLeftEvent:
      sendCampaignUpdate([&](NetMessage& m) { buildPartyMapEvent(m, a, -1); });
      break;
    case CampaignEventMessage::kPartyAttached:
      sendCampaignUpdate([&](NetMessage& m) { buildPartyAttached(m, a, b); });
      break;
    case CampaignEventMessage::kPartyDetached:
      sendCampaignUpdate([&](NetMessage& m) { buildPartyDetached(m, a); });
      break;
    case CampaignEventMessage::kMapEventCreated:
      if (gGame != nullptr && a >= 0 && a < gGame->mapEvents.usedEnd() &&
          gGame->mapEvents.recordAt(a).state != PooledRecord::kFree) {
        sendCampaignUpdate([&](NetMessage& m) { buildMapEventState(m, a, gGame->mapEvents.recordAt(a)); });
      }
      break;
    case CampaignEventMessage::kMapEventEnded:
      sendCampaignUpdate([&](NetMessage& m) { buildMapEventRemoved(m, a); });
      break;
    case CampaignEventMessage::kPartyJoinedEvent:
      sendCampaignUpdate([&](NetMessage& m) { buildPartyMapEvent(m, a, b); });
      break;
  }
}

void installCampaignMessageSending() {
  setPartyMessageSink(&sendPartyMessage);
  setCampaignEventSink(&sendCampaignEvent);
}

void setPlayerParty(int32_t slot, int32_t party) {
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  if (slot < 0 || static_cast<size_t>(slot) >= gNetServer.players.size()) return;
  NetPlayer& player = gNetServer.players[static_cast<size_t>(slot)];
  Party* old = gGame == nullptr ? nullptr : gGame->parties.find(player.party);
  if (old != nullptr) {
    old->ownerPlayer = -1;
    old->controlMode = 1;
  }
  player.party = party;
  const bool serverPlayer = slot == gNetServer.localPlayerSlot;
  Party* now = gGame == nullptr ? nullptr : gGame->parties.find(party);
  if (now != nullptr) {
    now->ownerPlayer = slot;
    now->controlMode = serverPlayer ? 2 : 0;
  }
  if (serverPlayer && gGame != nullptr) gGame->mainPartyId = party < 0 ? 0 : party;
  sendCampaignUpdate([&](NetMessage& m) { buildPlayerParty(m, slot, party); });
}
