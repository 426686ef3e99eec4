// Ground kinds (Data\ground_specs.txt): exactly 11 records without
// a count. The file must be there; the server reads it and uses nothing of
// it further.
//
// File form of one record:
//   string name | u32 flags | string (not kept) | float value |
//   string (not kept) | 3 floats
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/engine_string.h"

class Stream;

struct GroundSpec {
  static constexpr int32_t kCount = 11;

  EngineString name;
  int32_t zero = 0;
  std::array<float, 3> values{};
  // Not in the file.
  float one = 1.0f;
  float value = 0.0f;
  uint32_t flags = 0;

  void read(Stream& stream);
};

// Always 11 records once loaded.
extern std::vector<GroundSpec> gGroundSpecs;

// A file of fewer than 11 records ends with the end-of-file error; records
// after the eleventh are ignored.
void loadGroundSpecs();
