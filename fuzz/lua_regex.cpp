// The Lua regex module on any pattern, subject, init, n and replacement. The
// input: pattern length (u8), subject length (u16, little end first), init
// (i32), n (i32), replacement kind (u8: 0 string, 1 table, 2 function, 3
// number, 4 boolean), then the pattern, the subject and the rest as the
// replacement text.
// Properties: nothing crashes; find's positions lie inside the subject
// (1 <= start <= #s + 1, start - 1 <= end <= #s); gsub's count is at most n
// when n > 0 and 0 when n < 0; every failure is a Lua error.
#include <lua.hpp>

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "lua/lua_regex.h"

namespace {

struct Fields {
  std::string pattern, subject, replacement;
  int32_t init = 1, n = 0;
  uint8_t kind = 0;
};

Fields readFields(const uint8_t* data, size_t size) {
  Fields f;
  size_t at = 0;
  auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  auto i32 = [&]() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(byte()) << (8 * k);
    return static_cast<int32_t>(v);
  };
  const size_t patternLength = byte();
  const size_t subjectLength = byte() | (static_cast<size_t>(byte()) << 8);
  f.init = i32();
  f.n = i32();
  f.kind = byte();
  auto take = [&](size_t length) {
    const size_t have = at < size ? size - at : 0;
    const size_t n = length < have ? length : have;
    std::string out(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return out;
  };
  f.pattern = take(patternLength);
  f.subject = take(subjectLength);
  f.replacement = take(size);
  return f;
}

lua_State* state() {
  static lua_State* L = [] {
    lua_State* s = luaL_newstate();
    luaL_openlibs(s);
    lua_pushcfunction(s, openRegexModule);
    lua_call(s, 0, 1);
    lua_setglobal(s, "regex");
    return s;
  }();
  return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Fields f = readFields(data, size);
  lua_State* L = state();
  lua_settop(L, 0);
  const auto length = static_cast<lua_Number>(f.subject.size());

  for (const char* name : {"find", "match", "gmatch"}) {
    lua_getglobal(L, "regex");
    lua_getfield(L, -1, name);
    lua_remove(L, -2);
    lua_pushlstring(L, f.subject.data(), f.subject.size());
    lua_pushlstring(L, f.pattern.data(), f.pattern.size());
    lua_pushinteger(L, f.init);
    if (lua_pcall(L, 3, LUA_MULTRET, 0) != 0) {
      fuzz::require(lua_isstring(L, -1), "an error without a message");
    } else if (std::strcmp(name, "find") == 0 && lua_isnumber(L, 1)) {
      const lua_Number start = lua_tonumber(L, 1), end = lua_tonumber(L, 2);
      fuzz::require(start >= 1 && start <= length + 1, "a find start outside the subject");
      fuzz::require(end >= start - 1 && end <= length, "a find end outside the subject");
    } else if (std::strcmp(name, "gmatch") == 0) {
      for (int step = 0; step < 64; ++step) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        if (lua_pcall(L, 1, 1, 0) != 0 || lua_isnil(L, -1)) break;
        lua_pop(L, 1);
      }
    }
    lua_settop(L, 0);
  }

  lua_getglobal(L, "regex");
  lua_getfield(L, -1, "gsub");
  lua_remove(L, -2);
  lua_pushlstring(L, f.subject.data(), f.subject.size());
  lua_pushlstring(L, f.pattern.data(), f.pattern.size());
  switch (f.kind % 5) {
    case 0: lua_pushlstring(L, f.replacement.data(), f.replacement.size()); break;
    case 1:
      lua_newtable(L);
      lua_pushlstring(L, f.replacement.data(), f.replacement.size());
      lua_setfield(L, -2, "a");
      break;
    case 2: luaL_loadstring(L, "local a = ... if a == 'x' then return {} end return a"); break;
    case 3: lua_pushinteger(L, f.n); break;
    default: lua_pushboolean(L, 1); break;
  }
  lua_pushinteger(L, f.n);
  if (lua_pcall(L, 4, 2, 0) != 0) {
    fuzz::require(lua_isstring(L, -1), "an error without a message");
  } else {
    const lua_Number count = lua_tonumber(L, 2);
    fuzz::require(f.n <= 0 || count <= f.n, "more replacements than n");
    fuzz::require(f.n >= 0 || count == 0, "a replacement with a negative n");
  }
  lua_settop(L, 0);
  // The gmatch states hold copies in C++: collect them before the next input
  // (the state itself lives until the process ends).
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}
