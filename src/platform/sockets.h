// IPv4 sockets: the server's UDP game socket and its TCP listeners, the
// address look-up, and the threads of the network (stack size, processor
// pinning). Every descriptor is close-on-exec.
//
// Errors are reported as the Winsock error numbers that the network's error
// texts use (EWOULDBLOCK -> 10035, ECONNRESET -> 10054, EADDRINUSE ->
// 10048, ...): lastSocketError() gives the calling thread's last one. An
// errno without a Winsock counterpart is passed on unchanged.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;

// Winsock numbers used by callers.
inline constexpr int32_t kSocketWouldBlock = 10035;
inline constexpr int32_t kSocketConnectionAborted = 10053;
inline constexpr int32_t kSocketConnectionReset = 10054;
inline constexpr int32_t kSocketTimedOut = 10060;
inline constexpr int32_t kSocketConnectionRefused = 10061;

// An IPv4 address (network order, memory order of the four bytes) and a
// port in host order.
struct SocketAddress {
  uint8_t ip[4] = {0, 0, 0, 0};
  uint16_t port = 0;
};

int32_t winsockErrorFromErrno(int error);
// The calling thread's last socket error as a Winsock number (0 when none).
int32_t lastSocketError();

SocketHandle openUdpSocket();
SocketHandle openTcpSocket();
bool bindSocket(SocketHandle socket, const SocketAddress& address);
void closeSocket(SocketHandle socket);
bool setNonBlocking(SocketHandle socket);
bool setBroadcast(SocketHandle socket, int32_t value);
bool setReceiveBufferSize(SocketHandle socket, int32_t bytes);
bool setSendBufferSize(SocketHandle socket, int32_t bytes);
bool setReuseAddress(SocketHandle socket, int32_t value);
// TCP_NODELAY: each send of a stream socket leaves at once, never held back
// to be joined with the next one.
bool setNoDelay(SocketHandle socket, int32_t value);
bool getNoDelay(SocketHandle socket);
// Listens with the largest backlog the system allows.
bool listenSocket(SocketHandle socket);
// The address and port the socket is bound to.
bool localAddress(SocketHandle socket, SocketAddress& address);

// One non-blocking receive: the byte count, or -1 on an error
// (lastSocketError). `truncated` is set when the datagram was larger than
// the buffer.
int32_t receiveDatagram(SocketHandle socket, uint8_t* buffer, int32_t size, SocketAddress& from,
                        bool& truncated);
// One datagram of receiveDatagramBatch: the buffer to fill (given), then
// what came.
struct ReceivedDatagram {
  uint8_t* buffer = nullptr;
  int32_t size = 0;
  int32_t length = 0;
  bool truncated = false;
  SocketAddress from;
};
// The most datagrams one receiveDatagramBatch call takes.
inline constexpr int32_t kMaxDatagramBatch = 64;
// Non-blocking receive of up to `count` datagrams (at most
// kMaxDatagramBatch) in one system call (a flood is taken in as fast as it
// comes): the number received, or -1 on an error (lastSocketError), nothing
// waiting included. A datagram longer than its buffer fills it (length is
// the buffer's size) and is marked truncated.
int32_t receiveDatagramBatch(SocketHandle socket, ReceivedDatagram* datagrams, int32_t count);
// One send; the byte count or -1 on an error. A null destination sends on
// a connected socket.
int32_t sendDatagram(SocketHandle socket, const SocketAddress* to, const uint8_t* bytes,
                     int32_t length);
// A non-blocking read of a stream socket: bytes, 0 when the peer closed, -1
// on an error (lastSocketError; 10035 when nothing is waiting).
int32_t receiveStream(SocketHandle socket, uint8_t* buffer, int32_t size);
bool shutdownSending(SocketHandle socket);
// Closes a stream socket at once with a reset (a linger time of zero): what
// either side still holds unsent or unread is dropped, and the peer learns
// of the close even while it takes nothing in, where an orderly end would
// wait behind the bytes it does not take.
void resetConnection(SocketHandle socket);
// One non-blocking send on a stream socket (never raises SIGPIPE): the byte
// count, or -1 on an error (lastSocketError).
int32_t sendStream(SocketHandle socket, const uint8_t* bytes, int32_t length);
// Takes one waiting connection from a listening socket: its handle (close-
// on-exec, non-blocking) and the peer's address, or kInvalidSocket on an
// error (lastSocketError; 10035 when none is waiting).
SocketHandle acceptConnection(SocketHandle listener, SocketAddress& peer);
// The socket's pending error as a Winsock number (0 when none); reading it
// clears it.
int32_t pendingSocketError(SocketHandle socket);

// A wake-up that one thread gives another waiting in waitForReadable (an
// eventfd). Notifications before the wait are kept until the wait consumes
// them, so none is lost.
class WakeSignal {
 public:
  WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;
  ~WakeSignal();

  // Safe from any thread.
  void notify();
  // Clears the pending notifications.
  void consume();
  int handle() const { return handle_; }

 private:
  int handle_ = -1;
};

// Blocks until one of the sockets (the first 16) has something to read (a datagram, a
// connection), the wake signal (may be null) is notified, or timeoutNanos
// have passed (0: only looks). A notification is consumed. True when a socket
// or the signal is ready.
bool waitForReadable(const SocketHandle* sockets, size_t count, WakeSignal* wake,
                     int64_t timeoutNanos);

// One socket of a wait over several (pollSockets): what the wait found.
struct SocketWaitEntry {
  SocketHandle socket = kInvalidSocket;
  // Wait for room to send instead of something to read.
  bool forSending = false;
  // Data, a connection or the peer's close is waiting.
  bool readable = false;
  // Room to send (asked for with forSending).
  bool writable = false;
  // The socket has failed (an error is pending, or the handle is not open).
  bool failed = false;
};

// Waits until one of the sockets is readable (or, for an entry forSending,
// writable) or has failed, the wake signal (may be null) is notified, or
// timeoutNanos have passed. Fills each entry's flags; a notification is
// consumed. Returns the number of sockets with a flag set, 0 on a time-out
// or a wake-up, -1 on an error of the wait itself (lastSocketError). An
// interrupted wait counts as a time-out.
int32_t pollSockets(SocketWaitEntry* entries, size_t count, WakeSignal* wake,
                    int64_t timeoutNanos);

// The first IPv4 result of a host-name look-up; false when none.
bool lookupIpv4(const char* host, uint8_t out[4]);
// Dotted decimal "a.b.c.d"; false when the text is not one.
bool parseDottedIpv4(const char* text, uint8_t out[4]);

// A joinable thread with a chosen stack size. `running()` is true from
// start until the body has returned.
class NativeThread {
 public:
  NativeThread() = default;
  NativeThread(const NativeThread&) = delete;
  NativeThread& operator=(const NativeThread&) = delete;
  ~NativeThread();

  bool start(std::function<void()> body, size_t stackBytes);
  bool running() const { return running_.load(std::memory_order_acquire); }
  bool started() const { return started_; }
  void join();

 private:
  static void* entry(void* self);

  std::function<void()> body_;
  std::atomic<bool> running_{false};
  bool started_ = false;
  unsigned long handle_ = 0;
};

// Pins the calling thread to the first processor.
void pinCurrentThreadToFirstProcessor();

}  // namespace platform
