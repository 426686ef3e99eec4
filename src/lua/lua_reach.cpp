#include "lua/lua_reach.h"

#include <lua.hpp>

#include <atomic>
#include <cstring>

#include "platform/system.h"

namespace {

// ---------------------------------------------------------------------------
// Nesting

// The bounded calls open on this thread. Lua errors unwind C frames as C++
// exceptions do (destructors run), so the guard below always counts down.
thread_local int tNesting = 0;

class NestingGuard {
 public:
  explicit NestingGuard(lua_State* L) {
    if (tNesting >= kLuaCallNestingLimit || platform::remainingStackBytes() < kLuaStackReserve)
      luaL_error(L, "C stack overflow");
    ++tNesting;
  }
  ~NestingGuard() { --tNesting; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

// The original C functions of the wrapped library functions, by the slot
// number a wrapper carries as its upvalue. Lane states are prepared on their
// own threads; every state stores the same addresses.
constexpr int kSlotCount = 16;
std::atomic<lua_CFunction> gOriginals[kSlotCount];
std::atomic<int> gSlotsUsed{0};

int slotFor(lua_CFunction original) {
  const int used = gSlotsUsed.load();
  for (int i = 0; i < used; ++i)
    if (gOriginals[i].load() == original) return i;
  const int slot = gSlotsUsed.fetch_add(1);
  if (slot >= kSlotCount) return -1;
  gOriginals[slot].store(original);
  return slot;
}

// A C function of the runtime called directly, in the wrapper's place (its
// arguments, its environment), under the bound.
int boundedCFunction(lua_State* L) {
  const auto slot = static_cast<int>(lua_tointeger(L, lua_upvalueindex(1)));
  NestingGuard guard(L);
  return gOriginals[slot].load()(L);
}

// A function (a fast function of the virtual machine, or one that reads its
// own upvalues) called through lua_call under the bound.
int boundedFunctionCall(lua_State* L) {
  NestingGuard guard(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// tostring: a __tostring metamethod is called (and counted) as a nested
// call, so that a metamethod recursing through tostring ends in an error
// rather than looping for ever as the runtime's tail call does.
int boundedToString(lua_State* L) {
  luaL_checkany(L, 1);
  lua_settop(L, 1);
  if (luaL_getmetafield(L, 1, "__tostring")) {
    NestingGuard guard(L);
    lua_insert(L, 1);
    lua_call(L, 1, 1);
    return 1;
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, 1, 1);
  return 1;
}

// The function coroutine.wrap returns: upvalues the coroutine and the
// bounded resume.
int wrappedCoroutineCall(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(2));
  lua_insert(L, 1);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 2);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  if (lua_toboolean(L, 1)) return lua_gettop(L) - 1;
  lua_settop(L, 2);
  if (lua_type(L, 2) == LUA_TSTRING) {
    luaL_where(L, 1);
    lua_insert(L, 2);
    lua_concat(L, 2);
  }
  return lua_error(L);
}

// coroutine.wrap(f): upvalue 1 is the bounded coroutine.resume.
int boundedWrap(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  lua_State* co = lua_newthread(L);
  lua_pushvalue(L, 1);
  lua_xmove(L, co, 1);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushcclosure(L, wrappedCoroutineCall, 2);
  return 1;
}

// table[field] (table on the top) replaced by a bounded direct call of the
// C function there, which keeps the original's environment.
void boundCField(lua_State* L, const char* field) {
  lua_getfield(L, -1, field);
  lua_CFunction original = lua_iscfunction(L, -1) ? lua_tocfunction(L, -1) : nullptr;
  const int slot = original ? slotFor(original) : -1;
  if (slot < 0) {
    lua_pop(L, 1);
    return;
  }
  lua_getfenv(L, -1);
  lua_pushinteger(L, slot);
  lua_pushcclosure(L, boundedCFunction, 1);
  lua_insert(L, -2);
  lua_setfenv(L, -2);
  lua_setfield(L, -3, field);
  lua_pop(L, 1);
}

// table[field] (table on the top) replaced by a C closure of fn over the
// function there.
void wrapWithClosure(lua_State* L, const char* field, lua_CFunction fn) {
  lua_getfield(L, -1, field);
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_pushcclosure(L, fn, 1);
  lua_setfield(L, -2, field);
}

// The runtime's string functions that build their string in the virtual
// machine's fast path (string.char, sub, reverse, lower and upper) do not
// record the top of the stack there: when that allocation is refused, the
// memory error's message is written over the calling frame and the
// unwinder crashes. Called from C the top is recorded, and the error is an
// ordinary "not enough memory". The arguments are checked here first, so
// that an error names the function and the script's line as the runtime's
// own check does. Upvalue 1 is the runtime's function.
int callOriginalString(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

int checkedStringChar(lua_State* L) {
  const int count = lua_gettop(L);
  for (int k = 1; k <= count; ++k) {
    const lua_Integer c = luaL_checkinteger(L, k);
    luaL_argcheck(L, c >= 0 && c <= 255, k, "invalid value");
  }
  return callOriginalString(L);
}

int checkedStringSub(lua_State* L) {
  luaL_checkstring(L, 1);
  luaL_checkinteger(L, 2);
  luaL_optinteger(L, 3, -1);
  return callOriginalString(L);
}

int checkedStringText(lua_State* L) {
  luaL_checkstring(L, 1);
  return callOriginalString(L);
}

template <typename Body>
void withTable(lua_State* L, int index, const char* name, Body body) {
  lua_getfield(L, index, name);
  if (lua_istable(L, -1)) body();
  lua_pop(L, 1);
}


void boundLibraries(lua_State* L) {
  withTable(L, LUA_GLOBALSINDEX, "string", [&] {
    boundCField(L, "gsub");
    boundCField(L, "format");
    wrapWithClosure(L, "char", checkedStringChar);
    wrapWithClosure(L, "sub", checkedStringSub);
    for (const char* field : {"reverse", "lower", "upper"}) wrapWithClosure(L, field, checkedStringText);
  });
  withTable(L, LUA_GLOBALSINDEX, "table", [&] { boundCField(L, "sort"); });
  withTable(L, LUA_GLOBALSINDEX, "os", [&] { boundCField(L, "time"); });
  withTable(L, LUA_GLOBALSINDEX, "coroutine", [&] {
    wrapWithClosure(L, "resume", boundedFunctionCall);
    lua_getfield(L, -1, "resume");
    if (lua_isfunction(L, -1)) {
      lua_pushcclosure(L, boundedWrap, 1);
      lua_setfield(L, -2, "wrap");
    } else {
      lua_pop(L, 1);
    }
  });
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  for (const char* field : {"load", "dofile", "require", "module", "collectgarbage"}) boundCField(L, field);
  wrapWithClosure(L, "print", boundedFunctionCall);
  wrapWithClosure(L, "tostring", boundedToString);
  lua_pop(L, 1);
}

// ---------------------------------------------------------------------------
// The FFI and the runtime's modules

// Runs body with the registry's table name (created by the libraries) on
// the top, when it exists.
template <typename Body>
void withRegistryTable(lua_State* L, const char* name, Body body) {
  withTable(L, LUA_REGISTRYINDEX, name, body);
}

void clearModule(lua_State* L, const char* name) {
  for (const char* table : {"_LOADED", "_PRELOAD"}) {
    withRegistryTable(L, table, [&] {
      lua_pushnil(L);
      lua_setfield(L, -2, name);
    });
  }
}

// The string buffer loaded once from its preload entry, its raw-memory
// methods removed and its calling methods bounded; the preload entry goes,
// so that no second copy with the full methods can be made.
void trimStringBuffer(lua_State* L) {
  const int top = lua_gettop(L);
  lua_getfield(L, LUA_REGISTRYINDEX, "_PRELOAD");
  if (!lua_istable(L, -1)) {
    lua_settop(L, top);
    return;
  }
  lua_getfield(L, -1, "string.buffer");
  if (lua_isfunction(L, -1)) {
    lua_pushliteral(L, "string.buffer");
    lua_call(L, 1, 1);
    if (lua_istable(L, -1)) {
      lua_getfield(L, -1, "new");
      if (lua_isfunction(L, -1)) {
        lua_call(L, 0, 1);
        if (lua_getmetatable(L, -1)) {
          clearFields(L, {"ref", "reserve", "commit", "putcdata"});
          boundCField(L, "put");
          boundCField(L, "putf");
          lua_pop(L, 1);
        }
      }
      lua_pop(L, 1);
      lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
      if (lua_istable(L, -1)) {
        lua_pushvalue(L, -2);
        lua_setfield(L, -2, "string.buffer");
      }
      lua_pop(L, 1);
    }
  }
  lua_settop(L, top);
  withRegistryTable(L, "_PRELOAD", [&] { clearFields(L, {"string.buffer"}); });
}

// A C function that does nothing: the jit library's entries that would
// switch the compiler on or tune it.
int jitModeUnchanged(lua_State*) { return 0; }

// The JIT compiler off for the state's whole life. The platform's LuaJIT
// compiles some plain Lua wrongly (table stores after a shape change), so
// scripts run interpreted. The jit table stays for what reads the state
// (status, version, os, arch, off); on, flush and opt.start do nothing,
// and attach goes: its trace events hand out register values.
void keepJitOff(lua_State* L) {
  luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
  withRegistryTable(L, "_LOADED", [&] {
    withTable(L, -1, "jit", [&] {
      clearFields(L, {"attach"});
      for (const char* field : {"on", "flush"}) {
        lua_pushcfunction(L, jitModeUnchanged);
        lua_setfield(L, -2, field);
      }
      // The same table as package.loaded["jit.opt"].
      withTable(L, -1, "opt", [&] {
        lua_pushcfunction(L, jitModeUnchanged);
        lua_setfield(L, -2, "start");
      });
    });
  });
}

// The registry key of the thread that keeps the FFI's library table.
char gFfiAnchorKey;

bool isFfiTable(lua_State* L, int index) {
  if (!lua_istable(L, index)) return false;
  if (index < 0) index = lua_gettop(L) + index + 1;
  for (const char* name : {"cdef", "new", "typeof"}) {
    lua_pushstring(L, name);
    lua_rawget(L, index);
    const bool c = lua_iscfunction(L, -1) != 0;
    lua_pop(L, 1);
    if (!c) return false;
  }
  return true;
}

// Removes every entry of the table on the top whose value has the FFI's
// shape; true when there was one.
bool removeFfiEntries(lua_State* L) {
  bool found = false;
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    if (isFfiTable(L, -1)) {
      found = true;
      lua_pushvalue(L, -2);
      lua_pushnil(L);
      lua_rawset(L, -5);
    }
    lua_pop(L, 1);
  }
  return found;
}

}  // namespace

void clearFields(lua_State* L, std::initializer_list<const char*> fields) {
  for (const char* field : fields) {
    lua_pushnil(L);
    lua_setfield(L, -2, field);
  }
}

void closeRuntimeRoutes(lua_State* L) {
  // The C type state first: once it exists, the lexer, the string buffer
  // and the serializer use it and never open the library again.
  // The library table must stay alive (the C type state uses tables that
  // only its functions hold, such as the finalizer table): it is kept on the
  // stack of a thread of its own, anchored in the registry under a light
  // userdata key. Neither the registry nor threads are reachable by scripts.
  lua_pushlightuserdata(L, &gFfiAnchorKey);
  lua_State* anchor = lua_newthread(L);
  lua_pushcfunction(anchor, luaopen_ffi);
  lua_call(anchor, 0, 1);
  lua_rawset(L, LUA_REGISTRYINDEX);
  clearModule(L, LUA_FFILIBNAME);
  removeFfiFromReach(L);

  clearModule(L, "jit.util");
  clearModule(L, "jit.profile");
  keepJitOff(L);
  trimStringBuffer(L);
  boundLibraries(L);
}

bool removeFfiFromReach(lua_State* L) {
  bool found = false;
  lua_pushvalue(L, LUA_REGISTRYINDEX);
  found |= removeFfiEntries(L);
  lua_pop(L, 1);
  for (const char* name : {"_LOADED", "_PRELOAD"}) withRegistryTable(L, name, [&] { found |= removeFfiEntries(L); });
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  found |= removeFfiEntries(L);
  lua_pop(L, 1);
  lua_pushliteral(L, "package");
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (lua_istable(L, -1)) {
    for (const char* name : {"loaded", "preload"}) {
      lua_pushstring(L, name);
      lua_rawget(L, -2);
      if (lua_istable(L, -1)) found |= removeFfiEntries(L);
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
  return found;
}

int luaCallNesting() { return tNesting; }

LuaCallBound::LuaCallBound(lua_State* L) {
  if (tNesting >= kLuaCallNestingLimit || platform::remainingStackBytes() < kLuaStackReserve)
    luaL_error(L, "C stack overflow");
  ++tNesting;
}

LuaCallBound::~LuaCallBound() { --tNesting; }

bool enterEngineCall() {
  if (tNesting >= kLuaCallNestingLimit || platform::remainingStackBytes() < kLuaStackReserve) return false;
  ++tNesting;
  return true;
}

void leaveEngineCall() { --tNesting; }
