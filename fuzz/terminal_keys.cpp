// The console's key decoder over arbitrary terminal input.
//
// Properties: every key decoded is one the decoder can return (a Unicode
// scalar value, one of the editing block's scan codes, or a function key
// with code 0), and input cut into pieces at any place decodes to the same
// keys as the whole.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "platform/terminal_keys.h"

namespace {

using platform::ConsoleKey;
using platform::KeyKind;

bool possibleKey(const ConsoleKey& key) {
  switch (key.kind) {
    case KeyKind::kCharacter:
      return key.code <= 0x10FFFF && (key.code < 0xD800 || key.code > 0xDFFF);
    case KeyKind::kEditing:
      switch (key.code) {
        case platform::kScanHome:
        case platform::kScanUp:
        case platform::kScanPageUp:
        case platform::kScanLeft:
        case platform::kScanRight:
        case platform::kScanEnd:
        case platform::kScanDown:
        case platform::kScanPageDown:
        case platform::kScanInsert:
        case platform::kScanDelete:
          return true;
        default:
          return false;
      }
    case KeyKind::kFunction:
      return key.code == 0;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte gives the size of the pieces the rest arrives in.
  const size_t piece = 1 + data[0] % 16;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;

  std::vector<ConsoleKey> whole;
  platform::KeyDecoder decoder;
  decoder.feed(bytes, length, whole);
  decoder.flush(whole);

  std::vector<ConsoleKey> pieces;
  platform::KeyDecoder cut;
  for (size_t at = 0; at < length; at += piece) {
    cut.feed(bytes + at, length - at < piece ? length - at : piece, pieces);
  }
  cut.flush(pieces);

  for (const ConsoleKey& key : whole) {
    if (!possibleKey(key)) fuzz::propertyFailed("a key the decoder cannot return");
  }
  if (pieces != whole) fuzz::propertyFailed("input cut into pieces decodes differently");
  return 0;
}
