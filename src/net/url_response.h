// The split of a script's HTTP response into registers: the text is cut at
// every '|' (empty pieces kept); a non-empty piece that is not an integer
// goes to the next string register from 0, every other piece (an integer, or
// empty for 0) to the next integer register from 0, each kind while fewer
// than 128 are filled; further pieces of a full kind are dropped.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/engine_string.h"

struct UrlResponseCounts {
  int32_t integers = 0;
  int32_t strings = 0;
};

// integers and strings hold 128 entries each.
UrlResponseCounts splitUrlResponse(std::string_view response, int64_t* integers,
                                   EngineString* strings);
