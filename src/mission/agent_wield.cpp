// Which hand an item belongs in and which weapon slot a hand takes.
#include <array>

#include "mission/agent.h"
#include "mission/mission.h"
#include "module/item_kind.h"

namespace {

constexpr int32_t kRightHand = 0;
constexpr int32_t kLeftHand = 1;
constexpr int32_t kWieldCycleTries = 4;

// Two slots hold interchangeable copies of the same item: not shields with
// different hit points, the same modifier, and a thrown weapon or the same
// rounds left.
bool sameWieldedCopy(const ItemSlot& held, const ItemSlot& candidate) {
  const ItemKind* kind = held.kindRecord();
  if (kind == nullptr) return false;
  if (kind->isShield() && held.hitPoints() != candidate.hitPoints()) return false;
  if (held.modifier() != candidate.modifier()) return false;
  return kind->type() == 10 || held.ammoLeft() == candidate.ammoLeft();
}

}  // namespace

int32_t Agent::handForSlot(int32_t slot, bool rightHandHeld) const {
  if (slot < 0 || slot >= kItemSlotCount) return -1;
  const ItemSlot& item = items[static_cast<size_t>(slot)];
  const ItemKind* kind = item.isValid() ? item.kindRecord() : nullptr;
  if (kind == nullptr) return -1;
  const bool riderCannotHold = (kind->flags & item_kind_flag::kNotOnHorse) != 0;
  if (kind->isShield()) {
    if (rightHandHeld && handBlocked != 0) return -1;
    if (hasHorse() && riderCannotHold) return -1;
    return item.hitPoints() > 0 ? kLeftHand : -1;
  }
  if (horse >= 0 && riderCannotHold) return -1;
  if (kind->type() == 10) return item.ammoLeft() >= 1 ? kRightHand : -1;
  if ((kind->flags & item_kind_flag::kHeldInRightHand) != 0) return kRightHand;
  return -1;
}

void Agent::setWieldedSlots(int32_t right, int32_t left) {
  if (right == wieldedSlots[0] && left == wieldedSlots[1]) return;
  setWieldedSlot(kRightHand, right);
  setWieldedSlot(kLeftHand, left);
  refreshWieldedItems();
}

void Agent::cycleWieldedItem(int32_t hand) {
  if (hand != kRightHand && hand != kLeftHand) return;
  std::array<int32_t, 2> working = wieldedSlots;
  // A two-handed item is put away first; a shield already in the left hand
  // then simply shows.
  if (hand == kLeftHand && working[0] >= 0 && handBlocked != 0) {
    working[0] = -1;
    if (working[1] >= 0) {
      setWieldedSlots(-1, working[1]);
      return;
    }
  }
  const size_t h = static_cast<size_t>(hand);
  const int32_t current = wieldedSlots[h];
  bool found = false;
  for (int32_t attempt = 0; attempt < kWieldCycleTries && !found; ++attempt) {
    const int32_t c = working[h] < 0 ? 0 : (working[h] + 1) % kWeaponSlotCount;
    working[h] = c;
    if (current >= 0 && current < kItemSlotCount && items[static_cast<size_t>(current)].isValid() &&
        items[static_cast<size_t>(c)].kindId == items[static_cast<size_t>(current)].kindId &&
        sameWieldedCopy(items[static_cast<size_t>(current)], items[static_cast<size_t>(c)])) {
      continue;
    }
    found = handForSlot(c, working[0] >= 0) == hand;
  }
  if (hand == kLeftHand && wieldedSlots[1] >= working[1]) {
    working[1] = -1;
  } else if (!found) {
    working[h] = current;
  }
  setWieldedSlots(working[0], working[1]);
}

void Agent::wieldItemSlot(int32_t slot) {
  std::array<int32_t, 2> working = wieldedSlots;
  if (working[1] == slot && handBlocked == 0) {
    if (working[1] == -1) return;
    setWieldedSlots(working[0], -1);
    return;
  }
  if (working[0] != slot && slot >= 0 && slot < kItemSlotCount && items[static_cast<size_t>(slot)].isValid()) {
    // Asked as if the right hand were free: a shield wielded while a
    // two-handed item blocks the hands puts that item away below.
    const int32_t h = handForSlot(slot, false);
    if (h >= 0) working[static_cast<size_t>(h)] = slot;
    if (h == kLeftHand && working[0] >= 0 && handBlocked != 0) working[0] = -1;
  }
  setWieldedSlots(working[0], working[1]);
}

