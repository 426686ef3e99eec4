#include "module/game_menu.h"

#include "base/record_count.h"
#include "base/stream.h"
#include "module/module_files.h"
#include "module/nested_count.h"
#include "module/module_loaders.h"

std::vector<GameMenu> gGameMenus;

void GameMenu::read(Stream& stream, int32_t index) {
  stream.readString(id);
  stream.readUInt64(flags);
  stream.readString(text);
  underscoresToSpaces(text);
  stream.readString(meshName);
  operations.read(stream);
  setIndexedName(operations.name, "Menu ", index, id, "");
  EngineString itemPrefix = operations.name;
  itemPrefix.appendCString(" Menu Item ");

  itemCount = readNestedCount(stream, GameMenuItem::kMinFileTokens);
  items.clear();
  items.resize(static_cast<size_t>(itemCount));
  for (int32_t i = 0; i < itemCount; ++i) {
    GameMenuItem& item = items[static_cast<size_t>(i)];
    stream.readString(item.id);
    item.conditions.read(stream);
    setIndexedName(item.conditions.name, itemPrefix.c_str(), i, item.id, " Conditions");
    stream.readString(item.text);
    underscoresToSpaces(item.text);
    item.consequences.read(stream);
    setIndexedName(item.consequences.name, itemPrefix.c_str(), i, item.id, " Consequences");
    stream.readString(item.doorText);
    underscoresToSpaces(item.doorText);
  }
}

void loadGameMenus() {
  TextReader reader;
  openModuleFile(reader, "menus.txt");
  readFileHeader(reader);
  const int32_t count = readRecordCount(reader, GameMenu::kMinFileTokens);
  std::vector<GameMenu> table(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) table[static_cast<size_t>(i)].read(reader, i);
  gGameMenus = std::move(table);
  reader.close();
}
