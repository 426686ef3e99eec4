// Map icons (map_icons.txt): the campaign map's party and place symbols
// with a scale, a sound, an offset and simple triggers on the mission clock.
//
// File form of one icon (MapIcon::read, given the icon index):
//   string id | u32 flags | string mesh | float scale | int sound |
//   3 floats: offset | the simple trigger list, blocks named
//   "Map Icon [<index>] <id> Trigger [<n>]"
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/engine_string.h"
#include "script/trigger.h"

class Stream;

struct MapIcon {
  // id, flags, mesh, scale, sound, offset and the trigger count.
  static constexpr int32_t kMinFileTokens = 9;

  EngineString id;
  uint32_t flags = 0;
  EngineString meshName;
  float scale = 0.0f;
  int32_t sound = 0;
  std::array<float, 3> offset{};
  SimpleTriggerList triggers;

  void read(Stream& stream, int32_t index);
};

extern std::vector<MapIcon> gMapIcons;

void loadMapIcons();
