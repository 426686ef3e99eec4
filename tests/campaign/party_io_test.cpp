#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <initializer_list>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>

#include "base/byte_stream.h"
#include "base/pool_id.h"
#include "base/random.h"
#include "base/stream.h"
#include "campaign/campaign_fixture.h"
#include "campaign/party.h"
#include "module/module_fixture.h"
#include "platform/process.h"

using namespace campaign_test;

namespace {

class PartyIoTest : public CampaignTest {
 protected:
  // Writes the bytes to a file and opens a reader on it.
  void openBytes(const std::string& bytes) {
    module_.write("p.bin", bytes);
    ASSERT_TRUE(reader_.open(EngineString(module_.path("p.bin").c_str())));
  }
  static std::string written(const Party& p) {
    BinaryWriter w;
    p.write(w);
    return std::string(w.buffer().data(), static_cast<size_t>(w.buffer().length()));
  }

  ModuleFolder module_;
  BinaryReader reader_;
};

// Little-endian pieces of a hand-written record.
std::string i32(int32_t v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}
std::string f32(float v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}
std::string i64(int64_t v) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &v, 8);
  return s;
}
std::string str(const std::string& t) { return i32(static_cast<int32_t>(t.size())) + t; }
std::string b(bool v) { return std::string(1, v ? '\1' : '\0'); }

// Items 1-5 of a party.
std::string front(const std::string& name = "Ulf", int64_t flags = 0x1200) {
  return str("p_ulf") + str(name) + i64(flags) + i32(11) + i32(2) + i32(1) + i32(0x35) + i32(2) + i32(7) + i32(3) +
         i32(4) + f32(1.5f) + f32(2.5f) + f32(3.5f) + f32(4.5f) + f32(10.0f) + f32(20.0f) + f32(0.25f);
}
// Item 6: the stack count and each stack's troop, count, wounded and flags.
std::string stacksOf(std::initializer_list<std::array<int32_t, 4>> stacks) {
  std::string s = i32(static_cast<int32_t>(stacks.size()));
  for (const std::array<int32_t, 4>& stack : stacks) {
    for (int32_t v : stack) s += i32(v);
  }
  return s;
}
// Items 1-6 of a party with one footman stack and one of troop 9.
std::string head(const std::string& name = "Ulf", int64_t flags = 0x1200) {
  return front(name, flags) + stacksOf({{kFootman, 6, 2, 1}, {9, 1, 0, 0}});
}
// Items 7 to 15 with the gated fields as the version asks.
std::string tail(bool cautious, bool extras, bool treat) {
  std::string s = f32(1.25f) + b(true) + str("extra") + f32(0.6f) + f32(0.0f) + f32(0.0f) + f32(12.0f) +
                  f32(1.5f) + f32(0.5f) + i32(77) + f32(0.3f);
  if (cautious) s += i32(1);
  s += i64(123456) + i32(5);
  if (extras) s += i32(8) + f32(1.0f) + f32(2.0f) + f32(3.0f) + f32(4.0f);
  if (treat) s += i32(1);
  s += i32(3) + b(true) + i32(2) + i32(4) + i32(5) + i32(1) + i32(6);
  for (int i = 0; i < 16; ++i) s += str(i == 2 ? "note" : "") + i32(i == 2 ? 40 : -1) + i32(9) + b(true);
  s += i32(2) + i64(-1) + i64(1ll << 40);
  return s;
}

TEST_F(PartyIoTest, WriteSpellsTheSavegameRecord) {
  gLoadedSaveVersion = 1200;
  openBytes(head() + tail(true, true, true));
  Party p;
  ASSERT_TRUE(p.read(reader_, kPartyReadSavegame));
  // Troop 9 is not in the module: its stack is gone, the others stay.
  EXPECT_EQ(p.stackCount, 1);
  EXPECT_EQ(p.stack(1).troop, -1);
  p.stack(0).readyToUpgrade = 3;  // not part of the record
  // Written back, the record is the one read less the unknown stack.
  std::string expected = head() + tail(true, true, true);
  const size_t stacksAt = expected.find(i32(2) + i32(kFootman));
  expected.replace(stacksAt, 4 + 32, i32(1) + i32(kFootman) + i32(6) + i32(2) + i32(1));
  EXPECT_EQ(written(p), expected);
}

TEST_F(PartyIoTest, ReadGivesBackEveryField) {
  gLoadedSaveVersion = 1200;
  openBytes(head() + tail(true, true, true));
  Party p;
  ASSERT_TRUE(p.read(reader_, kPartyReadSavegame));
  EXPECT_EQ(p.idString, "p_ulf");
  EXPECT_EQ(p.name, "Ulf");
  EXPECT_EQ(p.flags, 0x1200u);
  EXPECT_EQ(p.templateAux, 11);
  EXPECT_EQ(p.templateId, 2);
  EXPECT_EQ(p.faction, 1);
  EXPECT_EQ(p.aiTraits, 0x35u);
  EXPECT_EQ(p.defaultBehaviour, 2);
  EXPECT_EQ(p.behaviour, 7);
  EXPECT_EQ(p.defaultObject, 3);
  EXPECT_EQ(p.object, 4);
  EXPECT_FLOAT_EQ(p.targetPosition.y, 4.5f);
  EXPECT_FLOAT_EQ(p.position[2], 0.25f);
  EXPECT_EQ(p.stack(0).count, 6);
  EXPECT_EQ(p.stack(0).wounded, 2);
  EXPECT_EQ(p.stack(0).flags, 1u);
  EXPECT_FLOAT_EQ(p.heading, 1.25f);
  EXPECT_EQ(p.customName, 1);
  EXPECT_EQ(p.extraText, "extra");
  EXPECT_FLOAT_EQ(p.morale, 0.6f);
  EXPECT_FLOAT_EQ(p.wanderLeash, 12.0f);
  EXPECT_FLOAT_EQ(p.engagedFactor, 0.5f);
  EXPECT_EQ(p.reservedInt, 77);
  EXPECT_FLOAT_EQ(p.attraction, 0.3f);
  EXPECT_EQ(p.cautious, 1);
  EXPECT_EQ(p.ignorePlayerTimer.stamp, 123456);
  EXPECT_EQ(p.extraInt, 5);
  EXPECT_EQ(p.extraParamInt, 8);
  EXPECT_FLOAT_EQ(p.extraParams[3], 4.0f);
  EXPECT_EQ(p.treatAsPlayer, 1);
  EXPECT_EQ(p.host, 3);
  EXPECT_EQ(p.joinedEncounter, 1);
  EXPECT_EQ(p.attached, (std::vector<int32_t>{4, 5}));
  EXPECT_EQ(p.auxList, (std::vector<int32_t>{6}));
  EXPECT_EQ(p.notes.note(2).text, "note");
  EXPECT_EQ(p.notes.note(2).value, 40);
  EXPECT_EQ(p.notes.sharedValue, 9);
  EXPECT_EQ(p.notes.sharedFlag, 1);
  EXPECT_EQ(p.slots.size(), 2);
  EXPECT_EQ(p.slots.get(1), 1ll << 40);
}

TEST_F(PartyIoTest, VersionGatesLeaveOutTheirFields) {
  struct Case {
    int32_t version;
    bool cautious, extras, treat;
  };
  const Case cases[] = {{950, true, false, false},  {1010, false, false, false}, {1020, true, false, false},
                        {1136, true, false, false}, {1137, true, true, false},   {1160, true, true, false},
                        {1161, true, true, true}};
  for (const Case& c : cases) {
    gLoadedSaveVersion = c.version;
    openBytes(head() + tail(c.cautious, c.extras, c.treat));
    Party p;
    ASSERT_TRUE(p.read(reader_, kPartyReadSavegame)) << c.version;
    EXPECT_EQ(p.cautious, c.cautious ? 1 : 0) << c.version;
    EXPECT_EQ(p.extraParamInt, c.extras ? 8 : 0) << c.version;
    EXPECT_EQ(p.treatAsPlayer, c.treat ? 1 : 0) << c.version;
    EXPECT_EQ(p.slots.get(1), 1ll << 40) << c.version;
    reader_.close();
  }
}

TEST_F(PartyIoTest, DamagedCountsAreRefusedBeforeAnyAllocation) {
  gLoadedSaveVersion = 1200;
  const std::string good = head() + tail(true, true, true);
  const size_t stackCountAt = good.find(i32(2) + i32(kFootman));
  for (int32_t bad : {-1, 1000, 0x7fffffff}) {
    std::string bytes = good;
    bytes.replace(stackCountAt, 4, i32(bad));
    openBytes(bytes);
    Party p;
    EXPECT_FALSE(p.read(reader_, kPartyReadSavegame)) << bad;
    reader_.close();
  }
  // Every cut of the record is refused.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    openBytes(good.substr(0, cut));
    Party p;
    EXPECT_FALSE(p.read(reader_, kPartyReadSavegame)) << cut;
    reader_.close();
  }
}

// The pool loader's in-place load gives the party that reset() followed by
// the stream reader gives: every saved field, the fields only the reset sets
// (its draws included) and the generator after it, for every version gate;
// every cut of the record is refused without reading past it.
TEST_F(PartyIoTest, InPlaceLoadMatchesResetAndStreamRead) {
  const struct {
    int32_t version;
    bool cautious, extras, treat;
  } kInPlaceVersions[] = {{950, true, false, false},  {1010, false, false, false}, {1136, true, false, false},
                          {1137, true, true, false},  {1160, true, true, false},   {1161, true, true, true},
                          {1200, true, true, true}};
  for (const auto& c : kInPlaceVersions) {
    gLoadedSaveVersion = c.version;
    const std::string bytes = head() + tail(c.cautious, c.extras, c.treat);
    openBytes(bytes);
    Party byStream;
    Party inPlace;
    platform::cSrand(77);
    byStream.reset();
    ASSERT_TRUE(byStream.read(reader_, kPartyReadSavegame)) << c.version;
    const uint32_t streamState = platform::cRandState();
    reader_.close();

    // Stacks that hold more than a record saves: a loaded stack keeps none
    // of it.
    inPlace.setStackCount(2);
    for (int32_t i = 0; i < 2; ++i) {
      inPlace.stack(i) = PartyStack{.troop = kFootman, .count = 50, .wounded = 7, .flags = 1, .reserved = 4,
                                    .readyToUpgrade = 3, .xp = 2.5f};
    }
    platform::cSrand(77);
    ByteReader in(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    ASSERT_TRUE(inPlace.loadSaved(in, kPartyReadSavegame)) << c.version;
    for (int32_t i = 0; i < 2; ++i) {
      const PartyStack& a = inPlace.stack(i);
      const PartyStack& e = byStream.stack(i);
      EXPECT_EQ(std::tie(a.troop, a.count, a.wounded, a.flags, a.reserved, a.readyToUpgrade, a.xp),
                std::tie(e.troop, e.count, e.wounded, e.flags, e.reserved, e.readyToUpgrade, e.xp))
          << c.version << " stack " << i;
    }
    EXPECT_EQ(in.bytesLeft(), 0u) << c.version;
    EXPECT_EQ(platform::cRandState(), streamState) << c.version;
    EXPECT_EQ(written(inPlace), written(byStream)) << c.version;
    EXPECT_EQ(inPlace.trackSpacing, byStream.trackSpacing) << c.version;
    EXPECT_EQ(inPlace.escortOffset.x, byStream.escortOffset.x) << c.version;
    EXPECT_EQ(inPlace.escortOffset.y, byStream.escortOffset.y) << c.version;
    EXPECT_EQ(inPlace.stackCount, byStream.stackCount) << c.version;
    EXPECT_EQ(inPlace.controlMode, 1) << c.version;
    EXPECT_EQ(inPlace.mapEvent, -1) << c.version;

    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      ByteReader part(bytes.data(), static_cast<uint32_t>(cut), 0);
      Party p;
      EXPECT_FALSE(p.loadSaved(part, kPartyReadSavegame)) << c.version << " cut at " << cut;
    }
  }
}

// A saved stack is taken as the game keeps its stacks, by both readers
// alike: a stack of a troop the module lacks (below 0, or from the troop
// count on) is dropped and the others stay in order; counts outside
// 0 <= wounded <= count refuse the record, whatever the stack's troop.
TEST_F(PartyIoTest, SavedStacksHoldTheModulesTroopsAndTheGamesCounts) {
  gLoadedSaveVersion = 1200;
  const int32_t troops = game_.numTroops();
  const struct {
    int32_t troop, count, wounded;
    bool loads, kept;
  } kSavedStackRows[] = {
      {0, 3, 1, true, true},
      {troops - 1, 3, 1, true, true},
      {troops, 3, 1, true, false},
      {-1, 3, 1, true, false},
      {INT32_MIN, 3, 1, true, false},
      {INT32_MAX, 3, 1, true, false},
      {kFootman, 0, 0, true, true},
      {kFootman, 5, 5, true, true},
      {kFootman, INT32_MAX, 0, true, true},
      {kFootman, INT32_MAX, INT32_MAX, true, true},
      {kFootman, 5, 6, false, false},
      {kFootman, 5, -1, false, false},
      {kFootman, 6, INT32_MIN, false, false},
      {kFootman, -1, 0, false, false},
      {kFootman, -1, -2, false, false},
      {kFootman, INT32_MIN, INT32_MIN, false, false},
      {kFootman, 0, INT32_MAX, false, false},
      {troops, -5, 0, false, false},
      {-1, 2, 3, false, false},
  };
  for (const auto& c : kSavedStackRows) {
    const std::string what = std::to_string(c.troop) + " " + std::to_string(c.count) + " " + std::to_string(c.wounded);
    const std::string bytes =
        front() + stacksOf({{kRider, 4, 1, 0}, {c.troop, c.count, c.wounded, 0}, {kArcher, 2, 0, 1}}) +
        tail(true, true, true);
    Party inPlace;
    ByteReader in(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    EXPECT_EQ(inPlace.loadSaved(in, kPartyReadSavegame), c.loads) << what;
    openBytes(bytes);
    Party byStream;
    EXPECT_EQ(byStream.read(reader_, kPartyReadSavegame), c.loads) << what;
    reader_.close();
    if (!c.loads) {
      EXPECT_EQ(inPlace.stackCount, 0) << what;
      continue;
    }
    ASSERT_EQ(inPlace.stackCount, c.kept ? 3 : 2) << what;
    EXPECT_EQ(inPlace.stack(0).troop, kRider) << what;
    EXPECT_EQ(inPlace.stack(c.kept ? 2 : 1).troop, kArcher) << what;
    if (c.kept) {
      const PartyStack& s = inPlace.stack(1);
      EXPECT_EQ(std::tie(s.troop, s.count, s.wounded), std::tie(c.troop, c.count, c.wounded)) << what;
    }
    EXPECT_EQ(written(inPlace), written(byStream)) << what;
  }
}

// The in-place load turns a name's underscores into blanks wherever they
// stand, whatever the name's length, and takes no underscore from the
// bytes after the name (flags all underscores here); a record whose two
// lists are empty reads as one whose lists are not.
TEST_F(PartyIoTest, InPlaceLoadBlanksTheNamesUnderscoresOnly) {
  gLoadedSaveVersion = 1200;
  const int64_t kUnderscores = 0x5f5f5f5f5f5f5f5fll;
  const std::string names[] = {"",         "_",        "a_",       "abcdefg",          "abcdefg_",
                               "abcdefgh", "abcdefgh_", "_bcdefgh", "abcdefghijklmno", "abcdefghijklmno_",
                               "abcdefghijklmnop", "abcdefghijklmnop_", "abcdefghijklmnopq", "a_b_c_d_e_f_g_h_i_j"};
  for (const std::string& name : names) {
    const std::string bytes = head(name, kUnderscores) + tail(true, true, true);
    Party p;
    ByteReader in(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    ASSERT_TRUE(p.loadSaved(in, kPartyReadSavegame)) << name;
    std::string blanked = name;
    for (char& c : blanked) c = c == '_' ? ' ' : c;
    EXPECT_EQ(p.name.view(), blanked) << name;
    EXPECT_EQ(p.idString.view(), "p_ulf") << name;
    EXPECT_EQ(p.flags, static_cast<uint64_t>(kUnderscores)) << name;
  }
  // Items 7-15 with both lists empty, after a party whose lists were not.
  std::string emptyLists = f32(1.25f) + b(true) + str("extra") + f32(0.6f) + f32(0.0f) + f32(0.0f) + f32(12.0f) +
                           f32(1.5f) + f32(0.5f) + i32(77) + f32(0.3f) + i32(1) + i64(123456) + i32(5) + i32(8) +
                           f32(1.0f) + f32(2.0f) + f32(3.0f) + f32(4.0f) + i32(1) + i32(3) + b(true) + i32(0) + i32(0);
  for (int i = 0; i < 16; ++i) emptyLists += str("") + i32(-1) + i32(9) + b(true);
  emptyLists += i32(0);
  const std::string full = head() + tail(true, true, true);
  const std::string bytes = head() + emptyLists;
  Party p;
  ByteReader first(full.data(), static_cast<uint32_t>(full.size()), 0);
  ASSERT_TRUE(p.loadSaved(first, kPartyReadSavegame));
  ASSERT_FALSE(p.attached.empty());
  ByteReader in(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
  ASSERT_TRUE(p.loadSaved(in, kPartyReadSavegame));
  EXPECT_EQ(in.bytesLeft(), 0u);
  EXPECT_TRUE(p.attached.empty());
  EXPECT_TRUE(p.auxList.empty());
  EXPECT_EQ(p.host, 3);
  openBytes(bytes);
  Party byStream;
  ASSERT_TRUE(byStream.read(reader_, kPartyReadSavegame));
  reader_.close();
  EXPECT_EQ(written(p), written(byStream));
  for (size_t cut = head().size(); cut < bytes.size(); ++cut) {
    ByteReader part(bytes.data(), static_cast<uint32_t>(cut), 0);
    Party q;
    EXPECT_FALSE(q.loadSaved(part, kPartyReadSavegame)) << "cut at " << cut;
  }
}

// A record's note block read in place, without a text (in the record's own
// pass) or with one in its first or last note (read note by note), after a
// party whose notes held texts, and followed by slots: the party is the one
// the stream reader gives, the old texts are gone, and every cut of the
// notes or slots is refused.
TEST_F(PartyIoTest, InPlaceLoadReadsNoteBlocksWithAndWithoutTexts) {
  gLoadedSaveVersion = 1200;
  const std::string middle = f32(1.25f) + b(true) + str("extra") + f32(0.6f) + f32(0.0f) + f32(0.0f) +
                             f32(12.0f) + f32(1.5f) + f32(0.5f) + i32(77) + f32(0.3f) + i32(1) + i64(123456) +
                             i32(5) + i32(8) + f32(1.0f) + f32(2.0f) + f32(3.0f) + f32(4.0f) + i32(1) + i32(3) +
                             b(true) + i32(0) + i32(0);
  for (const int textNote : {-1, 0, 15}) {
    std::string notes;
    for (int i = 0; i < 16; ++i) notes += str(i == textNote ? "seen" : "") + i32(100 + i) + i32(20 + i) + b(i == 15);
    const std::string bytes = head() + middle + notes + i32(2) + i64(-7) + i64(1ll << 41);
    Party p;
    for (int i = 0; i < 16; ++i) p.notes.setNote(i, EngineString("old"), -5);
    ByteReader in(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    ASSERT_TRUE(p.loadSaved(in, kPartyReadSavegame)) << textNote;
    EXPECT_EQ(in.bytesLeft(), 0u) << textNote;
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(p.notes.note(i).text.view(), i == textNote ? "seen" : "") << textNote << " note " << i;
      EXPECT_EQ(p.notes.note(i).value, 100 + i) << textNote << " note " << i;
    }
    EXPECT_EQ(p.notes.sharedValue, 35) << textNote;
    EXPECT_EQ(p.notes.sharedFlag, 1) << textNote;
    EXPECT_EQ(p.slots.get(1), 1ll << 41) << textNote;
    openBytes(bytes);
    Party byStream;
    ASSERT_TRUE(byStream.read(reader_, kPartyReadSavegame)) << textNote;
    reader_.close();
    EXPECT_EQ(written(p), written(byStream)) << textNote;
    for (size_t cut = head().size() + middle.size(); cut < bytes.size(); ++cut) {
      ByteReader part(bytes.data(), static_cast<uint32_t>(cut), 0);
      Party q;
      EXPECT_FALSE(q.loadSaved(part, kPartyReadSavegame)) << textNote << " cut at " << cut;
    }
  }
}

// Every length and count of a record read in place, made negative or larger
// than the bytes left, is refused, wherever it stands.
TEST_F(PartyIoTest, InPlaceLoadRefusesDamagedLengthsAndCounts) {
  gLoadedSaveVersion = 1200;
  const std::string good = head() + tail(true, true, true);
  const size_t headEnd = head().size();
  // The field's byte and the value the good record holds there.
  const struct {
    const char* field;
    size_t at;
    int32_t value;
  } kFields[] = {{"id length", 0, 5},
                 {"name length", 4 + 5, 3},
                 {"stack count", headEnd - 4 - 2 * 16, 2},
                 {"extra length", headEnd + 4 + 1, 5},
                 {"attached count", good.find(i32(2) + i32(4) + i32(5)), 2},
                 {"aux count", good.find(i32(2) + i32(4) + i32(5)) + 12, 1},
                 {"slot count", good.size() - 4 - 2 * 8, 2}};
  {
    Party p;
    ByteReader in(good.data(), static_cast<uint32_t>(good.size()), 0);
    ASSERT_TRUE(p.loadSaved(in, kPartyReadSavegame));
  }
  for (const auto& f : kFields) {
    ASSERT_EQ(good.substr(f.at, 4), i32(f.value)) << f.field;
    for (int32_t bad : {-1, INT32_MIN, INT32_MAX, static_cast<int32_t>(good.size())}) {
      std::string bytes = good;
      bytes.replace(f.at, 4, i32(bad));
      Party p;
      ByteReader in(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
      EXPECT_FALSE(p.loadSaved(in, kPartyReadSavegame)) << f.field << " " << bad;
    }
  }
}

// A pool section loaded in place draws for each record as a record loaded
// alone does, in slot order, after the draws of the records a new page
// constructs, and leaves the generator where those leave it, also when a
// damaged record ends the section.
TEST_F(PartyIoTest, APoolSectionDrawsAsItsRecordsLoadedOneByOne) {
  gLoadedSaveVersion = 1200;
  const std::string record = head() + tail(true, true, true);
  const std::string section = i32(3) + i32(5) + i32(1) + i32(0) + i32(2) + record + i32(0) + i32(1) + i32(2) +
                              i32(4) + record;
  for (const bool pagesExist : {false, true}) {
    for (const size_t cut : {section.size(), section.size() - 1}) {
      const bool whole = cut == section.size();
      const std::string what = std::to_string(pagesExist) + " cut at " + std::to_string(cut);
      Party alone[2];
      platform::cSrand(31);
      if (!pagesExist) std::make_unique<Party[]>(PoolPages<Party>::kPageSize);
      for (Party& p : alone) {
        ByteReader in(record.data(), static_cast<uint32_t>(record.size()), 0);
        ASSERT_TRUE(p.loadSaved(in, kPartyReadSavegame));
      }
      const uint32_t aloneState = platform::cRandState();

      IdPool<Party> pool;
      if (pagesExist) {
        ByteReader first(section.data(), static_cast<uint32_t>(section.size()), 0);
        ASSERT_TRUE(pool.load(first, kPartyReadSavegame));
      }
      platform::cSrand(31);
      ByteReader in(section.data(), static_cast<uint32_t>(cut), 0);
      ASSERT_EQ(pool.load(in, kPartyReadSavegame), whole) << what;
      EXPECT_EQ(platform::cRandState(), aloneState) << what;
      if (!whole) continue;
      const Party* loaded[2] = {pool.find(2), pool.find(4)};
      for (int k = 0; k < 2; ++k) {
        ASSERT_NE(loaded[k], nullptr) << what;
        EXPECT_EQ(loaded[k]->trackSpacing, alone[k].trackSpacing) << what;
        EXPECT_EQ(loaded[k]->escortOffset.x, alone[k].escortOffset.x) << what;
        EXPECT_EQ(loaded[k]->escortOffset.y, alone[k].escortOffset.y) << what;
        EXPECT_EQ(written(*loaded[k]), written(alone[k])) << what;
      }
    }
  }
}

// A record the in-place load refuses leaves no half-read value behind: every
// field the reset sets holds its reset value again, wherever the record
// ends, and the reset's draws were made once.
TEST_F(PartyIoTest, ARefusedInPlaceLoadLeavesTheResetValues) {
  gLoadedSaveVersion = 1200;
  const std::string good = head() + tail(true, true, true);
  Party fresh;
  for (size_t cut : {head().size() - 8, head().size() + 20, good.size() - 16, good.size() - 1}) {
    Party p;
    platform::cSrand(5);
    ByteReader in(good.data(), static_cast<uint32_t>(cut), 0);
    ASSERT_FALSE(p.loadSaved(in, kPartyReadSavegame)) << cut;
    platform::cSrand(5);
    fresh.reset();
    EXPECT_EQ(p.flags, 0u) << cut;
    EXPECT_EQ(p.faction, -1) << cut;
    EXPECT_EQ(p.object, -1) << cut;
    EXPECT_EQ(p.position, fresh.position) << cut;
    EXPECT_EQ(p.stackCount, 0) << cut;
    EXPECT_EQ(p.heading, 0.0f) << cut;
    EXPECT_EQ(p.customName, 0) << cut;
    EXPECT_EQ(p.morale, fresh.morale) << cut;
    EXPECT_EQ(p.cautious, 0) << cut;
    EXPECT_EQ(p.extraParamInt, 0) << cut;
    EXPECT_EQ(p.treatAsPlayer, 0) << cut;
    EXPECT_EQ(p.host, -1) << cut;
    EXPECT_EQ(p.joinedEncounter, 0) << cut;
    EXPECT_TRUE(p.attached.empty()) << cut;
    EXPECT_EQ(p.slots.size(), 0) << cut;
    EXPECT_EQ(p.trackSpacing, fresh.trackSpacing) << cut;
    EXPECT_EQ(p.escortOffset.x, fresh.escortOffset.x) << cut;
  }
}

}  // namespace
