// The client side of the game protocol, as far as the test client and the
// load tester speak it: the connection header, the client's game packet
// (sequence, acknowledgements, no messages, the state block), the
// connection-level packets (ping, pong) and the reading of server packets
// (sequence, ack, messages, state block, the two world-update lists).
// Written with the project's bit stream, whose layout its golden-byte tests
// pin.
//
// Client game packet payload: sequence (16) | ack count (5) | first ack
// (16) | further acks as var-uint steps | count + 1 (8) | W - 1 (4) |
// state block: clock (time64) | look (3 x 32) | input (32) | camera flag
// (1) | view value (10).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "net/bit_stream.h"
#include "platform/sockets.h"

namespace client {

// ServerMessage::connectionAccepted.
inline constexpr int32_t kConnectionAccepted = 54;

struct ServerMessageSeen {
  int32_t kind = 0;
  uint32_t delta = 0;
  // The payload as far as this client knows it (the slot for kind 54).
  int32_t value = 0;
};

struct ServerPacket {
  bool connectionLevel = false;
  // For connection-level packets: 1 ping request, 0 ping reply, -1 keep-alive.
  int32_t connectionBit = -1;
  uint32_t sequence = 0;
  uint32_t ack = 0;
  bool backlog = false;
  int32_t count = 0;
  int32_t width = 0;
  std::vector<ServerMessageSeen> messages;
  // False when a message of a kind this client cannot size stopped the read.
  bool complete = true;
  uint64_t clock = 0;
  int32_t hasAgent = 0;
  uint32_t lists[2] = {0, 0};
};

// Reads one server datagram (its first packet); false when it is not one.
inline bool readServerPacket(const uint8_t* bytes, int32_t n, int32_t playerBits,
                             ServerPacket& out) {
  BitStream s;
  s.setFromBytes(bytes, n, 0.0);
  if (s.length() < 24) return false;
  s.skipConnectionHeader(playerBits);
  out.sequence = static_cast<uint32_t>(s.readInt(16));
  if (out.sequence == 0) {
    out.connectionLevel = true;
    out.connectionBit = s.hasBits(1) ? s.readInt(1) : -1;
    return true;
  }
  out.ack = static_cast<uint32_t>(s.readInt(16));
  int32_t count = s.readInt(8);
  if (count == 0) {
    out.backlog = true;
    count = s.readInt(8);
  }
  out.count = count - 1;
  out.width = s.readInt(4) + 1;
  for (int32_t i = 0; i < out.count; ++i) {
    ServerMessageSeen m;
    m.kind = s.readInt(6);
    m.delta = static_cast<uint32_t>(s.readInt(out.width));
    if (m.kind == kConnectionAccepted) {
      m.value = s.readInt(playerBits) - 1;
      out.messages.push_back(m);
      continue;
    }
    out.messages.push_back(m);
    out.complete = false;
    return true;
  }
  out.clock = s.readTime64();
  out.hasAgent = s.readInt(1);
  if (out.hasAgent != 0) {
    // Clock, camera position (3 x 17), two view values (8 + 10), yaw (10).
    s.readTime64();
    s.readInt(17);
    s.readInt(17);
    s.readInt(17);
    s.readInt(8);
    s.readInt(10);
    s.readInt(10);
  }
  out.lists[0] = s.readVarUInt();
  out.lists[1] = s.readVarUInt();
  return true;
}

// One client connection over its own UDP socket.
class Connection {
 public:
  ~Connection() { close(); }

  // Binds to `local` (port 0: any) and aims at the server; false on failure.
  bool open(const platform::SocketAddress& local, const platform::SocketAddress& server,
            int32_t connection, int32_t playerBits) {
    socket_ = platform::openUdpSocket();
    if (socket_ == platform::kInvalidSocket) return false;
    if (!platform::bindSocket(socket_, local) || !platform::setNonBlocking(socket_)) {
      close();
      return false;
    }
    server_ = server;
    connection_ = connection & 0xFFF;
    playerBits_ = playerBits;
    return true;
  }
  void close() {
    if (socket_ != platform::kInvalidSocket) platform::closeSocket(socket_);
    socket_ = platform::kInvalidSocket;
  }

  // A game packet with the acknowledgements of the server packets taken
  // since the last one (at most 30), no messages and an empty state block.
  void sendGamePacket() {
    BitStream p;
    p.writeSequence(sequence_++);
    std::sort(pendingAcks_.begin(), pendingAcks_.end());
    pendingAcks_.erase(std::unique(pendingAcks_.begin(), pendingAcks_.end()), pendingAcks_.end());
    const size_t n = std::min<size_t>(pendingAcks_.size(), 30);
    const size_t from = pendingAcks_.size() - n;
    p.writeInt(static_cast<int32_t>(n), 5);
    for (size_t i = 0; i < n; ++i) {
      if (i == 0) {
        p.writeSequence(pendingAcks_[from]);
      } else {
        p.writeVarUInt(pendingAcks_[from + i] - pendingAcks_[from + i - 1]);
      }
    }
    pendingAcks_.clear();
    p.writeInt(1, 8);
    p.writeInt(0, 4);
    p.writeTime64(0);
    p.writeInt(0, 32);
    p.writeInt(0x3F800000, 32);  // look direction (0, 1, 0)
    p.writeInt(0, 32);
    p.writeInt(0, 32);
    p.writeInt(0, 1);
    p.writeInt(0, 10);
    send(p);
  }
  // A ping request (sequence 0, bit 1) or a ping reply (bit 0).
  void sendConnectionPacket(int32_t bit) {
    BitStream p;
    p.writeInt(0, 16);
    p.writeInt(bit, 1);
    send(p);
  }

  // The next waiting datagram into `out`; false when none waits.
  bool receive(ServerPacket& out) {
    uint8_t buffer[4096];
    platform::SocketAddress from;
    bool truncated = false;
    const int32_t n = platform::receiveDatagram(socket_, buffer, sizeof buffer, from, truncated);
    if (n <= 0) return false;
    bytesIn += static_cast<uint64_t>(n);
    out = ServerPacket();
    if (!readServerPacket(buffer, n, playerBits_, out)) return true;
    if (!out.connectionLevel) pendingAcks_.push_back(unwrap(out.sequence));
    return true;
  }

  uint64_t bytesIn = 0;
  uint64_t bytesOut = 0;

 private:
  // The full sequence nearest to the highest one seen (wire values wrap
  // into 1..65500).
  uint32_t unwrap(uint32_t wire) {
    if (highest_ == 0) return highest_ = wire;
    const int64_t base = int64_t{highest_} - ((int64_t{highest_} - 1) % 65500 + 1);
    int64_t best = base + wire;
    for (const int64_t c : {base + wire - 65500, base + wire + 65500}) {
      if (c > 0 && std::llabs(c - highest_) < std::llabs(best - highest_)) best = c;
    }
    highest_ = std::max<uint32_t>(highest_, static_cast<uint32_t>(best));
    return static_cast<uint32_t>(best);
  }

  void send(const BitStream& payload) {
    const BitStream image =
        BitStream::withConnectionHeader(payload, static_cast<uint32_t>(connection_), 0, playerBits_);
    const int32_t n = platform::sendDatagram(socket_, &server_, image.data(), image.byteLength());
    if (n > 0) bytesOut += static_cast<uint64_t>(n);
  }

  platform::SocketHandle socket_ = platform::kInvalidSocket;
  platform::SocketAddress server_;
  int32_t connection_ = 0;
  int32_t playerBits_ = 8;
  uint32_t sequence_ = 1;
  uint32_t highest_ = 0;
  std::vector<uint32_t> pendingAcks_;
};

}  // namespace client
