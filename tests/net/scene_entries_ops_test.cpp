// The visitor entry rows: the visitor scene, resetting its entry records,
// appending troops (with teams and groups), the entry flags they clear or
// keep, the cap on one record's troops, and the mission hour under its event.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "campaign/game.h"
#include "mission/mission.h"
#include "module/scene.h"
#include "module/troop.h"
#include "net/ops/families.h"
#include "script/script_harness.h"

namespace {

using H = ScriptHarness;

// The last valid index, as the fixture makes three troops.
constexpr int32_t kEntryTroop = 2;

// Gives each test its own mission and a game of three troops and three scenes, with gMission and
// gGame pointed at them; scripts started by run() then change the records that entry() reads back.
class SceneEntryOps : public ::testing::Test {
 protected:
  // The initializers take the old global pointers before the body overwrites them, so the
  // destructor can put them back.
  SceneEntryOps() : mission_(std::make_unique<Mission>()), savedMission_(gMission), savedGame_(gGame) {
    game_.troops.resize(3);
    game_.scenes.resize(3);
    game_.sceneCount = 3;
    gGame = &game_;
    gMission = mission_.get();
    gVisitorScene = 0;
    installNetOperationFamilies();
  }
  ~SceneEntryOps() override {
    gMission = savedMission_;
    gGame = savedGame_;
    gVisitorScene = 0;
  }
  std::string run(std::initializer_list<std::vector<int64_t>> statements, int32_t eventId = kEventIdNoTrigger) {
    StatementBlock block = h_.parse(H::text(statements));
    h_.run(block, {}, eventId);
    return h_.console().substr(0, h_.console().find('\n'));
  }
  SceneEntryRecord& entry(int32_t scene, int32_t i) { return game_.scene(scene)->entry(i); }
  void flagEntries() { mission_->entryFlags.fill(1); }
  // Entry 5 stands for the whole array: the append rows work on entry 4, so a cleared flag here
  // shows that the clearing reaches past the touched entry.
  bool flagsKept() const { return mission_->entryFlags[5] == 1; }

  H h_;
  Game game_;
  std::unique_ptr<Mission> mission_;
  Mission* savedMission_;
  Game* savedGame_;
};

TEST_F(SceneEntryOps, AppendRowsAndTheFlagsTheyClear) {
  run({{op::set_visitor_scene, 1}});
  EXPECT_EQ(gVisitorScene, 1);
  struct EntryCase {
    std::vector<int64_t> statement;
    std::vector<int32_t> troops;
    std::vector<int32_t> teams;
    int32_t value;
    bool flagsKept;
  };
  // A single visitor stores its last operand as the value (77), while the counted rows store
  // -53453. Team 2, group 5, entry 128 and troop 9 are refused with nothing changed, so the value
  // stays 0 and the flags stay up.
  const EntryCase kEntryRows[] = {
      {{op::entry_add_visitor, 4, kEntryTroop, 0}, {kEntryTroop}, {}, 0, false},
      {{op::entry_add_visitor, 4, kEntryTroop, 77}, {kEntryTroop}, {}, 77, false},
      {{op::entry_add_visitors, 4, kEntryTroop, 3}, {kEntryTroop, kEntryTroop, kEntryTroop}, {}, -53453, false},
      {{op::entry_add_visitors_with_team_and_group, 4, kEntryTroop, 2, -1, -1}, {kEntryTroop, kEntryTroop},
       {-1, -1}, -53453, true},
      {{op::entry_add_visitors_with_team_and_group, 4, kEntryTroop, 2, 2, -1}, {}, {}, 0, true},
      {{op::entry_add_visitors_with_team_and_group, 4, kEntryTroop, 2, 1, 5}, {}, {}, 0, true},
      {{op::entry_add_visitors, 128, kEntryTroop, 3}, {}, {}, 0, true},
      {{op::entry_add_visitor, 4, 9, 1}, {}, {}, 0, true},
      // The entry and the count are their low 32 bits.
      {{op::entry_add_visitors, (int64_t{1} << 32) + 4, kEntryTroop, (int64_t{1} << 32) + 2},
       {kEntryTroop, kEntryTroop}, {}, -53453, false},
      {{op::entry_add_visitors_with_team_and_group, 4, kEntryTroop, int64_t{1} << 32, 0, -1}, {}, {}, 0, true},
  };
  for (const EntryCase& c : kEntryRows) {
    SceneEntryRecord& e = entry(1, 4);
    // The rows append, so the record starts blank for each case; e refers into game_ and sees what
    // the script does.
    e = SceneEntryRecord{};
    flagEntries();
    run({c.statement});
    EXPECT_EQ(e.troops, c.troops) << c.statement[0];
    EXPECT_EQ(e.teams, c.teams) << c.statement[0];
    EXPECT_EQ(e.value, c.value) << c.statement[0];
    EXPECT_EQ(flagsKept(), c.flagsKept) << c.statement[0];
  }
}

TEST_F(SceneEntryOps, EmptyingResettingAndTheVisitorScene) {
  run({{op::set_visitor_scene, 2},
       {op::entry_add_visitors_with_team_and_group, 0, kEntryTroop, 2, 0, -1},
       {op::entry_add_visitors, 1, kEntryTroop, 2}});
  // The counted append above clears the flags, so they are raised again before the row under test.
  flagEntries();
  // Troop -1 empties the record, and its value reads -53453 instead of the operand 0.
  run({{op::entry_add_visitor, 1, -1, 0}});
  EXPECT_TRUE(entry(2, 1).troops.empty());
  EXPECT_EQ(entry(2, 1).value, -53453);
  EXPECT_TRUE(flagsKept());

  // An invalid scene keeps the visitor scene, so the reset takes scene 2;
  // the team and group lists outlive it.
  EXPECT_EQ(run({{op::set_visitor_scene, 3}}), "SCRIPT ERROR: Invalid Scene ID: 3");
  run({{op::reset_visitor_entries}});
  EXPECT_TRUE(entry(2, 0).troops.empty());
  EXPECT_EQ(entry(2, 0).teams, (std::vector<int32_t>{0, 0}));
  // Entry 7 was never filled, so its -53453 comes from the reset.
  EXPECT_EQ(entry(2, 7).value, -53453);
  // The new team goes behind the two left over, so the record ends with one troop and three teams.
  run({{op::entry_add_visitors_with_team_and_group, 0, kEntryTroop, 1, 1, -1}});
  EXPECT_EQ(entry(2, 0).teams, (std::vector<int32_t>{0, 0, 1}));
}

TEST_F(SceneEntryOps, OneRecordHoldsAtMost4096Troops) {
  EXPECT_EQ(run({{op::entry_add_visitors, 3, kEntryTroop, INT32_MAX}}),
            "SCRIPT ERROR: Too many troops in entry record: at most 4096");
  EXPECT_EQ(entry(0, 3).troops.size(), 4096u);
  // The record is already full, so no troop is added and no team may be added without one.
  run({{op::entry_add_visitors_with_team_and_group, 3, kEntryTroop, INT32_MAX, 0, -1}});
  EXPECT_EQ(entry(0, 3).troops.size(), 4096u);
  EXPECT_TRUE(entry(0, 3).teams.empty());
}

TEST_F(SceneEntryOps, MissionHourOnlyUnderItsEvent) {
  struct HourCase {
    int64_t value;
    int32_t eventId;
    float hour;
  };
  // The largest plain operand, 2^56 - 1, is 15 modulo 24 (2^56 is 0 modulo 8
  // and 1 modulo 3, so 16).
  const HourCase kHourRows[] = {
      {50, -19, 2.0f}, {50, -18, 0.0f}, {-5, -19, 0.0f}, {(int64_t{1} << 56) - 1, -19, 15.0f},
  };
  for (const HourCase& c : kHourRows) {
    // Zeroed per row so that a skipped write shows as 0: 50 modulo 24 gives 2 under event -19,
    // event -18 leaves the hour alone, and -5 does not wrap to 19.
    mission_->scriptHour = 0.0f;
    run({{op::set_mission_hour, c.value}}, c.eventId);
    EXPECT_EQ(mission_->scriptHour, c.hour) << c.value << " " << c.eventId;
  }
}

TEST_F(SceneEntryOps, SweepLeavesOnlyScriptErrors) { EXPECT_GT(H::sweepFamily("scene entry records"), 0); }

}  // namespace
