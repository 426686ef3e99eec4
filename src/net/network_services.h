// The network's three global objects (gNetworkManager, gNetHost, gNetServer)
// with the fields the network and the console use, the network lock, the
// start and stop of the network server and its two threads, and the passes
// that the frame step runs.
//
// Threads: the main thread runs the frame step's passes; the network server
// thread ("Net Server") takes up to 1000 datagrams a pass under
// gNetworkLock; the announce thread ("Net Announce") wakes every 100 ms (with
// no master server to talk to, every second, and when a ban is queued) and takes the
// lock only to move the pending bans out. The running flag is
// read without the lock.
//
// The player records are in net/net_player.h; the receive pass in
// receive_pass.cpp, the send pass in send_pass.cpp.
//
// The status answer is in net/status_answer.h, the remote console in
// net/rcon_server.h.
//
// Not built yet, and empty here until their parts land: OGP, the
// master-server announcement, bans and replication beyond its plain table.
#pragma once

#include <cstdint>
#include <mutex>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/engine_string.h"
#include "base/secret_text.h"
#include "module/face.h"
#include "net/bans.h"
#include "net/bit_stream.h"
#include "net/net_message.h"
#include "net/net_player.h"
#include "net/status_answer.h"

struct ServerSockets;

// The replication tables, by number.
enum ReplicationTableId : int32_t { kAgentTable = 0, kPlayerTable = 1, kPartyTable = 2 };

// One replicated field of one object: its value (16-bit player values in the
// low bits), a second value some agent fields use, a vector for the vector
// fields, and the network frame of its last change (0 for a new cell).
struct ReplicationCell {
  int32_t value = 0;
  int32_t secondValue = 0;
  float vector[3] = {0.0f, 0.0f, 0.0f};
  uint32_t stamp = 0;
};

// One replication table: fieldsPerSlot cells per slot (agent id, player
// slot or party id); the cell of field f of slot s is s * fieldsPerSlot + f.
uint64_t nextReplicationTableSerial();

struct ReplicationTable {
  ReplicationTable() = default;
  ReplicationTable(int32_t tableId, int32_t perSlot, std::vector<ReplicationCell> initialCells)
      : id(tableId), fieldsPerSlot(perSlot), cells(std::move(initialCells)) {}

  int32_t id = kAgentTable;
  int32_t fieldsPerSlot = 1;
  std::vector<ReplicationCell> cells;
  // The party table appends every stamped cell to changeLog (each frame's
  // cells ascending), so that a player's world update looks at the cells
  // stamped since its last one, not at every cell. changeLogStart is the
  // position of changeLog[0] in the whole run of stamps (the log drops its
  // older half past twice the cell count; a player behind its start looks
  // at every cell once). serial is new at every clear, so that no player
  // takes a log of an earlier table.
  std::vector<int32_t> changeLog;
  uint64_t changeLogStart = 0;
  uint64_t serial = nextReplicationTableSerial();
};

// Sets the cell's change stamp, appending it to the change log of the
// party table.
void stampReplicationCell(ReplicationTable& table, size_t cell, uint32_t frame);
// Empties the table: its cells and change log, with a new serial.
void clearReplicationTable(ReplicationTable& table);

class NetServer {
 public:
  // Rebuilds the player slots (iNumPlayersLimit, all free), zeroes the
  // counters, resets the teams and the replication tables, sets the network
  // frame to 65500 and empties the leave queue and the pending bans.
  void resetPlayers();
  // Makes the pending mission current: resets the teams (factions of teams
  // 0 and 1 from the pending mission), runs hook 37 with the scene and hook
  // 38 with the template and keeps string register 0 of each as the map and
  // game type names; clears the pending flag.
  void applyPendingMission();
  // Draws rand() into the pending seed and returns it.
  int32_t newMissionSeed();
  // Names the server "Server" + (rand() % 10000 + 1) when it has no name.
  void setDefaultName();
  void setName(const EngineString& name);
  // Opens the first free slot whose free-since time has come for the
  // connection (-1: a value drawn below 4000) and address; when every free
  // slot still waits, the one closest to reuse (within 0.1 s). -1 when no
  // slot is free.
  int32_t pickFreeSlot(int32_t connection, const uint8_t ip[4], uint16_t port, double now);
  // Queue the kicked (shutdown) message unless the player is disconnecting
  // or free, mark it disconnecting and drop it 3 s from now. Take the
  // network lock.
  void kickPlayer(int32_t slot);
  void disconnectForShutdown(int32_t slot);
  // Shuffles the map list (and the faction lists when they go with the maps).
  void shuffleMaps();
  // Whether a slot other than slot 0 (the server's own player) is
  // connecting or connected, by the counts that every change of a slot's
  // state (NetPlayer::setState) keeps. With none, the passes over the slots
  // (receive, prune, send, the snapshot) have nothing to do: an idle server
  // skips them.
  bool clientSlotsInUse() const;

  // Draws connection values for slots opened without one.
  std::mt19937 slotRandom{5489u};
  int32_t numConnectingOrConnected = 0;
  int32_t numConnected = 0;
  int32_t maxPlayers = 20;
  int32_t maxPrivatePlayers = 20;
  std::vector<NetPlayer> players;
  // Player slots queued for leaving; emptied by the frame step under the
  // network lock.
  std::vector<int32_t> leaveQueue;
  // Set when the receive pass has run in this frame.
  uint8_t receivedThisFrame = 0;
  // The slot of the server's own player; -1 while the server is stopped.
  int32_t localPlayerSlot = -1;
  // Four teams of five values; the fifth is the team's faction (-1 none).
  int32_t teams[4][5] = {{0, 0, 0, 0, -1}, {0, 0, 0, 0, -1}, {0, 0, 0, 0, -1}, {0, 0, 0, 0, -1}};
  EngineString mapName;
  EngineString gameTypeName;
  // The current mission: scene, seed and template.
  int32_t currentMap = -1;
  int32_t currentMissionTemplate = -1;
  int32_t missionSeed = 0;
  // The pending mission.
  int32_t pendingScene = -1;
  int32_t pendingSeed = 0;
  int32_t pendingMissionTemplate = -1;
  int32_t pendingFactions[2] = {-1, -1};
  // The flag a script gives with the next mission (stored, not read here).
  uint8_t pendingMissionFlag = 0;
  uint8_t pendingMission = 0;
  // Agents 28 fields a slot (29 with bCanCrouch, set by resetPlayers),
  // players 2, parties 4.
  ReplicationTable partyTable{kPartyTable, 4, {}};
  ReplicationTable playerTable{kPlayerTable, 2, {}};
  ReplicationTable agentTable{kAgentTable, 28, {}};
  // Each party id's relevance (partyRelevance) as the snapshot of network
  // frame partyRelevanceFrame found it in the game at partyRelevanceGame:
  // the send pass after it in the same frame reads it for every player
  // instead of finding each party again per player.
  std::vector<float> partyRelevanceById;
  int32_t partyRelevanceFrame = -1;
  const void* partyRelevanceGame = nullptr;
  // Player keys to report to the master server as banned, with a parallel
  // flag: 1 for a temporary ban.
  std::vector<uint64_t> pendingBanKeys;
  std::vector<uint8_t> pendingBanTemporary;
  // A ban recorded while the player is still connected and carried out
  // later (operations 467 and 468): the slot, the player's key, unique id
  // and display name, and the pending mark. One at a time; it survives
  // missions until it is carried out.
  struct PendingBan {
    int32_t slot = -1;
    uint64_t key = 0;
    int32_t uniqueId = 0;
    EngineString name;
    uint8_t pending = 0;
  };
  PendingBan pendingBan;
  EngineString serverName;
  // Never handed to a script (base/secret_text.h).
  SecretText gamePassword;
  SecretText privatePassword;
  SecretText adminPassword;
  EngineString welcomeMessage;
  int32_t nextMissionTemplate = 0;
  // At most kMaxMapListEntries: an add past it (console or script) is
  // refused, so a loop of adds holds a fixed amount.
  static constexpr size_t kMaxMapListEntries = 4096;
  std::vector<int32_t> mapList;
  std::vector<int32_t> factionLists[2];
  int32_t mapListPosition = -1;
  int32_t factionListPosition = -1;
  int32_t randomizeFactions = 0;
  int32_t autoMapShuffling = 0;
  int32_t shuffleFactionsWithMaps = 0;
};

// The ban list file until a command sets another.
inline constexpr char kDefaultBanListFile[] = "ban_list.txt";

// The names that joining players of given unique ids are shown with, in
// the order they were set, found by id through an index (a script may set
// tens of thousands of them).
class NameOverrides {
 public:
  using Entry = std::pair<int32_t, EngineString>;

  // The name of the id, or nullptr.
  EngineString* find(int32_t uniqueId);
  const EngineString* find(int32_t uniqueId) const;
  // Adds the id, which has no name yet, and returns its name; throws
  // std::bad_alloc, nothing changed, when the allocation is refused.
  EngineString& add(int32_t uniqueId, const EngineString& name);
  // Removes the id's name; false when it had none.
  bool remove(int32_t uniqueId);
  void clear();

  size_t size() const { return entries_.size(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<int32_t, size_t> index_;
};

class NetHost {
 public:
  // One receive pass (takes the network lock itself): datagrams in, the
  // time-outs, and every received game packet parsed. Nothing without
  // sockets. With datagramsMayWait false the caller knows that the game
  // socket had nothing to read (the frame limiter's wait watched it): the
  // socket is not asked; a datagram that came since is the network
  // thread's, which waits on the socket too.
  void receiveClientPackets(bool datagramsMayWait = true);
  void receiveClientPacketsAt(double now, bool datagramsMayWait = true);
  // Parses one game packet of the slot into the player and the record; a
  // packet whose header, acknowledgements or state block ran short is
  // dropped whole, before anything of it is applied.
  void parseClientPacket(int32_t slot, BitStream& packet, ClientStateRecord& record, double now);
  // Forgets the sent-packet records older than 3 s, each counted as lost.
  void pruneExpiredPlayerEntries();
  void pruneExpiredPlayerEntriesAt(double now);
  // Starts reading the ban list, sets the next reload time 300..900 s
  // ahead and reads the first piece: a list of one piece is in place when
  // it returns. Nothing when the file cannot be opened; the next piece when
  // a read is in progress (see net/bans.h).
  void loadBanList();
  // The next piece of a read in progress (the frame step's, each frame); at
  // the end of the file the ids replace the permanent list whole.
  void continueBanListRead();
  bool banListReading() const { return banListRead.file != nullptr; }
  // The master server (net/master_server.h): "&port=" + the game port, or
  // empty without sockets or on port 7240; the announce step (ping, then
  // confirmping, every 300 s) and the remove step of the announce thread.
  // The At forms take the application time; the others read the timer.
  EngineString portParameter() const;
  void announce();
  void announceAt(double now);
  void remove();
  void removeAt(double now, bool final);
  // A joining player brings the next announcement forward to within 10 s
  // (an administrator) or 40 s (anyone else). Under gNetworkLock.
  void bringAnnouncementForward(bool administrator, double now);
  // One packet per used player slot when due, then the datagrams out
  // (takes the network lock itself; it is re-entrant).
  void sendPlayerPackets();
  void sendPlayerPacketsAt(double sendTime);
  // Builds and queues one player's packet when it is due at the pass's
  // send time.
  void sendPacketToPlayer(int32_t slot);

  // The current send pass's time (application seconds).
  double sendTime = 0.0;

  // The address the sockets are opened on (0.0.0.0: any) and the game port.
  uint8_t address[4] = {0, 0, 0, 0};
  uint16_t gamePort = 0;
  // When set, chat lines are also printed on the server console.
  uint8_t broadcastChat = 0;
  int32_t uploadLimit = 100000000;
  // Application time of the last master-server announcement (-1000: not
  // announced). Written under gNetworkLock.
  double lastAnnounceTime = -1000.0;
  // No master-server request before this application time: set 60 s ahead
  // by a failed ping, confirmation or removal. The announce thread's own.
  double masterRetryTime = -1000.0;
  EngineString serverLogFolder;
  EngineString banListFile = kDefaultBanListFile;
  // Set when a module script named banListFile (and it is not the default):
  // the file is then opened only as its own regular file, never through a
  // symbolic link. The operator's file (the default, or named from the
  // console, -r, RCON) goes where its links lead.
  bool banListFileFromScript = false;
  // Real-time seconds (clock 0 / 100000) at which the ban list is read again.
  float banListReloadTime = 0.0f;
  // The unique ids of the ban-list file, rebuilt by every load.
  std::vector<int32_t> permanentBanIds;
  BanListRead banListRead;
  // Temporary bans: ids and their expiry in clock-0 seconds; an entry stays
  // after it has expired.
  std::vector<int32_t> temporaryBanIds;
  std::vector<float> temporaryBanExpiry;
  // Names that joining players of these unique ids are shown with.
  NameOverrides idToName;
  // Join requests that typed a wrong password, by IPv4 address, and the
  // addresses refused for guessing (see net/join_handshake.h).
  struct PasswordFailure {
    uint8_t address[4] = {0, 0, 0, 0};
    double firstTime = 0.0;
    int32_t count = 0;
    double blockedUntil = -1.0;
  };
  std::vector<PasswordFailure> passwordFailures;
};

class NetworkManager {
 public:
  // Tells every player that the server shuts down (and, when any was told,
  // keeps the passes running for 1.5 s so that the message reaches them),
  // closes the sockets and frees every slot. Nothing to do when the network
  // was never started. Takes gNetworkLock for its whole body.
  void shutdown();
  // Once more than a second of application time has passed: rolls the byte
  // counters of this second into the last second's.
  void updateTransferRates();
  void updateTransferRatesAt(double now);
  // The status answer's turn in each network pass (network server thread,
  // under gNetworkLock): accepts until an accept fails or every slot holds
  // a complete request (a connection from an address that holds two slots
  // closes one of them first; with every slot taken, the newcomer takes an
  // idle slot without a complete request that was accepted a quarter of a
  // second ago or more, one of an address holding two before one of an
  // address holding one, the one idle longest among those alike), reads what the clients sent (a client that has closed is
  // closed), answers every client with a complete request, and every other
  // a second after its accept, then closes it at once (the sending side
  // shut first), and closes the clients accepted more than 10 s ago, and
  // those that sent no complete request within 2 s of their accept. The
  // answer is built at most once a second: without one of the last second
  // it asks the main thread for one and answers in the first pass after it
  // is there.
  void serveStatusClients();
  void serveStatusClientsAt(double now);
  // Main thread, in the frame step under gNetworkLock: builds the answer
  // when the network thread asked for one and wakes that thread.
  void prepareStatusAnswer();
  // What the network thread waits on for the status clients: the listener
  // while a newcomer could have a slot and the clients whose request is not
  // complete yet (written to out, at most kStatusClientSlots + 1); lowers
  // nextDue to the application time of the next time-out or quiet client's
  // answer.
  size_t statusWaitSockets(platform::SocketHandle* out, double now, double& nextDue) const;
  // Closes every status client and forgets the answer (the shutdown).
  void closeStatusClients();
  // The game socket for the frame limiter's wait to watch (under
  // gNetworkLock); -1 while the network is not started. Only the main
  // thread closes it (the stop of the network threads), so it stays open
  // through the main thread's wait.
  platform::SocketHandle gameSocket();
  // Enter and leave gNetworkLock.
  void lock();
  void unlock();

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
  uint8_t starting = 0;
  uint8_t extensionFlags[5] = {0, 0, 0, 0, 0};

  // Protocol field widths (computeFieldBitWidths).
  int32_t playerBits = 8;
  int32_t teamBits = 3;
  int32_t factionBits = 1;
  int32_t troopBits = 1;
  int32_t itemKindBits = 1;
  int32_t scenePropBits = 1;
  int32_t soundBits = 1;
  int32_t ackCountBits = 5;
  int32_t messageCountBits = 8;
  int32_t skinBits = 1;
  int32_t partyTemplateBits = 1;

  // The sockets; null while the network is not started.
  ServerSockets* sockets = nullptr;
  double lastRateUpdate = 0.0;
  int32_t bytesSentThisSecond = 0;
  int32_t bytesReceivedThisSecond = 0;
  int32_t bytesSentLastSecond = 0;
  int32_t bytesReceivedLastSecond = 0;
  // The status answer's client slots, the number in use, and the answer:
  // asked for by the network thread (at statusAnswerAskedAt), built by the
  // main thread, and sent while it is at most a second old (statusAnswerTime,
  // the time it was asked for; -1: none).
  StatusClient statusClients[kStatusClientSlots];
  int32_t statusClientCount = 0;
  uint64_t statusAccepts = 0;
  EngineString statusAnswer;
  uint8_t statusAnswerWanted = 0;
  double statusAnswerAskedAt = 0.0;
  double statusAnswerTime = -1.0;
  // The protocol build, 1146 once the network is started.
  uint32_t protocolBuild = 0;

 private:
  void closeStatusClient(StatusClient& slot);
  void acceptStatusClients(double now);
  // The slot a new connection takes: a free one, or else one without a
  // complete request accepted kStatusGraceSeconds ago or more, of an
  // address holding two before one of an address holding one, the one idle
  // longest among those alike; null when there is none.
  StatusClient* statusSlotForNewcomer(double now);
  // The client is answered in this pass once the answer is there: its
  // request is complete, or it has sent none for a second.
  bool statusAnswerDue(const StatusClient& slot, double now) const;
  // Reads what the client sent and notes whether its request head has
  // ended; false when the client has closed.
  bool readStatusRequest(StatusClient& slot, double now);
};

// The protocol build that this server speaks.
inline constexpr uint32_t kProtocolBuild = 1146;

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

// Resolves sServerAddress and iServerPort into gNetHost and takes the
// master server's address from sMasterServerUrl (net/master_server.h).
void initNetwork();
// Opens the sockets, resets the players, applies the pending mission, takes
// a slot for the server's own player ("SERVER", access 3, team 3) and starts
// the two network threads; false, with nothing started, when the sockets
// cannot be opened.
bool startNetworkServer();
// Clears the running flag and waits until both network threads have ended
// (the server thread runs NetworkManager::shutdown on its way out).
void stopNetworkThreads();
// Wakes the announce thread for a pass now: a ban was queued for it. Takes
// only the thread's own wait lock, so gNetworkLock may be held.
void wakeAnnounceThread();
// True from startNetworkServer until stopNetworkThreads.
bool networkRunning();
// The number of base-2 digits of v (1 for 0).
int32_t bitsFor(uint32_t v);
// The protocol's field widths from the slot limit and the record counts.
void computeFieldBitWidths();
// The replication table's writers (under gNetworkLock). set stores without
// stamping; update also stamps the cell with the next network frame when the
// value changes or force is set; grow gives new cells their defaults
// (replicatedDefault). Sizes from ids are worked out in size_t, where no
// id bound times the fields per slot overflows.
void growReplicationTable(ReplicationTable& table, size_t cells);
void setReplicatedValue(ReplicationTable& table, int32_t slot, int32_t field, int32_t value);
void updateReplicatedValue(ReplicationTable& table, int32_t slot, int32_t field, int32_t value,
                           bool force);
// The value a new cell of the table gets. Agent fields: 3 -> 1; 4, 5 -> -2;
// 8, 9, 18-21, 27 -> -1; every other field and table 0.
int32_t replicatedDefault(const ReplicationTable& table, int32_t cell);
// Removes a player from the game (net/chat_and_leave.cpp). A slot not
// connected is reset and waits 50 s before reuse; a connected one is
// logged, its leave triggers run, its agent dies, its campaign party goes
// back to the AI, it is reset and waits 180 s, the ready players are told
// and its player cells go back to 0. Called with the network lock held.
void handlePlayerLeave(int32_t player);
// Advances gNetworkFrame and copies the parties' and the connected players'
// replicated fields into their tables, stamping the cells that changed with
// the new frame (net/world_update.cpp). Called with the network lock held.
void snapshotReplicatedFields();
// The entry counts of the replication table's party row and player row
// (the console's stats).
int32_t partyReplicationTableSize();
int32_t playerReplicationTableSize();
// Starts an asynchronous HTTP request for a script: the success script gets
// the answer, the failure script (0, 0); -1 names no script. timeoutMs -1
// and an empty userAgent mean the configured ones. The request runs on a
// worker thread of its own, always as plain HTTP (net/url_requests.cpp); at
// most 32 run and 1024 wait, beyond that it is queued as failed at once.
// Its texts and its response are charged to the script memory account until
// it is dispatched: the script error "not enough script memory for the URL
// request", nothing started, when the account cannot hold its texts; a
// response the account cannot hold fails the request.
void startUrlRequest(const EngineString& url, int32_t successScript, int32_t failureScript,
                     bool raw, int32_t timeoutMs, const EngineString& userAgent, bool post,
                     const EngineString& postData);
// Runs the success or failure script of each finished HTTP request, oldest
// first, on the calling (main) thread. A script it runs may call it again.
// The success script gets the response split into registers
// (net/url_response.h), or whole in string register 0 for a raw request.
void dispatchUrlResponses();
// True while a script request runs, waits for a worker or waits to be
// dispatched.
bool urlRequestsOutstanding();
// The multicasts: a copy for every qualifying player of slots 1 and up
// (connected, ready, not disconnecting; within the radius of the point;
// of the given extension version or later). They take the network lock.
void sendToAllReadyPlayers(const NetMessage& message);
void sendToPlayersInRadius(const NetMessage& message, const float point[3], float radius);
void sendToPlayersFromBuild(const NetMessage& message, int32_t version);
// Stores the five extension flags and sends them to players of extension
// version 1113 or later.
void setExtensionFlags(const uint8_t flags[5]);
// Team below 4 and different: stored, told to every ready player, the
// player's agent killed.
void setPlayerTeam(int32_t slot, int32_t team);
// Troop -1 or a valid troop id and different: stored and told.
void setPlayerTroop(int32_t slot, int32_t troop);
// Kills the player's agent when it is valid and alive: health 0, a death
// without a killer.
void killPlayerAgent(NetPlayer& player);
// Stores the game rules in gNetworkManager and sends them to every player.
void broadcastGameRules(int32_t controlBlockDirection, int32_t ghostMode, int32_t combatSpeed,
                        int32_t flag4, int32_t flag5);
// The address as dotted decimal text.
EngineString ipv4ToText(const uint8_t address[4]);
