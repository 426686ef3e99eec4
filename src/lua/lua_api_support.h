// What the game API's functions share: the argument checker, number and
// position conversions, the record arguments (mission template, item kind,
// scene prop) and the main-thread check.
//
// Argument checker: luaCheckArgs(L, min, max, {mask per argument}). The
// count outside min..max raises "invalid arg count: %d - min is %d, max is
// %d"; an argument whose value satisfies no bit of its mask raises "arg %d
// must have type %s but is %s" (the accepted kinds joined by '|').
//
// Positions are tables {o = vector, rot = {s = vector, f = vector, u =
// vector}}, vectors {x = , y = , z = }; their fields are read as Lua reads
// them (a field a table lacks comes through its metatable's __index, so the
// prelude's positions read their prototypes' values), under the nesting
// bound of lua/lua_reach.h. Pushed vectors, rotations and positions get the
// metatables found at vector3.mt, game.rotation.mt and game.pos.mt, walked
// from the globals on every push: a missing table on the way raises
// "attempt to index field '%s' (a nil value)"; a missing last field pushes
// the table without a metatable.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "base/position.h"

struct lua_State;

namespace lua_arg {
inline constexpr uint32_t kNil = 0x1;
inline constexpr uint32_t kBoolean = 0x2;
inline constexpr uint32_t kLightUserdata = 0x4;
inline constexpr uint32_t kNumber = 0x8;
inline constexpr uint32_t kString = 0x10;
inline constexpr uint32_t kTable = 0x20;
inline constexpr uint32_t kFunction = 0x40;
inline constexpr uint32_t kUserdata = 0x80;
inline constexpr uint32_t kThread = 0x100;
inline constexpr uint32_t kPosition = 0x200;
inline constexpr uint32_t kAny = 0xFFFF;
}  // namespace lua_arg

// Returns the number of arguments.
int luaCheckArgs(lua_State* L, int min, int max, std::initializer_list<uint32_t> masks);

// The number at idx (a number or numeric string) as a 32-bit integer: the
// value truncated and wrapped to 32 bits; NaN, infinities and non-numbers
// give 0.
int32_t luaToInt32(lua_State* L, int idx);
// The same widened to 64 bits after the wrap.
inline int64_t luaToInt64Wrapped(lua_State* L, int idx) { return luaToInt32(L, idx); }
// The number at idx as a float (0 for a non-number).
float luaToFloat(lua_State* L, int idx);

// Whether the value at idx is a position table.
bool luaIsPosition(lua_State* L, int idx);
// The position table at idx into a frame: x, y, z of each row set, the
// fourth floats left as they are. Call only after luaIsPosition.
void luaReadPosition(lua_State* L, int idx, Position& out);
// Pushes the frame as a position table (with its metatables).
void luaPushPosition(lua_State* L, const Position& position);
// Stores the string at idx in string register index; a Lua error, the
// register unchanged, when the register cannot take it (past the text cap
// or the script memory budget).
void luaStoreStringRegister(lua_State* L, int idx, int32_t index);

// The record arguments (the first argument at idx): the record's number,
// or a Lua error with the record's message.
int32_t luaTemplateArg(lua_State* L, int idx);
int32_t luaItemKindArg(lua_State* L, int idx);
int32_t luaScenePropArg(lua_State* L, int idx);
// The number of the first record whose id equals the text, or -1.
int32_t templateNoById(std::string_view id);
int32_t itemKindNoById(std::string_view id);
int32_t scenePropNoById(std::string_view id);

// Records the calling thread as the one that owns the main state (the
// host's init does).
void setLuaMainThread();
bool onLuaMainThread();
// Marks L as the main state (the host's init does; its shutdown marks
// nullptr before the state closes); a lane state is never marked, whichever
// thread runs it.
void markLuaMainState(lua_State* L);
bool isLuaMainState(lua_State* L);
// Raises "game.%s can only be called from the main thread" off the main
// thread or on a state other than the main one.
void luaRequireMainThread(lua_State* L, const char* name);
