// Arbitrary ban-list text through its line reader.
//
// Properties: nothing crashes; there are no more ids than lines; every id
// above 0 is written in the text (when no run of digits is long enough to
// wrap); every line without a leading number still gives an id (0).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "net/bans.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> nonNumeric;
  const std::vector<int32_t> ids = parseBanList(text, &nonNumeric);
  size_t lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  fuzz::require(ids.size() <= lines, "at most one id a line");
  fuzz::require(nonNumeric.size() <= ids.size(), "a line without a number still gives an id");
  // A run of ten digits or more may wrap; shorter numbers must appear as
  // they are.
  size_t run = 0, longestRun = 0;
  for (char c : text) {
    run = (c >= '0' && c <= '9') ? run + 1 : 0;
    longestRun = std::max(longestRun, run);
  }
  for (int32_t id : ids) {
    if (id <= 0 || longestRun >= 10) continue;
    fuzz::require(text.find(std::to_string(id)) != std::string_view::npos, "an id is a number of the text");
  }
  return 0;
}
