// Arbitrary OGP requests from one address, answered as the network server
// thread answers them, with three connected players in the snapshot.
//
// The first input byte steers: with bit 0 set the rest gets the OGP magic
// and, when its head carries a challenge, the right challenge, so that
// default queries reach the answer builder.
//
// Properties: an answer exists only for a request of 8..500 bytes with the
// magic, a head within the request and no answer bit; with a maximum
// answer size M (500 or more) every part is at most M bytes, and without
// one the answer is one part.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "net/network_services.h"
#include "net/ogp_server.h"

namespace {

constexpr uint8_t kFuzzOgpMagic[8] = {0xFF, 0xFF, 0xFF, 0xFF, 'O', 'G', 'P', 0x00};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 600) return 0;
  resetNetworkState();
  gNetServer.resetPlayers();
  for (size_t slot = 1; slot <= 3; ++slot) {
    NetPlayer& p = gNetServer.players[slot];
    p.state = NetPlayer::kConnected;
    p.ready = 1;
    p.name.assignCString(slot == 2 ? "J\xC3\xB6rg \xE2\x98\x83" : "player");
    p.team = static_cast<int32_t>(slot) - 2;
  }
  gNetServer.numConnected = 3;
  gNetServer.serverName.assignCString("Fuzz \xFF\xFE server");

  OgpServer server(0);
  platform::SocketAddress sender;
  sender.ip[0] = 10;
  sender.ip[3] = 7;
  std::vector<uint8_t> request(data + 1, data + size);
  if ((data[0] & 1) != 0) {
    if (request.size() >= 8) std::memcpy(request.data(), kFuzzOgpMagic, 8);
    if (request.size() >= 15 && (request[10] & 0x82) == 0x02) {
      const uint32_t c = server.challengeFor(sender, 1000);
      for (int k = 0; k < 4; ++k) request[11 + k] = static_cast<uint8_t>(c >> (8 * k));
    }
  }
  const std::vector<OgpDatagram> parts = server.answer(
      request.data(), static_cast<int32_t>(request.size()), sender, 16, 1000);
  if (parts.empty()) return 0;

  const size_t n = request.size();
  fuzz::require(n >= 11 && n <= 500, "an answered request has 11..500 bytes");
  fuzz::require(std::memcmp(request.data(), kFuzzOgpMagic, 8) == 0,
                "an answered request has the magic");
  fuzz::require(8u + request[8] <= n, "an answered request's head lies within it");
  fuzz::require((request[10] & 0x01) == 0, "an answered request is not an answer");
  // The maximum answer size, read from a head whose flags are one byte.
  const uint8_t flags = request[10];
  if ((flags & 0x80) == 0 && (flags & 0x08) != 0) {
    size_t at = 11 + ((flags & 0x02) != 0 ? 4 : 0) + ((flags & 0x04) != 0 ? 4 : 0);
    if (at + 2 <= n) {
      const size_t max = request[at] | request[at + 1] << 8;
      if (max >= 500) {
        for (const OgpDatagram& part : parts) {
          fuzz::require(part.size() <= max, "every part fits the maximum answer size");
        }
      }
    }
  } else if ((flags & 0x80) == 0) {
    fuzz::require(parts.size() == 1, "without a maximum answer size the answer is one part");
  }
  return 0;
}
