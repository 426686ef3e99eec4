/*
 * Packs scene property values into the bit fields of a six-word code and converts that code to and
 * from hexadecimal text. Each setter first brings its value into range by a cap, a percentage or a
 * float clamp, then stores it through putTerrainBits, which leaves the neighbouring fields alone,
 * so setters for different fields may run in any order.
 */
#include "module/terrain_code.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/math_utils.h"

namespace {

constexpr size_t kTerrainWordCount = 6;
constexpr size_t kTerrainDigitsPerWord = 8;

// A character that is no digit still takes up a place, so 1g2 reads as 0x102.
uint32_t terrainHexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
  return 0;
}

// Replaces `width` bits of word from bit `shift` up with the low bits of v.
void putTerrainBits(uint32_t& word, int shift, int width, uint32_t v) {
  // Width 32 is handled apart because shifting a 32-bit value by 32 is undefined. Width 7 at shift
  // 14 gives the mask 0x1FC000.
  const uint32_t mask = (width >= 32 ? ~0u : ((1u << width) - 1u)) << shift;
  // The value is masked after the shift, so excess high bits cannot spill into the next field.
  word = (word & ~mask) | ((v << shift) & mask);
}

// Only the upper end is limited. A negative value wraps to unsigned and loses its high bits in
// putTerrainBits: -1 in a 7-bit field is stored as 127.
uint32_t terrainCappedLow(int32_t v, int32_t cap) { return static_cast<uint32_t>(std::min(v, cap)); }

// The top is 99, so 100 and 150 both give 99, while -5 gives 0 and 42 stays 42.
uint32_t terrainPercentage(int32_t v) {
  const float fraction = static_cast<float>(v) / 100.0f;
  const float percent = fraction * 100.0f;
  // Held to the range before the rounding: a value beyond the int range
  // would round to the indefinite value and land at 0 instead of 99.
  if (percent >= 99.0f) return 99;
  if (!(percent > 0.0f)) return 0;
  return static_cast<uint32_t>(std::clamp(roundToInt(percent), 0, 99));
}

}  // namespace

TerrainCode textToUint192(std::string_view text) {
  TerrainCode code;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  // Taking chunks from the end lets a short text fill the low words: 0x123456789 puts 0x23456789
  // in word 0 and 1 in word 1.
  for (size_t w = 0; w < kTerrainWordCount && !text.empty(); ++w) {
    const size_t take = std::min(text.size(), kTerrainDigitsPerWord);
    const std::string_view chunk = text.substr(text.size() - take);
    uint32_t word = 0;
    for (char c : chunk) word = (word << 4) | terrainHexDigit(c);
    code.words[w] = word;
    text.remove_suffix(take);
  }
  return code;
}

EngineString uint192ToText(const TerrainCode& code) {
  // Room for the prefix, 48 digits and the terminator, exactly what the zero-padded format writes.
  char buffer[2 + kTerrainWordCount * kTerrainDigitsPerWord + 1];
  std::snprintf(buffer, sizeof buffer, "0x%.8x%.8x%.8x%.8x%.8x%.8x", code.words[5], code.words[4], code.words[3],
                code.words[2], code.words[1], code.words[0]);
  return EngineString(buffer);
}

namespace terrain_code {

// The cap changes no int32_t value; the 31-bit width is what spares the top bit, which in word 1
// is flag A.
void setSeed0(TerrainCode& code, int32_t v) { putTerrainBits(code.words[0], 0, 31, terrainCappedLow(v, INT32_MAX)); }
void setSeed1(TerrainCode& code, int32_t v) { putTerrainBits(code.words[1], 0, 31, terrainCappedLow(v, INT32_MAX)); }
void setSeed2(TerrainCode& code, int32_t v) { putTerrainBits(code.words[2], 0, 31, terrainCappedLow(v, INT32_MAX)); }
void setFlagA(TerrainCode& code, int32_t v) { putTerrainBits(code.words[1], 31, 1, terrainCappedLow(v, 1)); }
void setFlagB(TerrainCode& code, int32_t v) { putTerrainBits(code.words[3], 31, 1, terrainCappedLow(v, 1)); }

// Both sizes share word 3: on a zero word, 1500 and 20 become 1023 and 20, or 0x53FF.
void setSize(TerrainCode& code, int32_t x, int32_t y) {
  putTerrainBits(code.words[3], 0, 10, terrainCappedLow(x, 1023));
  putTerrainBits(code.words[3], 10, 10, terrainCappedLow(y, 1023));
}

void setPercentageA(TerrainCode& code, int32_t v) { putTerrainBits(code.words[4], 0, 7, terrainPercentage(v)); }

void setFieldC(TerrainCode& code, int32_t v) {
  // The value passes through a float (large values lose their low digits)
  // and is cut toward zero before the clamp.
  const float f = std::trunc(static_cast<float>(v));
  // The limits are tested on the float, because the largest int rounds up to 2^31, which does not
  // fit the cast.
  const int32_t c = f <= 0.0f ? 0 : (f >= 127.0f ? 127 : static_cast<int32_t>(f));
  putTerrainBits(code.words[4], 7, 7, static_cast<uint32_t>(c));
}

void setFieldD(TerrainCode& code, int32_t v) { putTerrainBits(code.words[4], 14, 7, terrainCappedLow(v, 127)); }
void setPercentageE(TerrainCode& code, int32_t v) { putTerrainBits(code.words[4], 21, 7, terrainPercentage(v)); }
void setFieldF(TerrainCode& code, int32_t v) { putTerrainBits(code.words[4], 28, 4, terrainCappedLow(v, 15)); }
void setFieldG(TerrainCode& code, int32_t v) { putTerrainBits(code.words[5], 0, 2, terrainCappedLow(v, 3)); }
// The cap is 2 although two bits could hold 3, so 3 is stored as 2.
void setFieldH(TerrainCode& code, int32_t v) { putTerrainBits(code.words[5], 2, 2, terrainCappedLow(v, 2)); }

}  // namespace terrain_code
