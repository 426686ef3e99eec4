/*
 * Opens and closes the server's socket pair, moves datagrams in and out, and turns socket error
 * numbers into text. A pair must come from openServerSockets before the receive and send functions
 * can use it. Outgoing packets wait in each player's outgoingDatagrams until flushDatagrams hands
 * them to sendPayloadToPlayer, which adds the connection header and goes through sendTo. Incoming
 * ones are drained in bounded passes by receiveDatagrams. Failures are read from the platform's
 * last socket error, so that has to be fetched before another socket call can replace it.
 */
#include "net/sockets.h"

#include <algorithm>
#include <iterator>

#include "base/log.h"
#include "net/bit_stream.h"
#include "net/network_services.h"
#include "net/rcon_server.h"
#include "platform/clock.h"
#include "settings/config.h"

namespace {

struct ErrorText {
  int32_t code;
  const char* text;
};

// Sorted by code: searched by bisection.
constexpr ErrorText kErrorTexts[] = {
    {0, "No error"},
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open sockets"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Bad protocol option"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported"},
    {10048, "Address already in use"},
    {10049, "Can't assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Net connection reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references, can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10066, "Directory not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disc quota exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network system is unavailable"},
    {10092, "Winsock version out of range"},
    {10093, "WSAStartup not yet called"},
    {10101, "Graceful shutdown in progress"},
    {11001, "Host not found"},
    {11004, "No host data of that type was found"},
};

}  // namespace

const char* socketErrorMessage(int32_t code) {
  const ErrorText* end = std::end(kErrorTexts);
  // Finds the first entry whose code is not below the wanted one, so equality still has to be
  // checked. For 10023 the search stops at 10024 and the result is nullptr; for 11005 it stops at
  // the end, which is tested before the entry is read.
  const ErrorText* it = std::lower_bound(
      std::begin(kErrorTexts), end, code,
      [](const ErrorText& entry, int32_t value) { return entry.code < value; });
  return it != end && it->code == code ? it->text : nullptr;
}

EngineString socketErrorText(const char* prefix, int32_t code) {
  // Since 0 is replaced here, "No error" appears only when the last socket error is itself 0.
  // Callers passing 0 must do so before making another socket call.
  if (code == 0) code = platform::lastSocketError();
  const char* text = socketErrorMessage(code);
  EngineString result;
  result.appendFormat("%s: %s (%d)", prefix, text != nullptr ? text : "unknown error", code);
  return result;
}

EngineString socketFailureCause(int32_t code, const char* protocol, uint16_t port) {
  const char* text = socketErrorMessage(code);
  EngineString cause;
  cause.appendFormat(": %s (%s port %u)", text != nullptr ? text : "unknown error", protocol,
                     static_cast<unsigned>(port));
  return cause;
}

SocketAddress resolveServerAddress(uint16_t port) {
  SocketAddress address;
  address.port = port;
  if (sServerAddress.empty()) return address;
  const char* text = sServerAddress.c_str();
  // The dotted form is tried only after the look-up fails. If both fail, the address is zeroed
  // whatever the attempts wrote into it, and the port set above is kept.
  if (!platform::lookupIpv4(text, address.ip) && !platform::parseDottedIpv4(text, address.ip)) {
    std::fill(std::begin(address.ip), std::end(address.ip), uint8_t{0});
  }
  return address;
}

namespace {

// The warning of a game socket that could not be had, with the cause and
// the port, on the console too: the server does not start without it.
void reportGameSocketFailure(const char* step, const char* protocol, uint16_t port) {
  // Read before anything is logged, because logging could itself change the last error.
  const int32_t code = platform::lastSocketError();
  // A bind refused with 10048 on port 7777 reads "Network server: error 10048 while binding
  // socket: Address already in use (UDP port 7777)".
  logWarningOnConsole("Network server: error %d while %s socket%s", code, step,
                      socketFailureCause(code, protocol, port).c_str());
}

}  // namespace

bool openServerSockets(ServerSockets& sockets, const SocketAddress& local) {
  sockets.udp = platform::openUdpSocket();
  if (sockets.udp == platform::kInvalidSocket) {
    reportGameSocketFailure("creating", "UDP", local.port);
  } else if (!platform::bindSocket(sockets.udp, local)) {
    // Must come before closeSocket, which could overwrite the error that the report reads.
    reportGameSocketFailure("binding", "UDP", local.port);
    platform::closeSocket(sockets.udp);
    sockets.udp = platform::kInvalidSocket;
  }
  // TCP is tried only once UDP is ready, so a failed start logs one cause and not two.
  sockets.tcp = sockets.udp != platform::kInvalidSocket ? platform::openTcpSocket() : platform::kInvalidSocket;
  if (sockets.udp != platform::kInvalidSocket && sockets.tcp == platform::kInvalidSocket) {
    reportGameSocketFailure("creating", "TCP", local.port);
  }
  if (sockets.udp == platform::kInvalidSocket || sockets.tcp == platform::kInvalidSocket) {
    closeServerSockets(sockets);
    return false;
  }
  // All four calls run whatever the earlier ones return. The index is the option number in the
  // warning: a refused receive buffer size is reported as option 2 with the configured size.
  const bool results[4] = {
      platform::setNonBlocking(sockets.udp),
      platform::setBroadcast(sockets.udp, 1),
      platform::setReceiveBufferSize(sockets.udp, iUdpReceiveBufferSize),
      platform::setSendBufferSize(sockets.udp, iUdpSendBufferSize),
  };
  const int32_t values[4] = {1, 1, iUdpReceiveBufferSize, iUdpSendBufferSize};
  for (int32_t option = 0; option < 4; ++option) {
    if (!results[option]) {
      logWarningOnce("Failed to set socket option %d to %d", option, values[option]);
    }
  }
  sockets.local = local;
  sockets.source = SocketAddress();
  sockets.receivedLength = 0;
  if (gRconServer != nullptr) gRconServer->start();
  return true;
}

void closeServerSockets(ServerSockets& sockets) {
  platform::closeSocket(sockets.udp);
  platform::closeSocket(sockets.tcp);
  // Clearing the handles keeps later code from using a number the system may since have given to
  // another socket.
  sockets.udp = platform::kInvalidSocket;
  sockets.tcp = platform::kInvalidSocket;
}

int32_t receiveFrom(ServerSockets& sockets, SocketAddress& source, uint8_t* buffer) {
  bool truncated = false;
  const int32_t n = platform::receiveDatagram(sockets.udp, buffer,
                                              ServerSockets::kReceiveBufferBytes, source, truncated);
  if (n < 0) {
    const int32_t error = platform::lastSocketError();
    // A refused port (an ICMP answer to an earlier send) is what Winsock
    // reports as a reset connection on a UDP socket.
    if (error == platform::kSocketWouldBlock || error == platform::kSocketConnectionReset ||
        error == platform::kSocketConnectionRefused) {
      return 0;
    }
    return -1;
  }
  // A datagram cut to the buffer size counts as an error, so its first part is never passed on as
  // a whole packet.
  return truncated ? -1 : n;
}

int32_t sendTo(ServerSockets& sockets, const SocketAddress* destination, const uint8_t* bytes,
               int32_t length) {
  const int32_t n = platform::sendDatagram(sockets.udp, destination, bytes, length);
  // On "would block" the datagram is not kept for another try. The caller sees 0 bytes and carries
  // on, as if the packet had been lost on the way.
  if (n < 0) return platform::lastSocketError() == platform::kSocketWouldBlock ? 0 : -1;
  return n;
}

int32_t sendPayloadToPlayer(ServerSockets& sockets, NetPlayer& player, const BitStream& payload,
                            double now) {
  const BitStream image = BitStream::withConnectionHeader(
      payload, static_cast<uint32_t>(player.connectionValue), player.slotField,
      gNetworkManager.playerBits);
  SocketAddress to;
  std::copy(std::begin(player.address), std::end(player.address), to.ip);
  to.port = player.port;
  const int32_t sent = sendTo(sockets, &to, image.data(), image.byteLength());
  if (sent < 0) return -1;
  // A send that would block adds 0 here but still moves lastSendTime, so the keep-alive delay
  // restarts. A failed send has already returned and leaves it unchanged.
  gNetworkManager.bytesSentThisSecond += sent;
  player.bytesSent += sent;
  player.lastSendTime = now;
  return sent;
}

int32_t receiveDatagrams(ServerSockets& sockets, bool deferPings) {
  int32_t taken = 0;
  while (taken < 1000 && receiveDatagram(sockets, deferPings) >= 1) ++taken;
  gNetworkManager.serveStatusClients();
  if (deferPings && taken > 0) wakeNetworkServerThread();
  return taken;
}

// sendPlayerPacketsAt calls this only after gTaskPool.wait(), because the send jobs append to the
// queues walked here. One failed send does not stop the pass; it only turns the result into -1.
int32_t flushDatagrams(ServerSockets& sockets, double now) {
  int32_t result = 0;
  for (size_t slot = 0; slot < gNetServer.players.size(); ++slot) {
    NetPlayer& player = gNetServer.players[slot];
    if (player.state == NetPlayer::kFree) continue;
    for (const BitStream& datagram : player.outgoingDatagrams) {
      if (sendPayloadToPlayer(sockets, player, datagram, now) < 0) result = -1;
    }
    // Tested before the queue is cleared, so a player whose queued sends have just failed is not
    // sent a keep-alive as well. With now at 10.0, a last send at 9.4 is due and one at 9.5 is
    // not.
    if (player.outgoingDatagrams.empty() && slot != 0 && player.state == NetPlayer::kConnected &&
        now - player.lastSendTime > 0.5) {
      if (!player.sendKeepAlive(sockets, now)) result = -1;
    }
    player.outgoingDatagrams.clear();
  }
  return result;
}

void gracefulClose(platform::SocketHandle socket) {
  if (socket == platform::kInvalidSocket) return;
  // Sending ends first so that the peer sees the end of the stream and can close. The reads that
  // follow matter because closing a TCP socket with unread input can reset the connection and lose
  // data the peer has not yet read.
  platform::shutdownSending(socket);
  uint8_t buffer[4096];
  const int64_t deadline = platform::monotonicNanos() + kGracefulCloseDrainNanos;
  int32_t drained = 0;
  // The limit is checked before each read, so the total can pass it by up to 4095 bytes.
  while (drained < kGracefulCloseDrainBytes) {
    const int32_t n = platform::receiveStream(socket, buffer, sizeof buffer);
    if (n > 0) {
      drained += n;
      continue;
    }
    // Zero means the peer has closed. Only "would block" is worth waiting on; any other error ends
    // the drain.
    if (n == 0 || platform::lastSocketError() != platform::kSocketWouldBlock) break;
    const int64_t left = deadline - platform::monotonicNanos();
    if (left <= 0) break;
    // The result is not needed: the next read shows whether data came, and the time left is worked
    // out again from the fixed deadline, so repeated waits do not extend it.
    platform::waitForReadable(&socket, 1, nullptr, left);
  }
  platform::closeSocket(socket);
}
