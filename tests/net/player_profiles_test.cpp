// profiles.dat: files of every layout written byte by byte here, read back
// field by field; the index rule; damaged files refused with the reader's
// warning and nothing allocated for counts the file cannot hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/engine_string.h"
#include "base/logger.h"
#include "net/player_profiles.h"
#include "support/temp_home.h"

namespace {

// Little-endian values and binary-stream strings, as the file holds them.
struct ProfileBytes {
  // Grows in call order. Tests also splice one builder's bytes into another's or pad them with
  // resize, so the field stays public and carries no length or terminator of its own.
  std::string bytes;
  // The cast to unsigned comes before the shift, so a negative value goes out as its two's
  // complement bytes: -7 becomes F9 FF FF FF. Returning the builder lets a test chain the fields
  // in file order.
  ProfileBytes& i32(int32_t v) {
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>(static_cast<uint32_t>(v) >> (8 * k)));
    return *this;
  }
  ProfileBytes& u64(uint64_t v) {
    for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<char>(v >> (8 * k)));
    return *this;
  }
  // A 32-bit byte count, then the characters without a terminator: "Ada" is 03 00 00 00 41 64 61,
  // and an empty text is four zero bytes.
  ProfileBytes& str(const std::string& text) {
    i32(static_cast<int32_t>(text.size()));
    bytes += text;
    return *this;
  }
  // Four consecutive 64-bit words counting up from the given one, so a word read from the wrong
  // place shows: faces(0x200) ends in 0x203.
  ProfileBytes& faces(uint64_t first) {
    for (uint64_t k = 0; k < 4; ++k) u64(first + k);
    return *this;
  }
};

// Gives each test a temporary folder that holds both the profiles file and the engine log, so that
// a test can check what was read and whether the reader warned.
class PlayerProfiles : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    logPath_ = dir_.path() + "/engine_log.txt";
    gLog.open(EngineString(logPath_.c_str()), false, true, false);
  }
  void TearDown() override {
    gLog.close();
    TempHomeTest::TearDown();
  }
  // The unnamed stream is destroyed at the end of its statement, which flushes and closes the file
  // before the reader opens it. Opening truncates, so a loop can call this again without bytes of
  // the case before, and the list starts fresh as well.
  ProfileList read(const std::string& bytes) {
    const std::string path = dir_.path() + "/profiles.dat";
    std::ofstream(path, std::ios::binary) << bytes;
    ProfileList list;
    readProfilesFile(EngineString(path.c_str()), list);
    return list;
  }
  std::string log() const {
    std::ifstream in(logPath_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string logPath_;
};

TEST_F(PlayerProfiles, VersionOneReadsNamesAndFaceKeysOnly) {
  ProfileBytes file;
  // The header is version, current index, profile count: here version 1, index 1, two profiles.
  file.i32(1).i32(1).i32(2);
  file.str("Ada").faces(0x100);
  file.str("Bo").faces(0x200);
  const ProfileList list = read(file.bytes);
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(list.currentIndex, 1);
  EXPECT_EQ(list.profiles[0].name.str(), "Ada");
  EXPECT_EQ(list.profiles[1].name.str(), "Bo");
  // Version 1 stores neither skin, banner nor entries, so these must come out as the defaults. The
  // banner's default is -1, not 0.
  for (const PlayerProfile& p : list.profiles) {
    EXPECT_EQ(p.skin, 0);
    EXPECT_EQ(p.banner, -1);
    EXPECT_TRUE(p.entries.empty());
  }
  EXPECT_EQ(list.profiles[1].faceKeys.words[0], 0x200u);
  EXPECT_EQ(list.profiles[1].faceKeys.words[3], 0x203u);
  EXPECT_EQ(log().find("Invalid profiles file"), std::string::npos);
}

TEST_F(PlayerProfiles, VersionTenReadsEveryFieldAndDropsWhatItShould) {
  ProfileBytes entry;
  // An entry is a name, three numbers, a 64-bit value, a fourth number, four texts, four values, a
  // pair, two last numbers and a counted list. Distinct numbers make a shifted read visible.
  entry.str("kept").i32(1).i32(2).i32(3).u64(0xDEAD).i32(4);
  entry.str("t0").str("t1").str("t2").str("t3");
  entry.i32(5).i32(6).i32(7).i32(8).i32(9).i32(10).i32(11).i32(12);
  entry.i32(3).i32(100).i32(200).i32(300);
  // The same layout filled with zeros and empty texts; the ninth zero of the last row is the count
  // of an empty list.
  ProfileBytes dropped;
  dropped.str("gone").i32(0).i32(0).i32(0).u64(0).i32(0);
  dropped.str("").str("").str("").str("");
  dropped.i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0);

  ProfileBytes file;
  file.i32(10).i32(0).i32(1);
  file.str("Cy").i32(7).i32(3).faces(0x10);
  file.i32(1).bytes += entry.bytes;
  // 41 is value A, followed by a count of one and an entry that must not reach the profile. The
  // reader still has to consume it whole, or value B would not come out as 42.
  file.i32(41).i32(1).bytes += dropped.bytes;
  // The -1 and -2 stand between values C and D and between D and E. They are read past and not
  // kept, which is why the expected values run from 41 to 47 without them.
  file.i32(42).i32(43).i32(-1).i32(44).i32(-2).i32(45).i32(46).i32(47);
  const ProfileList list = read(file.bytes);
  ASSERT_EQ(list.count(), 1);
  const PlayerProfile& p = list.profiles[0];
  EXPECT_EQ(p.name.str(), "Cy");
  EXPECT_EQ(p.skin, 7);
  EXPECT_EQ(p.banner, 3);
  EXPECT_EQ(p.faceKeys.words[2], 0x12u);
  const int32_t values[] = {p.valueA, p.valueB, p.valueC, p.valueD, p.valueE, p.valueF, p.valueG};
  EXPECT_EQ(std::vector<int32_t>(std::begin(values), std::end(values)),
            (std::vector<int32_t>{41, 42, 43, 44, 45, 46, 47}));
  ASSERT_EQ(p.entries.size(), 1u);
  const ProfileEntry& e = p.entries[0];
  EXPECT_EQ(e.name.str(), "kept");
  EXPECT_EQ(std::vector<int32_t>(std::begin(e.first), std::end(e.first)),
            (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(e.fourth, 4);
  EXPECT_EQ(e.texts[3].str(), "t3");
  EXPECT_EQ(std::vector<int32_t>(std::begin(e.values), std::end(e.values)),
            (std::vector<int32_t>{5, 6, 7, 8}));
  EXPECT_EQ(e.pair[1], 10);
  EXPECT_EQ(e.last[0], 11);
  EXPECT_EQ(e.last[1], 12);
  EXPECT_EQ(e.list, (std::vector<int32_t>{100, 200, 300}));
}

TEST_F(PlayerProfiles, VersionFourEntriesHaveTheirListButNoLaterFields) {
  ProfileBytes file;
  file.i32(4).i32(0).i32(1);
  // Version 4 has no skin and banner between the name and the face keys, unlike the version 10
  // file above.
  file.str("Di").faces(0);
  file.i32(1);
  file.str("e").i32(1).i32(2).i32(3).i32(4).str("").str("").str("").str("");
  // The list count 1 and its item 99 follow the four values directly. A reader that expected the
  // pair here would take 1 and 99 for it, so pair[0] staying 0 tells the layouts apart.
  file.i32(5).i32(6).i32(7).i32(8).i32(1).i32(99);
  file.i32(8).i32(0);  // value A, no dropped entries
  const ProfileList list = read(file.bytes);
  ASSERT_EQ(list.count(), 1);
  const ProfileEntry& e = list.profiles[0].entries.at(0);
  EXPECT_EQ(e.values[3], 8);
  EXPECT_EQ(e.pair[0], 0);
  EXPECT_EQ(e.list, std::vector<int32_t>{99});
  EXPECT_EQ(list.profiles[0].valueA, 8);
}

TEST_F(PlayerProfiles, TheIndexRule) {
  struct ProfileIndexCase {
    int32_t version;
    int32_t stored;
    int32_t profiles;
    int32_t index;
    int32_t count;
  };
  // A stored index outside 0 to count - 1 becomes 0, or -1 when there are no profiles: index 2 of
  // two profiles is one past the end and gives 0. Versions 11 and 12 yield no profiles, whatever
  // count they declare.
  const ProfileIndexCase cases[] = {
      {1, 5, 2, 0, 2},   {1, 2, 2, 0, 2},   {1, -3, 2, 0, 2}, {1, 1, 2, 1, 2},
      {1, 0, 0, -1, 0},  {11, 0, 2, -1, 0}, {12, 1, 1, -1, 0},
  };
  for (const ProfileIndexCase& c : cases) {
    ProfileBytes file;
    file.i32(c.version).i32(c.stored).i32(c.profiles);
    for (int32_t i = 0; i < c.profiles; ++i) file.str("P").faces(0);
    const ProfileList list = read(file.bytes);
    EXPECT_EQ(list.currentIndex, c.index) << c.version << " " << c.stored;
    EXPECT_EQ(list.count(), c.count) << c.version << " " << c.stored;
  }
}

TEST_F(PlayerProfiles, DamagedFilesGiveNoProfilesAndTheWarning) {
  struct DamagedProfilesCase {
    const char* what;
    std::string bytes;
  };
  ProfileBytes huge;
  // After the 12 header bytes only 28 bytes of filler remain for the 2^31 - 1 profiles declared.
  huge.i32(1).i32(0).i32(0x7FFFFFFF);
  huge.bytes.resize(40, 'x');
  ProfileBytes negative;
  negative.i32(1).i32(0).i32(-1);
  ProfileBytes shortFace;
  shortFace.i32(1).i32(0).i32(1).str("A").u64(1);
  ProfileBytes longName;
  // The name claims 1000 bytes while just the 32 bytes of the face keys follow.
  longName.i32(1).i32(0).i32(1).i32(1000).faces(0);
  ProfileBytes entries;
  entries.i32(2).i32(0).i32(1).str("A").faces(0).i32(0x40000000);
  ProfileBytes list;
  list.i32(4).i32(0).i32(1).str("A").faces(0).i32(1);
  list.str("e").i32(1).i32(2).i32(3).i32(4).str("").str("").str("").str("");
  // 0x20000000 items of four bytes are 2^31 bytes, one more than a signed 32-bit size can hold, so
  // a size check done in 32 bits would go wrong here.
  list.i32(5).i32(6).i32(7).i32(8).i32(0x20000000);
  ProfileBytes dropped;
  dropped.i32(3).i32(0).i32(1).str("A").faces(0).i32(0).i32(1).i32(-7);
  // The last two rows pass an explicit length because their bytes contain zeros, at which a plain
  // C string would end.
  const DamagedProfilesCase cases[] = {
      {"a count of 2^31 - 1 in 40 bytes", huge.bytes},
      {"a negative count", negative.bytes},
      {"face keys cut short", shortFace.bytes},
      {"a name longer than the file", longName.bytes},
      {"an entry count past the end", entries.bytes},
      {"an entry list past the end", list.bytes},
      {"dropped entries past the end", dropped.bytes},
      {"no index", std::string("\x01\x00\x00\x00", 4)},
      {"half a version", std::string("\x01\x00", 2)},
  };
  for (const DamagedProfilesCase& c : cases) {
    const ProfileList read_ = read(c.bytes);
    EXPECT_EQ(read_.count(), 0) << c.what;
    EXPECT_EQ(read_.currentIndex, -1) << c.what;
  }
  // The log collects over the whole loop, so one warning per damaged file adds up to the number of
  // rows. Searching on from at + 1 keeps a match from being counted twice.
  size_t warnings = 0;
  const std::string text = log();
  for (size_t at = text.find("WARNING: Invalid profiles file "); at != std::string::npos;
       at = text.find("WARNING: Invalid profiles file ", at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, std::size(cases));
}

TEST_F(PlayerProfiles, ReadFromTheApplicationDataFolder) {
  // readProfiles fills a global list, so the test empties it before and after to stay independent
  // of other tests.
  gProfileList = ProfileList();
  readProfiles();  // no file yet
  EXPECT_EQ(gProfileList.count(), 0);
  EXPECT_EQ(gProfileList.currentIndex, -1);

  ProfileBytes file;
  // Version 7 already has skin and banner between name and face keys; the banner 5 is what the
  // check below looks for.
  file.i32(7).i32(0).i32(1).str("Ed").i32(2).i32(5).faces(0).i32(0).i32(0).i32(0);
  std::ofstream(dir_.path() + "/config/Quellmark Tolvark YOT2/profiles.dat", std::ios::binary)
      << file.bytes;
  readProfiles();
  ASSERT_EQ(gProfileList.count(), 1);
  EXPECT_EQ(gProfileList.current().banner, 5);
  gProfileList = ProfileList();
}

}  // namespace
