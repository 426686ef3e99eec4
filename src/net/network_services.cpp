// Empty-world forms of the network services: no socket, no thread, nobody
// to send to.
#include "net/network_services.h"

#include <algorithm>
#include <utility>

#include "base/clocks.h"
#include "platform/clock.h"
#include "platform/init_order.h"
#include "platform/process.h"
#include "settings/config.h"

NetServer gNetServer TOLVARK_INIT_ORDER(kInitNetServer);
NetHost gNetHost TOLVARK_INIT_ORDER(kInitNetworkManager);
NetworkManager gNetworkManager TOLVARK_INIT_ORDER(kInitNetworkManager);
std::recursive_mutex gNetworkLock TOLVARK_INIT_ORDER(kInitNetworkManager);
int32_t gNetworkFrame = 0;

void NetServer::resetPlayers() {
  players.clear();
  players.resize(static_cast<size_t>(std::max(iNumPlayersLimit, 1)));
  numConnectingOrConnected = 0;
  numConnected = 0;
}

void NetServer::setDefaultName() {
  if (!serverName.empty()) return;
  EngineString name;
  name.appendFormat("Server%d", platform::cRand() % 10000 + 1);
  setName(name);
}

void NetServer::setName(const EngineString& name) { serverName.assign(name); }

void NetServer::kickPlayer(int32_t) {}

void NetServer::shuffleMaps() {
  const uint32_t seed = static_cast<uint32_t>(platform::systemMillis());
  platform::cSrand(seed);
  for (size_t i = 1; i < mapList.size(); ++i) {
    std::swap(mapList[i], mapList[static_cast<size_t>(platform::cRand()) % (i + 1)]);
  }
  if (shuffleFactionsWithMaps != 0) {
    for (std::vector<int32_t>& list : factionLists) {
      platform::cSrand(seed);
      for (size_t i = 1; i < list.size(); ++i) {
        std::swap(list[i], list[static_cast<size_t>(platform::cRand()) % (i + 1)]);
      }
    }
  }
}

void NetHost::receiveClientPackets() {}
void NetHost::pruneExpiredPlayerEntries() {}

void NetHost::loadBanList() {
  // Nothing to read yet; only the next reload time moves on.
  const float now = static_cast<float>(gGameClocks[kServerClock]) / 100000.0f;
  banListReloadTime =
      now + 300.0f + 600.0f * static_cast<float>(platform::cRand() % 15817) / 15817.0f;
}

void NetHost::sendPlayerPackets() {}

void NetworkManager::shutdown() {}
void NetworkManager::updateTransferRates() {}

void resetNetworkState() {
  gNetServer = NetServer();
  gNetHost = NetHost();
  gNetworkManager = NetworkManager();
  gNetworkFrame = 0;
}

void initNetwork() {
  gNetHost.gamePort = static_cast<uint16_t>(iServerPort);
}

bool startNetworkServer() {
  gNetServer.resetPlayers();
  NetPlayer& own = gNetServer.players[0];
  own.state = NetPlayer::kConnected;
  own.name.assignCString("SERVER");
  return true;
}

void stopNetworkThreads() {}
void computeFieldBitWidths() {}

void handlePlayerLeave(int32_t player) {
  if (player < 0 || static_cast<size_t>(player) >= gNetServer.players.size()) return;
  gNetServer.players[static_cast<size_t>(player)] = NetPlayer();
}

void snapshotReplicatedFields() { ++gNetworkFrame; }
int32_t partyReplicationTableSize() { return 0; }
int32_t playerReplicationTableSize() { return 0; }
void dispatchUrlResponses() {}

void buildScriptEventString(NetMessage& message, int32_t, const EngineString&) {
  message = NetMessage();
}

void sendToAllReadyPlayers(const NetMessage&) {}

void broadcastGameRules(int32_t controlBlockDirection, int32_t ghostMode, int32_t combatSpeed,
                        int32_t flag4, int32_t flag5) {
  gNetworkManager.controlBlockDirection = controlBlockDirection;
  gNetworkManager.ghostMode = ghostMode;
  gNetworkManager.combatSpeed = combatSpeed;
  gNetworkManager.gameRuleFlag4 = static_cast<uint8_t>(flag4);
  gNetworkManager.gameRuleFlag5 = static_cast<uint8_t>(flag5);
}

EngineString ipv4ToText(const uint8_t address[4]) {
  EngineString text;
  text.appendFormat("%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
  return text;
}
