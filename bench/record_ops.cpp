// Record slot access in a script loop: a try_for_range over 10,000,000
// values whose body writes the loop value into slot 5 of troop 3
// (troop_set_slot) and reads it back (troop_get_slot), against
// the same loop whose body is two plain assignments. At the end the program
// prints the ratio slot loop / assignment loop, best of runs (aim 1.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <string>

#include "campaign/game.h"
#include "core/operation_families.h"
#include "module/troop.h"
#include "script/opcodes.h"
#include "script/operation.h"
#include "script/registers.h"
#include "script/statement_block.h"
#include "script_bench_support.h"
#include "times_reporter.h"

namespace {

using bench_support::blockFromText;
using bench_support::secondsSince;
using bench_support::statement;

// Builds two script blocks of the same shape from text, runs each one repeatedly and keeps its
// fastest run in a variable at file level. After the benchmarks have finished, main divides the
// two bests. The operation families are installed before any block is built or run.
constexpr int64_t kRecordLoopCount = 10000000;
constexpr double kRecordSlotAim = 1.5;

// Infinity means "not run yet": the first time measured replaces it.
double sBestSlotLoopNs = std::numeric_limits<double>::infinity();
double sBestAssignLoopNs = std::numeric_limits<double>::infinity();

std::string recordOperand(int32_t tag, int64_t value) { return std::to_string(makeOperand(tag, value)); }

// try_for_range local 0 from 0 to 10,000,000; <a>; <b>; try_end
StatementBlock loopOf(const std::string& a, const std::string& b, const char* name) {
  // The leading 4 matches the four statements of the block, so a and b must hold exactly one
  // statement each.
  return blockFromText("4" +
                           statement(op::try_for_range,
                                     {recordOperand(kTagLocal, 0), "0", std::to_string(kRecordLoopCount)}) +
                           a + b + statement(op::try_end, {}),
                       name);
}

double timedRun(StatementBlock& block) {
  const auto start = std::chrono::steady_clock::now();
  block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
  // Seconds for the whole run become nanoseconds per loop step: 0.05 s gives 5e7 ns / 10,000,000 =
  // 5.
  return secondsSince(start) * 1e9 / static_cast<double>(kRecordLoopCount);
}

void countIterations(benchmark::State& state) {
  // The rate flag divides the loop steps by the time taken and the invert flag turns that over, so
  // the counter holds seconds per step: 5 ns is stored as 5e-9.
  state.counters["ns_per_iteration"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(kRecordLoopCount),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// troop_set_slot 3 5 local 0; troop_get_slot r0 3 5
void BM_TroopSlotSetGet(benchmark::State& state) {
  Game game;
  // Eight troops make index 3, which both statements use, a valid one.
  game.troops.resize(8);
  gGame = &game;
  StatementBlock block =
      loopOf(statement(op::troop_set_slot, {"3", "5", recordOperand(kTagLocal, 0)}),
             statement(op::troop_get_slot, {recordOperand(kTagRegister, 0), "3", "5"}), "Slot Loop");
  for (auto _ : state) sBestSlotLoopNs = std::min(sBestSlotLoopNs, timedRun(block));
  // The range excludes its upper bound, so the last value written to the slot and read back into
  // r0 is 9,999,999.
  if (gRegisters[0] != kRecordLoopCount - 1) state.SkipWithError("wrong slot value");
  // The game is a local of this function, so the global pointer must not outlive it.
  gGame = nullptr;
  countIterations(state);
}

// assign r1 local 0; assign r0 r1
void BM_TwoAssignments(benchmark::State& state) {
  StatementBlock block =
      loopOf(statement(op::assign, {recordOperand(kTagRegister, 1), recordOperand(kTagLocal, 0)}),
             statement(op::assign, {recordOperand(kTagRegister, 0), recordOperand(kTagRegister, 1)}),
             "Assignment Loop");
  for (auto _ : state) sBestAssignLoopNs = std::min(sBestAssignLoopNs, timedRun(block));
  if (gRegisters[0] != kRecordLoopCount - 1) state.SkipWithError("wrong value");
  countIterations(state);
}

// Two seconds at least give the minimum several runs to choose from.
BENCHMARK(BM_TroopSlotSetGet)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TwoAssignments)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  bench_support::pinToStartingProcessor();
  installOperationFamilies();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A benchmark left out by a command line filter keeps its infinity, and then no ratio is
  // printed.
  if (sBestAssignLoopNs < std::numeric_limits<double>::infinity() &&
      sBestSlotLoopNs < std::numeric_limits<double>::infinity()) {
    bench_support::printRatio("troop slot set and get vs two assignments, best of runs",
                              sBestSlotLoopNs / sBestAssignLoopNs, kRecordSlotAim);
  }
  return 0;
}
