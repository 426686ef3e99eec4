// The OGP query server: server browsers and monitoring tools ask over UDP,
// on the port iOGPServerPort (section [Network]), for the server's details,
// teams, players, rules, add-ons and limits. The byte layout of requests
// and answers is written down in net/ogp_layout.md.
//
// Threads: the receiver thread ("OGP Receiver") takes every waiting
// datagram at each wake-up into the queue of requests under the OGP lock
// and wakes the network server thread, which answers them in its pass under
// gNetworkLock (poll). The
// script-made parts of the snapshot (the next scene's name, the rules) are
// gathered on the main thread (refreshScriptFacts, from the frame step),
// because module scripts never run on two threads at once; the rest of the
// snapshot is read on the network server thread under gNetworkLock.
//
// Safety: the server answers any address, so it answers at most 20
// requests a second (OgpAnswerShares): below that every request is
// answered at once; above it a client that waits for its answer goes
// before the addresses that flood, and the networks asking share the rest.
// The receiver queues only the requests that have their answer, so the
// queue never fills with a flood. A default query is answered only to an
// address that proved it receives there (the challenge), and every request
// is read within its length; a datagram longer than 500 bytes is ignored.
// Each part of an answer fits the client's maximum answer size.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/sockets.h"

using OgpDatagram = std::vector<uint8_t>;

// The characters of a UTF-8 text; a byte that does not start a valid
// sequence counts as one.
int32_t utf8Length(std::string_view text);
// Copies a UTF-8 text into out (size bytes, size >= 1) as single bytes: a
// character above 255 and each malformed sequence become '?'; always ends
// with a NUL. Returns the bytes written before the NUL.
int32_t utf8ToLatin1(std::string_view text, char* out, int32_t size);
// The first `characters` characters of a UTF-8 text.
std::string_view utf8Prefix(std::string_view text, int32_t characters);

// The OGP integers: unsigned one byte below 254, 254 and two bytes below
// 65535, else 255 and four bytes; signed one byte for -126..127, 128 and two
// bytes for -32767..32767, else 129 and four bytes (little-endian). A bit
// array is 7 bits a byte, bit 7 set when another byte follows.
void writeOgpUnsigned(OgpDatagram& out, uint32_t value);
void writeOgpSigned(OgpDatagram& out, int32_t value);
void writeOgpBits(OgpDatagram& out, uint32_t bits);
// Reads a bit array at pos (advanced); false when it runs past the end.
// Bits beyond the 32nd are read and dropped.
bool readOgpBits(const uint8_t* bytes, size_t length, size_t& pos, uint32_t& bits);

// What the snapshot holds; texts are UTF-8, already cut to their lengths.
struct OgpSnapshot {
  struct Team {
    bool hasName = false;
    std::string name;
    int32_t score = 0;
    uint32_t players = 0;
  };
  struct Player {
    std::string name;
    std::string skin;
    std::string troop;
    int32_t score = 0;
    int32_t kills = 0;
    int32_t deaths = 0;
    uint32_t ping = 0;
    uint32_t slot = 0;
    uint32_t team = 0;
    uint32_t id = 0;
    bool alive = false;
  };
  struct Rule {
    std::string name;
    std::string value;
    bool operator==(const Rule&) const = default;
  };

  // The wall-clock second of the last refresh (-1: never).
  int64_t second = -1;
  std::string gameName;
  std::string serverName;
  std::string moduleName;
  bool hasModuleVersion = false;
  std::string moduleVersion;
  uint32_t port = 0;
  bool password = false;
  bool hasMapName = false;
  std::string mapName;
  bool hasMapFile = false;
  std::string mapFile;
  bool hasNextMapName = false;
  std::string nextMapName;
  bool hasNextMapFile = false;
  std::string nextMapFile;
  bool hasGameType = false;
  std::string gameType;
  uint32_t slots = 0;
  uint32_t reservedSlots = 0;
  uint32_t bots = 0;
  Team teams[4];
  std::vector<Player> players;
  std::vector<Rule> rules;
  // Counts the changes of the rules (setScriptFacts with other rules).
  uint64_t rulesGeneration = 0;
};

// Fields of a default answer encoded ahead in one text encoding: their
// bytes back to back and where each ends, so that an answer copies runs of
// them and still stops before the first field that does not fit.
struct OgpEncodedFields {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> ends;
  void clear() {
    bytes.clear();
    ends.clear();
  }
};

// One request as the receiver took it: at most 500 bytes and its sender.
struct OgpRequest {
  static constexpr int32_t kMaxBytes = 500;
  uint8_t bytes[kMaxBytes];
  int32_t length = 0;
  platform::SocketAddress sender;
  int32_t senderLength = 0;
};

// Whether a datagram is a request that has an answer: 8 to 500 bytes, the
// magic, a header that ends within it, not an answer and not of the error
// type. Anything else is ignored and costs its sender nothing.
bool ogpRequestHasAnswer(const uint8_t* bytes, int32_t length);

// Which requests the OGP server answers, and when: at most
// kAnswersPerSecond in any second, from all addresses together. While the
// cap leaves room and no request waits, a request is answered at once,
// unless its address has had a request wait while it was followed (so a
// flood never takes the second's answers together the moment the cap
// leaves room, ahead of a client).
// Otherwise it waits, one per address (the newest; a wait whose newest
// request is older than kWaitNanos is dropped; a request kAskAgainNanos or
// more after the one before begins the wait anew, its client having given
// up the earlier), and each answer the cap leaves room for, one in
// kSpacingNanos at most, goes to one network (the addresses that share
// their first three bytes, a /24), so that a crowd of addresses on one
// network has one network's turn. A network stands where its first waiting
// address stands, with the network's own answers (standsBefore):
//  - a client before a flood: a client asks again no more often than once
//    in kRetryNanos while it waits (a browser retrying until it is
//    answered); an address that sends more is a flood;
//  - among clients, one not answered within kRecentNanos first (asking
//    often takes the lead about once a second, never every answer), then
//    the one that asks most often (its client waits the shortest;
//    intervals within a quarter of an octave are equal, askIntervalClass);
//  - then among equal askers the one never answered, then the one
//    answered least recently, then the one waiting longest.
// Within the network, its addresses go in the same order.
// At most kMaxAskers addresses are followed (each that asked within
// kAskingNanos or waits); a new one past them takes the place of the one
// that asked longest ago among those not waiting, or when all wait, of the
// one that sent the most requests while it waited, then of one of the
// network that holds the most places (its wait is dropped): makeRoom.
// What the shares knew of a dropped address is kept kWaitNanos: when it
// asks again within them it comes back as what it was (answered when it
// was, asking as often, and a flood still waiting when it was one), never
// as a newcomer.
class OgpAnswerShares {
 public:
  static constexpr int32_t kAnswersPerSecond = 20;
  static constexpr size_t kMaxAskers = 1024;
  static constexpr int64_t kSpacingNanos = 1000000000LL / kAnswersPerSecond;
  static constexpr int64_t kWaitNanos = 3000000000LL;
  static constexpr int64_t kAskingNanos = 2000000000LL;
  static constexpr int64_t kAskAgainNanos = 500000000LL;
  // A client retrying until it is answered sends one request a tenth of a
  // second; this leaves it room for the receiver taking two together.
  static constexpr int64_t kRetryNanos = 80000000LL;
  // A client network answered within this time stands behind the others'
  // clients (a little less than a second, so that a client asking once a
  // second is not answered later each time).
  static constexpr int64_t kRecentNanos = 900000000LL;

  OgpAnswerShares();
  // A request at `nanos` (a monotonic clock): true when it is answered at
  // once (and counted), false when it waits or is refused.
  bool offer(const OgpRequest& request, int64_t nanos);
  // Appends to `out` the waiting requests answered at `nanos` (and counts
  // them).
  void release(int64_t nanos, std::vector<OgpRequest>& out);
  // When release may answer the next waiting request (-1: none waits).
  int64_t nextReleaseNanos() const;
  // The addresses followed and those waiting.
  size_t askers() const { return askers_.size(); }
  size_t waiting() const { return waiting_; }
  // Whether the shares follow the address of sender (one of the askers()).
  bool follows(const platform::SocketAddress& sender) const;
  // The class of an interval between two requests: equal within a quarter
  // of an octave (of microseconds); a larger class asks less often.
  static int32_t askIntervalClass(int64_t nanos);
  // The network of an address: its first three bytes.
  static uint32_t networkOf(const platform::SocketAddress& address);

 private:
  // What the shares know of an address.
  struct AskerState {
    // Never asked yet.
    static constexpr int64_t kNever = -(int64_t{1} << 62);
    int64_t lastAskNanos = kNever;
    // The time between its last two requests (the most: only one yet).
    int64_t askInterval = INT64_MAX;
    int64_t lastAnswerNanos = 0;
    bool answered = false;
    // A request of it has waited: never again answered at once.
    bool waited = false;
    // The requests since the wait began (0: not waiting) and the first's
    // time.
    int32_t waitingRequests = 0;
    int64_t waitingSince = 0;
    // Its network (networkOf).
    uint32_t network = 0;
  };
  struct Asker : AskerState {
    // The newest request.
    OgpRequest request;
    // The places its network holds (its entry of networkPlaces_).
    int32_t* networkPlaces = nullptr;
  };
  // Where a waiting address, or a network by its first waiting address,
  // stands in the order of release.
  struct Standing {
    bool flood = false;
    bool answered = false;
    int64_t lastAnswerNanos = 0;
    int32_t intervalClass = 0;
    int64_t waitingSince = 0;
    uint32_t address = 0;
  };
  // A network's part in one choice of release: its first waiting address
  // in the order and where that stands.
  struct NetworkTurn {
    Asker* first = nullptr;
    Standing firstStanding;
  };
  // Whether a waiting address sends more than a client retrying until it
  // is answered.
  static bool floods(const AskerState& asker);
  static Standing standingOf(const AskerState& asker, uint32_t address);
  // Whether a stands before b at nanos: a client before a flood; among
  // clients, one not answered within kRecentNanos first, then the one
  // asking most often; then among equal askers the one never answered,
  // then the one answered least recently; then the one waiting longest.
  static bool standsBefore(const Standing& a, const Standing& b, int64_t nanos);
  // Whether the cap leaves room for one more answer at nanos.
  bool roomAt(int64_t nanos) const;
  // Drops one address from a full table for a newcomer.
  void makeRoom(int64_t nanos);
  // The address leaves the table: one place fewer for its network.
  void leavePlace(const Asker& asker);
  void countAnswer(Asker& asker, int64_t nanos);

  // An address dropped to make room: when, and what was known of it.
  struct DroppedAsker {
    int64_t droppedNanos = 0;
    AskerState state;
  };

  std::unordered_map<uint32_t, Asker> askers_;
  // The addresses dropped to make room (kept kWaitNanos, at most
  // kMaxDropped).
  static constexpr size_t kMaxDropped = 4 * kMaxAskers;
  std::unordered_map<uint32_t, DroppedAsker> dropped_;
  // The networks of the waiting addresses, made anew for each answer that
  // release gives (kept to spare the allocations).
  std::unordered_map<uint32_t, NetworkTurn> turns_;
  // Each network's last answer, kept kNetworkMemoryNanos (at most the
  // answers of that time: the cap bounds it).
  static constexpr int64_t kNetworkMemoryNanos = 60000000000LL;
  std::unordered_map<uint32_t, int64_t> networkAnswers_;
  // The places each network holds in askers_ (its entries stay where they
  // are while the map grows: each asker points at its network's).
  std::unordered_map<uint32_t, int32_t> networkPlaces_;
  size_t waiting_ = 0;
  int64_t sweptNanos_;
  // The last kAnswersPerSecond answers' times, the oldest at next_.
  int64_t answerNanos_[kAnswersPerSecond];
  int32_t next_ = 0;
  int64_t lastAnswerNanos_;
};

class OgpServer {
 public:
  enum State : int32_t { kStopped = 0, kStarting = 1, kRunning = 2, kStopping = 3 };
  static constexpr int32_t kMaxRequestBytes = 500;
  static constexpr int32_t kMaxPlayers = 250;
  static constexpr int32_t kMaxRules = 256;
  // The requests waiting for the network server thread.
  static constexpr size_t kMaxQueuedRequests = 64;
  // The socket's receive buffer.
  static constexpr int32_t kReceiveBufferBytes = 4 * 1024 * 1024;
  // The largest answer payload: one datagram when the client sets no
  // maximum answer size.
  static constexpr size_t kMaxAnswerBytes = 65000;

  explicit OgpServer(uint16_t listenPort);
  ~OgpServer();
  OgpServer(const OgpServer&) = delete;
  OgpServer& operator=(const OgpServer&) = delete;

  // Binds the port on every local address and starts the receiver thread;
  // a failure warns and leaves the server stopped.
  void start();
  // Stops the receiver and closes the socket.
  void stop();
  // The network server thread's turn (under gNetworkLock): answers every
  // queued request of 8 bytes or more.
  void poll();
  // The receiver's step: takes every datagram waiting on the socket (at
  // most a batch of 256), offers those that have an answer
  // (ogpRequestHasAnswer; not longer than 500 bytes) to the shares, and
  // queues what the shares answer now, up to the queue's room; wakes the
  // network server thread when it queued any. The number of datagrams
  // taken from the socket.
  int32_t receiveWaiting();
  size_t queuedRequests();
  // Validates, dispatches and answers one request on `socket`.
  void handlePacket(const uint8_t* request, int32_t length, const platform::SocketAddress& sender,
                    int32_t senderLength, platform::SocketHandle socket);
  // The datagrams that answer one request at wall-clock second `second`
  // (none for an ignored request).
  std::vector<OgpDatagram> answer(const uint8_t* request, int32_t length,
                                  const platform::SocketAddress& sender, int32_t senderLength,
                                  int64_t second);
  // The payload of the answer to a default query whose body (after the
  // header) is given, from the snapshot of wall-clock second `second`;
  // false when a flag field runs past the end.
  bool buildReply(const uint8_t* body, size_t length, bool utf8, int64_t second,
                  OgpDatagram& payload);
  // Refreshes the snapshot when the wall-clock second has changed (under
  // gNetworkLock). The answers built from one snapshot are kept by query,
  // so that the same query within the second is a copy.
  void snapshot(int64_t second);
  // The main thread's part of the snapshot: the next scene's name (hook
  // 37) and the rules (hooks 40 and 41), at most once a wall-clock second
  // while the server runs. force: now, whatever the state (tests).
  void refreshScriptFacts(bool force = false);
  // Hands the main thread's facts to the snapshot (taken at its next
  // refresh).
  void setScriptFacts(bool hasNextMapName, std::string nextMapName,
                      std::vector<OgpSnapshot::Rule> rules);
  // The expected challenge of an address.
  uint32_t challengeFor(const platform::SocketAddress& sender, int64_t second);

  int32_t state() const { return state_.load(); }
  uint16_t port() const { return port_; }
  // How many requests have been answered after they waited for the cap (a
  // count for tests: what is answered at once and what waited cannot be
  // told apart by when the answers come on a busy machine).
  uint64_t answeredAfterWaiting() const { return answeredAfterWaiting_.load(); }
  const OgpSnapshot& currentSnapshot() const { return snapshot_; }

 private:
  void receiverMain();
  void renewKeys(int64_t second);
  // Brings the encoded fields of the text encoding up to the snapshot.
  void encodeAnswer(bool utf8);

  // The snapshot's answer fields, encoded on the first query in each text
  // encoding (0 Latin-1, 1 UTF-8) that needs them: the fixed facts (server,
  // map, team, add-on and limit fields) and the players' fields, once a
  // snapshot; the rules once each time they change.
  struct EncodedAnswer {
    uint64_t snapshotSerial = 0;
    uint64_t rulesGeneration = 0;
    OgpEncodedFields facts;
    OgpEncodedFields players;
    OgpEncodedFields rules;
  };

  std::atomic<int32_t> state_{kStopped};
  uint16_t port_ = 0;
  platform::SocketHandle socket_ = platform::kInvalidSocket;
  std::unique_ptr<platform::NativeThread> thread_;
  // Guards the queue.
  std::mutex lock_;
  std::vector<OgpRequest> queue_;

  platform::WakeSignal wake_;
  OgpSnapshot snapshot_;
  // Counts the snapshots taken (0: none yet).
  uint64_t snapshotSerial_ = 0;
  EncodedAnswer encoded_[2];
  // The main thread's facts, handed over under factsLock_.
  std::mutex factsLock_;
  int64_t factsSecond_ = -1;
  bool hasNextMapName_ = false;
  std::string nextMapName_;
  std::vector<OgpSnapshot::Rule> rules_;
  uint64_t rulesGeneration_ = 1;
  // The challenge keys and when they were drawn (wall-clock seconds).
  uint32_t keys_[2] = {0, 0};
  int64_t keySecond_ = -1;
  // The last default answer, its query's part and field bits and UTF-8
  // flag, and the snapshot second it was built from.
  int64_t replySecond_ = -1;
  uint32_t replyKey_[8] = {};
  OgpDatagram replyCache_;
  std::unique_ptr<uint8_t[]> replyScratch_;
  // Which requests are answered, and the requests of one receiver step
  // answered now; the receiver thread's alone.
  OgpAnswerShares shares_;
  std::atomic<uint64_t> answeredAfterWaiting_{0};
  std::vector<OgpRequest> receivedAnswered_;
  std::vector<OgpRequest> receiving_;
};

// Created by initNetwork when bOGPServer is set; null otherwise.
extern std::unique_ptr<OgpServer> gOgpServer;
