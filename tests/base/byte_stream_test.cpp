// ByteWriter and ByteReader: the binary stream format's bytes written by
// hand, the chunks handed to the sink in order (across a chunk's end, runs
// larger than a chunk, sections written through the sink between), and
// reads of damaged bytes giving what BinaryReader gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "base/stream.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

// Checks ByteWriter through the bytes that reach a BinaryWriter sink, and ByteReader by running it
// beside BinaryReader on the same input. Inputs and expected bytes are spelled out with
// byteStreamBytes, which narrows each int to one char, so 0xFE needs no cast. The writer tests
// keep the ByteWriter in an inner scope and look at the sink only after it has closed. The reader
// tests compare the cursor and failure state as well as the values.
std::string byteStreamBytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

TEST(ByteStream, WritesTheBinaryFormat) {
  struct ByteWriteCase {
    const char* what;
    void (*write)(ByteWriter&);
    std::string bytes;
  };
  // Integers and floats are expected lowest byte first, and a string as a four-byte length
  // followed by its bytes, with no terminator: 0x01020304 becomes 4, 3, 2, 1.
  const ByteWriteCase cases[] = {
      {"i32 -2", [](ByteWriter& w) { w.writeInt32(-2); }, byteStreamBytes({0xFE, 0xFF, 0xFF, 0xFF})},
      {"u32", [](ByteWriter& w) { w.writeUInt32(0x01020304u); }, byteStreamBytes({4, 3, 2, 1})},
      {"i64 -1", [](ByteWriter& w) { w.writeInt64(-1); }, std::string(8, '\xFF')},
      {"u64", [](ByteWriter& w) { w.writeUInt64(0x1122334455667788ull); },
       byteStreamBytes({0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11})},
      {"f32 1.0", [](ByteWriter& w) { w.writeFloat(1.0f); }, byteStreamBytes({0, 0, 0x80, 0x3F})},
      {"f32 -2.5", [](ByteWriter& w) { w.writeFloat(-2.5f); }, byteStreamBytes({0, 0, 0x20, 0xC0})},
      {"bools", [](ByteWriter& w) { w.writeBool(true); w.writeBool(false); }, byteStreamBytes({1, 0})},
      {"u8", [](ByteWriter& w) { w.writeUInt8(0xAB); }, byteStreamBytes({0xAB})},
      {"string with a zero byte",
       [](ByteWriter& w) {
         EngineString text;
         // The explicit length carries the text past its zero byte; all three bytes must be
         // counted and written.
         text.assignBytes("a\0b", 3);
         w.writeString(text);
       },
       byteStreamBytes({3, 0, 0, 0, 'a', 0, 'b'})},
      {"empty string", [](ByteWriter& w) { w.writeString(EngineString()); }, byteStreamBytes({0, 0, 0, 0})},
      {"raw bytes", [](ByteWriter& w) { w.writeBytes("xyz", 3); }, "xyz"},
  };
  for (const ByteWriteCase& c : cases) {
    BinaryWriter sink;
    {
      // Nothing here flushes, so the bytes must have reached the sink by the time the writer is
      // destroyed; comparing inside this scope could miss buffered ones.
      ByteWriter w(sink);
      c.write(w);
    }
    EXPECT_EQ(sink.buffer().str(), c.bytes) << c.what;
  }
}

TEST(ByteStream, ChunksReachTheSinkInOrder) {
  // A value across the chunk's end, a run larger than a chunk, a section
  // written through the sink, and values after it.
  BinaryWriter sink;
  std::string expected;
  // Leaves two bytes free in the first chunk, so the four-byte integer written next is split two
  // and two across the boundary.
  const std::string filler(ByteWriter::kChunkBytes - 2, 'f');
  const std::string large(ByteWriter::kChunkBytes + 100, 'L');
  {
    ByteWriter w(sink);
    w.writeBytes(filler.data(), static_cast<uint32_t>(filler.size()));
    expected += filler;
    w.writeInt32(0x44332211);
    expected += byteStreamBytes({0x11, 0x22, 0x33, 0x44});
    w.writeString(EngineString(large.c_str()));
    // The prefix 0x00010064 is 65636, which is 65536 + 100: it hard-codes a kChunkBytes of 65536
    // and must change with that constant.
    expected += byteStreamBytes({0x64, 0x00, 0x01, 0x00}) + large;
    w.writeUInt8(7);
    expected += byteStreamBytes({7});
    // The 7 written just before may still be buffered; it has to reach the sink ahead of this 5,
    // and the bool after it must land behind.
    w.sinkAfterFlush().writeInt32(5);
    expected += byteStreamBytes({5, 0, 0, 0});
    w.writeBool(true);
    expected += byteStreamBytes({1});
  }
  // Comparing inside EXPECT_TRUE keeps a failure from printing both texts, each over 128 KB.
  EXPECT_TRUE(sink.buffer().str() == expected) << sink.buffer().length() << " bytes";
}

TEST(ByteStream, ReadsWhatBinaryReaderReads) {
  // Each input is read with the same calls by both readers; the values, the
  // cursor and the failure state must agree, damaged inputs included.
  struct ByteReadCase {
    const char* what;
    std::string bytes;
  };
  // In "whole" the float takes 5, 0, 0, 0x80 and the bool takes 0x3F, a byte that is neither 0 nor
  // 1; the last eight bytes fill the 64-bit value exactly. The zero-byte case runs out only there,
  // with one byte left.
  const ByteReadCase cases[] = {
      {"whole", byteStreamBytes({0xFE, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 'h', 'i', 5, 0, 0, 0x80, 0x3F, 1, 2, 3, 4, 5,
                                 6, 7, 8})},
      {"cut in the first value", byteStreamBytes({1, 2})},
      {"string longer than the bytes", byteStreamBytes({9, 0, 0, 0, 200, 0, 0, 0, 'x'})},
      {"string of negative length", byteStreamBytes({9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'x', 'y', 'z', 'w'})},
      {"cut in the float", byteStreamBytes({9, 0, 0, 0, 1, 0, 0, 0, 'q', 0, 0x80})},
      {"zero byte inside the string", byteStreamBytes({9, 0, 0, 0, 3, 0, 0, 0, 'a', 0, 'b', 0, 0, 0x80, 0x3F, 0, 0})},
      {"empty", ""},
  };
  TempDir dir;
  for (const ByteReadCase& c : cases) {
    const std::string path = dir.path() + "/values.bin";
    writeFile(path, c.bytes);
    BinaryReader file;
    ASSERT_TRUE(file.open(EngineString(path.c_str()))) << c.what;
    ByteReader bytes(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), 0);

    // The starting values differ on purpose: if both readers left their output untouched on a
    // failed read, the comparison would fail.
    int32_t fileInt = 1, byteInt = 2;
    file.readInt32(fileInt);
    bytes.readInt32(byteInt);
    EXPECT_EQ(fileInt, byteInt) << c.what;
    EngineString fileText("old"), byteText("old");
    file.readString(fileText);
    bytes.readString(byteText);
    EXPECT_EQ(fileText.str(), byteText.str()) << c.what;
    EXPECT_EQ(fileText.readPos(), byteText.readPos()) << c.what;
    float fileFloat = 9.0f, byteFloat = 8.0f;
    file.readFloat(fileFloat);
    bytes.readFloat(byteFloat);
    EXPECT_EQ(fileFloat, byteFloat) << c.what;
    bool fileFlag = false, byteFlag = false;
    file.readBool(fileFlag);
    bytes.readBool(byteFlag);
    EXPECT_EQ(fileFlag, byteFlag) << c.what;
    uint64_t fileWide = 1, byteWide = 2;
    file.readUInt64(fileWide);
    bytes.readUInt64(byteWide);
    EXPECT_EQ(fileWide, byteWide) << c.what;
    EXPECT_EQ(file.isOk(), bytes.isOk()) << c.what;
    EXPECT_EQ(file.buffer().readPos(), bytes.pos()) << c.what;
  }
}

TEST(ByteStream, AReaderThatRanOutStaysFailedAndReadsZeros) {
  const std::string data = byteStreamBytes({1, 0, 0, 0, 2, 0});
  ByteReader r(data.data(), static_cast<uint32_t>(data.size()), 0);
  int32_t v = -1;
  r.readInt32(v);
  EXPECT_EQ(v, 1);
  EXPECT_TRUE(r.isOk());
  // Only two of the four bytes needed remain. The result must be 0, not a partial 2, and the
  // cursor moves to the end, 6.
  r.readInt32(v);
  EXPECT_EQ(v, 0);
  EXPECT_FALSE(r.isOk());
  EXPECT_EQ(r.pos(), 6u);
  EXPECT_EQ(r.bytesLeft(), 0u);
  // Moving back does not make it whole again.
  r.seek(0);
  r.readInt32(v);
  EXPECT_EQ(v, 1);
  EXPECT_FALSE(r.isOk());
  // A reader starting inside its bytes, and one past them.
  ByteReader middle(data.data(), static_cast<uint32_t>(data.size()), 4);
  uint8_t b = 0;
  middle.readUInt8(b);
  EXPECT_EQ(b, 2);
  // A start of 99 is clamped to the size, 6. Since b still holds 2 from the read before, the 0
  // below shows that the failed read overwrote it.
  ByteReader past(data.data(), static_cast<uint32_t>(data.size()), 99);
  EXPECT_EQ(past.pos(), 6u);
  past.readUInt8(b);
  EXPECT_EQ(b, 0);
  EXPECT_FALSE(past.isOk());
}

}  // namespace
