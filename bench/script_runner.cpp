// The script runner's hot paths, measured against LuaJIT's interpreter:
//   - one iteration of a module-text try_for_range over 10,000,000 values
//     whose body is one val_add into a register;
//   - one call of an empty script through the call statement;
//   - `luajit -joff` running the same loop in Lua (process start-up
//     subtracted).
//   - the player operations that scripts use inside player loops (whether a
//     player is active, its team, its score) as the body of a try_for_range
//     over 10,000,000 values, against the same loop whose body is one assign.
// The table shows the ns per loop iteration and per call; at the end the
// program prints the ratio of the two loops, best of runs and the median of
// alternating pairs, and each player operation's loop against the assign
// loop (aim 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>
#include <algorithm>

#include "base/engine_string.h"
#include "base/stream.h"
#include "core/operation_families.h"
#include "net/network_services.h"
#include "script/opcodes.h"
#include "script/operation.h"
#include "script/registers.h"
#include "script/scripts_table.h"
#include "script/statement_block.h"
#include "settings/config.h"
#include "script_bench_support.h"
#include "times_reporter.h"

namespace {

using bench_support::blockFromText;
using bench_support::runLuajit;
using bench_support::secondsSince;
using bench_support::statement;

constexpr int64_t kLoopCount = 10000000;
constexpr int32_t kCallsPerBlock = 1000;
// The script loop may take at most this many times LuaJIT's interpreter.
constexpr double kLoopAim = 1.5;

double sBestLoopNs = std::numeric_limits<double>::infinity();
double sBestCallNs = std::numeric_limits<double>::infinity();
double sBestLuaNs = std::numeric_limits<double>::infinity();

std::string operand(int32_t tag, int64_t value) { return std::to_string(makeOperand(tag, value)); }

// try_for_range local 0 from 0 to 10000000; val_add r0 local 0; try_end
StatementBlock rangeLoopBlock() {
  return blockFromText(
      "3" +
          statement(op::try_for_range, {operand(kTagLocal, 0), "0", std::to_string(kLoopCount)}) +
          statement(op::val_add, {operand(kTagRegister, 0), operand(kTagLocal, 0)}) +
          statement(op::try_end, {}),
      "Range Loop");
}

void BM_RangeLoopIteration(benchmark::State& state) {
  StatementBlock block = rangeLoopBlock();
  for (auto _ : state) {
    gRegisters[0] = 0;
    const auto start = std::chrono::steady_clock::now();
    block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
    const double ns = secondsSince(start) * 1e9 / static_cast<double>(kLoopCount);
    if (ns < sBestLoopNs) sBestLoopNs = ns;
  }
  if (gRegisters[0] != kLoopCount * (kLoopCount - 1) / 2) state.SkipWithError("wrong sum");
  state.counters["ns_per_iteration"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(kLoopCount),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CallEmptyScript(benchmark::State& state) {
  gScripts.clear();
  gScripts.emplace_back();
  gScripts[0].name = "empty";
  gScripts[0].body = blockFromText("0", "Script [0] empty");
  std::string text = std::to_string(kCallsPerBlock);
  for (int32_t i = 0; i < kCallsPerBlock; ++i) text += statement(op::call_script, {"0"});
  StatementBlock block = blockFromText(text, "Calls");
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
    const double ns = secondsSince(start) * 1e9 / kCallsPerBlock;
    if (ns < sBestCallNs) sBestCallNs = ns;
  }
  state.counters["ns_per_call"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kCallsPerBlock,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  gScripts.clear();
}

// The loop's time is the fastest run of the loop chunk less the fastest run
// of a chunk that does nothing, so that process start-up is not counted.
double sBestLuaLoop = std::numeric_limits<double>::infinity();
double sBestLuaEmpty = std::numeric_limits<double>::infinity();

void BM_LuajitInterpreterLoop(benchmark::State& state) {
  for (auto _ : state) {
    const double loop = runLuajit("local s=0 for i=0,9999999 do s=s+i end");
    const double empty = runLuajit("local s=0");
    if (loop < 0 || empty < 0) {
      state.SkipWithError("luajit could not be run");
      return;
    }
    state.SetIterationTime(loop - empty > 0 ? loop - empty : 0);
    if (loop < sBestLuaLoop) sBestLuaLoop = loop;
    if (empty < sBestLuaEmpty) sBestLuaEmpty = empty;
  }
  sBestLuaNs = (sBestLuaLoop - sBestLuaEmpty) * 1e9 / static_cast<double>(kLoopCount);
  state.counters["ns_per_iteration"] = sBestLuaNs;
}

// The two loops timed alternately, so that both see the same load on the
// machine; returns the median ratio of the pairs.
void pairedRatios(int pairs, double& median) {
  StatementBlock block = rangeLoopBlock();
  std::vector<double> ours;
  std::vector<double> lua;
  double empty = std::numeric_limits<double>::infinity();
  for (int i = 0; i < pairs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
    ours.push_back(secondsSince(start));
    lua.push_back(runLuajit("local s=0 for i=0,9999999 do s=s+i end"));
    empty = std::min(empty, runLuajit("local s=0"));
  }
  std::vector<double> ratios;
  for (int i = 0; i < pairs; ++i) {
    if (lua[static_cast<size_t>(i)] > empty) {
      ratios.push_back(ours[static_cast<size_t>(i)] / (lua[static_cast<size_t>(i)] - empty));
    }
  }
  if (ratios.empty()) {
    median = -1.0;
    return;
  }
  std::sort(ratios.begin(), ratios.end());
  median = ratios[ratios.size() / 2];
}

// The player operations' loops: try_for_range local 0 over 10,000,000
// values with one statement as the body, on slot 1 of 8 (connected, ready).
constexpr double kPlayerOpAim = 1.5;
double sBestAssignNs = std::numeric_limits<double>::infinity();
double sBestPlayerIsActiveNs = std::numeric_limits<double>::infinity();
double sBestPlayerTeamNs = std::numeric_limits<double>::infinity();
double sBestPlayerScoreNs = std::numeric_limits<double>::infinity();

void setUpBenchPlayer() {
  iNumPlayersLimit = 8;
  gNetServer.resetPlayers();
  NetPlayer& player = gNetServer.players[1];
  player.setState(NetPlayer::kConnected);
  player.ready = 1;
  player.team = 1;
  player.score = 7;
}

void runPlayerLoop(benchmark::State& state, const std::string& body, double& best, int64_t expected) {
  setUpBenchPlayer();
  StatementBlock block = blockFromText(
      "3" + statement(op::try_for_range, {operand(kTagLocal, 0), "0", std::to_string(kLoopCount)}) + body +
          statement(op::try_end, {}),
      "Player Loop");
  for (auto _ : state) {
    gRegisters[0] = -1;
    const auto start = std::chrono::steady_clock::now();
    block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
    const double ns = secondsSince(start) * 1e9 / static_cast<double>(kLoopCount);
    if (ns < best) best = ns;
  }
  if (gRegisters[0] != expected) state.SkipWithError("wrong value");
  state.counters["ns_per_iteration"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(kLoopCount),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// assign r0 local 0
void BM_AssignLoop(benchmark::State& state) {
  runPlayerLoop(state, statement(op::assign, {operand(kTagRegister, 0), operand(kTagLocal, 0)}), sBestAssignNs,
                kLoopCount - 1);
}
// player_is_active 1 (r0 untouched)
void BM_PlayerIsActiveLoop(benchmark::State& state) {
  runPlayerLoop(state, statement(op::player_is_active, {"1"}), sBestPlayerIsActiveNs, -1);
}
// player_get_team_no r0 1
void BM_PlayerGetTeamLoop(benchmark::State& state) {
  runPlayerLoop(state, statement(op::player_get_team_no, {operand(kTagRegister, 0), "1"}), sBestPlayerTeamNs, 1);
}
// player_get_score r0 1
void BM_PlayerGetScoreLoop(benchmark::State& state) {
  runPlayerLoop(state, statement(op::player_get_score, {operand(kTagRegister, 0), "1"}), sBestPlayerScoreNs, 7);
}

void printPlayerOpRatio(const char* name, double best) {
  if (best < std::numeric_limits<double>::infinity() && sBestAssignNs < std::numeric_limits<double>::infinity()) {
    bench_support::printRatio(name, best / sBestAssignNs, kPlayerOpAim);
  }
}

BENCHMARK(BM_RangeLoopIteration)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CallEmptyScript)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuajitInterpreterLoop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_AssignLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlayerIsActiveLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlayerGetTeamLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlayerGetScoreLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  bench_support::pinToStartingProcessor();
  installOperationFamilies();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (sBestLuaNs > 0 && sBestLuaNs < std::numeric_limits<double>::infinity() &&
      sBestLoopNs < std::numeric_limits<double>::infinity()) {
    bench_support::printRatio("script range loop vs luajit -joff, best of runs", sBestLoopNs / sBestLuaNs,
                              kLoopAim);
  }
  printPlayerOpRatio("player_is_active loop vs assign loop, best of runs", sBestPlayerIsActiveNs);
  printPlayerOpRatio("player_get_team_no loop vs assign loop, best of runs", sBestPlayerTeamNs);
  printPlayerOpRatio("player_get_score loop vs assign loop, best of runs", sBestPlayerScoreNs);
  double median = 0.0;
  pairedRatios(21, median);
  bench_support::printRatio("script range loop vs luajit -joff, median of 21 alternating pairs", median,
                            kLoopAim);
  return 0;
}
