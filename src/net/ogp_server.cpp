#include "net/ogp_server.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <random>

#include "base/log.h"
#include "net/network_services.h"
#include "net/sockets.h"
#include "platform/clock.h"
#include "platform/process.h"

std::unique_ptr<OgpServer> gOgpServer;

namespace {

constexpr uint8_t kOgpMagic[8] = {0xFF, 0xFF, 0xFF, 0xFF, 'O', 'G', 'P', 0x00};

// Head flag bits.
namespace ogp_head {
constexpr uint32_t kAnswer = 1u << 0;
constexpr uint32_t kChallenge = 1u << 1;
constexpr uint32_t kRequestId = 1u << 2;
// In a request: the maximum answer size; in an answer: the split field.
constexpr uint32_t kMaxSizeOrSplit = 1u << 3;
constexpr uint32_t kUtf8 = 1u << 4;
}  // namespace ogp_head

// Request types.
constexpr uint8_t kOgpPing = 0;
constexpr uint8_t kOgpDefaultQuery = 1;
constexpr uint8_t kOgpError = 255;

// Error codes.
constexpr uint8_t kOgpErrorBadType = 1;
constexpr uint8_t kOgpErrorAnswerTooSmall = 2;
constexpr uint8_t kOgpErrorChallenge = 3;
constexpr uint8_t kOgpErrorBadQuery = 4;

// The room kept for an answer part's header (at most 21 bytes: magic, head
// size, type, flags, challenge, request id, split).
constexpr size_t kOgpAnswerHeaderBytes = 22;

constexpr int64_t kOgpKeyLifetimeSeconds = 3600;

// The datagrams the receiver takes from the socket at most before it looks
// at its state again.
constexpr int32_t kOgpReceiveBatch = 256;
// The datagrams of one receive call: as many as the system call takes.
constexpr int32_t kOgpDatagramsPerCall = platform::kMaxDatagramBatch;
// The receiver's longest wait for a datagram.
constexpr int64_t kOgpReceiverWaitNanos = 50'000'000;

// The request id of answers to requests that carry none.
std::atomic<uint32_t> gOgpRequestCounter{0};

struct OgpHeader {
  uint8_t type = 0;
  uint32_t flags = 0;
  uint32_t challenge = 0;
  uint32_t requestId = 0;
  uint16_t maxAnswerSize = 0;
  // Offset of the payload (8 + head size).
  size_t payload = 0;
};

uint32_t ogpReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void ogpWriteLe16(OgpDatagram& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void ogpWriteLe32(OgpDatagram& out, uint32_t v) {
  ogpWriteLe16(out, v & 0xFFFF);
  ogpWriteLe16(out, v >> 16);
}

// Parses a request header; false when it runs past the request or past
// its own head size.
bool parseOgpHeader(const uint8_t* bytes, size_t length, OgpHeader& h) {
  size_t pos = 8;
  if (pos + 2 > length) return false;
  const size_t headSize = bytes[pos];
  h.payload = 8 + headSize;
  if (h.payload > length) return false;
  ++pos;
  h.type = bytes[pos++];
  if (!readOgpBits(bytes, h.payload, pos, h.flags)) return false;
  if ((h.flags & ogp_head::kChallenge) != 0) {
    if (pos + 4 > h.payload) return false;
    h.challenge = ogpReadLe32(bytes + pos);
    pos += 4;
  }
  if ((h.flags & ogp_head::kRequestId) != 0) {
    if (pos + 4 > h.payload) return false;
    h.requestId = ogpReadLe32(bytes + pos);
    pos += 4;
  }
  if ((h.flags & ogp_head::kMaxSizeOrSplit) != 0) {
    if (pos + 2 > h.payload) return false;
    h.maxAnswerSize = static_cast<uint16_t>(bytes[pos] | bytes[pos + 1] << 8);
    pos += 2;
  }
  return true;
}

// A header in front of a payload: the answer's or the rebuilt request's.
void writeOgpHeader(OgpDatagram& out, uint8_t type, uint32_t flags, uint32_t challenge,
                    uint32_t requestId, uint32_t maxOrCount, uint32_t splitIndex, bool answer) {
  out.insert(out.end(), std::begin(kOgpMagic), std::end(kOgpMagic));
  const size_t sizeAt = out.size();
  out.push_back(0);
  out.push_back(type);
  writeOgpBits(out, flags);
  if ((flags & ogp_head::kChallenge) != 0) ogpWriteLe32(out, challenge);
  if ((flags & ogp_head::kRequestId) != 0) ogpWriteLe32(out, requestId);
  if ((flags & ogp_head::kMaxSizeOrSplit) != 0) {
    if (answer) {
      out.push_back(static_cast<uint8_t>(maxOrCount));
      out.push_back(static_cast<uint8_t>(splitIndex));
    } else {
      ogpWriteLe16(out, maxOrCount);
    }
  }
  out[sizeAt] = static_cast<uint8_t>(out.size() - sizeAt);
}

uint64_t mixOgpBits(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}

}  // namespace

// ---------------------------------------------------------------------------
// Texts and integers.

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0 when none starts
// there.
size_t ogpUtf8SequenceAt(std::string_view text, size_t i, uint32_t& code) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = b(i);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  size_t n = 0;
  uint32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
    code = lead & 0x1F;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    code = lead & 0x0F;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    code = lead & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    code = code << 6 | (b(i + k) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

int32_t utf8Length(std::string_view text) {
  int32_t count = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (static_cast<uint8_t>(text[i]) < 0x80) {
      ++i;
      ++count;
      continue;
    }
    uint32_t code = 0;
    const size_t n = ogpUtf8SequenceAt(text, i, code);
    i += n == 0 ? 1 : n;
    ++count;
  }
  return count;
}

std::string_view utf8Prefix(std::string_view text, int32_t characters) {
  size_t i = 0;
  for (int32_t c = 0; c < characters && i < text.size(); ++c) {
    uint32_t code = 0;
    const size_t n = ogpUtf8SequenceAt(text, i, code);
    i += n == 0 ? 1 : n;
  }
  return text.substr(0, i);
}

int32_t utf8ToLatin1(std::string_view text, char* out, int32_t size) {
  if (size <= 0) return 0;
  int32_t written = 0;
  size_t i = 0;
  while (i < text.size() && written < size - 1) {
    // Plain ASCII bytes, the common case, one after the other.
    if (static_cast<uint8_t>(text[i]) < 0x80) {
      out[written++] = text[i++];
      continue;
    }
    uint32_t code = 0;
    const size_t n = ogpUtf8SequenceAt(text, i, code);
    if (n == 0) {
      out[written++] = '?';
      ++i;
      continue;
    }
    out[written++] = code > 255 ? '?' : static_cast<char>(static_cast<uint8_t>(code));
    i += n;
  }
  out[written] = '\0';
  return written;
}

void writeOgpUnsigned(OgpDatagram& out, uint32_t value) {
  if (value < 254) {
    out.push_back(static_cast<uint8_t>(value));
  } else if (value < 65535) {
    out.push_back(254);
    ogpWriteLe16(out, value);
  } else {
    out.push_back(255);
    ogpWriteLe32(out, value);
  }
}

void writeOgpSigned(OgpDatagram& out, int32_t value) {
  if (value >= -126 && value <= 127) {
    out.push_back(static_cast<uint8_t>(static_cast<int8_t>(value)));
  } else if (value >= -32767 && value <= 32767) {
    out.push_back(128);
    ogpWriteLe16(out, static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(value))));
  } else {
    out.push_back(129);
    ogpWriteLe32(out, static_cast<uint32_t>(value));
  }
}

void writeOgpBits(OgpDatagram& out, uint32_t bits) {
  do {
    uint8_t byte = bits & 0x7F;
    bits >>= 7;
    if (bits != 0) byte |= 0x80;
    out.push_back(byte);
  } while (bits != 0);
}

bool readOgpBits(const uint8_t* bytes, size_t length, size_t& pos, uint32_t& bits) {
  bits = 0;
  int32_t shift = 0;
  while (true) {
    if (pos >= length) return false;
    const uint8_t byte = bytes[pos++];
    if (shift < 32) bits |= static_cast<uint32_t>(byte & 0x7F) << shift;
    shift += 7;
    if ((byte & 0x80) == 0) return true;
  }
}

// ---------------------------------------------------------------------------
// The answers' shares.

namespace {

// An answer time long before any clock reading (a free entry).
constexpr int64_t kOgpNoAnswer = -(int64_t{1} << 62);
constexpr int64_t kOgpSecondNanos = 1000000000LL;
// How often the addresses that stopped asking are forgotten.
constexpr int64_t kOgpAskerSweepNanos = 100000000LL;

}  // namespace

bool ogpRequestHasAnswer(const uint8_t* bytes, int32_t length) {
  if (length < 8 || length > OgpRequest::kMaxBytes || std::memcmp(bytes, kOgpMagic, 8) != 0) {
    return false;
  }
  OgpHeader head;
  return parseOgpHeader(bytes, static_cast<size_t>(length), head) &&
         (head.flags & ogp_head::kAnswer) == 0 && head.type != kOgpError;
}

OgpAnswerShares::OgpAnswerShares() : sweptNanos_(kOgpNoAnswer), lastAnswerNanos_(kOgpNoAnswer) {
  std::fill(std::begin(answerNanos_), std::end(answerNanos_), kOgpNoAnswer);
}

bool OgpAnswerShares::roomAt(int64_t nanos) const {
  // The oldest of the last twenty answers left the second.
  return nanos - answerNanos_[next_] >= kOgpSecondNanos;
}

void OgpAnswerShares::countAnswer(Asker& asker, int64_t nanos) {
  asker.lastAnswerNanos = nanos;
  asker.answered = true;
  networkAnswers_[asker.network] = nanos;
  answerNanos_[next_] = nanos;
  next_ = (next_ + 1) % kAnswersPerSecond;
  lastAnswerNanos_ = nanos;
}

bool OgpAnswerShares::offer(const OgpRequest& request, int64_t nanos) {
  if (nanos - sweptNanos_ >= kOgpAskerSweepNanos) {
    std::erase_if(askers_, [this, nanos](const auto& entry) {
      if (entry.second.waitingRequests != 0 || nanos - entry.second.lastAskNanos <= kAskingNanos) return false;
      leavePlace(entry.second);
      return true;
    });
    std::erase_if(dropped_, [nanos](const auto& entry) { return nanos - entry.second.droppedNanos > kWaitNanos; });
    std::erase_if(networkAnswers_, [nanos](const auto& entry) { return nanos - entry.second > kNetworkMemoryNanos; });
    sweptNanos_ = nanos;
  }
  uint32_t address = 0;
  std::memcpy(&address, request.sender.ip, 4);
  auto found = askers_.find(address);
  if (found == askers_.end()) {
    if (askers_.size() >= kMaxAskers) makeRoom(nanos);
    found = askers_.emplace(address, Asker{}).first;
    found->second.network = networkOf(request.sender);
    found->second.networkPlaces = &networkPlaces_[found->second.network];
    ++*found->second.networkPlaces;
    // Back after it was dropped for room: it goes on as what it was (a
    // flood still waiting, an address answered when it was), not as a
    // newcomer never answered.
    const auto back = dropped_.find(address);
    if (back != dropped_.end()) {
      static_cast<AskerState&>(found->second) = back->second.state;
      if (back->second.state.waitingRequests > 0) ++waiting_;
      dropped_.erase(back);
    }
  }
  Asker& asker = found->second;
  if (asker.lastAskNanos != AskerState::kNever) {
    asker.askInterval = nanos - asker.lastAskNanos;
    // Asking again a while after its waiting request: its client gave that
    // one up, and this one begins the wait anew.
    if (asker.waitingRequests > 0 && asker.askInterval >= kAskAgainNanos) {
      asker.waitingRequests = 0;
      --waiting_;
    }
  }
  asker.lastAskNanos = nanos;
  if (waiting_ == 0 && !asker.waited && roomAt(nanos)) {
    countAnswer(asker, nanos);
    return true;
  }
  // Past the cap once: from now on its answers come one by one in turn,
  // never the whole second's at once the moment the cap leaves room.
  asker.waited = true;
  if (asker.waitingRequests == 0) {
    asker.waitingSince = nanos;
    ++waiting_;
  }
  ++asker.waitingRequests;
  // The newest request, only its own bytes.
  std::memcpy(asker.request.bytes, request.bytes, static_cast<size_t>(request.length));
  asker.request.length = request.length;
  asker.request.sender = request.sender;
  asker.request.senderLength = request.senderLength;
  return false;
}

void OgpAnswerShares::leavePlace(const Asker& asker) {
  if (--*asker.networkPlaces == 0) networkPlaces_.erase(asker.network);
}

void OgpAnswerShares::makeRoom(int64_t nanos) {
  // The address that asked longest ago among those not waiting; when all
  // wait, the one that sent the most requests while it waited (a flood),
  // then one of the network that holds the most places (a crowd's, not a
  // lone client's), then the one waiting longest. Its wait, if any, is
  // dropped.
  const auto places = [](const Asker& asker) { return *asker.networkPlaces; };
  auto victim = askers_.end();
  for (auto it = askers_.begin(); it != askers_.end(); ++it) {
    if (victim == askers_.end()) {
      victim = it;
      continue;
    }
    const Asker& a = it->second;
    const Asker& v = victim->second;
    const bool idle = a.waitingRequests == 0;
    const bool victimIdle = v.waitingRequests == 0;
    if (idle != victimIdle) {
      if (idle) victim = it;
    } else if (idle) {
      if (a.lastAskNanos < v.lastAskNanos) victim = it;
    } else if (a.waitingRequests != v.waitingRequests) {
      if (a.waitingRequests > v.waitingRequests) victim = it;
    } else if (places(a) != places(v)) {
      if (places(a) > places(v)) victim = it;
    } else if (a.waitingSince < v.waitingSince) {
      victim = it;
    }
  }
  if (victim == askers_.end()) return;
  if (victim->second.waitingRequests > 0) --waiting_;
  if (dropped_.size() >= kMaxDropped) dropped_.clear();
  dropped_[victim->first] = DroppedAsker{nanos, victim->second};
  leavePlace(victim->second);
  askers_.erase(victim);
}

int32_t OgpAnswerShares::askIntervalClass(int64_t nanos) {
  if (nanos >= kWaitNanos * 1000) return INT32_MAX;
  const uint64_t micros = static_cast<uint64_t>(std::max<int64_t>(nanos / 1000, 4));
  // The octave (the leading bit) and its quarter (the two bits below it).
  const int32_t octave = 63 - std::countl_zero(micros);
  return octave * 4 + static_cast<int32_t>((micros >> (octave - 2)) & 3);
}

uint32_t OgpAnswerShares::networkOf(const platform::SocketAddress& address) {
  return static_cast<uint32_t>(address.ip[0]) << 16 | static_cast<uint32_t>(address.ip[1]) << 8 | address.ip[2];
}

bool OgpAnswerShares::floods(const AskerState& asker) {
  // One request when the wait began, then one a kRetryNanos at most.
  return asker.waitingRequests > 1 + (asker.lastAskNanos - asker.waitingSince) / kRetryNanos;
}

bool OgpAnswerShares::standsBefore(const Standing& a, const Standing& b, int64_t nanos) {
  if (a.flood != b.flood) return !a.flood;
  if (!a.flood) {
    const bool aRecent = a.answered && nanos - a.lastAnswerNanos < kRecentNanos;
    const bool bRecent = b.answered && nanos - b.lastAnswerNanos < kRecentNanos;
    if (aRecent != bRecent) return !aRecent;
    if (a.intervalClass != b.intervalClass) return a.intervalClass < b.intervalClass;
  }
  // Among equal askers, the one answered least recently.
  if (a.answered != b.answered) return !a.answered;
  if (a.lastAnswerNanos != b.lastAnswerNanos) return a.lastAnswerNanos < b.lastAnswerNanos;
  if (a.waitingSince != b.waitingSince) return a.waitingSince < b.waitingSince;
  return a.address < b.address;
}

OgpAnswerShares::Standing OgpAnswerShares::standingOf(const AskerState& asker, uint32_t address) {
  return Standing{floods(asker),          asker.answered,     asker.lastAnswerNanos,
                  askIntervalClass(asker.askInterval), asker.waitingSince, address};
}

void OgpAnswerShares::release(int64_t nanos, std::vector<OgpRequest>& out) {
  while (waiting_ > 0 && roomAt(nanos) && nanos - lastAnswerNanos_ >= kSpacingNanos) {
    // Each network's first waiting address in the order.
    turns_.clear();
    for (auto& [address, asker] : askers_) {
      // A client that gave up: its wait is dropped.
      if (asker.waitingRequests > 0 && nanos - asker.lastAskNanos > kWaitNanos) {
        asker.waitingRequests = 0;
        --waiting_;
      }
      if (asker.waitingRequests == 0) continue;
      NetworkTurn& turn = turns_[asker.network];
      const Standing standing = standingOf(asker, address);
      if (turn.first == nullptr || standsBefore(standing, turn.firstStanding, nanos)) {
        turn.first = &asker;
        turn.firstStanding = standing;
      }
    }
    // The network's standing: its first address's, with the network's own
    // last answer.
    const NetworkTurn* best = nullptr;
    Standing bestStanding;
    for (const auto& [network, turn] : turns_) {
      Standing standing = turn.firstStanding;
      const auto answer = networkAnswers_.find(network);
      standing.answered = answer != networkAnswers_.end();
      standing.lastAnswerNanos = standing.answered ? answer->second : 0;
      if (best == nullptr || standsBefore(standing, bestStanding, nanos)) {
        best = &turn;
        bestStanding = standing;
      }
    }
    if (best == nullptr) return;
    Asker& chosen = *best->first;
    out.push_back(chosen.request);
    chosen.waitingRequests = 0;
    --waiting_;
    countAnswer(chosen, nanos);
  }
}

bool OgpAnswerShares::follows(const platform::SocketAddress& sender) const {
  uint32_t address = 0;
  std::memcpy(&address, sender.ip, 4);
  return askers_.count(address) != 0;
}

int64_t OgpAnswerShares::nextReleaseNanos() const {
  if (waiting_ == 0) return -1;
  return std::max(answerNanos_[next_] + kOgpSecondNanos, lastAnswerNanos_ + kSpacingNanos);
}

// ---------------------------------------------------------------------------
// The server.

OgpServer::OgpServer(uint16_t listenPort) : port_(listenPort) {}

OgpServer::~OgpServer() { stop(); }

void OgpServer::start() {
  if (state_.load() == kRunning || state_.load() == kStarting) return;
  while (state_.load() == kStopping) platform::sleepMillis(20);
  state_.store(kStarting);
  socket_ = platform::openUdpSocket();
  // A query port that does not start is said on the console too.
  if (socket_ == platform::kInvalidSocket) {
    const int32_t code = platform::lastSocketError();
    logWarningOnConsole("OGP server: error %d while creating socket%s", code,
                        socketFailureCause(code, "UDP", port_).c_str());
    state_.store(kStopped);
    return;
  }
  platform::SocketAddress any;
  any.port = port_;
  if (!platform::bindSocket(socket_, any)) {
    const int32_t code = platform::lastSocketError();
    logWarningOnConsole("OGP server: error %d while binding socket%s", code,
                        socketFailureCause(code, "UDP", port_).c_str());
    platform::closeSocket(socket_);
    socket_ = platform::kInvalidSocket;
    state_.store(kStopped);
    return;
  }
  // Room for the datagrams of a flood that come while the receiver waits
  // for the processor, so that another sender's request is not lost with
  // them (the system may give less).
  platform::setReceiveBufferSize(socket_, kReceiveBufferBytes);
  logInfo("OGP server: listening on port %u", static_cast<unsigned>(port_));
  state_.store(kRunning);
  thread_ = std::make_unique<platform::NativeThread>();
  thread_->start([this] { receiverMain(); }, 0x75000);
}

void OgpServer::stop() {
  if (state_.load() == kStopped && thread_ == nullptr) return;
  state_.store(kStopping);
  {
    std::lock_guard<std::mutex> guard(lock_);
    queue_.clear();
  }
  wake_.notify();
  if (thread_ != nullptr) {
    thread_->join();
    thread_.reset();
  }
  if (socket_ != platform::kInvalidSocket) {
    platform::closeSocket(socket_);
    socket_ = platform::kInvalidSocket;
  }
  logInfo("OGP server: stopped listening");
  state_.store(kStopped);
}

void OgpServer::receiverMain() {
  platform::setCurrentThreadName("OGP Receiver");
  while (state_.load() == kRunning) {
    // A full batch leaves datagrams waiting: the next one comes at once.
    if (receiveWaiting() < kOgpReceiveBatch) {
      int64_t wait = kOgpReceiverWaitNanos;
      // A waiting request is looked at again when the cap leaves room.
      const int64_t release = shares_.nextReleaseNanos();
      if (release >= 0) {
        wait = std::clamp<int64_t>(release - platform::monotonicNanos(), 0, wait);
      }
      platform::waitForReadable(&socket_, 1, &wake_, wait);
    }
  }
  state_.store(kStopped);
}

int32_t OgpServer::receiveWaiting() {
  int32_t taken = 0;
  std::vector<OgpRequest>& answered = receivedAnswered_;
  answered.clear();
  // Several datagrams a system call, so that a flood is taken in as fast
  // as it comes and another sender's request is not lost in the socket.
  if (receiving_.empty()) receiving_.resize(kOgpDatagramsPerCall);
  platform::ReceivedDatagram batch[kOgpDatagramsPerCall];
  for (int32_t i = 0; i < kOgpDatagramsPerCall; ++i) {
    batch[i].buffer = receiving_[static_cast<size_t>(i)].bytes;
    batch[i].size = kMaxRequestBytes;
  }
  while (taken < kOgpReceiveBatch) {
    const int32_t n = platform::receiveDatagramBatch(socket_, batch, kOgpDatagramsPerCall);
    if (n <= 0) break;
    taken += n;
    const int64_t nanos = platform::monotonicNanos();
    for (int32_t i = 0; i < n; ++i) {
      OgpRequest& request = receiving_[static_cast<size_t>(i)];
      // Longer than 500 bytes: ignored, never answered cut short. A
      // datagram without an answer (no magic, a broken header, an answer):
      // ignored without spending anything of the sender's.
      if (batch[i].truncated || !ogpRequestHasAnswer(request.bytes, batch[i].length)) continue;
      request.length = batch[i].length;
      request.sender = batch[i].from;
      request.senderLength = 16;
      if (shares_.offer(request, nanos)) answered.push_back(request);
    }
    if (n < kOgpDatagramsPerCall) break;
  }
  const size_t atOnce = answered.size();
  shares_.release(platform::monotonicNanos(), answered);
  answeredAfterWaiting_.fetch_add(answered.size() - atOnce);
  if (answered.empty()) return taken;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const OgpRequest& r : answered) {
      if (queue_.size() < kMaxQueuedRequests) queue_.push_back(r);
    }
  }
  wakeNetworkServerThread();
  return taken;
}

size_t OgpServer::queuedRequests() {
  std::lock_guard<std::mutex> guard(lock_);
  return queue_.size();
}

void OgpServer::poll() {
  std::vector<OgpRequest> requests;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (queue_.empty()) return;
    requests.swap(queue_);
  }
  for (const OgpRequest& r : requests) {
    handlePacket(r.bytes, r.length, r.sender, r.senderLength, socket_);
  }
}

void OgpServer::handlePacket(const uint8_t* request, int32_t length,
                             const platform::SocketAddress& sender, int32_t senderLength,
                             platform::SocketHandle socket) {
  for (const OgpDatagram& part :
       answer(request, length, sender, senderLength, platform::unixTimeSeconds())) {
    platform::sendDatagram(socket, &sender, part.data(), static_cast<int32_t>(part.size()));
  }
}

void OgpServer::renewKeys(int64_t second) {
  if (keySecond_ >= 0 && second - keySecond_ < kOgpKeyLifetimeSeconds) return;
  std::random_device device;
  keys_[0] = device();
  keys_[1] = device();
  keySecond_ = second;
}

uint32_t OgpServer::challengeFor(const platform::SocketAddress& sender, int64_t second) {
  renewKeys(second);
  const uint64_t address = static_cast<uint64_t>(sender.ip[0]) << 24 |
                           static_cast<uint64_t>(sender.ip[1]) << 16 |
                           static_cast<uint64_t>(sender.ip[2]) << 8 | sender.ip[3];
  const uint64_t mixed = mixOgpBits((address ^ (static_cast<uint64_t>(keys_[0]) << 32)) +
                                    keys_[1]);
  return static_cast<uint32_t>(mixed ^ (mixed >> 32));
}

std::vector<OgpDatagram> OgpServer::answer(const uint8_t* request, int32_t length,
                                           const platform::SocketAddress& sender,
                                           int32_t senderLength, int64_t second) {
  std::vector<OgpDatagram> parts;
  if (length < 8 || length > kMaxRequestBytes || senderLength < 4) return parts;
  const size_t size = static_cast<size_t>(length);
  if (std::memcmp(request, kOgpMagic, 8) != 0) return parts;
  OgpHeader h;
  if (!parseOgpHeader(request, size, h) || (h.flags & ogp_head::kAnswer) != 0) return parts;

  const bool utf8 = (h.flags & ogp_head::kUtf8) != 0;
  const bool hasMax = (h.flags & ogp_head::kMaxSizeOrSplit) != 0;
  OgpDatagram payload;
  uint8_t type = h.type;
  bool splitAllowed = hasMax;
  const uint32_t expected = challengeFor(sender, second);
  if (hasMax && h.maxAnswerSize < kMaxRequestBytes) {
    type = kOgpError;
    payload.push_back(kOgpErrorAnswerTooSmall);
    splitAllowed = false;
  } else if (h.type == kOgpPing) {
    // The empty answer.
  } else if (h.type == kOgpDefaultQuery) {
    if ((h.flags & ogp_head::kChallenge) == 0 || h.challenge != expected) {
      // The request rebuilt with the challenge, which the client sends
      // back as it is.
      type = kOgpError;
      payload.push_back(kOgpErrorChallenge);
      writeOgpHeader(payload, kOgpDefaultQuery, h.flags | ogp_head::kChallenge, expected,
                     h.requestId, h.maxAnswerSize, 0, false);
      payload.insert(payload.end(), request + h.payload, request + size);
    } else if (!buildReply(request + h.payload, size - h.payload, utf8, second, payload)) {
      type = kOgpError;
      payload.assign(1, kOgpErrorBadQuery);
    }
  } else if (h.type == kOgpError) {
    return parts;
  } else {
    type = kOgpError;
    payload.push_back(kOgpErrorBadType);
  }

  const size_t total = payload.size();
  size_t count = 1;
  if (splitAllowed) {
    count = total / (static_cast<size_t>(h.maxAnswerSize) - kOgpAnswerHeaderBytes) + 1;
    if (count >= 256) return parts;
  }
  const bool split = count >= 2;
  const bool withId = split || (h.flags & ogp_head::kRequestId) != 0;
  uint32_t requestId = h.requestId;
  if (withId && requestId == 0) {
    do {
      requestId = gOgpRequestCounter.fetch_add(1) + 1;
    } while (requestId == 0);
  }
  // Every part carries floor(L / n) bytes, the first L mod n parts one
  // more, so that no part is larger than the client's maximum.
  const size_t base = total / count;
  const size_t extra = total % count;
  size_t offset = 0;
  for (size_t k = 0; k < count; ++k) {
    uint32_t flags = ogp_head::kAnswer;
    if (k == 0 && (h.flags & ogp_head::kChallenge) != 0) flags |= ogp_head::kChallenge;
    if (withId) flags |= ogp_head::kRequestId;
    if (split) flags |= ogp_head::kMaxSizeOrSplit;
    if (utf8) flags |= ogp_head::kUtf8;
    OgpDatagram part;
    writeOgpHeader(part, type, flags, expected, requestId, static_cast<uint32_t>(count),
                   static_cast<uint32_t>(k), true);
    const size_t bytes = base + (k < extra ? 1 : 0);
    part.insert(part.end(), payload.begin() + static_cast<std::ptrdiff_t>(offset),
                payload.begin() + static_cast<std::ptrdiff_t>(offset + bytes));
    offset += bytes;
    parts.push_back(std::move(part));
  }
  return parts;
}
