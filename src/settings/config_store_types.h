// The value types of the vector settings ("v" keys): two floats, three
// floats or two integers, written in configuration files as their
// components separated by ",".
#pragma once

#include <cstdint>

struct ConfigVec2 {
  float x = 0.0f;
  float y = 0.0f;
};

struct ConfigVec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

struct ConfigIntVec2 {
  int32_t x = 0;
  int32_t y = 0;
};
