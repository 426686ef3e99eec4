// Paged pools on their hot paths: allocation and removal, id lookup, and
// walking the records in use.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/pool_id.h"
#include "base/pool_slot.h"

namespace {

// Times a pool that each benchmark fills up to its argument before the timed loop, so that filling
// stays out of the figures. The two walks also make gaps before timing starts. Each benchmark owns
// its pool, so none depends on another having run.
struct Record : PooledRecord {
  float data[16] = {};
};

void BM_IdPoolAllocateRemove(benchmark::State& state) {
  IdPool<Record> pool;
  for (int64_t i = 0; i < state.range(0); ++i) pool.allocate();
  for (auto _ : state) {
    // The record is removed in the iteration that allocated it, so the number in use stays at the
    // argument however many iterations run.
    int32_t id = pool.allocate();
    pool.remove(id);
  }
}
BENCHMARK(BM_IdPoolAllocateRemove)->Arg(100)->Arg(5000);

void BM_IdPoolIndexOf(benchmark::State& state) {
  IdPool<Record> pool;
  const int32_t n = static_cast<int32_t>(state.range(0));
  for (int32_t i = 0; i < n; ++i) pool.allocate();
  int32_t id = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pool.indexOf(id));
    // The step of 7 wraps before it reaches n: with 100 records the id runs 0, 7, ... 98, and 105
    // becomes 0.
    id = id + 7 < n ? id + 7 : 0;
  }
}
BENCHMARK(BM_IdPoolIndexOf)->Arg(100)->Arg(5000)->Arg(20000);

void BM_IdPoolWalk(benchmark::State& state) {
  IdPool<Record> pool;
  for (int64_t i = 0; i < state.range(0); ++i) pool.allocate();
  // Every third id is removed so that the walk has gaps to step over.
  for (int32_t id = 0; id < pool.nextNewId(); id += 3) pool.remove(id);
  for (auto _ : state) {
    int32_t count = 0;
    for (int32_t id = pool.firstUsedId(); id < pool.nextNewId(); pool.nextUsedId(id)) ++count;
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_IdPoolWalk)->Arg(1000);

void BM_SlotPoolWalk(benchmark::State& state) {
  SlotPool<Record> pool;
  for (int64_t i = 0; i < state.range(0); ++i) pool.allocate();
  for (int32_t s = 0; s < pool.usedEnd(); s += 3) pool.release(s);
  for (auto _ : state) {
    int32_t count = 0;
    for (int32_t s = pool.firstUsed(); s < pool.usedEnd(); pool.nextUsed(s)) ++count;
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_SlotPoolWalk)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
