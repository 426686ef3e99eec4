// The operations on one troop record: each row's effect on the fixture's
// troops, the refusals and the bounds of amounts and indices.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "campaign/campaign_fixture.h"
#include "campaign/ops/families.h"
#include "module/face.h"
#include "module/troop.h"
#include "script/script_harness.h"
#include "settings/config.h"

namespace {

using H = ScriptHarness;
using campaign_test::kFootman;
using campaign_test::kHero;

// Runs script statements against troop records and compares one field, register or console line
// with a table of expected values. runTroopOps is the common path: it builds a harness, installs
// the campaign operations, presets the registers, runs the script and hands back the first console
// line, where an empty string stands for a run without messages. Most tests work on the footman in
// game_.troops and put a fresh record there for each row, so rows don't depend on one another. The
// registers, gFace and the points-per-level settings are globals, so a test that changes a setting
// has to put it back.
class TroopRecordOps : public campaign_test::CampaignTest {
 protected:
  // Three factions make the ids 0 to 2 valid, which the faction row of FieldChanges needs. The
  // skin count is saved here because FieldChanges overwrites it.
  TroopRecordOps() {
    game_.factions.resize(3);
    for (Troop& t : game_.troops) t.level = 1;
    savedSkinCount_ = gFace.skinCount;
  }
  // gFace outlives the fixture. Restoring it here rather than in a test body also covers a test
  // that ends early.
  ~TroopRecordOps() override { gFace.skinCount = savedSkinCount_; }

  // Runs the statements and returns the first console line.
  // Registers 0, 1, ... hold presets before the run.
  std::string runTroopOps(std::initializer_list<std::vector<int64_t>> statements, bool* result = nullptr,
                          std::vector<int64_t> presets = {}) {
    H h;
    installCampaignOperationFamilies();
    // Set just before the run, so a register that still holds its preset afterwards shows that the
    // statement stored nothing there.
    for (size_t r = 0; r < presets.size(); ++r) gRegisters[r] = presets[r];
    const bool r = h.runText(H::text(statements));
    if (result != nullptr) *result = r;
    // Without a newline find gives npos and substr returns the whole text, so an empty console
    // yields "". Further lines after the first are dropped and go unchecked.
    return h.console().substr(0, h.console().find('\n'));
  }
  int32_t savedSkinCount_ = 0;
};

// One row: a statement with the operation first and its operands after it, and the reader that
// picks the field to compare.
struct TroopFieldCase {
  const char* name;
  std::vector<int64_t> statement;
  // A plain function pointer returning int64_t lets rows that look at flags, floats and counts
  // share one table and one comparison.
  int64_t (*field)(const Troop&);
  int64_t want;  // the footman's field afterwards
};

int64_t weaponPointsOf(const Troop& t) { return t.freeWeaponPoints; }
int64_t skinOf(const Troop& t) { return t.skin(); }
int64_t flagsOf(const Troop& t) { return static_cast<int64_t>(t.flags); }
int64_t factionOf(const Troop& t) { return t.faction; }
int64_t scriptValueOf(const Troop& t) { return t.scriptValue; }
// In thousandths, so a fraction of a hit point would show: 21.5 would read as 21500 and fail the
// 50 percent row, which wants 21000.
int64_t healthOf(const Troop& t) { return static_cast<int64_t>(t.hitPoints * 1000.0f); }
int64_t attribute0Of(const Troop& t) { return t.attribute(0); }
int64_t proficiency2Of(const Troop& t) { return static_cast<int64_t>(t.proficiency(2)); }
// Packs two fields into one number: 700 experience at level 2 reads as 70002, and the untouched
// footman of the negative row, 0 at level 1, reads as 1.
int64_t xpOf(const Troop& t) { return t.experience * 100 + t.level; }
int64_t experienceOf(const Troop& t) { return t.experience; }
int64_t skill0Of(const Troop& t) { return t.skillLevel(0); }
// Scene 3 with entry 4 reads as 304. The two stay distinguishable only while the entry is from 0
// to 99.
int64_t entryOf(const Troop& t) { return t.scene * 100 + t.entry; }

TEST_F(TroopRecordOps, FieldChanges) {
  // The low 32 bits of 2^40 are all zero. A switch cut to 32 bits would read as 0 and set the flag
  // like the row before it, so this value shows that the full width is tested.
  const int64_t highBit = int64_t{1} << 40;
  // Rows with an index out of range read a valid neighbour, such as attribute 0 for attribute 4,
  // and expect its starting value. The percentage rows multiply before they divide: 43 x 50 is
  // 2150, and a hundredth of that, without the fraction, is 21.
  const TroopFieldCase kTroopFieldRows[] = {
      {"1525 with 250 adds 99", {op::troop_add_proficiency_points, kFootman, 250}, weaponPointsOf, 99},
      {"1525 with 7 adds 7", {op::troop_add_proficiency_points, kFootman, 7}, weaponPointsOf, 7},
      {"1525 with -5 adds nothing", {op::troop_add_proficiency_points, kFootman, -5}, weaponPointsOf, 0},
      {"1505 with -3 gives skin 0", {op::troop_set_type, kFootman, -3}, skinOf, 0},
      {"1505 beyond the list gives the last", {op::troop_set_type, kFootman, 40}, skinOf, 2},
      {"1505 inside the list", {op::troop_set_type, kFootman, 1}, skinOf, 1},
      {"1509 with 0 sets the flag", {op::troop_set_auto_equip, kFootman, 0}, flagsOf,
       static_cast<int64_t>(troop_flag::kAutoEquipOff)},
      {"1509 with 2^40 (64-bit switch) leaves it clear", {op::troop_set_auto_equip, kFootman, highBit}, flagsOf, 0},
      {"1550 sets a faction", {op::troop_set_faction, kFootman, 2}, factionOf, 2},
      {"1517 sets the script value", {op::troop_set_class, kFootman, -12}, scriptValueOf, -12},
      {"1560 absolute 150 gives the maximum 43", {op::troop_set_health, kFootman, 150, 1}, healthOf, 43000},
      {"1560 absolute -4 gives 0", {op::troop_set_health, kFootman, -4, 1}, healthOf, 0},
      {"1560 50 percent of 43 is 21", {op::troop_set_health, kFootman, 50, 0}, healthOf, 21000},
      {"1560 percentage: 43 x 0x7FFFFFFF wraps to 2^31 - 43, clamped to 43",
       {op::troop_set_health, kFootman, 0x7FFFFFFF, 0}, healthOf, 43000},
      {"1560 percentage: 43 x -0x7FFFFFFF wraps negative, clamped to 0",
       {op::troop_set_health, kFootman, -0x7FFFFFFF, 0}, healthOf, 0},
      {"1520 raises attribute 0", {op::troop_raise_attribute, kFootman, 0, 2}, attribute0Of, 10},
      {"1520 attribute 4 touches nothing", {op::troop_raise_attribute, kFootman, 4, 2}, attribute0Of, 8},
      {"1520 attribute -1 touches nothing", {op::troop_raise_attribute, kFootman, -1, 2}, attribute0Of, 8},
      {"1520 by -2^31 stops at 0", {op::troop_raise_attribute, kFootman, 0, INT32_MIN}, attribute0Of, 0},
      {"1521 by 2^31 - 1 on skill 0 stops at its maximum", {op::troop_raise_skill, kFootman, 0, INT32_MAX},
       skill0Of, 10},
      {"1521 by -2^31 on skill 0 stops at 0", {op::troop_raise_skill, kFootman, 0, INT32_MIN}, skill0Of, 0},
      {"1521 skill 42 touches nothing", {op::troop_raise_skill, kFootman, 42, 3}, skill0Of, 0},
      {"1523 adds to proficiency 2", {op::troop_raise_proficiency_linear, kFootman, 2, 30}, proficiency2Of, 30},
      {"1523 clamps at 1000", {op::troop_raise_proficiency_linear, kFootman, 2, 5000}, proficiency2Of, 1000},
      {"1523 proficiency 7 touches nothing", {op::troop_raise_proficiency_linear, kFootman, 7, 30}, proficiency2Of,
       0},
      {"1522 with a negative amount touches nothing", {op::troop_raise_proficiency, kFootman, 2, -30},
       proficiency2Of, 0},
      {"1062 700 xp: level 2", {op::add_xp_to_troop, 700, kFootman}, xpOf, 700 * 100 + 2},
      {"1062 negative xp adds nothing", {op::add_xp_to_troop, -700, kFootman}, xpOf, 1},
      {"1062 at most 29999 at once", {op::add_xp_to_troop, 50000, kFootman}, experienceOf, 29999},
      {"1250 sets the scene entry", {op::troop_set_scene_entry, kFootman, 3, 4}, entryOf, 304},
  };
  for (const TroopFieldCase& c : kTroopFieldRows) {
    // Taken before the run and read after it, so the record has to stay at the same place in the
    // troop list while the script runs.
    Troop& t = game_.troops[kFootman];
    // Throws away what the row before left behind. It also drops the level that the constructor
    // gave, hence the assignment that follows.
    t = Troop();
    t.level = 1;
    t.setAttributeUnlimited(0, 8);  // 8 + 35: a maximum of 43 hit points
    // Three skins make 0 to 2 the valid range, so the row asking for 40 ends at 2.
    gFace.skinCount = 3;
    // Clamped amounts and indices out of range are silent: no row here may print anything.
    EXPECT_EQ(runTroopOps({c.statement}), "") << c.name;
    EXPECT_EQ(c.field(t), c.want) << c.name;
  }
}

// All reads share one script and use a register each, with different expected values, so a result
// stored in the wrong register is noticed.
TEST_F(TroopRecordOps, Reads) {
  Troop& t = game_.troops[kFootman];
  t.experience = 1234;
  t.scriptValue = -9;
  t.upgrade1 = 3;
  t.upgrade2 = 4;
  t.setSkin(1);
  EXPECT_EQ(runTroopOps({{op::troop_get_xp, H::reg(0), kFootman},
                         {op::troop_get_class, H::reg(1), kFootman},
                         {op::troop_get_upgrade_troop, H::reg(2), kFootman, 0},
                         {op::troop_get_upgrade_troop, H::reg(3), kFootman, 1},
                         {op::troop_get_upgrade_troop, H::reg(4), kFootman, 2},
                         {op::troop_get_type, H::reg(5), kFootman}},
                        nullptr, {0, 0, 0, 0, 77}),
            "");
  EXPECT_EQ(gRegisters[0], 1234);
  EXPECT_EQ(gRegisters[1], -9);
  EXPECT_EQ(gRegisters[2], 3);
  EXPECT_EQ(gRegisters[3], 4);
  EXPECT_EQ(gRegisters[4], 77);  // which 2 leaves the destination
  EXPECT_EQ(gRegisters[5], 1);
}

struct TroopRefusalCase {
  const char* name;
  std::vector<int64_t> statement;
  // What the whole script run returns, which for a single condition is the outcome of that
  // condition.
  bool result;
  const char* message;
};

// A condition on a bad troop id prints its error and counts as true, and negation turns that into
// false. The first two rows pin both sides with troop 9.
TEST_F(TroopRecordOps, RefusedTroops) {
  const TroopRefusalCase kTroopRefusalRows[] = {
      {"1507 on troop 9 holds", {op::troop_is_hero, 9}, true, "SCRIPT ERROR: Invalid Troop ID: 9"},
      {"1507 negated on troop 9 fails", {H::neg(op::troop_is_hero), 9}, false,
       "SCRIPT ERROR: Invalid Troop ID: 9"},
      {"1508 on troop -1 holds", {op::troop_is_wounded, -1}, true, "SCRIPT ERROR: Invalid Troop ID: -1"},
      {"1506 on troop 5 stores nothing", {op::troop_get_type, H::reg(0), 5}, true,
       "SCRIPT ERROR: Invalid Troop ID: 5"},
      {"1062 on troop 5", {op::add_xp_to_troop, 100, 5}, true, "SCRIPT ERROR: Invalid Troop ID: 5"},
      {"1550 with a bad faction", {op::troop_set_faction, kFootman, -2}, true,
       "SCRIPT ERROR: Invalid Faction ID: -2"},
  };
  for (const TroopRefusalCase& c : kTroopRefusalRows) {
    // Starts as the opposite of the wanted value, so a run that never writes it can't pass.
    bool result = !c.result;
    EXPECT_EQ(runTroopOps({c.statement}, &result, {31}), c.message) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
    // Only the troop_get_type row names register 0 as its destination; there the 31 proves that a
    // refused read leaves it alone.
    EXPECT_EQ(gRegisters[0], 31) << c.name;
  }
}

// The expected result changes with each run, from the initial false to true and back, so neither
// check can pass on a leftover value.
TEST_F(TroopRecordOps, HeroTest) {
  bool result = false;
  EXPECT_EQ(runTroopOps({{op::troop_is_hero, kHero}}, &result), "");
  EXPECT_TRUE(result);
  EXPECT_EQ(runTroopOps({{op::troop_is_hero, kFootman}}, &result), "");
  EXPECT_FALSE(result);
}

TEST_F(TroopRecordOps, AgeIsClampedToHundredths) {
  // 100 and more give the same face keys as 99; a negative age those of 0.
  auto keysAfter = [&](int64_t age) {
    // Blank keys before each run keep the bits of the previous age out of the comparison.
    game_.troops[kFootman].faceKeys1 = FaceKeys();
    EXPECT_EQ(runTroopOps({{op::troop_set_age, kFootman, age}}), "");
    return game_.troops[kFootman].faceKeys1.words;
  };
  EXPECT_EQ(keysAfter(100), keysAfter(99));
  EXPECT_EQ(keysAfter(5000), keysAfter(99));
  EXPECT_EQ(keysAfter(-5), keysAfter(0));
  // Without this check the equalities above would also hold for an operation that never touches
  // the keys.
  EXPECT_NE(keysAfter(0), keysAfter(99));
}

int64_t skillPointsOf(const Troop& t) { return t.freeSkillPoints; }
int64_t attributePointsOf(const Troop& t) { return t.freeAttributePoints; }

// Counts that scripts drove to the largest 32-bit value (3701-3705 take any
// count from 0 up) stay there when an operation adds to them.
TEST_F(TroopRecordOps, CountsStopAtTheLargest) {
  // Restored at the end of the body. The checks in between are EXPECT and not ASSERT, so a failing
  // row still reaches the restore.
  const float savedPerLevel[3] = {fWeaponPointsPerLevel, fSkillPointsPerLevel, fAttributePointsPerLevel};
  // Two points per level make sure that a level-up really has something to add to the full count;
  // with 0 the count would stay put without testing the limit.
  fWeaponPointsPerLevel = 2.0f;
  fSkillPointsPerLevel = 2.0f;
  fAttributePointsPerLevel = 2.0f;
  constexpr int64_t kFull = INT32_MAX;
  // The preset statement fills the count through a script and the second one adds to it. The
  // experience row sets the field directly instead: INT32_MAX - 5 plus 29999 would pass the limit
  // by 29994.
  const struct {
    const char* name;
    int32_t experience;  // the footman's experience before
    std::vector<int64_t> preset;
    std::vector<int64_t> statement;
    int64_t (*field)(const Troop&);
  } kFullCountRows[] = {
      {"1525 on full weapon points", 0, {op::troop_set_proficiency_points, kFootman, kFull},
       {op::troop_add_proficiency_points, kFootman, 99}, weaponPointsOf},
      {"1520 attribute 2 on full skill points", 0, {op::troop_set_skill_points, kFootman, kFull},
       {op::troop_raise_attribute, kFootman, 2, 1}, skillPointsOf},
      {"1062 level-up on full weapon points", 0, {op::troop_set_proficiency_points, kFootman, kFull},
       {op::add_xp_to_troop, 700, kFootman}, weaponPointsOf},
      {"1062 level-up on full skill points", 0, {op::troop_set_skill_points, kFootman, kFull},
       {op::add_xp_to_troop, 700, kFootman}, skillPointsOf},
      {"1062 level-up on full attribute points", 0, {op::troop_set_attribute_points, kFootman, kFull},
       {op::add_xp_to_troop, 700, kFootman}, attributePointsOf},
      {"1062 near the largest experience", INT32_MAX - 5, {op::troop_set_class, kFootman, 0},
       {op::add_xp_to_troop, 29999, kFootman}, experienceOf},
  };
  for (const auto& c : kFullCountRows) {
    Troop& t = game_.troops[kFootman];
    t = Troop();
    t.level = 1;
    t.experience = c.experience;
    EXPECT_EQ(runTroopOps({c.preset, c.statement}), "") << c.name;
    EXPECT_EQ(c.field(t), kFull) << c.name;
  }
  // Each row resets the footman, so this sees the last one only: its huge experience must have
  // raised the level from 1.
  EXPECT_GT(game_.troops[kFootman].level, 1);
  fWeaponPointsPerLevel = savedPerLevel[0];
  fSkillPointsPerLevel = savedPerLevel[1];
  fAttributePointsPerLevel = savedPerLevel[2];
}

// The families are installed before the sweep, which picks one by name. The exact count keeps a
// sweep that covers nothing from passing.
TEST_F(TroopRecordOps, SweepOfTheFamily) {
  H h;
  installCampaignOperationFamilies();
  EXPECT_EQ(H::sweepFamily("troop records"), 24);
}

}  // namespace
