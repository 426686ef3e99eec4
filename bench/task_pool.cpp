// One task-pool batch as the network send pass uses it: a job per player.
#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

#include "base/task_pool.h"

namespace {

struct Job {
  std::atomic<int64_t>* sink;
  int32_t work;
};

void runJob(void* arg) {
  auto* job = static_cast<Job*>(arg);
  int64_t acc = 0;
  // Each step feeds on the previous acc, so the additions form one dependent chain.
  for (int32_t i = 0; i < job->work; ++i) acc += i * 31 + (acc >> 3);
  job->sink->fetch_add(acc, std::memory_order_relaxed);
}

void BM_TaskPoolBatch(benchmark::State& state) {
  TaskPool pool;
  pool.init(static_cast<int32_t>(state.range(0)), 0);
  std::atomic<int64_t> sink{0};
  // Sized once and never grown, so the &j pointers given to submit stay valid through every batch.
  std::vector<Job> jobs(static_cast<size_t>(state.range(1)), Job{&sink, static_cast<int32_t>(state.range(2))});
  for (auto _ : state) {
    pool.beginBatch();
    for (Job& j : jobs) pool.submit(&runJob, &j);
    pool.wait();
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
}
// Args are init's first argument, jobs per batch and loop steps per job: {3, 250, 20000} runs
// 5,000,000 steps a batch. Wall time is used because the default CPU time counts only the main
// thread.
BENCHMARK(BM_TaskPoolBatch)->Args({0, 64, 2000})->Args({3, 64, 2000})->Args({0, 64, 20000})->Args({3, 64, 20000})->Args({3, 250, 20000})->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
