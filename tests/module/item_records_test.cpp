// Item modifiers, item slots and item kinds: the modifier effects, the slot
// accessors, the item kinds file and the kind accessors.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/language_strings.h"
#include "module/item_kind.h"
#include "module/item_modifier.h"
#include "module/item_slot.h"
#include "module/module_fixture.h"
#include "module/module_loaders.h"
#include "module/records.h"
#include "platform/process.h"
#include "scene/resource_manager.h"
#include "scene/skeleton.h"

namespace {

// A kind of the given type; every other value 0.
ItemKind kindOf(uint64_t flags) {
  // The low bits of the flags hold the type: in these tests 1 is a horse, 2 a sword, 5 arrows, 7 a
  // shield, 8 a bow and 13 armour.
  ItemKind k;
  k.flags = flags;
  return k;
}

class ItemRecords : public ::testing::Test {
 protected:
  // An empty table before each test makes the first added kind id 0, which several tests depend
  // on.
  void SetUp() override { resetModuleData(); }
  void TearDown() override { resetModuleData(); }

  // Puts the kinds into the table; ids are their positions.
  int32_t add(ItemKind kind) {
    // Adding may reallocate the table, so tests keep the returned id and index again instead of
    // holding a reference to a kind.
    gItemKinds.push_back(std::move(kind));
    return static_cast<int32_t>(gItemKinds.size()) - 1;
  }
  ItemSlot slot(int32_t kind, int32_t modifier) {
    ItemSlot s(kind);
    // The modifier sits in the top eight bits and the amount below it starts at 0; modifier 42
    // gives 42 << 24 = 0x2A000000.
    s.packed = static_cast<uint32_t>(modifier) << 24;
    return s;
  }
};

TEST_F(ItemRecords, ModifiersChangeHitPointsArmourDamageAndAmmunition) {
  add(kindOf(0));  // kind 0 is never normalised
  ItemKind horse = kindOf(1);
  horse.difficulty = 2;
  const int32_t horseId = add(std::move(horse));
  ItemKind shield = kindOf(7);
  shield.hitPoints = 10;
  const int32_t shieldId = add(std::move(shield));
  ItemKind armour = kindOf(13);
  armour.headArmor = 3;
  armour.bodyArmor = 0;
  // The low byte is the damage, 3, and the bits from 8 up hold the damage type, 1.
  armour.thrustDamageWord = 3 | (1 << 8);
  const int32_t armourId = add(std::move(armour));
  ItemKind sword = kindOf(2);
  sword.difficulty = 2;
  const int32_t swordId = add(std::move(sword));

  EXPECT_EQ(slot(horseId, 29).maxHitPoints(), 255);
  // The horse has no hitPoints of its own and still answers 100, whereas the armour below, also at
  // 0, answers 0. The type decides the base value.
  EXPECT_EQ(slot(horseId, 0).maxHitPoints(), 100);
  EXPECT_EQ(slot(shieldId, 1).maxHitPoints(), 1);
  EXPECT_EQ(slot(armourId, 0).maxHitPoints(), 0);
  EXPECT_EQ(ItemSlot().maxHitPoints(), 1);
  // Armour stops at 0 when a modifier would take off more than there is, but thrust damage may go
  // negative: modifier 1 turns 3 into -2 below.
  EXPECT_EQ(slot(armourId, 1).headArmor(), 0);
  EXPECT_EQ(slot(armourId, 26).headArmor(), 6);
  EXPECT_EQ(slot(armourId, 26).bodyArmor(), 0);  // a value of 0 stays 0
  EXPECT_EQ(slot(armourId, 1).damage(true), -2);
  EXPECT_EQ(slot(armourId, 1).damage(false), 0);

  struct Difficulty {
    int32_t kind;
    int32_t modifier;
    int32_t expected;
  };
  // A modifier changes the difficulty only for the types it applies to. Modifier 32 raises the
  // horse from 2 to 3 and leaves the sword at 2, while modifier 18 raises the sword to 3 and
  // leaves the horse at 2.
  const Difficulty difficulties[] = {
      {horseId, 32, 3}, {swordId, 32, 2}, {horseId, 36, 4}, {horseId, 33, 1},
      {swordId, 18, 3}, {swordId, 17, 6}, {horseId, 18, 2},
  };
  for (const Difficulty& d : difficulties) {
    EXPECT_EQ(slot(d.kind, d.modifier).difficulty(), d.expected) << d.kind << " " << d.modifier;
  }

  // The bonus of modifier 42 grows with the base: 5 gains 1, 30 gains 4, and 0 stays 0.
  for (const auto& [ammo, expected] : {std::pair{5, 6}, std::pair{30, 34}, std::pair{0, 0}}) {
    ItemKind arrows = kindOf(5);
    arrows.maxAmmo = ammo;
    const int32_t id = add(std::move(arrows));
    EXPECT_EQ(slot(id, 42).maxAmmo(), expected) << ammo;
    EXPECT_EQ(slot(id, 0).maxAmmo(), ammo);
  }
}

TEST_F(ItemRecords, EmptySlotsAnswerZeroWhateverTheirWordKept) {
  // An arrows kind that every accessor would answer for; the empty slots keep
  // its packed word (modifier 42, 23 shots spent), as an emptied slot does.
  ItemKind arrows = kindOf(5);
  arrows.maxAmmo = 30;
  arrows.difficulty = 4;
  arrows.headArmor = arrows.bodyArmor = arrows.legArmor = 6;
  arrows.thrustDamageWord = arrows.swingDamageWord = 9;
  add(std::move(arrows));
  ItemSlot held = slot(0, 42);
  // For ammunition the amount counts shots spent, not shots left, so 23 spent out of the modified
  // maximum of 34 leaves 11.
  held.setAmount(23);
  ASSERT_EQ(held.ammoLeft(), 34 - 23);
  for (const int32_t kind : {-1, 1}) {  // empty, and an id beyond the table
    // Copying first and then changing only the id keeps the packed word, so any accessor that
    // skips the id check would give a non-zero answer.
    ItemSlot s = held;
    s.kindId = kind;
    EXPECT_EQ(s.ammoLeft(), 0) << kind;
    EXPECT_EQ(s.maxAmmo(), 0) << kind;
    EXPECT_EQ(s.difficulty(), 0) << kind;
    EXPECT_EQ(s.headArmor() + s.bodyArmor() + s.legArmor(), 0) << kind;
    EXPECT_EQ(s.damage(true), 0) << kind;
    EXPECT_EQ(s.damage(false), 0) << kind;
    EXPECT_FALSE(s.hasAmmoCount()) << kind;
    EXPECT_EQ(s.maxHitPoints(), 1) << kind;
  }
}

TEST_F(ItemRecords, SlotsNormaliseRefillAndCountAmmunition) {
  // This kind takes id 0, so the kinds added after it get ids that are normalised.
  add(kindOf(5));  // kind 0
  ItemKind arrows = kindOf(5);
  arrows.maxAmmo = 20;
  const int32_t arrowsId = add(std::move(arrows));
  ItemKind shield = kindOf(7);
  shield.hitPoints = 150;
  const int32_t shieldId = add(std::move(shield));
  ItemKind fixed = kindOf(7 | (1ull << 34));
  fixed.hitPoints = 80;
  const int32_t fixedId = add(std::move(fixed));

  ItemSlot a(arrowsId);
  a.setAmount(7);
  // Normalising clears the 7 spent shots, so the slot is full again at 20.
  a.normalize();
  EXPECT_EQ(a.ammoLeft(), 20);
  a.setAmmoLeft(-3);
  EXPECT_EQ(a.ammoLeft(), 0);
  a.setAmmoLeft(1000);
  EXPECT_EQ(a.ammoLeft(), 20);
  a.useOneAmmo();
  a.useOneAmmo();
  // Two shots used leave 18, and replenish(1) gives one back for 19. An argument of 0 means a
  // complete refill, as the next call shows.
  a.replenish(1);
  EXPECT_EQ(a.ammoLeft(), 19);
  a.replenish(0);
  EXPECT_EQ(a.ammoLeft(), 20);

  ItemSlot s;
  s.reset(shieldId);
  EXPECT_EQ(s.hitPoints(), 150);
  // Setting a modifier also refills the slot to its new maximum, so the hit points go from 150 to
  // 197 without a separate call.
  s.setModifier(25);
  EXPECT_EQ(s.hitPoints(), 197);
  EXPECT_EQ(s.modifier(), 25);
  s.setHitPoints(-4);
  EXPECT_EQ(s.hitPoints(), 0);
  s.replenish(0);
  EXPECT_EQ(s.hitPoints(), 197);

  ItemSlot f;
  f.reset(fixedId);
  EXPECT_EQ(f.hitPoints(), 0);  // flag bit 34: never normalised

  ItemSlot zero(0);
  zero.setAmount(9);
  zero.normalize();
  zero.replenish(0);
  EXPECT_EQ(zero.amount(), 9);  // kind 0 is never normalised or refilled
}

TEST_F(ItemRecords, DisplayNamesNeverFormatTheModifierText) {
  ItemKind sword = kindOf(2);
  sword.name = "Arming Sword";
  sword.id = "itm_test_sword";
  const int32_t id = add(std::move(sword));
  struct Case {
    const char* modifierName;
    int32_t modifier;
    const char* expected;
  };
  // The first %s becomes the kind's name and a later one stays as text. %% becomes a single %, and
  // other sequences such as %n pass through unchanged. A text without %s replaces the name
  // entirely, and modifier 0 ignores its text.
  const Case cases[] = {
      {"Rusty %s", 1, "Rusty Arming Sword"},
      {"%s%s", 2, "Arming Sword%s"},
      {"%n %d 100%% %s", 3, "%n %d 100% Arming Sword"},
      {"Plain", 4, "Plain"},
      {"ignored %s", 0, "Arming Sword"},
  };
  for (const Case& c : cases) {
    // Each case writes to its own modifier, so modifier 1 still holds "Rusty %s" for the
    // translated name checked after the loop.
    gItemModifiers[static_cast<size_t>(c.modifier)].name = c.modifierName;
    EXPECT_EQ(slot(id, c.modifier).displayName().str(), c.expected) << c.modifierName;
  }
  EXPECT_EQ(ItemSlot().displayName().str(), "ERROR: INVALID ITEM");
  // The part before the bar is the item's id, and the translation found under it takes the place
  // of the kind's own name.
  addLanguageLine("itm_test_sword|Longsword");
  EXPECT_EQ(slot(id, 1).displayName().str(), "Rusty Longsword");
  // The language table is global, so the entry is removed to keep it out of later tests.
  gLanguageStrings.erase("itm_test_sword");
}

TEST_F(ItemRecords, RandomModifierNeedsTheKindsMask) {
  ItemKind plain = kindOf(2);
  const int32_t plainId = add(std::move(plain));
  ItemKind masked = kindOf(2);
  // Bit n of the mask allows modifier n, so only modifier 3 can be drawn for this kind.
  masked.modifierMask = 1ull << 3;
  const int32_t maskedId = add(std::move(masked));
  gItemModifiers[3].rarity = 1000.0f;
  gItemModifiers[3].priceFactor = 1.0f;
  // A fixed seed makes the 200 draws the same on each run, so the bounds below cannot fail by
  // chance.
  platform::cSrand(7);
  int32_t changed = 0;
  for (int i = 0; i < 200; ++i) {
    ItemSlot p(plainId);
    p.pickRandomModifier(1.0f);
    EXPECT_EQ(p.modifier(), 0);
    ItemSlot m(maskedId);
    m.pickRandomModifier(1.0f);
    EXPECT_TRUE(m.modifier() == 0 || m.modifier() == 3);
    changed += m.modifier() == 3 ? 1 : 0;
  }
  // About nine calls in ten draw, and modifier 3 outweighs the base weight.
  EXPECT_GT(changed, 150);
  // Nine in ten of 200 calls is about 180, so some calls must leave the modifier at 0.
  EXPECT_LT(changed, 200);
}

TEST_F(ItemRecords, KindAccessorsFollowTheType) {
  ItemKind bow = kindOf(8);
  const int32_t bowId = add(std::move(bow));
  EXPECT_EQ(gItemKinds[static_cast<size_t>(bowId)].defaultAmmoKind(), -1);
  // Arrows without flag bit 15 are never the default. Of the two kinds below that have it, the
  // first in the table wins.
  add(kindOf(5));
  const int32_t defaultArrows = add(kindOf(5 | (1ull << 15)));
  add(kindOf(5 | (1ull << 15)));
  EXPECT_EQ(gItemKinds[static_cast<size_t>(bowId)].defaultAmmoKind(), defaultArrows);

  struct Case {
    uint64_t flags;
    int32_t holdBone;
    int32_t proficiency;  // two-handed as one-handed: false
  };
  // The type gives the default hold bone, and the bits from 8 up override it. Armour has none (-1)
  // but gets bone 14 with 1 << 8, and a one-handed weapon moves from 19 to 12 with 3 << 8.
  const Case cases[] = {
      {2, 19, 0}, {3, 19, 1}, {4, 19, 2}, {7, 12, 1}, {8, 14, 3}, {9, 19, 4},
      {10, 19, 5}, {16, 19, 6}, {17, 19, 6}, {13, -1, 1}, {13 | (1u << 8), 14, 1}, {2 | (3u << 8), 12, 0},
  };
  for (const Case& c : cases) {
    const ItemKind k = kindOf(c.flags);
    EXPECT_EQ(k.holdBone(), c.holdBone) << c.flags;
    EXPECT_EQ(k.proficiencyIndex(false), c.proficiency) << c.flags;
  }
  EXPECT_EQ(kindOf(3).proficiencyIndex(true), 0);

  ItemKind k = kindOf(2);
  // A length of 0 means no scaling; otherwise the scale is the length divided by 100, so 120 gives
  // 1.2.
  EXPECT_FLOAT_EQ(k.weaponLengthScale(), 1.0f);
  k.weaponLength = 120;
  EXPECT_FLOAT_EQ(k.weaponLengthScale(), 1.2f);
  // An empty faction list puts no limit on the kind, so any faction id is accepted until
  // factionCount is set.
  EXPECT_TRUE(k.isAvailableToFaction(12345));
  k.factionCount = 2;
  k.factions[0] = 3;
  k.factions[1] = 5;
  EXPECT_TRUE(k.isAvailableToFaction(5));
  EXPECT_FALSE(k.isAvailableToFaction(4));

  int32_t attribute = 0;
  int32_t skill = 0;
  kindOf(7).requiredAttributeAndSkill(attribute, skill);
  EXPECT_EQ(skill, 26);  // iSkillShield
  // Type 19 has no requirement. The variables still hold the shield's results, so -1 shows that
  // both outputs are written even then.
  kindOf(19).requiredAttributeAndSkill(attribute, skill);
  EXPECT_EQ(attribute, -1);
  EXPECT_EQ(skill, -1);
}

TEST_F(ItemRecords, CarryPlacementOfCodesTwoAndTwelve) {
  for (const auto& [code, shift] : {std::pair{12ull, 0.1f}, std::pair{2ull, 0.3f}}) {
    ItemKind k = kindOf(2);
    // The carry code sits in the capabilities from bit 28 up.
    k.capabilities = code << 28;
    k.weaponLength = 100;
    Position frame{};
    // Both outputs start at 7, a value neither should end with, so the checks prove that the call
    // wrote them.
    int32_t high = 7;
    int32_t slotNumber = 7;
    k.carryPlacement(frame, high, slotNumber);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(slotNumber, 1);
    // The origin moved back along the forward axis by 1.0 - shift.
    Rotation r = gIdentityFrame.rot;
    // Rotations do not commute, so these three must keep this order to give the forward axis used
    // below. With length 100 the origin moves back by 0.9 for code 12 and by 0.7 for code 2.
    r.rotateY(1.4451f);
    r.rotateZ(1.0f);
    r.rotateY(3.3416f);
    EXPECT_NEAR(frame.o.x, 0.21f - r.f.x * (1.0f - shift), 1e-5);
    EXPECT_NEAR(frame.o.y, 0.12f - r.f.y * (1.0f - shift), 1e-5);
    EXPECT_NEAR(frame.o.z, 0.14f - r.f.z * (1.0f - shift), 1e-5);
  }
  ItemKind unknown = kindOf(2);
  // A code without a placement gives the identity frame, high -1 and slot number 0. The starting
  // values 0 and 9 differ from those results, so leftovers cannot pass.
  unknown.capabilities = 0x7Full << 28;
  Position frame{};
  int32_t high = 0;
  int32_t slotNumber = 9;
  unknown.carryPlacement(frame, high, slotNumber);
  EXPECT_EQ(high, -1);
  EXPECT_EQ(slotNumber, 0);
  EXPECT_TRUE(frame.equals(gIdentityFrame));
}

}  // namespace
