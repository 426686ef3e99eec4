// Skyboxes (Data\skyboxes.txt), whose ids the operations check.
//
// File form: int count, then per skybox:
//   string name | u32 flags | 3 floats | string second name | 3 floats |
//   3 floats (not kept) | 3 floats | float | u32
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/engine_string.h"

class Stream;

struct Skybox {
  // name, flags, second name, twelve floats, a float and a u32.
  static constexpr int32_t kMinFileTokens = 17;

  EngineString name;
  uint32_t flags = 0;
  std::array<float, 3> first{};
  EngineString secondName;
  std::array<float, 3> second{};
  // Not in the file.
  float secondW = 1.0f;
  std::array<float, 3> third{};
  // Not in the file.
  float thirdW = 1.0f;
  float value = 0.0f;
  uint32_t word = 0;

  void read(Stream& stream);
};

extern std::vector<Skybox> gSkyboxes;

void loadSkyboxes();
