// The server's sockets: one UDP game socket and one TCP listener (the
// status answer), both on the game port, reached only through
// platform/sockets.h. Owned by gNetworkManager from startNetworkServer to
// NetworkManager::shutdown; every call here runs under gNetworkLock, which
// also guards the shared 4096-byte receive buffer.
#pragma once

#include <cstdint>

#include "base/engine_string.h"
#include "platform/sockets.h"

using SocketAddress = platform::SocketAddress;

struct ServerSockets {
  static constexpr int32_t kReceiveBufferBytes = 4096;

  platform::SocketHandle udp = platform::kInvalidSocket;
  platform::SocketHandle tcp = platform::kInvalidSocket;
  SocketAddress local;
  // The source of the last received datagram.
  SocketAddress source;
  uint8_t receiveBuffer[kReceiveBufferBytes] = {};
  int32_t receivedLength = 0;
};

// sServerAddress as an IPv4 address (empty: 0, any): the first result of a
// host-name look-up when it is IPv4, else the text as dotted IPv4, else 0.
SocketAddress resolveServerAddress(uint16_t port);

// Opens the UDP socket bound to `local` and the TCP socket; false when
// either cannot be had (both closed then). Option failures only warn,
// "Failed to set socket option %d to %d" once per distinct text.
bool openServerSockets(ServerSockets& sockets, const SocketAddress& local);
void closeServerSockets(ServerSockets& sockets);

// One non-blocking receive into `buffer` (4096 bytes): the byte count; 0
// when nothing waits or on "would block" / "connection reset"; -1 on any
// other error and when the datagram did not fit.
int32_t receiveFrom(ServerSockets& sockets, SocketAddress& source, uint8_t* buffer);
// One send: the byte count, 0 on "would block", -1 on any other error.
int32_t sendTo(ServerSockets& sockets, const SocketAddress* destination, const uint8_t* bytes,
               int32_t length);

// Takes one datagram and handles every packet in it (handleDatagram).
// Returns -1 on a receive error, 0 when nothing waited, 1 otherwise.
// deferPings is set on the main thread: a ping reply is then only marked,
// and the network thread takes the sample.
int32_t receiveDatagram(ServerSockets& sockets, bool deferPings);
// The packets of one datagram from `source`, received at `now`: each finds
// its slot (or opens one), game packets are queued on the slot (at most
// 100), connection-level ones answered at once. Pongs go out through
// `sockets` when given.
void handleDatagram(ServerSockets* sockets, const uint8_t* bytes, int32_t count,
                    const SocketAddress& source, bool deferPings, double now);
// The network thread's pass over slots 1 and up: pending ping samples, a
// ping each second, a keep-alive to a connected player silent for 0.5 s.
void sendPingsAndKeepAlives(ServerSockets& sockets, double now);
// The application time at which that pass next has something to send (a
// ping or a keep-alive falls due), or `latest` when nothing falls due before.
double nextPingOrKeepAliveTime(double now, double latest);
// Wakes the network server thread from its wait: the main thread's receive
// pass took datagrams that may have changed what it has to do (a new player,
// a ping reply marked for it).
void wakeNetworkServerThread();
// receiveDatagram until a call gives less than 1 or 1000 were taken; then
// the status clients and the OGP server get their turn. Returns the count.
int32_t receiveDatagrams(ServerSockets& sockets, bool deferPings);
class BitStream;
struct NetPlayer;
// Sends the payload with the player's connection header to the player's
// address: the byte count (counted for the player and the server, last send
// time now), 0 on "would block", -1 on failure.
int32_t sendPayloadToPlayer(ServerSockets& sockets, NetPlayer& player, const BitStream& payload,
                            double now);
// Sends every queued datagram of every used player slot, and a keep-alive
// to a connected player (slot 1 and up) that was sent nothing for 0.5 s;
// 0, or -1 when any send failed. The queues are emptied.
int32_t flushDatagrams(ServerSockets& sockets, double now);

// prefix + ": " + the text of code + " (" + code + ")"; code 0 stands for
// the calling thread's last socket error; an unknown code reads "unknown
// error".
EngineString socketErrorText(const char* prefix, int32_t code);
// The text of one Winsock error number, or nullptr.
const char* socketErrorMessage(int32_t code);
// What follows the number in the warning of a socket that a service could
// not open: ": " + the error's text + " (" + protocol + " port " + port +
// ")", so that the operator reads the cause and the port taken.
EngineString socketFailureCause(int32_t code, const char* protocol, uint16_t port);

// What gracefulClose reads at most of what the peer still sends, and how
// long it waits for it in all: a peer that goes on sending cannot hold the
// caller.
inline constexpr int32_t kGracefulCloseDrainBytes = 64 * 1024;
inline constexpr int64_t kGracefulCloseDrainNanos = 50000000;
// Shuts down the sending side, then reads what the peer still sends until
// it closes, an error, kGracefulCloseDrainBytes were read or
// kGracefulCloseDrainNanos have passed; then closes the socket (what is
// left unread is dropped with it).
void gracefulClose(platform::SocketHandle socket);
