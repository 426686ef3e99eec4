// The 43 item modifiers of Data\item_modifiers.txt: their names, price
// factors and rarity weights. What a modifier does to an item's values is
// fixed by its number (module/item_slot.h); only these fields come from the
// file.
//
// File form: no header, no count, 43 records in modifier order, each the
// tokens id (string), name (string, '_' read as ' '; "%s" in it stands for
// the item's name), price factor (float), rarity weight (float).
#pragma once

#include <array>
#include <cstdint>

#include "base/engine_string.h"

struct ItemModifier {
  EngineString name;
  EngineString id;
  // Multiplies a kind's price into an item's value; also the modifier's
  // place on the quality scale of the random choice.
  float priceFactor = 1.0f;
  // Relative weight in the random choice.
  float rarity = 0.0f;

  // The language string of the id when there is one, else the name.
  const EngineString& displayText() const;
};

inline constexpr int32_t kItemModifierCount = 43;

extern std::array<ItemModifier, kItemModifierCount> gItemModifiers;

// The modifier's display text with the item's name put in place of its
// first "%s". The text is never used as a printf format: "%%" gives "%",
// every other '%' stays as it is, and a second "%s" stays literal.
EngineString applyModifierName(const EngineString& modifierText, const EngineString& itemName);
