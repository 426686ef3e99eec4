/*
 * Wraps Linux IPv4 sockets, polling, name lookup, threads and a wake-up descriptor behind calls
 * that report failure by return value. Most failing socket calls translate errno into a Windows
 * Sockets code and keep it per thread, where lastSocketError reads it. Transfers pass
 * MSG_DONTWAIT, so waiting is left to pollSockets and waitForReadable, which sleep on sockets
 * together with an optional WakeSignal that another thread can notify. A NativeThread must outlive
 * its body, which its destructor ensures by joining.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace platform {

namespace {

// Success never resets this, so it has meaning only right after a call on the same thread has
// reported failure.
thread_local int32_t tLastSocketError = 0;

void remember(int error) { tLastSocketError = winsockErrorFromErrno(error); }

sockaddr_in toSockaddr(const SocketAddress& address) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  std::memcpy(&in.sin_addr.s_addr, address.ip, 4);
  in.sin_port = htons(address.port);
  return in;
}

void fromSockaddr(const sockaddr_in& in, SocketAddress& address) {
  std::memcpy(address.ip, &in.sin_addr.s_addr, 4);
  address.port = ntohs(in.sin_port);
}

bool setIntOption(SocketHandle socket, int level, int name, int32_t value) {
  const int v = value;
  if (::setsockopt(socket, level, name, &v, sizeof v) == 0) return true;
  remember(errno);
  return false;
}

}  // namespace

// Codes without a case pass through unchanged, so a caller can also see a plain errno:
// ECONNREFUSED becomes 10061, but EPIPE stays 32. EWOULDBLOCK needs no case because on Linux it
// equals EAGAIN, which gives 10035.
int32_t winsockErrorFromErrno(int error) {
  switch (error) {
    case 0: return 0;
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case EAGAIN: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case ENOTEMPTY: return 10066;
    case EUSERS: return 10068;
    case EDQUOT: return 10069;
    case ESTALE: return 10070;
    case EREMOTE: return 10071;
    default: return error;
  }
}

int32_t lastSocketError() { return tLastSocketError; }

SocketHandle openUdpSocket() {
  // SOCK_CLOEXEC closes the socket on exec, set atomically so that no fork and exec on another
  // thread can slip in between.
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (s < 0) remember(errno);
  return s < 0 ? kInvalidSocket : s;
}

SocketHandle openTcpSocket() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) remember(errno);
  return s < 0 ? kInvalidSocket : s;
}

bool bindSocket(SocketHandle socket, const SocketAddress& address) {
  const sockaddr_in in = toSockaddr(address);
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0) return true;
  remember(errno);
  return false;
}

void closeSocket(SocketHandle socket) {
  if (socket != kInvalidSocket) ::close(socket);
}

bool setNonBlocking(SocketHandle socket) {
  // The current flags are read first because F_SETFL replaces the whole set; O_NONBLOCK is added
  // to them.
  const int flags = ::fcntl(socket, F_GETFL, 0);
  if (flags >= 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0) return true;
  remember(errno);
  return false;
}

bool setBroadcast(SocketHandle socket, int32_t value) {
  return setIntOption(socket, SOL_SOCKET, SO_BROADCAST, value);
}

bool setReceiveBufferSize(SocketHandle socket, int32_t bytes) {
  return setIntOption(socket, SOL_SOCKET, SO_RCVBUF, bytes);
}

bool setSendBufferSize(SocketHandle socket, int32_t bytes) {
  return setIntOption(socket, SOL_SOCKET, SO_SNDBUF, bytes);
}

bool setReuseAddress(SocketHandle socket, int32_t value) {
  return setIntOption(socket, SOL_SOCKET, SO_REUSEADDR, value);
}

bool setNoDelay(SocketHandle socket, int32_t value) {
  return setIntOption(socket, IPPROTO_TCP, TCP_NODELAY, value);
}

// False means either that the option is off or that it could not be read; the failure is not
// remembered.
bool getNoDelay(SocketHandle socket) {
  int value = 0;
  socklen_t size = sizeof value;
  return ::getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &value, &size) == 0 && value != 0;
}

bool listenSocket(SocketHandle socket) {
  if (::listen(socket, SOMAXCONN) == 0) return true;
  remember(errno);
  return false;
}

bool localAddress(SocketHandle socket, SocketAddress& address) {
  sockaddr_in in{};
  socklen_t size = sizeof in;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&in), &size) != 0) {
    remember(errno);
    return false;
  }
  fromSockaddr(in, address);
  return true;
}

// Returns the bytes stored, or -1 with the error remembered. 0 is a valid empty datagram, not an
// end of stream.
int32_t receiveDatagram(SocketHandle socket, uint8_t* buffer, int32_t size, SocketAddress& from,
                        bool& truncated) {
  sockaddr_in in{};
  socklen_t inSize = sizeof in;
  truncated = false;
  // MSG_TRUNC makes the kernel return the datagram's full length even when the buffer is smaller.
  // A 1500-byte datagram read into 1000 bytes gives n = 1500, so truncated is set and 1000
  // returned; without the flag it would look like an exact fit.
  const ssize_t n = ::recvfrom(socket, buffer, static_cast<size_t>(size), MSG_DONTWAIT | MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&in), &inSize);
  if (n < 0) {
    remember(errno);
    return -1;
  }
  fromSockaddr(in, from);
  if (n > size) {
    truncated = true;
    return size;
  }
  return static_cast<int32_t>(n);
}

// Takes up to kMaxDatagramBatch waiting datagrams in one system call and returns how many came.
// Entries from that number on keep their old length, truncated and from. A count of 0 or less
// returns 0 without a call.
int32_t receiveDatagramBatch(SocketHandle socket, ReceivedDatagram* datagrams, int32_t count) {
  constexpr int32_t kMaxBatch = kMaxDatagramBatch;
  if (count > kMaxBatch) count = kMaxBatch;
  if (count <= 0) return 0;
  mmsghdr messages[kMaxBatch];
  iovec parts[kMaxBatch];
  sockaddr_in senders[kMaxBatch];
  for (int32_t i = 0; i < count; ++i) {
    parts[i] = iovec{datagrams[i].buffer, static_cast<size_t>(datagrams[i].size)};
    messages[i] = mmsghdr{};
    // The headers only point into senders and parts, so both arrays must stay in place until the
    // results are copied out below.
    messages[i].msg_hdr.msg_name = &senders[i];
    messages[i].msg_hdr.msg_namelen = sizeof senders[i];
    messages[i].msg_hdr.msg_iov = &parts[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  const int n = ::recvmmsg(socket, messages, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
  if (n < 0) {
    remember(errno);
    return -1;
  }
  for (int i = 0; i < n; ++i) {
    // MSG_TRUNC is not passed to this call, so msg_len is the number of bytes stored, and a cut
    // datagram shows only in the header's flags.
    datagrams[i].length = static_cast<int32_t>(messages[i].msg_len);
    datagrams[i].truncated = (messages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0;
    fromSockaddr(senders[i], datagrams[i].from);
  }
  return n;
}

// A null destination sends to the peer the socket is connected to.
int32_t sendDatagram(SocketHandle socket, const SocketAddress* to, const uint8_t* bytes,
                     int32_t length) {
  ssize_t n;
  if (to != nullptr) {
    const sockaddr_in in = toSockaddr(*to);
    n = ::sendto(socket, bytes, static_cast<size_t>(length), MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&in), sizeof in);
  } else {
    n = ::send(socket, bytes, static_cast<size_t>(length), MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  if (n < 0) {
    remember(errno);
    return -1;
  }
  return static_cast<int32_t>(n);
}

// 0 means the peer has finished sending (when size is above 0); no data yet is -1 with 10035
// remembered.
int32_t receiveStream(SocketHandle socket, uint8_t* buffer, int32_t size) {
  const ssize_t n = ::recv(socket, buffer, static_cast<size_t>(size), MSG_DONTWAIT);
  if (n < 0) {
    remember(errno);
    return -1;
  }
  return static_cast<int32_t>(n);
}

bool shutdownSending(SocketHandle socket) {
  if (::shutdown(socket, SHUT_WR) == 0) return true;
  remember(errno);
  return false;
}

void resetConnection(SocketHandle socket) {
  if (socket == kInvalidSocket) return;
  // Lingering switched on with a time of zero makes close drop unsent data and send a reset
  // instead of the normal closing handshake.
  const linger now{1, 0};
  if (::setsockopt(socket, SOL_SOCKET, SO_LINGER, &now, sizeof now) != 0) remember(errno);
  ::close(socket);
}

// May accept fewer bytes than length when the send buffer fills, so the caller must send the rest
// later. MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE,
// which would end the process by default.
int32_t sendStream(SocketHandle socket, const uint8_t* bytes, int32_t length) {
  const ssize_t n = ::send(socket, bytes, static_cast<size_t>(length), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0) {
    remember(errno);
    return -1;
  }
  return static_cast<int32_t>(n);
}

SocketHandle acceptConnection(SocketHandle listener, SocketAddress& peer) {
  sockaddr_in in{};
  socklen_t size = sizeof in;
  // On Linux an accepted socket does not inherit the listener's O_NONBLOCK, so both flags are
  // asked for here.
  const int s = ::accept4(listener, reinterpret_cast<sockaddr*>(&in), &size,
                          SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (s < 0) {
    remember(errno);
    return kInvalidSocket;
  }
  fromSockaddr(in, peer);
  return s;
}

// Reading SO_ERROR also clears it, so a second call normally gives 0. The code is returned
// directly and lastSocketError is left as it was.
int32_t pendingSocketError(SocketHandle socket) {
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  return winsockErrorFromErrno(error);
}

// Returns the number of entries flagged, 0 on a timeout, an interruption or a wake-up alone, and
// -1 on failure. At most 64 entries are waited on.
int32_t pollSockets(SocketWaitEntry* entries, size_t count, WakeSignal* wake,
                    int64_t timeoutNanos) {
  constexpr size_t kMaxWaited = 64;
  pollfd fds[kMaxWaited + 1];
  nfds_t n = 0;
  for (size_t i = 0; i < count && i < kMaxWaited; ++i) {
    entries[i].readable = false;
    entries[i].writable = false;
    entries[i].failed = false;
    const short events = entries[i].forSending ? short{POLLOUT} : short{POLLIN};
    // No entry is skipped, so fds[i] belongs to entries[i] when the results are read back; the
    // wake descriptor must therefore come last.
    fds[n++] = pollfd{entries[i].socket, events, 0};
  }
  const bool withWake = wake != nullptr && wake->handle() >= 0;
  if (withWake) fds[n++] = pollfd{wake->handle(), POLLIN, 0};
  // A negative time becomes a poll that returns at once, since ppoll rejects a negative timespec.
  // 2500000000 splits into 2 s and 500000000 ns.
  if (timeoutNanos < 0) timeoutNanos = 0;
  const timespec timeout{static_cast<time_t>(timeoutNanos / 1000000000LL),
                         static_cast<long>(timeoutNanos % 1000000000LL)};
  const int ready = ::ppoll(fds, n, &timeout, nullptr);
  if (ready < 0) {
    if (errno == EINTR) return 0;
    remember(errno);
    return -1;
  }
  // The wake counter is emptied here, or the next wait would return immediately.
  if (withWake && (fds[n - 1].revents & POLLIN) != 0) wake->consume();
  int32_t flagged = 0;
  for (size_t i = 0; i < count && i < kMaxWaited; ++i) {
    const short events = fds[i].revents;
    // A hang-up counts as readable so that the caller reads on and meets the end of the stream.
    entries[i].readable = (events & (POLLIN | POLLHUP)) != 0;
    entries[i].writable = (events & POLLOUT) != 0;
    entries[i].failed = (events & (POLLERR | POLLNVAL)) != 0;
    if (entries[i].readable || entries[i].writable || entries[i].failed) ++flagged;
  }
  return flagged;
}

// Leaves out untouched on failure, and does not record a socket error.
bool lookupIpv4(const char* host, uint8_t out[4]) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  addrinfo* results = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &results) != 0 || results == nullptr) return false;
  bool found = false;
  // The first result decides: it counts only when it is an IPv4 address.
  if (results->ai_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(results->ai_addr);
    std::memcpy(out, &in->sin_addr.s_addr, 4);
    found = true;
  }
  ::freeaddrinfo(results);
  return found;
}

// inet_pton wants all four decimal parts, so "10.1" is refused; out is written only on success.
bool parseDottedIpv4(const char* text, uint8_t out[4]) {
  in_addr addr{};
  if (::inet_pton(AF_INET, text, &addr) != 1) return false;
  std::memcpy(out, &addr.s_addr, 4);
  return true;
}

NativeThread::~NativeThread() { join(); }

void* NativeThread::entry(void* self) {
  auto* thread = static_cast<NativeThread*>(self);
  // The release store comes after the body, so a thread that sees running_ false through an
  // acquire load also sees what the body wrote. The thread may still be finishing then; join is
  // still needed.
  thread->body_();
  thread->running_.store(false, std::memory_order_release);
  return nullptr;
}

// Refuses while an earlier start has not been joined, even if its body has ended; after join the
// object can be started again.
bool NativeThread::start(std::function<void()> body, size_t stackBytes) {
  if (started_) return false;
  body_ = std::move(body);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // pthread_attr_setstacksize rejects sizes under this minimum and would leave the default, so a
  // smaller request, 0 included, is raised to it.
  const size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
  pthread_attr_setstacksize(&attr, stackBytes < minimum ? minimum : stackBytes);
  // Set before the thread exists: a short body could otherwise store false first and have it
  // overwritten with true for good.
  running_.store(true, std::memory_order_release);
  pthread_t handle;
  const int rc = pthread_create(&handle, &attr, &NativeThread::entry, this);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    running_.store(false, std::memory_order_release);
    return false;
  }
  handle_ = handle;
  started_ = true;
  return true;
}

// Clearing started_ makes a second join, such as the destructor's, do nothing.
void NativeThread::join() {
  if (!started_) return;
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
  started_ = false;
}

void pinCurrentThreadToFirstProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(0, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// Non-blocking, so consume returns at once when nothing was notified. If eventfd fails the handle
// is negative: notify and consume do nothing, and the waits leave it out.
WakeSignal::WakeSignal() : handle_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeSignal::~WakeSignal() {
  if (handle_ >= 0) ::close(handle_);
}

void WakeSignal::notify() {
  if (handle_ < 0) return;
  const uint64_t one = 1;
  // A full counter (never reached) still wakes the waiter.
  [[maybe_unused]] const ssize_t n = ::write(handle_, &one, sizeof one);
}

// One read takes the whole count and resets it to zero, so three notifies before a wait cause one
// wake-up. A notify sent before the wait begins is kept in the counter.
void WakeSignal::consume() {
  if (handle_ < 0) return;
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(handle_, &count, sizeof count);
}

// True when a socket has an event or the wake fired, without saying which, so the caller must try
// its sockets. Invalid handles are skipped and take none of the 16 places.
bool waitForReadable(const SocketHandle* sockets, size_t count, WakeSignal* wake,
                     int64_t timeoutNanos) {
  constexpr size_t kMaxWaited = 16;
  pollfd fds[kMaxWaited + 1];
  nfds_t n = 0;
  for (size_t i = 0; i < count && n < kMaxWaited; ++i) {
    if (sockets[i] == kInvalidSocket) continue;
    fds[n++] = pollfd{sockets[i], POLLIN, 0};
  }
  const bool withWake = wake != nullptr && wake->handle() >= 0;
  if (withWake) fds[n++] = pollfd{wake->handle(), POLLIN, 0};
  if (timeoutNanos < 0) timeoutNanos = 0;
  const timespec timeout{static_cast<time_t>(timeoutNanos / 1000000000LL),
                         static_cast<long>(timeoutNanos % 1000000000LL)};
  int ready = ::ppoll(fds, n, &timeout, nullptr);
  if (ready < 0) ready = 0;  // EINTR: the caller looks again
  // After a failed ppoll this still reads a defined value, because each revents was set to 0 when
  // its entry was built.
  if (withWake && (fds[n - 1].revents & POLLIN) != 0) wake->consume();
  return ready > 0;
}

}  // namespace platform
