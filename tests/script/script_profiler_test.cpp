// The script profiler's file: header, clock words, records, padding and
// footer read back bit by bit, with the clock replaced by the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/logger.h"
#include "platform/script_memory.h"
#include "platform/clock.h"
#include "script/script_profiler.h"
#include "script_harness.h"

namespace {

int64_t sNow = 0;
int64_t fakeClock() { return sNow; }
LocalTime fixedTime() { return LocalTime{2026, 3, 9, 14, 5, 7}; }

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads the stream the way an outside tool would: bit k is bit k % 32 of
// little-endian word k / 32.
class BitReader {
 public:
  explicit BitReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint32_t bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos_) {
      const uint32_t bit = (bytes_.at(pos_ / 8) >> (pos_ % 8)) & 1u;
      v |= bit << i;
    }
    return v;
  }
  uint64_t word64() {
    const uint64_t low = bits(32);
    return low | (static_cast<uint64_t>(bits(32)) << 32);
  }
  uint64_t number() {
    uint64_t value = 0;
    uint64_t scale = 1;
    for (uint32_t nibble = bits(4); nibble != 15; nibble = bits(4)) {
      value += nibble * scale;
      scale *= 15;
    }
    return value;
  }
  int64_t delta() {
    const bool back = bits(1) == 1;
    const int64_t d = static_cast<int64_t>(number());
    return back ? -d : d;
  }
  std::string text() {
    const uint32_t n = bits(12);
    std::string s;
    for (uint32_t i = 0; i < n; ++i) s.push_back(static_cast<char>(bits(8)));
    return s;
  }
  size_t position() const { return pos_; }
  size_t size() const { return bytes_.size() * 8; }

 private:
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
};

class ProfilerTest : public testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    sNow = 1000;
    platform::setMonotonicSource(fakeClock);
    setLocalTimeSource(fixedTime);
    gScriptProfiler.flushInterval = 0;
  }
  void TearDown() override {
    gScriptProfiler.shutdown();
    platform::setMonotonicSource(nullptr);
    setLocalTimeSource(nullptr);
    std::filesystem::current_path(old_);
  }
  // Reads the header and the clock words, checking them.
  BitReader open(const std::string& name, int64_t startTime) {
    BitReader r(fileBytes(dir_.path() + "/" + name));
    EXPECT_EQ(r.bits(32), 0xDEADCAFEu);
    EXPECT_EQ(r.bits(16), 2u);
    EXPECT_EQ(r.bits(16), 5u);
    EXPECT_EQ(r.bits(16), 1146u);
    EXPECT_EQ(r.bits(16), 0u);
    EXPECT_EQ(r.word64(), 1000000000u);
    EXPECT_EQ(r.word64(), 0u);  // the replaced clock costs nothing
    EXPECT_EQ(r.word64(), static_cast<uint64_t>(startTime));
    return r;
  }
  TempDir dir_;
  std::filesystem::path old_;
  ScriptHarness h;
};

TEST_F(ProfilerTest, HeaderAndFooterBytes) {
  ASSERT_TRUE(gScriptProfiler.start("Heartland", false));
  EXPECT_EQ(gScriptProfiler.fileName, "Heartland-09.03.26-14.05.07.yotprfb");
  sNow = 5000;
  gScriptProfiler.stop();
  const std::vector<uint8_t> bytes = fileBytes(dir_.path() + "/" + gScriptProfiler.fileName);
  const std::vector<uint8_t> head = {0xFE, 0xCA, 0xAD, 0xDE, 0x02, 0x00, 0x05, 0x00,
                                     0x7A, 0x04, 0x00, 0x00,
                                     // frequency 1e9, cost 0, start 1000
                                     0x00, 0xCA, 0x9A, 0x3B, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0, 0, 0, 0xE8, 0x03, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> foot = {0x88, 0x13, 0, 0, 0, 0, 0, 0,   // end 5000
                                     0x20, 0x01, 0, 0, 0, 0, 0, 0,   // 288 bits
                                     0xFE, 0xCA, 0xAD, 0xDE};
  std::vector<uint8_t> expected = head;
  expected.insert(expected.end(), foot.begin(), foot.end());
  EXPECT_EQ(bytes, expected);
  EXPECT_NE(h.log().find("Profiling: started (Heartland-09.03.26-14.05.07.yotprfb)"),
            std::string::npos);
  EXPECT_NE(h.log().find("Profiling: stopped"), std::string::npos);
}

TEST_F(ProfilerTest, NumbersPackAsBase15Nibbles) {
  YOTBitStream s;
  ASSERT_TRUE(s.open(dir_.path() + "/numbers"));
  for (uint32_t v : {0u, 14u, 15u, 20u}) s.writeNumber(v);
  s.writeNumber64(0x100000000ull);
  s.flush();
  s.close();
  const std::vector<uint8_t> bytes = fileBytes(dir_.path() + "/numbers");
  // Nibbles F | E F | 0 1 F | 5 1 F, then 2^32 (base-15 digits 1 8 D C D 0 2
  // A 1, least significant first) and F, two nibbles a byte, low first.
  const std::vector<uint8_t> expected = {0xEF, 0x0F, 0xF1, 0x15, 0x1F, 0xD8,
                                         0xDC, 0x20, 0x1A, 0x0F, 0x00, 0x00};
  EXPECT_EQ(bytes, expected);
}

TEST_F(ProfilerTest, BlockRunsWriteNamesOnceAndIdsInOrder) {
  StatementBlock first = h.parse("0", "Script [2] yot_console_command_received");
  StatementBlock second = h.parse("0", "Script [3] other");
  StatementBlock sameName = h.parse("0", "Script [2] yot_console_command_received");
  ASSERT_TRUE(gScriptProfiler.start("M", false));
  sNow = 1100;
  h.run(first);
  sNow = 1050;
  h.run(first);
  sNow = 2000;
  h.run(second);
  h.run(sameName);
  gScriptProfiler.frameMark();
  gScriptProfiler.enterExtension("mark");
  gScriptProfiler.stop();

  BitReader r = open(gScriptProfiler.fileName, 1000);
  // First run: the name, then enter with id 0; the clock did not move
  // between enter and leave.
  EXPECT_EQ(r.bits(2), 3u);
  EXPECT_EQ(r.text(), "Script [2] yot_console_command_received");
  EXPECT_EQ(r.bits(2), 2u);  // 0 then 1, read least significant first
  EXPECT_EQ(r.number(), 0u);
  EXPECT_EQ(r.delta(), 1100);  // the first delta of a stream is the time itself
  EXPECT_EQ(r.bits(2), 0u);
  EXPECT_EQ(r.delta(), 0);
  // Second run: no name; the time went back 50.
  EXPECT_EQ(r.bits(2), 2u);
  EXPECT_EQ(r.number(), 0u);
  EXPECT_EQ(r.delta(), -50);
  EXPECT_EQ(r.bits(2), 0u);
  EXPECT_EQ(r.delta(), 0);
  // A new name gets id 1.
  EXPECT_EQ(r.bits(2), 3u);
  EXPECT_EQ(r.text(), "Script [3] other");
  EXPECT_EQ(r.bits(2), 2u);
  EXPECT_EQ(r.number(), 1u);
  EXPECT_EQ(r.delta(), 950);
  EXPECT_EQ(r.bits(2), 0u);
  EXPECT_EQ(r.delta(), 0);
  // Another block of an already known name reuses its id.
  EXPECT_EQ(r.bits(2), 2u);
  EXPECT_EQ(r.number(), 0u);
  EXPECT_EQ(r.delta(), 0);
  EXPECT_EQ(r.bits(2), 0u);
  EXPECT_EQ(r.delta(), 0);
  // Frame mark 1 0 0; named mark: its name, then 1 0 1 and id 2.
  EXPECT_EQ(r.bits(3), 1u);
  EXPECT_EQ(r.delta(), 0);
  EXPECT_EQ(r.bits(2), 3u);
  EXPECT_EQ(r.text(), "mark");
  EXPECT_EQ(r.bits(3), 5u);
  EXPECT_EQ(r.number(), 2u);
  EXPECT_EQ(r.delta(), 0);
  // Padding to the word, then the footer with the bit count before it.
  const size_t recordEnd = r.position();
  while (r.position() % 32 != 0) EXPECT_EQ(r.bits(1), 0u);
  EXPECT_EQ(r.word64(), 2000u);
  EXPECT_EQ(r.word64(), recordEnd);
  EXPECT_EQ(r.bits(32), 0xDEADCAFEu);
  EXPECT_EQ(r.position(), r.size());
}

// A mark's name is kept as the file has it, its first 4095 bytes: two long
// names alike there are one name. The names are on the script memory
// account until the profile stops; past the budget a new name's mark is
// refused and writes nothing, a known one's is written.
TEST_F(ProfilerTest, MarkNamesAreKeptCutAndOnTheScriptMemoryAccount) {
  ASSERT_TRUE(gScriptProfiler.start("M", false));
  const std::string head(4095, 'n');
  const std::string first = head + "first tail";
  const std::string second = head + "second tail";
  const std::string refused(2000, 'r');
  settleScriptMemoryCredit();
  const size_t before = scriptMemoryInUse();
  {
    // The marks a script makes.
    const ScriptMemoryScope script;
    EXPECT_TRUE(gScriptProfiler.enterExtension(first));
    EXPECT_TRUE(gScriptProfiler.enterExtension(second));
    settleScriptMemoryCredit();
    EXPECT_GE(scriptMemoryInUse() - before, head.size());
    EXPECT_LT(scriptMemoryInUse() - before, 2 * head.size());
    setScriptMemoryBudget(scriptMemoryInUse() + kHostMemoryReserve + 1000);
    EXPECT_FALSE(gScriptProfiler.enterExtension(refused));
    EXPECT_TRUE(gScriptProfiler.enterExtension(head));
    setScriptMemoryBudget(kScriptMemoryBudget);
  }
  gScriptProfiler.stop();
  settleScriptMemoryCredit();
  // The names go; the table keeps its buckets for the next profile.
  EXPECT_LT(scriptMemoryInUse() - before, size_t{1024});

  BitReader r = open(gScriptProfiler.fileName, 1000);
  EXPECT_EQ(r.bits(2), 3u);
  EXPECT_EQ(r.text(), head);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.bits(3), 5u) << i;
    EXPECT_EQ(r.number(), 0u) << i;
    EXPECT_EQ(r.delta(), i == 0 ? 1000 : 0) << i;
  }
  const size_t recordEnd = r.position();
  while (r.position() % 32 != 0) EXPECT_EQ(r.bits(1), 0u);
  r.word64();
  EXPECT_EQ(r.word64(), recordEnd);
}

TEST_F(ProfilerTest, FiveBitsAtStopArePaddedAndNotCounted) {
  sNow = 0;
  ASSERT_TRUE(gScriptProfiler.start("M", false));
  // With the clock standing still a leave record is 0 0 | 0 | 1111 (7 bits)
  // and a frame mark 1 0 0 | 0 | 1111 (8 bits): 3 * 7 + 2 * 8 = 37 bits,
  // one word and 5 bits.
  for (int i = 0; i < 3; ++i) gScriptProfiler.leave(1);
  for (int i = 0; i < 2; ++i) gScriptProfiler.frameMark();
  gScriptProfiler.stop();
  BitReader r = open(gScriptProfiler.fileName, 0);
  const size_t start = r.position();
  r.bits(32);
  r.bits(5);
  const size_t recordEnd = r.position();
  EXPECT_EQ(r.bits(27), 0u);
  EXPECT_EQ(r.position() % 32, 0u);
  EXPECT_EQ(r.word64(), 0u);
  EXPECT_EQ(r.word64(), recordEnd);
  EXPECT_EQ(recordEnd - start, 37u);
  EXPECT_EQ(r.bits(32), 0xDEADCAFEu);
  EXPECT_EQ(r.position(), r.size());
}

TEST_F(ProfilerTest, FlushesAtTheIntervalOnlyAfterAnOutermostBlock) {
  struct Case {
    int64_t interval;
    int32_t depth;
    int64_t secondsLater;
    bool onDisk;
  };
  const Case cases[] = {
      {0, 0, 100, false}, {2, 0, 1, false}, {2, 0, 2, true}, {2, 1, 5, false},
  };
  for (const Case& c : cases) {
    sNow = 1000;
    gScriptProfiler.flushInterval = c.interval;
    ASSERT_TRUE(gScriptProfiler.start("F", false));
    const std::string path = dir_.path() + "/" + gScriptProfiler.fileName;
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    sNow += c.secondsLater * 1000000000;
    gScriptProfiler.leave(c.depth);
    EXPECT_EQ(std::filesystem::file_size(path) > 0, c.onDisk)
        << c.interval << " " << c.depth << " " << c.secondsLater;
    gScriptProfiler.stop();
    EXPECT_GT(std::filesystem::file_size(path), 36u);
  }
}

TEST_F(ProfilerTest, StartsInOneSecondGetNumberedNames) {
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(gScriptProfiler.start("Heartland", false));
    EXPECT_TRUE(gScriptProfiler.start("Heartland", false));  // already on: nothing
    names.push_back(gScriptProfiler.fileName);
    gScriptProfiler.stop();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Heartland-09.03.26-14.05.07.yotprfb",
                                             "Heartland-09.03.26-14.05.07-1.yotprfb",
                                             "Heartland-09.03.26-14.05.07-2.yotprfb"}));
  for (const std::string& n : names) {
    EXPECT_EQ(fileBytes(dir_.path() + "/" + n).size(), 56u) << n;
  }
}

TEST_F(ProfilerTest, AFileThatCannotBeOpenedLeavesItOff) {
  EXPECT_FALSE(gScriptProfiler.start("no such folder/M", false));
  EXPECT_FALSE(gScriptProfiler.enabled);
  EXPECT_NE(h.log().find("Profiling: failed to open file no such folder/M-09.03.26-14.05.07.yotprfb"),
            std::string::npos);
  StatementBlock b = h.parse("0", "Script [0] x");
  h.run(b);
  gScriptProfiler.stop();
  EXPECT_EQ(h.log().find("Profiling: stopped"), std::string::npos);
}

}  // namespace
