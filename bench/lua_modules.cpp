// The Lua modules against their references:
//   - regex.gsub of the digit pattern "\d" over a 100 KB subject against
//     string.gsub with the Lua pattern "%d" on the same subject (aim: 3 or
//     less);
//   - a Lua stack round trip from a module script (lua_push_int,
//     lua_call_by_name of a Lua function that returns its argument,
//     lua_to_int, lua_pop_values), per round, against one statement of the
//     arithmetic loop of bench/standard_ops.cpp (ge, val_add, val_mul,
//     val_mod, val_clamp, assign);
//   - a constants file of N value lines then N reference lines naming no
//     value, at two sizes: the time per line stays flat when each reference
//     is one look-up.
// The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/paths.h"
#include "core/operation_families.h"
#include "lua/lua_host.h"
#include "lua/module_names.h"
#include "script/opcodes.h"
#include "script/operation.h"
#include "script/registers.h"
#include "script/statement_block.h"
#include "script/text_registers.h"
#include "lua_bench_support.h"
#include "script_bench_support.h"
#include "times_reporter.h"

namespace {

using bench_support::blockFromText;
using bench_support::statement;

constexpr int64_t kRoundCount = 100000;
constexpr int kArithmeticStatements = 6;

std::string reg(int32_t i) { return std::to_string(makeOperand(kTagRegister, i)); }
std::string local(int32_t i) { return std::to_string(makeOperand(kTagLocal, i)); }

void setUpHost() {
  static bool done = false;
  if (done) return;
  done = true;
  installOperationFamilies();
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tolvark_bench_lua_modules";
  std::filesystem::create_directories(folder / "Modules" / "B" / "lua");
  std::filesystem::current_path(folder);
  gModulePath = "Modules\\B\\";
  gLuaHost.init();
  gLuaHost.runChunk(
      "regex = require('regex')\n"
      "function echo(v) return v end\n"
      "local parts = {} for i = 1, 10000 do parts[i] = 'ab' .. (i % 10) .. 'cd' .. (i % 7) .. 'ef' end\n"
      "subject = table.concat(parts):sub(1, 100000)\n",
      "=bench");
}

void runChunkLoop(benchmark::State& state, const char* chunk) {
  setUpHost();
  runLuaChunkLoop(state, gLuaHost.state(), chunk);
}

void BM_RegexGsubDigits(benchmark::State& state) {
  runChunkLoop(state, "local r, n = regex.gsub(subject, '\\\\d', '#') return n");
}

void BM_StringGsubDigits(benchmark::State& state) {
  runChunkLoop(state, "local r, n = string.gsub(subject, '%d', '#') return n");
}

void BM_LuaStackRoundTrip(benchmark::State& state) {
  setUpHost();
  gStringRegisters[1] = "echo";
  StatementBlock block = blockFromText(
      "6" + statement(op::try_for_range, {local(0), "0", std::to_string(kRoundCount)}) +
          statement(op::lua_push_int, {local(0)}) + statement(op::lua_call_by_name, {"1", "1"}) +
          statement(op::lua_to_int, {reg(0), "-1"}) + statement(op::lua_pop_values, {"1"}) +
          statement(op::try_end, {}),
      "Lua Round Trip Loop");
  for (auto _ : state) {
    block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
    benchmark::DoNotOptimize(gRegisters[0]);
  }
  state.SetItemsProcessed(state.iterations() * kRoundCount);
}

void BM_ArithmeticStatements(benchmark::State& state) {
  setUpHost();
  StatementBlock block = blockFromText(
      "8" + statement(op::try_for_range, {local(0), "0", std::to_string(kRoundCount)}) +
          statement(op::ge, {local(0), "0"}) + statement(op::val_add, {reg(0), local(0)}) +
          statement(op::val_mul, {reg(1), "3"}) + statement(op::val_mod, {reg(0), "1000003"}) +
          statement(op::val_clamp, {reg(2), "0", "100"}) + statement(op::assign, {reg(2), local(0)}) +
          statement(op::try_end, {}),
      "Arithmetic Loop");
  for (auto _ : state) {
    block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
    benchmark::DoNotOptimize(gRegisters[0]);
  }
  state.SetItemsProcessed(state.iterations() * kRoundCount * kArithmeticStatements);
}

void BM_ConstantReferenceLines(benchmark::State& state) {
  const int64_t count = state.range(0);
  std::string text;
  for (int64_t i = 0; i < count; ++i) text += "a=1\n";
  for (int64_t i = 0; i < count; ++i) text += "b=q\n";
  for (auto _ : state) {
    std::vector<ConstantTable> tables;
    readConstantText(tables, text, "bench.py", "bench", false);
    benchmark::DoNotOptimize(tables);
  }
  state.SetItemsProcessed(state.iterations() * count * 2);
}

BENCHMARK(BM_ConstantReferenceLines)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexGsubDigits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringGsubDigits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaStackRoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArithmeticStatements)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::printRatio("regex.gsub vs string.gsub",
                            reporter.ratio("BM_RegexGsubDigits", "BM_StringGsubDigits"), 3);
  // One round trip against one arithmetic statement: both loops run the
  // same number of rounds, the arithmetic one six statements a round.
  bench_support::printRatio("Lua stack round trip vs one statement",
                            reporter.ratio("BM_LuaStackRoundTrip", "BM_ArithmeticStatements") *
                                kArithmeticStatements,
                            100);
  gLuaHost.shutdown();
  benchmark::Shutdown();
  return 0;
}
