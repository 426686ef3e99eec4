/*
 * Fills the modifier table from its data file and builds an item's shown name from a modifier's
 * text, where a language string found under the id takes precedence over the file's name.
 */
#include "module/item_modifier.h"

#include "base/language_strings.h"
#include "base/stream.h"
#include "module/module_files.h"
#include "module/module_loaders.h"

std::array<ItemModifier, kItemModifierCount> gItemModifiers;

const EngineString& ItemModifier::displayText() const {
  const EngineString* text = findLanguageString(id);
  return text != nullptr ? *text : name;
}

EngineString applyModifierName(const EngineString& modifierText, const EngineString& itemName) {
  EngineString out;
  const std::string_view text = modifierText.view();
  bool substituted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    // The pair is consumed whole, so "%%s" gives a literal "%s". A '%' at the very end has no
    // partner and is copied.
    if (text[i] == '%' && i + 1 < text.size()) {
      if (text[i + 1] == '%') {
        out.appendChar('%');
        ++i;
        continue;
      }
      if (text[i + 1] == 's' && !substituted) {
        out.append(itemName);
        substituted = true;
        ++i;
        continue;
      }
    }
    out.appendChar(text[i]);
  }
  return out;
}

void loadItemModifiers() {
  TextReader reader;
  openDataFile(reader, "Data\\item_modifiers.txt");
  for (ItemModifier& modifier : gItemModifiers) {
    reader.readString(modifier.id);
    reader.readString(modifier.name);
    // The id keeps its underscores, since displayText() looks it up as a key.
    underscoresToSpaces(modifier.name);
    reader.readFloat(modifier.priceFactor);
    reader.readFloat(modifier.rarity);
  }
  reader.close();
}
