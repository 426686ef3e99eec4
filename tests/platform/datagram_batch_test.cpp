// One receive call takes many waiting datagrams at once: a flood is taken in
// as fast as it comes, so that another sender's datagram is not lost behind
// it in the socket.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/sockets.h"

namespace {

platform::SocketHandle boundLoopback(uint8_t host) {
  platform::SocketAddress a;
  a.ip[0] = 127;
  a.ip[3] = host;
  const platform::SocketHandle s = platform::openUdpSocket();
  EXPECT_NE(s, platform::kInvalidSocket);
  EXPECT_TRUE(platform::bindSocket(s, a));
  return s;
}

// 101 datagrams from three loopback addresses wait (the 51st of 600 bytes
// for a 500-byte buffer, which is filled and marked cut); the receive calls
// take them in order, up to 64 a call (what the call asks, at most 64),
// each with its bytes, its length, its sender and whether it was cut; then
// nothing waits.
TEST(DatagramBatch, OneCallTakesUpToSixtyFourWaitingDatagrams) {
  const platform::SocketHandle receiver = boundLoopback(1);
  ASSERT_TRUE(platform::setReceiveBufferSize(receiver, 1 << 20));
  platform::SocketAddress to;
  ASSERT_TRUE(platform::localAddress(receiver, to));
  to.ip[0] = 127;
  to.ip[3] = 1;
  const platform::SocketHandle senders[] = {boundLoopback(2), boundLoopback(3), boundLoopback(4)};
  constexpr int32_t kSent = 101;
  constexpr int32_t kLong = 50;
  for (int32_t k = 0; k < kSent; ++k) {
    std::vector<uint8_t> bytes(k == kLong ? 600 : static_cast<size_t>(1 + k % 7), static_cast<uint8_t>(k));
    ASSERT_EQ(platform::sendDatagram(senders[k % 3], &to, bytes.data(), static_cast<int32_t>(bytes.size())),
              static_cast<int32_t>(bytes.size()));
  }

  struct Call {
    int32_t asked;
    int32_t received;
  };
  const Call calls[] = {{1, 1}, {64, 64}, {200, 36}, {64, -1}};
  std::vector<std::vector<uint8_t>> buffers(200, std::vector<uint8_t>(500));
  std::vector<platform::ReceivedDatagram> batch(200);
  int32_t next = 0;
  for (const Call& call : calls) {
    for (int32_t i = 0; i < call.asked; ++i) {
      batch[static_cast<size_t>(i)] = platform::ReceivedDatagram{};
      batch[static_cast<size_t>(i)].buffer = buffers[static_cast<size_t>(i)].data();
      batch[static_cast<size_t>(i)].size = 500;
    }
    const int32_t n = platform::receiveDatagramBatch(receiver, batch.data(), call.asked);
    ASSERT_EQ(n, call.received) << "asking " << call.asked << " after " << next;
    for (int32_t i = 0; i < n; ++i, ++next) {
      const platform::ReceivedDatagram& d = batch[static_cast<size_t>(i)];
      SCOPED_TRACE(next);
      EXPECT_EQ(d.truncated, next == kLong);
      EXPECT_EQ(d.length, next == kLong ? 500 : 1 + next % 7);
      EXPECT_EQ(d.buffer[0], static_cast<uint8_t>(next));
      EXPECT_EQ(d.from.ip[0], 127);
      EXPECT_EQ(d.from.ip[3], 2 + next % 3);
    }
  }
  EXPECT_EQ(next, kSent);
  for (platform::SocketHandle s : senders) platform::closeSocket(s);
  platform::closeSocket(receiver);
}

}  // namespace
