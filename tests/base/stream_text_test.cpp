/*
 * Compares the text streams with literal file contents. TextReader cuts a file into tokens at
 * white space, keeps quoted text together and converts a token to the type asked for. TextWriter
 * puts a blank after each value and turns LF into CR LF on the way to the file. Malformed numbers
 * still convert to some value, whereas a missing token ends the process and an overlong block
 * makes the reader fail. The last test covers reopening for the text and the binary reader.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

#include "base/engine_string.h"
#include "base/stream.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

}  // namespace

TEST(TextReader, ReadsTypedTokensThenStopsFatallyAtTheEnd) {
  TempDir dir;
  std::string path = dir.path() + "/troops.txt";
  writeFile(path, "12 true  \"a b\" 3.5\r\n");
  TextReader r;
  ASSERT_TRUE(r.open(path.c_str()));
  EXPECT_TRUE(r.isOk());
  int32_t i = 0;
  bool b = false;
  EngineString s;
  float f = 0;
  r.readInt32(i);
  r.readBool(b);
  r.readString(s);
  r.readFloat(f);
  EXPECT_EQ(i, 12);
  EXPECT_TRUE(b);
  EXPECT_EQ(s, "a b");
  EXPECT_EQ(s.readPos(), 0u);
  EXPECT_EQ(f, 3.5f);
  // Only separators are left: the reader is not at its end, yet no token is.
  EXPECT_DEATH(r.readInt32(i), "ERROR: Unexpected End of File while reading file: " + path);
}

TEST(TextReader, AnEmptyFileIsFatalOnTheFirstRead) {
  TempDir dir;
  std::string path = dir.path() + "/empty.txt";
  writeFile(path, "");
  TextReader r;
  // An empty file opens normally; the first read is what ends the process.
  ASSERT_TRUE(r.open(path.c_str()));
  EXPECT_TRUE(r.atEnd());
  EngineString s;
  EXPECT_DEATH(r.readString(s), "Unexpected End of File while reading file: " + path);
}

TEST(TextReader, ConvertsTokensByTheModuleFileRules) {
  TempDir dir;
  std::string path = dir.path() + "/values.txt";
  writeFile(path,
            "FALSE 2 x True 0 "           // bools
            "300 -1 "                     // u8
            "-12 12x 007 - "              // i32
            "4294967295 "                 // u32
            "-123 18446744073709551615 "  // i64, u64
            "1e3 abc");                   // floats
  TextReader r;
  ASSERT_TRUE(r.open(path.c_str()));
  bool b = false;
  // The words true and false count in any case, a non-zero number is true, and other text such as
  // x is false.
  for (bool expected : {false, true, false, true, false}) {
    r.readBool(b);
    EXPECT_EQ(b, expected);
  }
  uint8_t u8 = 0;
  r.readUInt8(u8);
  // 300 keeps its low eight bits: 300 - 256 = 44. In the same way -1 below becomes 255.
  EXPECT_EQ(u8, 44);
  r.readUInt8(u8);
  EXPECT_EQ(u8, 255);
  int32_t i = 0;
  // Characters other than digits are still counted by their distance from '0': 12x is 12 * 10 +
  // (120 - 48) = 192. A lone '-' is 0.
  for (int32_t expected : {-12, 192, 7, 0}) {
    r.readInt32(i);
    EXPECT_EQ(i, expected);
  }
  uint32_t u32 = 0;
  r.readUInt32(u32);
  EXPECT_EQ(u32, 4294967295u);
  int64_t i64 = 0;
  uint64_t u64 = 0;
  r.readInt64(i64);
  r.readUInt64(u64);
  EXPECT_EQ(i64, -123);
  EXPECT_EQ(u64, 18446744073709551615ull);
  float f = 0;
  r.readFloat(f);
  EXPECT_EQ(f, 1000.0f);
  // Text that is no number gives zero without failing the reader. It is also the last token with
  // nothing behind it, so atEnd holds right after.
  r.readFloat(f);
  EXPECT_EQ(f, 0.0f);
  EXPECT_TRUE(r.atEnd());
}

// Whole numbers are parsed while their token is scanned: the result must
// be what the token rules give, whatever the token's shape, and the next
// token must start where this one ended.
TEST(TextReader, WholeNumbersFollowTheTokenRulesForEveryShapeOfToken) {
  TempDir dir;
  std::string path = dir.path() + "/numbers.txt";
  // The literal is split after \xA9 because a hex escape would otherwise take the following 9 as
  // one more digit. The types of the reads below have to follow the order of these tokens.
  writeFile(path,
            "12345678901234567 "   // i32: only the first 15 bytes count
            "-5\xC3\xA9""9 "         // i32: a byte of 128 or above ends the number
            "\"-42\" "             // i32 quoted
            "-99999999999999999 "  // i32: the '-' is one of the 15 bytes
            "18446744073709551617 "  // i64: wraps to 1
            "12a "                 // i64: 'a' adds 97 - 48
            "\"-7 1\" "            // i64 quoted: the blank is a digit too
            "- "                   // i64: a lone '-' is 0
            "-1 "                  // u64: '-' is no sign here
            "\"300\" "             // u8 quoted
            "7");                  // i32 at the very end of the file
  TextReader r;
  ASSERT_TRUE(r.open(path.c_str()));
  int32_t i = 0;
  r.readInt32(i);
  EXPECT_EQ(i, -2045911175);  // 123456789012345 mod 2^32
  // The number stops at the byte 0xC3, but the whole token is skipped, including its final 9;
  // otherwise the next read would begin inside it.
  r.readInt32(i);
  EXPECT_EQ(i, -5);
  r.readInt32(i);
  EXPECT_EQ(i, -42);
  r.readInt32(i);
  EXPECT_EQ(i, -276447231);  // -99999999999999 mod 2^32
  int64_t i64 = 0;
  // The token has 20 digits, so the 15-byte limit of the 32-bit read does not apply here: 2^64 + 1
  // leaves 1.
  r.readInt64(i64);
  EXPECT_EQ(i64, 1);
  r.readInt64(i64);
  EXPECT_EQ(i64, 169);
  r.readInt64(i64);
  // The blank is worth 32 - 48 = -16, so 7, then 70 - 16 = 54, then 541, and the sign makes it
  // -541.
  EXPECT_EQ(i64, -(7 * 100 + (32 - 48) * 10 + 1));
  r.readInt64(i64);
  EXPECT_EQ(i64, 0);
  uint64_t u64 = 0;
  r.readUInt64(u64);
  // '-' is worth 45 - 48 = -3, and -3 * 10 + 1 = -29, which wraps around to 2^64 - 29.
  EXPECT_EQ(u64, 18446744073709551587ull);  // 2^64 - 30 + 1
  uint8_t u8 = 0;
  r.readUInt8(u8);
  EXPECT_EQ(u8, 44);
  // No separator follows this token, so the end of the file has to finish it.
  r.readInt32(i);
  EXPECT_EQ(i, 7);
  EXPECT_TRUE(r.atEnd());
}

// Floats: plain decimal tokens are converted without strtod, every other
// shape through it; each must give the float of the correctly rounded
// decimal value, and the next token must start where this one ended.
TEST(TextReader, FloatsOfEveryShapeAreTheRoundedDecimalValue) {
  TempDir dir;
  std::string path = dir.path() + "/floats.txt";
  // Results are compared exactly, without tolerance. 16777217 is 2^24 + 1, halfway between two
  // floats, and goes to the even one, 16777216. Tokens with no digits give 0.
  const struct {
    const char* token;
    float expected;
  } cases[] = {
      {"24.000000", 24.0f},
      {"-0.5", -0.5f},
      {"+3.", 3.0f},
      {".25", 0.25f},
      {"0.1", 0.1f},
      {"16777217", 16777216.0f},         // rounds to the nearest float
      {"123456789012345", 123456789012345.0f},
      {"1234567890.1234567", 1234567890.0f},  // 17 digits
      {"0.30000000000000004441", 0.3f},
      {"1.5x", 1.5f},
      {"2e2", 200.0f},
      {"\"7.25\"", 7.25f},
      {"-", 0.0f},
      {".", 0.0f},
      {"abc", 0.0f},
  };
  std::string text;
  for (const auto& c : cases) text += std::string(c.token) + " ";
  // The negative zero stays out of the table because 0.0 and -0.0 compare equal; its sign bit
  // needs a check of its own. The final 1 shows that the last float ended at the right place.
  writeFile(path, text + "-0.0 1");
  TextReader r;
  ASSERT_TRUE(r.open(path.c_str()));
  for (const auto& c : cases) {
    // -1 is not among the expected values, so a read that stores nothing fails.
    float f = -1.0f;
    r.readFloat(f);
    EXPECT_EQ(f, c.expected) << c.token;
  }
  float zero = 1.0f;
  r.readFloat(zero);
  EXPECT_EQ(zero, 0.0f);
  EXPECT_TRUE(std::signbit(zero));
  int32_t last = 0;
  r.readInt32(last);
  EXPECT_EQ(last, 1);
}

TEST(TextReader, ReadsCrLfAsLfAndKeepsQuotedLineBreaks) {
  TempDir dir;
  std::string path = dir.path() + "/lines.txt";
  writeFile(path, "\"one\r\ntwo\" lone\rcr");
  TextReader r;
  ASSERT_TRUE(r.open(path.c_str()));
  EngineString s;
  // Inside quotes the line break is part of the token, but CR LF has already become a single LF.
  r.readString(s);
  EXPECT_EQ(s, "one\ntwo");
  // A CR that is not followed by LF stays and separates tokens.
  r.readString(s);
  EXPECT_EQ(s, "lone");
  r.readString(s);
  EXPECT_EQ(s, "cr");
  // rewind restarts from the first token.
  r.rewind();
  r.readString(s);
  EXPECT_EQ(s, "one\ntwo");
}

TEST(TextReader, MissingFileFailsOpenAndOpenOrReportIsFatal) {
  TempDir dir;
  std::string path = dir.path() + "/missing.txt";
  TextReader r;
  // A plain open reports the missing file through its result, so the caller may go on;
  // openOrReport ends the process.
  EXPECT_FALSE(r.open(path.c_str()));
  EXPECT_FALSE(r.isOk());
  EXPECT_DEATH(r.openOrReport(path.c_str()), "ERROR: Unable to open file " + path);
}

TEST(TextWriter, WritesEachValueAsATokenAndABlank) {
  struct Case {
    const char* what;
    void (*write)(TextWriter&);
    const char* text;
  };
  // Floats have six decimals, so 0.0000001 is written as zero. The largest unsigned 32-bit value
  // comes out as -1, and strings get no quotes, so "a b\nc" would read back as three tokens.
  const Case cases[] = {
      {"int, bool, string", [](TextWriter& w) { w.writeInt32(5); w.writeBool(true); w.writeString("ab"); },
       "5 1 ab "},
      {"u32 as signed", [](TextWriter& w) { w.writeUInt32(4294967295u); }, "-1 "},
      {"tiny float", [](TextWriter& w) { w.writeFloat(0.0000001f); }, "0.000000 "},
      {"negative float", [](TextWriter& w) { w.writeFloat(-2.5f); }, "-2.500000 "},
      {"false, u8", [](TextWriter& w) { w.writeBool(false); w.writeUInt8(255); }, "0 255 "},
      {"64-bit", [](TextWriter& w) { w.writeInt64(-9000000000ll); w.writeUInt64(18446744073709551615ull); },
       "-9000000000 18446744073709551615 "},
      {"blanks unquoted", [](TextWriter& w) { w.writeCString("a b\nc"); }, "a b\nc "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new writer for each case keeps earlier text out of the comparison. It needs no file, since
    // values go to the buffer first.
    TextWriter w;
    c.write(w);
    EXPECT_EQ(w.buffer(), c.text);
  }
}

TEST(TextWriter, OpenWithoutModeDoesNothingAndNeverReports) {
  TempDir dir;
  std::string path = dir.path() + "/never.txt";
  TextWriter w;
  // Without the second argument the call returns true but opens nothing, so success here does not
  // mean that the writer is usable; isOk tells the difference.
  EXPECT_TRUE(w.open(path.c_str()));
  EXPECT_FALSE(w.isOk());
  w.openOrReport(path.c_str());  // must not be fatal
  w.writeInt32(1);
  EXPECT_TRUE(w.flush());
  EXPECT_FALSE(std::ifstream(path).good());
}

TEST(TextWriter, FlushesAsTextAndCloseFlushes) {
  TempDir dir;
  std::string path = dir.path() + "/ban_list.txt";
  {
    TextWriter w;
    // The second argument selects appending; false starts the file anew.
    ASSERT_TRUE(w.open(path.c_str(), false));
    EXPECT_TRUE(w.isOk());
    w.writeInt32(7);
    // The blank that ends the token comes after the line break, which is why the file ends in CR
    // LF and a blank.
    w.writeString("Bob\n");
    EXPECT_EQ(readFile(path), "");  // still pending
    w.close();
    EXPECT_FALSE(w.isOk());
  }
  // Each LF reaches the file as CR LF.
  EXPECT_EQ(readFile(path), "7 Bob\r\n ");
  {
    TextWriter w;
    ASSERT_TRUE(w.open(path.c_str(), true));
    // From here each value is in the file as soon as it is written, with no flush or close.
    w.setAutoFlush(true);
    EXPECT_TRUE(w.autoFlush());
    w.writeInt32(8);
    EXPECT_EQ(readFile(path), "7 Bob\r\n 8 ");
    // Switched off so that "Ann" is still pending when the destructor runs.
    w.setAutoFlush(false);
    w.writeString("Ann");
  }  // destruction flushes too
  EXPECT_EQ(readFile(path), "7 Bob\r\n 8 Ann ");
  {
    TextWriter w;
    ASSERT_TRUE(w.open(path.c_str(), false));  // truncates
    w.writeUInt8(1);
  }
  EXPECT_EQ(readFile(path), "1 ");
}

TEST(TextStreams, WhatAWriterWritesAReaderReads) {
  TempDir dir;
  std::string path = dir.path() + "/round.txt";
  // A source for a block needs no file; its buffer is enough.
  TextWriter block;
  block.writeString("in side");
  {
    TextWriter w;
    ASSERT_TRUE(w.open(path.c_str(), false));
    w.writeInt32(-40);
    w.writeFloat(0.25f);
    w.writeBool(true);
    w.writeString("word");
    // The block is written as its length token, one more blank and then the raw bytes. "in side"
    // with its own blank makes 8.
    w.writeBlock(block);
    w.writeUInt64(123456789012ull);
    ASSERT_TRUE(w.flush());
  }
  EXPECT_EQ(readFile(path), "-40 0.250000 1 word 8  in side 123456789012 ");

  TextReader r;
  ASSERT_TRUE(r.open(path.c_str()));
  int32_t i = 0;
  float f = 0;
  bool b = false;
  EngineString s;
  r.readInt32(i);
  r.readFloat(f);
  r.readBool(b);
  r.readString(s);
  EXPECT_EQ(i, -40);
  EXPECT_EQ(f, 0.25f);
  EXPECT_TRUE(b);
  EXPECT_EQ(s, "word");
  TextReader target;
  // Both blanks after the 8 have to be skipped before counting, or the block would start with a
  // blank and lose its last byte.
  r.readBlock(target);
  EXPECT_EQ(target.buffer(), "in side ");
  uint64_t u = 0;
  // Reads correctly only if the block ended exactly after its eight bytes.
  r.readUInt64(u);
  EXPECT_EQ(u, 123456789012ull);
  EXPECT_TRUE(r.isOk());
}

TEST(TextReader, ABlockLongerThanTheFileFailsWithoutReadingPastIt) {
  TempDir dir;
  std::string path = dir.path() + "/block.txt";
  // The block claims 100 bytes and three are there. This fails the reader, while running out of
  // tokens would end the process.
  writeFile(path, "100  abc");
  TextReader r;
  ASSERT_TRUE(r.open(path.c_str()));
  TextReader target;
  target.buffer().appendCString("old");
  r.readBlock(target);
  EXPECT_TRUE(target.buffer().empty());
  EXPECT_FALSE(r.isOk());
  EXPECT_TRUE(r.atEnd());
}

TEST(Readers, ReopenedOnAnotherFileReadItFromItsStart) {
  TempDir dir;
  const std::string first = dir.path() + "/first.txt";
  const std::string second = dir.path() + "/second.txt";
  writeFile(first, "first second third fourth");
  writeFile(second, "alpha beta gamma delta epsilon");
  // Reopening has to work with and without a close in between.
  for (bool closeFirst : {true, false}) {
    TextReader text;
    ASSERT_TRUE(text.open(first.c_str()));
    EngineString token;
    text.readString(token);
    // Two tokens are consumed, so a read position kept from the first file would point past
    // "alpha" in the second.
    text.readString(token);
    if (closeFirst) text.close();
    ASSERT_TRUE(text.open(second.c_str()));
    text.readString(token);
    EXPECT_EQ(token, "alpha") << closeFirst;
  }

  const std::string ints = dir.path() + "/ints.bin";
  const std::string other = dir.path() + "/other.bin";
  // The length is given because the zero bytes would otherwise end the string early.
  writeFile(ints, std::string("\x01\0\0\0\x02\0\0\0\x03\0\0\0", 12));
  writeFile(other, std::string("\x07\0\0\0\x08\0\0\0\x09\0\0\0\x0A\0\0\0", 16));
  BinaryReader binary;
  ASSERT_TRUE(binary.open(ints.c_str()));
  int32_t value = 0;
  binary.readInt32(value);
  binary.readInt32(value);
  binary.close();
  // The first file was read up to byte 8. If that position were kept, the next value would be 9
  // instead of 7.
  ASSERT_TRUE(binary.open(other.c_str()));
  binary.readInt32(value);
  EXPECT_EQ(value, 7);
  EXPECT_TRUE(binary.isOk());
}
