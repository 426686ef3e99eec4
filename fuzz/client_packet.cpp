// Arbitrary datagrams from one address through receiveDatagram's packet
// handling (slots found or opened, game packets queued, connection-level
// packets answered), then the receive pass's parse of every queued packet.
//
// Slot 1 is open beforehand (connection 0x123, 127.0.0.2) with 40 sent,
// unacknowledged packets of frames 65560..65599 and one queued message per
// packet, so that slotted packets and acknowledgements reach real records.
//
// Properties: nothing crashes or reads past a packet; one packet takes at
// most 30 acknowledgements (at most 30 records retired per parsed packet);
// a reported camera position lies within 0..1250; a packet that ran short
// changes nothing of its slot.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "net/net_player.h"
#include "net/network_services.h"
#include "net/sockets.h"
#include "settings/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;  // the receive buffer's size
  resetNetworkState();
  iNumPlayersLimit = 8;
  gNetServer.resetPlayers();
  gNetworkFrame = 65600;
  const uint8_t none[4] = {0, 0, 0, 0};
  gNetServer.pickFreeSlot(-1, none, 0, 0.0);
  gNetServer.players[0].connect(3, 0, EngineString("SERVER"), 0, -1, FaceKeys(), 0, 0, 0.0);
  SocketAddress source;
  source.ip[0] = 127;
  source.ip[3] = 2;
  source.port = 5000;
  const int32_t slot = gNetServer.pickFreeSlot(0x123, source.ip, source.port, 0.0);
  NetPlayer& known = gNetServer.players[static_cast<size_t>(slot)];
  for (uint32_t frame = 65560; frame < 65600; ++frame) {
    NetMessage message;
    message.firstSentFrame = frame;
    message.lastSentFrame = frame;
    known.queueMessage(message);
    SentPacketRecord& record = known.takePacketRecord();
    record.sequence = frame;
    record.sendTime = 0.5;
    record.serials.push_back(message.serial);
  }

  handleDatagram(nullptr, data, static_cast<int32_t>(size), source, size % 2 == 0, 1.0);

  for (size_t s = 1; s < gNetServer.players.size(); ++s) {
    NetPlayer& player = gNetServer.players[s];
    if (player.state == NetPlayer::kFree) continue;
    for (BitStream& packet : player.receivedPackets) {
      if (packet.length() <= 1) continue;
      const size_t before = player.unacknowledgedPackets.size();
      const int32_t highestBefore = player.highestReceivedPacket;
      const int32_t confirmedBefore = player.highestConfirmedSentPacket;
      const uint64_t clockBefore = player.clientClock;
      ClientStateRecord record;
      gNetHost.parseClientPacket(static_cast<int32_t>(s), packet, record, 1.0);
      if (packet.ranShort()) {
        fuzz::require(player.unacknowledgedPackets.size() == before &&
                          player.highestReceivedPacket == highestBefore &&
                          player.highestConfirmedSentPacket == confirmedBefore &&
                          player.clientClock == clockBefore,
                      "a packet that ran short changes nothing");
      }
      fuzz::require(before - player.unacknowledgedPackets.size() <= 30,
                    "at most 30 acknowledgements a packet");
      for (int i = 0; i < 3; ++i) {
        fuzz::require(player.viewPosition[i] >= 0.0f && player.viewPosition[i] <= 1250.0f,
                      "the camera lies within its clamp");
      }
    }
    player.receivedPackets.clear();
  }
  return 0;
}
