// The packed 192-bit terrain code a scene keeps as hexadecimal text, and the
// pure setters of its fields that the scene property operations use.
//
// Value: six unsigned 32-bit words, w0 the least significant.
// Text form: "0x" and 48 lower-case hexadecimal digits, w5 first, each word
// "%.8x"; the last eight digits are w0.
//
// Fields (bit 0 is a word's least significant bit):
//   w0 bits 0-30  seed 0          w3 bits 0-9    size x
//   w1 bits 0-30  seed 1          w3 bits 10-19  size y
//   w1 bit  31    flag A          w3 bit  31     flag B
//   w2 bits 0-30  seed 2          w4 bits 0-6    percentage A
//   w4 bits 7-13  field C         w4 bits 14-20  field D
//   w4 bits 21-27 percentage E    w4 bits 28-31  field F
//   w5 bits 0-1   field G         w5 bits 2-3    field H
// Every setter leaves all other bits as they were. "Low n bits" setters
// store the two's-complement low bits of a negative value; the clamped
// ones (percentages, field C) raise it to 0.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/engine_string.h"

struct TerrainCode {
  std::array<uint32_t, 6> words{};  // w0 .. w5
  bool operator==(const TerrainCode&) const = default;
};

// Reads a code text: an optional "0x"/"0X" prefix, then chunks of eight
// characters taken from the end backwards into w0, w1, ... (at most six;
// anything before the sixth is ignored). A character that is no
// hexadecimal digit counts as 0. An empty text, or the prefix alone, is 0.
TerrainCode textToUint192(std::string_view text);
// The canonical text form above.
EngineString uint192ToText(const TerrainCode& code);

namespace terrain_code {

// Seeds: min(v, 2147483647), low 31 bits.
void setSeed0(TerrainCode& code, int32_t v);
void setSeed1(TerrainCode& code, int32_t v);
void setSeed2(TerrainCode& code, int32_t v);
// Flags: min(v, 1), low bit.
void setFlagA(TerrainCode& code, int32_t v);
void setFlagB(TerrainCode& code, int32_t v);
// Sizes: min(v, 1023), low 10 bits.
void setSize(TerrainCode& code, int32_t x, int32_t y);
// Percentages: v / 100 in single precision, times 100, rounded as
// roundToInt does, then clamped to 0..99.
void setPercentageA(TerrainCode& code, int32_t v);
void setPercentageE(TerrainCode& code, int32_t v);
// Field C: v as a float truncated toward zero, clamped to 0..127.
void setFieldC(TerrainCode& code, int32_t v);
// Field D: min(v, 127), low 7 bits.
void setFieldD(TerrainCode& code, int32_t v);
// Field F: min(v, 15), low 4 bits.
void setFieldF(TerrainCode& code, int32_t v);
// Field G: min(v, 3), low 2 bits.
void setFieldG(TerrainCode& code, int32_t v);
// Field H: min(v, 2), low 2 bits.
void setFieldH(TerrainCode& code, int32_t v);

}  // namespace terrain_code
