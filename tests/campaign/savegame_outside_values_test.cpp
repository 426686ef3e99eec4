// Savegames of the demo module whose values passed the load's checks and
// then broke the campaign's arithmetic: the load refuses a value the game
// cannot hold (a troop's level off the level table, a stack's wounded below
// 0, a party next id past the ids the campaign can name), and the campaign
// runs its frames and an hourly pass on the values it can hold (full stacks
// whose counts sum past 2^31, a calendar stamp whose elapsed hours leave the
// calendar's counts, as a script that moves the clock makes) with sound
// results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "base/clocks.h"
#include "base/stream.h"
#include "campaign/game.h"
#include "campaign/savegame.h"
#include "campaign/savegame_fixture.h"
#include "module/faction.h"
#include "module/info_page.h"
#include "module/item_kind.h"
#include "module/module_fixture.h"
#include "module/module_loaders.h"
#include "module/party_template.h"
#include "module/quest.h"
#include "module/record_fixture.h"
#include "module/records.h"
#include "module/scene.h"
#include "scene/resource_manager.h"
#include "scene/skeleton.h"
#include "script/hook_scripts.h"
#include "script/trigger.h"
#include "settings/config.h"
#include "support/settings_snapshot.h"

namespace {

std::string heartlandSavePath(const std::string& name) {
  return std::string(TOLVARK_SOURCE_DIR) + "/tests/data/savegame/" + name;
}

// The demo module's records that a savegame names (troops with their hero
// bits, factions, quests, info pages, scenes, party templates, item kinds).
class HeartlandSavegameTest : public ::testing::Test {
 protected:
  HeartlandSavegameTest() {
    module_.copyFrom(std::string(TOLVARK_SOURCE_DIR) + "/modules/Heartland");
    // The item kinds name these skeleton models, which the demo's resource
    // files register at a real start.
    for (const char* name : {"skel_horse", "skel_human"}) {
      if (gResourceManager.findSkeletonModel(EngineString(name)) != nullptr) continue;
      auto model = std::make_unique<SkeletonModel>();
      model->name = name;
      gResourceManager.registerResource(std::move(model), EngineString("heartland_skeletons.brf"));
    }
    for (int32_t& hook : gHookScripts) hook = -1;
    moduleText_ = record_test::fatalTextOf([this] {
      loadTroops(moduleRecords_.troops);
      loadFactions(moduleRecords_.factions);
      loadQuests(moduleRecords_.quests);
      loadInfoPages(moduleRecords_.infoPages);
      moduleRecords_.sceneCount = loadScenes(moduleRecords_.scenes);
      loadPartyTemplates();
      loadItemKinds();
    });
  }
  ~HeartlandSavegameTest() override {
    gGame = nullptr;
    gGameClocks[kCampaignClock] = 0;
    resetCampaignState();
    resetModuleData();
    settings_.restore();
  }

  // Loads the file into g (which becomes gGame), with as many triggers and
  // simple triggers as the module has, empty; the fatal error's text or "".
  std::string loadHeartlandSave(Game& g, const std::string& name) {
    g.triggers.add(Trigger{});
    for (int k = 0; k < 2; ++k) g.simpleTriggers.add(SimpleTrigger{});
    return campaign_test::loadSavegameInto(g, moduleRecords_, heartlandSavePath(name));
  }

  SettingsSnapshot settings_;
  ModuleFolder module_;
  Game moduleRecords_;
  std::string moduleText_;
};

// What the campaign's arithmetic gives for every party of the game is sound:
// its counts within 0 <= wounded <= count, a speed and a strength that are
// numbers of 0 or more, a visibility in 0..1.
void expectSoundParties(Game& g, const std::string& what) {
  for (int32_t id = g.parties.firstUsedId(); id < g.parties.nextNewId(); g.parties.nextUsedId(id)) {
    const Party& p = *g.party(id);
    for (int32_t i = 0; i < p.stackCount; ++i) {
      const PartyStack& s = p.stack(i);
      EXPECT_TRUE(s.troop >= 0 && s.troop < g.numTroops()) << what << " party " << id << " stack " << i;
      EXPECT_TRUE(s.wounded >= 0 && s.wounded <= s.count) << what << " party " << id << " stack " << i;
    }
    const float speed = p.computeBaseSpeed();
    EXPECT_TRUE(std::isfinite(speed) && speed >= 0.0f) << what << " party " << id << " speed " << speed;
    const float strength = g.partyStrength(id);
    EXPECT_TRUE(std::isfinite(strength) && strength >= 0.0f) << what << " party " << id << " strength " << strength;
    const float seen = p.visibility();
    EXPECT_TRUE(seen >= 0.0f && seen <= 1.0f) << what << " party " << id << " visibility " << seen;
  }
}

// Each file is refused at the byte of its value, or loads and runs 30
// campaign frames of a tenth of a second (the frame step's longest), a frame
// that crosses a game hour and an hourly pass of its own.
TEST_F(HeartlandSavegameTest, ValuesTheGameCannotHoldAreRefusedAndTheOthersRunTheCampaign) {
  const struct {
    const char* file;
    int32_t refusedAt;  // -1: loads
  } kHeartlandSaveRows[] = {
      // The level, -10374682.
      {"troop_level_overflow.sav", 27812},
      // The party section: a stack's wounded is INT32_MIN.
      {"stack_wounded_int32_min.sav", 8828},
      // The party section's next id: 754,974,733 and 50 million.
      {"party_next_id_huge.sav", 3576},
      {"party_next_id_50m.sav", 3576},
      // The stamp, 2.38e13 hours after the clock: a clock a script set.
      {"calendar_hours_out_of_range.sav", -1},
      {"stack_count_sum_overflow.sav", -1},
      {"stack_count_int32_max_healing.sav", -1},
      {"stack_troop_id_equals_troop_count.sav", -1},
  };
  ASSERT_EQ(moduleText_, "");
  for (const auto& c : kHeartlandSaveRows) {
    SCOPED_TRACE(c.file);
    Game game;
    const std::string text = loadHeartlandSave(game, c.file);
    if (c.refusedAt >= 0) {
      EXPECT_EQ(text, "ERROR: Load error: damaged savegame " + heartlandSavePath(c.file) + " at byte " +
                          std::to_string(c.refusedAt));
      gGame = nullptr;
      continue;
    }
    ASSERT_EQ(text, "");
    for (int frame = 0; frame < 30; ++frame) campaignTick(0.1f);
    campaignTick(4.0f);
    game.hourlyPass();
    expectSoundParties(game, c.file);
    gGame = nullptr;
  }
}

}  // namespace
