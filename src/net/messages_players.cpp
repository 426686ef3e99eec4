/*
 * Builds the messages that report joining and leaving players, their team, troop, skin, balance
 * and agent. Player, team, troop, banner and agent ids go through wire::id, so -1 travels as 0,
 * while skin and balance go as they are. Widths are read from gNetworkManager when a builder runs,
 * so computeFieldBitWidths has to have set them first.
 */
#include "net/messages_players.h"

#include "net/bit_stream.h"
#include "net/messages_common.h"
#include "net/network_services.h"
#include "settings/config.h"

namespace {

constexpr int32_t kKindVariants = 1;
constexpr int32_t kKindPlayerJoined = 3;
constexpr int32_t kKindPlayerTeamChanged = 14;
constexpr int32_t kKindPlayerTroopChanged = 15;
constexpr int32_t kKindPlayerLeft = 16;
constexpr int32_t kKindPlayerBalance = 31;
constexpr int32_t kKindPlayerAgentSet = 50;

}  // namespace

void buildPlayerJoined(NetMessage& message, const PlayerJoinedFields& f) {
  const NetworkManager& m = gNetworkManager;
  BitStream s;
  wire::id(s, f.player, m.playerBits);
  s.writeString(f.displayName, 256);
  // The receiver must use the same compatibility setting, since the banner and what follows it
  // move with this width.
  s.writeInt(f.skin, bBreakTolvarkCompatibility ? m.skinBits : 1);
  wire::id(s, f.banner, 10);
  // Each key goes low half first: 0x1122334455667788 is sent as 0x55667788, then 0x11223344.
  for (uint64_t key : f.faceKeys) {
    s.writeInt(static_cast<int32_t>(key & 0xFFFFFFFFu), 32);
    s.writeInt(static_cast<int32_t>(key >> 32), 32);
  }
  wire::id(s, f.team, m.teamBits);
  wire::id(s, f.troop, m.troopBits);
  wire::finish(message, kKindPlayerJoined, s);
}

void buildPlayerTeamChanged(NetMessage& message, int32_t player, int32_t team) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    wire::id(s, player, gNetworkManager.playerBits);
    wire::id(s, team, gNetworkManager.teamBits);
  }
  wire::finish(message, kKindPlayerTeamChanged, stream);
}

void buildPlayerTroopChanged(NetMessage& message, int32_t player, int32_t troop) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    wire::id(s, player, gNetworkManager.playerBits);
    wire::id(s, troop, gNetworkManager.troopBits);
  }
  wire::finish(message, kKindPlayerTroopChanged, stream);
}

void buildPlayerLeft(NetMessage& message, int32_t player) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    wire::id(s, player, gNetworkManager.playerBits);
  }
  wire::finish(message, kKindPlayerLeft, stream);
}

void buildPlayerBalance(NetMessage& message, int32_t amount) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    // No offset is added, so the field suits amounts from 0 to 131071 in 17 bits, or to 1073741823
    // in 30.
    s.writeInt(amount, bBreakTolvarkCompatibility ? 30 : 17);
  }
  wire::finish(message, kKindPlayerBalance, stream);
}

void buildPlayerAgentSet(NetMessage& message, int32_t player, int32_t agent) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    wire::id(s, player, gNetworkManager.playerBits);
    wire::id(s, agent, 10);
  }
  wire::finish(message, kKindPlayerAgentSet, stream);
}

void buildPlayerSkin(NetMessage& message, int32_t player, int32_t skin) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    // Kind 1 is shared with other messages, so the variant bit and the sub-kind come first to tell
    // the reader which layout follows.
    s.writeInt(1, 1);
    s.writeInt(1, 4);
    wire::id(s, player, gNetworkManager.playerBits);
    // Takes the full width in either mode, unlike the skin in buildPlayerJoined.
    s.writeInt(skin, gNetworkManager.skinBits);
  }
  wire::finish(message, kKindVariants, stream);
}

void buildPlayerAgentDetached(NetMessage& message, int32_t player) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    s.writeInt(1, 1);
    s.writeInt(3, 4);
    wire::id(s, player, gNetworkManager.playerBits);
  }
  wire::finish(message, kKindVariants, stream);
}
