// The network's objects, the server object's operations, the field widths
// and the replication table's writers. The start, the threads and the
// shutdown are in network_threads.cpp.
#include "net/network_services.h"

#include <algorithm>
#include <utility>

#include "base/clocks.h"
#include "base/random.h"
#include "campaign/game.h"
#include "campaign/id_checks.h"
#include "mission/agent.h"
#include "mission/mission.h"
#include "module/record_counts.h"
#include "net/master_server.h"
#include "net/messages_players.h"
#include "net/messages_session.h"
#include "net/network_buffers.h"
#include "net/ogp_server.h"
#include "net/player_profiles.h"
#include "net/rcon_server.h"
#include "net/sockets.h"
#include "net/client_dispatch.h"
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
// Recursive because functions that hold it call others that take it again: setPlayerTeam locks and
// then calls sendToAllReadyPlayers, which locks too. A plain mutex would deadlock there.
std::recursive_mutex gNetworkLock TOLVARK_INIT_ORDER(kInitNetworkManager);
int32_t gNetworkFrame = 0;

namespace {

// A death with no grid cell of a rider.
constexpr int32_t kNoGridCell = -10000;

// Each row is one team: columns 0 to 3 are set to zero and column 4 holds the faction. Only teams
// 0 and 1 are given one; teams 2 and 3 keep -1.
void resetTeams(int32_t (&teams)[4][5], int32_t factionA, int32_t factionB) {
  for (int32_t t = 0; t < 4; ++t) {
    for (int32_t v = 0; v < 4; ++v) teams[t][v] = 0;
    teams[t][4] = -1;
  }
  teams[0][4] = factionA;
  teams[1][4] = factionB;
}

void clearTable(ReplicationTable& table) { clearReplicationTable(table); }

// The last serial handed out. It is raised before use, so the first table cleared gets 1 and no
// later clearing repeats a number.
uint64_t gReplicationTableSerials = 0;

}  // namespace

// Brings the slots, counters, teams and tables back to their state before any connection. The
// tables are emptied through clearTable, so each also gets a new serial.
void NetServer::resetPlayers() {
  // Emptied before the resize, because resize alone would keep the old players in the slots that
  // remain. At least one slot is made even when the limit is zero or negative. References to
  // players taken earlier are invalid from here on.
  players.clear();
  players.resize(static_cast<size_t>(std::max(iNumPlayersLimit, 1)));
  numConnectingOrConnected = 0;
  numConnected = 0;
  resetTeams(teams, -1, -1);
  clearTable(partyTable);
  clearTable(playerTable);
  clearTable(agentTable);
  // Clearing a table leaves its fieldsPerSlot alone, so this width still stands after
  // applyPendingMission empties the table again.
  agentTable.fieldsPerSlot = gNumReplicatedAgentFields;
  gNetworkFrame = 65500;
  partyRelevanceById.clear();
  partyRelevanceFrame = -1;
  partyRelevanceGame = nullptr;
  leaveQueue.clear();
  pendingBanKeys.clear();
  pendingBanTemporary.clear();
}

// Slot 0 is counted in numConnectingOrConnected but is not a client, so it is taken off first.
// With slot 0 occupied a count of 1 gives false and a count of 2 gives true.
bool NetServer::clientSlotsInUse() const {
  const int32_t own = !players.empty() && players[0].state != NetPlayer::kFree ? 1 : 0;
  return numConnectingOrConnected > own;
}

// Turns the pending choice into the current mission. The replication tables are emptied first, so
// no value of the last mission is carried over, and the pending mark is cleared last.
void NetServer::applyPendingMission() {
  clearTable(partyTable);
  clearTable(playerTable);
  clearTable(agentTable);
  resetTeams(teams, pendingFactions[0], pendingFactions[1]);
  currentMap = pendingScene;
  currentMissionTemplate = pendingMissionTemplate;
  missionSeed = pendingSeed;
  runHookScript(kHookGetSceneName, currentMap, 0);
  // The hook's answer is read from string register 0. It must be copied before the next hook runs,
  // since that one answers in the same register.
  mapName.assign(gStringRegisters[0]);
  runHookScript(kHookGetMissionTemplateName, currentMissionTemplate, 0);
  gameTypeName.assign(gStringRegisters[0]);
  pendingMission = 0;
}

// The seed only becomes missionSeed when applyPendingMission runs; until then the running mission
// keeps its own.
int32_t NetServer::newMissionSeed() {
  pendingSeed = platform::cRand();
  return pendingSeed;
}

// A name that is already set is kept. Otherwise the number drawn lies between 1 and 10000.
void NetServer::setDefaultName() {
  if (!serverName.empty()) return;
  EngineString name;
  name.appendFormat("Server%d", platform::cRand() % 10000 + 1);
  setName(name);
}

void NetServer::setName(const EngineString& name) { serverName.assign(name); }

// Opens the connection in a free slot and returns the slot, or -1 when none is free. The first
// pass takes the lowest slot whose waiting time is over; if there is none, the later passes take
// one that is still waiting, so a wait never turns a player away by itself.
int32_t NetServer::pickFreeSlot(int32_t connection, const uint8_t ip[4], uint16_t port,
                                double now) {
  // The network thread picks slots while the main thread advances the game
  // clocks: the free time is read from the published server clock.
  const auto freeSeconds = [](const NetPlayer& player) {
    // Negative while the slot still waits, because its stamp then lies in the future; zero or more
    // once it may be reused.
    return publishedServerClockSecondsSince(player.freeSince.stamp);
  };
  // A connection of -1 asks for a random number from 0 to 3999. It comes from the server's own
  // generator, not from the C generator that shuffleMaps reseeds.
  if (connection == -1) connection = std::uniform_int_distribution<int32_t>(0, 3999)(slotRandom);
  // The setting can differ from the number of slots made by resetPlayers, so the smaller of the
  // two bounds the search.
  const size_t limit = std::min(players.size(), static_cast<size_t>(std::max(iNumPlayersLimit, 0)));
  for (size_t slot = 0; slot < limit; ++slot) {
    NetPlayer& player = players[slot];
    if (player.state == NetPlayer::kFree && freeSeconds(player) >= 0.0f) {
      player.openConnection(connection, ip, port, now);
      return static_cast<int32_t>(slot);
    }
  }
  // Every free slot still waits: take the one closest to reuse.
  bool any = false;
  // The greatest elapsed time is the one nearest to zero. With two slots at -5.0 and -2.0 seconds,
  // closest becomes -2.0.
  float closest = 0.0f;
  for (size_t slot = 0; slot < limit; ++slot) {
    if (players[slot].state != NetPlayer::kFree) continue;
    const float elapsed = freeSeconds(players[slot]);
    closest = any ? std::max(closest, elapsed) : elapsed;
    any = true;
  }
  if (!any) return -1;
  for (size_t slot = 0; slot < limit; ++slot) {
    NetPlayer& player = players[slot];
    // The margin of 0.1 seconds treats slots freed almost together as equal, and the lowest of
    // them wins. With closest at -2.0, a slot at -2.05 that comes earlier is taken.
    if (player.state == NetPlayer::kFree && freeSeconds(player) >= closest - 0.1f) {
      player.openConnection(connection, ip, port, now);
      return static_cast<int32_t>(slot);
    }
  }
  return -1;
}

namespace {

// Shared by the kick and the shutdown, which differ only in the message built. The player is not
// dropped here: the message is queued, the slot is marked and a timer of 3 seconds is started.
void disconnectWith(int32_t slot, void (*build)(NetMessage&)) {
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  if (slot < 0 || static_cast<size_t>(slot) >= gNetServer.players.size()) return;
  NetPlayer& player = gNetServer.players[static_cast<size_t>(slot)];
  // A second call for the same player does nothing, so it neither sends another message nor starts
  // the timer again.
  if (player.disconnecting != 0 || player.state == NetPlayer::kFree) return;
  NetMessage message;
  build(message);
  // Queued before the mark is set, because this call is meant for players who are not yet
  // disconnecting.
  player.queueUnlessDisconnecting(message);
  player.disconnecting = 1;
  player.dropTimer.resetWithDelay(3.0f);
}

}  // namespace

void NetServer::kickPlayer(int32_t slot) { disconnectWith(slot, buildKicked); }
void NetServer::disconnectForShutdown(int32_t slot) { disconnectWith(slot, buildServerShutdown); }

// Each entry is swapped with one at or before its own place, which reaches every order of the
// list.
void NetServer::shuffleMaps() {
  const uint32_t seed = static_cast<uint32_t>(platform::systemMillis());
  platform::cSrand(seed);
  for (size_t i = 1; i < mapList.size(); ++i) {
    std::swap(mapList[i], mapList[static_cast<size_t>(platform::cRand()) % (i + 1)]);
  }
  if (shuffleFactionsWithMaps != 0) {
    for (std::vector<int32_t>& list : factionLists) {
      // Starting again from the same seed gives each faction list the same swaps as the map list.
      // Lists of equal length therefore keep their pairing: the faction that stood beside a map
      // before the shuffle still stands beside it.
      platform::cSrand(seed);
      for (size_t i = 1; i < list.size(); ++i) {
        std::swap(list[i], list[static_cast<size_t>(platform::cRand()) % (i + 1)]);
      }
    }
  }
}



// Gives the invalid handle while there are no sockets. The lock keeps the pointer and the handle
// behind it consistent during the read.
platform::SocketHandle NetworkManager::gameSocket() {
  std::lock_guard<std::recursive_mutex> guard(gNetworkLock);
  return sockets != nullptr ? sockets->udp : platform::kInvalidSocket;
}

void NetworkManager::lock() { gNetworkLock.lock(); }
void NetworkManager::unlock() { gNetworkLock.unlock(); }

void NetworkManager::updateTransferRates() { updateTransferRatesAt(queryAppTimer(kAppTimerAppTime)); }

// Rolls the traffic counters at most about once a second and adapts each connected player's upload
// limit to the losses seen. Afterwards all limits are scaled down together if their sum exceeds
// what the host may send.
void NetworkManager::updateTransferRatesAt(double now) {
  if (now - lastRateUpdate <= 1.0) return;
  // The true time since the last update, which may be well over a second; the byte rates are
  // divided by it.
  const double elapsed = now - lastRateUpdate;
  // The whole update holds the lock: the network thread's pings add to the
  // players' byte counters too.
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  const size_t limit = std::min(gNetServer.players.size(),
                                static_cast<size_t>(std::max(iNumPlayersLimit, 0)));
  int64_t sum = 0;
  for (size_t slot = 1; slot < limit; ++slot) {
    NetPlayer& player = gNetServer.players[slot];
    if (player.state != NetPlayer::kConnected) continue;
    // Failures counted since the last update are set against the sends of the period before it, so
    // this must be worked out before packetSendsLastPeriod is overwritten below. With no sends in
    // that period the loss counts as zero, which also avoids a division by zero.
    const float loss = player.packetSendsLastPeriod > 0
                           ? static_cast<float>(player.packetSendsFailed) /
                                 static_cast<float>(player.packetSendsLastPeriod)
                           : 0.0f;
    player.packetSendsLastPeriod = player.packetSends;
    player.packetSends = 0;
    player.packetSendsFailed = 0;
    player.bytesPerSecond = static_cast<int32_t>(static_cast<double>(player.bytesSent) / elapsed);
    if (loss > 0.3f) {
      // Above 30 percent loss the limit falls by a tenth, but not below 3000: 20000 becomes 18000.
      // With practically no loss it rises by 1000 up to 100000, and anything between leaves it as
      // it is.
      player.uploadLimit = std::max(static_cast<int32_t>(static_cast<float>(player.uploadLimit) *
                                                         0.9f),
                                    3000);
    } else if (loss < 0.000001f) {
      player.uploadLimit = std::min(player.uploadLimit + 1000, 100000);
    }
    player.updateRate();
    sum += player.uploadLimit;
    player.bytesSent = 0;
  }
  // The sum was taken from the limits just adapted. If it is 200000 and the host allows 100000,
  // the scale is 0.5 and a player's 40000 becomes 20000. The floor of 3000 applies here too.
  if (sum > gNetHost.uploadLimit) {
    const double scale = static_cast<double>(gNetHost.uploadLimit) / static_cast<double>(sum);
    for (size_t slot = 1; slot < limit; ++slot) {
      NetPlayer& player = gNetServer.players[slot];
      if (player.state != NetPlayer::kConnected) continue;
      player.uploadLimit =
          std::max(static_cast<int32_t>(static_cast<double>(player.uploadLimit) * scale), 3000);
      player.updateRate();
    }
  }
  bytesReceivedLastSecond = bytesReceivedThisSecond;
  bytesReceivedThisSecond = 0;
  // The sent counter is rolled under the lock too: the network thread's
  // pings add to it.
  bytesSentLastSecond = bytesSentThisSecond;
  bytesSentThisSecond = 0;
  lastRateUpdate = now;
}

// Puts the whole network back to its initial state by assigning fresh objects. What needs explicit
// closing is closed first, while the old objects still refer to it.
void resetNetworkState() {
  gNetworkManager.closeStatusClients();
  gOgpServer.reset();
  if (gNetworkManager.sockets != nullptr) {
    // The sockets are closed and deleted before the manager is replaced, because the assignment
    // would overwrite the only pointer used here to reach them.
    closeServerSockets(*gNetworkManager.sockets);
    delete gNetworkManager.sockets;
  }
  gNetServer = NetServer();
  gNetHost = NetHost();
  gNetworkManager = NetworkManager();
  gNetworkFrame = 0;
  resetClientMessageDispatch();
  gProfileList = ProfileList();
  gRconServer.reset();
  clearNetMessageBuffers();
}

void initNetwork() {
  const SocketAddress address = resolveServerAddress(static_cast<uint16_t>(iServerPort));
  std::copy(std::begin(address.ip), std::end(address.ip), gNetHost.address);
  gNetHost.gamePort = address.port;
  // The remote console; it starts with the sockets.
  if (bRCONServer) {
    gRconServer = std::make_unique<RconServer>(static_cast<uint16_t>(iRCONServerPort),
                                               sRCONServerPassword);
  }
  configureMasterServer();
  // Dropped first, so that none is left from an earlier call when the setting is now off.
  gOgpServer.reset();
  if (bOGPServer) gOgpServer = std::make_unique<OgpServer>(static_cast<uint16_t>(iOGPServerPort));
}

// The number of bits needed to write values from 0 to v: 5 gives 3, 30 gives 5 and 250 gives 8.
// Zero still gives 1, so a field never has a width of zero.
int32_t bitsFor(uint32_t v) {
  int32_t bits = 0;
  while (v != 0) {
    v >>= 1;
    ++bits;
  }
  return bits == 0 ? 1 : bits;
}

namespace {

// A negative count becomes zero; cast directly it would turn into a huge number and give a field
// of 32 bits.
uint32_t countOf(int32_t n) { return n > 0 ? static_cast<uint32_t>(n) : 0u; }

}  // namespace

// Derives the widths from the settings, the loaded game and the module's counts, so they hold only
// as long as those do. Without a game the factions and troops count as zero and both widths come
// out as 1.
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
  // In this mode the scene prop field is at least as wide as the item kind field, so it can also
  // carry any item kind number.
  if (bBreakTolvarkCompatibility) m.scenePropBits = std::max(m.scenePropBits, m.itemKindBits);
  m.soundBits = bitsFor(countOf(soundCount()));
  m.ackCountBits = bitsFor(30);
  m.messageCountBits = bitsFor(250);
  m.skinBits = bitsFor(countOf(moduleSkinCount()));
  m.partyTemplateBits = bitsFor(countOf(modulePartyTemplateCount()));
}

// The value a cell holds before its first write. Only agent fields have defaults other than zero.
// The remainder gives the field: with 30 fields per slot, cell 64 is field 4 of slot 2 and starts
// at -2.
int32_t replicatedDefault(const ReplicationTable& table, int32_t cell) {
  if (table.id != kAgentTable || table.fieldsPerSlot <= 0) return 0;
  switch (cell % table.fieldsPerSlot) {
    case 3: return 1;
    case 4: case 5: return -2;
    case 8: case 9: case 18: case 19: case 20: case 21: case 27: return -1;
    default: return 0;
  }
}

uint64_t nextReplicationTableSerial() { return ++gReplicationTableSerials; }

// Marks the cell as changed in the given frame. For the party table the cell is also logged, so
// changes can be found without looking through all cells; a cell stamped twice appears twice.
void stampReplicationCell(ReplicationTable& table, size_t cell, uint32_t frame) {
  table.cells[cell].stamp = frame;
  if (table.id != kPartyTable) return;
  table.changeLog.push_back(static_cast<int32_t>(cell));
  // The older half goes once the log holds twice the cells (and a floor):
  // a player that has not sent since looks at every cell once, which costs
  // no more than the stamps that went.
  const size_t most = std::max<size_t>(2 * table.cells.size(), 65536);
  if (table.changeLog.size() > most) {
    const size_t dropped = table.changeLog.size() / 2;
    table.changeLog.erase(table.changeLog.begin(), table.changeLog.begin() + static_cast<std::ptrdiff_t>(dropped));
    // Counts the entries dropped so far, so a position p in the whole sequence of changes is found
    // at index p - changeLogStart.
    table.changeLogStart += dropped;
  }
}

// Log positions start again from zero here, so a position remembered from before means nothing
// afterwards. The new serial is what tells the two apart.
void clearReplicationTable(ReplicationTable& table) {
  table.cells.clear();
  table.changeLog.clear();
  table.changeLogStart = 0;
  table.serial = nextReplicationTableSerial();
}

// Tables only grow here and existing cells keep their values. Growth can move the cells, so
// references to them must be taken afterwards.
void growReplicationTable(ReplicationTable& table, size_t cells) {
  if (cells <= table.cells.size()) return;
  const size_t from = table.cells.size();
  table.cells.resize(cells);
  for (size_t i = from; i < table.cells.size(); ++i) {
    table.cells[i].value = replicatedDefault(table, static_cast<int32_t>(i));
  }
}

namespace {

// The cell of (slot, field), the table grown to hold it; -1 for a negative
// slot or field.
int64_t replicationCell(ReplicationTable& table, int32_t slot, int32_t field) {
  if (slot < 0 || field < 0 || table.fieldsPerSlot <= 0) return -1;
  // Worked out in 64 bits so that a large slot cannot overflow. The field must be below
  // fieldsPerSlot, or the cell found belongs to a following slot. The bound below keeps cell
  // numbers and table sizes within int32_t.
  const int64_t cell = int64_t{slot} * table.fieldsPerSlot + field;
  if (cell >= 0x7FFFFFFF) return -1;
  growReplicationTable(table, static_cast<size_t>(cell + 1));
  return cell;
}

}  // namespace

// Stores the value without stamping the cell, so the write is not recorded as a change;
// updateReplicatedValue does record it.
void setReplicatedValue(ReplicationTable& table, int32_t slot, int32_t field, int32_t value) {
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  const int64_t cell = replicationCell(table, slot, field);
  if (cell < 0) return;
  table.cells[static_cast<size_t>(cell)].value = value;
}

// Stamps the cell only if the value differs or force is set. A first write that equals the cell's
// default therefore leaves no stamp.
void updateReplicatedValue(ReplicationTable& table, int32_t slot, int32_t field, int32_t value,
                           bool force) {
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  const int64_t cell = replicationCell(table, slot, field);
  if (cell < 0) return;
  const size_t i = static_cast<size_t>(cell);
  ReplicationCell& c = table.cells[i];
  if (c.value != value || force) {
    c.value = value;
    // The stamp is one past the current frame, so the change counts as belonging to the next one.
    stampReplicationCell(table, i, static_cast<uint32_t>(gNetworkFrame) + 1);
  }
}

int32_t partyReplicationTableSize() { return static_cast<int32_t>(gNetServer.partyTable.cells.size()); }
int32_t playerReplicationTableSize() { return static_cast<int32_t>(gNetServer.playerTable.cells.size()); }

namespace {

size_t multicastLimit() {
  return std::min(gNetServer.players.size(), static_cast<size_t>(std::max(iNumPlayersLimit, 0)));
}

bool readyAndListening(const NetPlayer& player) { return player.readyToReceive(); }

}  // namespace

void sendToAllReadyPlayers(const NetMessage& message) {
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  MessageFanOut fanOut(message);
  const size_t limit = multicastLimit();
  // Starts at 1 because slot 0 is the server's own, as in clientSlotsInUse.
  for (size_t slot = 1; slot < limit; ++slot) {
    NetPlayer& player = gNetServer.players[slot];
    if (readyAndListening(player)) fanOut.queueTo(player);
  }
}

// Reaches ready players whose position is within the radius, the edge included, and skips the
// local player. Squares are compared to avoid a root: an offset of 3, 4, 0 gives 25 and is just
// inside a radius of 5.
void sendToPlayersInRadius(const NetMessage& message, const float point[3], float radius) {
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  MessageFanOut fanOut(message);
  for (size_t slot = 1; slot < multicastLimit(); ++slot) {
    NetPlayer& player = gNetServer.players[slot];
    if (!readyAndListening(player) || static_cast<int32_t>(slot) == gNetServer.localPlayerSlot) {
      continue;
    }
    const float* at = player.position();
    const float dx = at[0] - point[0];
    const float dy = at[1] - point[1];
    const float dz = at[2] - point[2];
    if (dx * dx + dy * dy + dz * dz <= radius * radius) fanOut.queueTo(player);
  }
}

void sendToPlayersFromBuild(const NetMessage& message, int32_t version) {
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  MessageFanOut fanOut(message);
  for (size_t slot = 1; slot < multicastLimit(); ++slot) {
    NetPlayer& player = gNetServer.players[slot];
    if (player.clientBuild >= version && readyAndListening(player)) fanOut.queueTo(player);
  }
}

// Keeps the five bytes in the manager and sends them to ready players of build 1113 or later. One
// lock covers both, so other holders of the lock see them as one step.
void setExtensionFlags(const uint8_t flags[5]) {
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  std::copy(flags, flags + 5, gNetworkManager.extensionFlags);
  NetMessage message;
  buildExtensionFlags(message, flags);
  sendToPlayersFromBuild(message, 1113);
}

// Ignores an unknown slot, a team of 4 or more and the team the player already has. The last
// matters because a real change kills the player's agent, and choosing the same team again must
// not.
void setPlayerTeam(int32_t slot, int32_t team) {
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  if (slot < 0 || static_cast<size_t>(slot) >= gNetServer.players.size()) return;
  NetPlayer& player = gNetServer.players[static_cast<size_t>(slot)];
  if (team == player.team || team >= 4) return;
  player.team = team;
  NetMessage message;
  buildPlayerTeamChanged(message, slot, team);
  sendToAllReadyPlayers(message);
  killPlayerAgent(player);
}

// A troop of -1 is accepted without the id check and stands for no troop. Unlike a change of team,
// this leaves a living agent alone.
void setPlayerTroop(int32_t slot, int32_t troop) {
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  if (slot < 0 || static_cast<size_t>(slot) >= gNetServer.players.size()) return;
  NetPlayer& player = gNetServer.players[static_cast<size_t>(slot)];
  if (troop == player.troop || (troop != -1 && !checkTroopId(troop))) return;
  player.troop = troop;
  NetMessage message;
  buildPlayerTroopChanged(message, slot, troop);
  sendToAllReadyPlayers(message);
}

// Does nothing without a mission, a valid agent or a living one, so an agent does not die twice.
// The death names no killer, and the grid cell is the marker for none.
void killPlayerAgent(NetPlayer& player) {
  if (gMission == nullptr || !gMission->isValidAgentId(player.agent)) return;
  Agent& agent = gMission->agent(player.agent);
  if (!agent.isAlive()) return;
  agent.setHealth(0.0f);
  agent.die(-1, 0, {kNoGridCell, kNoGridCell, kNoGridCell});
}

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

// The index gives the entry's place in the list. The pointer returned holds only until the next
// add, remove or clear, since these can move or destroy entries.
EngineString* NameOverrides::find(int32_t uniqueId) {
  const auto it = index_.find(uniqueId);
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

const EngineString* NameOverrides::find(int32_t uniqueId) const {
  const auto it = index_.find(uniqueId);
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

// The id must not be present yet: emplace would keep the old place, and the new entry could not be
// found through the index.
EngineString& NameOverrides::add(int32_t uniqueId, const EngineString& name) {
  // Every block first (the entry's text, its place, its index node), so
  // that a refused allocation changes nothing.
  Entry entry(uniqueId, name);
  // Room is made before the index is touched, so the push_back below cannot need memory and fail
  // with the index already changed. The capacity goes 8, 16, 32 and so on.
  if (entries_.size() == entries_.capacity()) entries_.reserve(std::max<size_t>(8, 2 * entries_.capacity()));
  index_.emplace(uniqueId, entries_.size());
  entries_.push_back(std::move(entry));
  return entries_.back().second;
}

bool NameOverrides::remove(int32_t uniqueId) {
  const auto it = index_.find(uniqueId);
  if (it == index_.end()) return false;
  // Copied out first, because erasing the node makes the iterator invalid.
  const size_t at = it->second;
  index_.erase(it);
  // The entry goes to the end by swaps and leaves with its own text block
  // (moving a short text into its place would keep the long block).
  std::rotate(entries_.begin() + static_cast<std::ptrdiff_t>(at), entries_.begin() + static_cast<std::ptrdiff_t>(at) + 1,
              entries_.end());
  entries_.pop_back();
  // The entries after it moved one place up.
  for (size_t i = at; i < entries_.size(); ++i) index_.find(entries_[i].first)->second = i;
  return true;
}

void NameOverrides::clear() {
  entries_.clear();
  index_.clear();
}
