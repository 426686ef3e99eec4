// A protocol test client:
//   netclient --port P --seconds S [--address A] [--player-bits N]
// Opens a connection to the server on A (default 127.0.0.1) port P with a
// game packet (no acks, no messages, an empty state block), prints every
// server packet (sequence, ack, messages, state block, world-update lists),
// acknowledges them, answers the server's pings and sends its own each
// second, printing the round trip. It keeps the slot alive with a packet
// every 0.1 s for S seconds and then leaves by falling silent.
//
// The join request, chat and the leave message are not spoken yet: the
// slot stays connecting.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client_protocol.h"
#include "platform/clock.h"
#include "platform/sockets.h"

namespace {

double nowSeconds() { return static_cast<double>(platform::monotonicNanos()) / 1e9; }

int usage() {
  std::fprintf(stderr,
               "usage: netclient --port P --seconds S [--address A] [--player-bits N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t port = 0;
  double seconds = 0.0;
  int32_t playerBits = 8;
  std::string address = "127.0.0.1";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--port") {
      port = std::atoi(argv[i + 1]);
    } else if (key == "--seconds") {
      seconds = std::atof(argv[i + 1]);
    } else if (key == "--player-bits") {
      playerBits = std::atoi(argv[i + 1]);
    } else if (key == "--address") {
      address = argv[i + 1];
    } else {
      return usage();
    }
  }
  if (port <= 0 || port > 65535 || seconds <= 0.0 || playerBits < 1 || playerBits > 16) {
    return usage();
  }

  platform::SocketAddress server;
  if (!platform::parseDottedIpv4(address.c_str(), server.ip)) return usage();
  server.port = static_cast<uint16_t>(port);
  platform::SocketAddress local;
  client::Connection connection;
  const int32_t value = static_cast<int32_t>(platform::monotonicNanos() % 4000) + 1;
  if (!connection.open(local, server, value, playerBits)) {
    std::fprintf(stderr, "netclient: cannot open a socket\n");
    return 1;
  }
  std::printf("connection value %d, server %s:%d\n", value, address.c_str(), port);

  const double start = nowSeconds();
  double lastSend = -1.0;
  double lastPing = start;
  double pingSentAt = -1.0;
  while (nowSeconds() - start < seconds) {
    const double now = nowSeconds();
    if (now - lastSend >= 0.1) {
      connection.sendGamePacket();
      lastSend = now;
    }
    if (now - lastPing >= 1.0) {
      connection.sendConnectionPacket(1);
      pingSentAt = now;
      lastPing = now;
    }
    client::ServerPacket packet;
    while (connection.receive(packet)) {
      if (packet.connectionLevel) {
        if (packet.connectionBit == 1) {
          connection.sendConnectionPacket(0);
        } else if (packet.connectionBit == 0 && pingSentAt >= 0.0) {
          std::printf("ping reply: round trip %.1f ms\n", (nowSeconds() - pingSentAt) * 1000.0);
          pingSentAt = -1.0;
        }
        continue;
      }
      std::printf("packet sequence %u ack %u messages %d%s width %d\n", packet.sequence,
                  packet.ack, packet.count, packet.backlog ? " (backlog)" : "", packet.width);
      for (const client::ServerMessageSeen& m : packet.messages) {
        if (m.kind == client::kConnectionAccepted) {
          std::printf("  connectionAccepted: slot %d (delta %u)\n", m.value, m.delta);
        } else {
          std::printf("  message kind %d (delta %u): not read by this client\n", m.kind, m.delta);
        }
      }
      if (packet.complete) {
        std::printf("  state block: clock %" PRIu64 ", agent %d; lists %u and %u\n", packet.clock,
                    packet.hasAgent, packet.lists[0], packet.lists[1]);
      }
    }
    std::fflush(stdout);
    platform::sleepMillis(5);
  }
  std::printf("silent after %.1f s: %" PRIu64 " bytes sent, %" PRIu64 " received\n", seconds,
              connection.bytesOut, connection.bytesIn);
  return 0;
}
