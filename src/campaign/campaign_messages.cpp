/*
 * Passes party changes and campaign events to two separately installed function pointers, and only
 * while the network mode is 5 and the matching pointer is set. Party messages, flags included,
 * share one gate that also drops unreplicated parties; event messages skip that test. Nothing is
 * stored here, so a message raised before its sink is installed is lost.
 */
#include "campaign/campaign_messages.h"

#include "campaign/game.h"
#include "campaign/party.h"

namespace {
PartyMessageSink gSink = nullptr;
CampaignEventSink gEventSink = nullptr;
}  // namespace

CampaignEventSink setCampaignEventSink(CampaignEventSink sink) {
  const CampaignEventSink previous = gEventSink;
  gEventSink = sink;
  return previous;
}

PartyMessageSink setPartyMessageSink(PartyMessageSink sink) {
  const PartyMessageSink previous = gSink;
  gSink = sink;
  return previous;
}

bool partyMessagesGo(const Party& party) { return gNetworkMode == 5 && !party.isNotReplicated() && gSink != nullptr; }

void queuePartyMessage(const Party& party, PartyMessage kind, int32_t a, int32_t b, int32_t c, int32_t d) {
  if (!partyMessagesGo(party)) return;
  gSink(PartyMessageFields{kind, party.id, a, b, c, d});
}

void queuePartyFlagsMessage(const Party& party) {
  // Going through uint32_t keeps each half's bit pattern: flags 0x180000000 travel as a =
  // -2147483648 and b = 1.
  queuePartyMessage(party, PartyMessage::kFlags, static_cast<int32_t>(static_cast<uint32_t>(party.flags)),
                    static_cast<int32_t>(static_cast<uint32_t>(party.flags >> 32)));
}

void queueCampaignEventMessage(CampaignEventMessage kind, int32_t a, int32_t b) {
  if (gNetworkMode == 5 && gEventSink != nullptr) gEventSink(kind, a, b);
}
