// What the core and the console ask of the network server: the three network
// objects with the fields they read and write, the network lock, start-up and
// shutdown, and the passes that the frame step runs.
//
// Until the network server is built these are its empty-world forms: no
// socket is opened and no thread started; the players are the slot array
// that resetPlayers builds, with the server's own player in slot 0 once the
// server has been started; every pass finds nothing to do.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "base/engine_string.h"

// A message kind with its bit-packed payload and its length in bits.
struct NetMessage {
  int32_t kind = 0;
  std::vector<uint8_t> payload;
  int32_t bitLength = 0;
};

// One player slot.
struct NetPlayer {
  enum State : int32_t { kFree = 0, kConnecting = 1, kConnected = 2 };

  int32_t state = kFree;
  // The low 24 bits are the player's unique id.
  uint64_t playerKey = 0;
  uint8_t address[4] = {0, 0, 0, 0};
  uint16_t port = 0;
  int32_t privilegeLevel = 0;
  EngineString name;
  int32_t highestReceivedPacket = 0;
  int32_t highestConfirmedSentPacket = 0;
  std::vector<NetMessage> outgoingMessages;
  // Numbers of the sent packets that await an acknowledgement.
  std::vector<int32_t> unacknowledgedPackets;
  int16_t ping = 0;
  float packetSendPeriod = 0.0f;
  int32_t averagePacketSize = 0;
  int32_t maxPacketSize = 0;
  int32_t uploadLimit = 0;
  int64_t bytesSent = 0;
  int32_t bytesPerSecond = 0;
  int32_t packetSends = 0;
  int32_t packetSendsFailed = 0;
  int32_t totalPacketSendsFailed = 0;
  int32_t clientBuild = 0;
};

class NetServer {
 public:
  // Rebuilds the player slots: iNumPlayersLimit slots, all free.
  void resetPlayers();
  // Names the server "Server" + (rand() % 10000 + 1) when it has no name.
  void setDefaultName();
  void setName(const EngineString& name);
  // Queues the kicked message, marks the player disconnecting and drops it
  // 300 seconds from now.
  void kickPlayer(int32_t slot);
  // Shuffles the map list (and the faction lists when they go with the maps).
  void shuffleMaps();

  int32_t numConnectingOrConnected = 0;
  int32_t numConnected = 0;
  int32_t maxPlayers = 20;
  int32_t maxPrivatePlayers = 20;
  std::vector<NetPlayer> players;
  // Player slots queued for leaving; emptied by the frame step under the
  // network lock.
  std::vector<int32_t> leaveQueue;
  int32_t currentMap = -1;
  int32_t currentMissionTemplate = -1;
  int32_t missionSeed = 0;
  EngineString serverName;
  EngineString gamePassword;
  EngineString privatePassword;
  EngineString adminPassword;
  EngineString welcomeMessage;
  int32_t nextMissionTemplate = 0;
  std::vector<int32_t> mapList;
  std::vector<int32_t> factionLists[2];
  int32_t mapListPosition = -1;
  int32_t factionListPosition = -1;
  int32_t randomizeFactions = 0;
  int32_t autoMapShuffling = 0;
  int32_t shuffleFactionsWithMaps = 0;
};

class NetHost {
 public:
  // One receive pass (takes the network lock itself).
  void receiveClientPackets();
  // Drops the expired entries of every used player slot's timed list.
  void pruneExpiredPlayerEntries();
  // Reads the ban list and sets the next reload time 300..900 s ahead.
  void loadBanList();
  // One packet per used player slot. Called with the network lock held.
  void sendPlayerPackets();

  uint16_t gamePort = 0;
  // When set, chat lines are also printed on the server console.
  uint8_t broadcastChat = 0;
  int32_t uploadLimit = 0;
  EngineString serverLogFolder;
  EngineString banListFile = "ban_list.txt";
  // Real-time seconds (clock 0 / 100000) at which the ban list is read again.
  float banListReloadTime = 0.0f;
};

class NetworkManager {
 public:
  // Sends the shutdown message to every player, runs the last passes, closes
  // the sockets and stops the OGP and RCON servers.
  void shutdown();
  // Per-player byte rates, once a second of application time.
  void updateTransferRates();

  int32_t ghostMode = 0;
  int32_t friendlyFire = 1;
  int32_t friendlyFireDamageFriendRatio = 0;
  int32_t friendlyFireDamageSelfRatio = 100;
  int32_t controlBlockDirection = 0;
  int32_t addToGameServersList = 1;
  int32_t combatSpeed = 2;
  int32_t allowRenamingServer = 1;
  int32_t allowChangingMission = 1;
  int32_t meleeFriendlyFire = 0;
  uint8_t gameRuleFlag4 = 0;
  uint8_t gameRuleFlag5 = 1;
  int32_t bytesSentLastSecond = 0;
  int32_t bytesReceivedLastSecond = 0;
};

extern NetServer gNetServer;
extern NetHost gNetHost;
extern NetworkManager gNetworkManager;
// Guards all network state; re-entrant for its owner.
extern std::recursive_mutex gNetworkLock;
// The network frame counter that snapshotReplicatedFields advances.
extern int32_t gNetworkFrame;

// The network objects (gNetServer, gNetHost, gNetworkManager) back to their
// start values and the network frame counter to 0; for tests and restarts.
// Called with no network thread running.
void resetNetworkState();

// Resolves sServerAddress and iServerPort into gNetHost and creates the OGP
// and RCON servers when they are enabled.
void initNetwork();
// Opens the sockets, resets the players, takes slot 0 for the server's own
// player ("SERVER") and starts the network threads; false, with nothing
// started, when the sockets cannot be opened.
bool startNetworkServer();
// Stops the network threads and waits until the server thread has ended.
void stopNetworkThreads();
// Computes the protocol's field widths from the slot and record counts.
void computeFieldBitWidths();
// Removes a player from the game. Called with the network lock held.
void handlePlayerLeave(int32_t player);
// Advances gNetworkFrame and stamps the replicated fields' changes. Called
// with the network lock held.
void snapshotReplicatedFields();
// The entry counts of the replication table's party row and player row
// (the console's stats).
int32_t partyReplicationTableSize();
int32_t playerReplicationTableSize();
// Runs the success or failure script of each finished HTTP request.
void dispatchUrlResponses();
// A script-event message carrying the event number and the text.
void buildScriptEventString(NetMessage& message, int32_t event, const EngineString& text);
// Queues a copy for every connected, ready player (slots 1 and up).
void sendToAllReadyPlayers(const NetMessage& message);
// Stores the game rules in gNetworkManager and sends them to every player.
void broadcastGameRules(int32_t controlBlockDirection, int32_t ghostMode, int32_t combatSpeed,
                        int32_t flag4, int32_t flag5);
// The address as dotted decimal text.
EngineString ipv4ToText(const uint8_t address[4]);
