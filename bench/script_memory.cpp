// The cost of the script memory account at the allocator: a new and delete
// pair of the process's operator new while a script runs (the block tagged
// and charged, its charge given back at the delete) against a plain
// malloc and free pair of the C library (aim: under 1.3), and the same pair
// outside every script scope (the host's blocks: only the header). Also
// from four threads at once (lanes charge from their own threads), and the
// scripts' heaps (SQLite's, a Lua state's: a relaxed compare-and-swap on the
// count for each) against the C library's realloc and free. And the
// longest wait of a host's allocation while a script fragments the heap.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/script_heap.h"
#include "platform/script_memory.h"
#include "times_reporter.h"

namespace {

constexpr size_t kSmall = 64;
constexpr size_t kText = 1000;

void BM_MallocFreePair(benchmark::State& state) {
  const auto bytes = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* block = std::malloc(bytes);
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
}
BENCHMARK(BM_MallocFreePair)->Arg(kSmall)->Arg(kText)->Threads(1)->Threads(4);

void BM_NewDeletePairOfTheHost(benchmark::State& state) {
  const auto bytes = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    char* block = new char[bytes];
    benchmark::DoNotOptimize(block);
    delete[] block;
  }
}
BENCHMARK(BM_NewDeletePairOfTheHost)->Arg(kSmall)->Arg(kText)->Threads(1)->Threads(4);

void BM_TaggedNewDeletePairInAScript(benchmark::State& state) {
  const auto bytes = static_cast<size_t>(state.range(0));
  const ScriptMemoryScope script;
  for (auto _ : state) {
    char* block = new char[bytes];
    benchmark::DoNotOptimize(block);
    delete[] block;
  }
}
BENCHMARK(BM_TaggedNewDeletePairInAScript)->Arg(kSmall)->Arg(kText)->Threads(1)->Threads(4);

void BM_ReallocFreePair(benchmark::State& state) {
  const auto bytes = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* block = std::realloc(nullptr, bytes);
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
}
BENCHMARK(BM_ReallocFreePair)->Arg(kSmall);

void BM_ScriptHeapBlockPair(benchmark::State& state) {
  const auto bytes = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* block = scriptBlockResize(nullptr, bytes);
    benchmark::DoNotOptimize(block);
    scriptBlockResize(block, 0);
  }
}
BENCHMARK(BM_ScriptHeapBlockPair)->Arg(kSmall);

void BM_LuaStateBlockPair(benchmark::State& state) {
  const auto bytes = static_cast<size_t>(state.range(0));
  ScriptHeap* heap = newScriptHeap();
  for (auto _ : state) {
    void* block = scriptHeapResize(heap, nullptr, bytes);
    benchmark::DoNotOptimize(block);
    scriptHeapResize(heap, block, 0);
  }
  deleteScriptHeap(heap);
}
BENCHMARK(BM_LuaStateBlockPair)->Arg(kSmall);

// A host's allocation (past the C library's thread cache, so that it takes
// the heap's lock, as the network thread's larger blocks do) while another
// thread runs a script (a lane: a state's heap of its own) that fragments
// its heap: blocks of 232 bytes, each shrunk to 16 and pinned, under a
// budget of 64 MiB, until the account refuses it, and then drawing again
// and again. The counter longest_us is the longest single pair the host
// waited for.
void BM_HostPairWhileAScriptFragmentsTheHeap(benchmark::State& state) {
  settleScriptMemoryCredit();
  const size_t budgetBefore = scriptMemoryBudget();
  setScriptMemoryBudget(scriptMemoryInUse() + kHostMemoryReserve + (size_t{64} << 20));
  std::atomic<bool> stop{false};
  std::atomic<size_t> holes{0};
  std::thread fragmenter([&] {
    // The pins' own lists are the host's (made before the script's scope):
    // no pin is more than a block of 16 bytes of the budget.
    std::vector<void*> pins;
    pins.reserve(size_t{5} << 20);
    std::vector<void*> batch;
    batch.reserve(1000);
    const ScriptMemoryScope script;
    ScriptHeap* heap = newScriptHeap();
    while (!stop.load(std::memory_order_relaxed)) {
      batch.clear();
      for (int i = 0; i < 1000; ++i) {
        void* block = scriptHeapResize(heap, nullptr, 232);
        if (block == nullptr) break;
        static_cast<char*>(block)[231] = 1;
        batch.push_back(block);
      }
      for (void* block : batch) pins.push_back(scriptHeapResize(heap, block, 16));
      holes.store(pins.size(), std::memory_order_relaxed);
    }
    for (void* pin : pins) scriptHeapResize(heap, pin, 0);
    deleteScriptHeap(heap);
  });
  int64_t longest = 0;
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    void* block = std::malloc(4000);
    benchmark::DoNotOptimize(block);
    std::free(block);
    longest = std::max<int64_t>(longest, (std::chrono::steady_clock::now() - began).count());
  }
  stop.store(true);
  fragmenter.join();
  setScriptMemoryBudget(budgetBefore);
  state.counters["longest_us"] = static_cast<double>(longest) / 1000.0;
  state.counters["holes"] = static_cast<double>(holes.load());
}
BENCHMARK(BM_HostPairWhileAScriptFragmentsTheHeap)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* size : {"64", "1000"}) {
    const std::string arg = std::string("/") + size;
    bench_support::printRatio(
        (std::string("tagged new+delete in a script / malloc+free, ") + size + " bytes").c_str(),
        reporter.ratio("BM_TaggedNewDeletePairInAScript" + arg + "/threads:1", "BM_MallocFreePair" + arg + "/threads:1"),
        1.3);
    bench_support::printRatio(
        (std::string("host new+delete / malloc+free, ") + size + " bytes").c_str(),
        reporter.ratio("BM_NewDeletePairOfTheHost" + arg + "/threads:1", "BM_MallocFreePair" + arg + "/threads:1"),
        1.3);
  }
  bench_support::printRatio(
      "tagged new+delete in a script / malloc+free, 64 bytes, 4 threads",
      reporter.ratio("BM_TaggedNewDeletePairInAScript/64/threads:4", "BM_MallocFreePair/64/threads:4"), 1.3);
  bench_support::printRatio("SQLite's heap block / realloc+free, 64 bytes",
                            reporter.ratio("BM_ScriptHeapBlockPair/64", "BM_ReallocFreePair/64"), 3);
  bench_support::printRatio("Lua state's heap block / realloc+free, 64 bytes",
                            reporter.ratio("BM_LuaStateBlockPair/64", "BM_ReallocFreePair/64"), 3);
  benchmark::Shutdown();
  return 0;
}
