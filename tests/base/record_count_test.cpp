#include "base/record_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/log.h"
#include "base/stream.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

struct StartRefused {};

// Runs read with fatal errors turned into a thrown value: "" when it
// returned, else the fatal error's text ("ERROR: ...").
template <typename Read>
std::string refusalOf(Read read) {
  setFatalErrorHook([](const EngineString&) { throw StartRefused{}; });
  std::string text;
  try {
    read();
  } catch (const StartRefused&) {
    text = gFatalErrorText.str();
  }
  setFatalErrorHook(nullptr);
  return text;
}

struct CountCase {
  const char* what;
  std::string text;  // the count and what follows it in the file
  int32_t minTokensPerRecord;
  int32_t accepted;  // the count returned, or -1 when it is refused
  const char* message;
};

TEST(RecordCount, BoundedByTheTokenBytesLeftNotByBlanks) {
  TempDir dir;
  const std::string path = dir.path() + "/table.txt";
  const std::string eof = "ERROR: Unexpected End of File while reading file: " + path;
  const std::string blanks(6000, ' ');
  const CountCase cases[] = {
      {"zero at the end of the file", "0", 1, 0, nullptr},
      {"records that fill the file", "2 a b c d", 2, 2, nullptr},
      {"quoted tokens count by their bytes", "2 \"x y\" \"\"", 1, 2, nullptr},
      {"one token short", "3 a b c d e", 2, -1, "eof"},
      {"blanks give no room", "1000" + blanks + "a b c", 1, -1, "eof"},
      {"line ends and tabs give no room", "3\r\n\t\n\t\r\na b", 1, -1, "eof"},
      {"more records than a 32-bit count of bytes", "2147483647 x", 1, -1, "eof"},
      {"negative", "-1 a b c", 1, -1, "Invalid record count -1 in file: "},
      {"most negative", "-2147483648", 1, -1, "Invalid record count -2147483648 in file: "},
  };
  for (const CountCase& c : cases) {
    writeFile(path, c.text);
    TextReader reader;
    ASSERT_TRUE(reader.open(path.c_str())) << c.what;
    if (c.accepted >= 0) {
      EXPECT_EQ(readRecordCount(reader, c.minTokensPerRecord, 1), c.accepted) << c.what;
    } else {
      const std::string expected = std::string(c.message) == "eof" ? eof : c.message + path;
      EXPECT_DEATH(readRecordCount(reader, c.minTokensPerRecord, 1), expected) << c.what;
    }
  }
}

// The records' size in memory bounds a count too, at the table bound a
// RecordTableLimitScope lowers (and a nested scope never raises).
TEST(RecordCount, BoundedByTheSizeOfTheTableInMemory) {
  TempDir dir;
  const std::string path = dir.path() + "/table.txt";
  writeFile(path, "4 a b c d e f g h");
  const struct {
    size_t outer;
    size_t inner;
    size_t recordBytes;
    bool accepted;
  } cases[] = {
      {100, 100, 25, true},   {100, 100, 26, false},  {100, 1000, 26, false},
      {1000, 100, 26, false}, {1000, 1000, 26, true}, {kRecordTableByteLimit, kRecordTableByteLimit, 1 << 26, true},
      {kRecordTableByteLimit, kRecordTableByteLimit, (1 << 26) + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.outer) + " " + std::to_string(c.inner) + " " + std::to_string(c.recordBytes));
    const RecordTableLimitScope outer(c.outer);
    const RecordTableLimitScope inner(c.inner);
    TextReader reader;
    ASSERT_TRUE(reader.open(path.c_str()));
    if (c.accepted) {
      EXPECT_EQ(readRecordCount(reader, 2, c.recordBytes), 4);
    } else {
      // The start ends with the reader's error, after the rule's line; no
      // crash report (a start error: the fatal error hook sees it first).
      EXPECT_EQ(refusalOf([&reader, &c] { readRecordCount(reader, 2, c.recordBytes); }),
                "ERROR: Invalid record count 4 in file: " + path);
    }
  }
  EXPECT_EQ(recordTableByteLimit(), kRecordTableByteLimit);
}

// Every count read from one file adds to one total, kept on its reader:
// counts that each fit the bound are refused once together they pass it,
// before anything is allocated for the one that would. A reader opened
// again starts from nothing.
TEST(RecordCount, EveryCountOfAFileAddsToOneTotal) {
  TempDir dir;
  const std::string path = dir.path() + "/table.txt";
  writeFile(path, "4 3 3 3 3 a b c d e f g h i j k l");
  const RecordTableLimitScope bound(100);
  TextReader reader;
  ASSERT_TRUE(reader.open(path.c_str()));
  EXPECT_EQ(readRecordCount(reader, 1, 10), 4);
  EXPECT_EQ(reader.tableBytes(), 40u);
  EXPECT_EQ(readRecordCount(reader, 1, 10), 3);
  EXPECT_EQ(readRecordCount(reader, 1, 10), 3);
  EXPECT_EQ(reader.tableBytes(), 100u);
  EXPECT_EQ(recordTableBytesLeft(reader), 0u);
  EXPECT_EQ(refusalOf([&reader] { readRecordCount(reader, 1, 10); }), "ERROR: Invalid record count 3 in file: " + path);
  EXPECT_EQ(reader.tableBytes(), 100u);
  // Bytes worked out by the reader take the same way.
  ASSERT_TRUE(reader.open(path.c_str()));
  EXPECT_EQ(reader.tableBytes(), 0u);
  chargeRecordTableBytes(reader, 7, 99);
  EXPECT_EQ(refusalOf([&reader] { chargeRecordTableBytes(reader, 7, 2); }),
            "ERROR: Invalid record count 7 in file: " + path);
  // A count whose bytes pass what a size_t holds.
  ASSERT_TRUE(reader.open(path.c_str()));
  EXPECT_EQ(refusalOf([&reader] { checkRecordTableBytes(reader, 2147483647, SIZE_MAX / 2); }),
            "ERROR: Invalid record count 2147483647 in file: " + path);
}

// The module's tables together: counts read from several files while a
// ModuleTableScope is open add to its total as well, and the one that would
// pass its limit is refused though its file has room. A reload's
// RecordTableLimitScope sets the scope aside.
TEST(RecordCount, TheModulesTablesTogetherHaveABound) {
  TempDir dir;
  const std::string first = dir.path() + "/first.txt";
  const std::string second = dir.path() + "/second.txt";
  writeFile(first, "6 a b c d e f");
  writeFile(second, "5 a b c d e");
  ModuleTableScope module(100);
  {
    TextReader reader;
    ASSERT_TRUE(reader.open(first.c_str()));
    EXPECT_EQ(readRecordCount(reader, 1, 10), 6);
  }
  EXPECT_EQ(module.used(), 60u);
  TextReader reader;
  ASSERT_TRUE(reader.open(second.c_str()));
  EXPECT_EQ(recordTableBytesLeft(reader), 40u);
  EXPECT_EQ(refusalOf([&reader] { readRecordCount(reader, 1, 10); }),
            "ERROR: Invalid record count 5 in file: " + second);
  EXPECT_EQ(module.used(), 60u);
  {
    const RecordTableLimitScope reload(1000);
    ASSERT_TRUE(reader.open(second.c_str()));
    EXPECT_EQ(readRecordCount(reader, 1, 10), 5);
  }
  EXPECT_EQ(module.used(), 60u);
  // Nested scopes: a count adds to each.
  {
    ModuleTableScope inner(1000);
    ASSERT_TRUE(reader.open(second.c_str()));
    EXPECT_EQ(readRecordCount(reader, 1, 4), 5);
    EXPECT_EQ(inner.used(), 20u);
  }
  EXPECT_EQ(module.used(), 80u);
}

}  // namespace
