// Scene prop kinds (scene_props.txt): the kinds of object a scene may hold,
// with their flags, hit points, collision body and bounding sphere, and
// their simple triggers on the mission clock.
//
// File form of one kind (ScenePropKind::read, given the record index):
//   string id | u64 flags | int hit points (0 read as 100) |
//   string mesh name (not kept) | string body name |
//   the simple trigger list, blocks named "Scene Prop [<index>] <id>
//   Trigger [<n>]"
//
// A body name of one byte or less, or "none", means no body (radius 0.1).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/engine_string.h"
#include "script/trigger.h"

class Body;
class Stream;

// Scene prop kind flag bits that shape the body of a placed prop.
namespace scene_prop_flag {
// The prop type (the low byte).
inline constexpr uint64_t kTypeMask = 0xFF;
inline constexpr uint64_t kAddsBodyFlag4 = 0x4000;
inline constexpr uint64_t kRemovesBodyFlag8 = 0x8000;
// The same bit: the kind's -43 triggers run when an instance is destroyed.
inline constexpr uint64_t kRunsDestroyedTriggers = 0x8000;
inline constexpr uint64_t kAddsBodyFlag40000 = 0x10000;
inline constexpr uint64_t kAddsBodyFlag800000 = 0x2000000;
// Any of these makes the prop's body moveable.
inline constexpr uint64_t kMoveableBody = 0x2050000;
}  // namespace scene_prop_flag

struct ScenePropKind {
  static constexpr int32_t kDefaultHitPoints = 100;
  static constexpr float kNoBodyRadius = 0.1f;
  // id, flags, hit points, mesh, body and the trigger count.
  static constexpr int32_t kMinFileTokens = 6;

  EngineString id;
  uint64_t flags = 0;
  int32_t hitPoints = kDefaultHitPoints;
  const Body* body = nullptr;
  // Centre of the body's box; the fourth float is unused.
  std::array<float, 4> centre{};
  // From the centre to the box's maximum corner.
  float radius = kNoBodyRadius;
  // Bound to the mission clock and stamped with its time as they are read.
  SimpleTriggerList triggers;

  void read(Stream& stream, int32_t index);
};

// The kinds of scene_props.txt, by index.
extern std::vector<ScenePropKind> gScenePropKinds;

void loadScenePropKinds();
