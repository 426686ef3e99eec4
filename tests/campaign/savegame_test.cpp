// The savegame: its bytes against forms spelled out by hand, a save and a
// load that give the same file again, the save procedure's log, backup and
// failure, and the load of damaged and foreign files.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "base/clocks.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/pool_id.h"
#include "base/stream.h"
#include "campaign/campaign_fixture.h"
#include "campaign/savegame_fixture.h"
#include "campaign/savegame.h"
#include "module/item_kind.h"
#include "module/party_template.h"
#include "module/record_fixture.h"
#include "module/troop.h"
#include "platform/paths.h"
#include "campaign/ops/families.h"
#include "script/registers.h"
#include "script/script_harness.h"
#include "settings/config.h"
#include "settings/module_ini.h"
#include "support/file_bytes.h"
#include "support/settings_snapshot.h"
#include "support/temp_dir.h"

namespace {

using campaign_test::kArcher;
using campaign_test::kFootman;
using campaign_test::kHero;
using campaign_test::kPlayer;
using campaign_test::kRider;

// Little-endian bytes as the tables give them.
class SaveBytes {
 public:
  SaveBytes& i32(int32_t v) { return raw(&v, 4); }
  SaveBytes& u32(uint32_t v) { return raw(&v, 4); }
  SaveBytes& i64(int64_t v) { return raw(&v, 8); }
  SaveBytes& u64(uint64_t v) { return raw(&v, 8); }
  SaveBytes& f32(float v) { return raw(&v, 4); }
  SaveBytes& flag(bool v) {
    bytes_.push_back(v ? '\1' : '\0');
    return *this;
  }
  SaveBytes& str(const std::string& s) {
    i32(static_cast<int32_t>(s.size()));
    bytes_ += s;
    return *this;
  }
  // An empty note block: per note "" and 0, then the shared -1 and false.
  SaveBytes& emptyNotes() {
    for (int i = 0; i < 16; ++i) str("").i32(0).i32(-1).flag(false);
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  SaveBytes& raw(const void* p, size_t n) {
    bytes_.append(static_cast<const char*>(p), n);
    return *this;
  }
  std::string bytes_;
};

int32_t onSaveCalls = 0;
void countOnSave() { ++onSaveCalls; }

class SavegameTest : public campaign_test::CampaignTest {
 protected:
  SavegameTest() {
    ::setenv("HOME", home_.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_.path() + "/data").c_str(), 1);
    gModuleName.assignCString("Heartland");
    gModuleVersion = 7;
    gGameClocks[kCampaignClock] = 700000;
    game_.saveSlot = 0;
    gGlobalVariables.clear();
    onSaveCalls = 0;
    gOnSaveHook = &countOnSave;
  }
  ~SavegameTest() override {
    gOnSaveHook = nullptr;
    gGlobalVariables.clear();
    gModuleVersion = 0;
    gGameClocks[kCampaignClock] = 0;
    settings_.restore();
  }

  static std::string slotPath(int32_t slot) { return platform::toNativePath(savegameFileName(slot).str()); }
  static std::string savePath(const char* name) {
    return platform::toNativePath(makeSavegamePath(EngineString(name)).str());
  }

  // The module's records of the round-trip game: the fixture's five troops,
  // two factions, a quest, an info page, two scenes, a party template and
  // two item kinds.
  static void addModuleRecords(Game& g) {
    g.factions.resize(2);
    for (Faction& f : g.factions) f.relations.assign(2, 0.0f);
    g.quests.resize(1);
    g.infoPages.resize(1);
    g.scenes.resize(2);
    g.sceneCount = 1;
    gPartyTemplates.resize(1);
    gItemKinds.resize(2);
  }

  // A campaign under way on the fixture's game: parties with stacks, host
  // and attached lists, a battle, tracks, notes, slots and changed values.
  void playSomeCampaign() {
    addModuleRecords(game_);
    Party& main = newParty();
    main.name.assignCString("Main Party");
    main.faction = 1;
    main.addTroops(kHero, 1, 0, 0, true);
    main.addTroops(kFootman, 10, 0, 2, true);
    main.addTroops(kRider, 4, 0, 0, true);
    main.addTroops(kArcher, 3, PartyStack::kPrisoner, 0, true);
    main.stack(1).xp = 5.5f;
    main.stack(1).readyToUpgrade = 2;
    main.stack(2).xp = 1.25f;
    for (int32_t k = 0; k < 32; ++k) game_.mainPartySeeds[static_cast<size_t>(32 + k)] = 1000 + k;
    Party& escort = newParty();
    escort.name.assignCString("Escort");
    escort.host = main.id;
    main.attached.push_back(escort.id);
    Party& raiders = newParty();
    raiders.name.assignCString("Raiders");
    raiders.addTroops(kFootman, 7, 0, 0, true);
    const int32_t battle = game_.mapEvents.allocate();
    MapEvent& e = game_.mapEvents.recordAt(battle);
    e.reset();
    e.eventState = MapEvent::kBattle;
    e.attackerId = raiders.id;
    e.defenderId = main.id;
    e.position = {3.0f, 4.0f};
    game_.mapTracks.push_back(MapTrack{{1.0f, 2.0f, 3.0f, 0.0f}, 0.5f, 0, 0x105u, gIdentityFrame},
                              gGameClocks[kCampaignClock]);
    game_.menuText.assignCString("Ride on, friend");
    game_.partyGroupNames[0].assignCString("Vanguard");
    game_.nextScene = 2;
    game_.quests[0].status = Quest::kActive;
    game_.quests[0].giver = kHero;
    game_.quests[0].startTime = 12.5f;
    game_.quests[0].notes.setNote(0, EngineString("met the miller"), 3);
    game_.factions[1].relations = {-0.5f, 1.0f};
    game_.factions[0].notes.sharedValue = 4;
    game_.infoPages[0].notes.setNote(2, EngineString("page"), 9);
    game_.scenes[1].slots.set(3, 33);
    gPartyTemplates[0].counters = {4, 1, 2};
    gItemKinds[1].slots.set(0, -9);
    gGlobalVariables.set(5, 123456789012LL);
    Troop& hero = game_.troops[kHero];
    hero.inventory[0] = ItemSlot(1);
    hero.gold = 250;
    hero.rename(EngineString("Sir Brannoc"));
    game_.troops[kPlayer].faceKeys1.words = {11, 12, 13, 14};
    game_.playerBattleCounters = {5, 6, 7, 8};
    game_.campaignSeed = 4242;
  }

  // A small game whose state smallGameStateBytes writes by hand: one troop
  // (the player, a hero), no parties, the clock at 700000.
  void setUpSmallGame() {
    game_.troops.resize(1);
    Troop& player = game_.troops[kPlayer];
    player.scene = 3;
    player.entry = 2;
    player.faceKeys1.words = {1, 2, 3, 4};
    game_.campaignSeed = 77;
    fDamageToSelf = 0.75f;
    fDamageToFriends = 0.75f;
    iReduceBattleAi = 1;
    iReduceCampaignAi = 2;
    iCombatSpeed = 3;
    game_.calendarTimer.stamp = 100000;
    game_.hoursPassed = 5;
    game_.daysPassed = 1;
    game_.cloudAmount = 0.25f;
    game_.menuText.assignCString("a b");
    game_.partyGroupNames[0].assignCString("G1");
    gGlobalVariables.resize(2);
    gGlobalVariables.set(1, -5);
    game_.playerBattleCounters = {1, 2, 3, 4};
  }

  // Loads the file into a fresh game with the same module records, which
  // becomes gGame; returns the fatal error's text or "".
  std::string loadInto(Game& g, const std::string& path) { return campaign_test::loadSavegameInto(g, game_, path); }

  // Resets what lives outside the game object, so that a load must bring
  // it back.
  static void forgetGlobals() {
    gGlobalVariables.clear();
    for (PartyTemplate& t : gPartyTemplates) {
      t.counters = {};
      t.slots.clear();
    }
    for (ItemKind& k : gItemKinds) k.slots.clear();
    gGameClocks[kCampaignClock] = 0;
    for (Skill& s : gSkills) s.maxLevel = 0;
  }

  std::string logText() const { return log_.text(); }

  // Loads a hand-written seed of fuzz/corpus/savegame into g, which becomes
  // gGame, in the seeds' module: two troops (a hero player and a regular)
  // and one faction, quest, info page, scene, party template and item kind.
  // Returns the fatal error's text or "".
  static std::string loadSeed(Game& g, const char* file, BinaryReader& reader) {
    gPartyTemplates.resize(1);
    gItemKinds.resize(1);
    g.troops.resize(2);
    g.troops[0].flags = 0x10;
    g.factions.resize(1);
    g.factions[0].relations.assign(1, 0.0f);
    g.quests.resize(1);
    g.infoPages.resize(1);
    g.scenes.resize(1);
    gGame = &g;
    const std::string path = std::string(TOLVARK_SOURCE_DIR) + "/fuzz/corpus/savegame/" + file;
    if (!reader.open(EngineString(path.c_str()))) return "cannot open " + path;
    SaveHeader header;
    header.read(reader);
    gLoadedSaveVersion = header.version;
    return record_test::fatalTextOf([&] { loadGameState(reader); });
  }

  static std::string currentHeaderBytes() {
    BinaryWriter out;
    writeSaveHeader(out, currentSaveHeader());
    return out.buffer().str();
  }

  TempDir home_;
  SettingsSnapshot settings_;
  CapturedLog log_;
};

TEST_F(SavegameTest, HeaderBytes) {
  Troop& player = game_.troops[kPlayer];
  player.name.assignCString("Ana");
  player.level = 3;
  game_.calendarTimer.stamp = 450000;  // 2.5 game hours before clock 1
  SaveHeader header = currentSaveHeader();
  BinaryWriter out;
  writeSaveHeader(out, header);
  const std::string expected = std::string("TVRK") + std::string("\x96\x04\x00\x00", 4) +
                               std::string("\x07\x00\x00\x00", 4) + std::string("\x03\x00\x00\x00", 4) + "Ana" +
                               std::string("\x03\x00\x00\x00", 4) + "Ana" + std::string("\x03\x00\x00\x00", 4) +
                               std::string("\x00\x00\x20\x40", 4);
  EXPECT_EQ(out.buffer().str(), expected);

  game_.savegameName.assignCString("Winter");
  BinaryWriter named;
  writeSaveHeader(named, currentSaveHeader());
  EXPECT_EQ(named.buffer().str().substr(12, 10), std::string("\x06\x00\x00\x00", 4) + "Winter");
}

// The map track records of section 13 as written by hand: x, y, z, the
// angle, the position's fourth component, trackInfo.
struct HandTrack {
  float x, y, z, angle, fourth;
  uint32_t info;
};

// The game state of SavegameTest::setUpSmallGame written by hand from the
// savegame's tables, with the map tracks given (its clock 700000).
std::string smallGameStateBytes(const std::vector<HandTrack>& tracks) {
  SaveBytes b;
  b.i64(700000).i32(77).i32(1);
  b.i32(2).i32(1).i32(1).i32(2).i32(3);
  b.i64(100000).i32(5).i32(1).i32(0).i32(0).i32(0).i32(0);
  b.f32(0.25f).f32(0.5f).f32(100.0f).f32(0.0f);
  b.str("").flag(false);
  b.u32(0).i32(-1).i32(-100000).i32(-100000).i32(1).i32(1).i32(0).i32(1).i32(0).i32(100);
  b.str("a_b");
  for (int i = 0; i < 6; ++i) b.i32(0);
  b.i64(700000).f32(-10.0f).i32(0).i32(0).i32(0);
  b.str("G1");
  for (int i = 1; i < 9; ++i) b.str("");
  // global variables, triggers, simple triggers, quests, info pages,
  // scenes, factions
  b.u32(2).i64(0).i64(-5).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0);
  // the map tracks: x, y, z, the angle, the position's fourth component, trackInfo
  b.u32(static_cast<uint32_t>(tracks.size()));
  for (const HandTrack& t : tracks) b.f32(t.x).f32(t.y).f32(t.z).f32(t.angle).f32(t.fourth).u32(t.info);
  b.i32(0);                 // party templates
  b.i32(0).i32(0);          // the party pool: no slots, next id 0
  b.i32(0).i32(0);          // the map-event pool
  b.i32(1).u32(0);          // one troop, no slots
  for (int i = 0; i < 4; ++i) b.i32(0);
  for (int i = 0; i < 7; ++i) b.f32(0.0f);
  for (int i = 0; i < 6; ++i) b.u32(0);
  b.emptyNotes();
  b.u64(0x10).i32(0x00020003).i32(0).i32(0).i32(0).i32(1);
  b.i32(0).i32(0).f32(50.0f).i32(0);  // a hero: gold, experience, hit points, one i32
  for (int i = 0; i < 106; ++i) b.i32(-1).u32(0);
  b.u64(1).u64(2).u64(3).u64(4).flag(false);
  b.i32(0);  // class
  for (int i = 0; i < 42; ++i) b.i32(10);
  b.i32(0);  // item kinds
  b.u64(1).u64(2);
  b.i32(1).i32(3).i32(2).i32(4);
  return b.bytes();
}

TEST_F(SavegameTest, GameStateBytesOfASmallGame) {
  setUpSmallGame();
  game_.mapTracks.push_back(MapTrack{{1.0f, 2.0f, 3.0f, 4.0f}, 0.5f, 0, 0x10000105u, gIdentityFrame},
                            gGameClocks[kCampaignClock]);
  const std::string bytes = smallGameStateBytes({{1.0f, 2.0f, 3.0f, 0.5f, 4.0f, 0x10000105u}});

  BinaryWriter out;
  writeGameState(out);
  EXPECT_EQ(out.buffer().str(), bytes);

  // The same bytes load back into the same track.
  const std::string file = home_.path() + "/small_game.sav";
  writeFile(file, currentHeaderBytes() + bytes);
  Game loaded;
  ASSERT_EQ(loadInto(loaded, file), "");
  ASSERT_EQ(loaded.mapTracks.size(), 1u);
  EXPECT_EQ(loaded.mapTracks[0].position, (std::array<float, 4>{1.0f, 2.0f, 3.0f, 4.0f}));
  EXPECT_EQ(loaded.mapTracks[0].angle, 0.5f);
  EXPECT_EQ(loaded.mapTracks[0].trackInfo, 0x10000105u);
  gGame = &game_;
}

// A save holds the tracks within their lifetime only: of tracks laid more
// than the lifetime ago, exactly the lifetime ago and since, the first are
// left out of the file (and dropped at the next track laid). A save written
// before the tracks had a bound, with more tracks than a map keeps, loads
// the newest (the last written), each living a whole lifetime from the
// load; the next save holds them all.
TEST_F(SavegameTest, ASaveHoldsTheTracksKeptAndAnOlderSaveLoadsTheNewest) {
  setUpSmallGame();
  const int64_t now = gGameClocks[kCampaignClock];
  const struct {
    int64_t laidAt;
    float x;
  } laid[] = {{now - kMapTrackLifetime - 100000, 1.0f}, {now - kMapTrackLifetime - 1, 2.0f},
              {now - kMapTrackLifetime, 3.0f}, {now - 1, 4.0f}, {now, 5.0f}};
  for (const auto& t : laid) {
    game_.mapTracks.push_back(MapTrack{{t.x, 1.0f, 0.0f, 0.0f}, 0.25f, 0, 0x7u, gIdentityFrame}, t.laidAt);
  }
  BinaryWriter out;
  writeGameState(out);
  EXPECT_EQ(out.buffer().str(), smallGameStateBytes({{3.0f, 1.0f, 0.0f, 0.25f, 0.0f, 0x7u},
                                                     {4.0f, 1.0f, 0.0f, 0.25f, 0.0f, 0x7u},
                                                     {5.0f, 1.0f, 0.0f, 0.25f, 0.0f, 0x7u}}));

  // An older save: the map's bound and three more, track k at x = k.
  const size_t most = MapTrackList::kMostTracks;
  std::vector<HandTrack> many;
  for (size_t k = 0; k < most + 3; ++k) many.push_back({static_cast<float>(k), 2.0f, 0.0f, 0.5f, 0.0f, 0x105u});
  const std::string file = home_.path() + "/older_game.sav";
  writeFile(file, currentHeaderBytes() + smallGameStateBytes(many));
  forgetGlobals();
  Game loaded;
  ASSERT_EQ(loadInto(loaded, file), "");
  ASSERT_EQ(loaded.mapTracks.size(), most);
  for (size_t k = 0; k < most; ++k) {
    ASSERT_EQ(loaded.mapTracks[k].position[0], static_cast<float>(k + 3)) << k;
    ASSERT_EQ(loaded.mapTracks.laidAt(k), 700000) << k;
  }
  EXPECT_EQ(loaded.mapTracks[0].trackInfo, 0x105u);
  BinaryWriter again;
  writeGameState(again);
  EXPECT_EQ(again.buffer().str(), smallGameStateBytes({many.begin() + 3, many.end()}));
  gGame = &game_;
}

TEST_F(SavegameTest, RegularTroopsLeaveTheirInventoryOutWhenAsked) {
  // The footman is regular: with the setting on, its record ends with the
  // level and then the class.
  game_.troops.resize(3);
  game_.troops[kFootman].classValue = 6;
  game_.troops[kFootman].level = 9;
  for (bool dontLoad : {false, true}) {
    bDontLoadRegularTroopInventories = dontLoad;
    BinaryWriter out;
    writeGameState(out);
    const std::string& all = out.buffer().str();
    // The skill maxima, the empty item kinds, face keys and counters close
    // the file: 42*4 + 4 + 16 + 16 bytes.
    const size_t troopsEnd = all.size() - (42 * 4 + 4 + 16 + 16);
    SaveBytes tail;
    tail.i32(9);
    if (!dontLoad) {
      tail.i32(0).i32(0).f32(50.0f).i32(0);
      for (int i = 0; i < 106; ++i) tail.i32(-1).u32(0);
      tail.u64(0).u64(0).u64(0).u64(0).flag(false);
    }
    tail.i32(6);
    EXPECT_EQ(all.substr(troopsEnd - tail.bytes().size(), tail.bytes().size()), tail.bytes()) << dontLoad;
  }
}

TEST_F(SavegameTest, SavingLogsEachStepAndKeepsTheOldSlotAsBackup) {
  playSomeCampaign();
  writeFile(slotPath(0), "old slot bytes");
  EXPECT_TRUE(saveGame());
  const char* const steps[] = {"Saving game...",
                               "Creating new savegame file...",
                               "Saving header...",
                               "Saving game state...",
                               "Closing new save game file...",
                               "Starting checksum control...",
                               "Performing checksum control...",
                               "Savegame checksum control succeeded!",
                               "Backing up old file name...",
                               "Removing old backup file...",
                               "Renaming old savegame to backup file...",
                               "Renaming new savegame file...",
                               "Savegame succeded!"};
  const std::string log = logText();
  size_t at = 0;
  for (const char* step : steps) {
    const size_t found = log.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << " missing or out of order in\n" << log;
    at = found + std::strlen(step);
  }
  EXPECT_EQ(log.find("Savegame failed!"), std::string::npos);
  EXPECT_EQ(readFile(savePath("last_savegame_backup.sav")), "old slot bytes");
  EXPECT_FALSE(std::filesystem::exists(savePath("new_game.sav")));
  const std::string saved = readFile(slotPath(0));
  EXPECT_EQ(saved.substr(0, 12), std::string("TVRK\x96\x04\x00\x00\x07\x00\x00\x00", 12));
  EXPECT_EQ(onSaveCalls, 1);
}

TEST_F(SavegameTest, AFailedSaveLeavesTheSlotAsItWas) {
  playSomeCampaign();
  writeFile(slotPath(0), "old slot bytes");
  writeFile(savePath("last_savegame_backup.sav"), "older backup");
  // A folder where the new file should go: it cannot be written.
  std::filesystem::create_directory(savePath("new_game.sav"));
  EXPECT_FALSE(saveGame());
  const std::string log = logText();
  EXPECT_NE(log.find("Creating new savegame file..."), std::string::npos);
  EXPECT_NE(log.find("Savegame failed!"), std::string::npos);
  EXPECT_EQ(log.find("Saving header..."), std::string::npos);
  EXPECT_EQ(readFile(slotPath(0)), "old slot bytes");
  EXPECT_EQ(readFile(savePath("last_savegame_backup.sav")), "older backup");
  EXPECT_EQ(onSaveCalls, 1);
}

TEST_F(SavegameTest, SaveLoadSaveGivesTheSameFile) {
  playSomeCampaign();
  ASSERT_TRUE(saveGame());
  const std::string first = readFile(slotPath(0));
  forgetGlobals();

  Game loaded;
  ASSERT_EQ(loadInto(loaded, slotPath(0)), "");
  EXPECT_EQ(loaded.menuText, "Ride on, friend");
  EXPECT_EQ(loaded.troops[kHero].name, "Sir Brannoc");
  EXPECT_EQ(loaded.nextScene, 2);
  EXPECT_EQ(loaded.party(0)->stack(1).xp, 5.5f);
  EXPECT_EQ(loaded.party(0)->stack(1).readyToUpgrade, 2);
  EXPECT_EQ(loaded.mainPartySeeds[32 + 31], 1031);
  EXPECT_EQ(loaded.party(1)->host, 0);
  EXPECT_EQ(loaded.quests[0].status, Quest::kActive);
  EXPECT_EQ(gGlobalVariables.get(5), 123456789012LL);
  EXPECT_EQ(gGameClocks[kCampaignClock], 700000);
  EXPECT_EQ(loaded.playerBattleCounters, (std::array<int32_t, 4>{5, 6, 7, 8}));

  ASSERT_TRUE(saveGame());
  EXPECT_EQ(readFile(slotPath(0)), first);
  EXPECT_EQ(readFile(savePath("last_savegame_backup.sav")), first);
  gGame = &game_;
}

// The main party's stacks are read before the troops, so the load reads
// their upgrade values by the module's hero flags; the troops' flags keep
// the module's hero bit too, and the next save, which writes the stacks by
// the live flags, loads again.
TEST_F(SavegameTest, TheModuleDecidesWhichTroopsAreHeroes) {
  playSomeCampaign();
  Troop& player = game_.troops[kPlayer];
  const uint64_t moduleFlags = player.flags;
  player.flags = (moduleFlags ^ troop_flag::kHero) | 0x4000;  // as another module had it
  ASSERT_TRUE(saveGame());
  player.flags = moduleFlags;

  Game loaded;
  ASSERT_EQ(loadInto(loaded, slotPath(0)), "");
  EXPECT_EQ(loaded.troops[kPlayer].flags, moduleFlags | 0x4000);
  loaded.party(0)->addTroops(kPlayer, 1, 0, 0, true);
  ASSERT_TRUE(saveGame());

  Game again;
  EXPECT_EQ(loadInto(again, slotPath(0)), "");
  ASSERT_NE(again.party(0), nullptr);
  EXPECT_EQ(again.party(0)->stack(1).xp, 5.5f);
  EXPECT_EQ(again.party(0)->stackCount, loaded.party(0)->stackCount);
  for (int32_t i = 0; i < again.party(0)->stackCount; ++i) {
    EXPECT_EQ(again.party(0)->stack(i).troop, loaded.party(0)->stack(i).troop) << i;
  }
  gGame = &game_;
}

TEST_F(SavegameTest, AnEmptyMenuTextIsSavedAsMinusOne) {
  game_.troops.resize(1);
  for (const char* text : {"", "-1 x", "two  blanks"}) {
    game_.menuText.assignCString(text);
    ASSERT_TRUE(saveGame());
    const std::string bytes = readFile(slotPath(0));
    Game loaded;
    ASSERT_EQ(loadInto(loaded, slotPath(0)), "");
    EXPECT_EQ(loaded.menuText, text);
    gGame = &game_;
  }
  game_.menuText.clear();
  BinaryWriter out;
  writeGameState(out);
  EXPECT_NE(out.buffer().str().find(std::string("\x02\x00\x00\x00-1", 6)), std::string::npos);
}

TEST_F(SavegameTest, IdsThatNameNothingAreTakenOut) {
  playSomeCampaign();
  Party& main = *game_.party(0);
  Party& escort = *game_.party(1);
  Party& raiders = *game_.party(2);
  escort.host = 99;                    // no such party
  escort.faction = 50;                 // no such faction
  raiders.templateId = 9;              // no such template
  raiders.object = 70;                 // beyond every party id
  escort.templateId = -2;              // below "none"
  raiders.defaultObject = INT32_MIN;
  raiders.faction = -1;                // "none" stays
  main.attached = {1, 77, 2};          // 77 names no party
  raiders.attached = {0};              // 0 -> 2 -> 0 would be a cycle
  game_.troops[kHero].inventory[1] = ItemSlot(40);  // no such item kind
  const int32_t landing = game_.mapEvents.allocate();
  MapEvent& ship = game_.mapEvents.recordAt(landing);
  ship.reset();
  ship.eventState = MapEvent::kShipLanding;
  ship.attackerId = 88;
  const int32_t stale = game_.mapEvents.allocate();
  MapEvent& gone = game_.mapEvents.recordAt(stale);
  gone.reset();
  gone.eventState = MapEvent::kBattle;
  Party& lonely = newParty();
  lonely.addTroops(kFootman, 2, 0, 0, true);
  gone.attackerId = lonely.id;
  gone.defenderId = 66;  // the defender is gone: the battle ends at load
  ASSERT_TRUE(saveGame());

  Game loaded;
  ASSERT_EQ(loadInto(loaded, slotPath(0)), "");
  for (int32_t id : {0, 1, 2}) ASSERT_NE(loaded.party(id), nullptr) << id;
  EXPECT_EQ(loaded.party(1)->host, -1);
  EXPECT_EQ(loaded.party(1)->faction, -1);
  EXPECT_EQ(loaded.party(2)->templateId, -1);
  EXPECT_EQ(loaded.party(2)->object, -1);
  EXPECT_EQ(loaded.party(1)->templateId, -1);
  EXPECT_EQ(loaded.party(2)->defaultObject, -1);
  EXPECT_EQ(loaded.party(2)->faction, -1);
  EXPECT_EQ(loaded.party(0)->faction, 1);
  // 77 is gone; of main -> 2 and 2 -> 0 one is cut, whichever the walk
  // meets last.
  const std::vector<int32_t>& mainList = loaded.party(0)->attached;
  const std::vector<int32_t>& raidersList = loaded.party(2)->attached;
  EXPECT_TRUE((mainList == std::vector<int32_t>{1, 2} && raidersList.empty()) ||
              (mainList == std::vector<int32_t>{1} && raidersList == std::vector<int32_t>{0}));
  EXPECT_NE(loaded.party(3), nullptr);
  EXPECT_EQ(loaded.troops[kHero].inventory[0].kindId, 1);
  EXPECT_EQ(loaded.troops[kHero].inventory[1].kindId, -1);
  EXPECT_EQ(loaded.mapEvents.recordAt(landing).attackerId, -1);
  EXPECT_EQ(loaded.mapEvents.recordAt(landing).state, PooledRecord::kUsed);
  EXPECT_EQ(loaded.mapEvents.recordAt(stale).state, PooledRecord::kFree);
  int32_t used = 0;
  for (int32_t slot = loaded.mapEvents.firstUsed(); slot < loaded.mapEvents.usedEnd(); loaded.mapEvents.nextUsed(slot)) ++used;
  EXPECT_EQ(used, 2);  // the battle of living parties and the landing
  gGame = &game_;
}

// The slot vectors' sizes of a table of records.
template <class Records>
std::vector<int32_t> slotVectorSizesOf(const Records& records) {
  std::vector<int32_t> sizes;
  for (const auto& r : records) sizes.push_back(r.slots.size());
  return sizes;
}

// A troop's item slots load as saved, kind and word, except those naming a
// kind the module lacks, which load empty: every case at many places of the
// inventory and of the equipment, their first and last slots included.
TEST_F(SavegameTest, ItemSlotsOfKindsTheModuleLacksLoadEmpty) {
  addModuleRecords(game_);
  const int32_t kinds = static_cast<int32_t>(gItemKinds.size());
  ASSERT_GT(kinds, 1);
  struct Case {
    int32_t kind;
    bool kept;
  };
  const Case cases[] = {{-1, true},     {0, true},          {kinds - 1, true},  {-2, false},
                        {kinds, false}, {INT32_MIN, false}, {INT32_MAX, false}, {kinds + 1, false}};
  constexpr size_t kCases = std::size(cases);
  Troop& hero = game_.troops[kHero];
  const size_t inventory = hero.inventory.size();
  const size_t all = inventory + hero.equipment.size();
  auto slotOf = [inventory](Troop& t, size_t k) -> ItemSlot& {
    return k < inventory ? t.inventory[k] : t.equipment[k - inventory];
  };
  for (size_t k = 0; k < all; ++k) {
    ItemSlot& slot = slotOf(hero, k);
    slot = ItemSlot(cases[k % kCases].kind);
    slot.packed = 0xA5000000u + static_cast<uint32_t>(k);
  }
  ASSERT_TRUE(saveGame());
  Game loaded;
  ASSERT_EQ(loadInto(loaded, slotPath(0)), "");
  for (size_t k = 0; k < all; ++k) {
    const Case& c = cases[k % kCases];
    const ItemSlot& got = slotOf(loaded.troops[kHero], k);
    EXPECT_EQ(got.kindId, c.kept ? c.kind : -1) << c.kind << " at " << k;
    EXPECT_EQ(got.packed, c.kept ? 0xA5000000u + static_cast<uint32_t>(k) : 0u) << c.kind << " at " << k;
  }
  gGame = &game_;
}

// One slot of a kind the module lacks among slots of kinds it has is found
// wherever it lies: at each end of the inventory and of the equipment, at
// an even and an odd place, each kind just outside the range and the
// farthest ones; only that slot loads empty.
TEST_F(SavegameTest, ALoneItemSlotOfAKindTheModuleLacksLoadsEmptyWhereverItLies) {
  addModuleRecords(game_);
  const int32_t kinds = static_cast<int32_t>(gItemKinds.size());
  ASSERT_GT(kinds, 1);
  Troop& hero = game_.troops[kHero];
  const size_t inventory = hero.inventory.size();
  const size_t all = inventory + hero.equipment.size();
  auto slotOf = [inventory](Troop& t, size_t k) -> ItemSlot& {
    return k < inventory ? t.inventory[k] : t.equipment[k - inventory];
  };
  const int32_t keptKinds[] = {-1, 0, kinds - 1};
  const struct {
    size_t at;
    int32_t kind;
  } cases[] = {
      {0, kinds},          {1, -2},         {2, INT32_MIN},          {37, INT32_MAX},
      {inventory - 2, -2}, {inventory - 1, kinds}, {inventory, INT32_MIN}, {inventory + 3, kinds + 1},
      {all - 2, INT32_MAX}, {all - 1, -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " at " << c.at);
    for (size_t k = 0; k < all; ++k) {
      ItemSlot& slot = slotOf(hero, k);
      slot = ItemSlot(k == c.at ? c.kind : keptKinds[k % std::size(keptKinds)]);
      slot.packed = 0x5A000000u + static_cast<uint32_t>(k);
    }
    ASSERT_TRUE(saveGame());
    Game loaded;
    ASSERT_EQ(loadInto(loaded, slotPath(0)), "");
    for (size_t k = 0; k < all; ++k) {
      const ItemSlot& got = slotOf(loaded.troops[kHero], k);
      const bool kept = k != c.at;
      EXPECT_EQ(got.kindId, kept ? keptKinds[k % std::size(keptKinds)] : -1) << "slot " << k;
      EXPECT_EQ(got.packed, kept ? 0x5A000000u + static_cast<uint32_t>(k) : 0u) << "slot " << k;
    }
    gGame = &game_;
  }
}

// A load replaces every slot vector: one the file holds empty loads empty
// over the values the game held before it (a game loaded into again).
TEST_F(SavegameTest, SlotVectorsTheFileHoldsEmptyLoadEmptyOverTheGamesValues) {
  addModuleRecords(game_);
  for (Troop& t : game_.troops) t.slots.clear();
  for (Quest& q : game_.quests) q.slots.clear();
  for (Scene& sc : game_.scenes) sc.slots.clear();
  forgetGlobals();
  ASSERT_TRUE(saveGame());
  Game loaded;
  loaded.troops.resize(game_.troops.size());
  loaded.quests.resize(game_.quests.size());
  loaded.scenes.resize(game_.scenes.size());
  for (Troop& t : loaded.troops) t.slots.set(0, 7);
  for (Quest& q : loaded.quests) q.slots.set(1, 8);
  for (Scene& sc : loaded.scenes) sc.slots.set(2, 9);
  for (PartyTemplate& t : gPartyTemplates) t.slots.set(0, 10);
  for (ItemKind& k : gItemKinds) k.slots.set(3, 11);
  gGlobalVariables.set(4, 12);
  ASSERT_EQ(loadInto(loaded, slotPath(0)), "");
  const struct {
    const char* kind;
    std::vector<int32_t> sizes;
  } kinds[] = {
      {"troops", slotVectorSizesOf(loaded.troops)},        {"quests", slotVectorSizesOf(loaded.quests)},
      {"scenes", slotVectorSizesOf(loaded.scenes)},        {"party templates", slotVectorSizesOf(gPartyTemplates)},
      {"item kinds", slotVectorSizesOf(gItemKinds)},       {"global variables", {gGlobalVariables.size()}},
  };
  for (const auto& k : kinds) {
    ASSERT_FALSE(k.sizes.empty()) << k.kind;
    for (const int32_t size : k.sizes) EXPECT_EQ(size, 0) << k.kind;
  }
  gGame = &game_;
}

TEST_F(SavegameTest, MoreRecordsThanTheModuleStopTheLoad) {
  struct Case {
    const char* kind;
    void (*drop)(Game&);
  };
  const Case cases[] = {
      {"quests", [](Game& g) { g.quests.pop_back(); }},
      {"info_pages", [](Game& g) { g.infoPages.pop_back(); }},
      {"scenes", [](Game& g) { g.scenes.pop_back(); }},
      {"factions", [](Game& g) { g.factions.pop_back(); }},
      {"party_templates", [](Game&) { gPartyTemplates.pop_back(); }},
      {"troops", [](Game& g) { g.troops.pop_back(); }},
      {"item kinds", [](Game&) { gItemKinds.pop_back(); }},
  };
  game_.troops.resize(4);
  addModuleRecords(game_);
  ASSERT_TRUE(saveGame());
  for (const Case& c : cases) {
    Game loaded;
    loaded.troops.resize(game_.troops.size());
    loaded.factions.resize(game_.factions.size());
    loaded.quests.resize(game_.quests.size());
    loaded.infoPages.resize(game_.infoPages.size());
    loaded.scenes.resize(game_.scenes.size());
    c.drop(loaded);
    gGame = &loaded;
    BinaryReader reader;
    ASSERT_TRUE(reader.open(savegameFileName(0)));
    SaveHeader header;
    header.read(reader);
    gLoadedSaveVersion = header.version;
    const std::string text = record_test::fatalTextOf([&] { loadGameState(reader); });
    std::string expected = std::string("ERROR: Load error: Number of ") + c.kind + " in file: ";
    EXPECT_EQ(text.substr(0, expected.size()), expected) << text;
    if (c.kind == std::string("party_templates")) gPartyTemplates.resize(1);
    if (c.kind == std::string("item kinds")) gItemKinds.resize(2);
  }
  gGame = &game_;
}

TEST_F(SavegameTest, OneTroopTooManyNamesBothCounts) {
  game_.troops.resize(4);
  ASSERT_TRUE(saveGame());
  Game loaded;
  game_.troops.pop_back();
  EXPECT_EQ(loadInto(loaded, slotPath(0)), "ERROR: Load error: Number of troops in file: 4, exceeds 3");
  gGame = &game_;
}

TEST_F(SavegameTest, EveryCutFileIsDamaged) {
  playSomeCampaign();
  ASSERT_TRUE(saveGame());
  const std::string whole = readFile(slotPath(0));
  const std::string cutPath = home_.path() + "/cut.sav";
  // The header ends after the two names ("Ana" is not set: the player's
  // name is empty) and before the game state.
  const size_t headerEnd = 12 + 4 + 4 + 4 + 4;
  // Every cut in the first kilobyte of the state and in the last 64 bytes,
  // every seventh cut between them.
  for (size_t length = headerEnd; length < whole.size();
       length += (length < headerEnd + 1024 || length + 64 >= whole.size()) ? 1 : 7) {
    writeFile(cutPath, whole.substr(0, length));
    Game loaded;
    const std::string text = loadInto(loaded, cutPath);
    const std::string expected = "ERROR: Load error: damaged savegame " + cutPath + " at byte ";
    ASSERT_EQ(text.substr(0, expected.size()), expected) << "cut at " << length;
    const int32_t at = std::atoi(text.c_str() + expected.size());
    EXPECT_GE(at, static_cast<int32_t>(headerEnd));
    EXPECT_LE(at, static_cast<int32_t>(length)) << "cut at " << length;
  }
  gGame = &game_;
}

TEST_F(SavegameTest, DamagedCountsAndLengthsStopAtTheirByte) {
  game_.troops.resize(1);
  game_.menuText.assignCString("m");
  ASSERT_TRUE(saveGame());
  const std::string good = readFile(slotPath(0));
  // Offsets by the table: the header (empty names) is 28 bytes; then clock,
  // seed, the third value, five levels; the game values up to menuText.
  const size_t header = 28;
  const size_t menuText = header + 8 + 4 + 4 + 20 + 8 + 20 + 4 + 16 + 4 + 1 + 4 + 4 + 8 + 16 + 8;
  const size_t globals = menuText + 5 + 24 + 8 + 4 + 12 + 9 * 4;
  const size_t triggers = globals + 4;
  struct Case {
    const char* what;
    size_t offset;
    int32_t value;
  };
  const Case cases[] = {
      {"menu text longer than the file", menuText, 0x7FFFFFF0},
      {"menu text of negative length", menuText, -3},
      {"2^31-1 global variables", globals, 0x7FFFFFFF},
      {"a negative trigger count", triggers, -1},
      {"2^31-1 triggers", triggers, 0x7FFFFFFF},
  };
  ASSERT_EQ(good.substr(menuText, 5), std::string("\x01\x00\x00\x00m", 5));
  ASSERT_EQ(good.substr(globals, 4), std::string("\x00\x00\x00\x00", 4));
  const std::string path = home_.path() + "/damaged.sav";
  for (const Case& c : cases) {
    std::string bytes = good;
    std::memcpy(bytes.data() + c.offset, &c.value, 4);
    writeFile(path, bytes);
    Game loaded;
    EXPECT_EQ(loadInto(loaded, path),
              "ERROR: Load error: damaged savegame " + path + " at byte " + std::to_string(c.offset))
        << c.what;
  }
  gGame = &game_;
}

TEST_F(SavegameTest, OlderVersionsCarryNoLevels) {
  game_.troops.resize(1);
  fDamageToSelf = 1.0f;
  fDamageToFriends = 1.0f;
  iReduceBattleAi = 0;
  ASSERT_TRUE(saveGame());
  const std::string saved = readFile(slotPath(0));
  const size_t levels = 28 + 8 + 4 + 4;
  const std::string path = home_.path() + "/old.sav";
  struct Case {
    int32_t version;
    int32_t selfLevel;
    int32_t friendsLevel;
    float self;
    float friends;
  };
  const Case cases[] = {{1136, 0, 0, 0.1f, 0.1f},  {1137, 0, 0, 0.25f, 0.5f}, {1137, 1, 1, 0.5f, 0.75f},
                        {1137, 2, 2, 1.0f, 1.0f}, {1174, 2, 0, 1.0f, 0.5f}};
  for (const Case& c : cases) {
    std::string bytes = saved;
    std::memcpy(bytes.data() + 4, &c.version, 4);
    if (c.version <= 1136) {
      bytes.erase(levels, 20);
    } else {
      std::memcpy(bytes.data() + levels, &c.selfLevel, 4);
      std::memcpy(bytes.data() + levels + 4, &c.friendsLevel, 4);
    }
    writeFile(path, bytes);
    fDamageToSelf = 0.1f;
    fDamageToFriends = 0.1f;
    Game loaded;
    ASSERT_EQ(loadInto(loaded, path), "") << c.version;
    EXPECT_EQ(fDamageToSelf, c.self) << c.version;
    EXPECT_EQ(fDamageToFriends, c.friends) << c.version;
  }
  gGame = &game_;
}

TEST_F(SavegameTest, TheAutosaveWritesTheGamesOwnSlotWhateverItIsGiven) {
  using H = ScriptHarness;
  game_.troops.resize(1);
  game_.saveSlot = 12;
  struct Case {
    std::vector<int64_t> statement;
  };
  const Case cases[] = {{{op::auto_save}}, {{op::auto_save, 5}}, {{op::auto_save, -1, 99, H::reg(3)}}};
  int32_t calls = 0;
  for (const Case& c : cases) {
    ScriptHarness h;
    installCampaignOperationFamilies();
    std::filesystem::remove(slotPath(12));
    EXPECT_TRUE(h.runText(H::text({c.statement})));
    EXPECT_EQ(readFile(slotPath(12)).substr(0, 4), "TVRK");
    EXPECT_FALSE(std::filesystem::exists(slotPath(5)));
    EXPECT_EQ(onSaveCalls, ++calls);
  }
}

TEST_F(SavegameTest, SweepOfTheFamilyWithoutAGame) {
  ScriptHarness h;
  installCampaignOperationFamilies();
  gGame = nullptr;
  EXPECT_EQ(ScriptHarness::sweepFamily("savegame"), 1);
  EXPECT_EQ(onSaveCalls, 0);
  gGame = &game_;
}

TEST_F(SavegameTest, HookFiftySevenHearsTheSlotAfterEverySave) {
  using H = ScriptHarness;
  ScriptHarness h;
  game_.troops.resize(1);
  game_.saveSlot = 4;
  const int32_t script = h.addScript("yot_game_saved", H::text({{op::store_script_param_1, H::reg(7)},
                                                                 {op::store_script_param_2, H::reg(8)}}));
  gHookScripts[kHookGameSaved] = script;
  struct Case {
    bool blocked;
    bool saved;
  };
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    if (c.blocked) std::filesystem::create_directory(savePath("new_game.sav"));
    gRegisters[7] = -1;
    gRegisters[8] = -1;
    EXPECT_EQ(saveGame(), c.saved);
    EXPECT_EQ(gRegisters[7], 4) << c.blocked;
    EXPECT_EQ(gRegisters[8], 0) << c.blocked;
  }
  gHookScripts[kHookGameSaved] = -1;
}

TEST_F(SavegameTest, HandWrittenFilesOfEachVersionFormLoad) {
  // The fuzz seeds, written by hand from the format's tables for a module of
  // two troops (a hero player and a regular) and one faction, quest, info
  // page, scene, party template and item kind: three parties, the escort
  // attached to the main party, a battle of the bandits against it.
  struct Case {
    const char* file;
    float self;     // levels 1 and 2 from 1137 on
    float friends;
  };
  const Case cases[] = {{"new_game_1136.sav", 0.1f, 0.1f},
                        {"new_game_1137.sav", 0.5f, 1.0f},
                        {"new_game_1160.sav", 0.5f, 1.0f},
                        {"new_game_1174.sav", 0.5f, 1.0f}};
  for (const Case& c : cases) {
    fDamageToSelf = 0.1f;
    fDamageToFriends = 0.1f;
    Game loaded;
    BinaryReader reader;
    ASSERT_EQ(loadSeed(loaded, c.file, reader), "") << c.file;
    EXPECT_EQ(reader.buffer().readPos(), static_cast<uint32_t>(reader.buffer().length())) << c.file;
    EXPECT_EQ(fDamageToSelf, c.self) << c.file;
    EXPECT_EQ(fDamageToFriends, c.friends) << c.file;
    ASSERT_NE(loaded.party(2), nullptr) << c.file;
    EXPECT_EQ(loaded.party(2)->name, "Bandits");
    EXPECT_EQ(loaded.party(0)->attached, std::vector<int32_t>{1});
    EXPECT_EQ(loaded.party(1)->host, 0);
    EXPECT_EQ(loaded.party(0)->stack(1).xp, 2.5f);
    EXPECT_EQ(loaded.mainPartySeeds[32 + 31], 131);
    EXPECT_EQ(loaded.mapEvents.recordAt(0).eventState, MapEvent::kBattle);
    EXPECT_EQ(loaded.mapEvents.recordAt(0).attackerId, 2);
    EXPECT_EQ(loaded.quests[0].status, Quest::kActive);
    EXPECT_EQ(loaded.quests[0].name, "Mill");
    EXPECT_EQ(loaded.troops[0].gold, 100);
    EXPECT_EQ(loaded.troops[1].inventory[95].kindId, 0);
    EXPECT_EQ(gGlobalVariables.get(2), -3);
    EXPECT_EQ(gGameClocks[kCampaignClock], 600000);
  }
  gGame = &game_;
}

TEST_F(SavegameTest, AFileWithoutMapTracksFromTheEarlierWriterSavesBackTheSame) {
  // no_map_tracks.sav: the campaign of playSomeCampaign without its map
  // track, saved by the writer that put a track's angle after the position's
  // fourth component. Without tracks the file loads and saves back byte for
  // byte.
  playSomeCampaign();
  game_.mapTracks.clear();
  const std::string path = std::string(TOLVARK_SOURCE_DIR) + "/tests/data/savegame/no_map_tracks.sav";
  const std::string before = readFile(path);
  ASSERT_FALSE(before.empty()) << path;
  forgetGlobals();
  Game loaded;
  ASSERT_EQ(loadInto(loaded, path), "");
  EXPECT_TRUE(loaded.mapTracks.empty());
  EXPECT_EQ(loaded.menuText, "Ride on, friend");
  ASSERT_TRUE(saveGame());
  EXPECT_EQ(readFile(slotPath(0)), before);
  gGame = &game_;
}

}  // namespace

namespace {

// The four little-endian bytes of an i32, to find a value in a saved file.
std::string savedInt32Bytes(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// A party pool section of no records whose next id is nextId, loaded into
// the game's pool: the pool has handed out every id below it.
void handOutPartyIdsBelow(Game& g, int32_t nextId) {
  const std::string section = savedInt32Bytes(0) + savedInt32Bytes(nextId);
  ByteReader in(section.data(), static_cast<uint32_t>(section.size()), 0);
  ASSERT_TRUE(g.parties.load(in, kPartyReadSavegame));
  ASSERT_EQ(g.parties.nextNewId(), nextId);
}

}  // namespace

// Clients are told party ids and map event slots in 17 bits: the party
// pool's next id and the map-event pool's entry count are bounded there. A
// game that has handed out ids up to a known next id (and holds no party
// now, so the map events follow the next id at once) saves; each row puts a
// value at one of the two fields and loads the file.
TEST_F(SavegameTest, IdsPastWhatTheCampaignCanNameStopAtTheirByte) {
  game_.troops.resize(1);
  handOutPartyIdsBelow(game_, 0x1ABCD);
  ASSERT_TRUE(saveGame());
  const std::string good = readFile(slotPath(0));
  const size_t nextIdAt = good.find(savedInt32Bytes(0x1ABCD));
  ASSERT_NE(nextIdAt, std::string::npos);
  ASSERT_EQ(nextIdAt, good.rfind(savedInt32Bytes(0x1ABCD)));
  ASSERT_EQ(good.substr(nextIdAt - 4, 4), savedInt32Bytes(0));
  const size_t mapEventsAt = nextIdAt + 4;
  ASSERT_EQ(good.substr(mapEventsAt, 8), std::string(8, '\0'));
  // freeEntries: free map-event entries put after the section's head, so
  // that the bytes behind a count are all there.
  const struct {
    const char* what;
    size_t offset;
    int32_t value;
    bool loads;
    size_t freeEntries;
  } kCampaignIdRows[] = {
      {"the last next id the pool hands out", nextIdAt, 131071, true, 0},
      {"one id past it", nextIdAt, 131072, false, 0},
      {"50 million", nextIdAt, 50000000, false, 0},
      {"754,974,733 (past 2^29, four cells an id)", nextIdAt, 754974733, false, 0},
      {"the top of the i32 range", nextIdAt, INT32_MAX, false, 0},
      {"map events one past the slots, every entry there", mapEventsAt, 131072, false, 131072},
      {"map events at the top of the range", mapEventsAt, INT32_MAX, false, 0},
  };
  const std::string path = home_.path() + "/ids.sav";
  for (const auto& c : kCampaignIdRows) {
    std::string bytes = good;
    std::memcpy(bytes.data() + c.offset, &c.value, 4);
    bytes.insert(mapEventsAt + 8, std::string(4 * c.freeEntries, '\0'));
    writeFile(path, bytes);
    Game loaded;
    const std::string text = loadInto(loaded, path);
    if (c.loads) {
      EXPECT_EQ(text, "") << c.what;
      EXPECT_EQ(loaded.parties.nextNewId(), c.value) << c.what;
    } else {
      EXPECT_EQ(text, "ERROR: Load error: damaged savegame " + path + " at byte " + std::to_string(c.offset))
          << c.what;
    }
  }
  gGame = &game_;
}

namespace {

// A row of the savegame's bounds: a game that holds the value at the bound,
// where the value lies in its save, and the save with the value one past
// the bound (its element added, so that the bytes behind it are all there).
struct SaveBoundRow {
  const char* what;
  int64_t bound;  // the golden value of the bound
  int64_t tableBound;
  void (*build)(Game& g);
  // The offset of the value in the save, and of the byte the load names
  // when it refuses the value.
  size_t (*valueAt)(const std::string& save);
  size_t (*refusedAt)(const std::string& save, size_t valueAt);
  // The save with the value one past the bound.
  std::string (*pastBound)(const std::string& save, size_t valueAt);
};

std::string savedInt64Bytes(int64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

// The only place of `bytes` in the save.
size_t onlyPlaceInSave(const std::string& save, const std::string& bytes) {
  const size_t at = save.find(bytes);
  EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(at, save.rfind(bytes));
  return at == std::string::npos ? 0 : at;
}

// The i32 at `at` plus one, and `extra` inserted at `insertAt`.
std::string withOneMoreAt(const std::string& save, size_t at, size_t insertAt, const std::string& extra) {
  std::string bytes = save;
  int32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  ++v;
  std::memcpy(bytes.data() + at, &v, 4);
  bytes.insert(insertAt, extra);
  return bytes;
}

// The party ids this game hands out start at kBoundRowsFirstPartyId (a pool section
// of no records loaded), so that the section's next id marks it.
constexpr int32_t kBoundRowsFirstPartyId = 0x1ABC0;
Party& partyNamedZzq(Game& g) {
  const std::string section = savedInt32Bytes(0) + savedInt32Bytes(kBoundRowsFirstPartyId);
  ByteReader in(section.data(), static_cast<uint32_t>(section.size()), 0);
  EXPECT_TRUE(g.parties.load(in, kPartyReadSavegame));
  Party& p = *g.party(g.parties.allocate());
  p.reset();
  p.name.assignCString("Zzq");
  return p;
}
size_t boundRowsPartySectionAt(const std::string& save) {
  return onlyPlaceInSave(save, savedInt32Bytes(16) + savedInt32Bytes(kBoundRowsFirstPartyId + 1));
}
size_t refusedAtPartySection(const std::string& save, size_t) { return boundRowsPartySectionAt(save); }
size_t refusedAtOwnByte(const std::string&, size_t valueAt) { return valueAt; }

constexpr int64_t kBoundRowsPartySlotMark = 0x5151515151;
constexpr int64_t kBoundRowsTroopSlotMark = 0x6161616161;
constexpr int32_t kSlotIndexEnd = SlotVector::kMaxSlots;

const SaveBoundRow kSaveBoundRows[] = {
    {"a troop's slots", 1 << 20, kSavegameBounds.slots,
     [](Game& g) { ASSERT_TRUE(g.troops[0].slots.set(kSlotIndexEnd - 1, kBoundRowsTroopSlotMark)); },
     [](const std::string& save) {
       return onlyPlaceInSave(save, savedInt64Bytes(kBoundRowsTroopSlotMark)) - 8 * (kSlotIndexEnd - 1) - 4;
     },
     refusedAtOwnByte,
     [](const std::string& save, size_t at) {
       return withOneMoreAt(save, at, at + 4 + 8 * static_cast<size_t>(kSlotIndexEnd), savedInt64Bytes(9));
     }},
    {"a party's slots", 1 << 20, kSavegameBounds.slots,
     [](Game& g) { ASSERT_TRUE(partyNamedZzq(g).slots.set(kSlotIndexEnd - 1, kBoundRowsPartySlotMark)); },
     [](const std::string& save) {
       return onlyPlaceInSave(save, savedInt64Bytes(kBoundRowsPartySlotMark)) - 8 * (kSlotIndexEnd - 1) - 4;
     },
     refusedAtPartySection,
     [](const std::string& save, size_t at) {
       return withOneMoreAt(save, at, at + 4 + 8 * static_cast<size_t>(kSlotIndexEnd), savedInt64Bytes(9));
     }},
    {"a party's stacks", 1024, kSavegameBounds.partyStacks,
     [](Game& g) {
       Party& p = partyNamedZzq(g);
       p.setStackCount(1024);
       for (int32_t i = 0; i < 1024; ++i) {
         p.stack(i) = PartyStack{};
         p.stack(i).troop = 1 + i % 4;
         p.stack(i).count = 1;
         if (i >= 512) p.stack(i).flags = PartyStack::kPrisoner;
       }
     },
     [](const std::string& save) { return onlyPlaceInSave(save, savedInt32Bytes(3) + "Zzq") + 4 + 3 + 68; },
     refusedAtPartySection,
     [](const std::string& save, size_t at) {
       const std::string stack = savedInt32Bytes(1) + savedInt32Bytes(1) + savedInt32Bytes(0) + savedInt32Bytes(0);
       return withOneMoreAt(save, at, at + 4 + 16 * 1024, stack);
     }},
    {"a party's attached parties", 131071, kSavegameBounds.attachedParties,
     [](Game& g) { partyNamedZzq(g).attached.assign(131071, 7); },
     [](const std::string& save) { return onlyPlaceInSave(save, savedInt32Bytes(131071) + savedInt32Bytes(7)); },
     refusedAtPartySection,
     [](const std::string& save, size_t at) { return withOneMoreAt(save, at, at + 4, savedInt32Bytes(7)); }},
    {"the map-event entries", 131071, kSavegameBounds.mapEventSlots,
     [](Game& g) {
       for (int32_t k = 0; k < 131071; ++k) g.mapEvents.recordAt(g.mapEvents.allocate()).reset();
       for (int32_t slot = 0; slot < g.mapEvents.slotCount(); ++slot) {
         if (slot != 131070) g.mapEvents.release(slot);
       }
       ASSERT_EQ(g.mapEvents.usedEnd(), 131071);
     },
     [](const std::string& save) {
       return onlyPlaceInSave(save, savedInt32Bytes(131071) + savedInt32Bytes(0) + savedInt32Bytes(0));
     },
     refusedAtOwnByte,
     [](const std::string& save, size_t at) { return withOneMoreAt(save, at, at + 8, savedInt32Bytes(0)); }},
    {"the party pool's next id", 131071, kSavegameBounds.partyNextId,
     [](Game& g) {
       const std::string section = savedInt32Bytes(0) + savedInt32Bytes(131071);
       ByteReader in(section.data(), static_cast<uint32_t>(section.size()), 0);
       ASSERT_TRUE(g.parties.load(in, kPartyReadSavegame));
     },
     [](const std::string& save) { return onlyPlaceInSave(save, savedInt32Bytes(0) + savedInt32Bytes(131071)) + 4; },
     refusedAtOwnByte,
     [](const std::string& save, size_t at) { return withOneMoreAt(save, at, at, ""); }},
    {"the party pool's entries", 131072, IdPool<Party>::kSlotEnd,
     [](Game& g) {
       std::string section = savedInt32Bytes(131072) + savedInt32Bytes(131071) + std::string(4 * 131072, '\0');
       ByteReader in(section.data(), static_cast<uint32_t>(section.size()), 0);
       ASSERT_TRUE(g.parties.load(in, kPartyReadSavegame));
     },
     [](const std::string& save) { return onlyPlaceInSave(save, savedInt32Bytes(131072) + savedInt32Bytes(131071)); },
     refusedAtOwnByte,
     [](const std::string& save, size_t at) { return withOneMoreAt(save, at, at + 8, savedInt32Bytes(0)); }},
    {"a troop's level", 63, kSavegameBounds.troopLevel,
     [](Game& g) {
       g.troops[0].freeWeaponPoints = 0x5A5A5A;
       g.troops[0].level = 63;
     },
     [](const std::string& save) { return onlyPlaceInSave(save, savedInt32Bytes(0x5A5A5A) + savedInt32Bytes(63)) + 4; },
     refusedAtOwnByte,
     [](const std::string& save, size_t at) { return withOneMoreAt(save, at, at, ""); }},
};

}  // namespace

// Each bound of the savegame: a game holding the value at the bound saves
// a file that loads with it; the same file with the value one past the
// bound, its element added so that every byte behind it is there, is
// refused, naming the byte the load stops at (the value's own, or for a
// party's fields the party section's).
TEST_F(SavegameTest, EachBoundLoadsAtItAndStopsOnePast) {
  const std::string path = home_.path() + "/bound.sav";
  for (const SaveBoundRow& row : kSaveBoundRows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.tableBound, row.bound);
    Game played;
    played.troops = game_.troops;
    gGame = &played;
    row.build(played);
    ASSERT_TRUE(saveGame());
    const std::string save = readFile(slotPath(0));
    const size_t at = row.valueAt(save);
    int32_t value = 0;
    std::memcpy(&value, save.data() + at, 4);
    ASSERT_EQ(value, static_cast<int32_t>(row.bound));
    {
      Game loaded;
      EXPECT_EQ(loadInto(loaded, slotPath(0)), "");
    }
    const size_t refusedAt = row.refusedAt(save, at);
    writeFile(path, row.pastBound(save, at));
    Game loaded;
    EXPECT_EQ(loadInto(loaded, path),
              "ERROR: Load error: damaged savegame " + path + " at byte " + std::to_string(refusedAt));
  }
  gGame = &game_;
}

// The pool hands out its last id and then none: the spawn that finds no id
// makes no party, and the game saves a file that loads with the same next
// id.
TEST_F(SavegameTest, APoolThatHandedOutItsLastIdSpawnsNoMoreAndItsSaveLoads) {
  addModuleRecords(game_);
  handOutPartyIdsBelow(game_, kCampaignIdEnd - 1);
  EXPECT_EQ(game_.createParty({1.0f, 1.0f}, 0), kCampaignIdEnd - 1);
  EXPECT_EQ(game_.createParty({1.0f, 1.0f}, 0), -1);
  EXPECT_EQ(game_.parties.nextNewId(), kCampaignIdEnd);
  EXPECT_EQ(game_.parties.entryCount(), 1);
  ASSERT_TRUE(saveGame());
  Game loaded;
  ASSERT_EQ(loadInto(loaded, slotPath(0)), "");
  EXPECT_EQ(loaded.parties.nextNewId(), kCampaignIdEnd);
  EXPECT_TRUE(loaded.partyExists(kCampaignIdEnd - 1));
  gGame = &game_;
}

// A script spawns a party and removes it N times in one block, then spawns
// K parties it keeps: the removed ones stay marked until the next frame, so
// the kept ones take slots past theirs, and the frame leaves those slots
// free. Whatever N, the game's save loads again with every kept party at
// its slot, the same slots and the same next id.
TEST_F(SavegameTest, ASaveAfterThousandsOfSpawnsRemovedInOneBlockLoads) {
  using H = ScriptHarness;
  ScriptHarness h;
  installCampaignOperationFamilies();
  addModuleRecords(game_);
  const struct {
    int32_t removed;
    int32_t kept;
  } kSpawnRows[] = {{4000, 5}, {4100, 5}, {8191, 1}, {5000, 0}};
  for (const auto& c : kSpawnRows) {
    SCOPED_TRACE(c.removed);
    Game played;
    played.troops = game_.troops;
    gGame = &played;
    played.mainPartyId = played.parties.allocate();
    played.party(played.mainPartyId)->reset();
    const int64_t r0 = H::reg(0);
    const int64_t r1 = H::reg(1);
    ASSERT_TRUE(h.runText(H::text({{op::try_for_range, r1, 0, c.removed},
                                   {op::spawn_around_party, 0, 0},
                                   {op::remove_party, r0},
                                   {op::try_end},
                                   {op::try_for_range, r1, 0, c.kept},
                                   {op::spawn_around_party, 0, 0},
                                   {op::try_end}})));
    for (int frame = 0; frame < 5; ++frame) campaignTick(0.1f);
    ASSERT_EQ(played.parties.entryCount(), 1 + c.kept);
    ASSERT_EQ(played.parties.nextNewId(), 1 + c.removed + c.kept);
    ASSERT_TRUE(saveGame());
    Game loaded;
    ASSERT_EQ(loadInto(loaded, slotPath(0)), "");
    EXPECT_EQ(loaded.parties.nextNewId(), played.parties.nextNewId());
    EXPECT_EQ(loaded.parties.slotCount(), played.parties.slotCount());
    EXPECT_EQ(loaded.parties.entryCount(), 1 + c.kept);
    for (int32_t id = 1 + c.removed; id < 1 + c.removed + c.kept; ++id) {
      EXPECT_EQ(loaded.parties.indexOf(id), played.parties.indexOf(id)) << id;
    }
  }
  gGame = &game_;
}

// A script may set the campaign clock to any value (operations 3037, 2105
// and 3038): the calendar then stands still where its counts cannot follow,
// and the game saves. Every such save loads again, with the clock, the
// stamp and the counts it was saved with, and the campaign runs on it.
TEST_F(SavegameTest, AGameWhoseClockAScriptMovedAnywhereSavesAFileThatLoads) {
  game_.troops.resize(1);
  const int64_t kTicksPerHour = 100000;
  const int64_t kClockRows[] = {
      // 2^31 + 1000 hours on from the fixture's clock.
      700000 + ((int64_t{1} << 31) + 1000) * kTicksPerHour,
      // 2.38e13 hours before the calendar's origin.
      -2380000000000000000LL,
      INT64_MAX,
      INT64_MIN,
      // Two hours on: the calendar follows.
      700000 + 2 * kTicksPerHour,
  };
  for (const int64_t clock : kClockRows) {
    SCOPED_TRACE(clock);
    gGame = &game_;
    gGameClocks[kCampaignClock] = clock;
    for (int frame = 0; frame < 3; ++frame) campaignTick(0.1f);
    const int64_t clockSaved = gGameClocks[kCampaignClock];
    ASSERT_TRUE(saveGame());
    Game loaded;
    ASSERT_EQ(loadInto(loaded, slotPath(0)), "");
    EXPECT_EQ(gGameClocks[kCampaignClock], clockSaved);
    EXPECT_EQ(loaded.calendarTimer.stamp, game_.calendarTimer.stamp);
    EXPECT_EQ(loaded.hoursPassed, game_.hoursPassed);
    EXPECT_EQ(loaded.daysPassed, game_.daysPassed);
    for (int frame = 0; frame < 3; ++frame) campaignTick(0.1f);
    loaded.hourlyPass();
    gGame = &game_;
  }
}
