/*
 * Packs agent events into bit-exact network messages. Each builder with a payload writes its
 * fields through a FieldWriter on a local BitStream, lets the writer's scope end, and then has
 * wire::finish put the stream into the message under its kind number. The payload carries no field
 * names or lengths, so order and widths are the contract with the reader and must change on both
 * sides together. Two shared helpers keep the sound messages and the two spawn writers identical
 * in layout.
 */
#include "net/messages_agents.h"

#include "net/bit_stream.h"
#include "net/messages_common.h"
#include "net/network_services.h"
#include "settings/config.h"

namespace {

constexpr int32_t kKindAgentSpawned = 5;
constexpr int32_t kKindAgentKilled = 13;
constexpr int32_t kKindPlaySound = 20;
constexpr int32_t kKindAgentPlaySound = 21;
constexpr int32_t kKindAgentImpulse = 22;
constexpr int32_t kKindExtensionEvent = 24;
constexpr int32_t kKindBloodEffect = 28;
constexpr int32_t kKindBlowLanded = 49;
constexpr int32_t kKindAgentValue = 51;
constexpr int32_t kKindAgentPlaySoundFlagged = 52;
constexpr int32_t kKindDivisionAgent = 57;
constexpr int32_t kKindAgentKick = 58;
constexpr int32_t kKindAgentTimer = 59;

template <class W>
void writeSoundTail(W& s, const SoundFields& f) {
  s.writeInt(f.sound, gNetworkManager.soundBits);
  // The flag is 0 or 1 but takes 12 bits; narrowing it would shift the position and pitch that
  // follow.
  s.writeInt(f.listenerMadeIt ? 1 : 0, 12);
  wire::pos15(s, f.position);
  // Pitch is sent in steps of 0.08 after adding 0.1: 1.0 gives 1.1 / 0.08 = 13.75, which rounds to
  // 14.
  wire::pitch5(s, f.pitch);
}

void buildAgentSound(NetMessage& message, int32_t kind, int32_t agent, const SoundFields& f) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    wire::id(s, agent, 10);
    writeSoundTail(s, f);
    // Kept on the message itself; it adds no bits to the payload.
    message.expiryClass = f.expiryClass;
  }
  wire::finish(message, kind, stream);
}

// Works on a writer that is already open, so that buildAgentSpawned can put the agent id in front
// of the same block.
template <class W>
void writeAgentSpawnFields(W& s, const AgentSpawnBlock& b) {
  const NetworkManager& m = gNetworkManager;
  wire::id(s, b.player, m.playerBits);
  wire::id(s, b.troop, m.troopBits);
  wire::id(s, b.team, m.teamBits);
  wire::id(s, b.group, m.playerBits);
  // The cast only changes the type: all 32 bits of the seed are sent.
  s.writeInt(static_cast<int32_t>(b.spawnSeed), 32);
  // All ten slots are written, with -1 sent as 0, so no count is needed and the horse fields
  // always start at the same bit.
  for (int32_t kind : b.itemKinds) wire::id(s, kind, m.itemKindBits);
  wire::id(s, b.horseItemKind, m.itemKindBits);
  wire::id(s, b.horseAgent, 10);
  wire::id(s, b.riderAgent, 10);
  wire::pos17(s, b.position);
  // Adding 4 keeps yaws down to -4 from going negative: 1.5 is sent as 5.5 / 0.01 = 550. Ten bits
  // reach 1023, a yaw of 6.23.
  wire::roundedPlus(s, b.yaw, 4.0f, 0.01f, 10);
  // Seven bits with the offset of 3 hold cells from -3 to 124.
  for (int32_t c : b.gridCell) s.writeInt(c + 3, 7);
  // Inverted: 1 means not alive.
  s.writeInt(b.alive ? 0 : 1, 1);
}

}  // namespace

void writeAgentSpawnBlock(BitStream& s, const AgentSpawnBlock& b) {
  BitStream::FieldWriter w(s);
  writeAgentSpawnFields(w, b);
}

void buildAgentSpawned(NetMessage& message, int32_t agent, const AgentSpawnBlock& block) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    wire::id(s, agent, 10);
    writeAgentSpawnFields(s, block);
  }
  wire::finish(message, kKindAgentSpawned, stream);
}

// The layout varies: the detail flag and the two bits of blowKind tell the reader which fields
// follow, so blowKind must stay within 0 to 3. Kind 2 without detail takes 10 + 10 + 5 + 2 + 1 + 9
// = 37 bits; the details add 21.
void buildAgentKilled(NetMessage& message, const AgentKilledFields& f) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    wire::id(s, f.agent, 10);
    wire::id(s, f.killer, 10);
    s.writeInt(f.killFeedClass, 5);
    s.writeInt(f.blowKind, 2);
    s.writeInt(f.detail ? 1 : 0, 1);
    if (f.detail) {
      for (int32_t d : f.details) s.writeInt(d + 3, 7);
    }
    switch (f.blowKind) {
      case 1:
        wire::pos11(s, f.position);
        break;
      case 2:
        wire::id(s, f.value, 9);
        break;
      case 3:
        s.writeInt(f.smallValue, 6);
        wire::pos11(s, f.position);
        wire::id(s, f.value, 9);
        break;
      default:
        break;
    }
  }
  wire::finish(message, kKindAgentKilled, stream);
}

void buildPlaySound(NetMessage& message, const SoundFields& f) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    // The bit exists only under this setting, so a reader that assumes otherwise is one bit off
    // for every later field.
    if (bCanObjectsMakeSound) s.writeInt(0, 1);
    writeSoundTail(s, f);
    message.expiryClass = f.expiryClass;
  }
  wire::finish(message, kKindPlaySound, stream);
}

void buildAgentPlaySound(NetMessage& message, int32_t agent, const SoundFields& f) {
  buildAgentSound(message, kKindAgentPlaySound, agent, f);
}

void buildAgentPlaySoundFlagged(NetMessage& message, int32_t agent, const SoundFields& f) {
  buildAgentSound(message, kKindAgentPlaySoundFlagged, agent, f);
}

void buildAgentImpulse(NetMessage& message, const Vector3& impulse) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    // Twelve bits in steps of 0.05 from -100 cover components up to 104.75; zero is sent as 2000.
    s.writePosition(impulse, 12, 0.05f, -100.0f);
    message.expiryClass = NetMessage::kExpire600ms;
  }
  wire::finish(message, kKindAgentImpulse, stream);
}

void buildBloodEffect(NetMessage& message, const BloodEffectFields& f) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    wire::id(s, f.attacker, 10);
    wire::id(s, f.victim, 10);
    // Ten bits in steps of 0.02 from -10 reach only 10.46, so components must lie within that
    // range.
    for (const Vector3& p : f.positions) s.writePosition(p, 10, 0.02f, -10.0f);
    s.writeDirection(f.push, 0.01f, -1.02f);
    // Quarter steps: a damage of 30.1 is sent as 120 and reads back as 30.0. Twelve bits reach
    // 1023.75.
    wire::rounded(s, f.damage, 0.25f, 12);
    s.writeInt(f.damageType, 2);
    message.expiryClass = NetMessage::kExpireAfterFirstSend;
  }
  wire::finish(message, kKindBloodEffect, stream);
}

// The kind alone is the news, so an empty stream is passed.
void buildBlowLanded(NetMessage& message) { wire::finish(message, kKindBlowLanded, BitStream()); }

void buildAgentValue(NetMessage& message, int32_t agent, int32_t selector, float value) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    wire::id(s, agent, 10);
    // Two bits, so selectors run from 0 to 3.
    s.writeInt(selector, 2);
    // Hundredths in ten bits: 1.5 is sent as 150, and the largest value is 10.23.
    wire::rounded(s, value, 0.01f, 10);
  }
  wire::finish(message, kKindAgentValue, stream);
}

void buildDivisionAgent(NetMessage& message, int32_t division, int32_t leader) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    // Sent as it is, without the + 1 that the leader id gets, so a division must be 0 to 127.
    s.writeInt(division, 7);
    wire::id(s, leader, 10);
  }
  wire::finish(message, kKindDivisionAgent, stream);
}

void buildAgentKick(NetMessage& message, int32_t agent) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    wire::id(s, agent, 10);
  }
  wire::finish(message, kKindAgentKick, stream);
}

void buildAgentTimer(NetMessage& message, float seconds) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    // Eight bits of hundredths reach only 2.55 seconds.
    wire::rounded(s, seconds, 0.01f, 8);
  }
  wire::finish(message, kKindAgentTimer, stream);
}

void buildAgentHitEffect(NetMessage& message, int32_t agent, int32_t value,
                         const Vector3& position) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    s.writeInt(1, 1);
    // Campaign messages share kind 24 and the leading 1 bit but use groups 0 and 1, so group 5
    // tells this event apart. No sub-kind follows here, unlike in the campaign head.
    s.writeInt(5, 4);
    wire::id(s, agent, 10);
    // Six bits hold 0 to 63.
    s.writeInt(value, 6);
    wire::pos11(s, position);
  }
  wire::finish(message, kKindExtensionEvent, stream);
}
