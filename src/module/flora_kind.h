// Flora kinds (Data\flora_kinds.txt): trees and plants with their collision
// bodies, which the mission's objects use.
//
// File form: int count, then per kind:
//   string id | u64 flags | int mesh count | per mesh: string mesh name |
//   string body name | with flag bit 22: two more strings (not kept) |
//   with flag bit 26: two floats
//
// Body names "0" and "bo_SpeedTree" mean no body.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/engine_string.h"
#include "scene/body_part.h"

class Body;
class Stream;

struct FloraMesh {
  EngineString meshName;
  const Body* body = nullptr;
  // A copy of the body's root part, owned by the mesh; null without a body.
  std::unique_ptr<BodyPart> shape;
};

struct FloraKind {
  // Bit 22: each mesh line has two extra names.
  static constexpr uint64_t kExtraMeshNames = 1ull << 22;
  // Bit 26: the record ends with two floats.
  static constexpr uint64_t kHasValues = 1ull << 26;
  // id, flags and the mesh count.
  static constexpr int32_t kMinFileTokens = 3;

  EngineString id;
  uint64_t flags = 0;
  int32_t meshCount = 0;
  // -1.0 and -1.0 unless the flags have bit 26.
  std::array<float, 2> values{-1.0f, -1.0f};
  std::vector<FloraMesh> meshes;

  void read(Stream& stream);
};

extern std::vector<FloraKind> gFloraKinds;

void loadFloraKinds();
