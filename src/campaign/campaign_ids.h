// How many party ids and map event slots the campaign can have. Clients are
// told both as id + 1 in 17 bits (0: none), so the ids a campaign can name
// to them run from 0 to kCampaignIdEnd - 1: the party pool hands out no id
// beyond, the map events take no slot beyond, and a savegame or parties
// file that holds more is refused. Tables sized by ids (the sight grid, the
// replication table) therefore stay within a few megabytes.
#pragma once

#include <cstdint>

inline constexpr int32_t kCampaignIdBits = 17;
inline constexpr int32_t kCampaignIdEnd = (1 << kCampaignIdBits) - 1;
