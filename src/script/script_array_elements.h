// Per-element-type pieces of ScriptArrayOf: the default element, the file
// payload writer and reader, and the built-in key comparison.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/engine_string.h"
#include "base/position.h"

namespace script_array_detail {

// Numbers pass through the u32 helpers a byte at a time, so the stored order is little-endian on
// any host; floats travel as their bit patterns. In each Element specialisation, write puts the
// length prefix before the payload, while read gets a pointer to the payload alone. The readers
// check no bounds: the caller must make sure the payload's bytes are there.
inline void appendU32(std::string& out, uint32_t v) {
  const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                         static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
  out.append(bytes, 4);
}

// Goes through unsigned char because a signed char of 0x80 or more would sign-extend and spoil the
// higher bytes. Bytes 2C 01 00 00 give 0x12C, 300.
inline uint32_t readU32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

inline void appendF32(std::string& out, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  appendU32(out, v);
}

inline float readF32(const char* p) {
  const uint32_t v = readU32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

template <typename T>
struct Element;

template <>
struct Element<int32_t> {
  static int32_t make() { return 0; }
  static constexpr uint32_t kMinPayload = 4;
  static void write(std::string& out, int32_t v) {
    appendU32(out, 4);
    appendU32(out, static_cast<uint32_t>(v));
  }
  static void read(const char* p, uint32_t, int32_t& v) { v = static_cast<int32_t>(readU32(p)); }
};

template <>
struct Element<EngineString> {
  static EngineString make() { return EngineString(); }
  static constexpr uint32_t kMinPayload = 1;
  static void write(std::string& out, const EngineString& v) {
    // Must equal the byte count view() gives, or a reader would look for the next record in the
    // wrong place.
    appendU32(out, static_cast<uint32_t>(v.length()));
    out.append(v.view());
  }
  static void read(const char* p, uint32_t length, EngineString& v) {
    v.assignBytes(p, static_cast<int32_t>(length));
  }
};

template <>
struct Element<Position> {
  static Position make() { return gIdentityFrame; }
  static constexpr uint32_t kMinPayload = 36;
  static void write(std::string& out, const Position& v) {
    appendU32(out, 36);
    for (float f : {v.o.x, v.o.y, v.o.z, v.rot.f.x, v.rot.f.y, v.rot.f.z, v.rot.u.x, v.rot.u.y,
                    v.rot.u.z}) {
      appendF32(out, f);
    }
  }
  static void read(const char* p, uint32_t, Position& v) {
    v = gIdentityFrame;
    float n[9];
    // The order must match write; the ninth float ends at byte 36, which is kMinPayload.
    for (int k = 0; k < 9; ++k) n[k] = readF32(p + 4 * k);
    v.o.x = n[0];
    v.o.y = n[1];
    v.o.z = n[2];
    v.rot.f.x = n[3];
    v.rot.f.y = n[4];
    v.rot.f.z = n[5];
    v.rot.u.x = n[6];
    v.rot.u.y = n[7];
    v.rot.u.z = n[8];
    // Runs last, since it works on the forward and up axes just read.
    v.rot.orthonormalize();
  }
};

}  // namespace script_array_detail
