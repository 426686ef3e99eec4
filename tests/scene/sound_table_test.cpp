// The sound table: reading sounds.txt of both versions, the fixed sound
// names mapped to module sounds, their hearing ranges, and damaged files.
#include "scene/sound_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/stream.h"
#include "scene/resource_fixture.h"
#include "settings/config.h"
#include "support/temp_dir.h"

namespace {

// Loads small sound files into process-wide tables and checks those tables, the lookups by name
// and the hearing ranges. A test that needs a table passes a body and a version to load(), then
// inspects the globals it filled. Because the tables and the crossbow switch outlive a single
// test, the fixture clears the tables before and after each one and puts the switch back. Tests
// that load more than once depend on a later load replacing the earlier contents.
class SoundTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedCrossbow_ = bUseCrossbowAsFirearm;
    bUseCrossbowAsFirearm = false;
    resetSoundTable();
  }
  void TearDown() override {
    bUseCrossbowAsFirearm = savedCrossbow_;
    resetSoundTable();
  }
  // Writes the file's body (what follows its header) and loads it.
  void load(const std::string& body, int32_t version) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the reader opens the same path.
    std::ofstream(path(), std::ios::binary) << body;
    TextReader reader;
    // A failed ASSERT here returns from load() only; the calling test carries on.
    ASSERT_TRUE(reader.open(path().c_str()));
    loadSounds(reader, version);
  }
  std::string path() const { return dir_.path() + "/sounds.txt"; }

  TempDir dir_;
  bool savedCrossbow_ = false;
};

// In version 3 the tail of snd_extra, "2 1 9 0 4294967295", means two variants, sample 1 with
// value 9 and sample 0 with value 4294967295. In version 2 the same sound ends "2 1 0", which is
// just the samples 1 and 0. Mixing up the layouts would shift every token that follows.
TEST_F(SoundTableTest, VersionThreeReadsAValuePerVariantAndVersionTwoDoesNot) {
  struct Case {
    int32_t version;
    const char* body;
  };
  // The same two sounds: in version 2 every variant is one token (the
  // sample index), in version 3 a sample index and a value.
  const Case cases[] = {
      {2, "2 a.wav 5 b.wav 0\n2 snd_click 3 1 0 snd_extra 1048576 2 1 0\n"},
      {3, "2 a.wav 5 b.wav 0\n2 snd_click 3 1 0 77 snd_extra 1048576 2 1 9 0 4294967295\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    load(c.body, c.version);
    // The sizes are asserted, not just expected, since the next lines index into the tables.
    ASSERT_EQ(gSoundSamples.size(), 2u);
    EXPECT_EQ(gSoundSamples[0].name, "a.wav");
    EXPECT_EQ(gSoundSamples[0].flags, 5u);
    EXPECT_EQ(gSoundSamples[1].name, "b.wav");
    ASSERT_EQ(soundCount(), 2);
    const SoundRecord& click = gSounds[0];
    EXPECT_EQ(click.name, "snd_click");
    EXPECT_EQ(click.flags, 3u);
    EXPECT_EQ(click.variantCount, 1);
    EXPECT_EQ(click.sampleIndices, std::vector<int32_t>({0}));
    const SoundRecord& extra = gSounds[1];
    EXPECT_EQ(extra.flags, 1u << 20);
    EXPECT_EQ(extra.variantCount, 2);
    EXPECT_EQ(extra.sampleIndices, std::vector<int32_t>({1, 0}));
    if (c.version >= 3) {
      EXPECT_EQ(click.variantValues, std::vector<uint32_t>({77}));
      // 4294967295 is the largest 32-bit unsigned number, so the value has to be read as unsigned.
      EXPECT_EQ(extra.variantValues, std::vector<uint32_t>({9, 4294967295u}));
    } else {
      EXPECT_TRUE(extra.variantValues.empty());
    }
    EXPECT_EQ(gEngineSoundIndex[0], 0);
    EXPECT_EQ(findSoundId("snd_extra"), 1);
  }
}

// The sounds get ids 0 to 4 in file order. snd_click stands at 2 and 3, and the lower id wins.
// Neither snd_gong_x nor SND_GONG counts as snd_gong, so a longer name or other letter case is no
// match and that entry stays -1.
TEST_F(SoundTableTest, FixedNamesMapToTheFirstSoundOfExactlyThatName) {
  CapturedLog log;
  load("0\n5 snd_gong_x 0 0 SND_GONG 0 0 snd_click 0 0 snd_click 0 0 snd_footstep_wood 0 0\n", 3);
  // engineSoundIndexOf() gives -1 for a name outside the fixed list, which this cast would turn
  // into a huge index, so only fixed names may be used here.
  EXPECT_EQ(gEngineSoundIndex[static_cast<size_t>(engineSoundIndexOf("snd_click"))], 2);
  EXPECT_EQ(gEngineSoundIndex[static_cast<size_t>(engineSoundIndexOf("snd_footstep_wood"))], 4);
  EXPECT_EQ(gEngineSoundIndex[static_cast<size_t>(engineSoundIndexOf("snd_gong"))], -1);
  EXPECT_EQ(log.count("Unable to map sound snd_gong\n"), 1);
  EXPECT_EQ(log.count("Unable to map sound snd_click"), 0);
  // Every other fixed name is missing too: 130 names, 2 found.
  EXPECT_EQ(log.count("Unable to map sound "), 128);
  EXPECT_EQ(findSoundId("snd_click"), 2);
  EXPECT_EQ(findSoundId("snd_gong"), -1);
  EXPECT_EQ(findSoundId(""), -1);
}

// The position of a name is its index in the engine tables, so inserting or moving a name shifts
// the ones after it. Index 129 is the last of the 130 names.
TEST_F(SoundTableTest, FixedNamesKeepTheirOrder) {
  const std::pair<const char*, int32_t> cases[] = {
      {"snd_click", 0},           {"snd_gong", 1},
      {"snd_sword_swing", 14},    {"snd_release_crossbow", 38},
      {"snd_arrow_hit_body", 100}, {"snd_player_hit_by_arrow", 102},
      {"snd_release_crossbow_far", 127}, {"snd_bullet_hit_body", 128},
      {"snd_player_hit_by_bullet", 129}, {"snd_unknown", -1},
  };
  for (const auto& [name, index] : cases) EXPECT_EQ(engineSoundIndexOf(name), index) << name;
}

// Only three of the listed sounds change with the switch, for example snd_release_crossbow from 30
// to 300. The arrow sounds keep their own ranges either way, and the rest stay at 30.
TEST_F(SoundTableTest, RangesFollowTheCrossbowSetting) {
  struct Case {
    const char* name;
    float plain;
    float crossbowAsFirearm;
  };
  const Case cases[] = {
      {"snd_release_crossbow", 30.0f, 300.0f},
      {"snd_release_crossbow_far", 30.0f, 200.0f},
      {"snd_bullet_hit_body", 30.0f, 70.0f},
      {"snd_arrow_hit_body", 70.0f, 70.0f},
      {"snd_player_hit_by_arrow", 100000.0f, 100000.0f},
      {"snd_release_crossbow_medium", 30.0f, 30.0f},
      {"snd_click", 30.0f, 30.0f},
  };
  for (bool crossbow : {false, true}) {
    resetSoundTable();
    bUseCrossbowAsFirearm = crossbow;
    // The switch is set before the load and the ranges are read after it. The file holds no
    // samples and no sounds, so a range does not depend on the module having that sound.
    load("0 0\n", 3);
    for (const Case& c : cases) {
      EXPECT_EQ(gEngineSoundRange[static_cast<size_t>(engineSoundIndexOf(c.name))],
                crossbow ? c.crossbowAsFirearm : c.plain)
          << c.name << " crossbow " << crossbow;
    }
  }
}

// After the first load snd_gong is sound 0 and snd_click is sound 1. The second file has only
// snd_click, so its entry must move to 0 and the entry of snd_gong must fall back to -1 instead of
// keeping the old id.
TEST_F(SoundTableTest, ALoadReplacesTheTables) {
  load("1 a.wav 0\n2 snd_gong 0 0 snd_click 0 0\n", 3);
  load("0\n1 snd_click 0 0\n", 3);
  EXPECT_TRUE(gSoundSamples.empty());
  ASSERT_EQ(soundCount(), 1);
  EXPECT_EQ(gEngineSoundIndex[0], 0);
  EXPECT_EQ(gEngineSoundIndex[1], -1);
}

using SoundTableDeathTest = SoundTableTest;

TEST_F(SoundTableDeathTest, DamagedFilesAreFatalNamingTheFile) {
  const std::string eof = "ERROR: Unexpected End of File while reading file: " + path();
  const std::string whole = "2 a.wav 1 b.wav 2\n2 snd_a 0 2 0 7 1 8 snd_b 0 1 1 9\n";
  // Cut after each token: every cut ends with the reader's end-of-file
  // error, before anything past the file is read.
  std::vector<std::string> cuts;
  for (size_t at = 0; at < whole.size(); ++at) {
    if (whole[at] == ' ' || whole[at] == '\n') cuts.push_back(whole.substr(0, at));
  }
  cuts.pop_back();  // the whole file
  // The text has 18 tokens, each followed by one space or newline, which gives 18 cuts; dropping
  // the last leaves 17.
  ASSERT_EQ(cuts.size(), 17u);
  for (const std::string& cut : cuts) {
    // The load runs in a child process that is expected to die, so the tables of this process stay
    // untouched.
    EXPECT_DEATH(load(cut, 3), eof) << cut;
  }
  struct Case {
    const char* body;
    std::string message;
  };
  // The count -1 is tried in turn as the number of samples, of sounds and of variants, and
  // 2147483647 likewise. The huge counts must end in the end-of-file error, not in a failure to
  // reserve that much memory.
  const Case cases[] = {
      {"-1\n0\n", "Invalid record count -1 in file: " + path()},
      {"0\n-1\n", "Invalid record count -1 in file: " + path()},
      {"0\n1 snd_a 0 -1\n", "Invalid record count -1 in file: " + path()},
      {"2147483647 a.wav 0\n0\n", eof},
      {"0\n2147483647 snd_a 0 0\n", eof},
      {"0\n1 snd_a 0 2147483647 0 0\n", eof},
      // Version 3 needs two tokens per variant: three tokens cannot hold two.
      {"0\n1 snd_a 0 2 0 0 0\n", eof},
  };
  for (const Case& c : cases) EXPECT_DEATH(load(c.body, 3), c.message) << c.body;
  // A version-2 file holds the same three tokens as three variants.
  load("0\n1 snd_a 0 3 0 0 0\n", 2);
  EXPECT_EQ(gSounds[0].variantCount, 3);
}

// The name is 1048576 characters long and serves as both sample and sound name. Reading the flags
// 4 right after it shows that the reader stopped exactly at its end.
TEST_F(SoundTableTest, AHugeNameIsReadWhole) {
  const std::string name(1 << 20, 'n');
  load("1 " + name + " 4\n1 " + name + " 0 1 0 0\n", 3);
  ASSERT_EQ(soundCount(), 1);
  EXPECT_EQ(gSounds[0].name.length(), 1 << 20);
  EXPECT_EQ(gSoundSamples[0].flags, 4u);
  EXPECT_EQ(findSoundId(name), 0);
}

}  // namespace
