// The battle settings, missiles and mission queries band: the [Battle]
// settings changed by name, the missile frames, the mission's template and
// scene values, the campaign pause, the ray against agents, moving
// navigation faces and the entry points' spawn places.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/position.h"
#include "campaign/game.h"
#include "mission/mission.h"
#include "mission/ops/families.h"
#include "mission/test_seam.h"
#include "module/mission_template.h"
#include "scene/navigation_graph.h"
#include "scene/scene_collision.h"
#include "scene/scene_object.h"
#include "scene/skeleton.h"
#include "scene/skeleton_instance.h"
#include "script/script_harness.h"
#include "settings/config.h"
#include "settings/ini_document.h"
#include "support/settings_snapshot.h"

namespace {

using H = ScriptHarness;

// GoogleTest builds a new fixture object for each test, so game_, mission_ and condition_ start
// fresh every time. The script operations find their data through the globals gMission and gGame,
// which is why SetUp points those at the fixture's own objects and keeps the old pointers for
// TearDown.
class BattleSettingOps : public ::testing::Test {
 protected:
  void SetUp() override {
    installMissionOperationFamilies();
    // Swapping with a temporary vector drops whatever templates were there before and leaves
    // exactly one default entry.
    std::vector<MissionTemplate>(1).swap(gMissionTemplates);
    mission_ = std::make_unique<Mission>();
    previousMission_ = gMission;
    gMission = mission_.get();
    previousGame_ = gGame;
    gGame = &game_;
    // Script numbers are whole, so fractions travel multiplied by this value: with 100, a ray
    // length of 500 means 5 units. It is set for every test because the scene value rows change it
    // to 1000 on their last step.
    gFixedPointMultiplier = 100;
  }
  // The globals go back to their old values before mission_ is destroyed, so gMission is not left
  // pointing at a dead object. This also covers the tests that set both globals to null halfway
  // through.
  void TearDown() override {
    gGame = previousGame_;
    gMission = previousMission_;
    mission_.reset();
    gMissionTemplates.clear();
  }
  // The first line the run printed ("" when none).
  std::string run(std::initializer_list<std::vector<int64_t>> statements, int32_t eventId = kEventIdNoTrigger) {
    // Turns the statements into script text, parses them as one block and runs it as if trigger
    // eventId had fired. The script's condition result goes to condition_, where it stays until
    // the next run. With no newline in the output, find gives npos and substr returns the whole
    // text. Lines after the first are not compared, so a test that expects several messages has to
    // look at the console itself.
    StatementBlock block = h_.parse(H::text(statements));
    condition_ = h_.run(block, {}, eventId);
    return h_.console().substr(0, h_.console().find('\n'));
  }
  int32_t addMissile() {
    const int32_t id = mission_->allocateMissile();
    mission_->missile(id).init();
    return id;
  }

  H h_;
  Game game_;
  std::unique_ptr<Mission> mission_;
  // Borrowed pointers, not owned: they only remember what the globals held before SetUp.
  Mission* previousMission_ = nullptr;
  Game* previousGame_ = nullptr;
  bool condition_ = false;
};

// One [Battle] setting that the band changes by name, with its default.
struct BattleKey {
  const char* key;
  // Exactly one of number and flag is set in each row. The null one tells battleKeyValue and the
  // reset loop which type the setting has.
  float* number;
  bool* flag;
  // A bool default is written as a number here: 0.0f is off and 1.0f is on.
  float standard;
};

// The settings test walks this table and looks up each key in a case's changes. A change whose key
// has no row here would never be compared, so a new setting needs a row before it is used in a
// case.
const BattleKey kBattleKeys[] = {
    {"fMinActionProgressForAllyCollision", &fMinActionProgressForAllyCollision, nullptr, 0.45f},
    {"fMaxActionProgressForAllyCollision", &fMaxActionProgressForAllyCollision, nullptr, 0.6f},
    {"fMinActionProgressForPropCollisionThrust", &fMinActionProgressForPropCollisionThrust, nullptr, 0.4f},
    {"fMaxActionProgressForPropCollisionThrust", &fMaxActionProgressForPropCollisionThrust, nullptr, 0.8f},
    {"fMinActionProgressForPropCollisionSwingRight", &fMinActionProgressForPropCollisionSwingRight, nullptr, 0.4f},
    {"fMaxActionProgressForPropCollisionSwingRight", &fMaxActionProgressForPropCollisionSwingRight, nullptr, 0.8f},
    {"fMinActionProgressForPropCollisionSwingLeft", &fMinActionProgressForPropCollisionSwingLeft, nullptr, 0.4f},
    {"fMaxActionProgressForPropCollisionSwingLeft", &fMaxActionProgressForPropCollisionSwingLeft, nullptr, 0.8f},
    {"fMinActionProgressForPropCollisionOverswing", &fMinActionProgressForPropCollisionOverswing, nullptr, 0.4f},
    {"fMaxActionProgressForPropCollisionOverswing", &fMaxActionProgressForPropCollisionOverswing, nullptr, 0.75f},
    {"bHorseFriendlyFire", nullptr, &bHorseFriendlyFire, 0.0f},
    {"bShowCrosshair", nullptr, &bShowCrosshair, 1.0f},
};

// Reads either type as a float, so that one comparison serves both; a bool gives exactly 1 or 0.
float battleKeyValue(const BattleKey& k) { return k.number != nullptr ? *k.number : (*k.flag ? 1.0f : 0.0f); }

struct BattleKeyChange {
  const char* key;
  float value;
};

// An empty changes list means the statement is refused: every setting must keep its default and
// every entry its unmarked state.
struct BattleSettingCase {
  std::vector<int64_t> statement;
  std::vector<BattleKeyChange> changes;
};

// Every row starts from the same state, runs one statement and then checks all the keys, not just
// the changed ones, so a write to a wrong setting shows up too.
TEST_F(BattleSettingOps, SettingsByNameMarkTheirEntriesAndKeepTheTexts) {
  // The rows overwrite program-wide variables and the engine's configuration. Both are copied
  // before the first change and put back after the last row, so that later tests see the values
  // they started with.
  const SettingsSnapshot snapshot;
  const IniDocument savedConfig = gEngineConfig;
  const char* kMinAlly = "fMinActionProgressForAllyCollision";
  const char* kMaxAlly = "fMaxActionProgressForAllyCollision";
  // Progress values are percentages from 0 to 100, both ends allowed. One bad value refuses the
  // pair: with 30 and -1 the minimum does not become 0.3 either. The order of the two is not
  // checked, as 100 and 0 give a minimum of 1.0 and a maximum of 0.0. For props the first operand
  // picks the pair: 0 thrust, 1 swing right, 2 swing left, 3 overswing.
  const BattleSettingCase kBattleSettingRows[] = {
      {{op::set_ally_collision_progress, 30, 70}, {{kMinAlly, 0.3f}, {kMaxAlly, 0.7f}}},
      {{op::set_ally_collision_progress, 0, 100}, {{kMinAlly, 0.0f}, {kMaxAlly, 1.0f}}},
      {{op::set_ally_collision_progress, 101, 70}, {}},
      {{op::set_ally_collision_progress, 30, -1}, {}},
      {{op::set_prop_collision_progress, 0, 10, 20},
       {{"fMinActionProgressForPropCollisionThrust", 0.1f}, {"fMaxActionProgressForPropCollisionThrust", 0.2f}}},
      {{op::set_prop_collision_progress, 1, 15, 25},
       {{"fMinActionProgressForPropCollisionSwingRight", 0.15f},
        {"fMaxActionProgressForPropCollisionSwingRight", 0.25f}}},
      {{op::set_prop_collision_progress, 2, 35, 45},
       {{"fMinActionProgressForPropCollisionSwingLeft", 0.35f},
        {"fMaxActionProgressForPropCollisionSwingLeft", 0.45f}}},
      {{op::set_prop_collision_progress, 3, 100, 0},
       {{"fMinActionProgressForPropCollisionOverswing", 1.0f},
        {"fMaxActionProgressForPropCollisionOverswing", 0.0f}}},
      {{op::set_prop_collision_progress, 4, 10, 20}, {}},
      {{op::set_prop_collision_progress, -1, 10, 20}, {}},
      {{op::set_prop_collision_progress, 0, 10, 101}, {}},
      {{op::set_horse_friendly_fire, 1}, {{"bHorseFriendlyFire", 1.0f}}},
      // Only the low 32 bits count, so 2^32 is off: still set by name.
      {{op::set_horse_friendly_fire, int64_t{1} << 32}, {{"bHorseFriendlyFire", 0.0f}}},
      // A key the document lacks is created.
      {{op::set_show_crosshair, 0}, {{"bShowCrosshair", 0.0f}}},
  };
  for (const BattleSettingCase& c : kBattleSettingRows) {
    SCOPED_TRACE(c.statement[0]);
    gEngineConfig.clear();
    for (const BattleKey& k : kBattleKeys) {
      if (k.number != nullptr) *k.number = k.standard;
      if (k.flag != nullptr) *k.flag = k.standard != 0.0f;
      // Asking for a value in the cleared document creates its entry. The crosshair key is left
      // out on purpose, so that its row can show the entry being made by the operation.
      if (std::string(k.key) != "bShowCrosshair") gEngineConfig.value("Battle", k.key).text = EngineString("as read");
    }
    // Refused rows pass here as well: a value out of range prints nothing and leaves the condition
    // true.
    EXPECT_EQ(run({c.statement}), "");
    EXPECT_TRUE(condition_);
    for (const BattleKey& k : kBattleKeys) {
      SCOPED_TRACE(k.key);
      const BattleKeyChange* change = nullptr;
      for (const BattleKeyChange& ch : c.changes) {
        if (std::string(ch.key) == k.key) change = &ch;
      }
      const IniValue* entry = gEngineConfig.find("Battle", k.key);
      // The comparison is exact, so the operation's conversion must give the very float of the
      // literal, for example 30 giving 0.3f.
      EXPECT_EQ(battleKeyValue(k), change != nullptr ? change->value : k.standard);
      // find does not create entries, so a null result proves that statements about other settings
      // leave the document without this key.
      if (std::string(k.key) == "bShowCrosshair" && change == nullptr) {
        EXPECT_EQ(entry, nullptr);
        continue;
      }
      ASSERT_NE(entry, nullptr);
      // A setting changed by name has its entry's fileIndex set to -1, while an untouched entry
      // keeps the 0 it was created with.
      EXPECT_EQ(entry->fileIndex, change != nullptr ? -1 : 0);
      // The entry's text is not rewritten with the new value: after 30 is set, the text is still
      // "as read" although the variable holds 0.3. An entry made by the operation has an empty
      // text.
      EXPECT_EQ(std::string(entry->text.c_str()), std::string(k.key) == "bShowCrosshair" ? "" : "as read");
    }
  }
  gEngineConfig = savedConfig;
  snapshot.restore();
}

TEST_F(BattleSettingOps, MissionValuesTheDoNothingRowsAndThePause) {
  mission_->missionTemplate = 3;
  mission_->sceneFrame = frameAt(7.0f, 8.0f, 9.0f);
  // The six no_effect statements all get register 5, so any write by one of them would replace the
  // 55.
  gRegisters[5] = 55;
  EXPECT_EQ(run({{op::store_current_mission_template, H::reg(0)},
                 {op::store_minus_one_3604, H::reg(1)},
                 {op::no_effect_3601, H::reg(5)},
                 {op::no_effect_3603, H::reg(5)},
                 {op::no_effect_3605, H::reg(5)},
                 {op::no_effect_3616, H::reg(5)},
                 {op::no_effect_3617, H::reg(5)},
                 {op::no_effect_3618, H::reg(5)},
                 {op::store_mission_scene_frame, 4}}),
            "");
  EXPECT_TRUE(condition_);
  EXPECT_EQ(gRegisters[0], 3);
  EXPECT_EQ(gRegisters[1], -1);
  EXPECT_EQ(gRegisters[5], 55);
  EXPECT_TRUE(gPositionRegisters[4].equals(frameAt(7.0f, 8.0f, 9.0f)));
  // Position registers have an upper bound of their own, and 128 is already outside it.
  EXPECT_EQ(run({{op::store_mission_scene_frame, 128}}), "SCRIPT ERROR: Invalid Register ID: 128");

  // The scene value in fixed point, rounded with an exact half going down.
  struct BattleSceneValueCase {
    float value;
    int32_t multiplier;
    int64_t stored;
  };
  // The values are exact binary fractions, so the halves are true halves. 0.375 times 100 is 37.5
  // and gives 37, where rounding half to even would give 38. Down means toward minus infinity:
  // -37.5 gives -38, not -37.
  const BattleSceneValueCase kSceneValueRows[] = {
      {0.375f, 100, 37}, {0.625f, 100, 62}, {0.3828125f, 100, 38}, {-0.375f, 100, -38}, {1.25f, 1000, 1250},
  };
  for (const BattleSceneValueCase& c : kSceneValueRows) {
    mission_->sceneFloat = c.value;
    gFixedPointMultiplier = c.multiplier;
    run({{op::store_mission_scene_value, H::reg(2)}});
    EXPECT_EQ(gRegisters[2], c.stored) << c.value;
  }

  // The campaign pause follows the low 32 bits of its operand.
  for (const auto& [flag, paused] : std::vector<std::pair<int64_t, uint8_t>>{
           {1, 1}, {0, 0}, {-7, 1}, {int64_t{1} << 32, 0}}) {
    // The pause starts as the opposite of the expected result, so a statement that writes nothing
    // fails. The stored value is 0 or 1, not the operand: -7 is stored as 1.
    game_.paused = 1 - paused;
    run({{op::set_campaign_paused, flag}});
    EXPECT_EQ(game_.paused, paused) << flag;
  }

  // Without the mission object: no template, nothing to copy or move.
  gMission = nullptr;
  // With both pointers null, each statement in the block must pass silently. Register 0 still
  // changes, from the 3 stored earlier to -1, while position register 4 keeps the frame it is
  // given next.
  gGame = nullptr;
  gPositionRegisters[4] = frameAt(1.0f, 1.0f, 1.0f);
  EXPECT_EQ(run({{op::store_current_mission_template, H::reg(0)},
                 {op::store_mission_scene_frame, 4},
                 {op::set_campaign_paused, 1},
                 {op::entry_point_advance, 3},
                 {op::nav_faces_move_by_id, 0, 4}}),
            "");
  EXPECT_EQ(gRegisters[0], -1);
  EXPECT_TRUE(gPositionRegisters[4].equals(frameAt(1.0f, 1.0f, 1.0f)));
}

TEST_F(BattleSettingOps, PropInstanceVariations) {
  const int32_t id = mission_->allocateMissionObject();
  // The numbers are stored as they are; the negative second variation is not refused or raised to
  // zero.
  EXPECT_EQ(run({{op::prop_instance_change_variation, id, 12}, {op::prop_instance_change_second_variation, id, -4}}),
            "");
  EXPECT_EQ(mission_->missionObject(id).variation, 12);
  EXPECT_EQ(mission_->missionObject(id).secondVariation, -4);
  // Only one object was allocated, so the next ID is invalid. The message repeats the ID that was
  // asked for.
  EXPECT_EQ(run({{op::prop_instance_change_variation, id + 1, 5}}),
            "SCRIPT ERROR: Invalid Scene_prop Instance ID: " + std::to_string(id + 1));
  EXPECT_EQ(run({{op::prop_instance_change_second_variation, -1, 5}}),
            "SCRIPT ERROR: Invalid Scene_prop Instance ID: -1");
  EXPECT_EQ(mission_->missionObject(id).secondVariation, -4);
}

// A frame's rows and origin, each to 1e-6.
void expectBattleFrame(const Position& p, const Vector3& s, const Vector3& f, const Vector3& u, const Vector3& o) {
  // The row number in a failure message follows this order: 0 for s, 1 for f, 2 for u and 3 for
  // the origin.
  const Vector3 got[4] = {p.rot.s, p.rot.f, p.rot.u, p.o};
  const Vector3 want[4] = {s, f, u, o};
  for (int32_t r = 0; r < 4; ++r) {
    EXPECT_NEAR(got[r].x, want[r].x, 1e-6f) << "row " << r;
    EXPECT_NEAR(got[r].y, want[r].y, 1e-6f) << "row " << r;
    EXPECT_NEAR(got[r].z, want[r].z, 1e-6f) << "row " << r;
  }
}

struct BattleMissileFrameCase {
  const char* what;
  std::vector<int64_t> statement;
  Vector3 s;
  Vector3 f;
  Vector3 u;
  Vector3 o;
};

// One missile is given just the path points that the rows read. The point operation takes its
// forward direction from the step between a point and the one before it, except at point 0, which
// has no earlier point and uses the launch velocity.
TEST_F(BattleSettingOps, MissileFramesAlongTheFlight) {
  const int32_t id = addMissile();
  Missile& m = mission_->missile(id);
  m.velocity = Vector3{3.0f, 4.0f, 0.0f};
  m.trajectory[0] = Vector3{1.0f, 2.0f, 3.0f};
  // Points 2 and 3 differ by (0, 0, 0.5), which made unit is the forward row (0, 0, 1).
  m.trajectory[2] = Vector3{10.0f, 20.0f, 0.0f};
  m.trajectory[3] = Vector3{10.0f, 20.0f, 0.5f};
  m.trajectory[6] = Vector3{4.0f, 4.0f, 4.0f};
  m.trajectory[7] = Vector3{4.0f, 4.0f, 4.0f};
  // The last point of the path. Its step from point 498 is 0.02 along +y, parallel to the up
  // vector (0, 1, 0), so f x u is zero again and the frame is the same degenerate one as for no
  // step at all.
  m.trajectory[499] = Vector3{0.0f, 0.0f, 0.0f};
  m.trajectory[498] = Vector3{0.0f, -0.02f, 0.0f};
  m.position = Vector3{5.0f, 6.0f, 7.0f};
  m.previousPosition = Vector3{5.0f, 6.0f, 7.5f};
  // Forward (3, 4, 0)/5 with up (0, 1, 0): s = f x u = (0, 0, 0.6) made
  // unit, u = s x f. Forward (0, 0, 1): s = (-1, 0, 0), u = (0, 1, 0).
  // Forward (0, 1, 0) from a zero step: s and u degenerate as the rule has
  // them (s the zero vector made unit, u = s x f = 0).
  const Vector3 kSideUp{0.0f, 0.0f, 1.0f};
  const Vector3 kUpOfDiagonal{-0.8f, 0.6f, 0.0f};
  const BattleMissileFrameCase kMissileFrameRows[] = {
      {"point 0: the launch velocity", {op::missile_get_path_point_frame, 1, 0, id}, kSideUp, {0.6f, 0.8f, 0.0f},
       kUpOfDiagonal, {1.0f, 2.0f, 3.0f}},
      {"point 3: up from point 2", {op::missile_get_path_point_frame, 1, 3, id}, {-1.0f, 0.0f, 0.0f},
       {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {10.0f, 20.0f, 0.5f}},
      {"point 7: no step", {op::missile_get_path_point_frame, 1, 7, id}, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f},
       {0.0f, 0.0f, 0.0f}, {4.0f, 4.0f, 4.0f}},
      {"point 499", {op::missile_get_path_point_frame, 1, 499, id}, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f},
       {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
      {"current, before any point", {op::missile_get_frame, 1, id}, kSideUp, {0.6f, 0.8f, 0.0f}, kUpOfDiagonal,
       {5.0f, 6.0f, 7.0f}},
  };
  for (const BattleMissileFrameCase& c : kMissileFrameRows) {
    SCOPED_TRACE(c.what);
    // A frame that matches no row is put in first, so that a result left from the row before
    // cannot pass.
    gPositionRegisters[1] = frameAt(9.0f, 9.0f, 9.0f);
    EXPECT_EQ(run({c.statement}), "");
    expectBattleFrame(gPositionRegisters[1], c.s, c.f, c.u, c.o);
  }
  // Once the missile has moved: down from the previous position.
  m.currentPoint = 4;
  run({{op::missile_get_frame, 1, id}});
  expectBattleFrame(gPositionRegisters[1], {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f},
                    {5.0f, 6.0f, 7.0f});

  // Refusals: nothing read, the register as it was.
  struct BattleMissileRefusal {
    std::vector<int64_t> statement;
    std::string console;
  };
  // Path points run from 0 to 499, and one outside that range is refused without a message. That
  // check comes before the missile's: point 500 with the bad missile 5 prints nothing, while point
  // 0 with missile 5 prints the error.
  const BattleMissileRefusal kMissileRefusalRows[] = {
      {{op::missile_get_path_point_frame, 1, 500, id}, ""},
      {{op::missile_get_path_point_frame, 1, -1, id}, ""},
      {{op::missile_get_path_point_frame, 1, 500, 5}, ""},
      {{op::missile_get_path_point_frame, 1, 0, 5}, "SCRIPT ERROR: Invalid Missile ID: 5"},
      {{op::missile_get_path_point_frame, 128, 0, id}, "SCRIPT ERROR: Invalid Register ID: 128"},
      {{op::missile_get_frame, 1, 5}, "SCRIPT ERROR: Invalid Missile ID: 5"},
      {{op::missile_get_frame, -1, id}, "SCRIPT ERROR: Invalid Register ID: -1"},
      {{op::missile_set_dropped, 5}, "SCRIPT ERROR: Invalid Missile ID: 5"},
  };
  for (const BattleMissileRefusal& c : kMissileRefusalRows) {
    gPositionRegisters[1] = frameAt(9.0f, 9.0f, 9.0f);
    EXPECT_EQ(run({c.statement}), c.console) << c.statement[0] << " " << c.statement[2];
    // A refusal, silent or printed, does not turn the condition false, so a script cannot tell
    // from it that the read failed.
    EXPECT_TRUE(condition_);
    EXPECT_TRUE(gPositionRegisters[1].equals(frameAt(9.0f, 9.0f, 9.0f)));
  }
}

TEST_F(BattleSettingOps, MissileStatesAndTheSilentTest) {
  // Shooter 4's missiles in states 2, 4, 3 and 0, and shooter 5's in 2.
  const std::array<int32_t, 5> states = {2, 4, 3, 0, 2};
  std::array<int32_t, 5> ids{};
  for (size_t k = 0; k < ids.size(); ++k) {
    ids[k] = addMissile();
    mission_->missile(ids[k]).launcherAgent = k == 4 ? 5 : 4;
    mission_->missile(ids[k]).stuckState = states[k];
  }
  // Reads the states afresh at each call, in the order of ids, so one comparison covers all five
  // missiles.
  const auto stateList = [&] {
    std::vector<int32_t> out;
    for (int32_t id : ids) out.push_back(mission_->missile(id).stuckState);
    return out;
  };
  // The first trigger parameter names the shooter, here agent 4.
  gTriggerParams[0] = 4;
  // The operation acts only under trigger -52. Under -51, and with no trigger, the same shooter
  // number in the parameters must change nothing.
  run({{op::drop_triggering_shooter_missiles}}, -51);
  EXPECT_EQ(stateList(), (std::vector<int32_t>{2, 4, 3, 0, 2}));
  run({{op::drop_triggering_shooter_missiles}});
  EXPECT_EQ(stateList(), (std::vector<int32_t>{2, 4, 3, 0, 2}));
  EXPECT_EQ(run({{op::drop_triggering_shooter_missiles}}, -52), "");
  // States 2 and 4 become 1, states 3 and 0 stay. The last missile is in state 2 as well but
  // belongs to shooter 5, so it is passed over.
  EXPECT_EQ(stateList(), (std::vector<int32_t>{1, 1, 3, 0, 2}));

  // Dropping by ID needs no trigger and does not look at the shooter.
  EXPECT_EQ(run({{op::missile_set_dropped, ids[4]}}), "");
  EXPECT_EQ(mission_->missile(ids[4]).stuckState, 1);

  // 3612 never prints.
  mission_->releaseMissile(ids[3]);
  struct BattleMissileTestCase {
    int64_t id;
    bool valid;
  };
  // The released missile tests as not valid although its ID was good before. The largest 32-bit
  // number checks that an ID far beyond the list is refused and not used as an index.
  const BattleMissileTestCase kMissileTestRows[] = {{ids[0], true}, {ids[3], false}, {-1, false}, {0x7FFFFFFF, false}};
  for (const BattleMissileTestCase& c : kMissileTestRows) {
    EXPECT_EQ(run({{op::missile_is_valid, c.id}}), "");
    EXPECT_EQ(condition_, c.valid) << c.id;
  }
  gMission = nullptr;
  run({{op::missile_is_valid, ids[0]}});
  EXPECT_FALSE(condition_);
}

// The navigation faces of a small graph: faces 0 and 1 (id 7) share two
// corners, face 2 (id 3) shares one with face 1.
struct BattleNavFaces {
  // The faces hold pointers to these corners and the graph holds pointers to these faces, so this
  // object has to outlive every use of the graph.
  std::array<NavCorner, 5> corners;
  std::array<NavFace, 3> faces;
};

TEST_F(BattleSettingOps, NavigationFacesMoveByIdSharedCornersOnce) {
  BattleNavFaces nav;
  const Vector3 kCornerStart[5] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {20, 10, 0}};
  // Corners 0 and 2 belong to both faces with ID 7. A move applied per face, without marking the
  // corners, would shift them twice.
  const int32_t kFaceCorners[3][3] = {{0, 1, 2}, {0, 2, 3}, {1, 4, 2}};
  const int32_t kFaceIds[3] = {7, 7, 3};
  for (size_t c = 0; c < nav.corners.size(); ++c) nav.corners[c].position = kCornerStart[c];
  mission_->navigationGraph = NavigationGraph();
  for (size_t k = 0; k < nav.faces.size(); ++k) {
    NavFace& face = nav.faces[k];
    face.faceId = kFaceIds[k];
    face.cornerCount = 3;
    for (int32_t i = 0; i < 3; ++i) face.corners[i] = &nav.corners[static_cast<size_t>(kFaceCorners[k][i])];
    // The centre is not the true middle of the corners, so the test sees whether the old value is
    // shifted or a new one is computed.
    face.centre = Vector3{1.0f, 1.0f, 1.0f};
    mission_->navigationGraph.addFace(&face);
  }
  // A corner left marked by an earlier move moves again.
  nav.corners[3].moved = 1;
  // The frame's origin is the vector by which the faces move.
  gPositionRegisters[2] = frameAt(1.0f, 2.0f, 0.5f);
  EXPECT_EQ(run({{op::nav_faces_move_by_id, 7, 2}}), "");
  // Corners 1 and 2 move although face 2 uses them too, since the corners are shared objects.
  // Corner 4 belongs only to face 2, which has another ID, and stays.
  const Vector3 kCornerEnd[5] = {{1, 2, 0.5f}, {11, 2, 0.5f}, {11, 12, 0.5f}, {1, 12, 0.5f}, {20, 10, 0}};
  for (size_t c = 0; c < nav.corners.size(); ++c) {
    EXPECT_EQ(nav.corners[c].position.x, kCornerEnd[c].x) << c;
    EXPECT_EQ(nav.corners[c].position.y, kCornerEnd[c].y) << c;
    EXPECT_EQ(nav.corners[c].position.z, kCornerEnd[c].z) << c;
  }
  // Each moved face's centre moves once per corner (three times the vector).
  for (size_t k = 0; k < 2; ++k) {
    // Starting from 1: 1 + 3 x 1 = 4, 1 + 3 x 2 = 7 and 1 + 3 x 0.5 = 2.5. Face 1 gets all three
    // shifts even though face 0 had already moved two of its corners.
    EXPECT_EQ(nav.faces[k].centre.x, 4.0f);
    EXPECT_EQ(nav.faces[k].centre.y, 7.0f);
    EXPECT_EQ(nav.faces[k].centre.z, 2.5f);
  }
  EXPECT_EQ(nav.faces[2].centre.x, 1.0f);
  EXPECT_EQ(run({{op::nav_faces_move_by_id, 7, 128}}), "SCRIPT ERROR: Invalid Register ID: 128");
  EXPECT_EQ(nav.corners[0].position.x, 1.0f);
  // Empties the graph while nav still exists, because mission_ lives on until TearDown and would
  // otherwise keep pointers to destroyed faces.
  mission_->navigationGraph = NavigationGraph();
}

TEST_F(BattleSettingOps, EntryPointsStepAlongTheirRows) {
  // Without a scene collision nothing moves.
  const Vector3 before = mission_->entrySpawnRecords[5].liveFrame.o;
  run({{op::entry_point_advance, 5}});
  EXPECT_EQ(mission_->entrySpawnRecords[5].liveFrame.o.x, before.x);
  ASSERT_TRUE(setUpFlatTestScene(0));
  // Entry 5 starts at (150, 100, 0) facing +y: the next place is 1.2 along
  // its side row.
  struct BattleEntryStepCase {
    int64_t entry;
    int32_t index;
    float x;
    float y;
  };
  // The rows build on each other, so their order matters: entry 5 goes from 150 to 151.2 and then
  // to 152.4. The numbers 128 and -1 print no error; for them the records 127 and 0 are read, and
  // the later step of entry 127 takes it from 250 to 251.2.
  const BattleEntryStepCase kEntryStepRows[] = {
      {5, 5, 151.2f, 100.0f}, {5, 5, 152.4f, 100.0f}, {128, 127, 250.0f, 170.0f}, {-1, 0, 100.0f, 100.0f},
      {127, 127, 251.2f, 170.0f},
  };
  for (const BattleEntryStepCase& c : kEntryStepRows) {
    EXPECT_EQ(run({{op::entry_point_advance, c.entry}}), "");
    const EntrySpawnRecord& e = mission_->entrySpawnRecords[static_cast<size_t>(c.index)];
    EXPECT_NEAR(e.liveFrame.o.x, c.x, 1e-4f) << c.entry;
    EXPECT_NEAR(e.liveFrame.o.y, c.y, 1e-4f) << c.entry;
  }
  // The face under the place found is kept; off the scene, where no try
  // finds ground, the entry takes the scene's first walkable face.
  EXPECT_NE(mission_->entrySpawnRecords[5].groundFace, nullptr);
  EntrySpawnRecord& lost = mission_->entrySpawnRecords[9];
  lost.liveFrame.o = Vector3{1000.0f, 1000.0f, 0.0f};
  lost.rowFrame = lost.liveFrame;
  // An address that is no face of the scene, so the check below passes only if the operation
  // really writes groundFace.
  lost.groundFace = &lost;
  run({{op::entry_point_advance, 9}});
  EXPECT_EQ(lost.groundFace, mission_->sceneCollision->findWalkableFace());
  EXPECT_NE(lost.groundFace, nullptr);
}

// The ray against agents: humans and horses with a skeleton of three bones
// one unit up; bone 2 carries a capsule across x (radius 0.05), so an agent
// at (x, y, 0) can be hit from x - 0.5 to x + 0.5 at height 1.
class BattleRayOps : public BattleSettingOps {
 protected:
  void SetUp() override {
    BattleSettingOps::SetUp();
    model_.bones.resize(3);
    for (SkeletonModelBone& bone : model_.bones) {
      // Without a parent each bone is placed from the body itself, so all three sit at height 1
      // and do not stack up to 1, 2 and 3.
      bone.parent = -1;
      bone.localFrame = gIdentityFrame;
      bone.localFrame.o = Vector3{0.0f, 0.0f, 1.0f};
    }
    BoneCapsule capsule;
    capsule.a = Vector3{-0.5f, 0.0f, 0.0f};
    capsule.b = Vector3{0.5f, 0.0f, 0.0f};
    capsule.radius = 0.05f;
    model_.bones[2].collisionCapsules.push_back(capsule);
  }
  void TearDown() override {
    // The agents only borrow their bodies from visuals_. The pointers are cleared while mission_
    // still exists, since the base TearDown destroys it.
    for (int32_t id : ids_) mission_->agent(id).visual = nullptr;
    BattleSettingOps::TearDown();
  }
  // The agent's position, its frame, its grid entry and its body's frame all get the same place.
  // Keep them together: the grid supplies the agents to test, and the body carries the capsule
  // that is hit.
  int32_t place(float x, float y, int32_t creatureKind, bool withVisual = true) {
    const int32_t id = mission_->allocateAgent();
    Agent& a = mission_->agent(id);
    a.lifeState = Agent::kAlive;
    a.creatureKind = creatureKind;
    a.position = Vector3{x, y, 0.0f};
    a.frames[1] = frameAt(x, y, 0.0f);
    a.gridEntry = mission_->agentGrid.insert(id, a.position);
    ids_.push_back(id);
    if (withVisual) {
      auto body = std::make_unique<SceneObject>(nullptr, id);
      body->frame = frameAt(x, y, 0.0f);
      body->skeleton = new SkeletonInstance();
      body->skeleton->resetChannels();
      body->skeleton->setModel(&model_);
      body->skeleton->staticPose = true;
      a.visual = body.get();
      visuals_.push_back(std::move(body));
    }
    return id;
  }

  // Declared before visuals_, so it is destroyed after the bodies whose skeletons point to it.
  SkeletonModel model_;
  std::vector<std::unique_ptr<SceneObject>> visuals_;
  std::vector<int32_t> ids_;
};

// One agent of a layout: where along the ray (x 50), its kind and state.
struct RayLayoutAgent {
  float y;
  int32_t creatureKind;
  bool alive;
  bool visual;
};

struct BattleAgentRayCase {
  const char* what;
  std::vector<RayLayoutAgent> agents;
  // Operand 4 (0: 10000 units) and the ray's forward row along y (+1 or -1).
  int64_t length;
  float direction;
  // The index of the agent hit in the layout (-1 none).
  int32_t hitIndex;
};

TEST_F(BattleRayOps, TheNearestAgentOnTheRayIsHit) {
  constexpr int32_t kMan = Agent::kHuman;
  constexpr int32_t kHorse = Agent::kHorse;
  // The ray starts at (50.2, 50, 1). Agents at y 60.0 and 60.9 share a grid
  // cell, so the grid hands them out in an order of its own.
  const BattleAgentRayCase kAgentRayRows[] = {
      {"nearest of one cell, placed first", {{60.0f, kMan, true, true}, {60.9f, kMan, true, true}}, 0, 1.0f, 0},
      {"nearest of one cell, placed last", {{60.9f, kMan, true, true}, {60.0f, kMan, true, true}}, 0, 1.0f, 1},
      {"a horse before a man on one spot", {{70.0f, kMan, true, true}, {70.0f, kHorse, true, true}}, 0, 1.0f, 1},
      {"a horse before a man, horse placed first", {{70.0f, kHorse, true, true}, {70.0f, kMan, true, true}}, 0,
       1.0f, 0},
      {"the dead and the unseen are passed over",
       {{58.0f, kMan, false, true}, {57.0f, kMan, true, false}, {62.0f, kMan, true, true}}, 0, 1.0f, 2},
      {"a ray of 5 units reaches nobody", {{60.0f, kMan, true, true}}, 500, 1.0f, -1},
      {"away from everyone", {{60.0f, kMan, true, true}}, 0, -1.0f, -1},
      {"no length: 10000 units", {{9000.0f, kMan, true, true}}, 0, 1.0f, 0},
      {"1000 units fall short", {{9000.0f, kMan, true, true}}, 100000, 1.0f, -1},
  };
  for (const BattleAgentRayCase& c : kAgentRayRows) {
    SCOPED_TRACE(c.what);
    // The agents of earlier layouts can no longer be hit.
    for (int32_t id : ids_) mission_->agent(id).lifeState = Agent::kKilled;
    std::vector<int32_t> layout;
    for (const RayLayoutAgent& a : c.agents) {
      // Agents are never released between rows, so their IDs keep growing. layout maps a row's own
      // index to the ID, which is what hitIndex is looked up in.
      layout.push_back(place(50.0f, a.y, a.creatureKind, a.visual));
      if (!a.alive) mission_->agent(layout.back()).lifeState = Agent::kKilled;
    }
    // The ray runs 0.2 to the side of the agents' middle and at capsule height, well within the
    // half unit that the capsule reaches.
    Position ray = frameAt(50.2f, 50.0f, 1.0f);
    ray.rot.f = Vector3{0.0f, c.direction, 0.0f};
    gPositionRegisters[3] = ray;
    // These marker values let a miss prove that it writes neither the hit frame nor register 0.
    gPositionRegisters[2] = frameAt(-1.0f, -1.0f, -1.0f);
    gRegisters[0] = 77;
    EXPECT_EQ(run({{op::cast_ray_against_agents, H::reg(1), 2, 3, c.length}}), "");
    EXPECT_EQ(gRegisters[1], c.hitIndex >= 0 ? layout[static_cast<size_t>(c.hitIndex)] : -1);
    EXPECT_EQ(condition_, c.hitIndex >= 0);
    if (c.hitIndex < 0) {
      EXPECT_EQ(gRegisters[0], 77);
      EXPECT_TRUE(gPositionRegisters[2].equals(frameAt(-1.0f, -1.0f, -1.0f)));
      continue;
    }
    // On a hit, register 0 receives the bone's index; bone 2 is the one with the capsule.
    EXPECT_EQ(gRegisters[0], 2);
    const Position& hit = gPositionRegisters[2];
    // The tolerance leaves out the ray's own 50.2. In y the hit is at the agent itself to within
    // 0.001, so it lies on the capsule's axis and not on its surface 0.05 in front.
    EXPECT_NEAR(hit.o.x, 50.15f, 0.04f);
    EXPECT_NEAR(hit.o.y, c.agents[static_cast<size_t>(c.hitIndex)].y, 1e-3f);
    EXPECT_NEAR(hit.o.z, 1.0f, 1e-3f);
    EXPECT_NEAR(Vector3(hit.rot.f).length(), 1.0f, 1e-5f);
  }

  // One register for both the ray and the hit.
  run({{op::cast_ray_against_agents, H::reg(1), 3, 3}});
  // Register 3 still holds the ray of the last row, whose agent at 9000 is alive. Leaving out the
  // length gives 10000 units, so this time it is reached. The ray must be read in full before the
  // hit is written over it.
  EXPECT_TRUE(condition_);
  EXPECT_NEAR(gPositionRegisters[3].o.y, 9000.0f, 1e-2f);
}

TEST_F(BattleRayOps, NobodyOnTheRayAndBadRegisters) {
  struct BattleRayRefusalCase {
    std::vector<int64_t> statement;
    std::string console;
    bool condition;
  };
  // A miss and a refusal differ: a miss stores -1 and turns the condition false, while a bad
  // register prints an error, leaves register 1 at 5 and keeps the condition true.
  const BattleRayRefusalCase kRayRefusalRows[] = {
      {{op::cast_ray_against_agents, H::reg(1), 2, 3, 0}, "", false},
      {{op::cast_ray_against_agents, H::reg(1), 128, 3, 0}, "SCRIPT ERROR: Invalid Register ID: 128", true},
      {{op::cast_ray_against_agents, H::reg(1), 2, -1, 0}, "SCRIPT ERROR: Invalid Register ID: -1", true},
  };
  for (const BattleRayRefusalCase& c : kRayRefusalRows) {
    gRegisters[1] = 5;
    gRegisters[0] = 77;
    gPositionRegisters[2] = frameAt(-1.0f, -1.0f, -1.0f);
    EXPECT_EQ(run({c.statement}), c.console);
    EXPECT_EQ(condition_, c.condition);
    EXPECT_EQ(gRegisters[1], c.console.empty() ? -1 : 5);
    EXPECT_EQ(gRegisters[0], 77);
    EXPECT_TRUE(gPositionRegisters[2].equals(frameAt(-1.0f, -1.0f, -1.0f)));
  }
}

TEST_F(BattleRayOps, SweepWithAgentsTheRayReaches) {
  // The registers the sweep leaves in place start at the origin facing +y:
  // agents on that line (one low enough for the ray to touch its body) meet
  // rays of every length the sweep's values give.
  place(0.0f, 60.0f, Agent::kHuman);
  place(0.0f, 60.0f, Agent::kHorse);
  place(0.3f, -2.0f, Agent::kHuman);
  const SettingsSnapshot snapshot;
  const IniDocument savedConfig = gEngineConfig;
  // 25 is also the number of different operations that the tests here call by name.
  EXPECT_EQ(H::sweepFamily("battle settings, missiles and mission queries"), 25);
  gEngineConfig = savedConfig;
  snapshot.restore();
}

TEST_F(BattleSettingOps, SweepEmptyAndWithTheSeamAndThreeAgents) {
  const SettingsSnapshot snapshot;
  const IniDocument savedConfig = gEngineConfig;
  // The first sweep runs with neither mission nor game, so every operation has to cope with null.
  // The pointer is kept to put the same mission back for the second sweep.
  Mission* const withMission = gMission;
  gMission = nullptr;
  gGame = nullptr;
  EXPECT_EQ(H::sweepFamily("battle settings, missiles and mission queries"), 25);
  gMission = withMission;
  gGame = &game_;
  ASSERT_TRUE(setUpFlatTestScene(0));
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t id = mission_->allocateAgent();
    Agent& a = mission_->agent(id);
    a.lifeState = Agent::kAlive;
    a.position = Vector3{100.0f + static_cast<float>(k), 100.0f, 0.0f};
    // These agents are alive and in the grid but are given no body, unlike those that place makes.
    a.gridEntry = mission_->agentGrid.insert(id, a.position);
  }
  // One missile and one mission object give the operations that take such IDs something real to
  // act on.
  addMissile();
  mission_->allocateMissionObject();
  EXPECT_EQ(H::sweepFamily("battle settings, missiles and mission queries"), 25);
  gEngineConfig = savedConfig;
  snapshot.restore();
}

}  // namespace
