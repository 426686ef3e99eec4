// Server messages about agents: spawns, kills, sounds, blows and their
// effects, values, divisions and timers. Agent ids travel as id + 1 in 10
// bits. The spawn block's writer belongs to the agent record; until that
// record exists its fields come in as plain values.
#pragma once

#include <cstdint>

#include "base/vector.h"
#include "net/net_message.h"

class BitStream;

struct AgentSpawnBlock {
  int32_t player = -1;
  int32_t troop = -1;
  int32_t team = -1;
  int32_t group = -1;
  uint32_t spawnSeed = 0;
  int32_t itemKinds[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int32_t horseItemKind = -1;
  int32_t horseAgent = -1;
  int32_t riderAgent = -1;
  Vector3 position = {0.0f, 0.0f, 0.0f};
  float yaw = 0.0f;
  int32_t gridCell[3] = {0, 0, 0};
  bool alive = true;
};

// The agent spawn block:
//   player + 1 (playerBits) | troop + 1 (troopBits) | team + 1 (teamBits)
//   | group + 1 (playerBits) | spawn seed (32) | item kinds of slots 0..9,
//   each + 1 (itemKindBits) | horse item kind + 1 (itemKindBits)
//   | horse agent + 1 (10) | rider agent + 1 (10) | position pos17
//   | r(yaw + 4, 0.01, 10) | grid cell x, y, z each + 3 (7) | not alive (1)
void writeAgentSpawnBlock(BitStream& s, const AgentSpawnBlock& block);

// kind 5 ServerMessage::agentSpawned: agent + 1 (10) | agent spawn block
void buildAgentSpawned(NetMessage& message, int32_t agent, const AgentSpawnBlock& block);

struct AgentKilledFields {
  int32_t agent = -1;
  int32_t killer = -1;
  int32_t killFeedClass = 0;
  int32_t blowKind = 0;
  bool detail = false;
  int32_t details[3] = {0, 0, 0};
  Vector3 position = {0.0f, 0.0f, 0.0f};
  int32_t value = -1;
  int32_t smallValue = 0;
};

// kind 13 ServerMessage::agentKilled
//   agent + 1 (10) | killer + 1 (10) | kill-feed class (5) | blow kind (2)
//   | detail flag (1) | [flag: three values + 3 (7 each)]
//   | blow kind 1: position pos11; 2: value + 1 (9);
//     3: small value (6), position pos11, value + 1 (9); 0: nothing
void buildAgentKilled(NetMessage& message, const AgentKilledFields& fields);

struct SoundFields {
  int32_t sound = 0;
  bool listenerMadeIt = false;
  Vector3 position = {0.0f, 0.0f, 0.0f};
  float pitch = 1.0f;
  uint32_t expiryClass = 0;
};

// kind 20 ServerMessage::playSound
//   [bCanObjectsMakeSound: variant 0 (1)] | sound (soundBits)
//   | listener flag (12) | position pos15 | pitch5 = r(p + 0.1, 0.08, 5)
void buildPlaySound(NetMessage& message, const SoundFields& fields);
// kind 21 ServerMessage::agentPlaySound
//   agent + 1 (10) | sound (soundBits) | listener flag (12) | position pos15
//   | pitch5
void buildAgentPlaySound(NetMessage& message, int32_t agent, const SoundFields& fields);
// kind 52 ServerMessage::agentPlaySoundFlagged: the fields of kind 21
void buildAgentPlaySoundFlagged(NetMessage& message, int32_t agent, const SoundFields& fields);

// kind 22 ServerMessage::agentImpulse (expiry class 1)
//   x, y, z each trunc((v + 100) / 0.05) (12)
void buildAgentImpulse(NetMessage& message, const Vector3& impulse);

struct BloodEffectFields {
  int32_t attacker = -1;
  int32_t victim = -1;
  Vector3 positions[2] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
  Vector3 push = {0.0f, 0.0f, 0.0f};
  float damage = 0.0f;
  int32_t damageType = 0;
};

// kind 28 ServerMessage::bloodEffect (expiry class 4)
//   attacker + 1 (10) | victim + 1 (10) | two positions, each component
//   trunc((v + 10) / 0.02) (10) | push direction (writeDirection, offset
//   -1.02, step 0.01: 17) | r(damage, 0.25, 12) | damage type (2)
void buildBloodEffect(NetMessage& message, const BloodEffectFields& fields);

// kind 49 ServerMessage::blowLanded: no payload
void buildBlowLanded(NetMessage& message);
// kind 51 ServerMessage::agentValue: agent + 1 (10) | selector (2) | r(value, 0.01, 10)
void buildAgentValue(NetMessage& message, int32_t agent, int32_t selector, float value);
// kind 57 ServerMessage::divisionAgent: division (7) | leader + 1 (10)
void buildDivisionAgent(NetMessage& message, int32_t division, int32_t leader);
// kind 58 ServerMessage::agentKick: agent + 1 (10)
void buildAgentKick(NetMessage& message, int32_t agent);
// kind 59 ServerMessage::agentTimer: r(seconds, 0.01, 8)
void buildAgentTimer(NetMessage& message, float seconds);
// kind 24 ExtensionEvent::agentHitEffect
//   variant 1 (1) | group 5 (4) | agent + 1 (10) | value (6) | position pos11
void buildAgentHitEffect(NetMessage& message, int32_t agent, int32_t value,
                         const Vector3& position);
