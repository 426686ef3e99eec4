/*
 * Serves remote console clients over TCP from one thread. start() opens the listen socket and
 * starts the thread, whose loop() waits on the sockets, reads or sends for the ready clients,
 * sends due auth responses, drops idle clients and accepts a new one last. A packet passes from
 * handlePacket through parsePacket to answerPacket, and answers leave through sendPacket and
 * sendUnsent. lock_ covers password_, the clients' authentication fields and changes to clients_,
 * so that other threads can use them; the loop thread, which alone changes the list while it runs,
 * also reads it without the lock.
 */
#include "net/rcon_server.h"

#include <algorithm>
#include <cstring>

#include "base/log.h"
#include "base/text_utils.h"
#include "net/network_services.h"
#include "net/sockets.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "settings/config.h"

std::unique_ptr<RconServer> gRconServer;

namespace {

constexpr size_t kRconThreadStackBytes = 0x40000;
// The longest wait for something to read before the time-outs are looked at.
constexpr int64_t kRconWaitNanos = 1000000000LL;
// Counted from the last complete packet, for authenticated clients as well.
constexpr double kRconIdleSeconds = 30.0;
// Counted from the connection, or from the moment a client lost its authentication.
constexpr double kRconUnauthenticatedSeconds = 10.0;
// Three declined authentications within this window refuse the address for
// the same time.
constexpr int32_t kRconDeclinesBeforeRefusal = 3;
constexpr double kRconDeclineSeconds = 10.0;
// The window of the wrong passwords compared from every address.
constexpr double kRconComparedDeclineSeconds = 1.0;
// A free entry of the ring of compared declines.
constexpr double kRconNoDecline = -1.0e18;
// The client's sockets and the listen socket in one wait.
constexpr size_t kRconMaxWaited = 64;

// Atomic because the RCON thread loads it for each command while another thread may set it.
std::atomic<RconCommandRunner> gRconCommandRunner{nullptr};

// A monotonic clock keeps the time-outs and refusals unaffected by changes to the system time.
double rconMonotonicSeconds() { return static_cast<double>(platform::monotonicNanos()) / 1e9; }

// Reads the low byte first on any host: 10, 1, 0, 0 gives 266. The bytes are widened to unsigned
// before the shift, as a high byte of 128 or more would otherwise be shifted into the sign bit of
// an int.
int32_t readLe32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}

void writeLe32(uint8_t* p, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

EngineString peerText(const platform::SocketAddress& peer) { return ipv4ToText(peer.ip); }

}  // namespace

void setRconCommandRunner(RconCommandRunner runner) { gRconCommandRunner.store(runner); }

EngineString rconCommandTextForLog(const EngineString& line) {
  // consoleLineForLog gets the whole line and the cut comes after it. Only the log text is
  // shortened; the runner receives the full command.
  EngineString text = consoleLineForLog(line, "****");
  if (text.length() > kRconLoggedCommandBytes) text.setLength(kRconLoggedCommandBytes);
  return text;
}

RconServer::RconServer(uint16_t port, const EngineString& password)
    : password_(password), port_(port), clock_(&rconMonotonicSeconds) {
  // These times lie so far back that the ring cannot limit anyone until it has been filled with
  // real declines.
  std::fill(std::begin(comparedDeclines_), std::end(comparedDeclines_), kRconNoDecline);
}

RconServer::~RconServer() { stop(); }

// Clients already authenticated stay so after a change; deauthenticateAll is the call that ends
// their access.
void RconServer::setPassword(const EngineString& password) {
  std::lock_guard<std::mutex> guard(lock_);
  password_.assign(password);
}

bool RconServer::passwordMatches(const EngineString& text) const {
  std::lock_guard<std::mutex> guard(lock_);
  return password_.matches(text);
}

void RconServer::deauthenticateAll() {
  const double at = now();
  std::lock_guard<std::mutex> guard(lock_);
  for (const std::unique_ptr<RconClient>& client : clients_) {
    // Only a client that loses its authentication gets a new start time. Without it, one connected
    // for an hour would be closed at the next idle check, while one that never authenticated must
    // not gain time here.
    if (client->authenticated != 0) client->unauthenticatedSince = at;
    client->authenticated = 0;
  }
}

std::vector<platform::SocketHandle> RconServer::clientSockets() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<platform::SocketHandle> sockets;
  for (const std::unique_ptr<RconClient>& client : clients_) sockets.push_back(client->socket);
  return sockets;
}

// Asks the socket itself, since with port_ 0 the system chooses the port. The result is 0 while
// there is no listen socket.
uint16_t RconServer::boundPort() const {
  platform::SocketAddress address;
  if (listen_ == platform::kInvalidSocket || !platform::localAddress(listen_, address)) return 0;
  return address.port;
}

void RconServer::start() {
  while (state() == kStopping) platform::sleepMillis(20);
  if (state() == kStarting || state() == kRunning) return;
  // A remote console that does not start is said on the console too: the
  // operator who turned it on must not find out from the client.
  if (passwordMatches(EngineString())) {
    logWarningOnConsole("RCON server: no password set; not started");
    return;
  }
  // Set before the thread starts, because loop() goes on only if it can change kStarting to
  // kRunning.
  state_.store(kStarting, std::memory_order_release);
  listen_ = platform::openTcpSocket();
  if (listen_ == platform::kInvalidSocket) {
    const int32_t code = platform::lastSocketError();
    logWarningOnConsole("RCON server: error %d while creating socket%s", code,
                        socketFailureCause(code, "TCP", port_).c_str());
    state_.store(kStopped, std::memory_order_release);
    return;
  }
  // A restart binds the port again at once, whatever connections of the
  // last run still linger.
  platform::setReuseAddress(listen_, 1);
  platform::SocketAddress any;
  any.port = port_;
  if (!platform::bindSocket(listen_, any) || !platform::listenSocket(listen_)) {
    const int32_t code = platform::lastSocketError();
    logWarningOnConsole("RCON server: error %d while binding socket%s", code,
                        socketFailureCause(code, "TCP", port_).c_str());
    platform::closeSocket(listen_);
    listen_ = platform::kInvalidSocket;
    state_.store(kStopped, std::memory_order_release);
    return;
  }
  platform::setNonBlocking(listen_);
  logInfo("RCON server: listening on port %u", static_cast<unsigned>(port_));
  if (passwordMatches(EngineString(kDefaultRconPassword))) {
    logWarning("RCON server: the password is the default one");
  }
  // Clears a wake-up left by an earlier stop(), which would end the first wait at once.
  wake_.consume();
  thread_ = std::make_unique<platform::NativeThread>();
  thread_->start([this] { loop(); }, kRconThreadStackBytes);
}

void RconServer::stop() {
  // Looks at the thread and the socket, not at the state: a loop that ended on an error has set
  // kStopped itself but left both here to be released.
  if (thread_ == nullptr && listen_ == platform::kInvalidSocket) return;
  // The state must change before the wake-up, so that the woken loop sees it and ends.
  state_.store(kStopping, std::memory_order_release);
  wake_.notify();
  if (thread_ != nullptr) {
    for (int32_t waited = 0; waited < 3000 && thread_->running(); ++waited) {
      platform::sleepMillis(1);
    }
    // After the join no other code of the RCON thread runs, so the listen socket and the decline
    // records below can be reset without a lock.
    thread_->join();
    thread_.reset();
  }
  platform::closeSocket(listen_);
  listen_ = platform::kInvalidSocket;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const std::unique_ptr<RconClient>& client : clients_) closeClientSocket(*client);
    clients_.clear();
  }
  clientCount_.store(0, std::memory_order_release);
  waitingToSend_.store(0, std::memory_order_release);
  declined_.clear();
  std::fill(std::begin(comparedDeclines_), std::end(comparedDeclines_), kRconNoDecline);
  logInfo("RCON server: stopped listening");
  // Set last, since start() waits while the state is kStopping and may open a new listen socket as
  // soon as that ends.
  state_.store(kStopped, std::memory_order_release);
}

void RconServer::loop() {
  platform::setCurrentThreadName("RCON Server");
  State starting = kStarting;
  // Fails when stop() has already set kStopping; the thread then ends without touching a socket.
  if (!state_.compare_exchange_strong(starting, kRunning)) return;
  clientCount_.store(0, std::memory_order_release);
  platform::SocketWaitEntry entries[kRconMaxWaited];
  // The client of each waited socket after the listen socket.
  RconClient* waitedClients[kRconMaxWaited];
  // At most a second, and less when a held auth response is due earlier, so the time-outs are
  // checked even when no client sends.
  int64_t waitNanos = kRconWaitNanos;
  while (state() == kRunning) {
    size_t waited = 0;
    // The listen socket is always entry 0, so clients start at 1 and waitedClients[0] is never
    // set.
    entries[waited++] = platform::SocketWaitEntry{listen_};
    for (const std::unique_ptr<RconClient>& client : clients_) {
      if (waited == kRconMaxWaited) break;
      // A client with a held auth response is not read until it has left;
      // one with unsent answers is not read until they have left.
      if (client->authResponseHeld) continue;
      waitedClients[waited] = client.get();
      platform::SocketWaitEntry entry{client->socket};
      // A client with unsent answers is waited on for sending; the matching branch below then
      // calls sendUnsent instead of reading more requests.
      entry.forSending = client->sending();
      entries[waited++] = entry;
    }
    const int32_t ready = platform::pollSockets(entries, waited, &wake_, waitNanos);
    if (ready < 0) {
      if (state() == kRunning) {
        logWarning("RCON server: %s", socketErrorText("select", 0).c_str());
      }
      break;
    }
    if (state() != kRunning) break;
    if (entries[0].failed) {
      logWarning("RCON server: %s",
                 socketErrorText("Listen error", platform::pendingSocketError(listen_)).c_str());
      break;
    }
    // The clients of this wait, before a new one joins the list; the last
    // first, so that a drop leaves the others where they were.
    for (size_t w = waited; w-- > 1;) {
      const platform::SocketWaitEntry& entry = entries[w];
      if (!entry.failed && !entry.readable && !entry.writable) continue;
      RconClient& client = *waitedClients[w];
      // The entry number does not give the list index, because clients with a held response were
      // left out of the wait. With the first of three clients held, entry 1 is clients_[1]; with
      // none held it is clients_[0]. The pointers stay good while the list shifts, as the clients
      // are held by unique_ptr.
      size_t i = 0;
      while (clients_[i].get() != &client) ++i;
      if (entry.failed) {
        dropClient(i, platform::pendingSocketError(client.socket));
      } else if (entry.forSending ? !sendUnsent(client) : !handlePacket(client)) {
        // The socket's own pending error comes first, then the one noted by the failed call. If
        // both are 0, as after an ordinary close by the client, dropClient logs no warning.
        const int32_t pending = platform::pendingSocketError(client.socket);
        dropClient(i, pending != 0 ? pending : client.readError);
      }
    }
    waitNanos = sendDueAuthResponses();
    closeIdleClients(now());
    // Accepting comes last because it may drop a client to make room, and waitedClients could
    // still point to that one.
    if (entries[0].readable) {
      bool fatal = false;
      acceptClient(fatal);
      if (fatal) break;
    }
  }
  State running = kRunning;
  // Changes the state only if the loop ended by itself. During stop() it is kStopping and must
  // stay so until the clean-up is done.
  state_.compare_exchange_strong(running, kStopped);
}

void RconServer::acceptClient(bool& fatal) {
  platform::SocketAddress peer;
  const platform::SocketHandle socket = platform::acceptConnection(listen_, peer);
  if (socket == platform::kInvalidSocket) {
    const int32_t error = platform::lastSocketError();
    // Nothing waiting after all, or a connection reset before it was taken:
    // the listener itself is fine.
    if (error == platform::kSocketWouldBlock || error == platform::kSocketConnectionAborted ||
        error == platform::kSocketConnectionReset) {
      return;
    }
    if (state() == kRunning) {
      logWarning("RCON server: %s", socketErrorText("accept", error).c_str());
    }
    // Any other accept error ends the loop, and with it the service, until it is started again.
    fatal = true;
    return;
  }
  const EngineString address = peerText(peer);
  if (!makeRoomForNewClient()) {
    logInfo("RCON server: Connection from %s:%d dropped from server because reached limit of "
            "clients",
            address.c_str(), static_cast<int32_t>(peer.port));
    gracefulClose(socket);
    return;
  }
  logInfo("RCON server: Accepted connection from %s:%d", address.c_str(),
          static_cast<int32_t>(peer.port));
  // Each answer leaves at once as its own packet.
  platform::setNoDelay(socket, 1);
  auto client = std::make_unique<RconClient>();
  client->socket = socket;
  client->peer = peer;
  client->lastPacketTime = now();
  // The time allowed for authenticating starts with the connection.
  client->unauthenticatedSince = client->lastPacketTime;
  {
    std::lock_guard<std::mutex> guard(lock_);
    clients_.push_back(std::move(client));
  }
  clientCount_.fetch_add(1, std::memory_order_acq_rel);
}

// Unauthenticated clients have a limit of their own. Below it, the newcomer needs a free place in
// the total; at it, the longest unauthenticated client is dropped, which also frees a place in the
// total. Connections that never log in therefore cannot keep new ones out.
bool RconServer::makeRoomForNewClient() {
  // The list size stands for "none found yet".
  size_t oldest = clients_.size();
  int32_t unauthenticated = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t i = 0; i < clients_.size(); ++i) {
      if (clients_[i]->authenticated != 0) continue;
      ++unauthenticated;
      if (oldest == clients_.size() ||
          clients_[i]->unauthenticatedSince < clients_[oldest]->unauthenticatedSince) {
        oldest = i;
      }
    }
  }
  if (unauthenticated < kRconMaxUnauthenticated) {
    return clients_.size() < static_cast<size_t>(kRconMaxClients);
  }
  // Logged before the drop, which destroys the client this refers to.
  const RconClient& evicted = *clients_[oldest];
  logInfo("RCON server: Connection from %s:%d closed to make room: not authenticated",
          peerText(evicted.peer).c_str(), static_cast<int32_t>(evicted.peer.port));
  dropClient(oldest, 0);
  return true;
}

// The client leaves the list under the lock, so clientSockets never returns its socket after that,
// and is closed once the lock is released. An error of 0 means a drop without a warning.
void RconServer::dropClient(size_t index, int32_t error) {
  if (error != 0) logWarning("RCON server: %s", socketErrorText("Read error", error).c_str());
  std::unique_ptr<RconClient> client;
  {
    std::lock_guard<std::mutex> guard(lock_);
    client = std::move(clients_[index]);
    clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
  }
  // Takes the client out of the waitingToSend_ count, which would otherwise stay one too high.
  noteWaitingToSend(*client, false);
  closeClientSocket(*client);
  clientCount_.fetch_sub(1, std::memory_order_acq_rel);
}

void RconServer::closeClientSocket(const RconClient& client) {
  // Answers wait for a client that does not take them: an orderly end
  // would wait behind them.
  if (client.sending()) {
    platform::resetConnection(client.socket);
  } else {
    gracefulClose(client.socket);
  }
}

// Returns how long the next wait may last: with responses due in 5 ms and 40 ms it is 5 ms, with
// none held a full second.
int64_t RconServer::sendDueAuthResponses() {
  int64_t wait = kRconWaitNanos;
  const int64_t at = platform::monotonicNanos();
  // Runs from the end because dropClient erases the element, which moves only those already
  // visited.
  for (size_t i = clients_.size(); i-- > 0;) {
    RconClient& client = *clients_[i];
    if (!client.authResponseHeld) continue;
    if (client.heldAuthDueNanos > at) {
      wait = std::min(wait, client.heldAuthDueNanos - at);
      continue;
    }
    // Cleared before sending, so the next wait includes this client again, for reading or for the
    // rest of its answers.
    client.authResponseHeld = false;
    if (!sendPacket(client, client.heldAuthId, kRconAuthResponse, "", 0)) {
      const int32_t pending = platform::pendingSocketError(client.socket);
      dropClient(i, pending != 0 ? pending : client.readError);
    }
  }
  return wait;
}

void RconServer::closeIdleClients(double at) {
  for (size_t i = clients_.size(); i-- > 0;) {
    const RconClient& client = *clients_[i];
    bool authenticated = false;
    double unauthenticatedSince = 0.0;
    {
      // Copied under the lock because deauthenticateAll can change both fields meanwhile. The lock
      // must be released before dropClient, which takes the same non-recursive mutex.
      std::lock_guard<std::mutex> guard(lock_);
      authenticated = client.authenticated != 0;
      unauthenticatedSince = client.unauthenticatedSince;
    }
    // Packets keep an authenticated client; one that is not has its 10 s
    // from its connection, whatever it sends.
    if (at - client.lastPacketTime > kRconIdleSeconds ||
        (!authenticated && at - unauthenticatedSince > kRconUnauthenticatedSeconds)) {
      dropClient(i, 0);
    } else if (client.sending() && at - client.unsentSince > kRconSendSeconds) {
      // The client does not read its answers.
      dropClient(i, platform::kSocketTimedOut);
    }
  }
}

int32_t RconServer::buildPacket(uint8_t* out, int32_t id, int32_t type, const char* body,
                                int32_t length) {
  // A length of 0 means "measure the body as a C string", so a body containing zero bytes needs
  // its length given.
  if (length == 0 && body != nullptr) length = static_cast<int32_t>(std::strlen(body));
  length = std::clamp(length, 0, kRconMaxBody);
  writeLe32(out, kRconMinPacketSize + length);
  writeLe32(out + 4, id);
  writeLe32(out + 8, type);
  if (length > 0) std::memcpy(out + 12, body, static_cast<size_t>(length));
  out[12 + length] = 0;
  out[13 + length] = 0;
  // The bytes are size, id and type (12), the body and two zeros; a body of 5 bytes makes 19. The
  // size field does not count its own 4 bytes.
  return 14 + length;
}

RconPacket RconServer::parsePacket(const uint8_t* bytes) {
  RconPacket packet;
  // The clamp keeps the copied length within the body limits whatever the field says. The caller
  // must have received the 4 size bytes and all the bytes they count.
  packet.size = std::clamp(readLe32(bytes), kRconMinPacketSize, kRconMaxPacketSize);
  packet.id = readLe32(bytes + 4);
  packet.type = readLe32(bytes + 8);
  const int32_t length = packet.size - kRconMinPacketSize;
  std::memcpy(packet.body, bytes + 12, static_cast<size_t>(length));
  packet.body[length] = 0;
  return packet;
}

// Returns false when the client is to be dropped. A packet may arrive in pieces over several
// calls: client.filled remembers how much is there, and no byte beyond the current packet is read.
bool RconServer::handlePacket(RconClient& client) {
  client.readError = 0;
  while (true) {
    // The size field first, then the bytes it counts.
    const int32_t wanted =
        client.filled < 4 ? 4 : 4 + std::clamp(readLe32(client.packet), 0, kRconMaxPacketSize);
    const int32_t n = platform::receiveStream(client.socket, client.packet + client.filled,
                                              wanted - client.filled);
    if (n == 0) return false;
    if (n < 0) {
      const int32_t error = platform::lastSocketError();
      if (error == platform::kSocketWouldBlock) return true;
      client.readError = error;
      return false;
    }
    client.filled += n;
    if (client.filled < 4) continue;
    const int32_t size = readLe32(client.packet);
    // Tested as soon as the four size bytes are in, before any of the packet is read. This also
    // keeps the wanted byte count above what is filled, as a read of 0 bytes would look like a
    // closed connection.
    if (size < kRconMinPacketSize || size > kRconMaxPacketSize) return false;
    if (client.filled < 4 + size) continue;

    const RconPacket packet = parsePacket(client.packet);
    client.filled = 0;
    // Only a complete packet renews the time, so a client sending single bytes still times out.
    client.lastPacketTime = now();
    bool sent = true;
    answerPacket(client, packet, sent);
    // One packet a turn: what else the client sent waits in its socket
    // for the next wait, so that every client gets its turn.
    return sent;
  }
}

void RconServer::answerPacket(RconClient& client, const RconPacket& packet, bool& sent) {
  switch (packet.type) {
    case kRconAuth: {
      // An auth request gets two answers: this empty value now and the auth response later.
      sent = sendPacket(client, packet.id, kRconResponseValue, "", 0);
      const double at = now();
      bool accepted = false;
      // During a refusal the password is not looked at, so even the right one is declined.
      const bool compared = !authRefused(client.peer, at);
      {
        // Comparing and setting the result share one lock. Otherwise a password change followed by
        // deauthenticateAll could fall between them and leave a client authenticated with the old
        // password.
        std::lock_guard<std::mutex> guard(lock_);
        if (compared) accepted = password_.matches(packet.body);
        // A declined request also ends an earlier authentication. A client that had none keeps its
        // old start time, so repeated attempts gain it no time.
        if (!accepted && client.authenticated != 0) client.unauthenticatedSince = at;
        client.authenticated = accepted ? 1 : 0;
      }
      if (!accepted) noteDeclined(client.peer, at, compared);
      if (compared && !accepted) {
        // Overwrites the oldest entry, so that comparedDeclineNext_ again points to the oldest
        // one, which authRefused relies on.
        comparedDeclines_[comparedDeclineNext_] = at;
        comparedDeclineNext_ = (comparedDeclineNext_ + 1) % kRconComparedDeclinesPerSecond;
      }
      logInfo("RCON server: Auth request: %s", accepted ? "Accepted" : "Declined");
      // The auth response follows from the wait loop once the gap has
      // passed (sendDueAuthResponses).
      client.authResponseHeld = true;
      // An id of -1 tells the client that it was declined.
      client.heldAuthId = accepted ? packet.id : -1;
      client.heldAuthDueNanos = platform::monotonicNanos() + authResponseGapNanos_;
      return;
    }
    case kRconCommand: {
      bool authenticated = false;
      {
        // Only the flag is read under the lock; the command runs without it and may itself call
        // methods that take it.
        std::lock_guard<std::mutex> guard(lock_);
        authenticated = client.authenticated != 0;
      }
      if (!authenticated) {
        sent = sendPacket(client, packet.id, kRconResponseValue, "", 0);
        return;
      }
      const EngineString line(packet.body);
      logInfo("RCON server: Command : %s", rconCommandTextForLog(line).c_str());
      EngineString reply;
      if (const RconCommandRunner runner = gRconCommandRunner.load(); runner != nullptr) {
        runner(reply, line);
      }
      // Without a runner or any output the client still gets an empty answer to its request.
      if (reply.empty()) {
        sent = sendPacket(client, packet.id, kRconResponseValue, "", 0);
        return;
      }
      // A long reply leaves as several packets with the same id, each with at most kRconMaxBody
      // bytes, until one fails to send.
      for (int32_t at = 0; at < reply.length() && sent; at += kRconMaxBody) {
        sent = sendPacket(client, packet.id, kRconResponseValue, reply.data() + at,
                          std::min(kRconMaxBody, reply.length() - at));
      }
      return;
    }
    case kRconResponseValue: {
      // The length is passed because the marker starts with a zero byte and would measure as
      // empty.
      const char marker[4] = {0, 1, 0, 0};
      sent = sendPacket(client, packet.id, kRconResponseValue, marker, 4);
      return;
    }
    default:
      // An unknown type gets no answer, and the connection stays open because sent is still true.
      return;
  }
}

bool RconServer::sendPacket(RconClient& client, int32_t id, int32_t type, const char* body,
                            int32_t length) {
  uint8_t wire[kRconMaxWireBytes + 2];
  const int32_t bytes = buildPacket(wire, id, type, length == 0 ? "" : body, length);
  // A new queue starts its own time. If answers are already waiting, the packet goes behind them
  // and the older time stays, so closeIdleClients counts from when the queue began.
  if (!client.sending()) {
    client.unsent.clear();
    client.unsentFrom = 0;
    client.unsentSince = now();
  }
  client.unsent.insert(client.unsent.end(), wire, wire + bytes);
  return sendUnsent(client);
}

// True means the connection still works, not that everything has left: on a full socket the rest
// stays in unsent, with unsentFrom marking the first byte to go.
bool RconServer::sendUnsent(RconClient& client) {
  while (client.sending()) {
    const int32_t n =
        platform::sendStream(client.socket, client.unsent.data() + client.unsentFrom,
                             static_cast<int32_t>(client.unsent.size() - client.unsentFrom));
    if (n > 0) {
      client.unsentFrom += static_cast<size_t>(n);
      continue;
    }
    const int32_t error = platform::lastSocketError();
    // The socket is full: the rest leaves as the client reads.
    if (n < 0 && error == platform::kSocketWouldBlock) {
      noteWaitingToSend(client, true);
      return true;
    }
    client.readError = error;
    return false;
  }
  client.unsent.clear();
  client.unsentFrom = 0;
  noteWaitingToSend(client, false);
  return true;
}

void RconServer::noteWaitingToSend(RconClient& client, bool waiting) {
  // Counts clients, not attempts: one that blocks twice in a row adds 1 only once.
  if (client.waitingToSend == waiting) return;
  client.waitingToSend = waiting;
  waitingToSend_.fetch_add(waiting ? 1 : -1, std::memory_order_acq_rel);
}

bool RconServer::authRefused(const platform::SocketAddress& peer, double at) {
  for (const DeclinedAuth& record : declined_) {
    if (std::memcmp(record.ip, peer.ip, 4) != 0) continue;
    // This refusal holds for the address alone, on whichever connection it tries.
    if (record.refusedUntil > at) return true;
    // An address declined within the window waits while ten wrong
    // passwords were compared within the last second, from anywhere.
    return at - record.lastTime <= kRconDeclineSeconds &&
           at - comparedDeclines_[comparedDeclineNext_] < kRconComparedDeclineSeconds;
  }
  // Never declined (or long ago): always compared.
  return false;
}

// Every decline renews lastTime, which authRefused uses, but only compared ones outside a refusal
// are counted. Attempts during a refusal therefore do not lengthen it.
void RconServer::noteDeclined(const platform::SocketAddress& peer, double at, bool compared) {
  // Forget the addresses whose last decline and refusal have both passed.
  std::erase_if(declined_, [at](const DeclinedAuth& record) {
    return record.refusedUntil <= at && at - record.lastTime > kRconDeclineSeconds;
  });
  // Looked up after the erasing, which moves the records and would leave an earlier pointer wrong.
  DeclinedAuth* record = nullptr;
  for (DeclinedAuth& candidate : declined_) {
    if (std::memcmp(candidate.ip, peer.ip, 4) == 0) record = &candidate;
  }
  if (record == nullptr) {
    declined_.emplace_back();
    record = &declined_.back();
    std::memcpy(record->ip, peer.ip, 4);
    record->firstTime = at;
  }
  record->lastTime = at;
  // Only compared passwords count towards the refusal.
  if (!compared || record->refusedUntil > at) return;
  // The window starts at the first counted decline. Declines at 0, 4 and 9 s refuse the address
  // until 19 s; had the third come at 11 s, it would start a new window with a count of 1.
  if (at - record->firstTime > kRconDeclineSeconds) {
    record->count = 0;
    record->firstTime = at;
  }
  if (++record->count >= kRconDeclinesBeforeRefusal) {
    record->refusedUntil = at + kRconDeclineSeconds;
    // Counting starts afresh, so after the refusal the address again has the full number of
    // attempts.
    record->count = 0;
    record->firstTime = at;
  }
}
