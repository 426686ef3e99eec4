/*
 * Checks text formatting, file helpers, number parsing, small text tools, MD5 and the growable
 * byte buffer with fixed inputs and expected results. Many tests walk a local table of cases, so a
 * new edge case there is one more row. The emphasis is on limits: output that is cut, tokens that
 * end early, sums that wrap and counts of zero or below. File tests write their input into a
 * temporary folder first and then read it back through the function under test. The text resource
 * test shares one registry across its steps, so their order matters.
 */
#include "base/text_utils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/byte_buffer.h"
#include "base/md5.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

// ---------------------------------------------------------------------------
// Formatting

TEST(Formatting, FormatStringCutsAt2048Bytes) {
  std::string long3000(3000, 'x');
  // Cycling through the alphabet makes a cut at the wrong place or a shifted copy visible, which a
  // run of one letter would hide.
  for (size_t i = 0; i < long3000.size(); ++i) long3000[i] = static_cast<char>('a' + i % 26);
  EngineString s = formatString("%s", long3000.c_str());
  EXPECT_EQ(s.length(), 2048);
  EXPECT_EQ(s.str(), long3000.substr(0, 2048));
  // Exactly 2048 characters come back whole, so the limit counts text only. The fixed buffers
  // below differ: their size includes the terminating zero.
  EXPECT_EQ(formatString("%s", std::string(2048, 'k').c_str()).length(), 2048);
  EXPECT_EQ(formatString("%d-%s-%.2f", 7, "ab", 1.5).str(), "7-ab-1.50");
  EXPECT_EQ(formatString("%s", "").str(), "");
}

TEST(Formatting, FixedBuffersNeverOverflow) {
  struct Case {
    int (*fn)(char*, const char*, ...);
    size_t size;
  };
  // The formatters take no size argument, so each row pairs one with the number of bytes its
  // caller must provide.
  const Case cases[] = {{formatText256, 256}, {formatText2100, 2100}, {formatText8192, 8192}};
  for (const Case& c : cases) {
    // One guard byte past the buffer's end must stay untouched.
    std::vector<char> buffer(c.size + 1, '#');
    EXPECT_EQ(c.fn(buffer.data(), "%s=%d", "key", 42), 6);
    EXPECT_STREQ(buffer.data(), "key=42");
    std::string tooLong(c.size * 2, 'z');
    int n = c.fn(buffer.data(), "%s", tooLong.c_str());
    // The result is the number of characters stored, not the length the full text would have had
    // as with snprintf. For the 256-byte buffer that is 255, with the terminator at index 255 and
    // the guard at 256.
    EXPECT_EQ(n, static_cast<int>(c.size) - 1);
    EXPECT_EQ(std::strlen(buffer.data()), c.size - 1);
    EXPECT_EQ(buffer[c.size], '#');
  }
}

// ---------------------------------------------------------------------------
// Files

TEST(Files, Crc32OfFiles) {
  TempDir dir;
  const std::string digits = dir.path() + "/digits.txt";
  const std::string empty = dir.path() + "/empty.txt";
  const std::string big = dir.path() + "/big.bin";
  writeFile(digits, "123456789");
  writeFile(empty, "");
  // More than one 4096-byte block, with a partial last block.
  std::string bytes(10000, '\0');
  // The 10000 bytes are read as 4096 + 4096 + 1808, so the checksum has to carry over from block
  // to block and must not include stale bytes after the short last one.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  writeFile(big, bytes);

  // This is the well-known check value of the common CRC-32 for the nine digits.
  EXPECT_EQ(computeFileCrc32(digits.c_str()), 0xCBF43926u);
  // With no bytes the start value 0xFFFFFFFF is merely inverted, which gives 0. A missing file
  // gives 0 too, so a caller cannot tell the two apart by the result.
  EXPECT_EQ(computeFileCrc32(empty.c_str()), 0u);
  EXPECT_EQ(computeFileCrc32((dir.path() + "/missing").c_str()), 0u);
  EXPECT_EQ(computeFileCrc32(dir.path().c_str()), 0u);  // a folder reads nothing
  // A bitwise reference CRC-32 over the same bytes.
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // The subtraction turns the low bit into a mask: 1 becomes all ones and applies the
    // polynomial, 0 leaves only the shift.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  EXPECT_EQ(computeFileCrc32(big.c_str()), ~crc);
}

TEST(Files, OpenFileReadsWritesAndFailsCleanly) {
  TempDir dir;
  const std::string path = dir.path() + "/out.txt";
  FILE* f = openFile(path.c_str(), "wt");
  ASSERT_NE(f, nullptr);
  std::fputs("hello", f);
  std::fclose(f);
  // The file was created under a path with a slash and is found again with a backslash, so
  // openFile has to accept both separators on every platform the test runs on.
  f = openFile((dir.path() + "\\out.txt").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[16] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof(buf), f), 5u);
  EXPECT_STREQ(buf, "hello");
  std::fclose(f);
  // A mode with an encoding suffix must still open the file, also where the C library does not
  // know that suffix.
  f = openFile(path.c_str(), "r, ccs=UTF-8");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(openFile((dir.path() + "/missing.txt").c_str(), "r"), nullptr);
}

TEST(Files, LastErrorText) {
  // The text is derived from errno, which earlier calls may have left set, so it is cleared first.
  // The wording for ENOENT depends on the platform, hence only the check for non-empty text.
  errno = 0;
  EXPECT_EQ(lastErrorText(), "");
  errno = ENOENT;
  EXPECT_FALSE(lastErrorText().empty());
  errno = 0;
}

// ---------------------------------------------------------------------------
// Numbers

TEST(Numbers, NearestValue) {
  // The distances are 36, 28, 156 and 412, so the second value wins.
  EXPECT_EQ(nearestValue(100, 4, 64, 128, 256, 512), 128);
  EXPECT_EQ(nearestValue(96, 2, 64, 128), 64);  // a tie goes to the earlier value
  EXPECT_EQ(nearestValue(5, 0), 0);
  EXPECT_EQ(nearestValue(256, 3, 64, 256, 128), 256);
  EXPECT_EQ(nearestValue(1000, 2, 64, 128, 2000), 128);  // only count values are used
  EXPECT_EQ(nearestValue(-5, 3, -100, 0, 10), 0);
  // Far-apart values do not wrap around in the difference.
  EXPECT_EQ(nearestValue(INT32_MIN, 2, INT32_MAX, 0), 0);
  // The distance here is 4294967295, more than 32 bits can hold with a sign. A lone candidate must
  // win however far away it is.
  EXPECT_EQ(nearestValue(INT32_MIN, 1, INT32_MAX), INT32_MAX);
  const int32_t sizes[] = {512, 1024, 2048};
  EXPECT_EQ(nearestValueOf(1500, sizes, 3), 1024);
  EXPECT_EQ(nearestValueOf(1500, sizes, -1), 0);
}

TEST(Numbers, ParseDecimalInt) {
  struct Case {
    const char* text;
    int32_t want;
  };
  // Each byte adds its code minus 48 after the sum is multiplied by 10, with no check that it is a
  // digit. "1-2" therefore runs 1, then 10 - 3 = 7, then 70 + 2 = 72. At most 15 bytes are read,
  // and the sum wraps to 32 bits.
  const Case cases[] = {
      {"", 0},
      {"-", 0},
      {"007", 7},
      {"-12", -12},
      {"12x", 192},                           // 'x' adds 72
      {"1234567890123456", -2045911175},   // the first 15 digits, wrapped
      {"-00000000000009", -9},               // the sign counts among the 15 bytes
      {"-000000000000099", -9},
      {"12\xC3\xA9" "5", 12},                 // stops at a byte of 128 or above
      {"1-2", 72},                            // a later '-' is just a byte (45 - 48)
      {"2147483648", INT32_MIN},              // wraps
      {" 5", -155},                           // a blank counts (32 - 48)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseDecimalInt(c.text), c.want) << c.text;
    // A token given by its bytes reads as its zero-terminated copy does.
    EXPECT_EQ(parseDecimalInt(std::string_view(c.text)), c.want) << c.text;
  }
  // The bytes after a token's end never count, a zero byte within ends it.
  EXPECT_EQ(parseDecimalInt(std::string_view("12 34", 2)), 12);
  EXPECT_EQ(parseDecimalInt(std::string_view("-7\"9", 2)), -7);
  EXPECT_EQ(parseDecimalInt(std::string_view("3\0" "9", 3)), 3);
  // The 64-bit parsers keep to the given length as well: the blank and the 5 lie outside the three
  // bytes.
  EXPECT_EQ(parseInt64Digits(std::string_view("-12 5", 3)), -12);
  EXPECT_EQ(parseUInt64Digits(std::string_view("77\"", 2)), 77u);
}

TEST(Numbers, ParseHexFloat) {
  struct Case {
    const char* text;
    float want;
  };
  // Two characters are skipped after an optional minus sign, and the rest is read as hexadecimal.
  // "0x123456789" keeps 23456789, which is 591751049, and "abff" loses its "ab" and leaves ff.
  const Case cases[] = {
      {"0x10", 16.0f},       {"-0xff", -255.0f}, {"0xAbC", 2748.0f},   {"0x", 0.0f},
      {"-0x1", -1.0f},       {"", 0.0f},         {"-0x", 0.0f},        {"0xzz1", 1.0f},
      {"0xffffffff", 4294967295.0f},  // summed in single precision
      {"0x123456789", 591751049.0f},  // only the last eight digits count
      {"abff", 255.0f},               // the first two characters are not checked
  };
  for (const Case& c : cases) EXPECT_EQ(parseHexFloat(c.text), c.want) << c.text;
  // Negative zero compares equal to zero, so the table cannot see the sign; it is applied even
  // when there are no digits.
  EXPECT_TRUE(std::signbit(parseHexFloat("-0x")));
}

// ---------------------------------------------------------------------------
// Small text helpers

TEST(TextHelpers, SplitRemoveBracket) {
  // Empty pieces are dropped but blanks are kept, so " b" retains its leading space.
  EXPECT_EQ(splitStdString("a, b,,c"), (std::vector<std::string>{"a", " b", "c"}));
  EXPECT_TRUE(splitStdString("").empty());
  EXPECT_TRUE(splitStdString(",,,").empty());
  EXPECT_EQ(splitStdString(",x,"), (std::vector<std::string>{"x"}));

  std::string s = "a-b--c-";
  // The string is edited in place and returned by reference, which the address comparison proves.
  EXPECT_EQ(&removeChar(s, '-'), &s);
  EXPECT_EQ(s, "abc");
  std::string none = "xyz";
  EXPECT_EQ(removeChar(none, 'q'), "xyz");

  EXPECT_EQ(formatIntsBracketed({-1, 20}).str(), "[-1][20]");
  EXPECT_EQ(formatIntsBracketed({1, 2, 3}).str(), "[1][2][3]");
  EXPECT_EQ(formatIntsBracketed({}).str(), "");
}

TEST(TextHelpers, TextResources) {
  EXPECT_EQ(loadTextResource(990001), "");
  // Constructing the object registers the text. The explicit length of 15 carries the zero byte
  // and the two characters behind it, which a plain C string would lose.
  static const TextResource kSample(990002, std::string_view("line 1\r\nline\0 2", 15));
  EXPECT_EQ(loadTextResource(990002), std::string("line 1\r\nline\0 2", 15));
  registerTextResource(990003, "first");
  registerTextResource(990003, "second");
  // A second registration under the same id replaces the first.
  EXPECT_EQ(loadTextResource(990003), "second");
}

// ---------------------------------------------------------------------------
// MD5

TEST(Md5, Rfc1321TestSuite) {
  struct Case {
    std::string text;
    const char* digest;
  };
  // The last two texts exercise padding and blocks: 62 bytes leave no room for the end mark and
  // length within one 64-byte block, and 80 bytes need a second block for the data itself.
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    char out[34];
    std::memset(out, '#', sizeof(out));
    ASSERT_TRUE(md5Hex(c.text.data(), c.text.size(), out));
    EXPECT_STREQ(out, c.digest) << c.text;
    EXPECT_EQ(out[33], '#');  // exactly 33 bytes written
  }
  char out[33];
  // A null pointer is accepted with length 0 and gives the digest of the empty text.
  EXPECT_TRUE(md5Hex(nullptr, 0, out));
  EXPECT_STREQ(out, "d41d8cd98f00b204e9800998ecf8427e");
}

// ---------------------------------------------------------------------------
// ByteBuffer

TEST(ByteBufferTest, AppendAndFlatten) {
  ByteBuffer b;
  EXPECT_EQ(b.flatten(), nullptr);
  b.append("abc", 3);
  b.append("zz", 0);
  // Lengths of zero and below append nothing, so the size stays 3.
  b.append("zz", -4);
  ASSERT_EQ(b.size(), 3u);
  uint8_t* flat = b.flatten();
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(std::memcmp(flat, "abc", 3), 0);
  flat[0] = 'X';  // the copy is the caller's to use; the bytes stay
  EXPECT_EQ(b.bytes()[0], 'a');

  // Appending a piece of its own bytes, across many reallocations.
  for (int i = 0; i < 12; ++i) b.append(b.bytes().data(), static_cast<int32_t>(b.size()));
  // Twelve doublings of 3 bytes give 12288. The source pointer lies in the buffer's own storage,
  // so append has to cope with that storage moving while it grows.
  EXPECT_EQ(b.size(), 3u << 12);
  for (size_t i = 0; i < b.size(); ++i) ASSERT_EQ(b.bytes()[i], "abc"[i % 3]) << i;
  b.append(b.bytes().data() + 1, 2);
  EXPECT_EQ(b.bytes()[b.size() - 2], 'b');
  EXPECT_EQ(b.bytes()[b.size() - 1], 'c');
  // A later call must reflect the bytes appended since the first copy was made.
  uint8_t* second = b.flatten();
  EXPECT_EQ(std::memcmp(second, b.bytes().data(), b.size()), 0);
}

TEST(ByteBufferTest, FlattenOfEmptyKeepsNoCopy) {
  ByteBuffer b;
  b.append("x", 1);
  ASSERT_NE(b.flatten(), nullptr);
  // The move happens while a flattened copy exists, so both the bytes and that copy have to change
  // owner without being freed twice.
  ByteBuffer moved(std::move(b));
  EXPECT_EQ(moved.size(), 1u);
  ByteBuffer empty;
  EXPECT_EQ(empty.flatten(), nullptr);
  EXPECT_EQ(empty.flatten(), nullptr);
}

}  // namespace
