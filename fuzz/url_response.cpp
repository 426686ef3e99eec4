// An arbitrary HTTP response body split into registers as a script's web
// request delivers it ('|' pieces: integers to integer registers, other
// texts to string registers).
//
// Properties: at most 128 of each kind are stored; every stored text is a
// non-empty piece of the response that is not an integer; together they
// are no more than the pieces.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/engine_string.h"
#include "fuzz_input.h"
#include "net/url_response.h"
#include "script/registers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const std::string_view response(reinterpret_cast<const char*>(data), size);
  static int64_t integers[kRegisterCount];
  static EngineString strings[kRegisterCount];
  const UrlResponseCounts counts = splitUrlResponse(response, integers, strings);
  fuzz::require(counts.integers >= 0 && counts.integers <= kRegisterCount,
                "at most 128 integers are stored");
  fuzz::require(counts.strings >= 0 && counts.strings <= kRegisterCount,
                "at most 128 texts are stored");
  size_t pieces = 1;
  for (char c : response) pieces += c == '|' ? 1 : 0;
  fuzz::require(static_cast<size_t>(counts.integers + counts.strings) <= pieces,
                "no more values than pieces");
  for (int32_t k = 0; k < counts.strings; ++k) {
    fuzz::require(!strings[k].empty() && !strings[k].isInteger(),
                  "a stored text is a non-empty piece that is not an integer");
    fuzz::require(response.find(strings[k].view()) != std::string_view::npos,
                  "a stored text is a piece of the response");
  }
  return 0;
}
