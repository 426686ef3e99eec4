// The AI's weapon choice: which weapons an agent can use under its
// division's orders, how each scores against the target's distance, and
// which one it wields.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/random.h"
#include "mission/agent.h"
#include "mission/group.h"
#include "mission/mission.h"
#include "module/item_kind.h"
#include "module/troop.h"
#include "settings/config.h"

namespace {

constexpr int32_t kMeleeWeapons = 1;
constexpr int32_t kRangedWeapons = 2;
constexpr int32_t kPolearms = 3;

// Division weapon-usage orders.
constexpr int32_t kBluntOnlyOrder = 1;
constexpr int32_t kForceMeleeOrder = 2;
constexpr int32_t kForceRangedOrder = 3;

// A damage type that is not cut scores higher; type 2 is blunt.
constexpr float kNonCutFactor = 1.3f;
constexpr int32_t kBluntDamage = 2;

// Crossbows with this item flag cannot be used on horseback.
constexpr uint64_t kNotFromHorseback = 1ull << 20;
// A weapon with an alternate mode counts as melee when held in the right
// hand.
constexpr uint64_t kMeleeAlternate = item_kind_flag::kAlternateModeNext | item_kind_flag::kHeldInRightHand;
// A weapon that wants both hands: scored low beside an intact shield.
constexpr uint64_t kWeaponTwoHandedFlag = item_kind_flag::kNoShield;
// The troop skill by which riders below level 2 keep shooting from
// further away.
constexpr int32_t kMountedShootingSkill = 23;

bool isWeaponRangedType(int32_t type) { return type == 8 || type == 9 || type == 10 || type == 16 || type == 17; }
bool isMeleeType(int32_t type) { return type == 2 || type == 3 || type == 4; }


float length3(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

namespace {

// Whether the weapon in slot s counts as usable of the kind for the agent,
// under its division's weapon-usage and firing orders.
bool slotUsableAs(const Agent& agent, int32_t s, int32_t weaponKind) {
  const ItemSlot& item = agent.items[static_cast<size_t>(s)];
  const ItemKind* kind = item.isValid() ? item.kindRecord() : nullptr;
  if (kind == nullptr) return false;
  const Division& division = agent.divisionRecord();
  if (division.weaponUsageOrder == kBluntOnlyOrder) {
    const bool sharpSwing = kind->damage(false) > 1 && kind->damageType(false) != kBluntDamage;
    const bool sharpThrust = kind->damage(true) > 1 && kind->damageType(true) != kBluntDamage;
    if (sharpSwing || sharpThrust) return false;
  }
  const int32_t type = kind->type();
  if (!bUseAdvancedFormation && division.firingOrder != 0 && isWeaponRangedType(type)) return false;
  switch (weaponKind) {
    case kMeleeWeapons:
      if (isMeleeType(type) && (kind->flags & item_kind_flag::kHeldInRightHand) != 0) return true;
      if ((kind->flags & kMeleeAlternate) == kMeleeAlternate) {
        return !(type == 10 && agent.ammunitionFor(s).left < 1);
      }
      return false;
    case kRangedWeapons:
      if (!isWeaponRangedType(type) || agent.ammunitionFor(s).left < 1) return false;
      return !(type == 9 && (kind->flags & kNotFromHorseback) != 0 && agent.hasHorse());
    case kPolearms: return type == 4;
    default: return false;
  }
}

}  // namespace

bool Agent::hasUsableWeapon(int32_t kind) const {
  for (int32_t s = 0; s < kWeaponSlotCount; ++s) {
    if (slotUsableAs(*this, s, kind)) return true;
  }
  return false;
}

float Agent::weaponScore(int32_t slot, float distance) const {
  if (slot < 0 || slot >= kWeaponSlotCount) return 0.0f;
  const ItemSlot& item = items[static_cast<size_t>(slot)];
  const ItemKind* kind = item.isValid() ? item.kindRecord() : nullptr;
  if (kind == nullptr) return 0.0f;
  const bool bluntOnly = divisionRecord().weaponUsageOrder == kBluntOnlyOrder;
  const auto damageScore = [&](bool thrust) {
    float v = static_cast<float>(kind->damage(thrust));
    if (kind->damageType(thrust) != 0) v *= kNonCutFactor;
    if (bluntOnly && kind->damageType(thrust) != kBluntDamage && kind->damage(thrust) > 1) v = 0.0f;
    return v;
  };
  float score = std::max(damageScore(false), damageScore(true));
  const int32_t type = kind->type();
  const float speed = static_cast<float>(kind->speedRating);
  if (isWeaponRangedType(type)) return score * speed;
  if (isMeleeType(type)) score *= speed;
  const float length = static_cast<float>(kind->weaponLength);
  if (bConsiderWeaponLengthForWeaponQuality) score *= (length + 80.0f) * 0.005f;
  const bool rider = hasHorse();
  if (rider) score *= (length / 100.0f + 0.5f) * 0.75f;
  if ((kind->flags & kWeaponTwoHandedFlag) != 0 && hasIntactShield() && distance > (rider ? 40.0f : 20.0f)) {
    score *= 0.3f;
  }
  if (type == 4) score *= rider ? 3.0f : 0.5f;
  return score;
}

float Agent::bestWeaponScore(int32_t kind, float distance) const {
  float best = 0.0f;
  for (int32_t s = 0; s < kWeaponSlotCount; ++s) {
    if (slotUsableAs(*this, s, kind)) best = std::max(best, weaponScore(s, distance));
  }
  return best;
}

void Agent::wieldBestWeapon(int32_t kind, float distance) {
  int32_t right = wieldedSlots[0];
  int32_t left = wieldedSlots[1];
  int32_t best = -1;
  float bestScore = -1.0f;
  for (int32_t s = 0; s < kWeaponSlotCount; ++s) {
    if (!slotUsableAs(*this, s, kind)) continue;
    const float score = weaponScore(s, distance);
    if (score > bestScore) {
      bestScore = score;
      best = s;
    }
  }
  if (best >= 0) {
    right = best;
  } else if (kind == kMeleeWeapons) {
    right = -1;
  }
  for (int32_t s = 0; s < kWeaponSlotCount; ++s) {
    const ItemSlot& item = items[static_cast<size_t>(s)];
    const ItemKind* k = item.isValid() ? item.kindRecord() : nullptr;
    if (k != nullptr && k->isShield() && item.hitPoints() > 1) {
      left = s;
      break;
    }
  }
  ai.chosenWeaponKind = kind;
  if (right != wieldedSlots[0] || left != wieldedSlots[1]) {
    setWieldedSlots(right, left);
  } else {
    refreshWieldedItems();
  }
}

void Agent::chooseWeapon() {
  // 1. Preference and forced orders.
  bool preferMelee = ai.state == AgentAi::kMelee || ai.state == AgentAi::kCharge || ai.state == AgentAi::kMeleeVariant;
  bool preferRanged = ai.state == AgentAi::kRanged || ai.state == AgentAi::kRangedSecond;
  const int32_t order = divisionRecord().weaponUsageOrder;
  const bool forceMelee = order == kForceMeleeOrder;
  const bool forceRanged = order == kForceRangedOrder;
  // An order outweighs the state's own preference.
  if (forceMelee) preferRanged = false;
  if (forceRanged) preferMelee = false;

  // 2. The distance to the scripted target, both moved on by their velocity.
  float distance = 20.0f;
  if (gMission != nullptr && gMission->isValidAgentId(ai.scriptedTarget)) {
    const Agent& target = gMission->agent(ai.scriptedTarget);
    const Vector3 here = static_cast<Vector3>(position).add(velocity);
    const Vector3 there = static_cast<Vector3>(target.position).add(target.velocity);
    distance = length3(there.subtract(here));
  }

  // 3. Ranged.
  float ranged = 0.0f;
  if (!forceMelee && !preferMelee) {
    const Troop* troop = troopRecord();
    const bool poorRider = hasHorse() && (troop == nullptr || troop->skillLevel(kMountedShootingSkill) < 2);
    const float threshold = poorRider ? 15.0f : 3.0f;
    ranged = distance > threshold && hasUsableWeapon(kRangedWeapons)
                 ? bestWeaponScore(kRangedWeapons, distance) * distance / 3.0f
                 : 0.0001f;
  }

  // 4. Polearms and melee.
  float polearm = 0.0f;
  float melee = 0.0f;
  if (!forceRanged && !preferRanged) {
    if (hasUsableWeapon(kPolearms)) {
      polearm = bestWeaponScore(kPolearms, distance) * (distance < 5.0f ? 0.2f * distance : 1.0f);
      if (hasHorse()) polearm *= length3(velocity) > 1.0f ? 2.0f : 0.5f;
    }
    if (hasUsableWeapon(kMeleeWeapons)) {
      melee = bestWeaponScore(kMeleeWeapons, distance) * (distance < 5.0f ? 5.01f / (distance + 0.01f) : 1.0f);
    }
  }

  // 5. The winner.
  if (polearm + ranged + melee < 0.01f) melee = 1.0f;
  int32_t winner = -1;
  if (polearm > ranged && polearm > melee) {
    winner = kPolearms;
  } else if (ranged > melee) {
    winner = kRangedWeapons;
  } else if (melee > 0.0f) {
    winner = kMeleeWeapons;
  }
  const std::array<int32_t, 2> before = wieldedSlots;
  if (winner > 0) wieldBestWeapon(winner, distance);

  // 6. A new choice is kept 10 to 30 seconds.
  if (wieldedSlots != before) ai.weaponTimer.resetWithElapsed(-(30.0f - 20.0f * randomUnitFloat()));
}
