// One player slot of the server (gNetServer.players): the connection (state,
// address, connection value, timers), the player's identity, its game state,
// its queues (outgoing messages, deferred messages, outgoing datagrams,
// received packets, sent-packet records) and its rate control and ping
// figures. Slot 0 is the server's own player "SERVER".
//
// Life cycle: free -> connecting (NetServer::pickFreeSlot for a new address)
// -> connected (connect) -> free (reset, by a leave or a time-out). The
// server's used and connected counts follow every state change
// (setState).
//
// Threads: every operation runs under gNetworkLock. The network thread
// touches only the ping fields, the last send time, the byte counter and the
// datagram queue; the main thread's multicasts and setters take the lock
// themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/engine_string.h"
#include "base/game_timer.h"
#include "module/face.h"
#include "net/bit_stream.h"
#include "net/net_message.h"
#include "script/slot_vector.h"

// What one sent packet carried, kept until the client acknowledges it or
// it is 3 s old.
struct SentPacketRecord {
  static constexpr int32_t kMaxMessages = 250;
  static constexpr int32_t kMaxCells = 2048;

  SentPacketRecord() { serials.reserve(kMaxMessages); }
  void clear() {
    sequence = 0;
    sendTime = 0.0;
    messageCount = 0;
    replicationCount = 0;
    serials.clear();
    cells.clear();
  }

  // The network frame in which the packet was built.
  uint32_t sequence = 0;
  double sendTime = 0.0;
  int32_t messageCount = 0;
  int32_t replicationCount = 0;
  // The serials of the messages written into the packet, in packet order.
  std::vector<uint32_t> serials;
  // The (table, cell) pairs of the replication entries written.
  std::vector<std::pair<int32_t, int32_t>> cells;
};

// A player's state of one replication cell.
struct ReplicationCellState {
  uint32_t lastSentFrame = 0;
  uint32_t acknowledgedFrame = 0;
  uint8_t selected = 0;
};

// Filled per client packet by the receive pass and handed to the dispatcher.
struct ClientStateRecord {
  float yaw = 0.0f;
  float lookDirection[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  uint32_t inputFlags = 0;
  uint32_t inputWord = 0;
  // The player's extension version when the packet arrived: every message
  // of the packet is read with it, so that a join request inside the packet
  // cannot change how the walk and the dispatch read the messages after it.
  int32_t extensionVersion = 0;
};

struct ServerSockets;

// The two motion values a reset and a camera report give the view.
inline constexpr float kDefaultViewMotion[2] = {0.0f, 0.0f};

struct NetPlayer {
  enum State : int32_t { kFree = 0, kConnecting = 1, kConnected = 2 };
  static constexpr size_t kMaxQueuedDatagrams = 100;
  static constexpr size_t kMaxReceivedPackets = 100;
  static constexpr int32_t kStoredItemSlots = 10;
  // Budget of a packet's message section in bits, and its message limit.
  static constexpr int32_t kMessageBudgetBits = 10400;
  static constexpr int32_t kMaxMessagesPerPacket = 250;
  // The outgoing queue's room (entries) that processAcks never gives back.
  static constexpr size_t kKeptQueueRoom = 1024;

  NetPlayer();
  NetPlayer(NetPlayer&&) = default;
  NetPlayer& operator=(NetPlayer&&) = default;

  // --- Slot life cycle -----------------------------------------------------
  // Back to a free slot named "UNASSIGNED" with every queue empty and its
  // storage given back (a free slot holds nothing on the heap: every join
  // takes another slot while the last ones wait, and a join state's
  // messages alone take some 100 KB); the free-since timer restarts at now.
  void reset();
  // The heap bytes that the slot's queues, replication states and packet
  // records hold (their capacities, and the shared record of every queued
  // message).
  size_t heldBytes() const;
  void resetGameState();
  // Empties the replication states, the outgoing and deferred queues and
  // the sent-packet history; send mark and client clock values 0.
  void resetConnection();
  void openConnection(int32_t connection, const uint8_t ip[4], uint16_t peerPort, double now);
  void connect(int32_t accessLevel, uint64_t key, const EngineString& sentName, int32_t skinId,
               int32_t bannerId, const FaceKeys& face, int32_t optionA, uint8_t optionB,
               double now);
  // Moves the slot to a new state and keeps the server's counts exact.
  void setState(int32_t newState);
  bool isConnected() const { return state == kConnected; }
  int32_t uniqueId() const { return static_cast<int32_t>(playerKey & 0xFFFFFF); }
  // The stored name when the name flag is set and the caller does not
  // prefer the sent name; else the sent name.
  const EngineString& displayName(bool preferSentName) const;

  // --- Queues --------------------------------------------------------------
  // Each queues a copy of the message of its own; a message for several
  // players goes through MessageFanOut, which shares one copy among them.
  void queueMessage(const NetMessage& message);
  void queueUnlessDisconnecting(const NetMessage& message);
  void queueIfReady(const NetMessage& message);
  // Whether queueIfReady queues: in use, connected, ready, not
  // disconnecting.
  bool readyToReceive() const { return disconnecting == 0 && state == kConnected && ready != 0; }
  // Held 0.2 s, then moved to the outgoing queue by the send pass, which
  // then marks the slot disconnecting.
  void queueDeferred(const NetMessage& message, double now);
  // Adds the due queued messages to the packet (see net_player.cpp) and
  // records their serials; returns whether every due message fitted.
  bool packMessages(BitStream& packet, uint32_t base, SentPacketRecord& record, double now,
                    int32_t& outCount);
  // The smallest non-zero first-sent frame of the queued messages, or
  // `networkFrame` when none was sent.
  uint32_t oldestQueuedFrame(uint32_t networkFrame) const;
  // A cleared record at the end of the sent-packet history.
  SentPacketRecord& takePacketRecord();
  // Takes the record out of the history and onto the free list.
  void releasePacketRecord(SentPacketRecord* record);
  // The acknowledged records of the history retire their messages and
  // cells (acks ascending).
  void processAcks(const int64_t* acks, int32_t count);

  // --- Connection-level packets (player_pings.cpp) -------------------------
  // Send at once a 16-bit 0 followed by a 1 bit (ping) or a 0 bit (pong);
  // on success the bytes are counted and the last send time (and for a
  // ping the last ping time) becomes now.
  bool sendPing(ServerSockets& sockets, double now);
  bool sendPong(ServerSockets& sockets, double now);
  // One ping sample of `ms` milliseconds (the sum saturates).
  void addPingSample(double ms);
  // A 16-bit 0 alone; false when the send failed.
  bool sendKeepAlive(ServerSockets& sockets, double now);

  // --- Rate and records ----------------------------------------------------
  // Send interval and packet budget from the rate limit and the
  // message-section average.
  void updateRate();
  // The living agent's position, else the view position.
  const float* position() const { return viewPosition; }
  void storeAgentEquipment();
  int32_t equipmentValue() const;
  bool hasStoredItem(int32_t i) const;
  void setStoredItem(int32_t i, int32_t item);

  int32_t state = kFree;
  GameTimer freeSince{kServerClock};
  double joinTime = 0.0;
  uint8_t disconnecting = 0;
  GameTimer dropTimer{kServerClock};
  // The low 24 bits are the player's unique id.
  uint64_t playerKey = 0;
  // The slot written into the connection header of datagrams to this
  // player (0: none).
  int32_t slotField = 0;
  // The connection's value (12 bits), sent in every datagram's header.
  int32_t connectionValue = 0;
  uint8_t address[4] = {0, 0, 0, 0};
  uint16_t port = 0;
  // Datagrams built by the send pass, sent by flushDatagrams (at most 100).
  std::vector<BitStream> outgoingDatagrams;
  // Game packets taken in by receiveDatagram, parsed by the receive pass
  // (at most 100).
  std::vector<BitStream> receivedPackets;
  // 1 regular, 2 private, 3 administrator; 0 before joining.
  int32_t privilegeLevel = 0;
  // Set when the id-to-name map gave this player a stored name.
  uint8_t nameFlag = 0;
  EngineString storedName;
  EngineString name;
  EngineString lowerCaseName;
  int32_t skin = 0;
  int32_t banner = -1;
  FaceKeys faceKeys;
  int32_t clientOptionA = 0;
  uint8_t clientOptionB = 0;
  // One vector per replication table, by table number (agents, players,
  // parties; ReplicationTableId).
  std::vector<ReplicationCellState> cellStates[3];
  // The party cells this player may not have acknowledged since their last
  // change, ascending (the world update drops the acknowledged ones as it
  // looks at them), taken from the party table's change log up to
  // pendingPartyLogEnd. Trusted only while pendingPartySerial is the
  // table's serial and the party cell states still number
  // pendingPartyStates; 0 makes the next world update look at every cell.
  std::vector<int32_t> pendingPartyCells;
  uint64_t pendingPartySerial = 0;
  uint64_t pendingPartyLogEnd = 0;
  size_t pendingPartyStates = 0;
  // The highest packet sequence received from the client.
  int32_t highestReceivedPacket = 0;
  // The highest server sequence the client acknowledged.
  int32_t highestConfirmedSentPacket = 0;
  // Set when the last packet could not take every due message.
  uint8_t backlog = 0;
  int32_t agent = -1;
  uint8_t hasAgent = 0;
  int32_t team = 2;
  int32_t troop = -1;
  uint8_t ready = 0;
  uint8_t chatMuted = 0;
  int32_t storedItems[kStoredItemSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int32_t storedItemFlags[kStoredItemSlots] = {};
  std::vector<QueuedMessage> outgoingMessages;
  std::vector<QueuedMessage> deferredMessages;
  double deferredDeadline = 0.0;
  // Sent, not yet acknowledged packets, oldest first.
  std::vector<SentPacketRecord*> unacknowledgedPackets;
  std::vector<SentPacketRecord*> freePacketRecords;
  // Owns every record of the two lists above.
  std::vector<std::unique_ptr<SentPacketRecord>> packetRecordPool;
  double lastReceiveTime = 0.0;
  double lastSendTime = 0.0;
  float viewPosition[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float viewMotion[2] = {kDefaultViewMotion[0], kDefaultViewMotion[1]};
  float viewYaw = 0.0f;
  uint64_t clientClock = 0;
  // Clock 2 (ticks) when the client clock value was received.
  int64_t clientClockReceivedAt = 0;
  int16_t score = 0;
  int16_t kills = 0;
  int16_t deaths = 0;
  // The reported ping in milliseconds (at most 1000).
  int16_t ping = 0;
  int32_t pingSampleSum = 0;
  int32_t pingSampleCount = 0;
  uint8_t pingReplyPending = 0;
  double lastPingTime = -1000.0;
  double lastPingReportTime = 0.0;
  // Minimum send interval (seconds).
  float packetSendPeriod = 0.1f;
  // The message-section average in bits (200 after a reset).
  int32_t averagePacketSize = 200;
  // The packet byte budget.
  int32_t maxPacketSize = 300;
  // The rate limit in bytes per second.
  int32_t uploadLimit = 100000;
  // A packet is due once the pass's send time minus the interval reaches it.
  double sendMark = 0.0;
  int32_t clientValue = 0;
  // Bytes sent since the last rate update, and the measured rate.
  int64_t bytesSent = 0;
  int32_t bytesPerSecond = 0;
  // Packets sent this period and the last; lost this period and in total.
  int32_t packetSends = 0;
  int32_t packetSendsLastPeriod = 0;
  int32_t packetSendsFailed = 0;
  int32_t totalPacketSendsFailed = 0;
  float relevance = 0.0f;
  uint8_t relevanceValid = 0;
  // The extension version the client sent (0: none).
  int32_t clientBuild = 0;
  // The 1-bit flag the client last sent (client message kind 15).
  uint8_t clientFlag = 0;
  // Script slots (stored 32-bit values, sign-extended); emptied by reset.
  SlotVector slots;
  // The player's balance (sent in ServerMessage::playerBalance), the skin a
  // script chose with its flag (nothing else acts on them), and flag A of
  // the mute operations (flag B is chatMuted). Restarted by resetGameState.
  int32_t balance = 0;
  int32_t chosenSkin = 0;
  uint8_t chosenSkinFlag = 0;
  uint8_t muteFlag = 0;
  int32_t party = -1;
  // The chat relay allowance: messages left (at most 10, 5 more a second),
  // the time it was last topped up, and the whole second of the last
  // warning about dropped chat (-1: none). Restarted by connect.
  float chatAllowance = 10.0f;
  double chatAllowanceTime = -1.0;
  int64_t chatWarnedSecond = -1;
  // Where the next world update starts in the party and the player table.
  int32_t worldUpdateCursors[2] = {0, 0};

 private:
  // Scratch of processAcks: the serials to remove, sorted.
  std::vector<uint32_t> ackedSerials_;
  std::vector<uint8_t> ackedUsed_;
};

// One message queued to several players: copied once, on the first queueTo,
// into a record that every queue it goes to shares. The references are
// settled in one atomic step when the fan-out ends; until then it holds a
// large reserve of its own, so that no entry released meanwhile can free the
// record. `message` must outlive the fan-out.
class MessageFanOut {
 public:
  explicit MessageFanOut(const NetMessage& message) : message_(message) {}
  MessageFanOut(const MessageFanOut&) = delete;
  MessageFanOut& operator=(const MessageFanOut&) = delete;
  ~MessageFanOut() {
    if (shared_ != nullptr) SharedNetMessage::release(shared_, kReserve - queued_);
  }

  // Appends the message to the player's queue (no test of its state).
  void queueTo(NetPlayer& player) {
    if (shared_ == nullptr) shared_ = new SharedNetMessage(message_, kReserve);
    player.outgoingMessages.push_back(QueuedMessage::adopt(shared_));
    ++queued_;
  }

 private:
  static constexpr int32_t kReserve = 1 << 30;

  const NetMessage& message_;
  SharedNetMessage* shared_ = nullptr;
  int32_t queued_ = 0;
};
