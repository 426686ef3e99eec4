// Factions: the colour's alpha, one relation per faction, rank titles, the
// display name and the savegame form.
#include <gtest/gtest.h>

#include <cstdio>

#include "base/stream.h"
#include "module/faction.h"
#include "module/record_fixture.h"

namespace {

using record_test::RecordTest;

// Module text and binary savegames are turned into factions here, and the results are compared
// field by field. The text loader fills a vector from a file written into the fixture's module
// folder, and its fatal errors are caught as text. The binary test saves a faction, checks the raw
// bytes at fixed offsets and loads them into a fresh object. Both forms depend on the number of
// factions: it sets how many relations each one has, and neither form stores that length beside
// the relations.
class FactionTest : public RecordTest {};

TEST_F(FactionTest, ReadsEveryFieldWithOpaqueColours) {
  // The 3 in the header also sets the length of the relation list in each row. For fac_a this
  // gives flags 5, a colour, the relations 1.0, 0.5 and -0.5, and then a rank count of 0.
  module_.write("factions.txt",
                "factionsfile version 1\n3\n"
                "fac_a Valley_Folk 5 12105983 1.0 0.5 -0.5 0\n"
                "fac_b B 0 4291846154 0.1 1.0 -0.2 2 Wanderer Guide_One\n"
                "fac_c C 0 0 -0.5 -0.2 1.0 1 Raider\n");
  std::vector<Faction> factions;
  loadFactions(factions);
  ASSERT_EQ(factions.size(), 3u);
  EXPECT_EQ(factions[0].id, "fac_a");
  EXPECT_EQ(factions[0].name, "Valley Folk");
  EXPECT_EQ(factions[0].flags, 5u);
  // 0x00B8B8FF with alpha 0 is stored opaque with the same colour.
  EXPECT_EQ(factions[0].color(), 0xFFB8B8FFu);
  // 4291846154 is 0xFFD0600A, already opaque, so it stays as it was. The colour 0 of the third row
  // becomes opaque black.
  EXPECT_EQ(factions[1].color(), 0xFFD0600Au);
  EXPECT_EQ(factions[2].color(), 0xFF000000u);
  for (const Faction& faction : factions) EXPECT_EQ(faction.relations.size(), 3u);
  EXPECT_FLOAT_EQ(factions[0].relations[2], -0.5f);
  EXPECT_FLOAT_EQ(factions[1].relations[1], 1.0f);
  ASSERT_EQ(factions[1].rankCount, 2);
  // Rank titles keep their underscores, unlike the faction name above, where Valley_Folk became
  // "Valley Folk".
  EXPECT_EQ(factions[1].ranks[1], "Guide_One");
  EXPECT_EQ(factions[0].rankCount, 0);

  factions[0].setColor(0x00123456u);
  EXPECT_EQ(factions[0].color(), 0xFF123456u);
  EXPECT_EQ(factions[0].displayName(), "Valley Folk");
  // Renaming changes what displayName returns and also sets customName, which nothing else in this
  // test touches.
  factions[0].rename(EngineString("The Folk"));
  EXPECT_EQ(factions[0].displayName(), "The Folk");
  EXPECT_EQ(factions[0].customName, 1);
}

TEST_F(FactionTest, SaveThenLoadGivesTheSameFaction) {
  Faction saved;
  saved.name.assignCString("Hill Raiders");
  saved.customName = 1;
  saved.setColor(0x00336699u);
  saved.relations = {0.25f, -1.0f};
  saved.slots.resize(4);
  saved.slots.set(3, -77);
  saved.notes.setNote(2, EngineString("seen"), 12);
  saved.notes.sharedValue = 9;

  const std::string path = module_.path("faction.bin");
  BinaryWriter out;
  ASSERT_TRUE(out.open(EngineString(path.c_str())));
  saved.save(out, 2);
  ASSERT_TRUE(out.flush());
  out.close();

  // slots: u32 4, four i64; relations; name; bool; colour; the 0 word.
  const std::string bytes = readFile(path);
  // The substr calls below need the 44 bytes of the slot count, the slots and the relations, so a
  // short file has to end the test here.
  ASSERT_GE(bytes.size(), 4u + 32u + 8u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x04\x00\x00\x00", 4));
  // Slot 3 starts at 4 + 3 * 8 = 28, and the low byte of -77 is 0xB3. The relations follow at 36
  // without a count of their own, as the floats 0.25 and -1, so the loader has to be told their
  // number, the 2 passed to load.
  EXPECT_EQ(bytes.substr(28, 8), std::string("\xB3\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8));
  EXPECT_EQ(bytes.substr(36, 8), std::string("\x00\x00\x80\x3E\x00\x00\x80\xBF", 8));

  Faction loaded;
  BinaryReader in;
  ASSERT_TRUE(in.open(EngineString(path.c_str())));
  loaded.load(in, 2);
  EXPECT_TRUE(in.isOk());
  EXPECT_EQ(loaded.name, "Hill Raiders");
  EXPECT_EQ(loaded.customName, 1);
  EXPECT_EQ(loaded.color(), 0xFF336699u);
  EXPECT_EQ(loaded.relations, saved.relations);
  EXPECT_EQ(loaded.slots.size(), 4);
  EXPECT_EQ(loaded.slots.get(3), -77);
  EXPECT_EQ(loaded.notes.note(2).text, "seen");
  EXPECT_EQ(loaded.notes.note(2).value, 12);
  EXPECT_EQ(loaded.notes.sharedValue, 9);
}

TEST_F(FactionTest, RelationsTheFileCannotHoldAreRefusedFirst) {
  // 1000 factions need a million relation tokens.
  module_.write("factions.txt", "factionsfile version 1\n1000\n" + std::string(20000, 'x') + "\n");
  std::vector<Faction> factions;
  EXPECT_EQ(record_test::fatalTextOf([&] { loadFactions(factions); }),
            "ERROR: Unexpected End of File while reading file: " + module_.path("factions.txt"));
  module_.write("factions.txt", "factionsfile version 1\n1\nfac_a A 0 0 1.0 -2\n");
  // The single faction takes one relation, 1.0, so the -2 after it is read as the rank count and
  // refused as a negative count.
  EXPECT_EQ(record_test::fatalTextOf([&] { loadFactions(factions); }),
            "ERROR: Invalid record count -2 in file: " + module_.path("factions.txt"));
}

}  // namespace
