// The remote console: administrators run console commands over TCP with the
// Source RCON packet layout. A client authenticates with the RCON password,
// then sends command lines; each runs through the console dispatcher as if
// typed at the console, and the reply comes back in response packets. One
// thread serves at most ten clients; every line it logs starts with
// "RCON server: ".
//
// Packet (every integer 32 bits, little-endian):
//   size (4 bytes): the bytes after this field, 10 + body length (10..4096)
//   id (4 bytes): the request id, echoed in the answers
//   type (4 bytes): 3 auth; 2 auth response (to the client) or command (from
//     it); 0 response value
//   body (size - 10 bytes, at most 4086) | two zero bytes
//
// Threads: the RCON thread ("RCON Server") owns the listen socket and the
// client sockets. A command is handed to the installed runner
// (setRconCommandRunner), which the application connects to its console
// dispatcher; that runs it on the main thread and the RCON thread waits for
// the reply without holding gNetworkLock. The password and the clients'
// authentication are guarded by the server's own lock, so that the main
// thread may replace the password and drop every authentication while the
// thread serves.
//
// A packet may arrive in pieces: each client keeps the bytes of its next
// packet until the packet is whole, so a slow client never holds up the
// others. Sockets send without delay (TCP_NODELAY), and the auth response
// leaves a few milliseconds after the empty response (kept by the client
// and sent from the wait loop, which never sleeps for it): clients that
// decode one packet per read then read the two apart. Until it has left,
// nothing more is read from that client, so nothing overtakes it; a client
// closed meanwhile takes it along.
//
// No client holds the thread: answers that do not fit into the socket wait
// in the client's own buffer and leave as the client reads, while nothing
// more is read from it; a client that has not taken them 5 s after they
// were queued is closed. A client closed (for that or any other reason, or
// by the stop) while answers wait for it is closed with a reset: the end of
// an orderly close would wait behind the answers it does not take, and a
// client that has stopped sending too would not learn of the close for
// minutes. Every other close is orderly and reads what the client still
// sends for at most 50 ms and 64 KiB (gracefulClose).
//
// Clients that never log in cannot keep an administrator out:
// - a client not authenticated 10 s after its connection (or after it lost
//   its authentication) is closed, whatever it sends; an authenticated one
//   with no whole packet for 30 s too;
// - at most half the slots (5) hold clients not authenticated: a new
//   connection while five are held closes the oldest of them, so a client
//   with the password always gets a slot to log in from (unless more than
//   five authenticated clients hold the others);
// - after three declined authentications from one address within 10 s, that
//   address's auth packets are declined for 10 s without looking at the
//   password; and while 10 wrong passwords were compared within the last
//   second, from all addresses together, an address declined within the
//   last 10 s has its auth packets declined unread. An address without
//   such a decline is always compared, so guessing from many addresses
//   never keeps the operator out.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/engine_string.h"
#include "base/secret_text.h"
#include "platform/sockets.h"

inline constexpr int32_t kRconMinPacketSize = 10;
inline constexpr int32_t kRconMaxPacketSize = 4096;
inline constexpr int32_t kRconMaxBody = kRconMaxPacketSize - kRconMinPacketSize;
// A whole packet on the wire: the size field and the bytes it counts.
inline constexpr int32_t kRconMaxWireBytes = 4 + kRconMaxPacketSize;
inline constexpr int32_t kRconMaxClients = 10;
// The clients not authenticated that the server holds at most.
inline constexpr int32_t kRconMaxUnauthenticated = kRconMaxClients / 2;
// Wrong passwords compared at most, from every address together, in any
// second, before the addresses declined within the last 10 s wait.
inline constexpr int32_t kRconComparedDeclinesPerSecond = 10;
// How long the answers to one packet may wait for the client to take them.
inline constexpr double kRconSendSeconds = 5.0;
inline constexpr int32_t kRconLoggedCommandBytes = 1024;
// The pause between the empty response and the auth response.
inline constexpr int64_t kRconAuthResponseGapNanos = 5000000;

enum RconPacketType : int32_t {
  kRconResponseValue = 0,
  kRconAuthResponse = 2,
  kRconCommand = 2,
  kRconAuth = 3,
};

struct RconPacket {
  int32_t size = 0;
  int32_t id = 0;
  int32_t type = 0;
  // size - 10 bytes of the body, then a zero byte.
  char body[kRconMaxPacketSize] = {};
};

struct RconClient {
  platform::SocketHandle socket = platform::kInvalidSocket;
  platform::SocketAddress peer;
  // Written under the server's lock.
  uint8_t authenticated = 0;
  // The bytes of the next packet received so far.
  uint8_t packet[kRconMaxWireBytes] = {};
  int32_t filled = 0;
  // Seconds of the server's clock at the connection or the last whole packet.
  double lastPacketTime = 0.0;
  // Seconds of the server's clock at the connection, or when the client
  // lost its authentication; the 10 s for logging in count from here.
  double unauthenticatedSince = 0.0;
  // The error of the receive that failed (Winsock number), 0 when none.
  int32_t readError = 0;
  // Answers that did not fit into the socket yet, from the first byte not
  // sent; and the server's clock when the oldest of them was queued.
  std::vector<uint8_t> unsent;
  size_t unsentFrom = 0;
  double unsentSince = 0.0;
  // Counted in the server's clients waiting to send.
  bool waitingToSend = false;
  bool sending() const { return unsentFrom < unsent.size(); }
  // The auth response waiting to follow the empty response: its id, and the
  // monotonic nanoseconds from which it may leave.
  bool authResponseHeld = false;
  int32_t heldAuthId = 0;
  int64_t heldAuthDueNanos = 0;
};

// Runs one console line for a remote administrator and gives its reply.
using RconCommandRunner = void (*)(EngineString& reply, const EngineString& line);
// The application's dispatcher; without one a command gets the empty reply.
void setRconCommandRunner(RconCommandRunner runner);

// The line as "Command : %s" logs it: the arguments of set_pass,
// set_pass_admin and set_pass_private become "****", the command word read
// as the dispatcher reads it (consoleLineForLog, base/text_utils.h); then
// cut to its first 1024 bytes.
EngineString rconCommandTextForLog(const EngineString& line);

class RconServer {
 public:
  enum State : int32_t { kStopped = 0, kStarting = 1, kRunning = 2, kStopping = 3 };

  RconServer(uint16_t port, const EngineString& password);
  ~RconServer();
  RconServer(const RconServer&) = delete;
  RconServer& operator=(const RconServer&) = delete;

  // Opens the listen socket on every local address and starts the thread.
  // Nothing while starting or running; waits for a stop in progress. An
  // empty password starts nothing ("RCON server: no password set; not
  // started"); the default one starts with a warning. A socket that cannot
  // be had leaves the server stopped with its warning.
  void start();
  // Ends the thread, closes the listen socket and every client, "RCON
  // server: stopped listening". Nothing when the server never started.
  void stop();
  // Every client must authenticate again.
  void deauthenticateAll();
  void setPassword(const EngineString& password);
  // Whether the text is the password, byte for byte. The password itself is
  // never read back (base/secret_text.h).
  bool passwordMatches(const EngineString& text) const;
  State state() const { return state_.load(std::memory_order_acquire); }
  // The port the listen socket is bound to (0 while none is open).
  uint16_t boundPort() const;
  int32_t clientCount() const { return clientCount_.load(std::memory_order_acquire); }
  // The clients' sockets in the order they connected (for inspection).
  std::vector<platform::SocketHandle> clientSockets() const;
  // The clients whose answers wait for them to read (for inspection).
  int32_t clientsWaitingToSend() const {
    return waitingToSend_.load(std::memory_order_acquire);
  }
  // The seconds that the time-outs and the auth refusals count (a monotonic
  // clock); tests put their own in before start.
  void setClock(double (*clock)()) { clock_ = clock; }
  // How long the auth response waits after the empty response (monotonic
  // nanoseconds; kRconAuthResponseGapNanos unless a test puts its own in
  // before start).
  void setAuthResponseGap(int64_t nanos) { authResponseGapNanos_ = nanos; }

  // Writes the packet into out (at least 14 + length bytes; a body longer
  // than 4086 bytes is cut) and returns its length on the wire (size + 4).
  // length 0 takes body as a zero-ended text.
  static int32_t buildPacket(uint8_t* out, int32_t id, int32_t type, const char* body,
                             int32_t length);
  // The packet of a whole wire image (the size field and size bytes, size
  // within 10..4096).
  static RconPacket parsePacket(const uint8_t* bytes);

  // Reads what the client has sent and answers each packet that is whole.
  // False when the client is to be dropped: it closed, a receive failed, a
  // packet's size lies outside 10..4096, or an answer could not be sent.
  bool handlePacket(RconClient& client);

 private:
  void loop();
  void acceptClient(bool& fatal);
  // Logs the error (when not 0), removes the client and closes its socket
  // (closeClientSocket).
  void dropClient(size_t index, int32_t error);
  // Closes the client's socket: with a reset while answers wait for it
  // (platform::resetConnection), else orderly (gracefulClose).
  static void closeClientSocket(const RconClient& client);
  void closeIdleClients(double at);
  // Sends the held auth responses that are due; drops a client whose send
  // fails. Returns the nanoseconds until the next one is due (kRconWaitNanos
  // at most).
  int64_t sendDueAuthResponses();
  void answerPacket(RconClient& client, const RconPacket& packet, bool& sent);
  // Queues the packet behind the client's unsent answers and sends what the
  // socket takes. False when the send failed (not for a full socket).
  bool sendPacket(RconClient& client, int32_t id, int32_t type, const char* body,
                  int32_t length);
  // Sends what the socket takes of the client's unsent answers; false on
  // an error.
  bool sendUnsent(RconClient& client);
  // Counts the client in or out of those waiting to send.
  void noteWaitingToSend(RconClient& client, bool waiting);
  bool authRefused(const platform::SocketAddress& peer, double at);
  // Keeps the address's last decline (compared or not) and counts the
  // compared ones towards its refusal.
  void noteDeclined(const platform::SocketAddress& peer, double at, bool compared);
  // Makes room for a new connection: closes the oldest client that is not
  // authenticated when five are held. False when the slots are full of
  // authenticated clients and the new one is to be turned away.
  bool makeRoomForNewClient();
  double now() const { return clock_(); }

  struct DeclinedAuth {
    uint8_t ip[4] = {0, 0, 0, 0};
    int32_t count = 0;
    double firstTime = 0.0;
    double lastTime = 0.0;
    double refusedUntil = 0.0;
  };

  mutable std::mutex lock_;
  SecretText password_;
  std::atomic<State> state_{kStopped};
  uint16_t port_ = 0;
  platform::SocketHandle listen_ = platform::kInvalidSocket;
  std::unique_ptr<platform::NativeThread> thread_;
  platform::WakeSignal wake_;
  std::vector<std::unique_ptr<RconClient>> clients_;
  std::atomic<int32_t> clientCount_{0};
  std::atomic<int32_t> waitingToSend_{0};
  std::vector<DeclinedAuth> declined_;
  // The times of the last wrong passwords compared (a ring, oldest at
  // comparedDeclineNext_); a time below zero is a free entry.
  double comparedDeclines_[kRconComparedDeclinesPerSecond];
  int32_t comparedDeclineNext_ = 0;
  double (*clock_)();
  int64_t authResponseGapNanos_ = kRconAuthResponseGapNanos;
};

// The server's remote console; null unless bRCONServer (initNetwork).
extern std::unique_ptr<RconServer> gRconServer;
