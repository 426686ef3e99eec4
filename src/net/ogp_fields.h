// The bits of an OGP default query and of its answer: which parts are
// asked for and, for each part, which fields (net/ogp_layout.md). Named
// here once for the query reader, the answer writer and the tests.
#pragma once

#include <cstdint>

namespace ogp_part {
inline constexpr uint32_t kServer = 1u << 0;
inline constexpr uint32_t kTeams = 1u << 1;
inline constexpr uint32_t kPlayers = 1u << 2;
inline constexpr uint32_t kRules = 1u << 3;
inline constexpr uint32_t kAddOns = 1u << 4;
inline constexpr uint32_t kLimits = 1u << 5;
inline constexpr uint32_t kAll = (1u << 6) - 1;
}  // namespace ogp_part
namespace ogp_server_field {
inline constexpr uint32_t kGameName = 1u << 0;
inline constexpr uint32_t kServerName = 1u << 1;
inline constexpr uint32_t kModName = 1u << 2;
inline constexpr uint32_t kGameMode = 1u << 3;
inline constexpr uint32_t kModVersion = 1u << 4;
inline constexpr uint32_t kPort = 1u << 5;
inline constexpr uint32_t kPassword = 1u << 6;
inline constexpr uint32_t kMap = 1u << 7;
inline constexpr uint32_t kAll = (1u << 8) - 1;
}  // namespace ogp_server_field
namespace ogp_map_field {
inline constexpr uint32_t kName = 1u << 0;
inline constexpr uint32_t kFile = 1u << 1;
inline constexpr uint32_t kNextName = 1u << 2;
inline constexpr uint32_t kNextFile = 1u << 3;
inline constexpr uint32_t kGameType = 1u << 4;
inline constexpr uint32_t kAll = (1u << 5) - 1;
}  // namespace ogp_map_field
namespace ogp_team_field {
inline constexpr uint32_t kName = 1u << 0;
inline constexpr uint32_t kScore = 1u << 1;
inline constexpr uint32_t kPlayerCount = 1u << 2;
inline constexpr uint32_t kAll = (1u << 3) - 1;
}  // namespace ogp_team_field
namespace ogp_player_field {
inline constexpr uint32_t kName = 1u << 0;
inline constexpr uint32_t kSkin = 1u << 1;
inline constexpr uint32_t kTroop = 1u << 2;
inline constexpr uint32_t kScore = 1u << 3;
inline constexpr uint32_t kKills = 1u << 4;
inline constexpr uint32_t kDeaths = 1u << 5;
inline constexpr uint32_t kPing = 1u << 6;
inline constexpr uint32_t kSlot = 1u << 7;
inline constexpr uint32_t kTeam = 1u << 8;
inline constexpr uint32_t kId = 1u << 9;
inline constexpr uint32_t kStatus = 1u << 10;
inline constexpr uint32_t kAll = (1u << 11) - 1;
}  // namespace ogp_player_field
namespace ogp_addon_field {
inline constexpr uint32_t kShortName = 1u << 0;
inline constexpr uint32_t kLongName = 1u << 1;
inline constexpr uint32_t kVersion = 1u << 2;
inline constexpr uint32_t kAll = (1u << 3) - 1;
}  // namespace ogp_addon_field
namespace ogp_limit_field {
inline constexpr uint32_t kSlots = 1u << 0;
inline constexpr uint32_t kReserved = 1u << 1;
inline constexpr uint32_t kBots = 1u << 2;
inline constexpr uint32_t kAll = (1u << 3) - 1;
}  // namespace ogp_limit_field

// The player status: bit 0 set for a dead player.
inline constexpr uint32_t kOgpPlayerDead = 1u << 0;

namespace ogp_player_status {
inline constexpr uint32_t kDead = 1u << 0;
}  // namespace ogp_player_status
