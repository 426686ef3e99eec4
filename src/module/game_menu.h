// Game menus (menus.txt): the module's campaign menus, each a text, a block
// run when the menu opens and a list of items with their condition and
// consequence blocks.
//
// File form of one menu (GameMenu::read, given the menu index):
//   string id | u64 flags | string text ('_' read as ' ') | string mesh |
//   the operations block | int item count | per item: string id |
//   the conditions block | string text | the consequences block |
//   string door text (texts with '_' read as ' ')
//
// Block names: the menu's operations "Menu [<index>] <id>"; an item's
// "<menu block name> Menu Item [<item index>] <item id> Conditions" and
// "... Consequences".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/engine_string.h"
#include "script/statement_block.h"

class Stream;

struct GameMenuItem {
  // id, two block counts, text and door text.
  static constexpr int32_t kMinFileTokens = 5;

  // Every member has its initializer. A constructor of our own keeps a
  // block of items from being zeroed whole before each is built.
  GameMenuItem() {}

  EngineString text;
  EngineString doorText;
  EngineString id;
  StatementBlock conditions;
  StatementBlock consequences;
};

// The items of every menu, in blocks of at least kBlockItems items that
// never move: a menu's items are consecutive in one block, so that a menu
// costs no allocation of its own for them. Filled by the menus' loader.
class GameMenuItemTable {
 public:
  static constexpr size_t kBlockItems = 64;

  // Room for count items in a row (nullptr for none).
  GameMenuItem* take(size_t count);
  void clear();

 private:
  std::vector<std::unique_ptr<GameMenuItem[]>> blocks_;
  size_t lastSize_ = 0;
  size_t lastUsed_ = 0;
};

extern GameMenuItemTable gGameMenuItems;

// One menu's items, held by gGameMenuItems.
using GameMenuItemRange = std::span<GameMenuItem>;

struct GameMenu {
  // id, flags, text, mesh, the block count and the item count.
  static constexpr int32_t kMinFileTokens = 6;

  // Every member has its initializer. A constructor of our own keeps the
  // table of menus from being zeroed whole before each is built.
  GameMenu() {}

  EngineString text;
  EngineString id;
  uint64_t flags = 0;
  EngineString meshName;
  StatementBlock operations;
  int32_t itemCount = 0;
  // Empty for a menu without items.
  GameMenuItemRange items;

  // Reads the menu; its items go to itemTable, the table that becomes
  // gGameMenuItems with the menus.
  void read(Stream& stream, int32_t index, GameMenuItemTable& itemTable);
};

extern std::vector<GameMenu> gGameMenus;

void loadGameMenus();
