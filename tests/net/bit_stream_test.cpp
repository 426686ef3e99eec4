// The bit stream: bit order, growth, the connection header, every writer's
// encoding pinned by bytes written by hand, and every reader on a stream
// that is short of bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/engine_string.h"
#include "base/position.h"
#include "net/bit_stream.h"
#include "net/net_message.h"

namespace {

std::vector<uint8_t> bytesOf(const BitStream& s) {
  return std::vector<uint8_t>(s.data(), s.data() + s.byteLength());
}

// The stream's bits from `from` on, as '0'/'1' in stream order (first bit
// first).
std::string bitsOf(const BitStream& s, int32_t from = 0) {
  std::string out;
  for (int32_t k = from; k < s.length(); ++k) out += ((s.data()[k / 8] >> (k % 8)) & 1) ? '1' : '0';
  return out;
}

// A stream holding exactly the given bits, '0'/'1' in stream order.
BitStream streamOfBits(const std::string& bits) {
  std::vector<uint8_t> bytes((bits.size() + 7) / 8 + 1, 0);
  for (size_t k = 0; k < bits.size(); ++k) {
    if (bits[k] == '1') bytes[k / 8] = static_cast<uint8_t>(bytes[k / 8] | (1u << (k % 8)));
  }
  BitStream s;
  s.assignBits(bytes.data(), static_cast<int32_t>(bits.size()));
  return s;
}

TEST(BitStream, FieldsPackLeastSignificantBitFirst) {
  BitStream s;
  s.writeInt(5, 3);
  s.writeInt(63, 6);
  EXPECT_EQ(s.length(), 9);
  EXPECT_EQ(s.cursor(), 9);
  EXPECT_EQ(bytesOf(s), (std::vector<uint8_t>{0xFD, 0x01}));
}

TEST(BitStream, FieldAcrossAWordBoundary) {
  BitStream s;
  s.writeInt(0, 30);
  s.writeInt(static_cast<int32_t>(0xABCDEF13u), 32);
  uint32_t word0 = 0;
  uint32_t word1 = 0;
  for (int i = 0; i < 4; ++i) word0 |= static_cast<uint32_t>(s.data()[i]) << (8 * i);
  for (int i = 0; i < 4; ++i) word1 |= static_cast<uint32_t>(s.data()[4 + i]) << (8 * i);
  // Low two bits (0b11) at the top of word 0, the other 30 at the bottom of word 1.
  EXPECT_EQ(word0, 0xC0000000u);
  EXPECT_EQ(word1 & 0x3FFFFFFFu, 0xABCDEF13u >> 2);
}

TEST(BitStream, GrowsPastTheInlineBufferWithEveryBitKept) {
  BitStream s;
  for (int32_t i = 0; i < 12000 / 12; ++i) s.writeInt(i * 7 % 4096, 12);
  EXPECT_FALSE(s.usesHeap());
  EXPECT_EQ(s.capacity(), 12000);
  s.writeInt(1, 1);
  EXPECT_TRUE(s.usesHeap());
  EXPECT_EQ(s.capacity(), 24000);
  EXPECT_EQ(s.length(), 12001);
  s.setCursor(0);
  for (int32_t i = 0; i < 12000 / 12; ++i) ASSERT_EQ(s.readInt(12), i * 7 % 4096) << i;
  EXPECT_EQ(s.readInt(1), 1);

  // A copy of a heap stream has its own buffer of the same capacity.
  const BitStream copy(s);
  EXPECT_TRUE(copy.usesHeap());
  EXPECT_EQ(copy.capacity(), 24000);
  EXPECT_EQ(bytesOf(copy), bytesOf(s));
}

TEST(BitStream, RunsOfFieldsPackLikeSingleFields) {
  struct Field {
    uint32_t value;
    int32_t n;
  };
  struct Case {
    const char* name;
    std::vector<Field> before;  // written with writeInt before the run
    std::vector<Field> run;     // written through one FieldWriter
    std::vector<Field> after;   // written with writeInt after the run
    std::vector<uint8_t> bytes;
    int32_t length;
  };
  const Case cases[] = {
      {"two fields", {}, {{5, 3}, {63, 6}}, {}, {0xFD, 0x01}, 9},
      {"a field across a 64-bit word",
       {},
       {{0, 32}, {0, 30}, {0xF, 4}},
       {},
       {0, 0, 0, 0, 0, 0, 0, 0xC0, 0x03},
       66},
      {"fields that fill words exactly",
       {},
       {{0xFFFFFFFFu, 32}, {0xFFFFFFFFu, 32}, {1, 1}},
       {},
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
       65},
      {"high bits of a value dropped", {}, {{0xFFu, 3}, {0, 5}}, {}, {0x07}, 8},
      {"zero and negative widths write nothing", {}, {{1, 0}, {1, -4}, {1, 1}}, {}, {0x01}, 1},
      {"between single fields", {{1, 1}}, {{0x7F, 7}}, {{0xAB, 8}}, {0xFF, 0xAB}, 16},
      {"a width over 32 zero-extends the value",
       {},
       {{0xFFFFFFFFu, 40}, {1, 1}},
       {},
       {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01},
       41},
      {"a width of 63 zero-extends the value",
       {},
       {{0xFFFFFFFFu, 63}, {1, 1}},
       {},
       {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80},
       64},
      {"a width over 32 that fits in a partly filled word",
       {},
       {{1, 1}, {0xFFFFFFFFu, 33}, {1, 1}},
       {},
       {0xFF, 0xFF, 0xFF, 0xFF, 0x05},
       35},
      {"a run from inside a word fills it and goes on into the next",
       {{0x3F, 6}},
       {{0xFFFFFFFFu, 32}, {0x3FFFFFFu, 26}, {0x5, 3}},
       {},
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x05},
       67},
      {"a value with bits above a width that completes a word",
       {},
       {{0, 20}, {0xFFFFFFFFu, 14}},
       {},
       {0x00, 0x00, 0xF0, 0xFF, 0x03},
       34},
      {"a negative and an over-wide width where the word is nearly full",
       {},
       {{0x3FFFFFFFu, 30}, {0xFFu, -1}, {0xFFFFFFFFu, 40}, {1, 1}},
       {},
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F, 0x40},
       71},
      {"single fields after a run that ends inside a 32-bit word, across the "
       "next 64-bit word",
       {},
       {{0xFFFFFFFFu, 32}, {0xFF, 8}},
       {{0xFFFFFF, 24}, {0, 1}, {0x3, 2}},
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x06},
       67},
  };
  for (const Case& c : cases) {
    // A growing run, and a run sized for exactly the bits it writes.
    for (const bool sized : {false, true}) {
      BitStream s;
      for (const Field& f : c.before) s.writeInt(static_cast<int32_t>(f.value), f.n);
      int32_t declared = 0;
      for (const Field& f : c.run) declared += f.n > 0 ? f.n : 0;
      if (sized) {
        BitStream::SizedFieldWriter w(s, declared);
        for (const Field& f : c.run) w.writeInt(static_cast<int32_t>(f.value), f.n);
      } else {
        BitStream::FieldWriter w(s);
        for (const Field& f : c.run) w.writeInt(static_cast<int32_t>(f.value), f.n);
      }
      for (const Field& f : c.after) s.writeInt(static_cast<int32_t>(f.value), f.n);
      EXPECT_EQ(bytesOf(s), c.bytes) << c.name << (sized ? ", sized" : "");
      EXPECT_EQ(s.length(), c.length) << c.name << (sized ? ", sized" : "");
      EXPECT_EQ(s.cursor(), c.length) << c.name << (sized ? ", sized" : "");
    }
  }
}

// A run of writes holds one 64-bit buffer word at a time: from every
// offset in a word, fields that fill a word exactly, cross its end, or
// come after widths of 0, negative or over 32 write the bits the stream's
// own single writes do, in growing and sized runs alike.
TEST(BitStream, RunsOfWritesAcrossBufferWordEnds) {
  struct Case {
    const char* name;
    std::vector<int32_t> widths;
  };
  std::vector<Case> cases = {
      {"fields ending on each word's end", {32, 32, 16, 48, 1, 63, 8, 56}},
      {"widths of 0, negative and over 32 between fields", {5, 0, 27, -3, 40, 0, 31, 33, 2}},
      {"a word filled by one-bit fields", std::vector<int32_t>(70, 1)},
  };
  std::vector<int32_t> cycling;
  for (int32_t w = 1, bits = 0; bits < 400; bits += w, w = w % 33 + 1) cycling.push_back(w);
  cases.push_back({"widths 1 to 33", cycling});
  for (const Case& c : cases) {
    for (int32_t start = 0; start < 64; ++start) {
      for (const bool sized : {false, true}) {
        BitStream run;
        BitStream single;
        for (BitStream* s : {&run, &single}) {
          for (int32_t k = 0; k < start; ++k) s->writeInt(k % 3 == 0 ? 1 : 0, 1);
        }
        uint32_t x = 0x9E3779B9u + static_cast<uint32_t>(start);
        std::vector<uint32_t> values;
        int32_t declared = 0;
        for (const int32_t n : c.widths) {
          x = x * 1103515245u + 12345u;
          values.push_back(x);
          declared += n > 0 ? n : 0;
        }
        if (sized) {
          BitStream::SizedFieldWriter w(run, declared);
          for (size_t i = 0; i < values.size(); ++i) {
            w.writeInt(static_cast<int32_t>(values[i]), c.widths[i]);
          }
        } else {
          BitStream::FieldWriter w(run);
          for (size_t i = 0; i < values.size(); ++i) {
            w.writeInt(static_cast<int32_t>(values[i]), c.widths[i]);
          }
        }
        for (size_t i = 0; i < values.size(); ++i) {
          single.writeInt(static_cast<int32_t>(values[i]), c.widths[i]);
        }
        ASSERT_EQ(bitsOf(run), bitsOf(single)) << c.name << " from " << start << (sized ? ", sized" : "");
        ASSERT_EQ(run.cursor(), single.cursor()) << c.name << " from " << start;
      }
    }
  }
}

TEST(BitStream, FixedWidthFieldsPackLikeRuntimeWidths) {
  BitStream s;
  {
    BitStream::SizedFieldWriter w(s, 3 + 0 + 32 + 6);
    w.writeInt<3>(0xFD);  // high bits dropped: 101
    w.writeInt<0>(1);
    w.writeInt<32>(static_cast<int32_t>(0x80000001u));
    w.writeInt<6>(0x2A);
  }
  // 101, then 0x80000001 from bit 3, then 101010 from bit 35.
  EXPECT_EQ(bytesOf(s), (std::vector<uint8_t>{0x0D, 0x00, 0x00, 0x00, 0x54, 0x01}));
  EXPECT_EQ(s.length(), 41);
  s.setCursor(0);
  {
    BitStream::FieldReader r(s);
    EXPECT_EQ(r.readInt<3>(), 5);
    EXPECT_EQ(r.readInt<0>(7), 7);
    EXPECT_EQ(r.readInt<32>(), static_cast<int32_t>(0x80000001u));
    EXPECT_EQ(r.readInt<6>(1), 0x2B);
    // Past the end: 0 and the cursor kept, as with a runtime width.
    EXPECT_EQ(r.readInt<1>(), 0);
    EXPECT_EQ(r.cursor(), 41);
  }
  EXPECT_TRUE(s.ranShort());
}

// A sized run grows the stream once, when it starts; one that writes past
// its declaration throws, and the stream keeps every bit written up to the
// field that crossed the capacity.
TEST(BitStream, SizedRunsReserveUpFrontAndThrowPastTheirDeclaration) {
  BitStream s;
  s.writeInt(1, 1);
  {
    BitStream::SizedFieldWriter w(s, 12000);
    EXPECT_TRUE(s.usesHeap());
    EXPECT_EQ(s.capacity(), 24000);
    for (int32_t i = 0; i < 1000; ++i) w.writeInt(i, 12);
  }
  EXPECT_EQ(s.length(), 12001);
  EXPECT_EQ(s.capacity(), 24000);

  BitStream t;
  BitStream single;
  int32_t written = 0;
  try {
    BitStream::SizedFieldWriter w(t, 16);
    for (; written < 2000; ++written) w.writeInt(written * 5 % 4096, 12);
    ADD_FAILURE() << "no error past the declared bits";
  } catch (const std::length_error&) {
  }
  // The inline buffer holds 12000 bits: the field that completed the word
  // past them is the last one written.
  EXPECT_EQ(written, 12000 / 12 + 2);
  for (int32_t i = 0; i <= written; ++i) single.writeInt(i * 5 % 4096, 12);
  EXPECT_EQ(t.length(), single.length());
  EXPECT_EQ(t.cursor(), single.length());
  EXPECT_EQ(bytesOf(t), bytesOf(single));
}

TEST(BitStream, RunsOfFieldsGrowAndRunShortLikeSingleFields) {
  BitStream s;
  {
    BitStream::FieldWriter w(s);
    for (int32_t i = 0; i < 12000 / 12; ++i) w.writeInt(i * 7 % 4096, 12);
    w.writeInt(1, 1);
  }
  EXPECT_TRUE(s.usesHeap());
  EXPECT_EQ(s.capacity(), 24000);
  EXPECT_EQ(s.length(), 12001);
  s.setCursor(0);
  {
    BitStream::FieldReader r(s);
    for (int32_t i = 0; i < 12000 / 12; ++i) ASSERT_EQ(r.readInt(12), i * 7 % 4096) << i;
    EXPECT_EQ(r.readInt(1, 5), 6);
    // Past the end: 0, the cursor kept.
    EXPECT_EQ(r.readInt(1, 5), 0);
    EXPECT_EQ(r.cursor(), 12001);
  }
  EXPECT_EQ(s.cursor(), 12001);
  EXPECT_TRUE(s.ranShort());

  // A run that completes words past the capacity grows in the middle of the
  // run, twice here (inline, 24000, 48000 bits), after a field written
  // before the run; the stream's own writer gives the same bits.
  BitStream run;
  BitStream single;
  run.writeInt(5, 3);
  single.writeInt(5, 3);
  {
    BitStream::FieldWriter w(run);
    for (int32_t i = 0; i < 3000; ++i) w.writeInt(i * 11 % 8192, 13);
  }
  for (int32_t i = 0; i < 3000; ++i) single.writeInt(i * 11 % 8192, 13);
  EXPECT_EQ(run.capacity(), 48000);
  EXPECT_EQ(run.length(), 39003);
  EXPECT_EQ(run.cursor(), 39003);
  EXPECT_EQ(bytesOf(run), bytesOf(single));
  run.setCursor(3);
  {
    BitStream::FieldReader r(run);
    for (int32_t i = 0; i < 3000; ++i) ASSERT_EQ(r.readInt(13), i * 11 % 8192) << i;
  }
  EXPECT_FALSE(run.ranShort());

  // A negative width reads nothing and runs short; a cursor set past the
  // length finds no bits.
  const uint8_t bytes[2] = {0xA5, 0x01};
  for (const int32_t cursor : {0, 20}) {
    BitStream t;
    t.assignBits(bytes, 9);
    t.setCursor(cursor);
    {
      BitStream::FieldReader r(t);
      EXPECT_EQ(r.readInt(-1), 0) << cursor;
      if (cursor == 0) {
        EXPECT_EQ(r.readInt(9), 0x1A5) << cursor;
      }
      EXPECT_EQ(r.readInt(1), 0) << cursor;
    }
    EXPECT_EQ(t.cursor(), cursor == 0 ? 9 : 20);
    EXPECT_TRUE(t.ranShort()) << cursor;
  }
}

// A run of reads over the last 32 bits of a stream: every width is read
// whole or not at all, right up to the length.
TEST(BitStream, RunsOfReadsUpToTheLastBit) {
  // 40 bits: A5 3C FF 00 81.
  const uint8_t bytes[5] = {0xA5, 0x3C, 0xFF, 0x00, 0x81};
  struct Read {
    int32_t n;
    int32_t value;  // 0 with the cursor kept when the bits are missing
    int32_t cursor;
  };
  struct Case {
    const char* name;
    int32_t start;
    std::vector<Read> reads;
    bool ranShort;
  };
  const Case cases[] = {
      {"up to the length, then one bit too many",
       0,
       {{8, 0xA5, 8}, {30, 0x0100FF3C, 38}, {3, 0, 38}, {2, 2, 40}, {1, 0, 40}},
       true},
      {"a width of 0 reads nothing, also at the end",
       32,
       {{0, 0, 32}, {8, 0x81, 40}, {0, 0, 40}},
       false},
      {"a width over 32 gives the field's low 32 bits",
       0,
       {{36, 0x00FF3CA5, 36}, {4, 8, 40}},
       false},
      {"from inside the last byte", 37, {{4, 0, 37}, {3, 4, 40}}, true},
      {"32 bits from one bit too far", 9, {{32, 0, 9}, {31, 0x40807F9E, 40}}, true},
  };
  for (const Case& c : cases) {
    BitStream s;
    s.assignBits(bytes, 40);
    s.setCursor(c.start);
    {
      BitStream::FieldReader r(s);
      for (const Read& read : c.reads) {
        EXPECT_EQ(r.readInt(read.n), read.value) << c.name << ", " << read.n << " bits";
        EXPECT_EQ(r.cursor(), read.cursor) << c.name << ", " << read.n << " bits";
      }
    }
    EXPECT_EQ(s.cursor(), c.reads.back().cursor) << c.name;
    EXPECT_EQ(s.ranShort(), c.ranShort) << c.name;
  }
}

// A run of reads holds one 64-bit buffer word at a time: fields that end on
// a word's end, cross it, reach into the last, partial word or run past the
// length read as the stream's own single reads do.
TEST(BitStream, RunsOfReadsAcrossBufferWordEnds) {
  // Bits 60..67 are 1011 0110 in stream order: 0x6D read across the end of
  // the first word.
  {
    BitStream s = streamOfBits(std::string(60, '0') + "10110110" + std::string(60, '1'));
    s.setCursor(58);
    BitStream::FieldReader r(s);
    EXPECT_EQ(r.readInt(2), 0);
    EXPECT_EQ(r.readInt(8), 0x6D);
    EXPECT_EQ(r.readInt(60), static_cast<int32_t>(0xFFFFFFFFu));
    EXPECT_EQ(r.cursor(), 128);
  }

  // 200 bits (three whole words and 8 bits of a fourth).
  std::vector<uint8_t> bytes(25);
  uint32_t x = 0x9E3779B9u;
  for (uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 24);
  }
  struct Case {
    const char* name;
    int32_t start;
    std::vector<int32_t> widths;
  };
  std::vector<Case> cases = {
      {"fields ending on each word's end", 0, {32, 32, 16, 48, 1, 63, 8}},
      {"every field across a word's end", 60, {8, 60, 8, 58, 20}},
      {"widths over 32 across a word's end", 50, {40, 33, 63, 1}},
      {"a width of 0 on a word's end", 64, {0, 32, 0, 32, 0, 31, 33, 0}},
      {"into the last word and past the length", 120, {31, 32, 17, 1, 0}},
      {"one bit too many in the last word", 190, {11, 10, 1}},
      {"a negative width on a word's end", 128, {-1, 32, -5, 40}},
  };
  // From every offset in a word, widths 1 to 33 until the bits run out.
  for (int32_t start = 0; start < 64; ++start) {
    std::vector<int32_t> widths;
    for (int32_t w = 1, bits = start; bits <= 200; bits += w, w = w % 33 + 1) widths.push_back(w);
    cases.push_back({"widths 1 to 33", start, widths});
  }
  for (const Case& c : cases) {
    BitStream run;
    BitStream single;
    run.assignBits(bytes.data(), 200);
    single.assignBits(bytes.data(), 200);
    run.setCursor(c.start);
    single.setCursor(c.start);
    {
      BitStream::FieldReader r(run);
      for (const int32_t n : c.widths) {
        const int32_t expected = single.readInt(n);
        ASSERT_EQ(r.readInt(n), expected) << c.name << " from " << c.start << ", " << n;
        ASSERT_EQ(r.cursor(), single.cursor()) << c.name << " from " << c.start << ", " << n;
      }
    }
    EXPECT_EQ(run.cursor(), single.cursor()) << c.name << " from " << c.start;
    EXPECT_EQ(run.ranShort(), single.ranShort()) << c.name << " from " << c.start;
  }
}

TEST(BitStream, ReadersSignExtendOnlyWhenAsked) {
  const uint8_t bytes[9] = {0x05};
  uint32_t out = 0;
  int32_t cursor = 0;
  readBitField(bytes, cursor, out, 3, 8);
  EXPECT_EQ(out, 0xFDu);  // 101 extended to 8 bits
  EXPECT_EQ(cursor, 3);
  out = 0;
  cursor = 0;
  readBitField(bytes, cursor, out, 3, 0);
  EXPECT_EQ(out, 5u);

  uint8_t wide[2] = {0, 0};
  cursor = 0;
  readBitBytes(bytes, cursor, wide, 3, 16);
  EXPECT_EQ(wide[0], 0xFD);
  EXPECT_EQ(wide[1], 0xFF);
}

TEST(BitStream, SequenceNumbersWrap) {
  struct Case {
    uint32_t n;
    int32_t wire;
  };
  for (const Case& c : {Case{65500, 65500}, Case{65501, 1}, Case{0, 0}, Case{1, 1},
                        Case{131000, 65500}, Case{131001, 1}}) {
    BitStream s;
    s.writeSequence(c.n);
    s.setCursor(0);
    EXPECT_EQ(s.readInt(16), c.wire) << c.n;
  }
}

TEST(BitStream, SequenceNumbersUnwrapAgainstAReference) {
  struct Case {
    int32_t wire;
    int32_t reference;
    int32_t expected;
  };
  const Case cases[] = {
      {2, 2 * 65500 - 1, 2 * 65500 + 2},  // the next cycle
      {65499, 65502, 65499},              // the cycle before
      {5, 0, 65505},                      // no reference: never in 1..32749
      {40000, 0, 40000},
      {0, 70000, 0},                      // none stays none
      {100, 65600, 65600},                // same cycle
  };
  for (const Case& c : cases) {
    BitStream s;
    s.writeInt(c.wire, 16);
    s.setCursor(0);
    EXPECT_EQ(s.readSequence(c.reference), c.expected) << c.wire << " against " << c.reference;
  }
}

TEST(BitStream, NibbleVarints) {
  BitStream zero;
  zero.writeVarUInt(0);
  EXPECT_EQ(bitsOf(zero), "00000");

  BitStream s;
  s.writeVarUInt(0x123);
  // Nibbles 3, 2, 1 (each least significant bit first), continue bits 1, 1, 0.
  EXPECT_EQ(bitsOf(s), "1100" "1" "0100" "1" "1000" "0");

  // A zero nibble between others still travels.
  BitStream gap;
  gap.writeVarUInt(0x103);
  EXPECT_EQ(bitsOf(gap), "1100" "1" "0000" "1" "1000" "0");

  for (uint32_t v : {0u, 15u, 16u, 0x123u, 0xFFFFFFFFu}) {
    BitStream r;
    r.writeVarUInt(v);
    r.setCursor(0);
    EXPECT_EQ(r.readVarUInt(), v);
    EXPECT_EQ(r.cursor(), r.length());
  }
}

TEST(BitStream, Times64LoseTheirLowSixBits) {
  BitStream zero;
  zero.writeTime64(0);
  EXPECT_EQ(bitsOf(zero), std::string(24, '0'));

  struct Case {
    uint64_t written;
    uint64_t read;
    int32_t bits;
  };
  const Case cases[] = {
      {63, 0, 24},
      {64, 64, 24},
      {(uint64_t{1} << 29) - 1, (uint64_t{1} << 29) - 64, 24},
      {uint64_t{1} << 29, uint64_t{1} << 29, 48},
      {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFC0ull, 72},
  };
  for (const Case& c : cases) {
    BitStream s;
    s.writeTime64(c.written);
    EXPECT_EQ(s.length(), c.bits) << c.written;
    s.setCursor(0);
    EXPECT_EQ(s.readTime64(), c.read) << c.written;
  }
}

TEST(BitStream, StringsAreCutBelowTheirLimit) {
  BitStream s;
  s.writeString(EngineString("abcdefghijkl"), 10);
  EXPECT_EQ(s.length(), 16 + 9 * 8);
  std::vector<uint8_t> expected = {9, 0};
  for (char c : std::string("abcdefghi")) expected.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(bytesOf(s), expected);

  BitStream shortText;
  shortText.writeString(EngineString("abc"), 10);
  EXPECT_EQ(shortText.length(), 16 + 3 * 8);
}

TEST(BitStream, ReadStringTooLongForTheBufferConsumesOnlyItsLength) {
  BitStream s;
  s.writeString(EngineString("abcdef"), 100);
  s.setCursor(0);
  char buffer[6] = {'x', 'x', 'x', 'x', 'x', 0};
  EXPECT_FALSE(s.readString(buffer, 6));
  EXPECT_EQ(s.cursor(), 16);
  EXPECT_STREQ(buffer, "xxxxx");

  s.setCursor(0);
  char big[7];
  EXPECT_TRUE(s.readString(big, 7));
  EXPECT_STREQ(big, "abcdef");
  EXPECT_EQ(s.cursor(), 16 + 48);
}

TEST(BitStream, ReadersShortOfBitsReturnTheirValueAndKeepTheCursor) {
  // Each reader gets a stream one bit shorter than it needs, with the cursor
  // at 3 (three bits already read).
  struct Case {
    const char* name;
    int32_t needed;
    std::function<bool(BitStream&)> readsDefault;
  };
  const Case cases[] = {
      {"readShort", 16, [](BitStream& s) { return s.readShort(16) == 0; }},
      {"readIdMinusOne", 8, [](BitStream& s) { return s.readIdMinusOne(8) == 0; }},
      {"readInt", 32, [](BitStream& s) { return s.readInt(32, 7) == 0; }},
      {"readUInt64", 64, [](BitStream& s) { return s.readUInt64() == 0; }},
      {"readInt64", 64, [](BitStream& s) { return s.readInt64() == 0; }},
      {"readMapPosition", 34,
       [](BitStream& s) {
         const Vector2 p = s.readMapPosition(0.5f, 3.0f);
         return p.x == 0.0f && p.y == 0.0f;
       }},
      {"readPosition", 33,
       [](BitStream& s) {
         const Vector3 p = s.readPosition(11, 0.05f, -50.0f);
         return p.x == 0.0f && p.y == 0.0f && p.z == 0.0f;
       }},
      {"readFrame", 3 * 17 + 48,
       [](BitStream& s) {
         Position frame = gIdentityFrame;
         frame.o.x = 9.0f;
         s.readFrame(frame, 17, 0.01f, -1.01f, 0.0005f, -50.0f);
         return frame.o.x == 9.0f && frame.rot.s.x == 1.0f;
       }},
      {"readString", 16,
       [](BitStream& s) {
         char buffer[4] = {'k', 0, 0, 0};
         return !s.readString(buffer, 4) && buffer[0] == 'k';
       }},
      {"readSequence", 16, [](BitStream& s) { return s.readSequence(70000) == 0; }},
      {"readVarUInt", 5, [](BitStream& s) { return s.readVarUInt() == 0; }},
      {"readTime64", 24, [](BitStream& s) { return s.readTime64() == 0; }},
  };
  for (const Case& c : cases) {
    BitStream s = streamOfBits(std::string(3 + c.needed - 1, '1'));
    s.setCursor(3);
    EXPECT_TRUE(c.readsDefault(s)) << c.name;
    EXPECT_EQ(s.cursor(), 3) << c.name;
    EXPECT_TRUE(s.ranShort()) << c.name;
    // With every bit there (zeros: no continuation, an empty string) the
    // stream has not run short.
    BitStream whole = streamOfBits(std::string(3 + c.needed, '0'));
    whole.setCursor(3);
    c.readsDefault(whole);
    EXPECT_FALSE(whole.ranShort()) << c.name;
    // A cursor set below 0 has no bits at all: nothing is read from before
    // the buffer.
    BitStream below = streamOfBits(std::string(c.needed + 64, '1'));
    below.setCursor(-8);
    EXPECT_FALSE(below.hasBits(0)) << c.name;
    EXPECT_TRUE(c.readsDefault(below)) << c.name << ", cursor below 0";
    EXPECT_EQ(below.cursor(), -8) << c.name;
    EXPECT_TRUE(below.ranShort()) << c.name << ", cursor below 0";
  }
}

// A run of reads from a cursor set below 0 reads nothing, as the stream's
// own readers; a run of writes from one starts at bit 0 and never touches
// memory before the buffer.
TEST(BitStream, RunsFromACursorSetBelowZero) {
  BitStream s = streamOfBits(std::string(64, '1'));
  s.setCursor(-8);
  {
    BitStream::FieldReader r(s);
    EXPECT_EQ(r.readInt(8), 0);
    EXPECT_EQ(r.readInt(0, 5), 0);
    EXPECT_EQ(r.readInt<4>(), 0);
    EXPECT_EQ(r.cursor(), -8);
  }
  EXPECT_EQ(s.cursor(), -8);
  EXPECT_TRUE(s.ranShort());

  for (const bool sized : {false, true}) {
    BitStream t;
    t.setCursor(-5);
    if (sized) {
      BitStream::SizedFieldWriter w(t, 12);
      w.writeInt(0xAB, 8);
      w.writeInt(0x5, 4);
    } else {
      BitStream::FieldWriter w(t);
      w.writeInt(0xAB, 8);
      w.writeInt(0x5, 4);
    }
    EXPECT_EQ(bytesOf(t), (std::vector<uint8_t>{0xAB, 0x05})) << sized;
    EXPECT_EQ(t.length(), 12) << sized;
    EXPECT_EQ(t.cursor(), 12) << sized;
  }
}

// A run of writes from a cursor set past the capacity grows the stream
// before it touches the buffer, as the stream's own writer does: the cursor
// here points just past the stream's object, which lies alone on the heap.
TEST(BitStream, RunsFromACursorPastTheCapacityGrowFirst) {
  auto t = std::make_unique<BitStream>();
  const std::ptrdiff_t past = reinterpret_cast<const uint8_t*>(t.get()) + sizeof(BitStream) -
                              std::as_const(*t).data();
  const int32_t cursor = static_cast<int32_t>((past + 3) / 4 * 32);
  ASSERT_GT(cursor, t->capacity());
  t->setCursor(cursor);
  {
    BitStream::FieldWriter w(*t);
    w.writeInt(0xAB, 8);
  }
  EXPECT_EQ(t->capacity(), 24000);
  EXPECT_EQ(t->cursor(), cursor + 8);
  EXPECT_EQ(t->data()[cursor / 8], 0xAB);
}

TEST(BitStream, RunningShortStaysUntilTheStreamIsTakenInAgain) {
  BitStream s = streamOfBits("1111");
  EXPECT_EQ(s.readInt(3), 7);
  EXPECT_FALSE(s.ranShort());
  EXPECT_EQ(s.readInt(2), 0);
  EXPECT_TRUE(s.ranShort());
  EXPECT_EQ(s.readInt(1), 1) << "later reads still take what is there";
  EXPECT_TRUE(s.ranShort()) << "and the state stays";
  BitStream copy = s;
  EXPECT_TRUE(copy.ranShort());
  s.clearRanShort();
  EXPECT_FALSE(s.ranShort());

  // A text too long for the buffer is not a missing field.
  BitStream text;
  text.writeString(EngineString("abcdef"), 100);
  text.setCursor(0);
  char buffer[4];
  EXPECT_FALSE(text.readString(buffer, 4));
  EXPECT_FALSE(text.ranShort());
  // Declared 10 bytes, only 2 there.
  BitStream cut = streamOfBits("0101000000000000" "1000011001000110");
  char big[16];
  EXPECT_FALSE(cut.readString(big, 16));
  EXPECT_TRUE(cut.ranShort());

  // Taking in a datagram and skipping its header start afresh.
  const uint8_t datagram[4] = {4, 0, 0, 0};
  s.setFromBytes(datagram, 4, 1.0);
  EXPECT_EQ(s.readInt(32), 0);
  EXPECT_TRUE(s.ranShort());
  s.skipConnectionHeader(8);
  EXPECT_FALSE(s.ranShort());
  EXPECT_EQ(s.readInt(8), 0);
  EXPECT_FALSE(s.ranShort());
}

TEST(BitStream, CutVarintsAndTimesReturnWhatWasGathered) {
  // Nibble 5, a continue bit, then only 2 bits of the next nibble.
  BitStream v = streamOfBits("1010" "1" "11");
  EXPECT_EQ(v.readVarUInt(), 5u);
  EXPECT_TRUE(v.ranShort());
  // A 23-bit chunk of 1, a continue bit, then the stream ends.
  BitStream t = streamOfBits("1" + std::string(22, '0') + "1");
  EXPECT_EQ(t.readTime64(), 64u);
  EXPECT_TRUE(t.ranShort());
  // A whole one-nibble varint; then one whose closing bit is missing.
  BitStream n = streamOfBits("10100");
  EXPECT_EQ(n.readVarUInt(), 5u);
  EXPECT_FALSE(n.ranShort());
  BitStream open = streamOfBits("1010" "1" "1000");
  EXPECT_EQ(open.readVarUInt(), 0x15u);
  EXPECT_TRUE(open.ranShort()) << "the closing bit is missing";
}

TEST(BitStream, QuantisationRules) {
  struct Case {
    float value;
    int32_t expected;
  };
  // Nearest integer, an exact half going down.
  for (const Case& c : {Case{2.5f, 2}, Case{2.51f, 3}, Case{2.49f, 2}, Case{0.0f, 0}}) {
    BitStream s;
    s.writeQuantizedFloat(8, 1.0f, c.value, 0.0f);
    s.setCursor(0);
    EXPECT_EQ(s.readInt(8), c.expected) << c.value;
  }
  // Positions truncate toward zero: (0.3 + 50) / 0.25 = 201.2 -> 201.
  BitStream p;
  p.writePosition(Vector3{0.3f, -49.9f, 0.0f}, 11, 0.25f, -50.0f);
  p.setCursor(0);
  EXPECT_EQ(p.readInt(11), 201);
  EXPECT_EQ(p.readInt(11), 0);
  EXPECT_EQ(p.readInt(11), 200);

  // The rotated store of four components.
  const float v[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  int32_t out[4];
  quantizeVector4(out, v, 0.0f, 1.0f);
  EXPECT_EQ(out[3], 1);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 3);
  EXPECT_EQ(out[2], 4);
}

TEST(BitStream, MapPositionsAndDirections) {
  BitStream s;
  s.writeMapPosition(Vector2{1.0f, 2.0f}, 0.5f, -10.0f);
  EXPECT_EQ(s.length(), 34);
  s.setCursor(0);
  EXPECT_EQ(s.readInt(17), 22);
  EXPECT_EQ(s.readInt(17), 24);
  s.setCursor(0);
  const Vector2 p = s.readMapPosition(0.5f, -10.0f);
  EXPECT_EQ(p.x, 1.0f);
  EXPECT_EQ(p.y, 2.0f);

  BitStream d;
  d.writeDirection(Vector3{0.0f, 1.0f, -0.5f}, 0.25f, -1.0f);
  EXPECT_EQ(d.length(), 17);
  d.setCursor(0);
  EXPECT_EQ(d.readInt(8), 4);
  EXPECT_EQ(d.readInt(8), 8);
  EXPECT_EQ(d.readInt(1), 1);
}

TEST(BitStream, FramesTravelAsOriginAndQuaternion) {
  BitStream s;
  Position frame = gIdentityFrame;
  frame.o.x = 1.0f;
  EXPECT_EQ(s.writeFrame(frame, 17, 0.5f, -1.0f, 0.25f, -50.0f), 99);
  EXPECT_EQ(s.length(), 99);
  s.setCursor(0);
  EXPECT_EQ(s.readInt(17), 102);
  EXPECT_EQ(s.readInt(17), 100);
  EXPECT_EQ(s.readInt(17), 100);
  EXPECT_EQ(s.readInt(12), 8);  // w = 1: (1 + 1) / 0.25
  EXPECT_EQ(s.readInt(12), 4);  // x, y, z = 0
  EXPECT_EQ(s.readInt(12), 4);
  EXPECT_EQ(s.readInt(12), 4);
  s.setCursor(0);
  Position back;
  s.readFrame(back, 17, 0.5f, -1.0f, 0.25f, -50.0f);
  EXPECT_NEAR(back.o.x, 1.0f, 1e-4);
  EXPECT_NEAR(back.rot.s.x, 1.0f, 1e-5);
  EXPECT_NEAR(back.rot.f.y, 1.0f, 1e-5);
  EXPECT_NEAR(back.rot.u.z, 1.0f, 1e-5);
}

TEST(BitStream, ConnectionHeader) {
  BitStream payload;
  payload.writeInt(0xAB, 8);
  payload.tag = 77;

  // Without a slot: count 4 (11 bits), flag 0, connection 0x123 (12 bits),
  // the payload at byte 3.
  const BitStream plain = BitStream::withConnectionHeader(payload, 0x123, 0, 8);
  EXPECT_EQ(bytesOf(plain), (std::vector<uint8_t>{0x04, 0x30, 0x12, 0xAB}));
  EXPECT_EQ(plain.tag, 77u);

  // Slot 5: count 5, flag 1, 6 in 8 bits, connection 0x123, payload at byte 4.
  const BitStream slotted = BitStream::withConnectionHeader(payload, 0x123, 5, 8);
  EXPECT_EQ(bytesOf(slotted), (std::vector<uint8_t>{0x05, 0x68, 0x30, 0x12, 0xAB}));

  // The receiver finds the payload where the sender put it, for every width.
  for (int32_t playerBits : {7, 8, 10}) {
    for (int32_t slot : {0, 3}) {
      const BitStream image = BitStream::withConnectionHeader(payload, 0x123, slot, playerBits);
      BitStream in;
      in.setFromBytes(image.data(), image.byteLength(), 4.5);
      EXPECT_EQ(in.cursor(), 11);
      EXPECT_EQ(in.time, 4.5);
      in.skipConnectionHeader(playerBits);
      EXPECT_EQ(in.readInt(8), 0xAB) << playerBits << " " << slot;
    }
  }
}

TEST(BitStream, DatagramsWithAFalseByteCountStayEmpty) {
  const uint8_t bytes[4] = {0x05, 0x00, 0x00, 0x00};  // declares 5 bytes, 4 arrived
  BitStream s;
  s.setFromBytes(bytes, 4, 1.0);
  EXPECT_EQ(s.length(), 0);
  EXPECT_EQ(s.cursor(), 0);

  const uint8_t exact[3] = {0x03, 0x00, 0x42};
  BitStream t;
  t.setFromBytes(exact, 3, 1.0);
  EXPECT_EQ(t.length(), 24);
  EXPECT_EQ(t.cursor(), 11);
}

TEST(BitStream, MessagesCarryKindFrameDeltaAndPayload) {
  NetMessage message;
  message.kind = 33;
  message.firstSentFrame = 100;
  BitStream body;
  body.writeInt(0x5, 3);
  ASSERT_TRUE(message.appendBitStream(body));

  BitStream s;
  std::vector<uint32_t> serials;
  s.writeMessage(message, 103, 4, &serials);
  EXPECT_EQ(bitsOf(s), "100001" "1100" "101");
  EXPECT_EQ(serials, std::vector<uint32_t>{message.serial});

  NetMessage next;
  EXPECT_EQ(next.serial, message.serial + 1);
}

// A message's bits, as the queues copy it and as it goes out.
std::string messageBits(const NetMessage& m) {
  std::string out;
  for (int32_t k = 0; k < m.bitLength; ++k) out += ((m.payload[k / 8] >> (k % 8)) & 1) ? '1' : '0';
  return out;
}

// A pattern of n bits without long runs of one value.
std::string patternBits(int32_t n) {
  std::string bits;
  for (int32_t k = 0; k < n; ++k) bits += (k * 7 + 3) % 5 < 2 ? '1' : '0';
  return bits;
}

TEST(NetMessage, CopiesCarryEveryWrittenBitOverAnyEarlierContent) {
  // Lengths around the byte and 64-bit word edges and the full payload.
  for (const int32_t n : {1, 7, 8, 9, 63, 64, 65, 127, 500, 4079, 4080}) {
    NetMessage source;
    source.kind = 46;
    source.firstSentFrame = 7;
    source.lastSentFrame = 9;
    source.deliveryClass = NetMessage::kDeliveryOnceInFlight;
    source.expiryClass = NetMessage::kExpire300ms;
    source.firstSendTime = 2.5;
    ASSERT_TRUE(source.appendBitStream(streamOfBits(patternBits(n)))) << n;

    // Targets that held a full payload of ones before.
    NetMessage full;
    ASSERT_TRUE(full.appendBitStream(streamOfBits(std::string(NetMessage::kPayloadBits, '1'))));
    NetMessage assigned = full;
    assigned = source;
    const NetMessage constructed(source);
    for (const NetMessage* copy : {static_cast<const NetMessage*>(&assigned), &constructed}) {
      EXPECT_EQ(messageBits(*copy), patternBits(n)) << n;
      EXPECT_EQ(copy->serial, source.serial) << n;
      EXPECT_EQ(copy->kind, 46) << n;
      EXPECT_EQ(copy->writeCursor, n) << n;
      EXPECT_EQ(copy->firstSentFrame, 7u) << n;
      EXPECT_EQ(copy->lastSentFrame, 9u) << n;
      EXPECT_EQ(copy->deliveryClass, NetMessage::kDeliveryOnceInFlight) << n;
      EXPECT_EQ(copy->expiryClass, NetMessage::kExpire300ms) << n;
      EXPECT_EQ(copy->firstSendTime, 2.5) << n;
      // The last byte's bits past the end go out as zeros.
      if (n % 8 != 0) {
        EXPECT_EQ(copy->payload[n / 8] >> (n % 8), 0) << n;
      }
    }
    // Bits appended to the copy follow the copied ones, not what the
    // target held.
    if (n + 21 <= NetMessage::kPayloadBits) {
      ASSERT_TRUE(assigned.appendBitStream(streamOfBits("000000000000000000001"))) << n;
      EXPECT_EQ(messageBits(assigned), patternBits(n) + "000000000000000000001") << n;
    }
  }
}

TEST(NetMessage, SerialsAreUniqueAcrossThreadsAndConsecutiveOnOne) {
  // Alone, one thread's serials follow each other across its blocks (from
  // the start of a block of its own: one taken while another thread took
  // blocks ends where that thread's began).
  while (tNetMessageSerials.next != tNetMessageSerials.end) (void)NetMessage();
  const uint32_t first = NetMessage().serial;
  for (uint32_t k = 1; k <= 2 * kNetMessageSerialBlock; ++k) ASSERT_EQ(NetMessage().serial, first + k);

  // More messages than a block of serials on each thread.
  constexpr int32_t kPerThread = 3 * static_cast<int32_t>(kNetMessageSerialBlock) + 5;
  std::vector<std::vector<uint32_t>> taken(3);
  auto build = [](std::vector<uint32_t>& out) {
    for (int32_t k = 0; k < kPerThread; ++k) out.push_back(NetMessage().serial);
  };
  std::thread a(build, std::ref(taken[0]));
  std::thread b(build, std::ref(taken[1]));
  build(taken[2]);
  a.join();
  b.join();
  std::vector<uint32_t> all;
  for (const std::vector<uint32_t>& t : taken) all.insert(all.end(), t.begin(), t.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a serial was handed out twice";
}

TEST(BitStream, BlobsAndOffsets) {
  const uint8_t bytes[2] = {0x12, 0x34};
  BitStream s;
  s.writeInt(1, 1);  // off a byte boundary
  s.writeBlob(bytes, 2);
  s.writeIntOffset(10, 4, 7);
  s.writeIntOffsetChecked(10, 4, static_cast<int32_t>(0x80000000u));
  EXPECT_EQ(s.length(), 1 + 10 + 16 + 4 + 4);
  s.setCursor(1);
  EXPECT_EQ(s.readInt(10), 2);
  EXPECT_EQ(s.readInt(8), 0x12);
  EXPECT_EQ(s.readInt(8), 0x34);
  EXPECT_EQ(s.readInt(4), 3);
  EXPECT_EQ(s.readInt(4), 10);
}

}  // namespace

// Whatever the buffer held before, the bits after the last field go out as
// zeros, also when another stream's bits are copied in whole bytes.
TEST(BitStream, PaddingBitsOfTheLastByteAreZero) {
  const std::vector<uint8_t> ones(8, 0xFF);
  BitStream s;
  s.assignBits(ones.data(), 64);
  s.assignBits(nullptr, 0);
  s.writeInt(5, 3);
  EXPECT_EQ(bytesOf(s), (std::vector<uint8_t>{0x05}));

  BitStream three;
  three.assignBits(ones.data(), 3);  // bits 3..7 of its byte are still set
  BitStream copy;
  copy.assignBits(ones.data(), 64);
  copy.assignBits(nullptr, 0);
  copy.appendBits(three);
  EXPECT_EQ(copy.length(), 3);
  EXPECT_EQ(bytesOf(copy), (std::vector<uint8_t>{0x07}));
}
