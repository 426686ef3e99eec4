// Connection-level packets: a payload whose 16-bit sequence is 0, followed
// by a 1 bit (ping request), a 0 bit (ping reply) or nothing (keep-alive);
// and the network thread's pass that sends pings and keep-alives.
#include <algorithm>

#include "net/net_player.h"
#include "net/network_services.h"
#include "net/sockets.h"
#include "settings/config.h"

namespace {

// A bit of 1 or 0 is written after the zero sequence; -1 writes none, which makes the keep-alive.
BitStream connectionPayload(int32_t bit) {
  BitStream payload;
  payload.writeInt(0, 16);
  if (bit >= 0) payload.writeInt(bit, 1);
  return payload;
}

}  // namespace

// lastPingTime moves only when the ping was sent, so a failed one is still due at the next pass.
bool NetPlayer::sendPing(ServerSockets& sockets, double now) {
  if (sendPayloadToPlayer(sockets, *this, connectionPayload(1), now) <= 0) return false;
  lastPingTime = now;
  return true;
}

bool NetPlayer::sendPong(ServerSockets& sockets, double now) {
  return sendPayloadToPlayer(sockets, *this, connectionPayload(0), now) > 0;
}

bool NetPlayer::sendKeepAlive(ServerSockets& sockets, double now) {
  return sendPayloadToPlayer(sockets, *this, connectionPayload(-1), now) >= 0;
}

void NetPlayer::addPingSample(double ms) {
  // The sum is held in a double and capped before the cast, as a larger value would not fit
  // int32_t.
  const double sum = static_cast<double>(pingSampleSum) + std::clamp(ms, 0.0, 2.0e9);
  pingSampleSum = static_cast<int32_t>(std::min(sum, 2147483647.0));
  ++pingSampleCount;
}

double nextPingOrKeepAliveTime(double now, double latest) {
  // A negative limit becomes 0 first; cast directly to size_t it would turn into a huge number.
  const size_t limit = std::min(gNetServer.players.size(),
                                static_cast<size_t>(std::max(iNumPlayersLimit, 0)));
  double next = latest;
  for (size_t slot = 1; slot < limit; ++slot) {
    const NetPlayer& player = gNetServer.players[slot];
    if (player.state == NetPlayer::kFree) continue;
    if (player.pingReplyPending != 0) return now;
    // Same intervals as sendPingsAndKeepAlives: a ping at 10.0 and a send at 10.2 make 10.7 the
    // next time for a connected player.
    next = std::min(next, player.lastPingTime + 1.0);
    if (player.state == NetPlayer::kConnected) next = std::min(next, player.lastSendTime + 0.5);
  }
  return next;
}

void sendPingsAndKeepAlives(ServerSockets& sockets, double now) {
  const size_t limit = std::min(gNetServer.players.size(),
                                static_cast<size_t>(std::max(iNumPlayersLimit, 0)));
  for (size_t slot = 1; slot < limit; ++slot) {
    NetPlayer& player = gNetServer.players[slot];
    if (player.state == NetPlayer::kFree) continue;
    // The reply is measured before a new ping can go out, because sendPing overwrites the
    // lastPingTime it is measured from. A reply seen 0.08 s later adds a sample of 80 ms.
    if (player.pingReplyPending != 0) {
      player.pingReplyPending = 0;
      if (now - player.lastPingTime > 0.0) {
        player.addPingSample((now - player.lastPingTime) * 1000.0);
      }
    }
    if (now - player.lastPingTime > 1.0) {
      player.sendPing(sockets, now);
    } else if (player.outgoingDatagrams.empty() && player.state == NetPlayer::kConnected &&
               now - player.lastSendTime > 0.5) {
      // A failed keep-alive ends the pass; the slots after it wait for the next one.
      if (!player.sendKeepAlive(sockets, now)) return;
    }
  }
}
