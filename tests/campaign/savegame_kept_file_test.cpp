// A savegame file kept in the repository, written by an earlier build of the
// server from the campaign that keptFileCampaign builds: the campaign still
// saves to exactly those bytes, and the file loads and saves back to them.
// The file guards the savegame's byte layout against changes to how the
// reading and writing are done.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/clocks.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/stream.h"
#include "campaign/campaign_fixture.h"
#include "campaign/savegame_fixture.h"
#include "campaign/savegame.h"
#include "module/item_kind.h"
#include "module/party_template.h"
#include "platform/paths.h"
#include "script/registers.h"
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

// The path starts at the source directory given to the build, so the test does not depend on the
// directory it runs in. The static string is built once and keeps the returned reference valid.
const std::string& keptSavegamePath() {
  static const std::string path = std::string(TOLVARK_SOURCE_DIR) + "/tests/data/savegame/campaign_1174.sav";
  return path;
}

// Pins what goes into a save besides the campaign itself. The files are compared byte for byte, so
// a value left over from another test could break the match.
class KeptSavegameTest : public campaign_test::CampaignTest {
 protected:
  KeptSavegameTest() {
    ::setenv("HOME", home_.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_.path() + "/data").c_str(), 1);
    // These are globals and not part of game_, so they are fixed here for both tests, together
    // with the clock and the save slot below.
    gModuleName.assignCString("Heartland");
    gModuleVersion = 3;
    gGameClocks[kCampaignClock] = 1234567;
    gGlobalVariables.clear();
    game_.saveSlot = 0;
  }
  // The global variables, the module version and the campaign clock outlive the fixture and are
  // reset for the tests that follow.
  ~KeptSavegameTest() override {
    gGlobalVariables.clear();
    gModuleVersion = 0;
    gGameClocks[kCampaignClock] = 0;
    settings_.restore();
  }

  // The record counts that the rest of the campaign indexes into. Each faction's relations need
  // one entry per faction, hence 3 in each of the 3. Party templates and item kinds are globals
  // and not part of g.
  static void addKeptModuleRecords(Game& g) {
    g.factions.resize(3);
    for (Faction& f : g.factions) f.relations.assign(3, 0.0f);
    g.quests.resize(2);
    g.infoPages.resize(2);
    g.scenes.resize(3);
    gPartyTemplates.resize(2);
    gItemKinds.resize(4);
  }

  // Many parties of varied shape (stacks, names, notes, slots, attached
  // and auxiliary lists, a freed slot between them), two map events, quests,
  // factions, scenes, templates, item kinds and troops with inventories. No
  // map tracks.
  void keptFileCampaign() {
    // This has to come first, since the lines below index quests, factions, scenes, templates and
    // item kinds that it creates.
    addKeptModuleRecords(game_);
    // The values from here on belong to the kept file: altering one that is saved makes the
    // comparison with the file fail.
    game_.campaignSeed = 90210;
    game_.calendarTimer.stamp = 333333;
    game_.hoursPassed = 30;
    game_.daysPassed = 1;
    game_.menuText.assignCString("Town of Ashford");
    game_.partyGroupNames[3].assignCString("Rearguard");
    game_.playerTroop = kPlayer;
    game_.troops[kPlayer].name.assignCString("Edda");
    game_.troops[kPlayer].level = 4;
    game_.troops[kPlayer].faceKeys1.words = {21, 22, 23, 24};
    game_.playerBattleCounters = {1, 2, 3, 4};

    Party& main = newParty();
    main.name.assignCString("Edda's Company");
    main.faction = 0;
    main.addTroops(kPlayer, 1, 0, 0, true);
    main.addTroops(kFootman, 12, 0, 3, true);
    main.addTroops(kRider, 5, 0, 0, true);
    main.addTroops(kArcher, 2, PartyStack::kPrisoner, 1, true);
    main.stack(1).xp = 7.75f;
    main.stack(1).readyToUpgrade = 1;
    main.stack(2).xp = 0.5f;
    // Fills seeds 32 to 95 with distinct values from 500 to 689, so an entry saved in the wrong
    // place changes the bytes.
    for (int32_t k = 0; k < 64; ++k) game_.mainPartySeeds[static_cast<size_t>(32 + k)] = 500 + 3 * k;
    main.position = {10.5f, -4.25f, 1.0f, 0.0f};
    main.slots.set(2, 77);
    main.notes.setNote(1, EngineString("left the mill"), 6);

    // The main party has id 0, so band k gets id k + 1. The remainders spread the optional parts
    // unevenly: riders at k = 0, 3, 6 and 9, an extra text at 1, 5 and 9, a new name at 2 and 7, a
    // slot at even k.
    for (int32_t k = 0; k < 12; ++k) {
      Party& p = newParty();
      p.name.assignCString(("Band " + std::to_string(k)).c_str());
      p.faction = k % 3;
      p.templateId = k % 2;
      p.behaviour = k % 5;
      p.object = k > 0 ? p.id - 1 : -1;
      p.position = {static_cast<float>(k) * 1.5f, static_cast<float>(k) - 6.0f, 0.25f, 0.0f};
      p.targetPosition = {static_cast<float>(k), 2.0f};
      // Steps of one sixteenth are exact in a float, so the saved bytes do not hang on rounding.
      p.morale = 0.5f + static_cast<float>(k) / 16.0f;
      p.addTroops(kFootman, 3 + k, 0, k % 2, true);
      if (k % 3 == 0) p.addTroops(kRider, 1 + k, 0, 0, true);
      if (k % 4 == 1) p.setExtraText(EngineString("with a cart"));
      if (k % 5 == 2) p.rename(EngineString("The Grey Riders"));
      if (k % 2 == 0) p.slots.set(k, -1000 - k);
      if (k == 7) p.auxList = {3, 1, 4};
      p.ignorePlayerTimer.stamp = 1000 * k;
    }
    // A freed slot between used ones.
    game_.parties.remove(5);
    Party& escort = *game_.party(2);
    // An attachment is recorded on both sides, the host in the attached party and the id in the
    // host's list, so the two lines belong together.
    escort.host = main.id;
    main.attached.push_back(escort.id);

    const int32_t battle = game_.mapEvents.allocate();
    MapEvent& e = game_.mapEvents.recordAt(battle);
    // The fields are set after reset, which would otherwise wipe them.
    e.reset();
    e.eventState = MapEvent::kBattle;
    e.attackerId = 3;
    e.defenderId = 4;
    e.position = {6.0f, 7.5f};
    const int32_t landing = game_.mapEvents.allocate();
    MapEvent& ship = game_.mapEvents.recordAt(landing);
    ship.reset();
    ship.eventState = MapEvent::kShipLanding;
    ship.attackerId = 6;
    ship.landingPosition = {-2.0f, 9.0f};

    game_.quests[0].status = Quest::kActive;
    game_.quests[0].giver = kHero;
    game_.quests[0].startTime = 40.5f;
    game_.quests[0].notes.setNote(0, EngineString("bring the grain"), 2);
    game_.quests[1].status = Quest::kCompleted | Quest::kSucceeded;
    game_.quests[1].slots.set(1, 12);
    // One relation for each of the three factions, itself included.
    game_.factions[1].relations = {-0.25f, 1.0f, 0.5f};
    game_.factions[2].notes.sharedValue = 8;
    game_.infoPages[1].notes.setNote(3, EngineString("a page"), 1);
    game_.scenes[2].slots.set(0, 5);
    gPartyTemplates[1].counters = {2, 0, 9};
    gPartyTemplates[0].slots.set(4, 44);
    gItemKinds[3].slots.set(1, 31);
    // The value needs more than 32 bits, so a variable saved with half its width would not come
    // back the same.
    gGlobalVariables.set(9, -987654321098LL);
    Troop& hero = game_.troops[kHero];
    hero.inventory[0] = ItemSlot(2);
    hero.inventory[5] = ItemSlot(3);
    hero.equipment[1] = ItemSlot(1);
    hero.gold = 1200;
    hero.experience = 350;
    hero.rename(EngineString("Sir Aldric"));
    hero.slots.set(6, 66);
    game_.troops[kFootman].level = 7;
    game_.troops[kFootman].classValue = 2;
  }

  // The name for slot 0, the slot the constructor selects. The path depends on the directories set
  // there, so it is asked for only once the fixture is built.
  static std::string keptSlotPath() { return platform::toNativePath(savegameFileName(0).str()); }

  TempDir home_;
  SettingsSnapshot settings_;
  CapturedLog log_;
};

TEST_F(KeptSavegameTest, TheCampaignSavesToTheKeptBytes) {
  keptFileCampaign();
  ASSERT_TRUE(saveGame());
  const std::string kept = readFile(keptSavegamePath());
  // Stops with the path if the kept file is absent or empty, before a comparison that would say
  // nothing about the cause.
  ASSERT_FALSE(kept.empty()) << keptSavegamePath();
  EXPECT_TRUE(readFile(keptSlotPath()) == kept);
}

TEST_F(KeptSavegameTest, TheKeptFileLoadsAndSavesBackToItsBytes) {
  // Building the campaign here supplies the module records the loader copies from game_: the
  // record counts and the troops' flags and names.
  keptFileCampaign();
  const std::string kept = readFile(keptSavegamePath());
  ASSERT_FALSE(kept.empty()) << keptSavegamePath();
  Game loaded;
  // An empty text means more than no fatal error: the load also ended exactly at the end of the
  // file. From here gGame points to loaded.
  ASSERT_EQ(campaign_test::loadSavegameInto(loaded, game_, keptSavegamePath()), "");
  EXPECT_EQ(loaded.party(0)->name, "Edda's Company");
  EXPECT_EQ(loaded.party(0)->stack(1).xp, 7.75f);
  // The freed slot must come back as free, not as an empty party.
  EXPECT_EQ(loaded.party(5), nullptr);
  EXPECT_EQ(loaded.party(2)->host, 0);
  // Id 8 is the band with k = 7, the only one given this list.
  EXPECT_EQ(loaded.party(8)->auxList, (std::vector<int32_t>{3, 1, 4}));
  int32_t landings = 0;
  // nextUsed moves slot on to the next used record, so free slots are not read. Of the two events
  // only the second is a landing.
  for (int32_t slot = loaded.mapEvents.firstUsed(); slot < loaded.mapEvents.usedEnd(); loaded.mapEvents.nextUsed(slot)) {
    if (loaded.mapEvents.recordAt(slot).eventState == MapEvent::kShipLanding) ++landings;
  }
  EXPECT_EQ(landings, 1);
  EXPECT_EQ(loaded.troops[kHero].name, "Sir Aldric");
  EXPECT_EQ(loaded.troops[kHero].inventory[5].kindId, 3);
  EXPECT_EQ(gGlobalVariables.get(9), -987654321098LL);
  // This saves the loaded game, since the loader made it gGame, and so closes the circle from file
  // to game to file.
  ASSERT_TRUE(saveGame());
  // Compared as a truth value: a failure would print the whole file.
  EXPECT_TRUE(readFile(keptSlotPath()) == kept);
  // The loaded game is local and is destroyed before the fixture, so the global must point back to
  // game_ by then.
  gGame = &game_;
}

}  // namespace
