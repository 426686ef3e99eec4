// One charge and its release on the script memory account, alone and
// through a charge a container holds, against a relaxed atomic add and
// subtract (the floor of any thread-safe count; aim: 3 or less), and from
// four threads at once (lanes charge from their own threads).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include "times_reporter.h"
#include "base/script_memory.h"

namespace {

void BM_RelaxedAtomicAddSubtract(benchmark::State& state) {
  static std::atomic<size_t> count{0};
  for (auto _ : state) {
    count.fetch_add(64, std::memory_order_relaxed);
    count.fetch_sub(64, std::memory_order_relaxed);
  }
}
BENCHMARK(BM_RelaxedAtomicAddSubtract);

void BM_ChargeAndRelease(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(chargeScriptMemory(64));
    releaseScriptMemory(64);
  }
}
BENCHMARK(BM_ChargeAndRelease)->Threads(1)->Threads(4);

void BM_ContainerChargeAddAndGive(benchmark::State& state) {
  ScriptMemoryCharge charge;
  for (auto _ : state) {
    benchmark::DoNotOptimize(charge.add(64));
    charge.give(64);
  }
}
BENCHMARK(BM_ContainerChargeAddAndGive);

// Nanoseconds per call of pair, over many calls on this thread.
template <typename Pair>
double nsPerPair(Pair pair) {
  constexpr int kPairs = 20'000'000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kPairs; ++i) pair();
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / kPairs;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  static std::atomic<size_t> count{0};
  const double atomicNs = nsPerPair([] {
    count.fetch_add(64, std::memory_order_relaxed);
    count.fetch_sub(64, std::memory_order_relaxed);
  });
  const double chargeNs = nsPerPair([] {
    benchmark::DoNotOptimize(chargeScriptMemory(64));
    releaseScriptMemory(64);
  });
  std::printf("charge+release: %.2f ns\n", chargeNs);
  bench_support::printRatio("charge+release / relaxed atomic pair", atomicNs > 0 ? chargeNs / atomicNs : 0.0, 3);
  benchmark::Shutdown();
  return 0;
}
