// Resource file bytes spelled out value by value in tests, independent of
// the stream writers: little-endian i32/u32/f32, u8, and strings as an i32
// length and the bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

struct Brf {
  std::string bytes;

  Brf& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  Brf& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  Brf& f32(float v) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    return u32(bits);
  }
  Brf& f32s(std::initializer_list<float> values) {
    for (float v : values) f32(v);
    return *this;
  }
  Brf& u8(uint8_t v) {
    bytes.push_back(static_cast<char>(v));
    return *this;
  }
  Brf& str(const std::string& text) {
    i32(static_cast<int32_t>(text.size()));
    bytes += text;
    return *this;
  }
  Brf& raw(const std::string& more) {
    bytes += more;
    return *this;
  }
};
