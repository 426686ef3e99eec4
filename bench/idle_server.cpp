// An idle server: the main loop's frame limiter and frame step with nobody
// connected, for 10 seconds of real time at the default frame limit
// (iMaxFrameRate, 90) and at 500 frames a second. Reports the CPU seconds the
// process used per wall second and the frames per second reached. The
// limiter sleeps to each frame's deadline, aiming early by the usual wake-up
// lateness, so an idle server is expected to use well under 1 % of one core.
// A frame is never shorter than its minimum, so the rate stays just under the
// limit: on a virtual machine whose sleeps now and then wake a millisecond
// late, about 1 % under at 90 frames a second and 2 to 5 % under at 500.
#include <benchmark/benchmark.h>

#include <ctime>

#include "base/clocks.h"
#include "core/server_app.h"

namespace {

double processCpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

constexpr double kWallSeconds = 10.0;

void BM_IdleServer(benchmark::State& state) {
  const int64_t limit = state.range(0);
  ServerApp app;
  app.minFrameTime = 1.0f / static_cast<float>(limit);
  initAppTimer();
  queryAppTimer(kAppTimerStart);
  double cpu = 0.0;
  double wall = 0.0;
  int64_t frames = 0;
  for (auto _ : state) {
    const double wallStart = queryAppTimer(kAppTimerAppTime);
    const double cpuStart = processCpuSeconds();
    queryAppTimer(kAppTimerElapsed);
    while (queryAppTimer(kAppTimerAppTime) - wallStart < kWallSeconds) {
      app.waitForFrame();
      app.frameStep();
      ++frames;
    }
    cpu += processCpuSeconds() - cpuStart;
    wall += queryAppTimer(kAppTimerAppTime) - wallStart;
  }
  state.counters["frame_limit"] = static_cast<double>(limit);
  state.counters["cpu_seconds_per_wall_second"] = cpu / wall;
  state.counters["frames_per_second"] = static_cast<double>(frames) / wall;
}

// 90 is the default of iMaxFrameRate.
BENCHMARK(BM_IdleServer)->Arg(90)->Arg(500)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
