// The Lua stack operations: inspect and rearrange the main Lua state's
// stack, move integers, texts and positions between it and the registers,
// call a global function by a dotted name (lua_call) and run the function
// behind a registry reference (lua_call_reference, the body of a Lua
// trigger).
//
// A stack index passes checkLuaStackIndex; when it fails the operation ends
// with its condition true (lua_is_true: false). Values that would take the
// state below its bottom or past its room are refused with a script error
// and change nothing: a lua_set_top below the bottom, a lua_pop count
// beyond the stack or below 0, a negative lua_call count, a push with no
// room left. Anything that allocates on the state or may run Lua code
// (metamethods, the position tables' metatables) runs in a host entry
// (lua_host.h), so that nothing raises an error outside a protected call:
// a name part whose fetch raises counts as a nil part.
#include <lua.hpp>

#include <string>
#include <string_view>

#include "base/engine_string.h"
#include "base/log.h"
#include "lua/id_checks.h"
#include "lua/lua_api_support.h"
#include "lua/lua_host.h"
#include "lua/lua_reach.h"
#include "lua/ops/families.h"
#include "lua/script_memory.h"
#include "module/ops/text_operand.h"
#include "script/opcodes.h"
#include "script/script_error.h"
#include "script/text_registers.h"
#include "script/validators.h"

namespace {

lua_State* luaStackState() { return gLuaHost.state(); }

// Room for count more values, else the script error; transient more slots
// are made ready besides (a host body's frame function and entry, which its
// call takes off again), without counting against the bound: a push that
// keeps one value takes the stack up to its last slot. Growing the stack
// allocates: a host entry. The first LUA_MINSTACK slots of a frame are
// there without asking (Lua makes them ready for the host's top level and
// for every call of a C function), so values that fit in them need neither
// the entry nor its garbage.
bool roomFor(lua_State* L, int count, int transient = 0) {
  if (count <= 0 && transient <= 0) return true;
  if (count + transient <= LUA_MINSTACK - lua_gettop(L)) return true;
  // The entry's frame lies above the caller's, so the room made there is the
  // caller's; the runtime's bound on one frame's values is checked here.
  bool grown = false;
  auto grow = [&](lua_State* state) { grown = lua_checkstack(state, count + transient) != 0; };
  if (count <= LUAI_MAXCSTACK - lua_gettop(L) && runHostEntry(L, grow) && grown) return true;
  reportScriptError("Lua stack overflow");
  return false;
}

// The slots callHostBody takes for a moment above the caller's values: its
// frame function and its entry.
constexpr int kHostBodySlots = 2;

// The stack index of operand k, checked; 0 when refused.
int checkedIndex(const OperationFrame& f, int32_t k) {
  if (luaStackState() == nullptr) {
    reportScriptError("invalid stack index: %d", f.i(k));
    return 0;
  }
  return checkLuaStackIndex(f.i(k)) ? f.i(k) : 0;
}

void opLuaGetTop(OperationFrame& f) { f.store(gLuaHost.stackTop()); }

void opLuaSetTop(OperationFrame& f) {
  lua_State* L = luaStackState();
  if (L == nullptr) return;
  const int64_t top = lua_gettop(L);
  const int64_t wanted = f.i(1);
  const int64_t after = wanted >= 0 ? wanted : top + wanted + 1;
  if (after < 0) {
    reportScriptError("invalid stack top: %d", f.i(1));
    return;
  }
  if (after > top && !roomFor(L, static_cast<int>(after - top))) return;
  lua_settop(L, static_cast<int>(after));
}

void opLuaInsert(OperationFrame& f) {
  const int index = checkedIndex(f, 1);
  if (index != 0) lua_insert(luaStackState(), index);
}

void opLuaRemove(OperationFrame& f) {
  const int index = checkedIndex(f, 1);
  if (index != 0) lua_remove(luaStackState(), index);
}

void opLuaPop(OperationFrame& f) {
  lua_State* L = luaStackState();
  if (L == nullptr) return;
  const int32_t count = f.i(1);
  if (count < 0 || count > lua_gettop(L)) {
    reportScriptError("invalid pop count: %d", count);
    return;
  }
  lua_pop(L, count);
}

void opLuaToInt(OperationFrame& f) {
  const int index = checkedIndex(f, 2);
  if (index != 0) f.store(static_cast<int64_t>(lua_tointeger(luaStackState(), index)));
}

void opLuaToStr(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  const int index = checkedIndex(f, 2);
  if (index == 0) return;
  lua_State* L = luaStackState();
  if (!lua_isstring(L, index)) {
    reportScriptError("value at index %i is not a valid string", index);
    return;
  }
  // A number turns into its text in place, as Lua does; the text is made in
  // a host entry.
  if (lua_type(L, index) == LUA_TNUMBER) {
    const int absolute = index > 0 ? index : lua_gettop(L) + index + 1;
    if (!roomFor(L, 3)) return;
    lua_pushvalue(L, absolute);
    auto toText = [](lua_State* state) { lua_tolstring(state, 1, nullptr); };
    if (!callHostBody(L, 1, 1, toText)) return;
    lua_replace(L, absolute);
  }
  const char* text = lua_tostring(L, index);
  const std::string_view view(text);
  if (!textResultFits(view.size())) return;
  r->assignBytes(view.data(), static_cast<int32_t>(view.size()));
}

// Whatever allocates or may run Lua code (metatables) runs in a host entry
// (lua_host.h): it can only raise into it.
int fetchFieldProtected(lua_State* L) {
  lua_gettable(L, 1);
  return 1;
}

void opLuaToPos(OperationFrame& f) {
  const int32_t r = f.i(1);
  if (!checkRegisterId(r)) return;
  const int index = checkedIndex(f, 2);
  if (index == 0) return;
  lua_State* L = luaStackState();
  if (!roomFor(L, 3)) return;
  const int absolute = index > 0 ? index : lua_gettop(L) + index + 1;
  Position read = gPositionRegisters[r];
  bool valid = false;
  auto readPosition = [&](lua_State* state) {
    // The value's metatables are the script's code.
    ScriptMemoryScope scope;
    valid = luaIsPosition(state, 1);
    if (valid) luaReadPosition(state, 1, read);
  };
  lua_pushvalue(L, absolute);
  if (!callHostBody(L, 1, 0, readPosition)) valid = false;
  if (!valid) {
    reportScriptError("value at index %i is not a valid position", index);
    return;
  }
  gPositionRegisters[r] = read;
}

void opLuaPushInt(OperationFrame& f) {
  lua_State* L = luaStackState();
  if (L == nullptr || !roomFor(L, 1)) return;
  lua_pushinteger(L, f.i(1));
}

void opLuaPushStr(OperationFrame& f) {
  lua_State* L = luaStackState();
  if (L == nullptr) return;
  EngineString text;
  if (!readTextOperand(f, 1, text) || !roomFor(L, 1, kHostBodySlots)) return;
  const std::string_view view = text.view();
  auto push = [view](lua_State* state) { lua_pushlstring(state, view.data(), view.size()); };
  callHostBody(L, 0, 1, push);
}

void opLuaPushPos(OperationFrame& f) {
  const int32_t r = f.i(1);
  if (!checkRegisterId(r)) return;
  lua_State* L = luaStackState();
  if (L == nullptr || !roomFor(L, 1, kHostBodySlots)) return;
  const Position& position = gPositionRegisters[r];
  auto push = [&position](lua_State* state) { luaPushPosition(state, position); };
  callHostBody(L, 0, 1, push);
}

void opLuaGetType(OperationFrame& f) {
  const int index = checkedIndex(f, 2);
  if (index != 0) f.store(lua_type(luaStackState(), index));
}

// Calls visit(part) for each part of a dotted name in turn until it gives
// false; false when a part is empty (before any visit when checking only).
template <typename Visit>
bool forEachNamePart(std::string_view name, Visit visit) {
  size_t begin = 0;
  while (true) {
    const size_t dot = name.find('.', begin);
    const std::string_view part = name.substr(begin, dot == std::string_view::npos ? name.npos : dot - begin);
    if (part.empty()) return false;
    if (!visit(part)) return true;
    if (dot == std::string_view::npos) return true;
    begin = dot + 1;
  }
}

bool nameHasEmptyPart(std::string_view name) {
  return !forEachNamePart(name, [](std::string_view) { return true; });
}

// Pushes the value the dotted name leads to from the globals; false (with
// the script error, nothing pushed) when a part is nil or cannot be read.
// The caller has made room for 3 values. A table's field that is there is
// read raw, as indexing it would: only a missing field of a table with a
// metatable, or a value of another kind, is indexed in a protected call,
// since that may run the script's code or raise.
bool resolveName(lua_State* L, const std::string& name) {
  size_t consumed = 0;
  bool resolved = false;
  auto resolve = [&](lua_State* state) {
    lua_pushvalue(state, LUA_GLOBALSINDEX);
    bool found = true;
    forEachNamePart(name, [&](std::string_view part) {
      consumed += part.size() + (consumed == 0 ? 0 : 1);
      bool fetched = false;
      if (lua_type(state, -1) == LUA_TTABLE) {
        lua_pushlstring(state, part.data(), part.size());
        lua_rawget(state, -2);
        fetched = !lua_isnil(state, -1);
        if (!fetched && !lua_getmetatable(state, -2)) fetched = true;
        if (!fetched) lua_pop(state, 2);
      }
      if (!fetched) {
        lua_pushcfunction(state, fetchFieldProtected);
        lua_pushvalue(state, -2);
        lua_pushlstring(state, part.data(), part.size());
        fetched = callScriptFunction(state, 2, 1, 0) == 0;
      }
      lua_remove(state, -2);
      found = fetched && !lua_isnil(state, -1);
      return found;
    });
    if (!found) return;
    resolved = true;
  };
  const bool called = callHostBody(L, 0, 1, resolve);
  if (called && resolved) return true;
  if (called) lua_pop(L, 1);
  reportScriptError("'_G.%s' is nil", name.substr(0, consumed).c_str());
  return false;
}

// The registry key of the error handler the calls by name run under.
char gErrorHandlerKey;

void opLuaCall(OperationFrame& f) {
  lua_State* L = luaStackState();
  if (L == nullptr) return;
  const int32_t n = f.i(2);
  if (n < 0) {
    reportScriptError("invalid argument count: %d", n);
    return;
  }
  const int t0 = lua_gettop(L);
  if (t0 < n) {
    reportScriptError("not enough arguments on stack");
    return;
  }
  EngineString text;
  if (!readTextOperand(f, 1, text)) return;
  gLuaHost.triggerContext = f.eventId;
  std::string name(text.view());
  for (char& c : name)
    if (c == ' ') c = '_';
  if (nameHasEmptyPart(name)) {
    reportScriptError("bad func_name: '%s'", name.c_str());
    return;
  }
  if (!roomFor(L, 6)) return;
  if (!enterEngineCall()) {
    reportScriptError("C stack overflow");
    return;
  }
  if (!resolveName(L, name)) {
    leaveEngineCall();
    return;
  }
  const int base = t0 - n + 1;
  if (n > 0) lua_insert(L, base);
  if (!pushRegisteredFunction(L, &gErrorHandlerKey, luaErrorHandler)) {
    lua_remove(L, base);
    leaveEngineCall();
    return;
  }
  lua_insert(L, base);
  {
    // The host's bookkeeping between entering and leaving the call, as
    // deep as the calls nest: never refused, so the two always pair.
    const UnchargedMemoryScope host;
    gLuaHost.resultFlags.push_back(true);
  }
  if (callScriptFunction(L, n, LUA_MULTRET, base) != 0) LuaHost::reportError(L, nullptr);
  lua_remove(L, base);
  leaveEngineCall();
  f.condition = gLuaHost.resultFlags.back();
  gLuaHost.resultFlags.pop_back();
}

void opLuaCallReference(OperationFrame& f) {
  lua_State* L = luaStackState();
  if (L == nullptr) return;
  gLuaHost.triggerContext = f.i(3);
  if (!roomFor(L, 3)) return;
  if (!enterEngineCall()) {
    reportScriptError("C stack overflow");
    f.condition = false;
    return;
  }
  const bool wantsResult = f.x(2) == 0;
  if (!pushRegisteredFunction(L, &gErrorHandlerKey, luaErrorHandler)) {
    leaveEngineCall();
    f.condition = false;
    return;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, f.i(1));
  const int status = callScriptFunction(L, 0, wantsResult ? 1 : 0, -2);
  leaveEngineCall();
  if (status != 0) {
    LuaHost::reportError(L, nullptr);
    lua_pop(L, 1);
    f.condition = false;
    return;
  }
  if (wantsResult) {
    f.condition = !(lua_isboolean(L, -1) && !lua_toboolean(L, -1));
    lua_pop(L, 2);
  } else {
    lua_pop(L, 1);
  }
}

void opLuaIsTrue(OperationFrame& f) {
  const int index = checkedIndex(f, 1);
  f.condition = index != 0 && lua_toboolean(luaStackState(), index) != 0;
}

constexpr OperationRow kLuaStackRows[] = {
    {op::lua_get_top, opLuaGetTop},
    {op::lua_set_top, opLuaSetTop},
    {op::lua_move_top, opLuaInsert},
    {op::lua_remove_at, opLuaRemove},
    {op::lua_pop_values, opLuaPop},
    {op::lua_to_int, opLuaToInt},
    {op::lua_to_str, opLuaToStr},
    {op::lua_to_pos, opLuaToPos},
    {op::lua_push_int, opLuaPushInt},
    {op::lua_push_str, opLuaPushStr},
    {op::lua_push_pos, opLuaPushPos},
    {op::lua_get_type, opLuaGetType},
    {op::lua_call_by_name, opLuaCall},
    {op::lua_call_reference, opLuaCallReference},
    {op::lua_is_true, opLuaIsTrue},
};

}  // namespace

void installLuaStackOperations() { installOperationFamily("Lua stack and calls", kLuaStackRows); }
