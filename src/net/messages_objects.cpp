/*
 * Packs the server's updates on missiles, items, scene props and particle bursts into bit fields.
 * A builder with fields fills a local BitStream through a FieldWriter in an inner scope, which
 * closes before wire::finish copies the stream into the message. The two block templates add to a
 * writer that is already running, so the same code serves the public block writers and the full
 * messages. Fields carry no tags, so a changed width or order shifts whatever follows and the
 * reader must change with it.
 */
#include "net/messages_objects.h"

#include "net/bit_stream.h"
#include "net/messages_common.h"
#include "net/network_services.h"

namespace {

constexpr int32_t kKindMissileLaunched = 6;
constexpr int32_t kKindItemSpawned = 7;
constexpr int32_t kKindItemRemoved = 17;
constexpr int32_t kObjectKindPlaySound = 20;
constexpr int32_t kKindClearMissilesAndItems = 41;
constexpr int32_t kKindPropUseReply = 42;
constexpr int32_t kKindPropAnimate = 43;
constexpr int32_t kKindPropStopAnimating = 45;
constexpr int32_t kKindPropPosition = 46;
constexpr int32_t kKindParticleBurst = 47;
constexpr int32_t kKindPropAgentUpdate = 48;

// Serves the three messages whose whole payload is one 14-bit number; the kind alone tells them
// apart. The number goes as it is, so 0 to 16383 fit and none has no code.
void buildInstanceOnly(NetMessage& message, int32_t kind, int32_t instance) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    s.writeInt(instance, 14);
  }
  wire::finish(message, kind, stream);
}

template <class W>
void writeMissileFields(W& s, const MissileBlock& b) {
  const int32_t itemKindBits = gNetworkManager.itemKindBits;
  wire::pos17(s, b.position);
  // The components of a unit vector lie from -1 to 1; the offset keeps them positive, about 2 to
  // 402 steps, within the 511 that 9 bits hold.
  s.writePosition(b.direction, 9, 0.005f, -1.01f);
  wire::rounded(s, b.speed, 0.05f, 12);
  wire::id(s, b.shooterAgent, 10);
  wire::id(s, b.missileItemKind, itemKindBits);
  s.writeInt(static_cast<int32_t>(b.missileItemWord), 32);
  wire::id(s, b.weaponItemKind, itemKindBits);
  s.writeInt(static_cast<int32_t>(b.weaponItemWord), 32);
}

template <class W>
void writeMissionObjectFields(W& s, const MissionObjectBlock& b) {
  wire::id(s, b.objectKind, 4);
  // Unlike the object kind above, the kind id gets no + 1, so it has no code for none.
  s.writeInt(b.kindId, gNetworkManager.scenePropBits);
  s.writeInt(b.variation, 32);
  s.writeInt(b.prunable ? 1 : 0, 32);
  wire::frame(s, b.frame);
}

}  // namespace

void writeMissileBlock(BitStream& s, const MissileBlock& b) {
  BitStream::FieldWriter w(s);
  writeMissileFields(w, b);
}

void writeMissionObjectBlock(BitStream& s, const MissionObjectBlock& b) {
  BitStream::FieldWriter w(s);
  writeMissionObjectFields(w, b);
}

void buildMissileLaunched(NetMessage& message, int32_t missile, const MissileBlock& block) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    s.writeInt(missile, 10);
    writeMissileFields(s, block);
  }
  wire::finish(message, kKindMissileLaunched, stream);
}

void buildItemSpawned(NetMessage& message, int32_t object, int32_t parent,
                      const MissionObjectBlock& block) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    s.writeInt(object, 14);
    s.writeInt(0, 10);
    // Any negative parent counts as not attached: a lone 0 goes out and the 14 id bits are left
    // away. Parent 5 gives a 1 and then 5.
    s.writeInt(parent >= 0 ? 1 : 0, 1);
    if (parent >= 0) s.writeInt(parent, 14);
    writeMissionObjectFields(s, block);
  }
  wire::finish(message, kKindItemSpawned, stream);
}

void buildItemRemoved(NetMessage& message, int32_t object) {
  buildInstanceOnly(message, kKindItemRemoved, object);
}

void buildPropPlaySound(NetMessage& message, int32_t object, int32_t sound, int32_t flags) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    s.writeInt(1, 1);
    s.writeInt(object, 14);
    s.writeInt(sound, gNetworkManager.soundBits);
    s.writeInt(flags, 12);
  }
  wire::finish(message, kObjectKindPlaySound, stream);
}

void buildClearMissilesAndItems(NetMessage& message) {
  wire::finish(message, kKindClearMissilesAndItems, BitStream());
}

void buildPropUseReply(NetMessage& message, int32_t instance) {
  buildInstanceOnly(message, kKindPropUseReply, instance);
}

void buildPropAnimate(NetMessage& message, int32_t instance, const Position& target,
                      float duration, bool hasStart, float startTime) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    s.writeInt(instance, 14);
    wire::frame(s, target);
    wire::rounded(s, duration, 0.01f, 17);
    s.writeInt(hasStart ? 1 : 0, 1);
    // The added 3000 lets times down to -3000 go as unsigned steps: 12.5 becomes 301250, and 20
    // bits reach 7485.75.
    if (hasStart) wire::roundedPlus(s, startTime, 3000.0f, 0.01f, 20);
  }
  wire::finish(message, kKindPropAnimate, stream);
}

void buildPropStopAnimating(NetMessage& message, int32_t instance) {
  buildInstanceOnly(message, kKindPropStopAnimating, instance);
}

void buildPropPosition(NetMessage& message, int32_t instance, const Position& frame) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    s.writeInt(instance, 14);
    wire::frame(s, frame);
  }
  wire::finish(message, kKindPropPosition, stream);
}

void buildParticleBurst(NetMessage& message, int32_t system, const Position& frame,
                        float strength) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    s.writeInt(system, 14);
    wire::frame(s, frame);
    wire::rounded(s, strength, 0.01f, 17);
    message.expiryClass = NetMessage::kExpireAfterFirstSend;
  }
  wire::finish(message, kKindParticleBurst, stream);
}

void buildPropAgentUpdate(NetMessage& message, int32_t instance, int32_t agent,
                          const Position& frame, float hitPoints) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    s.writeInt(instance, 14);
    wire::id(s, agent, 10);
    wire::frame(s, frame);
    // NaN fails the comparisons and becomes 0, as do values a billion or more from zero, which
    // keeps the cast to int32_t within its defined range.
    const float truncated = hitPoints > -1.0e9f && hitPoints < 1.0e9f ? hitPoints : 0.0f;
    // The cast drops the fraction, so 75.9 goes as 1075 and -0.5 as 1000. The 14 bits cover hit
    // points from -1000 to 15383.
    s.writeInt(static_cast<int32_t>(truncated) + 1000, 14);
    s.writeInt(1, 1);
  }
  wire::finish(message, kKindPropAgentUpdate, stream);
}
