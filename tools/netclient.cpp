// A protocol test client:
//   netclient --port P --seconds S [--address A] [--player-bits N]
// Opens a connection to the server on A (default 127.0.0.1) port P with a
// game packet (no acks, no messages, an empty state block), prints every
// server packet (sequence, ack, messages, state block, world-update lists),
// acknowledges them, answers the server's pings and sends its own each
// second, printing the round trip. It keeps the slot alive with a packet
// every 0.1 s for S seconds and then leaves by falling silent.
//
// With --join NAME [--password P] [--key K] [--version V] it joins once its
// slot is open: it prints joinAccepted (slot, access, scene, seed, template)
// or "joinRefused: code N" with any announcement before it, reports the
// mission loaded and prints each message of the join state (kind, sub-kind,
// ids, names). The join request carries the server's protocol widths, taken
// from the module folder's record counts (--module-folder DIR, default
// build/server/Modules/Heartland, then Modules/Heartland) or given with
// --widths F,T,I,P,S[,SKIN,TEMPLATE].
//
// --chat TEXT sends one chat line to everybody once the join state has
// been asked for; --leave ends with the leave message (kind 19, sent three
// times 0.1 s apart) instead of falling silent. Chat lines print as
// "chat: slot N "TEXT"", leaves as "playerLeft: slot N", and each
// world-update entry as "  world: table T cell C: <decoded value>".
//
// The OGP probe:
//   netclient --ogp --port P [--address A] [--seconds S]
// asks the server's OGP port (UDP, the setting iOGPServerPort) what a
// server browser asks: a default query for the server's name, module and
// game port, the players' names and the slot limit. It sends the query
// without a challenge, sends back the rebuilt request of the server's
// challenge answer (error 3), and prints the answer:
//   ogp: challenge answered
//   ogp: server "NAME", module "MODULE", game port N
//   ogp: players N of SLOTS
//   ogp: player "NAME"          one line per player
// It waits at most S seconds (default 2) for each answer; no answer, or
// an answer it cannot read, prints "ogp: no answer" or "ogp: unreadable
// answer" on standard error and exits with 1.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client_protocol.h"
#include "platform/clock.h"
#include "platform/sockets.h"

namespace {

double nowSeconds() { return static_cast<double>(platform::monotonicNanos()) / 1e9; }

int usage() {
  std::fprintf(stderr,
               "usage: netclient --port P --seconds S [--address A] [--player-bits N]\n"
               "       [--join NAME [--password P] [--key K] [--version V]\n"
               "        [--module-folder DIR | --widths F,T,I,P,S[,SKIN,TEMPLATE]]\n"
               "        [--chat TEXT] [--leave]]\n"
               "       netclient --ogp --port P [--address A] [--seconds S]\n");
  return 2;
}

// The OGP probe (see the top of the file).

constexpr uint8_t kProbeOgpMagic[8] = {0xFF, 0xFF, 0xFF, 0xFF, 'O', 'G', 'P', 0x00};

// Reads an OGP bit array (7 bits a byte, bit 7: another byte follows).
bool probeReadBits(const std::vector<uint8_t>& b, size_t& pos, uint32_t& out) {
  out = 0;
  for (int shift = 0;; shift += 7) {
    if (pos >= b.size()) return false;
    const uint8_t byte = b[pos++];
    if (shift < 32) out |= static_cast<uint32_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return true;
  }
}

bool probeReadUnsigned(const std::vector<uint8_t>& b, size_t& pos, uint32_t& out) {
  if (pos >= b.size()) return false;
  const uint8_t first = b[pos++];
  const size_t bytes = first < 254 ? 0 : first == 254 ? 2 : 4;
  if (bytes == 0) {
    out = first;
    return true;
  }
  if (pos + bytes > b.size()) return false;
  out = 0;
  for (size_t k = 0; k < bytes; ++k) out |= static_cast<uint32_t>(b[pos + k]) << (8 * k);
  pos += bytes;
  return true;
}

bool probeReadText(const std::vector<uint8_t>& b, size_t& pos, std::string& out) {
  out.clear();
  while (pos < b.size() && b[pos] != 0) out.push_back(static_cast<char>(b[pos++]));
  if (pos >= b.size()) return false;
  ++pos;
  return true;
}

// The next datagram from the socket within `seconds`; empty when none came.
std::vector<uint8_t> probeReceive(platform::SocketHandle socket, double seconds) {
  const double until = nowSeconds() + seconds;
  uint8_t buffer[65536];
  while (nowSeconds() < until) {
    platform::SocketAddress from;
    bool truncated = false;
    const int32_t n = platform::receiveDatagram(socket, buffer, sizeof buffer, from, truncated);
    if (n > 0) return std::vector<uint8_t>(buffer, buffer + n);
    platform::sleepMillis(5);
  }
  return {};
}

// The payload offset and type of an answer; false when it is no OGP answer.
bool probeAnswerHead(const std::vector<uint8_t>& answer, size_t& payload, uint8_t& type) {
  if (answer.size() < 10 || std::memcmp(answer.data(), kProbeOgpMagic, 8) != 0) return false;
  payload = 8 + static_cast<size_t>(answer[8]);
  type = answer[9];
  return payload <= answer.size();
}

int probeOgp(const platform::SocketAddress& server, double seconds) {
  const platform::SocketHandle socket = platform::openUdpSocket();
  platform::SocketAddress local;
  if (socket == platform::kInvalidSocket || !platform::bindSocket(socket, local) ||
      !platform::setNonBlocking(socket)) {
    std::fprintf(stderr, "netclient: cannot open a socket\n");
    return 1;
  }
  // Header: magic, head size 3 (itself, the type and one byte of head
  // flags), type 1 (default query), no flags. Body: the parts server (bit
  // 0), players (bit 2) and limits (bit 5); server fields: server name (1),
  // module name (2), game port (5); player fields: name (0); limit fields:
  // slots (0).
  std::vector<uint8_t> request(std::begin(kProbeOgpMagic), std::end(kProbeOgpMagic));
  for (uint8_t byte : {0x03, 0x01, 0x00, 0x25, 0x26, 0x01, 0x01}) request.push_back(byte);
  int status = 1;
  std::vector<uint8_t> answer;
  size_t pos = 0;
  uint8_t type = 0;
  for (int round = 0; round < 2; ++round) {
    platform::sendDatagram(socket, &server, request.data(), static_cast<int32_t>(request.size()));
    answer = probeReceive(socket, seconds);
    if (answer.empty()) {
      std::fprintf(stderr, "ogp: no answer\n");
      platform::closeSocket(socket);
      return 1;
    }
    if (!probeAnswerHead(answer, pos, type)) break;
    if (type != 255 || round == 1 || pos >= answer.size() || answer[pos] != 3) break;
    // Error 3: the request rebuilt with the challenge follows the code.
    std::printf("ogp: challenge answered\n");
    request.assign(answer.begin() + static_cast<std::ptrdiff_t>(pos) + 1, answer.end());
  }
  uint32_t parts = 0, fields = 0, port = 0, count = 0, slots = 0;
  std::string name, module, player;
  std::vector<std::string> players;
  bool ok = type == 1 && probeReadBits(answer, pos, parts) && (parts & 0x25) == 0x25 &&
            probeReadBits(answer, pos, fields) && fields == 0x26 &&
            probeReadText(answer, pos, name) && probeReadText(answer, pos, module) &&
            probeReadUnsigned(answer, pos, port) && probeReadBits(answer, pos, fields) &&
            fields == 0x01 && probeReadUnsigned(answer, pos, count);
  for (uint32_t k = 0; ok && k < count; ++k) {
    ok = probeReadText(answer, pos, player);
    players.push_back(player);
  }
  ok = ok && probeReadBits(answer, pos, fields) && fields == 0x01 &&
       probeReadUnsigned(answer, pos, slots);
  if (ok) {
    std::printf("ogp: server \"%s\", module \"%s\", game port %u\n", name.c_str(), module.c_str(),
                port);
    std::printf("ogp: players %u of %u\n", count, slots);
    for (const std::string& p : players) std::printf("ogp: player \"%s\"\n", p.c_str());
    status = 0;
  } else {
    std::fprintf(stderr, "ogp: unreadable answer\n");
  }
  platform::closeSocket(socket);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t port = 0;
  double seconds = 0.0;
  int32_t playerBits = 8;
  std::string address = "127.0.0.1";
  std::string joinName;
  std::string password;
  std::string moduleFolder;
  std::string widthsText;
  uint64_t playerKey = 0;
  int32_t version = 1200;
  bool joining = false;
  std::string chatText;
  bool leave = false;
  bool ogp = false;
  for (int i = 1; i < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--leave" || key == "--ogp") {
      (key == "--leave" ? leave : ogp) = true;
      --i;
      continue;
    }
    if (i + 1 >= argc) return usage();
    if (key == "--chat") {
      chatText = argv[i + 1];
    } else if (key == "--join") {
      joinName = argv[i + 1];
      joining = true;
    } else if (key == "--password") {
      password = argv[i + 1];
    } else if (key == "--key") {
      playerKey = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (key == "--version") {
      version = std::atoi(argv[i + 1]);
    } else if (key == "--module-folder") {
      moduleFolder = argv[i + 1];
    } else if (key == "--widths") {
      widthsText = argv[i + 1];
    } else if (key == "--port") {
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
  if (ogp) {
    platform::SocketAddress server;
    if (port <= 0 || port > 65535 || seconds < 0.0 || joining || leave || !chatText.empty() ||
        !platform::parseDottedIpv4(address.c_str(), server.ip)) {
      return usage();
    }
    server.port = static_cast<uint16_t>(port);
    return probeOgp(server, seconds > 0.0 ? seconds : 2.0);
  }
  if (port <= 0 || port > 65535 || seconds <= 0.0 || playerBits < 1 || playerBits > 16) {
    return usage();
  }

  if (version < 0 || version > 2047) return usage();
  client::Widths widths;
  if (joining) {
    if (!widthsText.empty()) {
      client::parseWidths(widthsText, widths);
    } else {
      bool found = false;
      for (const std::string& folder : moduleFolder.empty()
                                           ? std::vector<std::string>{"build/server/Modules/Heartland",
                                                                      "Modules/Heartland"}
                                           : std::vector<std::string>{moduleFolder}) {
        if (client::widthsFromModuleFolder(folder, widths)) {
          std::printf("protocol widths from %s\n", folder.c_str());
          found = true;
          break;
        }
      }
      if (!found) {
        std::fprintf(stderr, "netclient: no module folder to take the protocol widths from; give --widths\n");
        return 2;
      }
    }
    if (playerKey == 0) playerKey = platform::monotonicNanos() & 0xFFFFFF;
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
  // The join: 0 not yet asked, 1 asked, 2 accepted (mission loaded to
  // report), 3 reported, 4 refused.
  int32_t joinStep = 0;
  bool slotOpen = false;
  std::set<std::pair<int64_t, std::string>> seen;
  double joinAskedAt = -1.0;
  bool chatSent = false;
  double joinedAt = -1.0;
  while (nowSeconds() - start < seconds) {
    const double now = nowSeconds();
    if (now - lastSend >= 0.1) {
      BitStream messages;
      int32_t count = 0;
      if (joining && slotOpen && (joinStep == 0 || (joinStep == 1 && now - joinAskedAt > 1.0))) {
        client::writeJoinRequest(messages, joinName, password, playerKey, version, widths);
        count = 1;
        joinStep = 1;
        joinAskedAt = now;
      } else if (joinStep == 2) {
        client::writeMissionLoaded(messages, widths);
        count = 1;
        joinStep = 3;
        joinedAt = now;
      } else if (joinStep == 3 && !chatText.empty() && !chatSent && now - joinedAt > 0.5) {
        client::writeChat(messages, chatText);
        count = 1;
        chatSent = true;
        std::printf("sent chat \"%s\"\n", chatText.c_str());
      }
      connection.sendGamePacket(count > 0 ? &messages : nullptr, count);
      lastSend = now;
    }
    if (now - lastPing >= 1.0) {
      connection.sendConnectionPacket(1);
      pingSentAt = now;
      lastPing = now;
    }
    client::ServerPacket packet;
    while (connection.receive(packet, joining ? &widths : nullptr)) {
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
        // A message sent again until acknowledged keeps its frame: print it
        // once.
        if (!m.text.empty() && !seen.insert({int64_t{packet.sequence} - m.delta, m.text}).second) continue;
        if (m.kind == client::kConnectionAccepted) {
          std::printf("  connectionAccepted: slot %d (delta %u)\n", m.value, m.delta);
          slotOpen = true;
          if (joining) connection.slot = m.value;
        } else if (!m.text.empty()) {
          std::printf("  %s\n", m.text.c_str());
          if (m.kind == client::kJoinAnswer && joinStep == 1) joinStep = m.value < 0 ? 2 : 4;
        } else {
          std::printf("  message kind %d (delta %u): not read by this client\n", m.kind, m.delta);
        }
      }
      if (packet.complete) {
        std::printf("  state block: clock %" PRIu64 ", agent %d; lists %u and %u\n", packet.clock,
                    packet.hasAgent, packet.lists[0], packet.lists[1]);
        for (const client::WorldEntry& e : packet.entries) {
          std::printf("  world: table %d cell %u: %s\n", e.table, e.cell, e.value.c_str());
        }
      }
    }
    std::fflush(stdout);
    platform::sleepMillis(5);
  }
  if (leave) {
    for (int i = 0; i < 3; ++i) {
      BitStream messages;
      client::writeLeave(messages);
      connection.sendGamePacket(&messages, 1);
      platform::sleepMillis(100);
    }
    std::printf("left after %.1f s: %" PRIu64 " bytes sent, %" PRIu64 " received\n", seconds,
                connection.bytesOut, connection.bytesIn);
    return 0;
  }
  std::printf("silent after %.1f s: %" PRIu64 " bytes sent, %" PRIu64 " received\n", seconds,
              connection.bytesOut, connection.bytesIn);
  return 0;
}
