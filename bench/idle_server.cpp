// CPU time of an idle server: the main loop's frame limiter and frame step
// at the default frame limit (iMaxFrameRate, 90), with nobody connected, for
// 10 seconds of real time. The limiter sleeps 1 ms at a time while more than
// 1 ms of the frame remains and spins through the last millisecond, so an
// idle server is expected to use a few per cent of one core.
#include <benchmark/benchmark.h>
#include <time.h>

#include "base/clocks.h"
#include "core/server_app.h"
#include "settings/config.h"

namespace {

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_IdleServer10s(benchmark::State& state) {
  ServerApp app;
  app.minFrameTime = 1.0f / static_cast<float>(iMaxFrameRate);
  initAppTimer();
  queryAppTimer(kAppTimerStart);
  double cpu = 0.0;
  int64_t frames = 0;
  for (auto _ : state) {
    const double wallStart = queryAppTimer(kAppTimerAppTime);
    const double cpuStart = processCpuSeconds();
    while (queryAppTimer(kAppTimerAppTime) - wallStart < 10.0) {
      app.waitForFrame();
      app.frameStep();
      ++frames;
    }
    cpu += processCpuSeconds() - cpuStart;
  }
  state.counters["cpu_seconds_per_10s"] = cpu / static_cast<double>(state.iterations());
  state.counters["cpu_percent_of_one_core"] = cpu / static_cast<double>(state.iterations()) * 10.0;
  state.counters["frames_per_second"] =
      static_cast<double>(frames) / (10.0 * static_cast<double>(state.iterations()));
}

BENCHMARK(BM_IdleServer10s)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
