#include "net/mission_messages.h"

#include <mutex>

#include "net/messages_agents.h"
#include "net/net_message.h"
#include "net/network_services.h"

// The mission's message kinds that have their builders: the agent's lock
// timer (59). The others come with the agent, item and prop replication
// messages.
bool buildMissionMessage(const MissionMessageFields& fields, NetMessage& message) {
  constexpr int32_t kAgentTimerKind = 59;
  if (fields.kind == kAgentTimerKind && fields.floatCount >= 1) {
    buildAgentTimer(message, fields.floats[0]);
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
