#include "net/mission_messages.h"

#include <mutex>

#include "net/messages_agents.h"
#include "net/net_message.h"
#include "net/network_services.h"

// The mission's message kinds that have their builders: the sounds (20,
// 21, 52: agent, sound, listener flag and expiry class as ints, position
// and pitch as floats) and the agent's lock timer (59). The others come
// with the agent, item and prop replication messages.
bool buildMissionMessage(const MissionMessageFields& fields, NetMessage& message) {
  constexpr int32_t kPlaySoundKind = 20;
  constexpr int32_t kAgentPlaySoundKind = 21;
  constexpr int32_t kAgentPlaySoundFlaggedKind = 52;
  constexpr int32_t kAgentTimerKind = 59;
  if (fields.kind == kAgentTimerKind && fields.floatCount >= 1) {
    buildAgentTimer(message, fields.floats[0]);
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
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  if (fields.slot < 0 || static_cast<size_t>(fields.slot) >= gNetServer.players.size()) return;
  NetPlayer& player = gNetServer.players[static_cast<size_t>(fields.slot)];
  if (fields.audience == MissionAudience::kOneIfReady) {
    player.queueIfReady(message);
  } else {
    player.queueUnlessDisconnecting(message);
  }
}

void installMissionMessageSending() { setMissionMessageSink(&sendMissionMessage); }
