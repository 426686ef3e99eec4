#include "net/messages_campaign.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>

#include "campaign/campaign_ids.h"
#include "campaign/map_event.h"
#include "campaign/party.h"
#include "net/bit_stream.h"
#include "net/messages_common.h"
#include "net/network_services.h"

namespace {

constexpr int32_t kKindCampaignUpdate = 24;
constexpr int32_t kCampaignGroupParties = 0;
constexpr int32_t kCampaignGroupEvents = 1;
constexpr float kCampaignMapOffset = -500.0f;
constexpr float kCampaignMapStep = 0.01f;
// The head and every fixed field of a party state message, in bits, with
// room for the widest field widths (a bound, not the exact length).
constexpr int32_t kPartyStateFixedBits = 9 + kCampaignIdBits + 16 + 1 + 16 + 34 + 11 + 32 + 32 + 64 + 32;

void campaignHead(BitStream::FieldWriter& w, int32_t group, int32_t subKind) {
  w.writeInt(1, 1);
  w.writeInt(group, 4);
  w.writeInt(subKind, 4);
}

// The byte length a text travels with under a limit: texts not shorter than
// the limit are cut to limit - 1 bytes.
int32_t sentLength(const EngineString& text, int32_t limit) {
  return std::min(static_cast<int32_t>(text.length()), limit - 1);
}

constexpr int32_t kCampaignStackBits = 9;
constexpr int32_t kCampaignCountBits = 17;

// Head, party + 1, then the given (value, width) fields.
struct CampaignField {
  int32_t value;
  int32_t bits;
};
void buildCampaignFields(NetMessage& message, int32_t group, int32_t subKind, int32_t id,
                         std::initializer_list<CampaignField> fields) {
  BitStream s;
  {
    BitStream::FieldWriter w(s);
    campaignHead(w, group, subKind);
    w.writeInt(id + 1, kCampaignIdBits);
    for (const CampaignField& f : fields) w.writeInt(f.value, f.bits);
  }
  wire::finish(message, kKindCampaignUpdate, s);
}

// At most 128 bits of fields, least significant bit first as the bit
// stream writes them, kept in two words: a short message's fields without a
// stream of their own and the copy out of it.
class ShortFieldRun {
 public:
  // The low n bits of value, n 1 to 32; at most 128 bits in all.
  void put(uint32_t value, int32_t n) {
    const uint64_t bits = (uint64_t{value} << (64 - n)) >> (64 - n);
    const int32_t shift = count_ & 63;
    words_[count_ >> 6] |= bits << shift;
    if (shift + n > 64) words_[(count_ >> 6) + 1] |= bits >> (64 - shift);
    count_ += n;
  }
  // Into a message that holds nothing yet the payload's first 16 bytes are
  // the two words (the payload is little-endian bits, as the words are);
  // after earlier bits they are appended through a stream.
  bool finish(NetMessage& message, int32_t kind) const {
    static_assert(std::endian::native == std::endian::little);
    static_assert(sizeof words_ <= sizeof message.payload);
    if (message.writeCursor != 0 || message.bitLength != 0) {
      BitStream s;
      s.assignBits(reinterpret_cast<const uint8_t*>(words_), count_);
      return wire::finish(message, kind, s);
    }
    message.kind = static_cast<uint16_t>(kind);
    std::memcpy(message.payload, words_, sizeof words_);
    message.bitLength = count_;
    message.writeCursor = count_;
    return true;
  }

 private:
  uint64_t words_[2] = {0, 0};
  int32_t count_ = 0;
};

void writeMapEventFields(BitStream::FieldWriter& w, const MapEvent& event) {
  w.writeInt(event.eventState & 1, 1);
  w.writeMapPosition(event.position, kCampaignMapStep, kCampaignMapOffset);
  w.writeInt(event.attackerId + 1, kCampaignIdBits);
  w.writeInt(event.defenderId + 1, kCampaignIdBits);
}

}  // namespace

void writePartyState(BitStream& s, const Party& party) {
  const NetworkManager& m = gNetworkManager;
  // Room for the two texts; the name keeps what it can, the id string
  // gets the rest.
  const int32_t room = (NetMessage::kPayloadBits - kPartyStateFixedBits) / 8;
  const int32_t nameBytes = std::min(sentLength(party.name, 256), room);
  const int32_t idBytes = std::min(sentLength(party.idString, 256), room - nameBytes);
  s.writeString(party.name, nameBytes + 1);
  s.writeInt(party.customName != 0 ? 1 : 0, 1);
  s.writeString(party.idString, idBytes + 1);
  BitStream::FieldWriter w(s);
  w.writeMapPosition(party.position2(), kCampaignMapStep, kCampaignMapOffset);
  w.writeQuantizedFloat(11, 0.005f, party.heading, 0.0f);
  w.writeInt(party.faction, m.factionBits);
  w.writeInt(party.templateId, m.partyTemplateBits);
  w.writeInt(static_cast<int32_t>(static_cast<uint32_t>(party.flags)), 32);
  w.writeInt(static_cast<int32_t>(static_cast<uint32_t>(party.flags >> 32)), 32);
  w.writeInt(party.ownerPlayer + 1, m.playerBits);
}

void writeMapEventState(BitStream& s, const MapEvent& event) {
  BitStream::FieldWriter w(s);
  writeMapEventFields(w, event);
}

void buildPartyState(NetMessage& message, int32_t partyId, const Party& party) {
  BitStream s;
  {
    BitStream::FieldWriter w(s);
    campaignHead(w, kCampaignGroupParties, 0);
    w.writeInt(partyId + 1, kCampaignIdBits);
  }
  writePartyState(s, party);
  wire::finish(message, kKindCampaignUpdate, s);
}

void buildCampaignTime(NetMessage& message, uint64_t time) {
  BitStream s;
  {
    BitStream::FieldWriter w(s);
    campaignHead(w, kCampaignGroupParties, 5);
    w.writeTime64(time);
  }
  wire::finish(message, kKindCampaignUpdate, s);
}

void buildPartyAddMembers(NetMessage& message, int32_t partyId, int32_t troop, int32_t count,
                          bool prisoner, int32_t wounded) {
  // The join state sends one of these per stack: its at most 93 bits are
  // gathered in two words and copied into the payload at once.
  ShortFieldRun run;
  run.put(1 | (kCampaignGroupParties << 1) | (6 << 5), 9);
  run.put(static_cast<uint32_t>(partyId + 1), kCampaignIdBits);
  run.put(static_cast<uint32_t>(troop + 1), gNetworkManager.troopBits);
  run.put(static_cast<uint32_t>(count), kCampaignCountBits);
  run.put(prisoner ? 1 : 0, 1);
  run.put(static_cast<uint32_t>(wounded), kCampaignCountBits);
  run.finish(message, kKindCampaignUpdate);
}

void buildPartyAttached(NetMessage& message, int32_t partyId, int32_t hostId) {
  BitStream s;
  {
    BitStream::FieldWriter w(s);
    campaignHead(w, kCampaignGroupParties, 14);
    w.writeInt(partyId + 1, kCampaignIdBits);
    w.writeInt(hostId + 1, kCampaignIdBits);
  }
  wire::finish(message, kKindCampaignUpdate, s);
}

void buildMapEventState(NetMessage& message, int32_t eventId, const MapEvent& event) {
  BitStream s;
  {
    BitStream::FieldWriter w(s);
    campaignHead(w, kCampaignGroupEvents, 0);
    wire::id(w, eventId, kCampaignIdBits);
    writeMapEventFields(w, event);
  }
  wire::finish(message, kKindCampaignUpdate, s);
}

void buildPartyRemoved(NetMessage& message, int32_t partyId) {
  buildCampaignFields(message, kCampaignGroupParties, 1, partyId, {});
}

void buildPartyFlags(NetMessage& message, int32_t partyId, uint64_t flags) {
  buildCampaignFields(message, kCampaignGroupParties, 2, partyId,
                      {{static_cast<int32_t>(static_cast<uint32_t>(flags)), 32},
                       {static_cast<int32_t>(static_cast<uint32_t>(flags >> 32)), 32}});
}

void buildPartyFaction(NetMessage& message, int32_t partyId, int32_t faction) {
  buildCampaignFields(message, kCampaignGroupParties, 3, partyId, {{faction, gNetworkManager.factionBits}});
}

void buildPartyName(NetMessage& message, int32_t partyId, const EngineString& name) {
  BitStream s;
  {
    BitStream::FieldWriter w(s);
    campaignHead(w, kCampaignGroupParties, 4);
    w.writeInt(partyId + 1, kCampaignIdBits);
  }
  s.writeString(name, 256);
  wire::finish(message, kKindCampaignUpdate, s);
}

void buildPartyPrependStack(NetMessage& message, int32_t partyId, int32_t troop, int32_t count) {
  buildCampaignFields(message, kCampaignGroupParties, 7, partyId,
                      {{troop + 1, gNetworkManager.troopBits}, {count, kCampaignCountBits}});
}

void buildPartyClearMembers(NetMessage& message, int32_t partyId) {
  buildCampaignFields(message, kCampaignGroupParties, 8, partyId, {});
}

void buildPartyStackWounded(NetMessage& message, int32_t partyId, int32_t stackIndex, int32_t wounded) {
  buildCampaignFields(message, kCampaignGroupParties, 9, partyId,
                      {{stackIndex, kCampaignStackBits}, {wounded, kCampaignCountBits}});
}

void buildPartyStackCount(NetMessage& message, int32_t partyId, int32_t stackIndex, int32_t count) {
  buildCampaignFields(message, kCampaignGroupParties, 10, partyId,
                      {{stackIndex, kCampaignStackBits}, {count, kCampaignCountBits}});
}

void buildPartyReorderStacks(NetMessage& message, int32_t partyId) {
  buildCampaignFields(message, kCampaignGroupParties, 11, partyId, {});
}

void buildPartyRemoveStack(NetMessage& message, int32_t partyId, int32_t stackIndex) {
  buildCampaignFields(message, kCampaignGroupParties, 12, partyId, {{stackIndex, kCampaignStackBits}});
}

void buildPartySwapStacks(NetMessage& message, int32_t partyId, int32_t a, int32_t b) {
  buildCampaignFields(message, kCampaignGroupParties, 13, partyId,
                      {{a, kCampaignStackBits}, {b, kCampaignStackBits}});
}

void buildPartyDetached(NetMessage& message, int32_t partyId) {
  buildCampaignFields(message, kCampaignGroupParties, 15, partyId, {});
}

void buildMapEventRemoved(NetMessage& message, int32_t eventId) {
  buildCampaignFields(message, kCampaignGroupEvents, 1, eventId, {});
}

void buildPartyMapEvent(NetMessage& message, int32_t partyId, int32_t eventId) {
  buildCampaignFields(message, kCampaignGroupEvents, 2, partyId, {{eventId + 1, kCampaignIdBits}});
}

void buildPlayerParty(NetMessage& message, int32_t player, int32_t partyId) {
  BitStream s;
  {
    BitStream::FieldWriter w(s);
    campaignHead(w, kCampaignGroupEvents, 3);
    w.writeInt(player + 1, gNetworkManager.playerBits);
    w.writeInt(partyId + 1, kCampaignIdBits);
  }
  wire::finish(message, kKindCampaignUpdate, s);
}
