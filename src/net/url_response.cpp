/*
 * Sorts a response's pieces in one pass into integer and string registers, each kind with its own
 * counter.
 */
#include "net/url_response.h"

#include "script/registers.h"

UrlResponseCounts splitUrlResponse(std::string_view response, int64_t* integers,
                                   EngineString* strings) {
  UrlResponseCounts counts;
  size_t start = 0;
  while (true) {
    const size_t bar = response.find('|', start);
    const std::string_view piece =
        response.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    const EngineString text = toEngineString(piece);
    // The text 5|ab||7 gives integers 5, 0, 7 and the string ab.
    if (!piece.empty() && !text.isInteger()) {
      if (counts.strings < kRegisterCount) strings[counts.strings++].assign(text);
    } else if (counts.integers < kRegisterCount) {
      integers[counts.integers++] = piece.empty() ? 0 : text.toInt64();
    }
    // Tested only after the piece is stored, so an empty response still yields one integer, 0.
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return counts;
}
