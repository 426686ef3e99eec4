// The Lua benchmarks' loop: loads a chunk once and calls it every iteration,
// keeping its one numeric result from being optimised away. A chunk that
// does not load or fails stops the benchmark with its message. The stack is
// left empty.
#pragma once

#include <benchmark/benchmark.h>

#include <lua.hpp>

inline void runLuaChunkLoop(benchmark::State& state, lua_State* L, const char* chunk) {
  if (luaL_loadstring(L, chunk) != 0) {
    state.SkipWithError(lua_tostring(L, -1));
    return;
  }
  const int function = lua_gettop(L);
  for (auto _ : state) {
    lua_pushvalue(L, function);
    if (lua_pcall(L, 0, 1, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      return;
    }
    benchmark::DoNotOptimize(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
  lua_settop(L, 0);
}
