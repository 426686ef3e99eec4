/*
 * Loads the campaign menus and keeps the items of all of them in shared blocks instead of one
 * allocation per menu. Each menu reads its own fields, takes a run of items from the table it is
 * given and holds a span over that run. Menus and item table are built together as locals and then
 * moved to the globals as a pair, because the spans point into the table's blocks.
 */
#include "module/game_menu.h"

#include <algorithm>

#include "base/record_count.h"
#include "base/stream.h"
#include "module/module_files.h"
#include "module/nested_count.h"
#include "module/module_loaders.h"

std::vector<GameMenu> gGameMenus;
GameMenuItemTable gGameMenuItems;

GameMenuItem* GameMenuItemTable::take(size_t count) {
  if (count == 0) return nullptr;
  // A run is never split: with 40 of 64 items used, a request for 30 leaves the last 24 unused and
  // starts a new block. A request for 100 gets a block of exactly 100.
  if (blocks_.empty() || lastSize_ - lastUsed_ < count) {
    lastSize_ = std::max(count, kBlockItems);
    blocks_.push_back(std::make_unique<GameMenuItem[]>(lastSize_));
    lastUsed_ = 0;
  }
  GameMenuItem* const first = blocks_.back().get() + lastUsed_;
  lastUsed_ += count;
  return first;
}

void GameMenuItemTable::clear() {
  blocks_.clear();
  lastSize_ = 0;
  lastUsed_ = 0;
}

void GameMenu::read(Stream& stream, int32_t index, GameMenuItemTable& itemTable) {
  stream.readString(id);
  stream.readUInt64(flags);
  stream.readString(text);
  underscoresToSpaces(text);
  stream.readString(meshName);
  operations.read(stream);
  setIndexedName(operations.name, "Menu ", index, id, "");
  // Item block names start with the menu's block name, so that name must be set before this copy.
  EngineString itemPrefix = operations.name;
  itemPrefix.appendCString(" Menu Item ");

  itemCount = readNestedCount(stream, GameMenuItem::kMinFileTokens, sizeof(GameMenuItem));
  items = GameMenuItemRange(itemTable.take(static_cast<size_t>(itemCount)), static_cast<size_t>(itemCount));
  for (int32_t i = 0; i < itemCount; ++i) {
    GameMenuItem& item = items[static_cast<size_t>(i)];
    stream.readString(item.id);
    item.conditions.read(stream);
    setIndexedName(item.conditions.name, itemPrefix.view(), i, item.id, " Conditions");
    stream.readString(item.text);
    underscoresToSpaces(item.text);
    item.consequences.read(stream);
    setIndexedName(item.consequences.name, itemPrefix.view(), i, item.id, " Consequences");
    stream.readString(item.doorText);
    underscoresToSpaces(item.doorText);
  }
}

void loadGameMenus() {
  TextReader reader;
  openModuleFile(reader, "menus.txt");
  readFileHeader(reader);
  const int32_t count = readRecordCount(reader, GameMenu::kMinFileTokens, sizeof(GameMenu));
  std::vector<GameMenu> table(static_cast<size_t>(count));
  GameMenuItemTable items;
  for (int32_t i = 0; i < count; ++i) table[static_cast<size_t>(i)].read(reader, i, items);
  gGameMenus = std::move(table);
  // Moving the table hands over the blocks without moving the items, so the spans in gGameMenus
  // stay valid.
  gGameMenuItems = std::move(items);
  reader.close();
}
