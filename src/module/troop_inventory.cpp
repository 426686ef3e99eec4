// Troop inventories (capacity, free slots, compaction, sorting, refilling)
// and the automatic choice of equipment from the inventory.
#include <algorithm>
#include <cmath>

#include "module/item_kind.h"
#include "module/item_modifier.h"
#include "module/skill.h"
#include "module/troop.h"
#include "settings/config.h"

namespace {


// A modifier number past the table gives the factor 1, which leaves the kind's own price.
float modifierPriceFactor(const ItemSlot& slot) {
  const uint8_t m = slot.modifier();
  return m < kItemModifierCount ? gItemModifiers[m].priceFactor : 1.0f;
}

// Descending by kind id, so empty slots (kind -1) end up behind the filled ones; within one kind
// the higher price factor comes first.
bool inventoryKindGreater(const ItemSlot& a, const ItemSlot& b) {
  if (a.kindId != b.kindId) return a.kindId > b.kindId;
  return modifierPriceFactor(a) > modifierPriceFactor(b);
}

int32_t inventoryValue(const ItemSlot& slot) {
  const ItemKind* kind = slot.kindRecord();
  if (kind == nullptr) return 0;
  const float x = static_cast<float>(kind->price) * modifierPriceFactor(slot);
  const float f = std::floor(x);
  return static_cast<int32_t>(f) + (x - f > 0.5f ? 1 : 0);
}

bool inventoryValueGreater(const ItemSlot& a, const ItemSlot& b) {
  const int32_t va = inventoryValue(a);
  const int32_t vb = inventoryValue(b);
  if (va != vb) return va > vb;
  return a.kindId < b.kindId;
}

// Also false for a slot without a kind record, so callers may pass a slot they have not checked.
bool lacksFlag(const ItemSlot& slot, uint64_t flag) {
  const ItemKind* kind = slot.kindRecord();
  return kind != nullptr && (kind->flags & flag) == 0;
}

}  // namespace

// Writes kInventorySlots entries whatever the caller holds, so a shorter array must not be passed.
// Only the kind id changes; the other fields keep their old contents.
void clearInventorySlots(ItemSlot* slots) {
  for (int32_t i = 0; i < Troop::kInventorySlots; ++i) slots[i].kindId = -1;
}

// Returns n, not -1, when no slot is empty; callers compare the result with n.
int32_t findEmptyInventorySlot(const ItemSlot* slots, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (slots[i].kindId == -1) return i;
  }
  return n;
}

// Closes the gaps, then sorts by kind. Kinds 7, -1, 5, -1, 9 become 7, 5, 9, -1, -1 and then 9, 7,
// 5, -1, -1. A count below 1 means the full 96 slots.
void compactInventorySlots(ItemSlot* slots, int32_t n) {
  if (n < 1) n = Troop::kInventorySlots;
  const int32_t e = findEmptyInventorySlot(slots, n);
  if (e + 1 < n) {
    // The write position starts at the first gap and stays behind i, so a move lands only in a
    // slot already emptied.
    int32_t write = e;
    for (int32_t i = e + 1; i < n; ++i) {
      if (slots[i].kindId == -1) continue;
      slots[write++] = slots[i];
      slots[i].kindId = -1;
    }
  }
  std::stable_sort(slots, slots + n, inventoryKindGreater);
}

// For heroes each skill level below 10 adds 6 slots: level 9 gives 84. Level 10 goes straight to
// 96, where the formula would give 90.
int32_t Troop::inventoryCapacity() const {
  if (!isHero()) return 90;
  const int32_t level = skillLevel(skill_role::kInventory);
  return level >= 10 ? kInventorySlots : 30 + 6 * level;
}

int32_t Troop::firstFreeInventorySlot() const {
  const int32_t n = inventoryCapacity();
  if (n < 1) return -1;
  const int32_t i = findEmptyInventorySlot(inventory.data(), n);
  return i < n ? i : -1;
}

void Troop::setInventorySlot(int32_t i, int32_t kind, int32_t modifier) {
  ItemSlot& slot = inventory[static_cast<size_t>(i)];
  slot.reset(kind);
  if (modifier < kItemModifierCount) slot.setModifier(modifier);
}

// Stores a copy; the caller must empty the source slot, or the item exists twice.
bool Troop::putInFreeInventorySlot(const ItemSlot& item) {
  const int32_t i = firstFreeInventorySlot();
  if (i < 0) return false;
  inventory[static_cast<size_t>(i)] = item;
  return true;
}

// An item that finds no free inventory slot stays in its equipment slot.
void Troop::moveEquipmentToInventory() {
  for (ItemSlot& slot : equipment) {
    if (!slot.isValid()) continue;
    if (putInFreeInventorySlot(slot)) slot.kindId = -1;
  }
}

void Troop::sortInventory() {
  const int32_t n = inventoryCapacity();
  compactInventorySlots(inventory.data(), n);
  // The stable sort keeps the compaction's order among ties, so slots of one kind whose rounded
  // values agree still have the higher price factor first. Slots beyond the capacity are not
  // touched.
  std::stable_sort(inventory.begin(), inventory.begin() + n, inventoryValueGreater);
}

void Troop::replenishInventory(bool ammunitionAndShieldsOnly) {
  const auto refill = [&](ItemSlot& slot) {
    if (slot.kindId < 1) return;
    const ItemKind* kind = slot.kindRecord();
    if (kind == nullptr) return;
    if (ammunitionAndShieldsOnly) {
      const uint8_t t = kind->type();
      if (t != 5 && t != 6 && t != 10 && t != 7) return;
      // The flag counts only in this limited mode; a full refill ignores it.
      if ((kind->flags & item_kind_flag::kNeverRefilled) != 0) return;
    }
    if (slot.hasAmmoCount()) {
      // A refilled ammunition slot holds the amount 0, whereas hit points are set to their
      // maximum.
      slot.setAmount(0);
    } else if (slot.hasHitPoints()) {
      slot.setHitPoints(slot.maxHitPoints());
    }
  };
  for (ItemSlot& slot : inventory) refill(slot);
  for (ItemSlot& slot : equipment) refill(slot);
}

void Troop::reloadRangedWeapons() {
  const auto reload = [](ItemSlot& slot) {
    const ItemKind* kind = slot.kindRecord();
    if (slot.kindId >= 1 && kind != nullptr && kind->isCrossbowOrFirearm()) slot.setAmount(0);
  };
  for (ItemSlot& slot : inventory) reload(slot);
  for (ItemSlot& slot : equipment) reload(slot);
}

// Needs a slot with a valid kind, which pickInventoryItemForSlot checks first. All required bits
// must be set and no refused one; type1 -1 accepts every type, and a caller with fewer than three
// types repeats one.
bool Troop::isCandidateForSlot(int32_t inventoryIndex, int32_t equipmentIndex, uint32_t required, uint32_t refused,
                               int32_t type1, int32_t type2, int32_t type3) const {
  const ItemSlot& slot = inventory[static_cast<size_t>(inventoryIndex)];
  if (!canEquipItemInSlot(slot, equipmentIndex)) return false;
  const ItemKind& kind = slot.kind();
  const uint32_t low = static_cast<uint32_t>(kind.flags);
  if ((low & required) != required || (low & refused) != 0) return false;
  if (type1 == -1) return true;
  const int32_t t = kind.type();
  return t == type1 || t == type2 || t == type3;
}

// Counts the candidates first, because both ways of choosing weigh the draw by that count. The
// draw comes from the seed alone, so the same seed, inventory and settings give the same slot; -1
// means nothing was picked.
int32_t Troop::pickInventoryItemForSlot(int32_t seed, int32_t equipmentIndex, uint32_t required, uint32_t refused,
                                        int32_t type1, int32_t type2, int32_t type3, bool mustPick) const {
  const int32_t n = std::min(inventoryCapacity(), kInventorySlots);
  const auto candidate = [&](int32_t i) {
    return inventory[static_cast<size_t>(i)].isValid() &&
           isCandidateForSlot(i, equipmentIndex, required, refused, type1, type2, type3);
  };
  int32_t c = 0;
  for (int32_t i = 0; i < n; ++i) c += candidate(i) ? 1 : 0;

  if (bRandomTroopEquipping) {
    if (c == 0) return -1;
    // Without mustPick one extra choice stands for taking nothing: with 3 candidates, x % 4 == 3
    // matches none and the result is -1.
    const uint32_t choices = static_cast<uint32_t>(c + (mustPick ? 0 : 1));
    const uint32_t x = static_cast<uint32_t>(seed) * 621292867u + 705059563u;
    const uint32_t p = x % choices;
    uint32_t number = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (!candidate(i)) continue;
      if (number++ == p) return i;
    }
    return -1;
  }

  // The chance that a soldier considers a candidate. With two candidates it is 0.85 if one must be
  // picked, else 1.7 / 5 = 0.34; a single mandatory candidate gets 1.7, which every draw below 1
  // passes.
  const float w = c == 0 ? 0.0f : (mustPick ? 1.7f / static_cast<float>(c) : 1.7f / static_cast<float>(c + 3));
  int32_t best = -1;
  float bestPrice = -1.0f;
  int32_t cheapest = -1;
  float cheapestPrice = 1e9f;
  for (int32_t i = 0; i < n; ++i) {
    if (!candidate(i)) continue;
    const int32_t k = inventory[static_cast<size_t>(i)].kindId;
    const float price = static_cast<float>(inventory[static_cast<size_t>(i)].kind().price);
    if (isHero()) {
      // Heroes skip the draw and take the dearest by the kind's price, without the modifier; the
      // strict comparison keeps the earliest slot on a tie.
      if (price > bestPrice) {
        best = i;
        bestPrice = price;
      }
    } else {
      // The draw mixes the seed with the kind id, not the slot, so two slots of the same kind pass
      // or fail together. Unsigned arithmetic lets the products wrap.
      const uint32_t x = (static_cast<uint32_t>(seed) * 157u + 3u * static_cast<uint32_t>(k) + 7u) * 31313759u + 485863250u;
      const float u = static_cast<float>(x % 15817u) / 15817.0f;
      if (w > u && price > bestPrice) {
        best = i;
        bestPrice = price;
      }
    }
    // The fallback for a mandatory pick when every candidate fails its draw.
    if (mustPick && price < cheapestPrice) {
      cheapest = i;
      cheapestPrice = price;
    }
  }
  return best >= 0 ? best : cheapest;
}

bool Troop::equipFromInventory(int32_t seed, int32_t equipmentIndex, uint32_t required, uint32_t refused,
                               int32_t type1, int32_t type2, int32_t type3, bool mustPick) {
  const int32_t picked =
      pickInventoryItemForSlot(seed, equipmentIndex, required, refused, type1, type2, type3, mustPick);
  if (picked < 0) return false;
  ItemSlot& target = equipment[static_cast<size_t>(equipmentIndex)];
  // The old item is put away while the picked one still fills its slot, so it cannot land there
  // and the picked index stays right.
  if (target.isValid()) putInFreeInventorySlot(target);
  ItemSlot& source = inventory[static_cast<size_t>(picked)];
  target = source;
  source.kindId = -1;
  return true;
}

// Strips the equipment first, so that worn items compete again with the rest of the inventory.
// Then it fills armour, horse and the four weapon slots in turn; each pick leaves the inventory
// and is not offered twice.
void Troop::autoEquip(int32_t seed, bool heroArmorFilter, bool heroWeaponFilter) {
  if ((flags & troop_flag::kNoAutoEquip) != 0) return;
  moveEquipmentToInventory();
  // The filters are bits of the low word of the kind's flags.
  const auto low = [](uint64_t flag) { return static_cast<uint32_t>(flag); };
  // Soldiers ignore both filters. The required bits apply to slots 4 to 7 only, while the refused
  // bits apply to every slot.
  const uint32_t required = isHero() && heroArmorFilter ? low(item_kind_flag::kHeroArmorFilter) : 0u;
  const uint32_t refused = isHero() && heroWeaponFilter ? low(item_kind_flag::kHeroWeaponFilter) : 0u;
  const auto has = [&](uint64_t flag) { return (flags & flag) != 0; };

  // Type -1 leaves the match to canEquipItemInSlot and the filters; the guarantee bit becomes
  // mustPick.
  equipFromInventory(seed, 4, required, refused, -1, -1, -1, has(troop_flag::kGuaranteeHeadArmor));
  equipFromInventory(seed, 5, required, refused, -1, -1, -1, has(troop_flag::kGuaranteeBodyArmor));
  equipFromInventory(seed, 6, required, refused, -1, -1, -1, has(troop_flag::kGuaranteeFootArmor));
  equipFromInventory(seed, 7, required, refused, -1, -1, -1, has(troop_flag::kGuaranteeHandArmor));
  equipFromInventory(seed, 8, 0, refused, -1, -1, -1, has(troop_flag::kGuaranteeHorse));

  // The want flags are set by weapons already placed and steer later slots; a done flag ends the
  // mandatory search once it has succeeded.
  bool wantArrows = false, wantBolts = false, wantBullets = false, wantShield = false;
  bool hasPolearm = false, hasMelee = false;
  bool arrowsDone = false, boltsDone = false, bulletsDone = false, shieldDone = false;
  const auto equip = [&](int32_t e, int32_t t1, int32_t t2, int32_t t3, bool mustPick) {
    return equipFromInventory(seed, e, 0, refused, t1, t2, t3, mustPick);
  };
  // Wants a shield when the item now in slot e is used with one.
  const auto shieldFor = [&](int32_t e) {
    if (lacksFlag(equipment[static_cast<size_t>(e)], item_kind_flag::kNoShield)) wantShield = true;
  };

  // Each slot walks down one chain of choices until something is placed, so earlier steps have
  // priority. A type 8 weapon in slot 0, for example, makes slot 1 try type 5 before any shield or
  // melee weapon.
  for (int32_t e = 0; e < 4; ++e) {
    bool placed = false;
    if (e == 0) {
      placed = equip(0, 16, 17, 17, has(troop_flag::kGuaranteeRanged)) ||
               equip(0, 8, 9, 10, has(troop_flag::kGuaranteeRanged));
      if (placed) {
        switch (equipment[0].kind().type()) {
          case 8: wantArrows = true; break;
          case 9: wantBolts = true; break;
          case 10: wantShield = true; break;
          case 16: case 17: wantBullets = true; break;
          default: break;
        }
      }
    }
    if (!placed) {
      if (wantArrows && !arrowsDone && equip(e, 5, 5, 5, true)) {
        arrowsDone = placed = true;
      } else if (wantBolts && !boltsDone && equip(e, 6, 6, 6, true)) {
        boltsDone = placed = true;
      } else if (wantBullets && !bulletsDone && equip(e, 18, 18, 18, true)) {
        bulletsDone = placed = true;
      }
    }
    if (!placed && wantShield && !shieldDone && equip(e, 7, 7, 7, has(troop_flag::kGuaranteeShield))) shieldDone = placed = true;
    if (!placed && !hasPolearm && equip(e, 4, 4, 4, has(troop_flag::kGuaranteePolearm))) {
      hasPolearm = placed = true;
      shieldFor(e);
    }
    if (!placed && !hasMelee) {
      // Mandatory, unlike the polearm try above: if no type 2 or 3 item fits, a polearm declined
      // there is now taken.
      if (equip(e, 2, 3, 3, true)) {
        hasMelee = placed = true;
        shieldFor(e);
      } else if (!hasPolearm && equip(e, 4, 4, 4, true)) {
        hasPolearm = placed = true;
        shieldFor(e);
      }
    }
    if (!placed) {
      // Optional extras once the needs above are met or cannot be: type 10, another melee weapon,
      // then more ammunition for the weapon in slot 0.
      if (equip(e, 10, 10, 10, false)) {
        placed = true;
        wantShield = true;
      } else if (equip(e, 2, 3, 3, false)) {
        placed = true;
        shieldFor(e);
      } else {
        placed = (wantArrows && equip(e, 5, 5, 5, false)) || (wantBolts && equip(e, 6, 6, 6, false)) ||
                 (wantBullets && equip(e, 18, 18, 18, false));
      }
    }
    // Heroes get a last mandatory try, which takes what the optional draws declined and also
    // allows a second polearm.
    if (!placed && isHero()) {
      if (!equip(e, 10, 10, 10, true) && equip(e, 2, 3, 4, true)) shieldFor(e);
    }
  }
}
