// The items of troops as the campaign's scripts change them: adding,
// removing and counting items, making room, stocking an inventory with
// merchandise, and the stock factor of every item kind. Every function takes
// a troop index of the game's table; one outside it does nothing and
// returns 0.
#pragma once

#include <cstdint>

// Fills up to count empty inventory slots, in slot order, with the kind;
// returns how many it filled.
int32_t addItemsToTroop(int32_t troop, int32_t kind, int32_t count);

// Empties up to count slots holding the kind, the inventory first, then the
// equipment; value receives the summed worth (price x the modifier's price
// factor, rounded), summed in 64 bits so that no count of dear items
// overflows, of what was taken. Returns how many were taken.
int32_t removeItemsFromTroop(int32_t troop, int32_t kind, int32_t count, int32_t ignored, int64_t& value);

// Inventory slots holding the kind, plus the equipment slots when asked.
int32_t countTroopItems(int32_t troop, int32_t kind, bool withEquipment);

// Empties random inventory slots holding items that are not unique (up to
// 200 tries) until free slots are empty, then compacts the inventory.
void clearInventorySpace(int32_t troop, int32_t free);

// Adds count items of the type drawn from the merchandise that the faction
// may carry (any faction when negative), weighted by abundance x stock
// factor, each with a random modifier; then compacts the inventory.
void stockTroopInventory(int32_t type, int32_t count, int32_t troop, int32_t faction);

// Every item kind's stock factor = f.
void setItemKindsStockFactor(float f);
