// Arbitrary ban-list text through its line reader.
//
// Properties: nothing crashes; the ids are those of the lines that hold more
// than blanks before their comment, one each, in file order; each is its
// line's leading number: 0 for a line that does not start with one (and that
// line is reported), else the number whose digits start the line (after a
// byte-order mark, blanks and a sign; checked while the run of digits is
// short enough not to wrap).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "net/bans.h"

namespace {

constexpr std::string_view kBanListBlanks = " \t\r\n\v\f";

// The line's text that names its id: after a leading byte-order mark, up to
// the first '#', without blanks at either end.
std::string_view banLineText(std::string_view line) {
  if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
  line = line.substr(0, line.find('#'));
  const size_t first = line.find_first_not_of(kBanListBlanks);
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(kBanListBlanks) - first + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> nonNumeric;
  const std::vector<int32_t> ids = parseBanList(text, &nonNumeric);

  std::vector<std::string_view> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string_view named = banLineText(text.substr(at, end == std::string_view::npos ? end : end - at));
    if (!named.empty()) lines.push_back(named);
    at = end == std::string_view::npos ? text.size() : end + 1;
  }
  fuzz::require(ids.size() == lines.size(), "one id for each line that names one");
  size_t reported = 0;
  for (size_t k = 0; k < ids.size() && k < lines.size(); ++k) {
    std::string_view line = lines[k];
    if (line[0] == '+' || line[0] == '-') line.remove_prefix(1);
    const size_t digits = line.find_first_not_of("0123456789");
    const size_t run = digits == std::string_view::npos ? line.size() : digits;
    if (run == 0) {
      fuzz::require(ids[k] == 0, "a line without a leading number bans id 0");
      fuzz::require(reported < nonNumeric.size() && nonNumeric[reported++] == lines[k],
                    "a line without a leading number is reported");
      continue;
    }
    if (run >= 10) continue;
    const int64_t magnitude = std::stoll(std::string(line.substr(0, run)));
    const int64_t expected = lines[k][0] == '-' ? -magnitude : magnitude;
    fuzz::require(ids[k] == expected, "an id is its line's leading number");
  }
  fuzz::require(reported == nonNumeric.size(), "only lines without a leading number are reported");
  return 0;
}
