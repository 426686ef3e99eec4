// Logged lines per second with four producer threads, through the threaded
// logger (a "Log Thread" writes) and the unthreaded one (callers write).
//  - BM_LogFourProducers: end to end, the file closed (every line written)
//    inside the measured time.
//  - BM_LogCallerCost: what one logInfo costs the calling thread, four
//    threads at once.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/logger.h"

namespace {

std::string logPath() {
  static std::string folder = [] {
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/tolvark-bench-log-XXXXXX";
    char* made = mkdtemp(tmpl.data());
    return std::string(made ? made : ".");
  }();
  return folder + "/bench_log.txt";
}

constexpr int kProducers = 4;
constexpr int kLinesPerProducer = 20000;

void BM_LogFourProducers(benchmark::State& state) {
  bool threaded = state.range(0) != 0;
  for (auto _ : state) {
    gLog.open(logPath().c_str(), threaded, true, false);
    std::vector<std::thread> producers;
    for (int t = 0; t < kProducers; ++t) {
      producers.emplace_back([t] {
        for (int i = 0; i < kLinesPerProducer; ++i) logInfo("producer %d line %d: player joined the server", t, i);
      });
    }
    for (std::thread& p : producers) p.join();
    gLog.close();
  }
  state.SetItemsProcessed(state.iterations() * kProducers * kLinesPerProducer);
  state.SetLabel(threaded ? "threaded" : "unthreaded");
}
BENCHMARK(BM_LogFourProducers)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LogCallerCost(benchmark::State& state) {
  bool threaded = state.range(0) != 0;
  if (state.thread_index() == 0) gLog.open(logPath().c_str(), threaded, true, false);
  int i = 0;
  for (auto _ : state) logInfo("thread %d line %d: player joined the server", state.thread_index(), ++i);
  if (state.thread_index() == 0) gLog.close();
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(threaded ? "threaded" : "unthreaded");
}
BENCHMARK(BM_LogCallerCost)->Arg(1)->Arg(0)->Threads(kProducers)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
