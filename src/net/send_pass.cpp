// The send pass: at most one packet per used player slot each frame, when
// the player's interval has passed, then the datagrams out; and the
// forgetting of sent-packet records that were never acknowledged.
//
// Server packet payload (before the connection header that flushDatagrams
// adds):
//   sequence: the network frame (16) | ack: the highest client sequence,
//   at least 1 (16) | [0 (messageCountBits) when not all due messages fit]
//   | count + 1 (messageCountBits) | W - 1 (4) | the messages (kind 6,
//   frame - first-sent frame in W bits, payload)
//   | state block: clock (time64) | has living agent (1) | [agent view]
//   | world update (net/world_update.h) when every due message fitted and
//   the player is ready, else two var-uint 0.
#include <algorithm>
#include <cstdint>
#include <mutex>

#include "base/clocks.h"
#include "base/log.h"
#include "base/task_pool.h"
#include "net/net_player.h"
#include "net/network_services.h"
#include "net/sockets.h"
#include "net/world_update.h"
#include "settings/config.h"

namespace {

// Connecting players get at most one packet a tenth of a second.
constexpr float kConnectingInterval = 0.1f;
// A player whose oldest unacknowledged message is this many frames old is
// queued to leave.
constexpr uint32_t kDropFrames = 8000;

size_t sendSlotLimit() {
  return std::min(gNetServer.players.size(), static_cast<size_t>(std::max(iNumPlayersLimit, 0)));
}

void sendPacketJob(void* arg) {
  gNetHost.sendPacketToPlayer(static_cast<int32_t>(reinterpret_cast<intptr_t>(arg)));
}

float sendInterval(const NetPlayer& player) {
  if (player.state != NetPlayer::kConnected) return kConnectingInterval;
  if (player.backlog == 0) return player.packetSendPeriod;
  const float byPing = std::min(0.7f * static_cast<float>(player.ping) / 1000.0f, 0.1f);
  return std::max(byPing, player.packetSendPeriod);
}

// The player's own state block.
void writePlayerStateBlock(const NetPlayer& player, BitStream& packet) {
  packet.writeTime64(player.clientClock -
                     static_cast<uint64_t>(player.clientClockReceivedAt) +
                     static_cast<uint64_t>(gGameClocks[kMissionClock]));
  // No player has a living agent until the agent records exist.
  packet.writeInt(0, 1);
}

}  // namespace

void NetHost::sendPlayerPackets() { sendPlayerPacketsAt(queryAppTimer(kAppTimerAppTime)); }

void NetHost::sendPlayerPacketsAt(double passTime) {
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  sendTime = passTime;
  // Nobody to send to: slot 0 (the server's own player) gets no packets.
  if (!gNetServer.clientSlotsInUse()) return;
  gTaskPool.beginBatch();
  const size_t limit = sendSlotLimit();
  for (size_t slot = 1; slot < limit; ++slot) {
    if (gNetServer.players[slot].state == NetPlayer::kFree) continue;
    if (bThreadedNetwork) {
      gTaskPool.submit(&sendPacketJob, reinterpret_cast<void*>(static_cast<intptr_t>(slot)));
    } else {
      sendPacketToPlayer(static_cast<int32_t>(slot));
    }
  }
  gTaskPool.wait();
  if (gNetworkManager.sockets != nullptr &&
      flushDatagrams(*gNetworkManager.sockets, passTime) < 0) {
    logWarning("Error sending outgoing packets");
  }
}

void NetHost::sendPacketToPlayer(int32_t slot) {
  NetPlayer& player = gNetServer.players[static_cast<size_t>(slot)];
  const float interval = sendInterval(player);
  if (sendTime - interval < player.sendMark) return;

  const uint32_t frame = static_cast<uint32_t>(gNetworkFrame);
  const uint32_t base = player.oldestQueuedFrame(frame);
  if (uint64_t{base} + kDropFrames <= frame) {
    if (gTaskPool.batchActive() && gTaskPool.workerCount() > 0) {
      std::lock_guard<SpinCountLock> guard(gTaskPool.lock());
      gNetServer.leaveQueue.push_back(slot);
    } else {
      gNetServer.leaveQueue.push_back(slot);
    }
    return;
  }

  if (!player.deferredMessages.empty() && sendTime > player.deferredDeadline) {
    for (QueuedMessage& message : player.deferredMessages) {
      if (player.disconnecting == 0 && player.state != NetPlayer::kFree) {
        player.outgoingMessages.push_back(std::move(message));
      }
    }
    player.deferredMessages.clear();
    if (player.state != NetPlayer::kFree) {
      player.disconnecting = 1;
      player.dropTimer.resetWithDelay(3.0f);
    }
  }

  BitStream packet;
  packet.tag = frame;
  packet.writeSequence(frame);
  packet.writeSequence(static_cast<uint32_t>(std::max(player.highestReceivedPacket, 1)));
  const int32_t headerEnd = packet.length();

  SentPacketRecord& record = player.takePacketRecord();
  int32_t packed = 0;
  const bool allFit = player.packMessages(packet, base, record, sendTime, packed);
  if (player.state == NetPlayer::kConnecting && packed == 0) {
    player.releasePacketRecord(&record);
    return;
  }

  ++player.packetSends;
  player.backlog = allFit ? 0 : 1;
  record.sequence = frame;
  record.sendTime = sendTime;
  // The message-section average is kept in bits, as updateRate reads it.
  const int32_t section = packet.length() - headerEnd;
  player.averagePacketSize = static_cast<int32_t>(
      0.9f * static_cast<float>(player.averagePacketSize) + 0.1f * static_cast<float>(section));

  writePlayerStateBlock(player, packet);
  if (allFit && player.ready != 0) {
    writeWorldUpdate(slot, packet, record);
  } else {
    packet.writeVarUInt(0);
    packet.writeVarUInt(0);
  }

  if (player.outgoingDatagrams.size() < NetPlayer::kMaxQueuedDatagrams) {
    player.outgoingDatagrams.push_back(packet);
  }
  player.sendMark = std::max(static_cast<float>(sendTime - interval),
                             static_cast<float>(player.sendMark + interval));
}

void NetHost::pruneExpiredPlayerEntries() {
  pruneExpiredPlayerEntriesAt(queryAppTimer(kAppTimerAppTime));
}

void NetHost::pruneExpiredPlayerEntriesAt(double now) {
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  if (!gNetServer.clientSlotsInUse()) return;
  const size_t limit = sendSlotLimit();
  for (size_t slot = 1; slot < limit; ++slot) {
    NetPlayer& player = gNetServer.players[slot];
    if (player.state == NetPlayer::kFree) continue;
    std::vector<SentPacketRecord*>& history = player.unacknowledgedPackets;
    size_t kept = 0;
    for (SentPacketRecord* record : history) {
      if (now - record->sendTime > 3.0) {
        player.freePacketRecords.push_back(record);
        ++player.packetSendsFailed;
        ++player.totalPacketSendsFailed;
      } else {
        history[kept++] = record;
      }
    }
    history.resize(kept);
  }
}
