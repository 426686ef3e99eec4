// The items of troops: what scripts add, take, count and stock, the player's
// received items, and the refill of every inventory after a new game or a
// load (with the player's bullets reloading the firearms).
#include "campaign/troop_items.h"

#include <algorithm>

#include "base/log.h"
#include "base/math_utils.h"
#include "base/random.h"
#include "campaign/game.h"
#include "module/item_kind.h"
#include "module/item_modifier.h"
#include "module/item_slot.h"
#include "module/troop.h"
#include "script/script_error.h"

namespace {

constexpr int32_t kClearTries = 200;

Troop* troopRecord(int32_t troop) { return gGame != nullptr ? gGame->troop(troop) : nullptr; }

bool validKind(int32_t kind) { return kind >= 0 && kind < static_cast<int32_t>(gItemKinds.size()); }

bool isUnique(const ItemSlot& slot) {
  const ItemKind* k = slot.kindRecord();
  return k != nullptr && (k->flags & item_kind_flag::kUnique) != 0;
}

uint8_t typeOf(const ItemSlot& slot) {
  const ItemKind* k = slot.kindRecord();
  return k != nullptr ? k->type() : 0;
}

bool isFirearm(const ItemSlot& slot) {
  const uint8_t t = typeOf(slot);
  return t == item_type::kPistol || t == item_type::kMusket;
}

int32_t slotWorth(const ItemSlot& slot) {
  const ItemKind* k = slot.kindRecord();
  if (k == nullptr) return 0;
  const float factor = gItemModifiers[std::min<size_t>(slot.modifier(), kItemModifierCount - 1)].priceFactor;
  return roundToInt(static_cast<float>(k->price) * factor);
}

// The player's bullets reload the firearms: the shots the firearms have
// spent are taken from the bullet items (a bullet item with nothing left is
// dropped) and given back to the firearms.
void reloadFirearmsFromBullets(Troop& player) {
  const int32_t capacity = player.inventoryCapacity();
  int32_t spent = 0;
  for (const ItemSlot& slot : player.equipment) {
    if (isFirearm(slot)) spent += slot.amount();
  }
  for (int32_t i = 0; i < capacity; ++i) {
    if (isFirearm(player.inventory[static_cast<size_t>(i)])) spent += player.inventory[static_cast<size_t>(i)].amount();
  }
  int32_t taken = 0;
  const auto takeFrom = [&](ItemSlot& slot) {
    if (typeOf(slot) != item_type::kBullets) return;
    const int32_t room = std::max(0, slot.maxAmmo() - slot.amount());
    const int32_t take = std::min(room, spent - taken);
    slot.setAmount(slot.amount() + take);
    taken += take;
    if (room - take <= 0) slot.kindId = -1;
  };
  for (int32_t i = 0; i < capacity; ++i) takeFrom(player.inventory[static_cast<size_t>(i)]);
  for (ItemSlot& slot : player.equipment) takeFrom(slot);
  const auto giveTo = [&](ItemSlot& slot) {
    if (!isFirearm(slot) || taken <= 0) return;
    const int32_t give = std::min<int32_t>(slot.amount(), taken);
    if (give <= 0) return;
    slot.replenish(give);
    taken -= give;
  };
  for (ItemSlot& slot : player.equipment) giveTo(slot);
  for (int32_t i = 0; i < capacity; ++i) giveTo(player.inventory[static_cast<size_t>(i)]);
}

}  // namespace

int32_t addItemsToTroop(int32_t troop, int32_t kind, int32_t count) {
  Troop* t = troopRecord(troop);
  if (t == nullptr || !validKind(kind)) return 0;
  int32_t added = 0;
  const int32_t capacity = t->inventoryCapacity();
  for (int32_t i = 0; i < capacity && added < count; ++i) {
    ItemSlot& slot = t->inventory[static_cast<size_t>(i)];
    if (slot.isValid()) continue;
    slot.reset(kind);
    ++added;
  }
  return added;
}

int32_t removeItemsFromTroop(int32_t troop, int32_t kind, int32_t count, int32_t, int64_t& value) {
  value = 0;
  Troop* t = troopRecord(troop);
  if (t == nullptr || kind < 0) return 0;
  int32_t taken = 0;
  const auto take = [&](ItemSlot& slot) {
    if (taken >= count || slot.kindId != kind) return;
    value += slotWorth(slot);
    slot = ItemSlot();
    ++taken;
  };
  const int32_t capacity = t->inventoryCapacity();
  for (int32_t i = 0; i < capacity; ++i) take(t->inventory[static_cast<size_t>(i)]);
  for (ItemSlot& slot : t->equipment) take(slot);
  return taken;
}

int32_t countTroopItems(int32_t troop, int32_t kind, bool withEquipment) {
  const Troop* t = troopRecord(troop);
  if (t == nullptr || kind < 0) return 0;
  int32_t n = 0;
  const int32_t capacity = t->inventoryCapacity();
  for (int32_t i = 0; i < capacity; ++i) n += t->inventory[static_cast<size_t>(i)].kindId == kind ? 1 : 0;
  if (withEquipment) {
    for (const ItemSlot& slot : t->equipment) n += slot.kindId == kind ? 1 : 0;
  }
  return n;
}

void clearInventorySpace(int32_t troop, int32_t free) {
  Troop* t = troopRecord(troop);
  if (t == nullptr) return;
  const int32_t capacity = t->inventoryCapacity();
  int32_t empty = 0;
  for (int32_t i = 0; i < capacity; ++i) empty += t->inventory[static_cast<size_t>(i)].isValid() ? 0 : 1;
  for (int32_t tries = 0; tries < kClearTries && empty < free; ++tries) {
    const int32_t i = capacity <= 1 ? 0 : randomInt(capacity);
    ItemSlot& slot = t->inventory[static_cast<size_t>(i)];
    if (!slot.isValid() || isUnique(slot)) continue;
    slot = ItemSlot();
    ++empty;
  }
  compactInventorySlots(t->inventory.data(), capacity);
}

void stockTroopInventory(int32_t type, int32_t count, int32_t troop, int32_t faction) {
  Troop* t = troopRecord(troop);
  if (t == nullptr) return;
  std::vector<std::pair<int32_t, float>> candidates;
  float total = 0.0f;
  for (int32_t k = 0; k < static_cast<int32_t>(gItemKinds.size()); ++k) {
    const ItemKind& kind = gItemKinds[static_cast<size_t>(k)];
    if (kind.type() != type || (kind.flags & item_kind_flag::kMerchandise) == 0 ||
        (kind.flags & item_kind_flag::kUnique) != 0 || (faction >= 0 && !kind.isAvailableToFaction(faction))) {
      continue;
    }
    total += static_cast<float>(kind.countValue) * kind.secondFactor * 0.01f;
    candidates.emplace_back(k, total);
  }
  const float quality = gGame != nullptr ? gGame->modifierQuality : 1.0f;
  // A draw takes the first kind whose running sum lies above R x total.
  const auto pickFor = [&candidates](float r) {
    return std::find_if(candidates.begin(), candidates.end(), [r](const auto& c) { return c.second > r; });
  };
  // R x total is smallest at one end of R's range; when even that finds no
  // kind (every weight 0 or less, as with a negative stock factor, leaves no
  // running sum above it), no draw ever picks one. Stopping then, and once
  // the inventory is full, keeps a huge count from spinning.
  if (pickFor(0.0f * total) == candidates.end() && pickFor(kLargestUnitFloat * total) == candidates.end()) {
    candidates.clear();
  }
  for (int32_t n = 0; n < count && !candidates.empty() && t->firstFreeInventorySlot() >= 0; ++n) {
    const auto pick = pickFor(randomUnitFloat() * total);
    if (pick == candidates.end()) continue;
    const int32_t i = t->firstFreeInventorySlot();
    if (i < 0) continue;
    ItemSlot& slot = t->inventory[static_cast<size_t>(i)];
    slot.kindId = pick->first;
    slot.packed = 0;
    const ItemKind& kind = gItemKinds[static_cast<size_t>(pick->first)];
    if ((kind.flags & item_kind_flag::kNeverRefilled) == 0 && slot.hasHitPoints()) slot.setHitPoints(slot.maxHitPoints());
    slot.pickRandomModifier(quality);
  }
  compactInventorySlots(t->inventory.data(), t->inventoryCapacity());
}

void setItemKindsStockFactor(float f) {
  for (ItemKind& kind : gItemKinds) kind.secondFactor = f;
}

void Game::addItemToPlayer(int32_t kind, int32_t modifier) {
  Troop* player = troop(playerTroop);
  if (player == nullptr || !validKind(kind)) return;
  int32_t i = player->firstFreeInventorySlot();
  if (i < 0) {
    const int32_t capacity = player->inventoryCapacity();
    for (int32_t k = 0; k < capacity && i < 0; ++k) {
      if (!isUnique(player->inventory[static_cast<size_t>(k)])) i = k;
    }
  }
  if (i < 0) {
    // Only scripts give the player items, so a full inventory of unique
    // items is the script's error, also in the game_start hook: a script
    // never stops the server.
    reportScriptError("All items in inventory are unique!");
    return;
  }
  // A modifier outside the table leaves the item plain.
  player->setInventorySlot(i, kind, modifier >= 0 ? modifier : kItemModifierCount);
}

void Game::refreshTroopInventories() {
  for (int32_t i = 0; i < numTroops(); ++i) {
    Troop& t = troops[static_cast<size_t>(i)];
    t.replenishInventory(i == playerTroop);
    t.reloadRangedWeapons();
  }
  if (Troop* player = troop(playerTroop)) reloadFirearmsFromBullets(*player);
}
