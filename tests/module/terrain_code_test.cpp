// The terrain code: its text form read and written, and each field's setter
// against the field layout (which word, which bits, the stored value), on
// codes of all zeros, all ones and a mixed pattern so that every bit
// outside the field is seen to stay.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "module/terrain_code.h"

namespace {

// Checks that a terrain code keeps its meaning as text and under each of its setters. The six
// 32-bit words run from least to most significant, so the last eight hex digits of a text are word
// 0. The tests are tables walked by a loop: text rows compare a parsed code with a whole expected
// one, and setter rows build the expected code from field positions and compare it with what the
// setter left. Whole codes are compared, so a change in any other word fails too.
TerrainCode terrainWords(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5) {
  TerrainCode code;
  code.words = {w0, w1, w2, w3, w4, w5};
  return code;
}

struct TerrainTextCase {
  const char* text;
  TerrainCode want;
};

TEST(TerrainCode, TextReads) {
  // Chunks of eight digits are taken from the end of the text: "0x1ffffffff" gives its last eight
  // digits to word 0 and the left-over 1 to word 1. Words the text does not reach must read as 0.
  const TerrainTextCase kTerrainTextRows[] = {
      {"0x000000060000000500000004000000030000000200000001", terrainWords(1, 2, 3, 4, 5, 6)},
      // 40 digits: the missing leading word is 0.
      {"0x0000000500000004000000030000000200000001", terrainWords(1, 2, 3, 4, 5, 0)},
      {"0XABCDEF0100000000", terrainWords(0, 0xABCDEF01u, 0, 0, 0, 0)},
      {"0xabcdef0100000000", terrainWords(0, 0xABCDEF01u, 0, 0, 0, 0)},
      {"", TerrainCode{}},
      {"0x", TerrainCode{}},
      {"0X", TerrainCode{}},
      // No prefix: every character is a digit place; 'x' counts as 0.
      {"123", terrainWords(0x123, 0, 0, 0, 0, 0)},
      {"x12", terrainWords(0x012, 0, 0, 0, 0, 0)},
      {"0xg1", terrainWords(0x01, 0, 0, 0, 0, 0)},
      {"0xzzzzzzzz", TerrainCode{}},
      // A short first chunk at the front.
      {"0x1ffffffff", terrainWords(0xFFFFFFFFu, 1, 0, 0, 0, 0)},
      // Characters before the sixth chunk are ignored.
      {"0x77777777000000060000000500000004000000030000000200000001", terrainWords(1, 2, 3, 4, 5, 6)},
  };
  for (const TerrainTextCase& c : kTerrainTextRows) {
    // The row's text is printed on failure because the loop goes on after a mismatch and the rows
    // share this one line.
    EXPECT_EQ(textToUint192(c.text), c.want) << c.text;
  }
}

TEST(TerrainCode, TextWritesAndRoundTrips) {
  // Word 5 is written first and word 0 last, the reverse of the argument order here.
  EXPECT_STREQ(uint192ToText(terrainWords(1, 2, 3, 4, 5, 6)).c_str(),
               "0x000000060000000500000004000000030000000200000001");
  // Zero words are not shortened: each takes eight digits, so the text is "0x" and 48 digits for
  // any value.
  EXPECT_STREQ(uint192ToText(TerrainCode{}).c_str(), "0x000000000000000000000000000000000000000000000000");
  // Adjacent literals join into one string: word 5, then 32 zeros for words 4 to 1, then word 0.
  // Nonzero words at both ends show up a reversed word order.
  EXPECT_STREQ(uint192ToText(terrainWords(0xFFFFFFFFu, 0, 0, 0, 0, 0xABCDEF01u)).c_str(),
               "0xabcdef01" "00000000000000000000000000000000" "ffffffff");
  // The 40-digit and upper-case texts come back canonical.
  EXPECT_STREQ(uint192ToText(textToUint192("0x0000000500000004000000030000000200000001")).c_str(),
               "0x000000000000000500000004000000030000000200000001");
  EXPECT_STREQ(uint192ToText(textToUint192("0X00000000000000000000000000000000000000000000ABCDEF")).c_str(),
               "0x000000000000000000000000000000000000000000abcdef");
  // The six words all differ, so a swapped word or a lost digit cannot cancel out on the way to
  // text and back.
  const TerrainCode mixed = terrainWords(0x9E3779B9u, 0x7F4A7C15u, 0xF39CC060u, 0x5CEDC834u, 0x2FE12A6Bu,
                                         0xD1B54A32u);
  EXPECT_EQ(textToUint192(uint192ToText(mixed).view()), mixed);
}

// One field of the layout: word, first bit, width, and the value it must
// hold after the setter.
struct TerrainFieldWant {
  int word;
  int shift;
  int width;
  // This is the stored value, not the setter's argument, and it must fit in width bits. The loop
  // below shifts it without masking, so a larger one would spill into the next field's
  // expectation.
  uint32_t value;
};

struct TerrainSetterCase {
  const char* name;
  // A plain function pointer, so the row lambdas can capture nothing and carry their arguments as
  // literals.
  void (*apply)(TerrainCode&);
  // A list, because one setter may write several fields: setSize fills two ten-bit fields of word
  // 3.
  std::vector<TerrainFieldWant> fields;
};

TEST(TerrainCode, SettersChangeOnlyTheirField) {
  using namespace terrain_code;
  // Rows sit at and beyond the limits because the setters treat negatives differently. The
  // percentages and field C raise them to 0, while the size and fields D, F, G and H keep their
  // low bits. So size 1500 is capped at 1023, but -1024, whose low ten bits are clear, stores 0.
  // Field H caps 3 at 2, yet -1 stores 3.
  const TerrainSetterCase kTerrainSetterRows[] = {
      {"seed 0 = 12345", [](TerrainCode& c) { setSeed0(c, 12345); }, {{0, 0, 31, 12345}}},
      {"seed 0 = -1: low 31 bits", [](TerrainCode& c) { setSeed0(c, -1); }, {{0, 0, 31, 0x7FFFFFFF}}},
      {"seed 0 = max", [](TerrainCode& c) { setSeed0(c, INT32_MAX); }, {{0, 0, 31, 0x7FFFFFFF}}},
      {"seed 0 = min: low 31 bits 0", [](TerrainCode& c) { setSeed0(c, INT32_MIN); }, {{0, 0, 31, 0}}},
      {"seed 1 = 7", [](TerrainCode& c) { setSeed1(c, 7); }, {{1, 0, 31, 7}}},
      {"seed 1 = -2", [](TerrainCode& c) { setSeed1(c, -2); }, {{1, 0, 31, 0x7FFFFFFE}}},
      {"seed 2 = 0", [](TerrainCode& c) { setSeed2(c, 0); }, {{2, 0, 31, 0}}},
      {"seed 2 = -1", [](TerrainCode& c) { setSeed2(c, -1); }, {{2, 0, 31, 0x7FFFFFFF}}},
      {"flag A = 5", [](TerrainCode& c) { setFlagA(c, 5); }, {{1, 31, 1, 1}}},
      {"flag A = 0", [](TerrainCode& c) { setFlagA(c, 0); }, {{1, 31, 1, 0}}},
      {"flag A = -1: low bit", [](TerrainCode& c) { setFlagA(c, -1); }, {{1, 31, 1, 1}}},
      {"flag A = min: low bit 0", [](TerrainCode& c) { setFlagA(c, INT32_MIN); }, {{1, 31, 1, 0}}},
      {"flag B = 1", [](TerrainCode& c) { setFlagB(c, 1); }, {{3, 31, 1, 1}}},
      {"flag B = -2: low bit 0", [](TerrainCode& c) { setFlagB(c, -2); }, {{3, 31, 1, 0}}},
      {"size 1500, 2", [](TerrainCode& c) { setSize(c, 1500, 2); }, {{3, 0, 10, 1023}, {3, 10, 10, 2}}},
      {"size -1, -1: low 10 bits", [](TerrainCode& c) { setSize(c, -1, -1); }, {{3, 0, 10, 1023}, {3, 10, 10, 1023}}},
      {"size 0, 1023", [](TerrainCode& c) { setSize(c, 0, 1023); }, {{3, 0, 10, 0}, {3, 10, 10, 1023}}},
      {"size -1024, max", [](TerrainCode& c) { setSize(c, -1024, INT32_MAX); }, {{3, 0, 10, 0}, {3, 10, 10, 1023}}},
      {"percentage A = 150", [](TerrainCode& c) { setPercentageA(c, 150); }, {{4, 0, 7, 99}}},
      {"percentage A = -5", [](TerrainCode& c) { setPercentageA(c, -5); }, {{4, 0, 7, 0}}},
      {"percentage A = 1", [](TerrainCode& c) { setPercentageA(c, 1); }, {{4, 0, 7, 1}}},
      {"percentage A = 57", [](TerrainCode& c) { setPercentageA(c, 57); }, {{4, 0, 7, 57}}},
      {"percentage A = 99", [](TerrainCode& c) { setPercentageA(c, 99); }, {{4, 0, 7, 99}}},
      {"percentage A = max", [](TerrainCode& c) { setPercentageA(c, INT32_MAX); }, {{4, 0, 7, 99}}},
      {"percentage A = min", [](TerrainCode& c) { setPercentageA(c, INT32_MIN); }, {{4, 0, 7, 0}}},
      {"field C = 100", [](TerrainCode& c) { setFieldC(c, 100); }, {{4, 7, 7, 100}}},
      {"field C = 200", [](TerrainCode& c) { setFieldC(c, 200); }, {{4, 7, 7, 127}}},
      {"field C = -3", [](TerrainCode& c) { setFieldC(c, -3); }, {{4, 7, 7, 0}}},
      {"field C = max", [](TerrainCode& c) { setFieldC(c, INT32_MAX); }, {{4, 7, 7, 127}}},
      {"field D = -1: low 7 bits", [](TerrainCode& c) { setFieldD(c, -1); }, {{4, 14, 7, 127}}},
      {"field D = 64", [](TerrainCode& c) { setFieldD(c, 64); }, {{4, 14, 7, 64}}},
      {"field D = 500", [](TerrainCode& c) { setFieldD(c, 500); }, {{4, 14, 7, 127}}},
      {"field D = min: low 7 bits 0", [](TerrainCode& c) { setFieldD(c, INT32_MIN); }, {{4, 14, 7, 0}}},
      {"percentage E = 150", [](TerrainCode& c) { setPercentageE(c, 150); }, {{4, 21, 7, 99}}},
      {"percentage E = -5", [](TerrainCode& c) { setPercentageE(c, -5); }, {{4, 21, 7, 0}}},
      {"percentage E = 33", [](TerrainCode& c) { setPercentageE(c, 33); }, {{4, 21, 7, 33}}},
      {"field F = 20", [](TerrainCode& c) { setFieldF(c, 20); }, {{4, 28, 4, 15}}},
      {"field F = 7", [](TerrainCode& c) { setFieldF(c, 7); }, {{4, 28, 4, 7}}},
      {"field F = -1: low 4 bits", [](TerrainCode& c) { setFieldF(c, -1); }, {{4, 28, 4, 15}}},
      {"field F = -16: low 4 bits 0", [](TerrainCode& c) { setFieldF(c, -16); }, {{4, 28, 4, 0}}},
      {"field G = 3", [](TerrainCode& c) { setFieldG(c, 3); }, {{5, 0, 2, 3}}},
      {"field G = 9", [](TerrainCode& c) { setFieldG(c, 9); }, {{5, 0, 2, 3}}},
      {"field G = -2: low 2 bits", [](TerrainCode& c) { setFieldG(c, -2); }, {{5, 0, 2, 2}}},
      {"field H = 3", [](TerrainCode& c) { setFieldH(c, 3); }, {{5, 2, 2, 2}}},
      {"field H = 1", [](TerrainCode& c) { setFieldH(c, 1); }, {{5, 2, 2, 1}}},
      {"field H = -1: low 2 bits", [](TerrainCode& c) { setFieldH(c, -1); }, {{5, 2, 2, 3}}},
  };
  // A bit wrongly set shows on the zeros and a bit wrongly cleared shows on the ones.
  const TerrainCode kTerrainBases[] = {
      TerrainCode{},
      terrainWords(~0u, ~0u, ~0u, ~0u, ~0u, ~0u),
      terrainWords(0x9E3779B9u, 0x7F4A7C15u, 0xF39CC060u, 0x5CEDC834u, 0x2FE12A6Bu, 0xD1B54A32u),
  };
  for (const TerrainSetterCase& c : kTerrainSetterRows) {
    for (const TerrainCode& base : kTerrainBases) {
      // The expectation starts as the base, so every bit outside the listed fields must come back
      // unchanged.
      TerrainCode want = base;
      for (const TerrainFieldWant& field : c.fields) {
        // Shifting a 32-bit value by 32 is undefined, so a full-width field starts from 0, and
        // subtracting 1 wraps to all ones. For the second size field, width 10 and shift 10, the
        // mask is 1023 << 10 = 0xFFC00.
        const uint32_t mask = ((field.width == 32 ? 0u : (1u << field.width)) - 1u) << field.shift;
        auto& word = want.words[static_cast<size_t>(field.word)];
        // The field is cleared before the value goes in, or old ones would survive the OR.
        // Percentage A = 1 on the all-ones base gives 0xFFFFFF80 | 1 = 0xFFFFFF81.
        word = (word & ~mask) | (field.value << field.shift);
      }
      // Each row and base pair gets a fresh copy, so no setter sees the result of an earlier one.
      TerrainCode code = base;
      c.apply(code);
      EXPECT_EQ(code, want) << c.name << " on " << uint192ToText(base).c_str() << ": got "
                            << uint192ToText(code).c_str();
    }
  }
}

}  // namespace
