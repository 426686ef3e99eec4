// Every reader of the bit stream on arbitrary bytes, and a write-then-read
// round trip of values taken from the same bytes.
//
// Properties: a reader short of bits returns its documented value, leaves
// the cursor where it was and marks the stream as having run short; a reader that has its bits moves the
// cursor forward and never past the length; the values written read back
// equal (times without their low six bits, strings cut below their limit).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/engine_string.h"
#include "base/position.h"
#include "net/bit_stream.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Pulls little values out of the input.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4 && at < size; ++i) v |= static_cast<uint32_t>(data[at++]) << (8 * i);
    return v;
  }
  uint8_t u8() { return at < size ? data[at++] : 0; }
};

// Runs one reader at `cursor`; `needed` is the bits it must have at the
// start, `isDefault` whether its result is the short-of-bits value.
template <typename Read>
void readAt(BitStream& s, int32_t cursor, int32_t needed, Read read) {
  s.setCursor(cursor);
  s.clearRanShort();
  const bool shortOfBits = cursor + static_cast<int64_t>(needed) > s.length();
  const bool wasDefault = read();
  if (shortOfBits) {
    check(wasDefault);
    check(s.cursor() == cursor);
    check(s.ranShort());
  } else {
    check(s.cursor() >= cursor);
    check(s.cursor() <= s.length());
  }
}

void readEverything(BitStream& s, int32_t cursor, int32_t n) {
  readAt(s, cursor, n, [&] { return s.readShort(n) == 0; });
  readAt(s, cursor, n, [&] { return s.readIdMinusOne(n) == 0; });
  readAt(s, cursor, n, [&] { return s.readInt(n, 5) == 0; });
  readAt(s, cursor, 64, [&] { return s.readUInt64() == 0; });
  readAt(s, cursor, 64, [&] { return s.readInt64() == 0; });
  readAt(s, cursor, 34, [&] {
    const Vector2 p = s.readMapPosition(0.25f, -10.0f);
    return p.x == 0.0f && p.y == 0.0f;
  });
  readAt(s, cursor, 3 * n, [&] {
    const Vector3 p = s.readPosition(n, 0.01f, -50.0f);
    return n == 32 || (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f);
  });
  readAt(s, cursor, 3 * 17 + 48, [&] {
    Position frame = gIdentityFrame;
    s.readFrame(frame, 17, 0.01f, -1.01f, 0.0005f, -50.0f);
    return frame.equals(gIdentityFrame);
  });
  readAt(s, cursor, 16, [&] {
    char buffer[64];
    std::memset(buffer, 'z', sizeof buffer);
    const bool copied = s.readString(buffer, sizeof buffer);
    if (copied) check(std::strlen(buffer) < sizeof buffer);
    return !copied && buffer[0] == 'z';
  });
  readAt(s, cursor, 16, [&] { return s.readSequence(static_cast<int32_t>(n) * 4099) == 0; });
  readAt(s, cursor, 5, [&] { return s.readVarUInt() == 0; });
  readAt(s, cursor, 24, [&] { return s.readTime64() == 0; });
}

void roundTrip(Input& in) {
  BitStream s;
  const int32_t width = in.u8() % 33;
  const uint32_t value = in.u32();
  const uint32_t varint = in.u32();
  const uint64_t time = (static_cast<uint64_t>(in.u32()) << 32) | in.u32();
  const uint32_t sequence = in.u32() % 65500 + 1;
  std::string text;
  const int32_t textLength = in.u8();
  for (int32_t i = 0; i < textLength && in.at < in.size; ++i) text += static_cast<char>(in.u8() | 1);
  const int32_t limit = in.u8() % 100 + 1;

  s.writeInt(static_cast<int32_t>(value), width);
  s.writeVarUInt(varint);
  s.writeTime64(time);
  s.writeSequence(sequence);
  s.writeString(EngineString(text.c_str()), limit);
  s.writeBlob(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));

  s.setCursor(0);
  const uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
  check(static_cast<uint32_t>(s.readInt(width)) == (value & mask));
  check(s.readVarUInt() == varint);
  check(s.readTime64() == (time & ~uint64_t{63}));
  // Wire values 32750 and up read back as written; lower ones one cycle on.
  const int32_t unwrapped = s.readSequence(0);
  check(unwrapped == static_cast<int32_t>(sequence) + (sequence <= 32749 ? 65500 : 0));
  char buffer[128];
  check(s.readString(buffer, sizeof buffer));
  const size_t kept = text.size() < static_cast<size_t>(limit) ? text.size() : limit - 1;
  check(std::string(buffer) == text.substr(0, kept));
  const int32_t blob = s.readInt(10);
  check(blob == static_cast<int32_t>(text.size()));
  for (int32_t i = 0; i < blob; ++i) check(s.readInt(8) == static_cast<uint8_t>(text[static_cast<size_t>(i)]));
  check(s.cursor() == s.length());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  Input in{data, size};

  // The bytes as a stream of bits, read from every position by every reader.
  BitStream s;
  s.assignBits(data, static_cast<int32_t>(size * 8));
  const int32_t n = static_cast<int32_t>(in.u8() % 32) + 1;
  for (int32_t cursor = 0; cursor <= s.length(); cursor += 7) readEverything(s, cursor, n);

  // The bytes as a received datagram.
  BitStream datagram;
  datagram.setFromBytes(data, static_cast<int32_t>(size), 1.0);
  check(datagram.length() <= static_cast<int32_t>(size) * 8);
  datagram.skipConnectionHeader(n % 11);
  if (datagram.length() > 0) readEverything(datagram, datagram.cursor(), n);

  roundTrip(in);
  return 0;
}
