// A stream socket closed with a reset: its peer learns of the close at
// once, even one that takes nothing in while bytes wait for it to read.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/sockets.h"

namespace {

// A listener on 127.0.0.1 and an ephemeral port.
platform::SocketHandle streamResetListener(platform::SocketAddress& local) {
  const platform::SocketHandle listener = platform::openTcpSocket();
  EXPECT_NE(listener, platform::kInvalidSocket);
  local.ip[0] = 127;
  local.ip[3] = 1;
  EXPECT_TRUE(platform::bindSocket(listener, local));
  EXPECT_TRUE(platform::listenSocket(listener));
  EXPECT_TRUE(platform::localAddress(listener, local));
  local.ip[0] = 127;
  local.ip[3] = 1;
  return listener;
}

// The peer never reads, and its room to receive is full: whatever the other
// side sends next waits in that side's socket. The reset reaches it all the
// same, and its pending error is "connection reset".
TEST(StreamReset, APeerThatTakesNothingInLearnsOfTheCloseAtOnce) {
  platform::SocketAddress local;
  const platform::SocketHandle listener = streamResetListener(local);
  const platform::SocketHandle peer = platform::openTcpSocket();
  const int small = 4096;
  ASSERT_EQ(::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(local.port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(peer, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
  ASSERT_TRUE(platform::waitForReadable(&listener, 1, nullptr, 20'000'000'000));
  platform::SocketAddress from;
  const platform::SocketHandle accepted = platform::acceptConnection(listener, from);
  ASSERT_NE(accepted, platform::kInvalidSocket);
  ASSERT_TRUE(platform::setSendBufferSize(accepted, 65536));
  // Sends until the socket holds all it can: the peer's room is full.
  const std::vector<uint8_t> bytes(4096, 'x');
  while (platform::sendStream(accepted, bytes.data(), static_cast<int32_t>(bytes.size())) > 0) {
  }
  ASSERT_EQ(platform::lastSocketError(), platform::kSocketWouldBlock);

  platform::resetConnection(accepted);
  pollfd p{peer, POLLRDHUP, 0};
  ASSERT_EQ(::poll(&p, 1, 20000), 1);
  EXPECT_NE(p.revents & POLLERR, 0);
  int error = 0;
  socklen_t size = sizeof error;
  ASSERT_EQ(::getsockopt(peer, SOL_SOCKET, SO_ERROR, &error, &size), 0);
  EXPECT_EQ(error, ECONNRESET);
  platform::closeSocket(peer);
  platform::closeSocket(listener);
  // An invalid handle is left alone.
  platform::resetConnection(platform::kInvalidSocket);
}

}  // namespace
