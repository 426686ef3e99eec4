// Lua speed inside the sandbox (the host's limited allocator, the trimmed
// and wrapped libraries) against a plain luaL_newstate state: a loop of
// 10,000,000 additions, a loop of 1,000,000 table inserts, and a loop that
// makes and drops 300,000 small tables and strings (the state's allocator
// itself: the scripts' heap against the C library's). After the runs
// it prints the sandboxed/plain time ratio of each loop (aim: 1.2 or less).
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <map>
#include <string>
#include <vector>

#include "lua/lua_sandbox.h"
#include "lua_bench_support.h"
#include "times_reporter.h"

namespace {

const char kAdditions[] = "local s = 0 for i = 1, 10000000 do s = s + i end return s";
const char kInserts[] = "local t = {} for i = 1, 1000000 do t[#t + 1] = i end return #t";
const char kChurn[] =
    "local n = 0 for i = 1, 300000 do local t = {i, tostring(i), {x = i}} n = n + #t[2] + t[3].x end return n";

lua_State* sandboxedState() {
  lua_State* L = newSandboxedState();
  luaL_openlibs(L);
  installSandbox(L);
  return L;
}

lua_State* plainState() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  return L;
}

void BM_AdditionsSandboxed(benchmark::State& state) {
  lua_State* L = sandboxedState();
  runLuaChunkLoop(state, L, kAdditions);
  closeSandboxedState(L);
}
void BM_AdditionsPlain(benchmark::State& state) {
  lua_State* L = plainState();
  runLuaChunkLoop(state, L, kAdditions);
  lua_close(L);
}
void BM_InsertsSandboxed(benchmark::State& state) {
  lua_State* L = sandboxedState();
  runLuaChunkLoop(state, L, kInserts);
  closeSandboxedState(L);
}
void BM_InsertsPlain(benchmark::State& state) {
  lua_State* L = plainState();
  runLuaChunkLoop(state, L, kInserts);
  lua_close(L);
}

void BM_ChurnSandboxed(benchmark::State& state) {
  lua_State* L = sandboxedState();
  // What a new sandboxed state's heap holds (its slabs' pages).
  state.counters["new_state_kib"] = static_cast<double>(sandboxedStateMemory(L)) / 1024.0;
  runLuaChunkLoop(state, L, kChurn);
  closeSandboxedState(L);
}
void BM_ChurnPlain(benchmark::State& state) {
  lua_State* L = plainState();
  runLuaChunkLoop(state, L, kChurn);
  lua_close(L);
}

BENCHMARK(BM_AdditionsSandboxed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdditionsPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertsSandboxed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertsPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChurnSandboxed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChurnPlain)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::printRatio("lua additions sandboxed vs plain",
                            reporter.ratio("BM_AdditionsSandboxed", "BM_AdditionsPlain"), 1.2);
  bench_support::printRatio("lua table inserts sandboxed vs plain",
                            reporter.ratio("BM_InsertsSandboxed", "BM_InsertsPlain"), 1.2);
  bench_support::printRatio("lua small tables and strings made and dropped sandboxed vs plain",
                            reporter.ratio("BM_ChurnSandboxed", "BM_ChurnPlain"), 1.2);
  benchmark::Shutdown();
  return 0;
}
