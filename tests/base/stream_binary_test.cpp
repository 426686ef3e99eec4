/*
 * Pins down the binary stream format byte by byte, in memory and on disk. BinaryWriter gathers
 * values in a buffer that flush appends to the file, and BinaryReader loads a file at open and
 * then reads from its own buffer. ChecksumWriter and DirectFileReader work on the file without
 * such a buffer. The helpers below bypass the stream classes, so an error that a writer and a
 * reader share still shows up as wrong bytes. Values carry no type tags, so reads have to follow
 * the order of the writes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/engine_string.h"
#include "base/stream.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The stream closes on return, so the bytes are on disk before a reader opens the path. An empty
// vector still creates the file, and an existing file is replaced.
void writeBinaryFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A path that cannot be opened gives an empty vector, just like an empty file.
Bytes readBinaryFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies by length rather than up to a zero byte, since binary values are full of zeros.
Bytes bufferBytes(const Stream& s) {
  const EngineString& b = s.buffer();
  return Bytes(b.data(), b.data() + b.length());
}

}  // namespace

TEST(BinaryWriter, WritesRawLittleEndianValuesAndCountedStrings) {
  BinaryWriter w;
  // A string is a four-byte count followed by its bytes, with no terminator.
  w.writeString("ab");
  EXPECT_EQ(bufferBytes(w), (Bytes{2, 0, 0, 0, 'a', 'b'}));

  // Without this the six bytes of the string would stand in front of the next expected list.
  w.clearBuffer();
  w.writeFloat(1.0f);
  w.writeBool(true);
  // Eight different bytes, so that a wrong byte order cannot go unnoticed.
  w.writeUInt64(0x0102030405060708ull);
  w.writeInt64(-2);
  w.writeUInt32(0xA1B2C3D4u);
  w.writeInt32(-1);
  w.writeUInt8(0xFE);
  w.writeCString("");
  EXPECT_EQ(bufferBytes(w), (Bytes{0x00, 0x00, 0x80, 0x3F,                          // float 1
                                   0x01,                                            // bool
                                   8, 7, 6, 5, 4, 3, 2, 1,                          // u64
                                   0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // i64 -2
                                   0xD4, 0xC3, 0xB2, 0xA1,                          // u32
                                   0xFF, 0xFF, 0xFF, 0xFF,                          // i32 -1
                                   0xFE,                                            // u8
                                   0, 0, 0, 0}));                                   // ""
}

TEST(BinaryStreams, RoundTripThroughAFile) {
  TempDir dir;
  std::string path = dir.path() + "/values.bin";
  EngineString withZero;
  // The length is passed because a plain C string would end after 'x'.
  withZero.assignBytes("x\0y", 3);
  {
    BinaryWriter w;
    ASSERT_TRUE(w.open(path.c_str()));
    EXPECT_TRUE(w.isOk());
    w.writeFloat(-2.5f);
    w.writeBool(false);
    // The largest 64-bit value; likewise 4000000000 below lies above 2147483647 and would come
    // back negative if it passed through a signed type.
    w.writeUInt64(18446744073709551615ull);
    w.writeInt64(-1234567890123ll);
    w.writeUInt32(4000000000u);
    w.writeInt32(-7);
    w.writeUInt8(200);
    w.writeString("hello world, longer than the inline buffer of a string!");
    w.writeString(withZero);
    // Has to come before the end of the scope, because a binary writer drops pending bytes when it
    // is destroyed.
    ASSERT_TRUE(w.flush());
  }
  BinaryReader r;
  ASSERT_TRUE(r.open(path.c_str()));
  EXPECT_TRUE(r.isOk());
  // The start values differ from what the file holds, so a read that stores nothing is noticed; b
  // starts as true because false was written.
  float f = 0;
  bool b = true;
  uint64_t u64 = 0;
  int64_t i64 = 0;
  uint32_t u32 = 0;
  int32_t i32 = 0;
  uint8_t u8 = 0;
  EngineString s1, s2;
  r.readFloat(f);
  r.readBool(b);
  r.readUInt64(u64);
  r.readInt64(i64);
  r.readUInt32(u32);
  r.readInt32(i32);
  r.readUInt8(u8);
  r.readString(s1);
  r.readString(s2);
  EXPECT_EQ(f, -2.5f);
  EXPECT_FALSE(b);
  EXPECT_EQ(u64, 18446744073709551615ull);
  EXPECT_EQ(i64, -1234567890123ll);
  EXPECT_EQ(u32, 4000000000u);
  EXPECT_EQ(i32, -7);
  EXPECT_EQ(u8, 200);
  EXPECT_EQ(s1, "hello world, longer than the inline buffer of a string!");
  // The result can itself be read from its beginning.
  EXPECT_EQ(s1.readPos(), 0u);
  // Zero bytes inside a binary string stay part of it.
  EXPECT_EQ(s2.length(), 3);
  EXPECT_EQ(s2.view(), withZero.view());
  EXPECT_TRUE(r.atEnd());
  EXPECT_TRUE(r.isOk());

  // close only marks the stream unusable; rewind restarts from memory.
  r.close();
  EXPECT_FALSE(r.isOk());
  r.rewind();
  EXPECT_FALSE(r.atEnd());
  r.readFloat(f);
  EXPECT_EQ(f, -2.5f);
}

TEST(BinaryWriter, FlushWritesOnlyWhatIsPendingAndCloseDropsTheRest) {
  TempDir dir;
  std::string path = dir.path() + "/out.bin";
  BinaryWriter w;
  EXPECT_TRUE(w.flush());  // no file: nothing to do
  ASSERT_TRUE(w.open(path.c_str()));
  w.writeUInt8(1);
  ASSERT_TRUE(w.flush());
  // flushedLength marks how much of the buffer is already in the file. The next flush starts
  // there: it adds just the 2, giving 1, 2 and not 1, 1, 2.
  EXPECT_EQ(w.flushedLength(), 1);
  EXPECT_TRUE(w.flush());  // nothing pending
  w.writeUInt8(2);
  ASSERT_TRUE(w.flush());
  EXPECT_EQ(readBinaryFile(path), (Bytes{1, 2}));
  // The buffer keeps everything written since construction.
  EXPECT_EQ(bufferBytes(w), (Bytes{1, 2}));

  // This byte is pending when the writer closes, so the file keeps its two bytes.
  w.writeUInt8(3);
  w.close();
  EXPECT_FALSE(w.isOk());
  EXPECT_EQ(readBinaryFile(path), (Bytes{1, 2}));

  // Never flushed: the file stays empty, also when the writer is destroyed.
  std::string other = dir.path() + "/unflushed.bin";
  {
    BinaryWriter u;
    ASSERT_TRUE(u.open(other.c_str()));
    u.writeInt32(5);
  }
  EXPECT_TRUE(readBinaryFile(other).empty());
}

TEST(BinaryStreams, BlocksCarryTheSourcesUnreadBytes) {
  BinaryWriter source;
  source.writeInt32(11);
  source.writeInt32(22);
  // Eight bytes are buffered and four remain unread, so the block becomes the count 4 followed by
  // 22, 0, 0, 0.
  source.buffer().setReadPos(4);  // the first value counts as read

  TempDir dir;
  std::string path = dir.path() + "/block.bin";
  {
    BinaryWriter w;
    ASSERT_TRUE(w.open(path.c_str()));
    w.writeBlock(source);
    w.writeUInt8(9);
    ASSERT_TRUE(w.flush());
  }
  // Writing a block looks at the source without consuming it.
  EXPECT_EQ(source.buffer().readPos(), 4u);
  EXPECT_EQ(readBinaryFile(path), (Bytes{4, 0, 0, 0, 22, 0, 0, 0, 9}));

  BinaryReader r;
  ASSERT_TRUE(r.open(path.c_str()));
  BinaryReader target;
  // Old content and a read position in the middle of it: readBlock has to replace both, or
  // readInt32 below would start at the wrong byte.
  target.buffer().appendCString("old");
  target.buffer().setReadPos(2);
  r.readBlock(target);
  int32_t value = 0;
  target.readInt32(value);
  EXPECT_EQ(value, 22);
  uint8_t tail = 0;
  // Finding the 9 here shows that the block took exactly its count and its four bytes.
  r.readUInt8(tail);
  EXPECT_EQ(tail, 9);
  EXPECT_TRUE(r.isOk());
}

// A damaged file never makes a reader leave its data: the value reads as
// zeros, the result string or block is empty, and the reader fails.
TEST(BinaryReader, DamagedDataReadsZerosAndFails) {
  struct Case {
    const char* what;
    Bytes file;
  };
  // Each file is read as a counted string. FF FF FF FF is a count of -1, and FF FF FF 7F is
  // 2147483647, which would overflow a 32-bit sum of position and count. The count 5 has two bytes
  // behind it.
  const Case cases[] = {
      {"empty file", {}},
      {"two bytes of a four-byte value", {7, 7}},
      {"negative string length", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}},
      {"string length beyond the data", {5, 0, 0, 0, 'a', 'b'}},
      {"huge string length", {0xFF, 0xFF, 0xFF, 0x7F, 'a'}},
      {"truncated length field", {1, 0}},
  };
  TempDir dir;
  std::string path = dir.path() + "/bad.bin";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBinaryFile(path, c.file);

    BinaryReader r;
    ASSERT_TRUE(r.open(path.c_str()));
    EngineString s = "previous";
    r.readString(s);
    EXPECT_TRUE(s.empty());
    EXPECT_FALSE(r.isOk());
    EXPECT_TRUE(r.atEnd());
    // Every later read stays at the end and gives zeros.
    int32_t i = 99;
    // 99 tells a stored zero from a variable left alone.
    uint64_t u = 99;
    r.readInt32(i);
    r.readUInt64(u);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(u, 0u);

    // The first reader has already failed and stands at its end, so the block needs a fresh one.
    // Blocks start with the same kind of count as strings, so the same damage applies.
    BinaryReader blockReader;
    ASSERT_TRUE(blockReader.open(path.c_str()));
    BinaryReader target;
    target.buffer().appendCString("old");
    blockReader.readBlock(target);
    EXPECT_TRUE(target.buffer().empty());
    EXPECT_FALSE(blockReader.isOk());
  }
}

TEST(BinaryReader, OpenFailsOnMissingFilesAndFolders) {
  TempDir dir;
  BinaryReader r;
  EXPECT_FALSE(r.isOk());  // a new stream is not usable yet
  EXPECT_FALSE(r.open((dir.path() + "/missing.bin").c_str()));
  EXPECT_FALSE(r.isOk());
  // The name is kept although the open failed.
  EXPECT_EQ(r.fileName(), (dir.path() + "/missing.bin").c_str());
  // Linux lets a folder be opened for reading and fails at the first read, so a successful system
  // open alone does not prove there is a file.
  EXPECT_FALSE(r.open(dir.path().c_str()));
  EXPECT_FALSE(r.isOk());
}

TEST(BinaryReader, OpenOrReportIsFatalForAMissingFile) {
  TempDir dir;
  std::string path = dir.path() + "/nothere.brf";
  // The statement runs in a child process, which is why the reader is created inside it. The text
  // is a pattern that is searched for in the child's error output.
  EXPECT_DEATH(
      {
        BinaryReader r;
        r.openOrReport(path.c_str());
      },
      "ERROR: Unable to open file " + path);
}

TEST(BinaryReader, OpensLogicalPathsWithCaseFallback) {
  TempDir dir;
  writeBinaryFile(dir.path() + "/Data.BIN", {42});
  BinaryReader r;
  // Neither the backslash nor the lower-case name matches the disk as written; the path has to be
  // converted and the name found regardless of case.
  ASSERT_TRUE(r.open((dir.path() + "\\data.bin").c_str()));
  uint8_t v = 0;
  r.readUInt8(v);
  EXPECT_EQ(v, 42);
}

TEST(BinaryReader, BufferClearAndReleaseKeepOrDropTheStorage) {
  TempDir dir;
  std::string path = dir.path() + "/big.bin";
  writeBinaryFile(path, Bytes(5000, 1));
  BinaryReader r;
  ASSERT_TRUE(r.open(path.c_str()));
  EXPECT_EQ(r.buffer().length(), 5000);
  // 5000 bytes need far more than the 48 a released buffer has, so the two ways of emptying can be
  // told apart by capacity.
  int32_t capacity = r.buffer().capacity();
  r.buffer().setReadPos(100);
  r.clearBuffer();
  EXPECT_EQ(r.buffer().length(), 0);
  EXPECT_EQ(r.buffer().readPos(), 0u);
  EXPECT_EQ(r.buffer().capacity(), capacity);

  ASSERT_TRUE(r.open(path.c_str()));
  r.releaseBuffer();
  EXPECT_EQ(r.buffer().length(), 0);
  EXPECT_EQ(r.buffer().capacity(), 48);
  // Later growth follows the string's usual rule again.
  r.buffer().appendBytes(std::string(48, 'x').data(), 48);
  EXPECT_EQ(r.buffer().capacity(), 96);
}

TEST(Streams, ReadersIgnoreWritesAndWritersIgnoreReads) {
  BinaryReader r;
  r.writeInt32(5);
  r.writeString("x");
  EXPECT_EQ(r.buffer().length(), 0);

  // Four bytes lie unread at position 0, so the reads below would have data to take. Ignored reads
  // leave their targets as they were, unlike those of a failed reader, which store zeros.
  BinaryWriter w;
  w.writeInt32(5);
  w.buffer().setReadPos(0);
  int32_t i = 77;
  EngineString s = "keep";
  w.readInt32(i);
  w.readString(s);
  EXPECT_EQ(i, 77);
  EXPECT_EQ(s, "keep");
  EXPECT_EQ(w.buffer().readPos(), 0u);
}

TEST(ChecksumWriter, SumsEveryByteWrittenToTheFile) {
  TempDir dir;
  std::string path = dir.path() + "/sum.sav";
  ChecksumWriter w;
  // Not open: nothing is written and nothing counted.
  w.writeInt32(1000);
  w.writeCString("abc");
  EXPECT_EQ(w.byteSum(), 0u);

  ASSERT_TRUE(w.open(path.c_str()));
  w.writeInt32(1);
  w.writeCString("ab");
  EXPECT_EQ(w.byteSum(), 198u);  // 1 + 2 + 'a' + 'b'
  EXPECT_EQ(w.buffer().length(), 0);  // nothing is buffered
  // Bytes of 0xFF must count as 255 each, not as -1, which a signed char would give.
  w.writeString(EngineString("\xFF\xFF"));
  w.writeFloat(1.0f);
  w.writeUInt64(~0ull);
  w.writeBlock(w);  // blocks are not part of this format
  EXPECT_TRUE(w.flush());
  w.close();
  EXPECT_FALSE(w.isOk());
  // The string adds its count 2 and 510, the float 1.0 its bytes 0x80 and 0x3F, the integer eight
  // times 255: 2941 in all. The sum survives close.
  EXPECT_EQ(w.byteSum(), 198u + 2 + 255 + 255 + 0x80 + 0x3F + 8 * 255);

  Bytes file = readBinaryFile(path);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 10), (Bytes{1, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'}));

  // The savegame check: read the file back byte by byte until the end.
  DirectFileReader r;
  ASSERT_TRUE(r.open(path.c_str()));
  uint64_t sum = 0;
  // The last pass runs past the end and reads a 0, so it adds nothing to the sum.
  while (!r.atEnd()) {
    uint8_t byte = 0;
    r.readUInt8(byte);
    sum += byte;
  }
  EXPECT_EQ(sum, w.byteSum());
}

TEST(DirectFileReader, EndOfFileShowsOnlyAfterAReadRanPastIt) {
  TempDir dir;
  std::string path = dir.path() + "/three.bin";
  writeBinaryFile(path, {1, 2, 3});
  DirectFileReader r;
  EXPECT_TRUE(r.atEnd());  // no file open
  ASSERT_TRUE(r.open(path.c_str()));
  uint8_t v = 0;
  // atEnd is still false after the third byte. BinaryReader differs: it reports its end as soon as
  // the last value is taken.
  for (uint8_t expected : {1, 2, 3}) {
    r.readUInt8(v);
    EXPECT_EQ(v, expected);
    EXPECT_FALSE(r.atEnd());
  }
  r.readUInt8(v);
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(r.atEnd());
  EXPECT_FALSE(r.isOk());
  r.close();
  EXPECT_TRUE(r.atEnd());
}

TEST(DirectFileReader, StringsEndAtTheirFirstZeroAndLengthsAreBounded) {
  TempDir dir;
  std::string path = dir.path() + "/strings.bin";
  // Three counted strings: 3 bytes with a zero inside, 2 bytes, and a count of 16 with one byte
  // behind it.
  writeBinaryFile(path, {3, 0, 0, 0, 'x', 0, 'y', 2, 0, 0, 0, 'o', 'k', 0x10, 0, 0, 0, 'z'});
  DirectFileReader r;
  ASSERT_TRUE(r.open(path.c_str()));
  EngineString s;
  // The string stops at 'x', yet the 'y' is consumed too; otherwise the next count would start one
  // byte early.
  r.readString(s);
  EXPECT_EQ(s, "x");
  EXPECT_EQ(s.length(), 1);
  r.readString(s);
  EXPECT_EQ(s, "ok");
  EXPECT_TRUE(r.isOk());
  // A length of 16 with one byte left: nothing is read, the reader fails.
  r.readString(s);
  EXPECT_TRUE(s.empty());
  EXPECT_FALSE(r.isOk());
  // The remaining 'z' is not handed out once the reader has failed.
  uint8_t v = 9;
  r.readUInt8(v);
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(r.atEnd());

  BinaryReader target;
  target.buffer().appendCString("untouched");
  r.readBlock(target);  // not part of this reader
  EXPECT_EQ(target.buffer(), "untouched");
}
