// The item kind properties (every getter, the aliases reading one field, the
// fixed-point widths, the flag, capability, modifier and faction tests) and
// the troop and item kind extensions (free points, flags, skills,
// attributes, proficiencies, damage words, armour, speeds, skeleton model).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "campaign/campaign_fixture.h"
#include "campaign/ops/families.h"
#include "module/item_kind.h"
#include "module/troop.h"
#include "scene/resource_manager.h"
#include "scene/skeleton.h"
#include "script/registers.h"
#include "script/script_harness.h"
#include "script/text_registers.h"

namespace {

using H = ScriptHarness;
using campaign_test::kFootman;

// Kind 1: the fields of the tables below; kind 2: extreme values; kind 3:
// no factions.
class ItemKindOps : public campaign_test::CampaignTest {
 protected:
  // Sizes the tables so that the valid faction ids are 0 to 2 and the valid kinds 0 to 3, which
  // makes 4 the first refused kind. Kind 1 holds a different value in nearly every field, so a
  // getter that reads the wrong one shows up in the result.
  ItemKindOps() {
    game_.factions.resize(3);
    gItemKinds.resize(4);
    ItemKind& k = gItemKinds[1];
    k.price = 150;
    k.weight = 2.25f;
    k.difficulty = 9;
    k.headArmor = 11;
    k.bodyArmor = 22;
    k.legArmor = 33;
    k.hitPoints = 44;
    // Zero on purpose: the weapon length getter must return it as it is, while the horse scale
    // getter replaces it by 100.
    k.weaponLength = 0;
    k.speedRating = 95;
    k.missileSpeed = 4500;
    k.maxAmmo = 30;
    k.countValue = 70;
    // The low eight bits hold the amount and the two bits above them the type: 0x223 is 0x23, or
    // 35, with type 2.
    k.thrustDamageWord = 0x223;  // type 2, amount 35
    k.swingDamageWord = 0x11A;   // type 1, amount 26
    // Bit 34 lies above the low 32 bits, so a test that narrowed the flags or the mask would miss
    // it.
    k.flags = item_kind_flag::kAlwaysLooted | (uint64_t{1} << 34);
    k.capabilities = uint64_t{1} << 40;
    k.modifierMask = (uint64_t{1} << 0) | (uint64_t{1} << 5);
    k.factions[0] = 2;
    k.factionCount = 1;
    ItemKind& x = gItemKinds[2];
    // Kind 2 drives the fixed-point getters past the 32-bit range, where the conversion of each
    // width shows.
    x.weight = 1e30f;
    x.missileSpeed = INT32_MAX;
    x.weaponLength = 120;
  }

  // Runs the statements with register 1 preset to 55 (and the string
  // registers of stringPresets); returns the first console line. The
  // fixed-point multiplier starts at 100.
  std::string runItemOps(std::initializer_list<std::vector<int64_t>> statements, bool* result = nullptr,
                         std::vector<const char*> stringPresets = {}) {
    // Each call builds its own harness, but the item kinds and troops live outside it, so changes
    // made by one run are still there for the next.
    H h;
    installCampaignOperationFamilies();
    // The 55 is a marker: a statement that is refused before it stores leaves it in place. It is
    // also what {reg1} expands to in a string register.
    gRegisters[1] = 55;
    for (size_t i = 0; i < stringPresets.size(); ++i) gStringRegisters[i] = stringPresets[i];
    const bool r = h.runText(H::text(statements));
    if (result != nullptr) *result = r;
    // Without a newline find() returns npos and substr() yields the whole text, so a silent run
    // gives an empty string. Later lines are dropped.
    return h.console().substr(0, h.console().find('\n'));
  }
  // Runs a getter with register 1 as its destination and reads the register afterwards. A refused
  // id would return the preset 55, so expected values should differ from 55. The second operand
  // may also be a troop id, as in TroopReadsAndFlags.
  int64_t get(int32_t opcode, int32_t kind) {
    runItemOps({{opcode, H::reg(1), kind}});
    return gRegisters[1];
  }
  // Returns whether the script passed the statement. A refused id also passes, so a true result
  // proves a match only when the console text is empty; callers that care pass console.
  bool test(std::vector<int64_t> statement, std::string* console = nullptr) {
    bool result = false;
    const std::string printed = runItemOps({statement}, &result);
    if (console != nullptr) *console = printed;
    return result;
  }
};

struct ItemGetterCase {
  int32_t opcode;
  int32_t kind;
  // 64 bits wide because one expected value, 2147483648, does not fit a signed 32-bit integer.
  int64_t want;
};

TEST_F(ItemKindOps, Getters) {
  // Several opcodes read one field under different names, and the shared values show which:
  // accuracy reads the leg armour (33), food quality the head armour (11), horse maneuver the
  // speed rating (95), horse speed and shield height the missile speed (4500), and charge damage
  // the thrust amount (35). Weight is scaled by the multiplier, so 2.25 becomes 225.
  const ItemGetterCase kItemGetterRows[] = {
      {op::store_item_value, 1, 150},
      {op::item_get_weight, 1, 225},
      {op::item_get_value, 1, 150},
      {op::item_get_difficulty, 1, 9},
      {op::item_get_head_armor, 1, 11},
      {op::item_get_body_armor, 1, 22},
      {op::item_get_leg_armor, 1, 33},
      {op::item_get_hit_points, 1, 44},
      {op::item_get_weapon_length, 1, 0},
      {op::item_get_speed_rating, 1, 95},
      {op::item_get_missile_speed, 1, 4500},
      {op::item_get_max_ammo, 1, 30},
      {op::item_get_accuracy, 1, 33},
      {op::item_get_shield_height, 1, 4500},
      {op::item_get_horse_scale, 1, 100},  // a length of 0 counts as 100
      {op::item_get_horse_speed, 1, 4500},
      {op::item_get_horse_maneuver, 1, 95},
      {op::item_get_food_quality, 1, 11},
      {op::item_get_abundance, 1, 70},
      {op::item_get_thrust_damage, 1, 35},
      {op::item_get_thrust_damage_type, 1, 2},
      {op::item_get_swing_damage, 1, 26},
      {op::item_get_swing_damage_type, 1, 1},
      {op::item_get_horse_charge_damage, 1, 35},
      {op::item_get_weapon_length, 2, 120},
      {op::item_get_horse_scale, 2, 120},
      // 1e30 x 100 does not fit 32 bits: the most negative one, sign-extended.
      {op::item_get_weight, 2, INT32_MIN},
      // 2147483647 / 100 is 21474836 as a float, x 100 is 2147483648 as a
      // float: kept whole in 64 bits.
      {op::item_get_shield_height, 2, 2147483648},
  };
  for (const ItemGetterCase& c : kItemGetterRows) {
    EXPECT_EQ(get(c.opcode, c.kind), c.want) << c.opcode << " on kind " << c.kind;
  }
  struct MultipliedCase {
    int32_t opcode;
    int64_t want;
  };
  // Weight is multiplied directly, 2.25 x 1000 = 2250. Horse scale and shield height are first
  // divided by 100, which is why they looked unscaled at the multiplier 100: 4500 / 100 x 1000 =
  // 45000, and the length 0 counted as 100 gives 1000.
  for (const MultipliedCase& c : {MultipliedCase{op::item_get_weight, 2250}, MultipliedCase{op::item_get_horse_scale, 1000},
                                  MultipliedCase{op::item_get_shield_height, 45000}}) {
    // The multiplier is set in the same script as the getter, because every run starts again at
    // 100.
    runItemOps({{op::set_fixed_point_multiplier, 1000}, {c.opcode, H::reg(1), 1}});
    EXPECT_EQ(gRegisters[1], c.want) << c.opcode << " at the multiplier 1000";
  }
}

TEST_F(ItemKindOps, RefusedKindStoresNothing) {
  // A plain field, the older alias of the price and a fixed-point getter, so the id check is
  // covered for each form of result.
  for (int32_t opcode : {op::item_get_difficulty, op::store_item_value, op::item_get_weight}) {
    // INT64_MAX: its low 32 bits are -1.
    for (int64_t kind : {int64_t{-1}, int64_t{4}, int64_t{INT64_MAX}}) {
      // The id is narrowed to 32 bits before it is checked and printed, so the expected text
      // narrows it in the same way. Kind 4 is one past the last entry.
      EXPECT_EQ(runItemOps({{opcode, H::reg(1), kind}}),
                "SCRIPT ERROR: Invalid Item Kind ID: " + std::to_string(static_cast<int32_t>(kind)));
      EXPECT_EQ(gRegisters[1], 55);
    }
  }
}

struct ItemTestCase {
  const char* name;
  std::vector<int64_t> statement;
  bool want;
  // The expected first console line; empty means that nothing may be printed.
  const char* message;
};

TEST_F(ItemKindOps, Tests) {
  // The property and capability tests pass when the mask shares at least one bit with the word:
  // mask -1 passes with two flags set, and mask 0 can share none. The modifier operand counts by
  // its low eight bits, so 256 becomes 0 and -251 becomes 5, while results of 64 and above match
  // nothing. A kind with an empty faction list accepts any valid faction. Refused ids let the
  // script go on, hence true with a message.
  const ItemTestCase kItemTestRows[] = {
      {"2723 mask 0 always fails", {op::item_has_property, 1, 0}, false, ""},
      {"2723 mask -1", {op::item_has_property, 1, -1}, true, ""},
      {"2723 mask -1 on a kind without flags", {op::item_has_property, 3, -1}, false, ""},
      {"2723 bit 34", {op::item_has_property, 1, int64_t{1} << 34}, true, ""},
      {"2723 the unique bit", {op::item_has_property, 1, 0x1000}, false, ""},
      {"2723 refused kind", {op::item_has_property, -1, -1}, true, "SCRIPT ERROR: Invalid Item Kind ID: -1"},
      {"2724 bit 40", {op::item_has_capability, 1, int64_t{1} << 40}, true, ""},
      {"2724 bit 8 (the low half of bit 40's word)", {op::item_has_capability, 1, 0x100}, false, ""},
      {"2725 bit 0", {op::item_has_modifier, 1, 0}, true, ""},
      {"2725 256 is bit 0", {op::item_has_modifier, 1, 256}, true, ""},
      {"2725 bit 5", {op::item_has_modifier, 1, 5}, true, ""},
      {"2725 -251 is bit 5", {op::item_has_modifier, 1, -251}, true, ""},
      {"2725 bit 1", {op::item_has_modifier, 1, 1}, false, ""},
      {"2725 70 names no bit", {op::item_has_modifier, 1, 70}, false, ""},
      {"2725 255 names no bit", {op::item_has_modifier, 1, 255}, false, ""},
      {"2726 its faction", {op::item_has_faction, 1, 2}, true, ""},
      {"2726 another faction", {op::item_has_faction, 1, 1}, false, ""},
      {"2726 a kind without factions", {op::item_has_faction, 3, 1}, true, ""},
      {"2726 refused faction", {op::item_has_faction, 1, 5}, true, "SCRIPT ERROR: Invalid Faction ID: 5"},
      {"2726 refused kind", {op::item_has_faction, 9, 1}, true, "SCRIPT ERROR: Invalid Item Kind ID: 9"},
  };
  for (const ItemTestCase& c : kItemTestRows) {
    std::string console;
    EXPECT_EQ(test(c.statement, &console), c.want) << c.name;
    // Tells a real match from a refused id, since both give true.
    EXPECT_EQ(console, c.message) << c.name;
  }
}

struct ItemSetterCase {
  const char* name;
  std::vector<int64_t> statement;
  // Reads the field from the record instead of through a getter opcode, so bits that the getters
  // mask off are checked as well.
  int64_t (*field)(const ItemKind&);
  int64_t want;
};

// Returns the whole packed word, so that a row sees the amount, the type and the bits above them
// together.
int64_t thrustWordOf(const ItemKind& k) { return k.thrustDamageWord; }
int64_t swingWordOf(const ItemKind& k) { return k.swingDamageWord; }
int64_t headOf(const ItemKind& k) { return k.headArmor; }
int64_t bodyOf(const ItemKind& k) { return k.bodyArmor; }
int64_t legOf(const ItemKind& k) { return k.legArmor; }
int64_t speedOf(const ItemKind& k) { return k.speedRating; }
int64_t missileOf(const ItemKind& k) { return k.missileSpeed; }
int64_t spareOf(const ItemKind& k) { return k.spareWord; }

TEST_F(ItemKindOps, ItemSetters) {
  // Setting an amount replaces only the low eight bits: 300 is 0x12C, so 0xF123 becomes 0xF12C.
  // Setting a type keeps the amount and two bits of the type, and drops everything above: 0xE245
  // with type 1 becomes 0x145, and type -2 ends in the bits 10, giving 0x245. The other setters
  // store the low 32 bits of the operand, so INT64_MIN stores 0. The row with kind 4 expects kind
  // 1 to be untouched.
  const ItemSetterCase kItemSetterRows[] = {
      {"3800 300 keeps 44", {op::item_set_thrust_damage, 1, 300}, thrustWordOf, 0xF12C},
      {"3800 -1 gives 255", {op::item_set_thrust_damage, 1, -1}, thrustWordOf, 0xF1FF},
      {"3801 type 2 clears bits 10-31", {op::item_set_thrust_damage_type, 1, 2}, thrustWordOf, 0x223},
      {"3801 type 7 keeps 2 bits", {op::item_set_thrust_damage_type, 1, 7}, thrustWordOf, 0x323},
      {"3802 300", {op::item_set_swing_damage, 1, 300}, swingWordOf, 0xE22C},
      {"3803 type 1", {op::item_set_swing_damage_type, 1, 1}, swingWordOf, 0x145},
      {"3803 type -2", {op::item_set_swing_damage_type, 1, -2}, swingWordOf, 0x245},
      {"3804", {op::item_set_head_armor, 1, -7}, headOf, -7},
      {"3805 low 32 bits", {op::item_set_body_armor, 1, (int64_t{1} << 32) + 9}, bodyOf, 9},
      {"3806", {op::item_set_leg_armor, 1, 1000000}, legOf, 1000000},
      {"3807", {op::item_set_speed_rating, 1, 77}, speedOf, 77},
      {"3808", {op::item_set_missile_speed, 1, INT64_MIN}, missileOf, 0},
      {"3810", {op::item_set_spare_word, 1, 12}, spareOf, 12},
      {"3800 on a refused kind", {op::item_set_thrust_damage, 4, 300}, thrustWordOf, 0xF123},
  };
  for (const ItemSetterCase& c : kItemSetterRows) {
    ItemKind& k = gItemKinds[1];
    // Both words are written anew for every row, because the rows share the record. Their top
    // digits, F and E, lie above the type bits and show whether a setter kept or cleared them.
    k.thrustDamageWord = 0xF123;
    k.swingDamageWord = 0xE245;
    runItemOps({c.statement});
    EXPECT_EQ(c.field(k), c.want) << c.name;
  }
  // The statements that do nothing.
  for (int32_t opcode : {op::no_effect_3809, op::no_effect_3811, op::no_effect_3812}) {
    EXPECT_EQ(runItemOps({{opcode, 1, 2}}), "") << opcode;
  }
}

TEST_F(ItemKindOps, SkeletonModel) {
  auto model = std::make_unique<SkeletonModel>();
  model->name = "skel_test_mount";
  gResourceManager.registerResource(std::move(model), EngineString("test.brf"));
  // The pointer was moved into the manager, so the model has to be looked up again to compare
  // addresses.
  const SkeletonModel* registered = gResourceManager.findSkeletonModel(EngineString("skel_test_mount"));
  ASSERT_NE(registered, nullptr);
  // The position in the list is the string register number that the statements name: 0 is a
  // missing model, 1 the registered one, and 2 a text that expands to skel_55.
  const std::vector<const char*> names = {"no_such_skeleton", "skel_test_mount", "skel_{reg1}"};
  EXPECT_EQ(runItemOps({{op::item_set_skeleton_model, 1, 1}}, nullptr, names), "");
  EXPECT_EQ(gItemKinds[1].skeleton, registered);
  EXPECT_EQ(runItemOps({{op::item_set_skeleton_model, 1, 0}}, nullptr, names),
            "SCRIPT ERROR: Failed to get skeleton model no_such_skeleton");
  // The name is the expanded text.
  EXPECT_EQ(runItemOps({{op::item_set_skeleton_model, 1, 2}}, nullptr, names),
            "SCRIPT ERROR: Failed to get skeleton model skel_55");
  // Both failed lookups left the earlier model in place instead of clearing it.
  EXPECT_EQ(gItemKinds[1].skeleton, registered);
  EXPECT_EQ(runItemOps({{op::item_set_skeleton_model, 1, 200}}), "SCRIPT ERROR: Invalid String Register ID: 200");
  EXPECT_EQ(runItemOps({{op::item_set_skeleton_model, -1, 1}}), "SCRIPT ERROR: Invalid Item Kind ID: -1");
  // The manager is global and owns the model, so it is emptied here to keep the name from being
  // found by other tests. It comes after the last comparison with the pointer.
  gResourceManager.destroyAll();
}

struct TroopExtensionCase {
  const char* name;
  std::vector<int64_t> statement;
  // Reads back the value the row is about; for a row that must change nothing it reads a value a
  // stray write would alter.
  int64_t (*field)(const Troop&);
  int64_t want;
};

int64_t freeSkillOf(const Troop& t) { return t.freeSkillPoints; }
int64_t freeAttributeOf(const Troop& t) { return t.freeAttributePoints; }
int64_t freeWeaponOf(const Troop& t) { return t.freeWeaponPoints; }
int64_t skill3Of(const Troop& t) { return t.skillLevel(3); }
int64_t attribute2Of(const Troop& t) { return t.attribute(2); }
// Proficiencies are kept as floats; the cast drops any fraction for the comparison.
int64_t proficiency6Of(const Troop& t) { return static_cast<int64_t>(t.proficiency(6)); }
int64_t maxHealthOf(const Troop& t) { return t.maxHitPoints(); }
// Adds up all the packed skill words. They are unsigned and summed in 64 bits, so the sum is 0
// only if every word is 0, which exposes a write to any skill and not just to one.
int64_t skillWordsOf(const Troop& t) {
  int64_t sum = 0;
  for (uint32_t w : t.skills) sum += w;
  return sum;
}

TEST_F(ItemKindOps, TroopExtensions) {
  // The free point setters ignore a negative value but accept 0. The per-index setters turn a
  // negative value into 0 instead, and differ at the top: skills stop at 10, proficiencies at
  // 1000, and attributes take the full 32-bit range. Indexes outside the tables (skills 42 and -1,
  // attribute 4, proficiency 7) write nothing. With attribute 0 at its largest, the derived
  // maximum health must stay at 2147483647 and not wrap.
  const TroopExtensionCase kTroopExtensionRows[] = {
      {"3701 sets", {op::troop_set_skill_points, kFootman, 12}, freeSkillOf, 12},
      {"3701 with -1 changes nothing", {op::troop_set_skill_points, kFootman, -1}, freeSkillOf, 5},
      {"3701 with 0", {op::troop_set_skill_points, kFootman, 0}, freeSkillOf, 0},
      {"3703 sets", {op::troop_set_attribute_points, kFootman, 4}, freeAttributeOf, 4},
      {"3703 negative", {op::troop_set_attribute_points, kFootman, INT32_MIN}, freeAttributeOf, 6},
      {"3705 sets", {op::troop_set_proficiency_points, kFootman, 40}, freeWeaponOf, 40},
      {"3705 low 32 bits of 2^32 - 1 is -1", {op::troop_set_proficiency_points, kFootman, 0xFFFFFFFF},
       freeWeaponOf, 7},
      {"3707 skill 3 to 4", {op::troop_set_skill, kFootman, 3, 4}, skill3Of, 4},
      {"3707 clamped to the maximum 10", {op::troop_set_skill, kFootman, 3, 50}, skill3Of, 10},
      {"3707 negative level gives 0", {op::troop_set_skill, kFootman, 3, -5}, skill3Of, 0},
      {"3707 skill 42 touches nothing", {op::troop_set_skill, kFootman, 42, 4}, skillWordsOf, 0},
      {"3707 skill -1 touches nothing", {op::troop_set_skill, kFootman, -1, 4}, skillWordsOf, 0},
      {"3708 attribute 2", {op::troop_set_attribute, kFootman, 2, 15}, attribute2Of, 15},
      {"3708 beyond the attribute limit", {op::troop_set_attribute, kFootman, 2, INT32_MAX}, attribute2Of,
       INT32_MAX},
      {"3708 negative gives 0", {op::troop_set_attribute, kFootman, 2, -5}, attribute2Of, 0},
      {"3708 attribute 0 at 2^31 - 1: the maximum health stays there", {op::troop_set_attribute, kFootman, 0, INT32_MAX},
       maxHealthOf, INT32_MAX},
      {"3708 attribute 4 touches nothing", {op::troop_set_attribute, kFootman, 4, 15}, attribute2Of, 8},
      {"3709 1500 gives 1000", {op::troop_set_proficiency, kFootman, 6, 1500}, proficiency6Of, 1000},
      {"3709 -5 gives 0", {op::troop_set_proficiency, kFootman, 6, -5}, proficiency6Of, 0},
      {"3709 proficiency 7 touches nothing", {op::troop_set_proficiency, kFootman, 7, 300}, proficiency6Of, 60},
      {"3701 on a refused troop", {op::troop_set_skill_points, 5, 12}, freeSkillOf, 5},
  };
  for (const TroopExtensionCase& c : kTroopExtensionRows) {
    Troop& t = game_.troops[kFootman];
    // A fresh troop for every row, since the rows write the same record. The presets are nonzero
    // and differ from each other, so a value left alone can be told from one set to 0 or taken
    // from a neighbouring field.
    t = Troop();
    t.freeSkillPoints = 5;
    t.freeAttributePoints = 6;
    t.freeWeaponPoints = 7;
    t.attributes[2] = 8;
    t.proficiencies[6] = 60.0f;
    runItemOps({c.statement});
    EXPECT_EQ(c.field(t), c.want) << c.name;
  }
}

TEST_F(ItemKindOps, TroopReadsAndFlags) {
  Troop& t = game_.troops[kFootman];
  t.freeSkillPoints = 3;
  // Written straight into the record, because the setter would ignore a negative value; the getter
  // must return it with its sign.
  t.freeAttributePoints = -4;
  t.freeWeaponPoints = 99;
  t.flags = troop_flag::kHero | (uint64_t{1} << 40);
  EXPECT_EQ(get(op::troop_get_skill_points, kFootman), 3);
  EXPECT_EQ(get(op::troop_get_attribute_points, kFootman), -4);
  EXPECT_EQ(get(op::troop_get_proficiency_points, kFootman), 99);
  // 1525 raises the value 3704 reads.
  runItemOps({{op::troop_add_proficiency_points, kFootman, 250}});
  EXPECT_EQ(get(op::troop_get_proficiency_points, kFootman), 198);
  // The destination comes first and the troop second, and the refused id leaves the destination at
  // its preset.
  EXPECT_EQ(runItemOps({{op::troop_get_skill_points, H::reg(1), 5}}), "SCRIPT ERROR: Invalid Troop ID: 5");
  EXPECT_EQ(gRegisters[1], 55);

  // A mask of 0 shares no bit with the flags, so it fails even for a troop that has some.
  EXPECT_FALSE(test({op::troop_has_flag, kFootman, 0}));
  EXPECT_TRUE(test({op::troop_has_flag, kFootman, troop_flag::kHero}));
  EXPECT_TRUE(test({op::troop_has_flag, kFootman, int64_t{1} << 40}));
  EXPECT_FALSE(test({op::troop_has_flag, kFootman, troop_flag::kMounted}));
  std::string console;
  // As with the item tests, a refused troop passes the statement, and only the message shows the
  // refusal.
  EXPECT_TRUE(test({op::troop_has_flag, -1, -1}, &console));
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Troop ID: -1");
}

TEST_F(ItemKindOps, OpcodesBeyondTheBandsAreUnrecognized) {
  // 3710 follows the last troop setter, 3799 precedes the first item setter, and the other two lie
  // above the item band.
  for (int32_t opcode : {3710, 3799, 3814, 3899}) {
    bool result = false;
    EXPECT_EQ(runItemOps({{opcode, 1, 2}}, &result), "SCRIPT ERROR: Unrecognized opcode " + std::to_string(opcode));
    // An unknown opcode is reported, yet the run still ends with true.
    EXPECT_TRUE(result) << opcode;
  }
}

TEST_F(ItemKindOps, SweepsOfTheFamilies) {
  H h;
  installCampaignOperationFamilies();
  // The count equals the distinct opcodes of the family used above: 24 getters and four tests.
  EXPECT_EQ(H::sweepFamily("item kind properties"), 28);
  // Likewise ten troop opcodes and 14 item ones, the three without effect and the skeleton model
  // included.
  EXPECT_EQ(H::sweepFamily("troop and item kind extensions"), 24);
}

}  // namespace
