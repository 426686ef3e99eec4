// Server messages about players: joins and leaves, team, troop, skin,
// balance and the player's agent. Widths named after gNetworkManager's
// fields are those computeFieldBitWidths set.
#pragma once

#include <cstdint>

#include "base/engine_string.h"
#include "net/net_message.h"

struct PlayerJoinedFields {
  int32_t player = 0;
  EngineString displayName;
  int32_t skin = 0;
  int32_t banner = -1;
  uint64_t faceKeys[4] = {0, 0, 0, 0};
  int32_t team = -1;
  int32_t troop = -1;
};

// kind 3 ServerMessage::playerJoined
//   player + 1 (playerBits) | display name str(256)
//   | skin (skinBits with bBreakTolvarkCompatibility, else its low bit: 1)
//   | banner + 1 (10) | four face key words (64 each) | team + 1 (teamBits)
//   | troop + 1 (troopBits)
void buildPlayerJoined(NetMessage& message, const PlayerJoinedFields& fields);

// kind 14 ServerMessage::playerTeamChanged: player + 1 (playerBits) | team + 1 (teamBits)
void buildPlayerTeamChanged(NetMessage& message, int32_t player, int32_t team);
// kind 15 ServerMessage::playerTroopChanged: player + 1 (playerBits) | troop + 1 (troopBits)
void buildPlayerTroopChanged(NetMessage& message, int32_t player, int32_t troop);
// kind 16 ServerMessage::playerLeft: player + 1 (playerBits)
void buildPlayerLeft(NetMessage& message, int32_t player);
// kind 31 ServerMessage::playerBalance: amount (30 bits with
// bBreakTolvarkCompatibility, else 17)
void buildPlayerBalance(NetMessage& message, int32_t amount);
// kind 50 ServerMessage::playerAgentSet: player + 1 (playerBits) | agent + 1 (10)
void buildPlayerAgentSet(NetMessage& message, int32_t player, int32_t agent);
// kind 1 ServerMessage::playerSkin: variant 1 (1) | sub-kind 1 (4)
//   | player + 1 (playerBits) | skin (skinBits)
void buildPlayerSkin(NetMessage& message, int32_t player, int32_t skin);
// kind 1 ServerMessage::playerAgentDetached: variant 1 (1) | sub-kind 3 (4)
//   | player + 1 (playerBits)
void buildPlayerAgentDetached(NetMessage& message, int32_t player);
