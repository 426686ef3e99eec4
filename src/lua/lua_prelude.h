// The prelude: a Lua chunk of the server ("LuaGlobals") that buildGameTable
// runs in every state after the game table exists. It adds the utility
// functions (print, printf, printTable, table copies, make, starts_with,
// ends_with, round), operations as methods of game and game.op, registers
// and global variables as tables, constants and script numbers by name, and
// the vector3, game.rotation and game.pos classes whose metatables the C
// side uses when it pushes positions.
#pragma once

#include <string_view>

std::string_view luaPreludeText();
