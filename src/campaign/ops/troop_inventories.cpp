// The operations on troops' items and money and on the item kinds' trade
// factors: stocking and making room, gold, adding and removing items, single
// slots (0-9 the equipment, 10 on the inventory, in range below the
// capacity + 10), the loot transfer between troops, and an item kind's type.
// Messages go to the player's screen only for the player troop.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "base/random.h"
#include "base/screen_messages.h"
#include "campaign/campaign_books.h"
#include "campaign/game.h"
#include "campaign/id_checks.h"
#include "campaign/ops/families.h"
#include "campaign/troop_items.h"
#include "module/id_checks.h"
#include "module/item_kind.h"
#include "module/item_modifier.h"
#include "module/troop.h"
#include "script/opcodes.h"
#include "script/registers.h"
#include "script/text_registers.h"

namespace {

// Source slots the loot transfer looks at: the ten equipment slots and the
// first forty inventory slots.
constexpr int32_t kLootSourceSlots = 50;
// Upper limit on the random items of one loot transfer. A draw that hits an empty slot or fails
// its chance is used up and not repeated.
constexpr int32_t kLootDraws = 10;
constexpr float kLootModifierQuality = 0.1f;

// The id check has to come first, because gGame is dereferenced here without a null test. Callers
// treat nullptr as a refused troop and leave the records alone.
Troop* inventoryTroop(const OperationFrame& f, int32_t k) {
  const int32_t id = f.i(k);
  return checkTroopId(id) ? gGame->troop(id) : nullptr;
}

bool isPlayerTroop(int32_t id) { return gGame != nullptr && id == gGame->playerTroop; }

// The cast to unsigned turns a negative id into a very large number, so one comparison rejects
// both ends of the range. opAddItems and opRemoveItems pass their kind operand here without
// checking it themselves; an id outside the table yields an empty name.
std::string_view kindName(int32_t kind) {
  return static_cast<uint32_t>(kind) < gItemKinds.size() ? gItemKinds[static_cast<uint32_t>(kind)].displayName().view()
                                                         : std::string_view();
}

void showMessage(std::string_view key, std::initializer_list<MessageArgument> arguments) {
  displayScreenMessage(formatLanguageMessage(key, arguments), kScreenMessageWhite);
}

// The slot of the numbering above, or nullptr when out of range.
ItemSlot* numberedSlot(Troop& t, int32_t slot) {
  // With a capacity of 30 the valid numbers are 0 to 39: slot 12 is inventory[2], and slot 40 is
  // refused.
  if (slot < 0 || slot >= t.inventoryCapacity() + Troop::kEquipmentSlots) return nullptr;
  if (slot < Troop::kEquipmentSlots) return &t.equipment[static_cast<size_t>(slot)];
  return &t.inventory[static_cast<size_t>(slot - Troop::kEquipmentSlots)];
}

ItemKind* itemKindOperand(const OperationFrame& f, int32_t k) {
  return checkItemKindId(f.i(k)) ? &gItemKinds[static_cast<uint32_t>(f.i(k))] : nullptr;
}

void opResetItemProbabilities(OperationFrame&) { resetItemKindWeights(); }

// Operand 2 is a percentage: 50 stores a factor of 0.5.
void opSetItemProbability(OperationFrame& f) {
  if (ItemKind* k = itemKindOperand(f, 1)) k->firstFactor = static_cast<float>(f.i(2)) * 0.01f;
}

// Operand 1 is an item type here, not a kind id, so it does not go through the kind check.
void opSetItemProbabilityForType(OperationFrame& f) {
  setItemKindWeightForType(f.i(1), static_cast<float>(f.i(2)) * 0.01f);
}

void opSetStockFactorOfAll(OperationFrame& f) {
  // Zero stands for 100 percent, which gives a factor of 1.0. opSetStockFactor below makes no such
  // substitution: a zero there is stored as 0.
  const int32_t percent = f.i(1) == 0 ? 100 : f.i(1);
  setItemKindsStockFactor(static_cast<float>(percent / 100.0));
}

void opSetStockFactor(OperationFrame& f) {
  if (ItemKind* k = itemKindOperand(f, 1)) k->secondFactor = static_cast<float>(static_cast<double>(f.x(2)) / 100.0);
}

void opEnsureInventorySpace(OperationFrame& f) {
  if (checkTroopId(f.i(1))) clearInventorySpace(f.i(1), f.i(2));
}

void opSortInventory(OperationFrame& f) {
  if (Troop* t = inventoryTroop(f, 1)) t->sortInventory();
}

void opAddMerchandise(OperationFrame& f) {
  // The troop comes first in the script's operands but third in the call. The final -1 fills the
  // place where opAddMerchandiseWithFaction passes its faction.
  if (checkTroopId(f.i(1))) stockTroopInventory(f.i(2), f.i(3), f.i(1), -1);
}

void opAddMerchandiseWithFaction(OperationFrame& f) {
  if (checkTroopId(f.i(1)) && checkFactionId(f.i(2))) stockTroopInventory(f.i(3), f.i(4), f.i(1), f.i(2));
}

// changeGold leaves the money text in the trigger result string when it
// builds one (the player troop, notifications on).
void showGoldMessage(int32_t troop, std::string_view key) {
  // Both conditions mirror those under which the money text is built. Showing the message in any
  // other case would print whatever text the trigger result string held before. For the same
  // reason this must run after the gold change.
  if (isPlayerTroop(troop) && gGame->showNotifications != 0) showMessage(key, {gTriggerResultString.view()});
}

void opAddGold(OperationFrame& f) {
  // A zero amount ends here, so the player sees no message about receiving nothing.
  if (!checkTroopId(f.i(1)) || f.i(2) == 0) return;
  addGoldToTroop(f.i(2), f.i(1));
  showGoldMessage(f.i(1), "ui_you_got_value");
}

void opRemoveGold(OperationFrame& f) {
  if (!checkTroopId(f.i(1)) || f.i(2) <= 0) return;
  removeGoldFromTroop(f.i(2), f.i(1));
  showGoldMessage(f.i(1), "ui_you_lost_value");
}

void opAddItem(OperationFrame& f) {
  Troop* t = inventoryTroop(f, 1);
  // A slot never names a kind the module lacks: the game indexes the kinds
  // by it, and a save's load empties such a slot.
  if (t == nullptr || !checkItemKindId(f.i(2))) return;
  // The player's items go through the game object; for other troops the code below picks the slot
  // itself.
  if (isPlayerTroop(f.i(1))) {
    gGame->addItemToPlayer(f.i(2), f.i(3));
    return;
  }
  const int32_t free = t->firstFreeInventorySlot();
  // A negative result means no slot was found, and the item is then dropped without a message.
  if (free >= 0) t->setInventorySlot(free, f.i(2), f.i(3));
}

void opRemoveItem(OperationFrame& f) {
  if (!checkTroopId(f.i(1))) return;
  int64_t value = 0;
  // The value that the call writes is ignored here; opRemoveItems, by contrast, hands it to the
  // script.
  if (removeItemsFromTroop(f.i(1), f.i(2), 1, 0, value) > 0 && isPlayerTroop(f.i(1))) {
    showMessage("ui_lost_item_value", {kindName(f.i(2))});
  }
}

void opClearInventory(OperationFrame& f) {
  // Only the inventory array is handed over, not the equipment slots.
  if (Troop* t = inventoryTroop(f, 1)) clearInventorySlots(t->inventory.data());
}

void opEquipItems(OperationFrame& f) {
  if (Troop* t = inventoryTroop(f, 1)) t->autoEquip(-1, false, false);
}

void opSetSlotAmount(OperationFrame& f) {
  Troop* t = inventoryTroop(f, 1);
  ItemSlot* slot = t != nullptr ? numberedSlot(*t, f.i(2)) : nullptr;
  if (slot == nullptr) return;
  // An amount of zero or less empties the slot, since a kind id of -1 marks it as holding nothing.
  if (f.i(3) <= 0) {
    slot->kindId = -1;
  } else {
    // setAmount takes the part missing from the maximum, not the part left. For a maximum of 30
    // and an operand of 20 it is given 10.
    slot->setAmount(slot->maxAmmo() - f.i(3));
  }
}

void opAddItems(OperationFrame& f) {
  if (!checkTroopId(f.i(1)) || f.i(3) <= 0) return;
  const int32_t n = addItemsToTroop(f.i(1), f.i(2), f.i(3));
  // The message shows the count the call returned, not the count the script asked for.
  if (n > 0 && isPlayerTroop(f.i(1))) showMessage("ui_got_number_value", {int64_t{n}, kindName(f.i(2))});
}

void opRemoveItems(OperationFrame& f) {
  if (!checkTroopId(f.i(1)) || f.i(3) <= 0) return;
  int64_t value = 0;
  const int32_t n = removeItemsFromTroop(f.i(1), f.i(2), f.i(3), 0, value);
  // Register 0 is written even when n is 0, but refused operands return earlier and leave it as it
  // was.
  gRegisters[0] = value;
  if (n > 0 && isPlayerTroop(f.i(1))) showMessage("ui_lost_number_value", {int64_t{n}, kindName(f.i(2))});
}

void opGetSlotAmount(OperationFrame& f) {
  Troop* t = inventoryTroop(f, 2);
  // Without a valid slot nothing is stored, so the script's destination keeps its old value.
  // opGetInventorySlot differs: it stores -1.
  if (const ItemSlot* slot = t != nullptr ? numberedSlot(*t, f.i(3)) : nullptr) f.store(slot->ammoLeft());
}

void opGetSlotMaxAmount(OperationFrame& f) {
  Troop* t = inventoryTroop(f, 2);
  if (const ItemSlot* slot = t != nullptr ? numberedSlot(*t, f.i(3)) : nullptr) f.store(slot->maxAmmo());
}

// Copies the source slot into the receiver's inventory slot next.
void lootInto(Troop& receiver, int32_t& next, const ItemSlot& item) {
  // There is no bounds test here: the caller must make sure that next is below the receiver's
  // capacity.
  receiver.inventory[static_cast<size_t>(next)] = item;
  ++next;
}

// Copies loot in two passes that share next, the receiver's write position. The first takes every
// item flagged as always looted, whatever the chance; the second makes random draws with the space
// that remains. The source keeps its items, and since draws may hit the same slot again, one item
// can be copied more than once.
void opLootTroop(OperationFrame& f) {
  if (f.i(3) <= 0 || !checkTroopId(f.i(1)) || !checkTroopId(f.i(2))) return;
  Troop& receiver = *gGame->troop(f.i(1));
  Troop& source = *gGame->troop(f.i(2));
  const int32_t capacity = receiver.inventoryCapacity();
  // Capping at the capacity makes next equal to it when no slot is empty, so neither loop below
  // writes anything.
  int32_t next = capacity > 0 ? std::min(findEmptyInventorySlot(receiver.inventory.data(), capacity), capacity) : 0;
  auto sourceSlot = [&](int32_t i) -> const ItemSlot& {
    return i < Troop::kEquipmentSlots ? source.equipment[static_cast<size_t>(i)]
                                      : source.inventory[static_cast<size_t>(i - Troop::kEquipmentSlots)];
  };
  for (int32_t i = 0; i < kLootSourceSlots && next < capacity; ++i) {
    const ItemSlot& item = sourceSlot(i);
    const ItemKind* kind = item.isValid() ? item.kindRecord() : nullptr;
    if (kind != nullptr && (kind->flags & item_kind_flag::kAlwaysLooted) != 0) lootInto(receiver, next, item);
  }
  const float chance = static_cast<float>(f.i(3)) * 0.01f;
  for (int32_t draw = 0; draw < kLootDraws; ++draw) {
    if (next >= capacity) break;
    const ItemSlot& item = sourceSlot(randomInt(kLootSourceSlots));
    const ItemKind* kind = item.isValid() ? item.kindRecord() : nullptr;
    if (kind == nullptr) continue;
    const double price = static_cast<double>(static_cast<float>(kind->price));
    // Dearer items are less likely. Price 32 gives 20 / (16 + 20), about 0.56, and price 1024
    // gives 20 / (256 + 20), about 0.07; an operand of 50 then halves these. The cap at 1 applies
    // before the chance is multiplied in, so an operand above 100 can still raise p past 1.
    const float p = std::min(static_cast<float>(20.0 / (std::pow(price, 0.8) + 20.0)), 1.0f) * chance;
    // The random number is drawn before the flags are tested, so unique items consume one too.
    // Swapping the two tests would change the random sequence. Items flagged as always looted are
    // excluded because the first pass has handled them.
    if (p > randomUnitFloat() && (kind->flags & (item_kind_flag::kUnique | item_kind_flag::kAlwaysLooted)) == 0) {
      receiver.inventory[static_cast<size_t>(next)] = item;
      // The modifier is picked on the receiver's copy, after the assignment that would otherwise
      // overwrite it. Items from the first pass keep the modifier they had.
      receiver.inventory[static_cast<size_t>(next)].pickRandomModifier(kLootModifierQuality);
      ++next;
    }
  }
}

void opGetInventoryCapacity(OperationFrame& f) {
  // The result counts the equipment slots too, so it is the exclusive upper end of the slot
  // numbers the other operations accept.
  if (Troop* t = inventoryTroop(f, 2)) f.store(t->inventoryCapacity() + Troop::kEquipmentSlots);
}

void opGetInventorySlot(OperationFrame& f) {
  Troop* t = inventoryTroop(f, 2);
  const ItemSlot* slot = t != nullptr ? numberedSlot(*t, f.i(3)) : nullptr;
  // Always stores something: -1 can mean an empty slot, a slot out of range or a refused troop,
  // and the script cannot tell these apart.
  f.store(slot != nullptr ? slot->kindId : -1);
}

void opGetInventorySlotModifier(OperationFrame& f) {
  Troop* t = inventoryTroop(f, 2);
  const ItemSlot* slot = t != nullptr ? numberedSlot(*t, f.i(3)) : nullptr;
  f.store(slot != nullptr ? slot->modifier() : -1);
}

void opSetInventorySlot(OperationFrame& f) {
  Troop* t = inventoryTroop(f, 1);
  ItemSlot* slot = t != nullptr ? numberedSlot(*t, f.i(2)) : nullptr;
  // Kind -1 skips the id check because it is the value of an empty slot; the check would otherwise
  // have to accept it as a real kind.
  if (slot == nullptr || (f.i(3) != -1 && !checkItemKindId(f.i(3)))) return;
  slot->reset(f.i(3));
}

void opSetInventorySlotModifier(OperationFrame& f) {
  Troop* t = inventoryTroop(f, 1);
  ItemSlot* slot = t != nullptr ? numberedSlot(*t, f.i(2)) : nullptr;
  // A modifier outside 0 to kItemModifierCount - 1 leaves the slot unchanged.
  if (slot != nullptr && f.i(3) >= 0 && f.i(3) < kItemModifierCount) slot->setModifier(f.i(3));
}

void opItemGetType(OperationFrame& f) {
  if (const ItemKind* k = itemKindOperand(f, 2)) f.store(k->type());
}

// The handlers are local to this file, so a new one can be reached by scripts only through a row
// here.
constexpr OperationRow kTroopInventoryRows[] = {
    {op::reset_item_probabilities, opResetItemProbabilities},
    {op::set_item_probability_in_merchandise, opSetItemProbability},
    {op::set_item_probability_for_type, opSetItemProbabilityForType},
    {op::set_merchandise_modifier_quality, opSetStockFactorOfAll},
    {op::set_item_stock_factor, opSetStockFactor},
    {op::troop_ensure_inventory_space, opEnsureInventorySpace},
    {op::troop_sort_inventory, opSortInventory},
    {op::troop_add_merchandise, opAddMerchandise},
    {op::troop_add_merchandise_with_faction, opAddMerchandiseWithFaction},
    {op::troop_add_gold, opAddGold},
    {op::troop_remove_gold, opRemoveGold},
    {op::troop_add_item, opAddItem},
    {op::troop_remove_item, opRemoveItem},
    {op::troop_clear_inventory, opClearInventory},
    {op::troop_equip_items, opEquipItems},
    {op::troop_inventory_slot_set_item_amount, opSetSlotAmount},
    {op::troop_add_items, opAddItems},
    {op::troop_remove_items, opRemoveItems},
    {op::troop_inventory_slot_get_item_amount, opGetSlotAmount},
    {op::troop_inventory_slot_get_item_max_amount, opGetSlotMaxAmount},
    {op::troop_loot_troop, opLootTroop},
    {op::troop_get_inventory_capacity, opGetInventoryCapacity},
    {op::troop_get_inventory_slot, opGetInventorySlot},
    {op::troop_get_inventory_slot_modifier, opGetInventorySlotModifier},
    {op::troop_set_inventory_slot, opSetInventorySlot},
    {op::troop_set_inventory_slot_modifier, opSetInventorySlotModifier},
    {op::item_get_type, opItemGetType},
};

}  // namespace

void installTroopInventoryOperations() {
  installOperationFamily("troop inventories and item kinds", kTroopInventoryRows);
}
