#include "net/mission_messages.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <mutex>

#include "base/position.h"
#include "mission/prop_messages.h"
#include "net/messages_agents.h"
#include "net/messages_objects.h"
#include "net/messages_players.h"
#include "net/messages_script.h"
#include "net/net_message.h"
#include "net/network_services.h"

// The mission's message kinds that have their builders: agent spawns (5),
// missile launches (6), item spawns and removals (7, 17), division leaders
// (57), order announcements (40: ints player, kind, count, entries), the
// clear (41), a prop use reply (42: object), a player's agent (50: player,
// agent), the sounds (20, 21, 52: agent, sound, listener flag and expiry
// class as ints, position and pitch as floats; 20's prop form: object,
// sound, flags), the agent's lock timer (59), an agent's value (51: ints
// agent, value kind; float the factor), the scene prop messages (43, 45,
// 46, 48) and particle bursts (47, to the players in its radius).
namespace {

// Kind 5: the fields Agent::writeSpawnMessage lays out (ints: agent, player,
// troop, team, group, seed, ten item kinds, horse item kind, horse, rider,
// grid cell x, y, z, not alive; floats: position, yaw).
bool buildSpawnedAgent(const MissionMessageFields& f, NetMessage& message) {
  constexpr int32_t kSpawnInts = 23;
  if (f.intCount < kSpawnInts || f.floatCount < 4) return false;
  AgentSpawnBlock b;
  int32_t n = 1;
  b.player = static_cast<int32_t>(f.ints[n++]);
  b.troop = static_cast<int32_t>(f.ints[n++]);
  b.team = static_cast<int32_t>(f.ints[n++]);
  b.group = static_cast<int32_t>(f.ints[n++]);
  b.spawnSeed = static_cast<uint32_t>(f.ints[n++]);
  for (int32_t& k : b.itemKinds) k = static_cast<int32_t>(f.ints[n++]);
  b.horseItemKind = static_cast<int32_t>(f.ints[n++]);
  b.horseAgent = static_cast<int32_t>(f.ints[n++]);
  b.riderAgent = static_cast<int32_t>(f.ints[n++]);
  for (int32_t& c : b.gridCell) c = static_cast<int32_t>(f.ints[n++]);
  b.alive = f.ints[n] == 0;
  b.position = Vector3{f.floats[0], f.floats[1], f.floats[2]};
  b.yaw = f.floats[3];
  buildAgentSpawned(message, static_cast<int32_t>(f.ints[0]), b);
  return true;
}

// Kind 6: ints missile, shooter, ammunition kind and word, weapon kind and
// word; floats position, direction, speed.
bool buildLaunchedMissile(const MissionMessageFields& f, NetMessage& message) {
  if (f.intCount < 6 || f.floatCount < 7) return false;
  MissileBlock b;
  b.position = Vector3{f.floats[0], f.floats[1], f.floats[2]};
  b.direction = Vector3{f.floats[3], f.floats[4], f.floats[5]};
  b.speed = f.floats[6];
  b.shooterAgent = static_cast<int32_t>(f.ints[1]);
  b.missileItemKind = static_cast<int32_t>(f.ints[2]);
  b.missileItemWord = static_cast<uint32_t>(f.ints[3]);
  b.weaponItemKind = static_cast<int32_t>(f.ints[4]);
  b.weaponItemWord = static_cast<uint32_t>(f.ints[5]);
  buildMissileLaunched(message, static_cast<int32_t>(f.ints[0]), b);
  return true;
}

// Kind 7: ints object, parent, kind, kind id, variation, prunable; floats
// the frame's rows s, f, u, o (three each).
bool buildSpawnedItem(const MissionMessageFields& f, NetMessage& message) {
  if (f.intCount < 6 || f.floatCount < 12) return false;
  MissionObjectBlock b;
  b.objectKind = static_cast<int32_t>(f.ints[2]);
  b.kindId = static_cast<int32_t>(f.ints[3]);
  b.variation = static_cast<int32_t>(f.ints[4]);
  b.prunable = f.ints[5] != 0;
  b.frame.rot.s = Vector3{f.floats[0], f.floats[1], f.floats[2]};
  b.frame.rot.f = Vector3{f.floats[3], f.floats[4], f.floats[5]};
  b.frame.rot.u = Vector3{f.floats[6], f.floats[7], f.floats[8]};
  b.frame.o.set(f.floats[9], f.floats[10], f.floats[11]);
  buildItemSpawned(message, static_cast<int32_t>(f.ints[0]), static_cast<int32_t>(f.ints[1]), b);
  return true;
}

// The twelve floats from first on as a frame: side, forward and up rows,
// then the origin (mission/prop_messages.h).
Position frameFromFloats(const MissionMessageFields& f, size_t first) {
  Position p = gIdentityFrame;
  p.rot.s = Vector3{f.floats[first], f.floats[first + 1], f.floats[first + 2]};
  p.rot.f = Vector3{f.floats[first + 3], f.floats[first + 4], f.floats[first + 5]};
  p.rot.u = Vector3{f.floats[first + 6], f.floats[first + 7], f.floats[first + 8]};
  p.o.set(f.floats[first + 9], f.floats[first + 10], f.floats[first + 11]);
  return p;
}

// The scene prop messages of mission/prop_messages.h: 43 animate, 45 stop,
// 46 position, 48 agent update. False for any other kind.
bool buildPropMessage(const MissionMessageFields& f, NetMessage& message) {
  constexpr int32_t kFrameFloats = kFrameFloatCount;
  const auto instance = static_cast<int32_t>(f.ints[0]);
  switch (f.kind) {
    case kPropAnimateKind:
      if (f.intCount < 2 || f.floatCount < kFrameFloats + 2) return false;
      buildPropAnimate(message, instance, frameFromFloats(f, 0), f.floats[kFrameFloats], f.ints[1] != 0,
                       f.floats[kFrameFloats + 1]);
      return true;
    case kPropStopAnimatingKind:
      if (f.intCount < 1) return false;
      buildPropStopAnimating(message, instance);
      return true;
    case kPropPositionKind:
      if (f.intCount < 1 || f.floatCount < kFrameFloats) return false;
      buildPropPosition(message, instance, frameFromFloats(f, 0));
      return true;
    case kPropAgentUpdateKind:
      if (f.intCount < 2 || f.floatCount < kFrameFloats + 1) return false;
      buildPropAgentUpdate(message, instance, static_cast<int32_t>(f.ints[1]), frameFromFloats(f, 0),
                           f.floats[kFrameFloats]);
      return true;
    default:
      return false;
  }
}

// Kind 47: ints particle system; floats the frame's rows s, f, u, o (three
// each) and the strength.
bool buildBurst(const MissionMessageFields& f, NetMessage& message) {
  if (f.intCount < 1 || f.floatCount < 13) return false;
  buildParticleBurst(message, static_cast<int32_t>(f.ints[0]), frameFromFloats(f, 0), f.floats[12]);
  return true;
}

// Kind 13: ints agent, killer, kill-feed class, death mode, detail flag,
// three cells, death action, headshot part; floats the vector of mode 1
// (velocity) or mode 3 (headshot direction).
bool buildKilledAgent(const MissionMessageFields& f, NetMessage& message) {
  if (f.intCount < 10 || f.floatCount < 3) return false;
  AgentKilledFields k;
  k.agent = static_cast<int32_t>(f.ints[0]);
  k.killer = static_cast<int32_t>(f.ints[1]);
  k.killFeedClass = static_cast<int32_t>(f.ints[2]);
  k.blowKind = static_cast<int32_t>(f.ints[3]);
  k.detail = f.ints[4] != 0;
  for (int32_t i = 0; i < 3; ++i) k.details[i] = static_cast<int32_t>(f.ints[static_cast<size_t>(5 + i)]);
  k.value = static_cast<int32_t>(f.ints[8]);
  k.smallValue = static_cast<int32_t>(f.ints[9]);
  k.position = Vector3{f.floats[0], f.floats[1], f.floats[2]};
  buildAgentKilled(message, k);
  return true;
}

// Kind 28: ints attacker, victim, damage type; floats the two offsets, the
// push direction and the damage.
bool buildBlood(const MissionMessageFields& f, NetMessage& message) {
  if (f.intCount < 3 || f.floatCount < 10) return false;
  BloodEffectFields b;
  b.attacker = static_cast<int32_t>(f.ints[0]);
  b.victim = static_cast<int32_t>(f.ints[1]);
  b.damageType = static_cast<int32_t>(f.ints[2]);
  b.positions[0] = Vector3{f.floats[0], f.floats[1], f.floats[2]};
  b.positions[1] = Vector3{f.floats[3], f.floats[4], f.floats[5]};
  b.push = Vector3{f.floats[6], f.floats[7], f.floats[8]};
  b.damage = f.floats[9];
  buildBloodEffect(message, b);
  return true;
}

// The blow messages: 13 agent killed, 22 impulse (floats x, y, z), 28 blood,
// 49 blow landed (no payload). False for any other kind.
bool buildBlowMessage(const MissionMessageFields& f, NetMessage& message) {
  constexpr int32_t kAgentKilledKind = 13;
  constexpr int32_t kAgentImpulseKind = 22;
  constexpr int32_t kBloodEffectKind = 28;
  constexpr int32_t kBlowLandedKind = 49;
  switch (f.kind) {
    case kAgentKilledKind: return buildKilledAgent(f, message);
    case kAgentImpulseKind:
      if (f.floatCount < 3) return false;
      buildAgentImpulse(message, Vector3{f.floats[0], f.floats[1], f.floats[2]});
      return true;
    case kBloodEffectKind: return buildBlood(f, message);
    case kBlowLandedKind: buildBlowLanded(message); return true;
    default: return false;
  }
}

}  // namespace

bool buildMissionMessage(const MissionMessageFields& fields, NetMessage& message) {
  constexpr int32_t kAgentSpawnedKind = 5;
  constexpr int32_t kMissileLaunchedKind = 6;
  constexpr int32_t kItemSpawnedKind = 7;
  constexpr int32_t kParticleBurstKind = 47;
  constexpr int32_t kItemRemovedKind = 17;
  constexpr int32_t kDivisionAgentKind = 57;
  constexpr int32_t kOrderAnnouncedKind = 40;
  constexpr int32_t kContentClearedKind = 41;
  constexpr int32_t kPropUseReplyKind = 42;
  constexpr int32_t kPlayerAgentSetKind = 50;
  constexpr int32_t kAgentValueKind = 51;
  switch (fields.kind) {
    case kAgentSpawnedKind:
      return buildSpawnedAgent(fields, message);
    case kMissileLaunchedKind:
      return buildLaunchedMissile(fields, message);
    case kItemSpawnedKind:
      return buildSpawnedItem(fields, message);
    case kParticleBurstKind:
      return buildBurst(fields, message);
    case kItemRemovedKind:
      if (fields.intCount < 1) return false;
      buildItemRemoved(message, static_cast<int32_t>(fields.ints[0]));
      return true;
    case kOrderAnnouncedKind: {
      // ints: player, kind, count, then the entries.
      if (fields.intCount < 3) return false;
      const int32_t count = static_cast<int32_t>(std::clamp<int64_t>(fields.ints[2], 0, fields.intCount - 3));
      std::array<int32_t, MissionMessageFields::kMaxValues> entries{};
      for (int32_t i = 0; i < count; ++i) entries[static_cast<size_t>(i)] = static_cast<int32_t>(fields.ints[static_cast<size_t>(3 + i)]);
      buildOrderAnnounced(message, static_cast<int32_t>(fields.ints[0]), static_cast<int32_t>(fields.ints[1]),
                          entries.data(), count);
      return true;
    }
    case kContentClearedKind:
      buildClearMissilesAndItems(message);
      return true;
    case kPropUseReplyKind:
      if (fields.intCount < 1) return false;
      buildPropUseReply(message, static_cast<int32_t>(fields.ints[0]));
      return true;
    case kPlayerAgentSetKind:
      if (fields.intCount < 2) return false;
      buildPlayerAgentSet(message, static_cast<int32_t>(fields.ints[0]), static_cast<int32_t>(fields.ints[1]));
      return true;
    case kAgentValueKind:
      if (fields.intCount < 2 || fields.floatCount < 1) return false;
      buildAgentValue(message, static_cast<int32_t>(fields.ints[0]), static_cast<int32_t>(fields.ints[1]),
                      fields.floats[0]);
      return true;
    case kDivisionAgentKind:
      if (fields.intCount < 2) return false;
      buildDivisionAgent(message, static_cast<int32_t>(fields.ints[0]), static_cast<int32_t>(fields.ints[1]));
      return true;
    default:
      break;
  }
  if (buildBlowMessage(fields, message)) return true;
  if (buildPropMessage(fields, message)) return true;
  constexpr int32_t kPlaySoundKind = 20;
  constexpr int32_t kAgentPlaySoundKind = 21;
  constexpr int32_t kAgentPlaySoundFlaggedKind = 52;
  constexpr int32_t kAgentTimerKind = 59;
  constexpr int32_t kAgentKickKind = 58;
  if (fields.kind == kAgentKickKind && fields.intCount >= 1) {
    buildAgentKick(message, static_cast<int32_t>(fields.ints[0]));
    return true;
  }
  if (fields.kind == kAgentTimerKind && fields.floatCount >= 1) {
    buildAgentTimer(message, fields.floats[0]);
    return true;
  }
  // The prop form of kind 20: ints object, sound, flags and no floats.
  if (fields.kind == kPlaySoundKind && fields.intCount == 3 && fields.floatCount == 0) {
    buildPropPlaySound(message, static_cast<int32_t>(fields.ints[0]), static_cast<int32_t>(fields.ints[1]),
                       static_cast<int32_t>(fields.ints[2]));
    return true;
  }
  const bool sound = fields.kind == kPlaySoundKind || fields.kind == kAgentPlaySoundKind ||
                     fields.kind == kAgentPlaySoundFlaggedKind;
  if (sound && fields.intCount >= 4 && fields.floatCount >= 4) {
    SoundFields f;
    f.sound = static_cast<int32_t>(fields.ints[1]);
    f.listenerMadeIt = fields.ints[2] != 0;
    f.expiryClass = static_cast<uint32_t>(fields.ints[3]);
    f.position = Vector3{fields.floats[0], fields.floats[1], fields.floats[2]};
    f.pitch = fields.floats[3];
    const int32_t agent = static_cast<int32_t>(fields.ints[0]);
    if (fields.kind == kPlaySoundKind) {
      buildPlaySound(message, f);
    } else if (fields.kind == kAgentPlaySoundKind) {
      buildAgentPlaySound(message, agent, f);
    } else {
      buildAgentPlaySoundFlagged(message, agent, f);
    }
    return true;
  }
  return false;
}

void sendMissionMessage(const MissionMessageFields& fields) {
  NetMessage message;
  if (!buildMissionMessage(fields, message)) return;
  if (fields.audience == MissionAudience::kAll) {
    sendToAllReadyPlayers(message);
    return;
  }
  if (fields.audience == MissionAudience::kInRadius) {
    sendToPlayersInRadius(message, fields.center.data(), fields.radius);
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  if (fields.slot < 0 || static_cast<size_t>(fields.slot) >= gNetServer.players.size()) return;
  NetPlayer& player = gNetServer.players[static_cast<size_t>(fields.slot)];
  if (fields.audience == MissionAudience::kOneIfReady) {
    player.queueIfReady(message);
  } else {
    player.queueUnlessDisconnecting(message);
  }
}

void writeAgentReplicatedField(int32_t agent, int32_t field, int32_t value, bool mark) {
  if (mark) {
    updateReplicatedValue(gNetServer.agentTable, agent, field, value, false);
  } else {
    setReplicatedValue(gNetServer.agentTable, agent, field, value);
  }
}

void resetAgentReplicatedFields(int32_t agent) {
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  ReplicationTable& table = gNetServer.agentTable;
  if (agent < 0 || table.fieldsPerSlot <= 0) return;
  const int64_t first = int64_t{agent} * table.fieldsPerSlot;
  for (int32_t field = 0; field < table.fieldsPerSlot; ++field) {
    const int64_t cell = first + field;
    if (cell >= static_cast<int64_t>(table.cells.size())) break;
    ReplicationCell& c = table.cells[static_cast<size_t>(cell)];
    c = ReplicationCell{};
    c.value = replicatedDefault(table, static_cast<int32_t>(cell));
  }
}

void installMissionMessageSending() {
  setMissionMessageSink(&sendMissionMessage);
  setAgentFieldSink(&writeAgentReplicatedField);
  setAgentFieldsResetSink(&resetAgentReplicatedFields);
}
