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
  operations.name.clear();
  operations.name.appendFormat("Menu [%d] %s", index, id.c_str());

  itemCount = readNestedCount(stream, GameMenuItem::kMinFileTokens);
  items.clear();
  items.resize(static_cast<size_t>(itemCount));
  for (int32_t i = 0; i < itemCount; ++i) {
    GameMenuItem& item = items[static_cast<size_t>(i)];
    stream.readString(item.id);
    item.conditions.read(stream);
    item.conditions.name.clear();
    item.conditions.name.appendFormat("%s Menu Item [%d] %s Conditions", operations.name.c_str(), i,
                                      item.id.c_str());
    stream.readString(item.text);
    underscoresToSpaces(item.text);
    item.consequences.read(stream);
    item.consequences.name.clear();
    item.consequences.name.appendFormat("%s Menu Item [%d] %s Consequences", operations.name.c_str(), i,
                                        item.id.c_str());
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
