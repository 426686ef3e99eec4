#include "net/test_players.h"

#include <cstdio>

#include "base/engine_string.h"
#include "mission/mission_players.h"
#include "module/face.h"
#include "net/campaign_messages.h"
#include "net/mission_messages.h"
#include "net/mission_player_table.h"
#include "net/network_services.h"

bool connectTestPlayers(int32_t count) {
  // A server that never started its network has no slots yet.
  if (gNetServer.players.empty()) gNetServer.resetPlayers();
  if (count < 0 || static_cast<size_t>(count) >= gNetServer.players.size()) return false;
  installMissionPlayerTable();
  // The mission's and the campaign's messages reach the players' queues, as
  // in the server.
  installMissionMessageSending();
  installCampaignMessageSending();
  // Slot 0 is the server's own player, as the network's start takes it
  // (connected, ready, access 3, team 3, not counted as a connected client).
  if (gNetServer.localPlayerSlot < 0 && gNetServer.players[0].state == NetPlayer::kFree) {
    NetPlayer& own = gNetServer.players[0];
    own.connect(3, 0, EngineString("SERVER"), 0, -1, FaceKeys(), 0, 0, 0.0);
    --gNetServer.numConnected;
    own.team = 3;
    own.ready = 1;
    gNetServer.localPlayerSlot = 0;
  }
  for (int32_t slot = 1; slot <= count; ++slot) {
    NetPlayer& p = gNetServer.players[static_cast<size_t>(slot)];
    p.setState(NetPlayer::kConnected);
    p.disconnecting = 0;
    p.ready = 1;
    p.viewPosition[0] = 200.0f;
    p.viewPosition[1] = 200.0f;
    p.viewPosition[2] = 0.0f;
  }
  return true;
}

bool setTestPlayerView(int32_t slot, float x, float y, float z) {
  if (slot < 0 || static_cast<size_t>(slot) >= gNetServer.players.size()) return false;
  NetPlayer& p = gNetServer.players[static_cast<size_t>(slot)];
  p.viewPosition[0] = x;
  p.viewPosition[1] = y;
  p.viewPosition[2] = z;
  return true;
}

std::vector<std::string> describeTestPlayerMessages(int32_t count) {
  std::vector<std::string> lines;
  for (int32_t slot = 1; slot <= count && static_cast<size_t>(slot) < gNetServer.players.size(); ++slot) {
    for (const NetMessage& m : gNetServer.players[static_cast<size_t>(slot)].outgoingMessages) {
      std::string line = "message: slot=" + std::to_string(slot) + " kind=" + std::to_string(m.kind) + " bits=";
      const int32_t bytes = (m.bitLength + 7) / 8;
      for (int32_t b = 0; b < bytes && b < NetMessage::kPayloadBytes; ++b) {
        uint8_t value = m.payload[b];
        // Bits past the length read as zero.
        const int32_t used = m.bitLength - b * 8;
        if (used < 8) value = static_cast<uint8_t>(value & ((1u << used) - 1u));
        char hex[3];
        std::snprintf(hex, sizeof(hex), "%02x", value);
        line += hex;
      }
      lines.push_back(line);
    }
  }
  return lines;
}
