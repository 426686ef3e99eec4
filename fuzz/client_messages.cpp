// Arbitrary client message bits through the dispatcher, for a connected
// slot (1) and a connecting one (2). The first input byte picks the slot
// (bit 0), the extension setting (bit 1) and the client's extension version
// (bits 2-3: 0, 61, 1126, 1200); the rest are the messages, read with a
// 2-bit frame delta until the bits run out or an unknown kind ends them.
//
// Properties: nothing crashes; the cursor never passes the end of the
// packet; every slot's state stays free, connecting or connected; and the
// receive pass's walk (skipClientMessage over the whole packet, with the
// record as it is before anything is applied) and the dispatch agree on
// where every message ends and on which kind is the first unknown one.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "net/bit_stream.h"
#include "net/client_dispatch.h"
#include "net/net_player.h"
#include "net/network_services.h"
#include "settings/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  resetNetworkState();
  iNumPlayersLimit = 8;
  const bool savedCompatibility = bBreakTolvarkCompatibility;
  bBreakTolvarkCompatibility = (data[0] & 2) != 0;
  gNetServer.resetPlayers();
  const uint8_t none[4] = {0, 0, 0, 0};
  gNetServer.pickFreeSlot(-1, none, 0, 0.0);
  gNetServer.players[0].connect(3, 0, EngineString("SERVER"), 0, -1, FaceKeys(), 0, 0, 0.0);
  const uint8_t ip[4] = {127, 0, 0, 2};
  const int32_t connected = gNetServer.pickFreeSlot(0x123, ip, 5000, 0.0);
  gNetServer.players[static_cast<size_t>(connected)].connect(1, 77, EngineString("Ada"), 0, -1, FaceKeys(), 0, 0,
                                                             0.0);
  const int32_t connecting = gNetServer.pickFreeSlot(0x124, ip, 5001, 0.0);
  const int32_t slot = (data[0] & 1) != 0 ? connecting : connected;
  static const int32_t kVersions[4] = {0, 61, 1126, 1200};
  gNetServer.players[static_cast<size_t>(slot)].clientBuild = kVersions[(data[0] >> 2) & 3];

  BitStream packet;
  packet.assignBits(data + 1, static_cast<int32_t>((size - 1) * 8));
  packet.tag = 100;
  ClientStateRecord record;
  record.extensionVersion = gNetServer.players[static_cast<size_t>(slot)].clientBuild;
  constexpr int32_t kMaxMessages = 250;
  // The walk first, on a copy, as the receive pass makes it.
  std::vector<int32_t> walkEnds;
  bool walkStopped = false;
  {
    BitStream walk = packet;
    const ClientStateRecord before = record;
    for (int32_t i = 0; i < kMaxMessages && walk.cursor() < walk.length(); ++i) {
      if (!skipClientMessage(walk, 2, before)) {
        walkStopped = true;
        break;
      }
      walkEnds.push_back(walk.cursor());
    }
  }
  size_t dispatched = 0;
  bool dispatchStopped = false;
  for (int32_t i = 0; i < kMaxMessages && packet.cursor() < packet.length(); ++i) {
    const bool known = dispatchClientMessage(slot, packet, 50, 2, record, i);
    fuzz::require(packet.cursor() <= packet.length(), "the cursor stays within the packet");
    for (const NetPlayer& p : gNetServer.players) {
      fuzz::require(p.state == NetPlayer::kFree || p.state == NetPlayer::kConnecting ||
                        p.state == NetPlayer::kConnected,
                    "the slot states stay 0, 1 or 2");
    }
    if (!known) {
      dispatchStopped = true;
      break;
    }
    fuzz::require(dispatched < walkEnds.size() && walkEnds[dispatched] == packet.cursor(),
                  "the walk and the dispatch end every message at the same bit");
    ++dispatched;
  }
  fuzz::require(dispatched == walkEnds.size() && dispatchStopped == walkStopped,
                "the walk and the dispatch read the same messages and stop at the same unknown kind");
  bBreakTolvarkCompatibility = savedCompatibility;
  return 0;
}
