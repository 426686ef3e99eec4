// The campaign tick as the frame step calls it (dt 1/90 s) on a new game over
// a generated map of 5,000 faces with 100, 1,000 and 3,000 placed parties,
// and the frame that runs the hourly and daily passes. The table shows ns per
// tick and per party for each size; at the end the program prints the growth
// ratio t(3000) / (30 x t(100)) (aim 1.5 or less). The party tick is still
// the standing-still one; the same program measures the real one when party
// movement lands.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "base/clocks.h"
#include "campaign/campaign_map.h"
#include "campaign/game.h"
#include "campaign/map_mesh.h"
#include "platform/process.h"
#include "grid_map.h"
#include "times_reporter.h"

namespace {

constexpr int kWidth = 100;
constexpr int kHeight = 50;
constexpr float kFrame = 1.0f / 90.0f;

// Land of kinds 2 to 6 with a river (kind 0) every 30 columns.
int kindAt(int i, int j) { return i % 30 == 15 ? 0 : 2 + (i / 10 + j / 10) % 5; }

void buildMap() {
  gCampaignMap.release();
  auto mesh = bench_support::makeGridMap(kWidth, kHeight, kindAt);
  gCampaignMap.mesh = std::move(mesh);
  gCampaignMapSetUp = false;
  setupMapCollision();
}

// A new game's clocks and calendar with n parties placed on the map.
std::unique_ptr<Game> newGame(int parties) {
  auto game = std::make_unique<Game>();
  gGame = game.get();
  game->troops.resize(4);
  gGameClocks[kCampaignClock] = 600000;
  game->calendarTimer.stamp = 0;
  game->hoursPassed = 0;
  game->daysPassed = game->weeksPassed = game->monthsPassed = game->yearsPassed = -1;
  game->showNotifications = 0;
  for (int k = 0; k < parties; ++k) {
    const int32_t id = game->parties.allocate();
    Party& p = *game->party(id);
    p.reset();
    p.position = {0.5f + static_cast<float>(platform::cRand() % ((kWidth - 1) * 100)) / 100.0f,
                  0.5f + static_cast<float>(platform::cRand() % ((kHeight - 1) * 100)) / 100.0f, 0.0f, 0.0f};
    p.addTroops(1 + k % 3, 10, 0, 0, true);
  }
  setupMapObjects();
  return game;
}

void BM_CampaignTick(benchmark::State& state) {
  buildMap();
  auto game = newGame(static_cast<int>(state.range(0)));
  campaignTick(kFrame);  // the new game's first frame runs the daily pass
  for (auto _ : state) campaignTick(kFrame);
  state.counters["per_party"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
  gGame = nullptr;
  game.reset();
  gCampaignMap.release();
}
BENCHMARK(BM_CampaignTick)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kNanosecond);

// Every frame crosses an hour and a day: the hourly and daily passes run.
void BM_CalendarFrame(benchmark::State& state) {
  buildMap();
  auto game = newGame(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    game->hoursPassed = -1;
    game->daysPassed = -1;
    campaignTick(kFrame);
  }
  gGame = nullptr;
  game.reset();
  gCampaignMap.release();
}
BENCHMARK(BM_CalendarFrame)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double small = reporter.ns("BM_CampaignTick/100");
  if (small > 0.0) {
    bench_support::printGrowthRatio("campaign tick t(3000) / (30 x t(100))",
                                    reporter.ns("BM_CampaignTick/3000") / (30.0 * small), 1.5);
  }
  benchmark::Shutdown();
  return 0;
}
