#include "net/mission_messages.h"

#include <mutex>

#include "net/net_message.h"
#include "net/network_services.h"

// The mission's message kinds get their builders with the agent, item and
// prop replication messages; until then no kind has one.
bool buildMissionMessage(const MissionMessageFields&, NetMessage&) { return false; }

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
