// Agent equipment and item use: slot changes, the holding pose and weapon
// stance of the wielded items, carried weight, when an attack may start,
// ammunition counting and refilling, and dropping items into the scene.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/random.h"
#include "mission/agent.h"
#include "mission/mission.h"
#include "module/action.h"
#include "module/item_kind.h"
#include "settings/config.h"

namespace {

constexpr int32_t kEquipRightHand = 0;
constexpr int32_t kEquipLeftHand = 1;
constexpr int32_t kUpperBody = 1;
// Slots 0-7 carry weight; 8 is the horse, 9 a further slot.
constexpr int32_t kWeightedSlots = 8;

// The weapon class of an item kind: c in bits 28-31 of the capability
// word, t in the low 3 bits of the word after it.
constexpr int kWeaponClassShift = 28;
constexpr uint64_t kWeaponClassBits = 0xF;
constexpr int kWeaponSubclassShift = 32;
constexpr uint64_t kWeaponSubclassBits = 0x7;

// An item that occupies both hands; on horseback the left hand's item flag
// that blocks the hand.
constexpr uint64_t kEquipTwoHandedFlag = item_kind_flag::kNoShield;
constexpr uint64_t kBlocksLeftOnHorse = item_kind_flag::kNotOnHorse;

// Holding poses.
constexpr int32_t kPoseBow = 171;
constexpr int32_t kPoseLongBow = 173;
constexpr int32_t kPoseShield = 169;
constexpr int32_t kPosePutAwayLeft = 170;
constexpr int32_t kPosePutAwayBow = 172;
constexpr int32_t kPosePutAwayLongBow = 174;
constexpr int32_t kPosePolearm = 153;
constexpr int32_t kPoseOther = 143;
constexpr int32_t kPosePutAwayOther = 144;
// The upper-body stop that ends an attack or reload when the hands change:
// priority 70 with flag bit 24.
constexpr int32_t kPoseStopCode = -static_cast<int32_t>(70u | action_flag::kUnmarkedField);

// c and t are compared with weaponClass and weaponSubclass. No pair occurs twice in the table, so
// the order of the rows does not matter.
struct HoldingPoseRow {
  int32_t c;
  int32_t t;
  int32_t pose;
};
// The right-hand pose by weapon class; the put-away pose is the pose + 1.
constexpr HoldingPoseRow kHoldingPoseRows[] = {
    {1, 2, 165}, {2, 2, 167}, {7, 1, 153}, {0, 1, 159},  {1, 1, 147}, {5, 1, 151}, {12, 0, 149},
    {9, 0, 161}, {10, 0, 163}, {4, 0, 157}, {1, 0, 145}, {2, 0, 149}, {3, 0, 155},
};

// Weapon stance bits by the wielded item's type.
constexpr int32_t kStanceBow = 16;
constexpr int32_t kStanceCrossbowOrThrown = 32;
constexpr int32_t kStanceTwoHanded = 4;
constexpr int32_t kStanceOneHanded = 2;
constexpr int32_t kStanceShield = 4096;
constexpr int32_t kStancePolearm = 8;

// An attack in its release phase; priorities at or above this block a new
// attack; a left-hand guard at or above this too.
constexpr int32_t kReleasePhase = 1;
constexpr uint32_t kAttackBlockingPriority = 30;
constexpr float kLeftGuardLimit = 0.2f;

// A capability word of 0x2B0000000 gives class 11 here and subclass 2 in the next function.
int32_t weaponClass(const ItemKind& k) {
  return static_cast<int32_t>((k.capabilities >> kWeaponClassShift) & kWeaponClassBits);
}
int32_t weaponSubclass(const ItemKind& k) {
  return static_cast<int32_t>((k.capabilities >> kWeaponSubclassShift) & kWeaponSubclassBits);
}
bool isLongBow(const ItemKind& k) { return weaponClass(k) == 11 && weaponSubclass(k) == 0; }

bool isLauncherType(int32_t type) { return type == 8 || type == 9 || type == 16 || type == 17; }
bool isEquipRangedType(int32_t type) { return isLauncherType(type) || type == 10; }
bool isAmmunitionType(int32_t type) { return type == 5 || type == 6 || type == 10 || type == 18; }

// Whether an item of the ammunition kind is fired by a launcher of the
// weapon kind (a thrown weapon is its own ammunition).
bool firesAmmunition(const ItemKind& weapon, int32_t weaponKindId, const ItemKind& ammo, int32_t ammoKindId) {
  switch (weapon.type()) {
    case 8: return ammo.type() == 5;
    case 9: return ammo.type() == 6;
    case 16:
    case 17: return ammo.type() == 18;
    case 10: return ammoKindId == weaponKindId;
    default: return false;
  }
}

// The right-hand pose of a wielded item that is neither a bow nor a shield.
int32_t rightHoldingPose(const ItemKind& k) {
  for (const HoldingPoseRow& row : kHoldingPoseRows) {
    if (row.c == weaponClass(k) && row.t == weaponSubclass(k)) return row.pose;
  }
  return k.type() == 4 ? kPosePolearm : kPoseOther;
}

// The put-away pose of a formerly shown right-hand item; -1 for none.
int32_t putAwayPose(const ItemKind& k) {
  if (k.type() == 10) return -1;
  for (const HoldingPoseRow& row : kHoldingPoseRows) {
    if (row.c == weaponClass(k) && row.t == weaponSubclass(k)) return row.pose + 1;
  }
  return kPosePutAwayOther;
}

bool stopsOnHandChange(int32_t action) {
  switch (action) {
    case 184: case 185: case 196: case 199: case 473: case 474: case 475: case 483: return true;
    default: return false;
  }
}

int32_t stanceOf(const ItemKind& k, int32_t value) {
  switch (k.type()) {
    case 8: return kStanceBow;
    case 9:
    case 10: return kStanceCrossbowOrThrown;
    case 3: return (k.flags & kEquipTwoHandedFlag) != 0 ? kStanceTwoHanded : kStanceOneHanded;
    case 7: return kStanceShield;
    case 4: return kStancePolearm;
    case 2: return kStanceOneHanded;
    default: return value;
  }
}


}  // namespace

// Slot changes.

void Agent::setItemSlot(int32_t slot, int32_t kind) {
  if (slot < 0 || slot >= kItemSlotCount) return;
  ItemSlot& item = items[static_cast<size_t>(slot)];
  if (item.kindId == kind) return;
  // Only the kind changes; packed keeps its value, which resetItemSlotCondition clears separately.
  item.kindId = kind;
  int32_t heldBy = -1;
  if (wieldedSlots[kEquipRightHand] == slot) {
    heldBy = kEquipRightHand;
  } else if (wieldedSlots[kEquipLeftHand] == slot) {
    heldBy = kEquipLeftHand;
  }
  if (kind == -1 && heldBy >= 0) setWieldedSlot(heldBy, -1);
  if (isHuman() && visual != nullptr) {
    // The slot number stays the same when only its item changes. Forgetting the shown slot makes
    // chooseHoldingPose see a difference and play the pose for the new item.
    if (heldBy >= 0) shownSlots[static_cast<size_t>(heldBy)] = -1;
    refreshEquipment();
  }
}

void Agent::resetItemSlotCondition(int32_t slot) {
  if (slot < 0 || slot >= kItemSlotCount) return;
  ItemSlot& item = items[static_cast<size_t>(slot)];
  // Both flags must be read before packed is cleared below. They spare an agent whose slot had
  // nothing to reset the refresh, which would restart its attack timers.
  const bool hadAmount = item.amount() != 0;
  const ItemKind* kind = item.isValid() ? item.kindRecord() : nullptr;
  const bool hadHitPoints = kind != nullptr && kind->isShield() && item.hitPoints() != 0;
  item.packed = 0;
  if (isHuman() && visual != nullptr && (hadAmount || hadHitPoints)) refreshEquipment();
}

void Agent::refreshWieldedItems() {
  const auto kindIn = [this](int32_t hand) -> const ItemKind* {
    const int32_t s = wieldedSlots[static_cast<size_t>(hand)];
    if (s < 0 || s >= kItemSlotCount || !items[static_cast<size_t>(s)].isValid()) return nullptr;
    return items[static_cast<size_t>(s)].kindRecord();
  };
  const ItemKind* right = kindIn(kEquipRightHand);
  const ItemKind* left = kindIn(kEquipLeftHand);
  // A two-handed item on the right blocks the left hand anywhere; a flagged item on the left
  // blocks it only while mounted. chooseHoldingPose reads handBlocked, so it is set before that
  // call.
  bool blocked = right != nullptr && (right->flags & kEquipTwoHandedFlag) != 0;
  if (!blocked && horse >= 0) blocked = left != nullptr && (left->flags & kBlocksLeftOnHorse) != 0;
  handBlocked = blocked ? 1 : 0;
  chooseHoldingPose();
  // These resets run on each refresh, even if the hands did not change. chooseHoldingPose clears
  // reloadState and leftGuard too, but only past its early return.
  actionTimes = {kUnsetActionTime, kUnsetActionTime};
  useTimer.reset();
  attackTimer.reset();
  reloadState = 0;
  leftGuard = 0.0f;
}

void Agent::refreshEquipment() {
  carriedWeight = computeCarriedWeight();
  refreshWieldedItems();
}

float Agent::computeCarriedWeight() const {
  float weight = 0.0f;
  int32_t shields = 0;
  for (int32_t s = 0; s < kWeightedSlots; ++s) {
    const ItemSlot& item = items[static_cast<size_t>(s)];
    const ItemKind* kind = item.isValid() ? item.kindRecord() : nullptr;
    if (kind == nullptr) continue;
    if (isAmmunitionType(kind->type())) {
      // A stack weighs by the share of rounds left: weight 3 with 10 of 30 rounds counts as 1.
      const int32_t most = item.maxAmmo();
      // A kind without a capacity carries nothing to count.
      if (most > 0) weight += kind->weight * static_cast<float>(item.ammoLeft()) / static_cast<float>(most);
    } else if (kind->isShield()) {
      if (item.packed != 0) {
        weight += kind->weight;
        ++shields;
      }
    } else {
      weight += kind->weight;
    }
  }
  if (shields > 1) {
    // With more than one shield, each counts five times in all: weights 2 and 3 give 5 in the
    // first pass and 20 more here, 25 together. A shield with packed 0 counts in neither pass.
    for (int32_t s = 0; s < kWeightedSlots; ++s) {
      const ItemSlot& item = items[static_cast<size_t>(s)];
      const ItemKind* kind = item.isValid() ? item.kindRecord() : nullptr;
      if (kind != nullptr && kind->isShield() && item.packed != 0) weight += 4.0f * kind->weight;
    }
  }
  return weight;
}

// Compares what each hand wields with what it last showed and starts at most one pose for the
// difference. The result tells whether that pose started, not whether the hands changed.
// shownSlots is the memory between calls, so a second call without a change returns early.
bool Agent::chooseHoldingPose() {
  int32_t rightPose = -1;
  int32_t otherPose = -1;
  bool changed = false;
  for (int32_t hand = kEquipRightHand; hand <= kEquipLeftHand; ++hand) {
    const int32_t wielded = wieldedSlots[static_cast<size_t>(hand)];
    const int32_t shown = shownSlots[static_cast<size_t>(hand)];
    if (wielded == shown) continue;
    changed = true;
    const ItemSlot held = wieldedItem(hand);
    const ItemKind* kind = held.isValid() ? held.kindRecord() : nullptr;
    // Looks at what the slot holds now. If the item has been dropped or removed, the slot is still
    // in range but empty, so shownKind is null and the right hand uses the general put-away pose.
    const ItemSlot* shownItem =
        shown >= 0 && shown < kItemSlotCount ? &items[static_cast<size_t>(shown)] : nullptr;
    const ItemKind* shownKind = shownItem != nullptr && shownItem->isValid() ? shownItem->kindRecord() : nullptr;
    if (kind != nullptr) {
      if (kind->type() == 8) {
        otherPose = isLongBow(*kind) ? kPoseLongBow : kPoseBow;
      } else if (kind->isShield() || hand == kEquipLeftHand) {
        otherPose = kPoseShield;
      } else {
        rightPose = rightHoldingPose(*kind);
      }
    } else if (hand == kEquipLeftHand) {
      if (handBlocked == 0 && wielded == -1 && shownKind != nullptr) {
        otherPose = kPosePutAwayLeft;
        if (shownKind->type() == 8) otherPose = isLongBow(*shownKind) ? kPosePutAwayLongBow : kPosePutAwayBow;
      }
    } else if (wielded == -1 && shownItem != nullptr) {
      rightPose = shownKind != nullptr ? putAwayPose(*shownKind) : kPosePutAwayOther;
    }
    shownSlots[static_cast<size_t>(hand)] = wielded;
  }
  if (!changed) return false;
  // The stop goes out before the new pose because both use the upper-body channel; afterwards it
  // would hit the pose instead.
  if (stopsOnHandChange(channels[kUpperBody].currentAction)) setAnimation(kUpperBody, kPoseStopCode);
  bool started = false;
  // Only one pose is started, and the right hand's wins: taking up a one-handed weapon and a
  // shield together shows only the weapon's.
  const int32_t pose = rightPose >= 0 ? rightPose : otherPose;
  if (pose >= 0) started = setAnimation(kUpperBody, pose);
  int32_t stance = weaponStanceBits;
  for (int32_t hand = kEquipRightHand; hand <= kEquipLeftHand; ++hand) {
    const ItemSlot held = wieldedItem(hand);
    const ItemKind* kind = held.isValid() ? held.kindRecord() : nullptr;
    // The right hand is evaluated first, and the left hand replaces its value rather than adding
    // to it: type 2 gives 2, then a shield in the left hand makes it 4096. With both hands empty
    // the old stance stays.
    if (kind != nullptr) stance = stanceOf(*kind, stance);
  }
  weaponStanceBits = stance;
  reloadState = 0;
  leftGuard = 0.0f;
  return started;
}

bool Agent::canStartAction() const {
  const ItemSlot right = wieldedItem(kEquipRightHand);
  const ItemKind* kind = right.isValid() ? right.kindRecord() : nullptr;
  const int32_t upper = channels[kUpperBody].currentAction;
  // Ranged weapons are held back by reloadState, others by the release phase of the running attack
  // unless the kick setting lifts that. Neither test applies while the upper body has no action.
  if (kind != nullptr && upper >= 0) {
    if (isEquipRangedType(kind->type())) {
      if (reloadState != 0) return false;
    } else if (!bAllowKickDuringMeleeAttacks && getAttackActionPhaseAndDirection(upper).phase == kReleasePhase) {
      return false;
    }
  }
  if (channels[0].priority() >= kAttackBlockingPriority || channels[kUpperBody].priority() >= kAttackBlockingPriority) {
    return false;
  }
  // Strictly more than zero is needed, so the instant in which refreshWieldedItems resets the
  // timer does not yet count as ready.
  if (!(attackTimer.elapsedSeconds() > 0.0f)) return false;
  // A kick's cooldown holds every action back.
  if (!(kickTimer.elapsedSeconds() > 0.0f)) return false;
  const int32_t left = wieldedSlots[kEquipLeftHand];
  if (left < 0 || handBlocked != 0 || left >= kItemSlotCount || !items[static_cast<size_t>(left)].isValid()) {
    return true;
  }
  return leftGuard < kLeftGuardLimit;
}

// Ammunition.

Agent::AmmunitionInfo Agent::ammunitionFor(int32_t slot) const {
  AmmunitionInfo info;
  if (slot == -1) slot = wieldedSlots[kEquipRightHand];
  if (slot < 0 || slot >= kItemSlotCount) return info;
  const ItemSlot& weapon = items[static_cast<size_t>(slot)];
  const ItemKind* kind = weapon.isValid() ? weapon.kindRecord() : nullptr;
  if (kind == nullptr) return info;
  info.left = 0;
  info.capacity = 0;
  if (isEquipRangedType(kind->type())) {
    for (int32_t s = 0; s < kWeaponSlotCount; ++s) {
      const ItemSlot& ammo = items[static_cast<size_t>(s)];
      const ItemKind* ammoKind = ammo.isValid() ? ammo.kindRecord() : nullptr;
      if (ammoKind == nullptr || !firesAmmunition(*kind, weapon.kindId, *ammoKind, ammo.kindId)) continue;
      const int32_t left = ammo.maxAmmo() - ammo.amount();
      // Picks the first matching stack that still has rounds, or the first one if they are all
      // empty. With 0, 12 and 30 left, the first is chosen, then replaced by the second, and the
      // third is passed over because info.left is 12 by then. The test therefore has to come
      // before the addition.
      if (info.chosenSlot < 0 || (info.left == 0 && left > 0)) info.chosenSlot = s;
      info.left += left;
      info.capacity += ammo.maxAmmo();
    }
    if (info.chosenSlot >= 0) {
      info.item = items[static_cast<size_t>(info.chosenSlot)];
      return info;
    }
  }
  // Reached by melee weapons and by ranged ones with no matching stack. The item then names the
  // default ammunition, while both totals stay 0.
  info.item = ItemSlot(kind->defaultAmmoKind());
  info.item.normalize();
  return info;
}

int32_t Agent::totalAmmo() const {
  int32_t total = 0;
  for (int32_t s = 0; s < kWeaponSlotCount; ++s) {
    const ItemSlot& item = items[static_cast<size_t>(s)];
    const ItemKind* kind = item.isValid() ? item.kindRecord() : nullptr;
    // The amount counts rounds spent, so maxAmmo() minus amount() is what is left. This takes in
    // ammunition whether or not the wielded weapon fires it, unlike ammunitionFor.
    if (kind != nullptr && isAmmunitionType(kind->type())) total += item.maxAmmo() - item.amount();
  }
  return total;
}

void Agent::refillAmmo() {
  for (int32_t s = 0; s < kWeaponSlotCount; ++s) {
    ItemSlot& item = items[static_cast<size_t>(s)];
    const ItemKind* kind = item.isValid() ? item.kindRecord() : nullptr;
    if (kind == nullptr || !isAmmunitionType(kind->type())) continue;
    if ((kind->flags & item_kind_flag::kNeverRefilled) != 0 || item.kindId < 1) continue;
    item.setAmount(0);
  }
}

// Works through the stacks in slot order until the total matches. With two stacks of 30 that have
// 10 left each and a target of 45, the first is filled to 30, the total is then 40, and the second
// goes to 15. What exceeds the joint capacity is not stored.
void Agent::setAmmoOfItem(int32_t kind, int32_t amount) {
  if (kind < 0) return;
  const auto heldTotal = [this, kind]() {
    int32_t total = 0;
    for (int32_t s = 0; s < kWeaponSlotCount; ++s) {
      const ItemSlot& item = items[static_cast<size_t>(s)];
      if (item.kindId == kind) total += item.maxAmmo() - item.amount();
    }
    return total;
  };
  int32_t total = heldTotal();
  for (int32_t s = 0; s < kWeaponSlotCount && total != amount; ++s) {
    ItemSlot& item = items[static_cast<size_t>(s)];
    if (item.kindId != kind) continue;
    // The difference is given to (or taken from) this slot within its own
    // capacity: a stack holds no fewer than 0 rounds and no more than its
    // maximum, and what it cannot take goes on to the next stack.
    const int32_t most = std::max(item.maxAmmo(), 0);
    const int32_t left = item.maxAmmo() - item.amount();
    const int32_t wanted = std::clamp(left + (amount - total), 0, most);
    if (wanted > left) {
      item.replenish(wanted - left);
    } else if (wanted < left) {
      // The slot stores spent rounds, so leaving 5 of 30 sets 25.
      item.setAmount(most - wanted);
    }
    total = heldTotal();
  }
}

// Dropping.

void Agent::dropItemSlot(int32_t slot, int32_t pickedType) {
  if (slot < 0 || slot >= kWeaponSlotCount) return;
  // A copy, because spawnDroppedItem empties the slot while the kind id is still needed for the
  // ammunition search below.
  const ItemSlot item = items[static_cast<size_t>(slot)];
  const ItemKind* kind = item.isValid() ? item.kindRecord() : nullptr;
  if (kind == nullptr) return;
  const int32_t type = kind->type();
  const bool alwaysDropped = type == 2 || type == 3 || type == 4 || isLauncherType(type) ||
                             (kind->isShield() && item.packed > 1);
  // Items outside the always-dropped group need at least one round left; a spent stack of
  // ammunition stays in its slot.
  if (item.maxAmmo() - item.amount() < 1 && !alwaysDropped) return;
  spawnDroppedItem(slot, 0.0f);
  // When the last launcher of its type goes and pickedType does not name the same type, the
  // matching ammunition follows it.
  if (isLauncherType(type) && type != pickedType) {
    // The dropped weapon's slot is already empty here, so it does not count as another one.
    bool another = false;
    for (int32_t s = 0; s < kWeaponSlotCount; ++s) {
      const ItemSlot& other = items[static_cast<size_t>(s)];
      const ItemKind* otherKind = other.isValid() ? other.kindRecord() : nullptr;
      if (otherKind != nullptr && otherKind->type() == type) another = true;
    }
    if (!another) {
      for (int32_t s = 0; s < kWeaponSlotCount; ++s) {
        const ItemSlot& ammo = items[static_cast<size_t>(s)];
        const ItemKind* ammoKind = ammo.isValid() ? ammo.kindRecord() : nullptr;
        if (ammoKind != nullptr && firesAmmunition(*kind, item.kindId, *ammoKind, ammo.kindId)) {
          spawnDroppedItem(s, 1.0f);
        }
      }
    }
  }
  refreshEquipment();
}

Position Agent::droppedItemFrame(float scatter) const {
  Position frame = frames[1];
  // The height comes from the ground query rather than from the agent's own frame, so an item
  // dropped from horseback does not hang in the air.
  frame.o.z = (gMission != nullptr ? gMission->groundQueryAt(frame.o) : 0.0f) + 0.1f;
  if (scatter > 0.0f) {
    const float a = randomUnitFloat() - 0.5f;
    const float b = randomUnitFloat() - 0.5f;
    Vector3 direction{b, a, 0.0f};
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
    // Normalising puts the item exactly scatter away in a random direction: a = 0.3 and b = 0.4
    // give (0.8, 0.6, 0). A length near 0 falls back to the y axis, which avoids dividing by it.
    direction = length > 1e-10f ? Vector3{b / length, a / length, 0.0f} : Vector3{0.0f, 1.0f, 0.0f};
    frame.o.x += direction.x * scatter;
    frame.o.y += direction.y * scatter;
  }
  return frame;
}

// Moves the item from the agent into the scene. It does not test that the slot holds an item, so
// the caller has to, as dropItemSlot does.
void Agent::spawnDroppedItem(int32_t slot, float scatter) {
  if (slot < 0 || slot >= kWeaponSlotCount || gMission == nullptr) return;
  ItemSlot& item = items[static_cast<size_t>(slot)];
  const int32_t kindId = item.kindId;
  const Position frame = droppedItemFrame(scatter);
  constexpr int32_t kDroppedItemObject = 6;
  const int32_t object = gMission->spawnMissionObject(kDroppedItemObject, kindId, item.packed, frame,
                                                      droppedItemPruneTime);
  constexpr int32_t kEventItemDropped = -54;
  // The event goes out while the slot still holds the item, so a handler can still read it from
  // the agent. The slot's data is cleared only afterwards.
  gMission->raiseEvent(kEventItemDropped, id, kindId, object);
  item = ItemSlot();
  alternateMode[static_cast<size_t>(slot)] = 0;
  itemOverrideFlags &= ~(1u << static_cast<uint32_t>(slot));
  if (wieldedSlots[kEquipRightHand] == slot) setWieldedSlot(kEquipRightHand, -1);
  if (wieldedSlots[kEquipLeftHand] == slot) setWieldedSlot(kEquipLeftHand, -1);
}
