// The standard operations in loops, measured against references:
//   - a try_for_range over 10,000,000 values whose body is ge, val_add,
//     val_mul, val_mod, val_clamp and assign: ns per statement, against
//     `luajit -joff` running the same body (process start-up subtracted);
//   - a body of position_move_x, position_rotate_x, position_get_x and
//     get_distance_between_positions on position registers, against the same
//     Position / Rotation calls written in C++.
// The ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "base/engine_string.h"
#include "base/math_utils.h"
#include "base/position.h"
#include "base/stream.h"
#include "core/operation_families.h"
#include "script/opcodes.h"
#include "script/operation.h"
#include "script/registers.h"
#include "script/statement_block.h"
#include "script_bench_support.h"
#include "times_reporter.h"
#include "script/text_registers.h"

namespace {

using bench_support::blockFromText;
using bench_support::runLuajit;
using bench_support::secondsSince;
using bench_support::statement;

constexpr int64_t kLoopCount = 10000000;
constexpr int64_t kPositionLoopCount = 1000000;
constexpr double kArithmeticStatements = 6.0;
constexpr double kPositionStatements = 4.0;

double sBestArithmeticNs = std::numeric_limits<double>::infinity();
double sBestLuaNs = std::numeric_limits<double>::infinity();
double sBestPositionNs = std::numeric_limits<double>::infinity();
double sBestNativeNs = std::numeric_limits<double>::infinity();

std::string reg(int32_t i) { return std::to_string(makeOperand(kTagRegister, i)); }
std::string local(int32_t i) { return std::to_string(makeOperand(kTagLocal, i)); }

// try_for_range l0 0..N: l0 >= 0; r0 += l0; r1 *= 3; r0 %= 1000003;
// r2 = clamp(r2, 0, 100); r2 = l0.
StatementBlock arithmeticLoop() {
  return blockFromText(
      "8" + statement(op::try_for_range, {local(0), "0", std::to_string(kLoopCount)}) +
          statement(op::ge, {local(0), "0"}) + statement(op::val_add, {reg(0), local(0)}) +
          statement(op::val_mul, {reg(1), "3"}) + statement(op::val_mod, {reg(0), "1000003"}) +
          statement(op::val_clamp, {reg(2), "0", "100"}) +
          statement(op::assign, {reg(2), local(0)}) + statement(op::try_end, {}),
      "Arithmetic Loop");
}

// The same body in Lua (numbers are doubles there: the product is kept
// bounded so that it stays a plain number).
constexpr const char* kLuaLoop =
    "local r0,r1,r2=0,1,0 for i=0,9999999 do if i>=0 then end r0=r0+i r1=(r1*3)%1000000007 "
    "r0=r0%1000003 if r2<0 then r2=0 elseif r2>=100 then r2=99 end r2=i end";
constexpr const char* kLuaEmpty = "local r0,r1,r2=0,1,0";

void BM_ArithmeticBody(benchmark::State& state) {
  StatementBlock block = arithmeticLoop();
  for (auto _ : state) {
    gRegisters[0] = 0;
    gRegisters[1] = 1;
    gRegisters[2] = 0;
    const auto start = std::chrono::steady_clock::now();
    block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
    const double ns = secondsSince(start) * 1e9 / static_cast<double>(kLoopCount);
    sBestArithmeticNs = std::min(sBestArithmeticNs, ns);
  }
  state.counters["ns_per_statement"] = sBestArithmeticNs / kArithmeticStatements;
}

void BM_LuajitArithmeticBody(benchmark::State& state) {
  double bestLoop = std::numeric_limits<double>::infinity();
  double bestEmpty = std::numeric_limits<double>::infinity();
  for (auto _ : state) {
    const double loop = runLuajit(kLuaLoop);
    const double empty = runLuajit(kLuaEmpty);
    if (loop < 0 || empty < 0) {
      state.SkipWithError("luajit could not be run");
      return;
    }
    state.SetIterationTime(std::max(loop - empty, 0.0));
    bestLoop = std::min(bestLoop, loop);
    bestEmpty = std::min(bestEmpty, empty);
  }
  sBestLuaNs = (bestLoop - bestEmpty) * 1e9 / static_cast<double>(kLoopCount);
  state.counters["ns_per_iteration"] = sBestLuaNs;
}

// try_for_range l0 0..N: move P1 by 1 hundredth along its own s axis; turn
// it by 1 degree about s; r0 = P1's o.x; r1 = the distance P1-P2.
StatementBlock positionLoop() {
  return blockFromText(
      "6" +
          statement(op::try_for_range, {local(0), "0", std::to_string(kPositionLoopCount)}) +
          statement(op::position_move_x, {"1", "1", "0"}) +
          statement(op::position_rotate_x, {"1", "1", "0"}) +
          statement(op::position_get_x, {reg(0), "1"}) +
          statement(op::get_distance_between_positions, {reg(1), "1", "2"}) +
          statement(op::try_end, {}),
      "Position Loop");
}

void BM_PositionBody(benchmark::State& state) {
  StatementBlock block = positionLoop();
  for (auto _ : state) {
    gPositionRegisters[1] = gIdentityFrame;
    gPositionRegisters[2] = gIdentityFrame;
    const auto start = std::chrono::steady_clock::now();
    block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
    const double ns = secondsSince(start) * 1e9 / static_cast<double>(kPositionLoopCount);
    sBestPositionNs = std::min(sBestPositionNs, ns);
  }
  state.counters["ns_per_statement"] = sBestPositionNs / kPositionStatements;
}

// The same work through Position and Rotation directly.
void BM_NativePositionBody(benchmark::State& state) {
  for (auto _ : state) {
    Position a = gIdentityFrame;
    const Position b = gIdentityFrame;
    int64_t r0 = 0;
    int64_t r1 = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < kPositionLoopCount; ++i) {
      const float d = static_cast<float>(int64_t{1}) / 100.0f;
      a.o.x += a.rot.s.x * d;
      a.o.y += a.rot.s.y * d;
      a.o.z += a.rot.s.z * d;
      a.rot.rotateX(static_cast<float>(int64_t{1}) * 0.0174532924f);
      r0 = roundToInt64(static_cast<float>(gFixedPointMultiplier) * a.o.x);
      const Vector3 delta = Vector3(a.o).subtract(b.o);
      r1 = truncToInt64(100.0f * delta.length());
      benchmark::DoNotOptimize(r0);
      benchmark::DoNotOptimize(r1);
      benchmark::ClobberMemory();
    }
    const double ns = secondsSince(start) * 1e9 / static_cast<double>(kPositionLoopCount);
    sBestNativeNs = std::min(sBestNativeNs, ns);
  }
  state.counters["ns_per_iteration"] = sBestNativeNs;
}

BENCHMARK(BM_ArithmeticBody)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LuajitArithmeticBody)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_PositionBody)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_NativePositionBody)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  bench_support::pinToStartingProcessor();
  installOperationFamilies();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double inf = std::numeric_limits<double>::infinity();
  std::printf("\nBest of runs:\n");
  std::printf("  arithmetic body, per statement:          %.2f ns\n",
              sBestArithmeticNs / kArithmeticStatements);
  std::printf("  luajit -joff body, per iteration:        %.2f ns\n", sBestLuaNs);
  std::printf("  position body, per statement:            %.2f ns\n",
              sBestPositionNs / kPositionStatements);
  std::printf("  the same calls in C++, per iteration:    %.2f ns\n", sBestNativeNs);
  // A side that did not run (filtered out) prints no ratio.
  const auto ratio = [inf](double a, double b) { return a < inf && b > 0 && b < inf ? a / b : 0.0; };
  bench_support::printRatio("arithmetic statements vs luajit -joff", ratio(sBestArithmeticNs, sBestLuaNs), 1.2);
  bench_support::printRatio("position statements vs the same calls in C++",
                            ratio(sBestPositionNs, sBestNativeNs), 2);
  return 0;
}
