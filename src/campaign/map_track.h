// A map track: a mark that a moving party or an ended battle leaves on the
// campaign map. Tracks are kept in the game's `mapTracks` and go into
// savegames.
//
// trackInfo packs: bits 0-7 the size (0..255), bits 8-15 the faction (255
// for none), bits 16-19 a random value 0..15, bit 28 set for a battle track.
#pragma once

#include <array>
#include <cstdint>

#include "base/position.h"

struct MapTrack {
  static constexpr uint32_t kBattleBit = 1u << 28;

  // x, y, z and a fourth component.
  std::array<float, 4> position{};
  // Radians about the up axis.
  float angle = 0.0f;
  int32_t reserved = 0;
  uint32_t trackInfo = 0;
  Position frame = gIdentityFrame;

  int32_t size() const { return static_cast<int32_t>(trackInfo & 0xffu); }
  int32_t faction() const { return static_cast<int32_t>((trackInfo >> 8) & 0xffu); }
  bool isBattle() const { return (trackInfo & kBattleBit) != 0; }
};
