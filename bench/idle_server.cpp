// An idle server: the main loop's frame limiter and frame step with nobody
// connected, for 10 seconds of real time at the default frame limit
// (iMaxFrameRate, 90) before the network is started, at 90 after it is
// started (sockets open on port 27411, the network server and announce
// threads running), and at 500 frames a second; and one idle frame step
// alone. Reports the CPU the whole
// process used per wall second (in percent of one core; aim under 1) and the
// frame limit over the frames per second reached (aim within 2 %).
//
// The limiter sleeps to just before each frame's deadline, in one wait that
// also watches the console and the game socket, and spins the rest, and
// never lets a frame be shorter than its minimum; the network server thread
// sleeps on its socket until a datagram or its next due work.
// On a loaded machine, where sleeps now and then wake milliseconds late, the
// rate stays below the limit by that lost time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <map>

#include "base/clocks.h"
#include "core/server_app.h"
#include "net/network_services.h"
#include "platform/clock.h"
#include "settings/config.h"
#include "times_reporter.h"

namespace {

double processCpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

constexpr double kWallSeconds = 10.0;
// Away from the game's default port and from other servers on the machine.
constexpr int32_t kBenchPort = 27411;

struct IdleFigures {
  double cpuPercent = 0.0;
  double framesPerSecond = 0.0;
};
// By frame limit and whether the network was started.
std::map<std::pair<int64_t, bool>, IdleFigures> gFigures;

// Starts the game's network on the benchmark's port; false (the benchmark
// skipped with the reason) when it does not start.
bool startBenchNetwork(benchmark::State& state) {
  sServerAddress.assignCString("127.0.0.1");
  iServerPort = kBenchPort;
  initNetwork();
  if (!startNetworkServer()) {
    state.SkipWithError("the network server did not start (port 27411 taken?)");
    return false;
  }
  return true;
}

void runIdle(benchmark::State& state, bool networkStarted) {
  const int64_t limit = state.range(0);
  if (networkStarted && !startBenchNetwork(state)) return;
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
  if (networkStarted) stopNetworkThreads();
  IdleFigures& figures = gFigures[{limit, networkStarted}];
  figures.cpuPercent = 100.0 * cpu / wall;
  figures.framesPerSecond = static_cast<double>(frames) / wall;
  state.counters["cpu_percent"] = figures.cpuPercent;
  state.counters["frames_per_second"] = figures.framesPerSecond;
}

void BM_IdleServer(benchmark::State& state) { runIdle(state, false); }
// 90 is the default of iMaxFrameRate.
BENCHMARK(BM_IdleServer)->Arg(90)->Arg(500)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_IdleServerStarted(benchmark::State& state) { runIdle(state, true); }
BENCHMARK(BM_IdleServerStarted)->Arg(90)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One idle frame step alone (no limiter), the network started and nobody
// connected: what each frame adds to the wake-up that starts it. Arg 0 is a
// frame whose wait watched the game socket and saw nothing come (the idle
// server's every frame), arg 1 a frame that asks the socket (a frame without
// that wait). Warm caches here: an idle server's frame after 11 ms of sleep
// pays the same steps with cold caches, several times over.
void BM_IdleFrameStep(benchmark::State& state) {
  if (!startBenchNetwork(state)) return;
  ServerApp app;
  app.frameTime = 1.0 / 90.0;
  initAppTimer();
  queryAppTimer(kAppTimerStart);
  const bool asks = state.range(0) != 0;
  for (auto _ : state) {
    app.datagramsMayWait = asks;
    app.frameStep();
  }
  stopNetworkThreads();
}
BENCHMARK(BM_IdleFrameStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The floor under the figures above: a loop that only sleeps to a deadline
// 90 times a second. What one wake-up costs depends on the machine (a
// virtual machine shared with busy neighbours charges far more than a quiet
// one); the server's own work is what it adds to this.
double gBareSleepCpuPercent = 0.0;
void BM_BareSleepLoop(benchmark::State& state) {
  const int64_t period = 1000000000LL / state.range(0);
  double cpu = 0.0;
  double wall = 0.0;
  for (auto _ : state) {
    const int64_t start = platform::monotonicNanos();
    const double cpuStart = processCpuSeconds();
    int64_t deadline = start;
    while (deadline - start < static_cast<int64_t>(kWallSeconds * 1e9)) {
      deadline += period;
      platform::sleepUntilMonotonic(deadline);
    }
    cpu += processCpuSeconds() - cpuStart;
    wall += static_cast<double>(platform::monotonicNanos() - start) / 1e9;
  }
  gBareSleepCpuPercent = 100.0 * cpu / wall;
  state.counters["cpu_percent"] = gBareSleepCpuPercent;
}
BENCHMARK(BM_BareSleepLoop)->Arg(90)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto figures = [](int64_t limit, bool started) {
    const auto it = gFigures.find({limit, started});
    return it == gFigures.end() ? IdleFigures() : it->second;
  };
  bench_support::printRatio("idle cpu per wall second x100 at 90 fps before start", figures(90, false).cpuPercent,
                            1);
  bench_support::printRatio("idle cpu per wall second x100 at 90 fps after start", figures(90, true).cpuPercent, 1);
  bench_support::printRatio("idle cpu per wall second x100 of a bare 90 Hz sleep loop", gBareSleepCpuPercent, 1);
  const double rate500 = figures(500, false).framesPerSecond;
  bench_support::printRatio("frame limit 500 vs frames per second reached", rate500 > 0 ? 500.0 / rate500 : 0.0,
                            1.02);
  benchmark::Shutdown();
  return 0;
}
