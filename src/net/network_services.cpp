// The network's objects, the server object's operations, the field widths
// and the replication table's writers. The start, the threads and the
// shutdown are in network_threads.cpp.
#include "net/network_services.h"

#include <algorithm>
#include <utility>

#include "base/clocks.h"
#include "campaign/game.h"
#include "module/record_counts.h"
#include "net/messages_session.h"
#include "net/sockets.h"
#include "platform/clock.h"
#include "platform/init_order.h"
#include "platform/process.h"
#include "scene/sound_table.h"
#include "script/hook_scripts.h"
#include "script/text_registers.h"
#include "settings/config.h"

NetServer gNetServer TOLVARK_INIT_ORDER(kInitNetServer);
NetHost gNetHost TOLVARK_INIT_ORDER(kInitNetworkManager);
NetworkManager gNetworkManager TOLVARK_INIT_ORDER(kInitNetworkManager);
std::recursive_mutex gNetworkLock TOLVARK_INIT_ORDER(kInitNetworkManager);
int32_t gNetworkFrame = 0;

namespace {

void resetTeams(int32_t (&teams)[4][5], int32_t factionA, int32_t factionB) {
  for (int32_t t = 0; t < 4; ++t) {
    for (int32_t v = 0; v < 4; ++v) teams[t][v] = 0;
    teams[t][4] = -1;
  }
  teams[0][4] = factionA;
  teams[1][4] = factionB;
}

void clearTable(ReplicationTable& table) {
  table.values.clear();
  table.stamps.clear();
}

}  // namespace

void NetServer::resetPlayers() {
  players.clear();
  players.resize(static_cast<size_t>(std::max(iNumPlayersLimit, 1)));
  numConnectingOrConnected = 0;
  numConnected = 0;
  resetTeams(teams, -1, -1);
  clearTable(partyTable);
  clearTable(playerTable);
  clearTable(agentTable);
  gNetworkFrame = 65500;
  leaveQueue.clear();
  pendingBanKeys.clear();
  pendingBanTemporary.clear();
}

void NetServer::applyPendingMission() {
  clearTable(partyTable);
  clearTable(playerTable);
  clearTable(agentTable);
  resetTeams(teams, pendingFactions[0], pendingFactions[1]);
  currentMap = pendingScene;
  currentMissionTemplate = pendingMissionTemplate;
  missionSeed = pendingSeed;
  runHookScript(kHookGetSceneName, currentMap, 0);
  mapName.assign(gStringRegisters[0]);
  runHookScript(kHookGetMissionTemplateName, currentMissionTemplate, 0);
  gameTypeName.assign(gStringRegisters[0]);
  pendingMission = 0;
}

int32_t NetServer::newMissionSeed() {
  pendingSeed = platform::cRand();
  return pendingSeed;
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

void NetworkManager::lock() { gNetworkLock.lock(); }
void NetworkManager::unlock() { gNetworkLock.unlock(); }

void NetworkManager::serveStatusClients() {}

void NetworkManager::updateTransferRates() { updateTransferRatesAt(queryAppTimer(kAppTimerAppTime)); }

void NetworkManager::updateTransferRatesAt(double now) {
  if (now - lastRateUpdate <= 1.0) return;
  // The per-player rate limits come with the player records.
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  bytesReceivedLastSecond = bytesReceivedThisSecond;
  bytesReceivedThisSecond = 0;
  // The sent counter is rolled under the lock too: the network thread's
  // pings add to it.
  bytesSentLastSecond = bytesSentThisSecond;
  bytesSentThisSecond = 0;
  lastRateUpdate = now;
}

void resetNetworkState() {
  if (gNetworkManager.sockets != nullptr) {
    closeServerSockets(*gNetworkManager.sockets);
    delete gNetworkManager.sockets;
  }
  gNetServer = NetServer();
  gNetHost = NetHost();
  gNetworkManager = NetworkManager();
  gNetworkFrame = 0;
}

void initNetwork() {
  const SocketAddress address = resolveServerAddress(static_cast<uint16_t>(iServerPort));
  std::copy(std::begin(address.ip), std::end(address.ip), gNetHost.address);
  gNetHost.gamePort = address.port;
}

int32_t bitsFor(uint32_t v) {
  int32_t bits = 0;
  while (v != 0) {
    v >>= 1;
    ++bits;
  }
  return bits == 0 ? 1 : bits;
}

namespace {

uint32_t countOf(int32_t n) { return n > 0 ? static_cast<uint32_t>(n) : 0u; }

}  // namespace

void computeFieldBitWidths() {
  NetworkManager& m = gNetworkManager;
  const int32_t factions = gGame != nullptr ? gGame->numFactions() : 0;
  const int32_t troops = gGame != nullptr ? gGame->numTroops() : 0;
  // The slot field carries slot + 1, at most the slot limit itself.
  m.playerBits = bitsFor(countOf(iNumPlayersLimit));
  m.teamBits = bitsFor(5);
  m.factionBits = bitsFor(countOf(factions));
  m.troopBits = bitsFor(countOf(troops) + 1);
  m.itemKindBits = bitsFor(countOf(moduleItemKindCount()) + 1);
  m.scenePropBits = bitsFor(countOf(moduleScenePropKindCount()));
  if (bBreakTolvarkCompatibility) m.scenePropBits = std::max(m.scenePropBits, m.itemKindBits);
  m.soundBits = bitsFor(countOf(soundCount()));
  m.ackCountBits = bitsFor(30);
  m.messageCountBits = bitsFor(250);
  m.skinBits = bitsFor(countOf(moduleSkinCount()));
  m.partyTemplateBits = bitsFor(countOf(modulePartyTemplateCount()));
}

void growReplicationTable(ReplicationTable& table, int32_t cells) {
  if (cells <= 0 || static_cast<size_t>(cells) <= table.values.size()) return;
  table.values.resize(static_cast<size_t>(cells), table.defaultValue);
  table.stamps.resize(static_cast<size_t>(cells), 0);
}

namespace {

// The cell of (slot, field), the table grown to hold it; -1 for a negative
// slot or field.
int64_t replicationCell(ReplicationTable& table, int32_t slot, int32_t field) {
  if (slot < 0 || field < 0 || table.fieldsPerSlot <= 0) return -1;
  const int64_t cell = int64_t{slot} * table.fieldsPerSlot + field;
  if (cell >= 0x7FFFFFFF) return -1;
  growReplicationTable(table, static_cast<int32_t>(cell + 1));
  return cell;
}

}  // namespace

void setReplicatedValue(ReplicationTable& table, int32_t slot, int32_t field, int32_t value) {
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  const int64_t cell = replicationCell(table, slot, field);
  if (cell < 0) return;
  table.values[static_cast<size_t>(cell)] = value;
}

void updateReplicatedValue(ReplicationTable& table, int32_t slot, int32_t field, int32_t value,
                           bool force) {
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  const int64_t cell = replicationCell(table, slot, field);
  if (cell < 0) return;
  const size_t i = static_cast<size_t>(cell);
  if (table.values[i] != value || force) {
    table.values[i] = value;
    table.stamps[i] = static_cast<uint32_t>(gNetworkFrame) + 1;
  }
}

void handlePlayerLeave(int32_t player) {
  if (player < 0 || static_cast<size_t>(player) >= gNetServer.players.size()) return;
  gNetServer.players[static_cast<size_t>(player)] = NetPlayer();
}

void snapshotReplicatedFields() { ++gNetworkFrame; }
int32_t partyReplicationTableSize() { return 0; }
int32_t playerReplicationTableSize() { return 0; }

void sendToAllReadyPlayers(const NetMessage&) {}

void broadcastGameRules(int32_t controlBlockDirection, int32_t ghostMode, int32_t combatSpeed,
                        int32_t flag4, int32_t flag5) {
  NetMessage message;
  buildGameRules(message, controlBlockDirection, ghostMode, combatSpeed, flag4, flag5);
  sendToAllReadyPlayers(message);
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
