// The receive side of the game protocol: datagrams into packets and slots
// (receiveDatagram, on the network thread and in the receive pass), the
// once-per-frame receive pass with its time-outs, the parsing of a client
// packet and its acknowledgements.
//
// Client packet payload as read here (after the connection header):
//   sequence (16, unwrapped against the highest received)
//   | ack count (ackCountBits; above 30 reads as 30)
//   | first ack (16, unwrapped against the network frame)
//   | each further ack: the previous + a var-uint
//   | message count + 1 (messageCountBits) | W - 1 (4) | the messages
//   | state block: client clock (time64) | look direction (3 x 32 raw
//     floats) | input word (32) | camera flag (1) | camera (3 x 32 raw
//     floats, only with the flag) | view value (10, unused)
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

#include "base/clocks.h"
#include "net/client_dispatch.h"
#include "net/messages_session.h"
#include "net/net_player.h"
#include "net/network_services.h"
#include "net/sockets.h"
#include "settings/config.h"

namespace {

constexpr int32_t kMaxAcks = 30;
// Connected slots are matched by address without a slot field only this
// long after their join.
constexpr double kJoinMatchSeconds = 5.0;
// Slots in the connecting state that one IPv4 address may hold at once.
constexpr int32_t kMaxConnectingPerAddress = 4;

size_t slotLimit() {
  return std::min(gNetServer.players.size(), static_cast<size_t>(std::max(iNumPlayersLimit, 0)));
}

bool sameIpv4(const uint8_t a[4], const uint8_t b[4]) { return std::memcmp(a, b, 4) == 0; }

// The slot that sent a packet without a slot field, or a newly opened one;
// -1 drops the packet. A new slot is opened only while its address holds
// fewer than kMaxConnectingPerAddress connecting slots: one socket sending
// new connection values would otherwise take every slot, and a newcomer from
// another address would get no answer. Connected slots are not counted.
int32_t findOrOpenSlot(int32_t connection, const SocketAddress& source, double now) {
  const size_t limit = slotLimit();
  const NetPlayer* pingDonor = nullptr;
  int32_t connectingFromAddress = 0;
  for (size_t slot = 0; slot < limit; ++slot) {
    const NetPlayer& player = gNetServer.players[slot];
    if (player.state == NetPlayer::kConnecting && sameIpv4(player.address, source.ip)) {
      ++connectingFromAddress;
    }
    const bool considered =
        player.state == NetPlayer::kConnecting ||
        (player.state == NetPlayer::kConnected && now - player.joinTime <= kJoinMatchSeconds);
    if (!considered || player.connectionValue != connection ||
        player.address[0] != source.ip[0]) {
      continue;
    }
    if (sameIpv4(player.address, source.ip) && slot != 0) return static_cast<int32_t>(slot);
    pingDonor = &player;
  }
  if (connectingFromAddress >= kMaxConnectingPerAddress) return -1;
  const double donorPingTime = pingDonor != nullptr ? pingDonor->lastPingTime : 0.0;
  const int32_t slot = gNetServer.pickFreeSlot(connection, source.ip, source.port, now);
  if (slot < 0) return -1;
  NetPlayer& opened = gNetServer.players[static_cast<size_t>(slot)];
  if (pingDonor != nullptr) opened.lastPingTime = donorPingTime;
  NetMessage accepted;
  buildConnectionAccepted(accepted, slot);
  opened.queueMessage(accepted);
  return slot;
}

void handlePacket(ServerSockets* sockets, BitStream& packet, const SocketAddress& source,
                  bool deferPings, double now) {
  const int32_t playerBits = gNetworkManager.playerBits;
  packet.setCursor(11);
  int32_t slot = 0;
  const bool flagged = packet.readInt(1) != 0;
  if (flagged && packet.hasBits(playerBits)) slot = packet.readInt(playerBits) - 1;
  const int32_t connection = packet.readInt(12);
  if (slot < 0 || static_cast<size_t>(slot) >= slotLimit()) return;

  const bool named = slot != 0;
  if (!named) {
    slot = findOrOpenSlot(connection, source, now);
    if (slot < 0) return;
  }
  NetPlayer& player = gNetServer.players[static_cast<size_t>(slot)];
  if (player.state == NetPlayer::kFree || player.connectionValue != connection) return;
  // A packet that names its slot moves the slot to its sender's port only
  // from the slot's own IPv4 address: the 12-bit connection value alone is
  // easy to guess.
  if (named && !sameIpv4(player.address, source.ip)) return;
  std::copy(std::begin(source.ip), std::end(source.ip), player.address);
  player.port = source.port;

  packet.skipConnectionHeader(playerBits);
  const int32_t sequence = packet.readInt(16);
  if (sequence != 0) {
    if (player.receivedPackets.size() < NetPlayer::kMaxReceivedPackets) {
      player.receivedPackets.push_back(packet);
    }
  } else if (packet.hasBits(1)) {
    if (packet.readInt(1) != 0) {
      if (sockets != nullptr) player.sendPong(*sockets, now);
    } else if (deferPings) {
      player.pingReplyPending = 1;
    } else {
      player.addPingSample(std::max(0.0, packet.time - player.lastPingTime) * 1000.0);
    }
  }
  player.lastReceiveTime = now;
}

float rawFloat(BitStream& packet) { return std::bit_cast<float>(packet.readInt(32)); }

float clampCamera(float v) {
  if (std::isnan(v)) return 0.0f;
  return std::clamp(v, 0.0f, 1250.0f);
}

}  // namespace

void handleDatagram(ServerSockets* sockets, const uint8_t* bytes, int32_t count,
                    const SocketAddress& source, bool deferPings, double now) {
  int32_t offset = 0;
  while (offset < count) {
    BitStream packet;
    packet.setFromBytes(bytes + offset, count - offset, now);
    if (packet.length() == 0) break;
    offset += packet.byteLength();
    handlePacket(sockets, packet, source, deferPings, now);
  }
}

int32_t receiveDatagram(ServerSockets& sockets, bool deferPings) {
  const int32_t n = receiveFrom(sockets, sockets.source, sockets.receiveBuffer);
  sockets.receivedLength = n > 0 ? n : 0;
  if (n <= 0) return n;
  gNetworkManager.bytesReceivedThisSecond += n;
  handleDatagram(&sockets, sockets.receiveBuffer, n, sockets.source, deferPings,
                 queryAppTimer(kAppTimerAppTime));
  return 1;
}

void NetHost::receiveClientPackets(bool datagramsMayWait) {
  receiveClientPacketsAt(queryAppTimer(kAppTimerAppTime), datagramsMayWait);
}

void NetHost::receiveClientPacketsAt(double now, bool datagramsMayWait) {
  if (gNetworkManager.sockets == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  if (datagramsMayWait) receiveDatagrams(*gNetworkManager.sockets, true);
  // No client in a slot: no time-outs and no packets to parse.
  if (iNumPlayersLimit < 2 || !gNetServer.clientSlotsInUse()) {
    gNetServer.receivedThisFrame = 1;
    return;
  }
  const size_t limit = slotLimit();
  for (size_t slot = 1; slot < limit; ++slot) {
    NetPlayer& player = gNetServer.players[slot];
    if (player.state == NetPlayer::kFree) continue;
    const double timeout = player.state == NetPlayer::kConnecting
                               ? static_cast<double>(fPlayerInfoRequestActivityTimeout)
                               : static_cast<double>(fClientActivityTimeout);
    if (now - timeout > player.lastReceiveTime) {
      handlePlayerLeave(static_cast<int32_t>(slot));
      continue;
    }
    if (player.disconnecting != 0 &&
        (now - player.lastReceiveTime > 1.0 || player.dropTimer.elapsedSeconds() >= 0.0f)) {
      handlePlayerLeave(static_cast<int32_t>(slot));
      continue;
    }
    for (BitStream& packet : player.receivedPackets) {
      if (packet.length() <= 1) continue;
      ClientStateRecord record;
      // The agent's input word stands in while the player has no agent: 0.
      parseClientPacket(static_cast<int32_t>(slot), packet, record, now);
    }
    player.receivedPackets.clear();
  }
  gNetServer.receivedThisFrame = 1;
}

void NetHost::parseClientPacket(int32_t slot, BitStream& packet, ClientStateRecord& record,
                                double now) {
  NetPlayer& player = gNetServer.players[static_cast<size_t>(slot)];
  const NetworkManager& m = gNetworkManager;
  // The whole packet is read before any of it is applied: a packet whose
  // header, acknowledgements or state block ran short is dropped, so that a
  // cut packet cannot pass zeros off as acknowledgements, a sequence or a
  // camera. The messages are walked without acting to find the state block,
  // then dispatched once the packet is known to be whole.
  packet.skipConnectionHeader(m.playerBits);
  const int32_t h0 = player.highestReceivedPacket;
  const int32_t sequence = packet.readSequence(h0);

  const int32_t ackCount = std::min(packet.readInt(m.ackCountBits), kMaxAcks);
  int64_t acks[kMaxAcks];
  for (int32_t i = 0; i < ackCount; ++i) {
    acks[i] = i == 0 ? packet.readSequence(gNetworkFrame) : acks[i - 1] + packet.readVarUInt();
  }
  const int32_t messages = packet.readInt(m.messageCountBits) - 1;
  const int32_t w = packet.readInt(4) + 1;
  if (packet.ranShort()) return;
  const int32_t messagesStart = packet.cursor();
  record.extensionVersion = player.clientBuild;
  // The walk stops at an unknown kind: the messages before it are handled,
  // the unknown one is reported, and the state block (whose place is then
  // unknown) is left alone.
  int32_t knownMessages = 0;
  while (knownMessages < messages && skipClientMessage(packet, w, record)) ++knownMessages;
  const bool unknownKind = knownMessages < messages;
  if (unknownKind) {
    if (packet.ranShort()) return;
    packet.tag = static_cast<uint32_t>(sequence);
    if (ackCount > 0) {
      player.highestConfirmedSentPacket =
          static_cast<int32_t>(std::clamp<int64_t>(acks[ackCount - 1], INT32_MIN, INT32_MAX));
    }
    player.highestReceivedPacket = std::max(h0, sequence);
    packet.setCursor(messagesStart);
    for (int32_t i = 0; i <= knownMessages; ++i) {
      if (!dispatchClientMessage(slot, packet, h0, w, record, i)) break;
    }
    player.processAcks(acks, ackCount);
    return;
  }

  const uint64_t clientClock = packet.readTime64();
  float look[3];
  for (float& v : look) v = rawFloat(packet);
  const uint32_t inputWord = static_cast<uint32_t>(packet.readInt(32));
  const bool hasCamera = packet.readInt(1) != 0;
  float camera[3] = {0.0f, 0.0f, 0.0f};
  if (hasCamera) {
    for (float& v : camera) v = rawFloat(packet);
  }
  packet.readInt(10);
  if (packet.ranShort()) return;

  packet.tag = static_cast<uint32_t>(sequence);
  if (ackCount > 0) {
    player.highestConfirmedSentPacket =
        static_cast<int32_t>(std::clamp<int64_t>(acks[ackCount - 1], INT32_MIN, INT32_MAX));
  }
  player.highestReceivedPacket = std::max(h0, sequence);
  const int32_t stateStart = packet.cursor();
  packet.setCursor(messagesStart);
  for (int32_t i = 0; i < messages; ++i) {
    if (!dispatchClientMessage(slot, packet, h0, w, record, i)) break;
  }
  packet.setCursor(stateStart);

  if (sequence > h0) {
    player.clientClock = clientClock;
    player.clientClockReceivedAt = gGameClocks[kMissionClock];
    // Players have no agents yet: the view follows the reported camera.
    if (hasCamera) {
      for (int32_t i = 0; i < 3; ++i) player.viewPosition[i] = clampCamera(camera[i]);
      player.viewMotion[0] = kDefaultViewMotion[0];
      player.viewMotion[1] = kDefaultViewMotion[1];
      player.viewYaw = 0.0f;
    }
  }

  record.lookDirection[0] = look[0];
  record.lookDirection[1] = look[1];
  record.lookDirection[2] = look[2];
  record.inputWord = inputWord;
  record.yaw = std::atan2(-look[0], look[1]);

  if (now - player.lastPingReportTime > 5.0 && player.pingSampleCount > 0) {
    const int32_t p = std::min(player.pingSampleSum / player.pingSampleCount, 1000);
    if (std::abs(p - player.ping) > 30 || now - player.lastPingReportTime > 15.0) {
      player.ping = static_cast<int16_t>(p);
      player.lastPingReportTime = now;
      player.pingSampleSum = 0;
      player.pingSampleCount = 0;
    }
  }

  player.processAcks(acks, ackCount);
}
