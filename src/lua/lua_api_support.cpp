/*
 * Converts between Lua stack values and the engine's integers, floats, positions and record
 * numbers. Readers test a value's type and then convert it; unusable arguments leave through
 * luaL_error. Helpers that push fields turn a relative stack index into an absolute one first and
 * pop what they pushed, so callers can nest them. A separate part holds the owning thread's id and
 * the marked main state, which luaRequireMainThread compares; both must be set before a guarded
 * function can pass.
 */
#include "lua/lua_api_support.h"

#include <lua.hpp>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

#include "lua/lua_reach.h"
#include "module/item_kind.h"
#include "module/mission_template.h"
#include "module/scene_prop_kind.h"
#include "script/text_limits.h"
#include "script/text_registers.h"

namespace {

// The kinds of the checker's masks, bit 0 first, as its message names them.
constexpr const char* kArgKindNames[] = {"LUA_TNIL",      "LUA_TBOOLEAN",  "LUA_TLIGHTUSERDATA",
                                         "LUA_TNUMBER",   "LUA_TSTRING",   "LUA_TTABLE",
                                         "LUA_TFUNCTION", "LUA_TUSERDATA", "LUA_TTHREAD",
                                         "LUA_YOT_POS"};

bool argSatisfies(lua_State* L, int idx, uint32_t mask) {
  using namespace lua_arg;
  const int type = lua_type(L, idx);
  if ((mask & kNil) && type == LUA_TNIL) return true;
  if ((mask & kBoolean) && type == LUA_TBOOLEAN) return true;
  if ((mask & kLightUserdata) && type == LUA_TLIGHTUSERDATA) return true;
  // Lua's coercion applies to this test and the next: the string "12" passes kNumber and the
  // number 12 passes kString. Nothing is converted here.
  if ((mask & kNumber) && lua_isnumber(L, idx)) return true;
  if ((mask & kString) && lua_isstring(L, idx)) return true;
  if ((mask & kTable) && type == LUA_TTABLE) return true;
  if ((mask & kFunction) && type == LUA_TFUNCTION) return true;
  if ((mask & kUserdata) && (type == LUA_TUSERDATA || type == LUA_TLIGHTUSERDATA)) return true;
  if ((mask & kThread) && type == LUA_TTHREAD) return true;
  if ((mask & kPosition) && luaIsPosition(L, idx)) return true;
  return false;
}

// The raw field of the table at idx (pushed).
void rawFieldOf(lua_State* L, int idx, const char* name) {
  lua_pushstring(L, name);
  // Pushing the name moved relative indexes down by one, so -1 becomes -2; absolute indexes and
  // pseudo-indexes such as the registry stay as they are.
  lua_rawget(L, idx < 0 && idx > LUA_REGISTRYINDEX ? idx - 1 : idx);
}

// The field of the table at idx as Lua reads it (pushed): a field the table
// lacks comes through its metatable's __index, so the prelude's vectors and
// positions give the components of their prototypes.
void fieldOf(lua_State* L, int idx, const char* name) { lua_getfield(L, idx, name); }

// A table whose x, y and z are numbers or numeric strings.
bool isVector(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TTABLE) return false;
  // Every pushed field would shift a relative index: with five values on the stack, -1 is fixed as
  // 5.
  const int abs = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
  bool ok = true;
  for (const char* axis : {"x", "y", "z"}) {
    fieldOf(L, abs, axis);
    // Once one axis fails, ok stays false, yet the loop goes on so that each field pushed is also
    // popped.
    ok = ok && lua_isnumber(L, -1);
    lua_pop(L, 1);
  }
  return ok;
}

// The index must be absolute, since each round pushes a field before reading it. A component that
// is no number becomes 0 through luaToFloat.
void readVector(lua_State* L, int abs, Vector3& out) {
  float* const slots[] = {&out.x, &out.y, &out.z};
  const char* const axes[] = {"x", "y", "z"};
  for (int k = 0; k < 3; ++k) {
    fieldOf(L, abs, axes[k]);
    *slots[k] = luaToFloat(L, -1);
    lua_pop(L, 1);
  }
}

// Sets the metatable found at the dotted path on the table on the top.
void setMetatableAt(lua_State* L, std::initializer_list<const char*> path) {
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  const char* previous = nullptr;
  for (const char* field : path) {
    // Checked before each step, so the message names the field that gave no table: without
    // game.rotation, the step to mt fails with 'rotation'. The first round looks at the globals
    // table, before previous has a name.
    if (lua_type(L, -1) != LUA_TTABLE) {
      lua_pop(L, 1);
      luaL_error(L, "attempt to index field '%s' (a nil value)", previous);
    }
    rawFieldOf(L, -1, field);
    // Dropping the container leaves one extra value above the target table, however long the path
    // is.
    lua_remove(L, -2);
    previous = field;
  }
  if (lua_type(L, -1) == LUA_TTABLE) {
    lua_setmetatable(L, -2);
  } else {
    lua_pop(L, 1);
  }
}

void pushVector(lua_State* L, const Vector3& v) {
  lua_createtable(L, 0, 3);
  lua_pushnumber(L, v.x);
  lua_setfield(L, -2, "x");
  lua_pushnumber(L, v.y);
  lua_setfield(L, -2, "y");
  lua_pushnumber(L, v.z);
  lua_setfield(L, -2, "z");
  // Set after the fields, so that no __newindex of the metatable can run while they are stored.
  setMetatableAt(L, {"vector3", "mt"});
}

// Until it is set, this id matches no running thread, so onLuaMainThread gives false everywhere.
std::thread::id gMainThread;

template <class Records>
int32_t noById(const Records& records, std::string_view id) {
  for (size_t k = 0; k < records.size(); ++k)
    if (records[k].id.view() == id) return static_cast<int32_t>(k);
  return -1;
}

// A record argument: a string names the record by id; otherwise a number
// (any other value is read as one) must be a record number.
template <class Records>
int32_t recordArg(lua_State* L, int idx, const Records& records, const char* idMessage,
                  const char* noMessage) {
  // The exact type decides, not lua_isstring: the string "5" is looked up as an id, while the
  // number 5 is a record number.
  if (lua_type(L, idx) == LUA_TSTRING) {
    size_t length = 0;
    const char* text = lua_tolstring(L, idx, &length);
    const int32_t no = noById(records, std::string_view(text, length));
    if (no < 0) luaL_error(L, idMessage, text);
    return no;
  }
  const int32_t no = luaToInt32(L, idx);
  // With 10 records, 0 to 9 pass, and -1 or 10 raises; an empty table refuses every number.
  if (no < 0 || no >= static_cast<int32_t>(records.size())) luaL_error(L, noMessage, no);
  return no;
}

}  // namespace

int luaCheckArgs(lua_State* L, int min, int max, std::initializer_list<uint32_t> masks) {
  const int n = lua_gettop(L);
  if (n < min || n > max) luaL_error(L, "invalid arg count: %d - min is %d, max is %d", n, min, max);
  const int checked = n < max ? n : max;
  int i = 1;
  for (const uint32_t mask : masks) {
    // Masks past the last given argument are skipped, so optional arguments may be left out: one
    // argument with min 1 and max 3 tests only the first mask.
    if (i > checked) break;
    if (mask != lua_arg::kAny && !argSatisfies(L, i, mask)) {
      std::string kinds;
      for (int bit = 0; bit < 10; ++bit) {
        // A mask of 0x18 has bits 3 and 4 set and gives "LUA_TNUMBER|LUA_TSTRING".
        if ((mask & (1u << bit)) == 0) continue;
        if (!kinds.empty()) kinds += '|';
        kinds += kArgKindNames[bit];
      }
      luaL_error(L, "arg %d must have type %s but is %s", i, kinds.c_str(),
                 lua_typename(L, lua_type(L, i)));
    }
    ++i;
  }
  return n;
}

int32_t luaToInt32(lua_State* L, int idx) {
  if (!lua_isnumber(L, idx)) return 0;
  const double d = lua_tonumber(L, idx);
  // Stops NaN and infinities here, because converting a NaN to an integer below would be
  // undefined.
  if (!std::isfinite(d)) return 0;
  const double truncated = std::trunc(d);
  // Wrapped modulo 2^32 in floating point, where every step is exact.
  double wrapped = std::fmod(truncated, 4294967296.0);
  // fmod keeps the sign of its input, and a negative double must not be cast to unsigned. So -1
  // becomes 4294967295, which the casts turn back into -1; 4294967297 becomes 1.
  if (wrapped < 0) wrapped += 4294967296.0;
  return static_cast<int32_t>(static_cast<uint32_t>(wrapped));
}

// Large integers lose precision here: 16777217 comes back as 16777216.
float luaToFloat(lua_State* L, int idx) {
  if (!lua_isnumber(L, idx)) return 0.0f;
  return static_cast<float>(lua_tonumber(L, idx));
}

bool luaIsPosition(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TTABLE) return false;
  const int abs = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
  // The reads may run a script's __index functions.
  LuaCallBound bound(L);
  fieldOf(L, abs, "o");
  bool ok = isVector(L, -1);
  lua_pop(L, 1);
  if (!ok) return false;
  fieldOf(L, abs, "rot");
  // The rot value stays on the stack at this fixed index while its rows are read, and the pop
  // after the loop removes it on success and failure alike.
  const int rot = lua_gettop(L);
  ok = lua_type(L, rot) == LUA_TTABLE;
  for (const char* axis : {"s", "f", "u"}) {
    // Leaves before the first read when rot is no table, as indexing a nil would raise an error
    // instead of answering false.
    if (!ok) break;
    fieldOf(L, rot, axis);
    ok = isVector(L, -1);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return ok;
}

void luaReadPosition(lua_State* L, int idx, Position& out) {
  const int abs = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
  LuaCallBound bound(L);
  fieldOf(L, abs, "o");
  readVector(L, lua_gettop(L), out.o);
  lua_pop(L, 1);
  fieldOf(L, abs, "rot");
  const int rot = lua_gettop(L);
  Vector3* const rows[] = {&out.rot.s, &out.rot.f, &out.rot.u};
  const char* const names[] = {"s", "f", "u"};
  for (int k = 0; k < 3; ++k) {
    fieldOf(L, rot, names[k]);
    readVector(L, lua_gettop(L), *rows[k]);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

// Builds from the inside out: each finished table is on the top when lua_setfield moves it into
// its parent just below, so one value remains at the end.
void luaPushPosition(lua_State* L, const Position& position) {
  lua_createtable(L, 0, 2);
  pushVector(L, position.o);
  lua_setfield(L, -2, "o");
  lua_createtable(L, 0, 3);
  pushVector(L, position.rot.s);
  lua_setfield(L, -2, "s");
  pushVector(L, position.rot.f);
  lua_setfield(L, -2, "f");
  pushVector(L, position.rot.u);
  lua_setfield(L, -2, "u");
  setMetatableAt(L, {"game", "rotation", "mt"});
  lua_setfield(L, -2, "rot");
  setMetatableAt(L, {"game", "pos", "mt"});
}

int32_t templateNoById(std::string_view id) { return noById(gMissionTemplates, id); }
int32_t itemKindNoById(std::string_view id) { return noById(gItemKinds, id); }
int32_t scenePropNoById(std::string_view id) { return noById(gScenePropKinds, id); }

// The type test comes first because recordArg would read nil or a boolean as 0 and so accept it as
// template 0.
int32_t luaTemplateArg(lua_State* L, int idx) {
  const int type = lua_type(L, idx);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) luaL_error(L, "error trying to extract template no");
  return recordArg(L, idx, gMissionTemplates, "invalid template id: %s", "invalid template no: %d");
}

int32_t luaItemKindArg(lua_State* L, int idx) {
  return recordArg(L, idx, gItemKinds, "invalid item kind id: %s", "invalid item kind no: %d");
}

int32_t luaScenePropArg(lua_State* L, int idx) {
  return recordArg(L, idx, gScenePropKinds, "invalid scene prop id: %s", "invalid scene prop no: %d");
}

void setLuaMainThread() { gMainThread = std::this_thread::get_id(); }

bool onLuaMainThread() { return std::this_thread::get_id() == gMainThread; }

namespace {
// The main state and its registry table. The registry is shared by the main
// state's coroutines and by no other state, so comparing it is the whole
// check, with no field to look up; the main state itself is the usual
// caller and compares cheaper still.
std::atomic<lua_State*> sMainState{nullptr};
std::atomic<const void*> sMainRegistry{nullptr};
}  // namespace

void markLuaMainState(lua_State* L) {
  sMainState.store(L, std::memory_order_relaxed);
  // A null L clears both marks, after which isLuaMainState is false for every state; the test
  // keeps lua_topointer from being called on null.
  sMainRegistry.store(L != nullptr ? lua_topointer(L, LUA_REGISTRYINDEX) : nullptr, std::memory_order_relaxed);
}

bool isLuaMainState(lua_State* L) {
  // Before any state is marked, a null L would equal the null mark, so the match alone is not
  // enough.
  if (L == sMainState.load(std::memory_order_relaxed)) return L != nullptr;
  const void* main = sMainRegistry.load(std::memory_order_relaxed);
  // A coroutine has its own lua_State pointer but the main state's registry, so it passes here
  // after failing the first comparison.
  return main != nullptr && lua_topointer(L, LUA_REGISTRYINDEX) == main;
}

void luaRequireMainThread(lua_State* L, const char* name) {
  if (!onLuaMainThread() || !isLuaMainState(L)) {
    luaL_error(L, "game.%s can only be called from the main thread", name);
  }
}

void luaStoreStringRegister(lua_State* L, int idx, int32_t index) {
  size_t length = 0;
  // A number is turned into its text in place on the stack, so 12 is stored as "12". Passing the
  // length keeps zero bytes inside the text.
  const char* text = lua_tolstring(L, idx, &length);
  switch (storeStringRegister(index, std::string_view(text, length))) {
    case StringRegisterStore::kStored:
      return;
    case StringRegisterStore::kTooLong:
      luaL_error(L, "a string register holds at most %d bytes", kMaxScriptTextBytes);
      return;
    case StringRegisterStore::kNoMemory:
      luaL_error(L, "not enough script memory for string register %d", index);
      return;
  }
}
