// Server messages about missiles, items and scene props. The missile and
// mission object blocks' writers belong to those records; until the records
// exist their fields come in as plain values.
#pragma once

#include <cstdint>

#include "base/position.h"
#include "base/vector.h"
#include "net/net_message.h"

class BitStream;

struct MissileBlock {
  Vector3 position = {0.0f, 0.0f, 0.0f};
  Vector3 direction = {0.0f, 0.0f, 0.0f};
  float speed = 0.0f;
  int32_t shooterAgent = -1;
  int32_t missileItemKind = -1;
  uint32_t missileItemWord = 0;
  int32_t weaponItemKind = -1;
  uint32_t weaponItemWord = 0;
};

// The missile block:
//   position pos17 | direction x, y, z each trunc((d + 1.01) / 0.005) (9)
//   | r(speed, 0.05, 12) | shooter agent + 1 (10)
//   | missile item kind + 1 (itemKindBits) | its second word (32)
//   | weapon item kind + 1 (itemKindBits) | its second word (32)
void writeMissileBlock(BitStream& s, const MissileBlock& block);

struct MissionObjectBlock {
  int32_t objectKind = -1;
  int32_t kindId = 0;
  int32_t variation = 0;
  bool prunable = false;
  Position frame = gIdentityFrame;
};

// The mission object block:
//   object kind + 1 (4) | kind id (scenePropBits) | variation (32)
//   | prunable (32: 0 or 1) | frame (99)
void writeMissionObjectBlock(BitStream& s, const MissionObjectBlock& block);

// kind 6 ServerMessage::missileLaunched: missile id (10, not + 1) | missile block
void buildMissileLaunched(NetMessage& message, int32_t missile, const MissileBlock& block);
// kind 7 ServerMessage::itemSpawned
//   object id (14) | 0 (10) | attached (1) | [attached: parent id (14)]
//   | mission object block
// parent -1: not attached.
void buildItemSpawned(NetMessage& message, int32_t object, int32_t parent,
                      const MissionObjectBlock& block);
// kind 17 ServerMessage::itemRemoved: object id (14)
void buildItemRemoved(NetMessage& message, int32_t object);
// kind 20 ServerMessage::propPlaySound
//   variant 1 (1) | object id (14) | sound (soundBits) | sound flags (12)
void buildPropPlaySound(NetMessage& message, int32_t object, int32_t sound, int32_t flags);
// kind 41 ServerMessage::clearMissilesAndItems: no payload
void buildClearMissilesAndItems(NetMessage& message);
// kind 42 ServerMessage::propUseReply: instance (14)
void buildPropUseReply(NetMessage& message, int32_t instance);
// kind 43 ServerMessage::propAnimate
//   instance (14) | target frame (99) | r(duration, 0.01, 17) | start flag (1)
//   | [flag: r(start time + 3000, 0.01, 20)]
void buildPropAnimate(NetMessage& message, int32_t instance, const Position& target,
                      float duration, bool hasStart, float startTime);
// kind 45 ServerMessage::propStopAnimating: instance (14)
void buildPropStopAnimating(NetMessage& message, int32_t instance);
// kind 46 ServerMessage::propPosition: instance (14) | frame (99)
void buildPropPosition(NetMessage& message, int32_t instance, const Position& frame);
// kind 47 ServerMessage::particleBurst (expiry class 4)
//   particle system (14) | frame (99) | r(strength, 0.01, 17)
void buildParticleBurst(NetMessage& message, int32_t system, const Position& frame,
                        float strength);
// kind 48 ServerMessage::propAgentUpdate
//   instance (14) | agent + 1 (10) | frame (99) | trunc(hit points) + 1000
//   (14) | 1 (1)
void buildPropAgentUpdate(NetMessage& message, int32_t instance, int32_t agent,
                          const Position& frame, float hitPoints);
