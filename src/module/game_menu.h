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

#include <cstdint>
#include <vector>

#include "base/engine_string.h"
#include "script/statement_block.h"

class Stream;

struct GameMenuItem {
  // id, two block counts, text and door text.
  static constexpr int32_t kMinFileTokens = 5;

  EngineString text;
  EngineString doorText;
  EngineString id;
  StatementBlock conditions;
  StatementBlock consequences;
};

struct GameMenu {
  // id, flags, text, mesh, the block count and the item count.
  static constexpr int32_t kMinFileTokens = 6;

  EngineString text;
  EngineString id;
  uint64_t flags = 0;
  EngineString meshName;
  StatementBlock operations;
  int32_t itemCount = 0;
  // Empty for a menu without items.
  std::vector<GameMenuItem> items;

  void read(Stream& stream, int32_t index);
};

extern std::vector<GameMenu> gGameMenus;

void loadGameMenus();
