// Blow: one hit on one agent (who struck, with what, where, how hard and of
// which damage type). An agent holds at most one pending blow; a blow is
// classified (its kind and kill-feed icon from the weapon), prepared (armour
// turns raw damage into damage) and then applied by the victim.
#pragma once

#include <cstdint>

#include "base/vector.h"
#include "module/item_slot.h"

class Agent;
class Missile;

// Item kind flag bits the blow code reads (bits of the kind's 64-bit flags).
namespace blow_item_flag {
// A heavy weapon: the heavy hit sounds.
inline constexpr uint64_t kHeavyHitSound = 1ull << 17;
// A cutting weapon that shows the axe icon.
inline constexpr uint64_t kAxeIcon = 1ull << 26;
// A polearm that knocks down and a weapon that may make its victim fall.
inline constexpr uint64_t kCanKnockDown = 1ull << 38;
// Armour soaks and reduces the weapon's damage by the extra factors.
inline constexpr uint64_t kExtraArmourFactors = 1ull << 44;
// Bits 56-58: a custom kill-feed icon 1..7.
inline constexpr int32_t kCustomIconShift = 56;
inline constexpr uint64_t kCustomIconMask = 0x7;
}  // namespace blow_item_flag

// Bits 12-19 of a thrown weapon's capability word name its kill-feed icon.
namespace blow_thrown_class {
inline constexpr int32_t kShift = 12;
inline constexpr uint64_t kMask = 0xFF;
inline constexpr uint64_t kStone = 0x10;
inline constexpr uint64_t kKnife = 0x20;
inline constexpr uint64_t kAxe = 0x30;
inline constexpr uint64_t kJavelin = 0x40;
}  // namespace blow_thrown_class

struct Blow {
  // Kinds.
  static constexpr int32_t kStun = 1;
  static constexpr int32_t kFall = 2;
  static constexpr int32_t kKick = 3;
  static constexpr int32_t kCharge = 4;
  static constexpr int32_t kPunch = 5;
  static constexpr int32_t kMelee = 6;
  static constexpr int32_t kCouch = 7;
  static constexpr int32_t kBracing = 8;
  // Flag bits.
  static constexpr uint32_t kForceKnockDown = 0x1;
  static constexpr uint32_t kNoShrugOff = 0x2;
  static constexpr uint32_t kRanged = 0x4;
  static constexpr uint32_t kStrongPush = 0x10;
  static constexpr uint32_t kSilent = 0x20;
  static constexpr uint32_t kNeverFall = 0x40;
  static constexpr uint32_t kNeverFallAdjusted = 0x80;
  // Damage types.
  static constexpr int32_t kCut = 0;
  static constexpr int32_t kPierce = 1;
  static constexpr int32_t kBlunt = 2;
  // Hit parts with rules of their own.
  static constexpr int32_t kHumanHead = 9;
  static constexpr int32_t kHorseHead = 7;
  // Raw damage is capped here when queued; prepared damage stays in 0..max.
  static constexpr float kMaxRawDamage = 1000.0f;
  static constexpr float kMaxDamage = 500.0f;
  // Kill-feed classes chosen here (the icons of the kill line).
  static constexpr int32_t kClassHeadshot = 0;
  static constexpr int32_t kClassCouchedLance = 1;
  static constexpr int32_t kClassPunch = 2;
  static constexpr int32_t kClassBow = 4;
  static constexpr int32_t kClassCrossbow = 5;
  static constexpr int32_t kClassAxeThrow = 6;
  static constexpr int32_t kClassKnifeThrow = 7;
  static constexpr int32_t kClassJavelin = 8;
  static constexpr int32_t kClassStoneThrow = 9;
  static constexpr int32_t kClassPistol = 10;
  static constexpr int32_t kClassMusket = 11;
  static constexpr int32_t kClassSwordOne = 12;
  static constexpr int32_t kClassSwordTwo = 13;
  static constexpr int32_t kClassAxeOne = 14;
  static constexpr int32_t kClassAxeTwo = 15;
  static constexpr int32_t kClassBlunt = 16;
  static constexpr int32_t kClassSpear = 17;
  static constexpr int32_t kClassMorningStar = 18;
  static constexpr int32_t kClassMaul = 19;
  static constexpr int32_t kClassCustomBase = 19;

  int32_t kind = 0;
  uint32_t flags = 0;
  int32_t attacker = -1;
  PaddedVector3 hitPosition{{0.0f, 0.0f, 0.0f}, 0.0f};
  PaddedVector3 blowDirection{{1.0f, 0.0f, 0.0f}, 0.0f};
  PaddedVector3 pushDirection{{1.0f, 0.0f, 0.0f}, 0.0f};
  int32_t hitPart = 0;
  uint8_t canMakeHorseRear = 1;
  float rawDamage = 0.0f;
  float damage = 0.0f;
  int32_t absorbed = 0;
  int32_t damageType = 0;
  ItemSlot weapon;
  Missile* missile = nullptr;
  PaddedVector3 impactDirection{{0.0f, 0.0f, 0.0f}, 0.0f};
  PaddedVector3 impactPoint{{0.0f, 0.0f, 0.0f}, 0.0f};
  int32_t killFeedClass = 0;

  bool isRanged() const { return (flags & kRanged) != 0; }
  bool isSilent() const { return (flags & kSilent) != 0; }
  // Sets the kind and the kill-feed class from the weapon (the victim
  // decides a headshot).
  void classifyWeapon(const Agent& victim);
};

// Whether an item type is a ranged weapon (bow, crossbow, thrown, pistol,
// musket).
bool isRangedWeaponType(int32_t type);
