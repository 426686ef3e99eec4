// What the Lua game API costs the script engine and what a call through it
// costs a script:
//   - the arithmetic loop of bench/standard_ops.cpp (1,000,000 rounds of ge,
//     val_add, val_mul, val_mod, val_clamp and assign) with the Lua host's
//     hook calls installed and hooks set on other operations and another
//     script, against the same loop with no hook call installed;
//   - a loop of 1,000,000 rounds that calls a two-statement script, the
//     same two ways (every call passes the script hook test);
//   - game.execOperation("hl_store_sum", 0, i) from a Lua loop against
//     StatementBlock::run of a block holding that one operation.
// The ratios are printed at the end: both hook overheads aim at 1.05 or
// less, the execOperation call at 4 or less.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/paths.h"
#include "core/operation_families.h"
#include "lua/lua_host.h"
#include "script/opcodes.h"
#include "script/operation.h"
#include "script/registers.h"
#include "script/script_hooks.h"
#include "script/scripts_table.h"
#include "script/statement_block.h"
#include "lua_bench_support.h"
#include "script_bench_support.h"
#include "times_reporter.h"

namespace {

using bench_support::blockFromText;
using bench_support::statement;

constexpr int64_t kHookLoopCount = 1000000;
constexpr int kExecCallCount = 100000;

std::string reg(int32_t i) { return std::to_string(makeOperand(kTagRegister, i)); }
std::string local(int32_t i) { return std::to_string(makeOperand(kTagLocal, i)); }

StatementBlock arithmeticLoop() {
  return blockFromText(
      "8" + statement(op::try_for_range, {local(0), "0", std::to_string(kHookLoopCount)}) +
          statement(op::ge, {local(0), "0"}) + statement(op::val_add, {reg(0), local(0)}) +
          statement(op::val_mul, {reg(1), "3"}) + statement(op::val_mod, {reg(0), "1000003"}) +
          statement(op::val_clamp, {reg(2), "0", "100"}) + statement(op::assign, {reg(2), local(0)}) +
          statement(op::try_end, {}),
      "Arithmetic Loop");
}

// Script 1 ("work") adds and clamps; the loop calls it every round.
StatementBlock scriptCallLoop() {
  return blockFromText("3" + statement(op::try_for_range, {local(0), "0", std::to_string(kHookLoopCount)}) +
                           statement(op::call_script, {"1", local(0)}) + statement(op::try_end, {}),
                       "Script Call Loop");
}

void setUpScripts() {
  static bool done = false;
  if (done) return;
  done = true;
  installOperationFamilies();
  gScripts.resize(2);
  gScripts[0].name = "hooked_elsewhere";
  gScripts[0].body.name = "Script [0] hooked_elsewhere";
  gScripts[1].name = "work";
  gScripts[1].body = blockFromText("2" + statement(op::val_add, {reg(3), "1"}) +
                                       statement(op::val_clamp, {reg(3), "0", "1000"}),
                                   "Script [1] work");
}

// The Lua host on a module of one operation name, hl_store_sum, with a hook
// on another opcode and on script 0.
void setUpHost() {
  static bool done = false;
  if (done) return;
  done = true;
  setUpScripts();
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tolvark_bench_lua_api";
  std::filesystem::create_directories(folder / "Modules" / "B" / "lua" / "msfiles");
  std::filesystem::current_path(folder);
  std::ofstream("Modules/B/lua/msfiles/header_operations.py")
      << "hl_store_sum = 2105\nbell = 4211\nlhs_operations = [hl_store_sum]\n";
  gModulePath = "Modules\\B\\";
  gLuaHost.init();
  gLuaHost.runChunk("game.hookOperation('bell', function() return true end)\n"
                    "game.hookScript(0, function() return true end)\n",
                    "=bench");
}

// With the host's hook calls and hooks elsewhere, or with none.
void useHooks(bool on) {
  static OperationHookCall operationCall = nullptr;
  static ScriptHookCall scriptCall = nullptr;
  if (operationCall == nullptr) {
    operationCall = gOperationHookCall;
    scriptCall = gScriptHookCall;
  }
  gOperationHookCall = on ? operationCall : nullptr;
  gScriptHookCall = on ? scriptCall : nullptr;
  gOperationHooks[4211] = on ? 1 : kNoOperationHook;
}

void runLoop(benchmark::State& state, StatementBlock& block, bool hooks) {
  setUpHost();
  useHooks(hooks);
  for (auto _ : state) {
    block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
    benchmark::DoNotOptimize(gRegisters[0]);
  }
  useHooks(true);
  state.SetItemsProcessed(state.iterations() * kHookLoopCount);
}

void BM_ArithmeticWithHooks(benchmark::State& state) {
  StatementBlock block = arithmeticLoop();
  runLoop(state, block, true);
}
void BM_ArithmeticWithoutHooks(benchmark::State& state) {
  StatementBlock block = arithmeticLoop();
  runLoop(state, block, false);
}
void BM_ScriptCallsWithHooks(benchmark::State& state) {
  StatementBlock block = scriptCallLoop();
  runLoop(state, block, true);
}
void BM_ScriptCallsWithoutHooks(benchmark::State& state) {
  StatementBlock block = scriptCallLoop();
  runLoop(state, block, false);
}

void BM_ExecOperationFromLua(benchmark::State& state) {
  setUpHost();
  lua_State* L = gLuaHost.state();
  const std::string chunk = "local exec = game.execOperation local s = 0 for i = 1, " +
                            std::to_string(kExecCallCount) +
                            " do local v = exec('hl_store_sum', 0, i) s = s + v end return s";
  runLuaChunkLoop(state, L, chunk.c_str());
  state.SetItemsProcessed(state.iterations() * kExecCallCount);
}

void BM_ExecOperationAsBlock(benchmark::State& state) {
  setUpHost();
  StatementBlock block = blockFromText("1" + statement(op::val_add, {reg(4), "7"}), "One Operation");
  for (auto _ : state) {
    for (int i = 0; i < kExecCallCount; ++i) block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
    benchmark::DoNotOptimize(gRegisters[4]);
  }
  state.SetItemsProcessed(state.iterations() * kExecCallCount);
}

BENCHMARK(BM_ArithmeticWithHooks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArithmeticWithoutHooks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptCallsWithHooks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptCallsWithoutHooks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecOperationFromLua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecOperationAsBlock)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::printRatio("hook overhead ratio",
                            reporter.ratio("BM_ArithmeticWithHooks", "BM_ArithmeticWithoutHooks"), 1.05);
  bench_support::printRatio("script hook overhead ratio",
                            reporter.ratio("BM_ScriptCallsWithHooks", "BM_ScriptCallsWithoutHooks"), 1.05);
  bench_support::printRatio("execOperation from Lua vs block run",
                            reporter.ratio("BM_ExecOperationFromLua", "BM_ExecOperationAsBlock"), 4);
  gLuaHost.shutdown();
  benchmark::Shutdown();
  return 0;
}
