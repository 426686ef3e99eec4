// The guarded regular expressions on any pattern and text: the input is the
// pattern, a NUL byte, then the text (the format of the replacement is the
// first 8 bytes of the text). Each of match, search, the successive matches
// and the replacement runs; none may crash, every failure carries a
// description, matches lie inside the text in order, and a replacement stays
// within the result cap. A short result cap and a time budget are used for
// the replacement so that the cap's path is reached.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "script/regex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view pattern = input.substr(0, split);
  const std::string_view text = split == std::string_view::npos ? std::string_view()
                                                                : input.substr(split + 1);
  const std::string_view format = text.substr(0, 8);

  auto checked = [](const regex::RegexResult& r) {
    fuzz::require(r.ok || !r.error.empty(), "a failure without a description");
    fuzz::require(r.ok || !r.matched, "a failure that reports a match");
    return r;
  };
  const regex::RegexResult whole = checked(regex::matchWhole(pattern, text));
  const regex::RegexResult found = checked(regex::search(pattern, text));
  if (whole.ok && found.ok) {
    fuzz::require(!whole.matched || found.matched, "a whole match that a search misses");
  }

  size_t previousEnd = 0;
  size_t count = 0;
  checked(regex::forEachMatch(pattern, text, [&](const regex::MatchSpan& m) {
    fuzz::require(m.start <= m.end && m.end <= text.size(), "a match outside the text");
    fuzz::require(m.start >= previousEnd, "matches out of order");
    previousEnd = m.end;
    return ++count < 4096;
  }));

  regex::RegexLimits limits;
  limits.maxResultBytes = 4096;
  std::string out = "unchanged";
  const regex::RegexResult replaced = checked(regex::replaceAll(pattern, text, format, out, limits));
  if (replaced.ok) {
    fuzz::require(out.size() <= limits.maxResultBytes, "a result beyond the cap");
  } else {
    fuzz::require(out == "unchanged", "a failed replacement that changed its output");
  }
  return 0;
}
