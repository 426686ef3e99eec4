// The campaign tick as the frame step calls it (dt 1/90 s) on a new game over
// a generated map of 5,000 faces with 100, 1,000 and 3,000 placed parties,
// and the frame that runs the hourly and daily passes. The table shows ns per
// tick and per party for each size; at the end the program prints the growth
// ratio t(3000) / (30 x t(100)) (aim 1.5 or less).
//
// The moving tick: maps sized with the party count (one party per 50 faces),
// parties of two hostile factions that wander, travel (20 map units) and
// hold, one game hour of frames (0.01 h each) per iteration, always the
// second hour of a game set up from the same seed; per-party ns at 100, 1,000 and
// 3,000 parties, "moving tick growth ratio" t(3000) / (30 x t(100)) (aim 1.5
// or less) and "moving tick vs straight step ratio" against a plain loop
// that moves every party one step with findMapFace (aim 20 or less).
//
// The crowd's first frame: 100, 1,000 and 3,000 new parties of two factions
// at peace placed within 1.5 map units of one spot (as a script spawns them),
// each making its first decision in the frame; "crowd frame growth ratio"
// t(3000) / (30 x t(100)) (aim 1.5 or less): a decision's look at the parties
// around it costs what it keeps, not the crowd.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "base/clocks.h"
#include "campaign/campaign_map.h"
#include "campaign/game.h"
#include "campaign/map_mesh.h"
#include "campaign/party_movement.h"
#include "module/faction.h"
#include "platform/process.h"
#include "scene/scene_collision.h"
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

constexpr float kMovingFrame = 0.01f;
constexpr int kMovingFrames = 100;
constexpr int kFacesPerParty = 50;
constexpr float kJourney = 20.0f;

int movingKindAt(int i, int j) { return i % 40 == 20 ? 0 : 2 + (i / 10 + j / 10) % 5; }

// A map of about 50 faces per party, twice as wide as high.
void buildMovingMap(int parties) {
  const int faces = parties * kFacesPerParty;
  const int height = std::max(10, static_cast<int>(std::sqrt(static_cast<double>(faces) / 2.0)));
  const int width = std::max(10, faces / height);
  gCampaignMap.release();
  gCampaignMap.mesh = bench_support::makeGridMap(width, height, movingKindAt);
  gCampaignMapSetUp = false;
  setupMapCollision();
}

// n parties of two factions at war on land: a third wander around where they
// start, a third travel to a random point, a third hold.
std::unique_ptr<Game> movingGame(int parties) {
  platform::cSrand(12345);
  auto game = std::make_unique<Game>();
  gGame = game.get();
  game->troops.resize(4);
  game->factions.resize(2);
  game->factions[0].relations = {1.0f, -1.0f};
  game->factions[1].relations = {-1.0f, 1.0f};
  game->mainPartyId = -1;
  gGameClocks[kCampaignClock] = 1200000;
  const float w = gCampaignMap.mesh->boundsMax.x - 1.0f;
  const float h = gCampaignMap.mesh->boundsMax.y - 1.0f;
  auto randomLand = [&]() {
    for (;;) {
      const Vector2 p{0.5f + static_cast<float>(platform::cRand() % 10000) / 10000.0f * w,
                      0.5f + static_cast<float>(platform::cRand() % 10000) / 10000.0f * h};
      const int32_t face = findMapFace(p, -1);
      if (face >= 0 && (gCampaignMap.mesh->faces[static_cast<size_t>(face)].kind & 7) != 0) return p;
    }
  };
  for (int k = 0; k < parties; ++k) {
    const int32_t id = game->parties.allocate();
    Party& p = *game->party(id);
    p.reset();
    const Vector2 at = randomLand();
    p.position = {at.x, at.y, 0.0f, 0.0f};
    p.faction = k % 2;
    p.aiTraits = static_cast<uint32_t>(k % 16) << 4;
    p.addTroops(1 + k % 3, 5 + k % 20, 0, 0, true);
    switch (k % 3) {
      case 0:
        p.defaultBehaviour = p.behaviour = party_behaviour::kWanderAroundPoint;
        p.defaultTargetPosition = p.targetPosition = at;
        break;
      case 1: {
        // A journey of the same length on every map size.
        Vector2 to = randomLand();
        const float dx = to.x - at.x;
        const float dy = to.y - at.y;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d > kJourney) to = {at.x + dx / d * kJourney, at.y + dy / d * kJourney};
        p.defaultBehaviour = p.behaviour = party_behaviour::kTravel;
        p.defaultTargetPosition = p.targetPosition = to;
        break;
      }
      default:
        break;
    }
  }
  setupMapObjects();
  return game;
}

void movingHour(Game& game) {
  for (int f = 0; f < kMovingFrames; ++f) {
    gGameClocks[kCampaignClock] += static_cast<int64_t>(kMovingFrame * 100000.0f);
    beginPartyPass();
    tickParties(game, kMovingFrame);
    endPartyPass();
  }
}

// Every iteration measures the same hour: the game is set up again from the
// same seed and its first hour is run untimed, so the timed hour finds the
// parties at the same places and in the same behaviours at any iteration
// count. (Carrying one game across iterations let the small sizes, which run
// thousands of hours, settle into encounters and arrivals that cost little,
// while the large sizes, which run a few, kept moving.)
void BM_MovingTick(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  buildMovingMap(n);
  std::unique_ptr<Game> game;
  for (auto _ : state) {
    state.PauseTiming();
    gGame = nullptr;
    game.reset();
    gCampaignMap.collision->clearObjects();
    game = movingGame(n);
    movingHour(*game);
    state.ResumeTiming();
    movingHour(*game);
  }
  state.counters["per_party"] = benchmark::Counter(static_cast<double>(n) * kMovingFrames,
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
  gGame = nullptr;
  game.reset();
  gCampaignMap.release();
}
BENCHMARK(BM_MovingTick)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

// n new parties of two factions at peace within 1.5 of the middle of the
// small map: each decides, steers and plans a path in the timed frame (at
// war, the frame's encounters would measure the battles, not the looks).
std::unique_ptr<Game> crowdGame(int parties) {
  platform::cSrand(777);
  auto game = std::make_unique<Game>();
  gGame = game.get();
  game->troops.resize(4);
  game->factions.resize(2);
  game->factions[0].relations = {1.0f, 0.0f};
  game->factions[1].relations = {0.0f, 1.0f};
  game->mainPartyId = -1;
  gGameClocks[kCampaignClock] = 1200000;
  for (int k = 0; k < parties; ++k) {
    const int32_t id = game->parties.allocate();
    Party& p = *game->party(id);
    p.reset();
    const float angle = static_cast<float>(platform::cRand() % 3600) * 0.00174533f;
    const float r = static_cast<float>(platform::cRand() % 1000) / 1000.0f * 1.5f;
    p.position = {42.5f + r * std::cos(angle), 25.5f + r * std::sin(angle), 0.0f, 0.0f};
    p.faction = k % 2;
    p.aiTraits = static_cast<uint32_t>(k % 16) << 4;
    p.addTroops(1 + k % 3, 5 + k % 20, 0, 0, true);
    p.defaultBehaviour = p.behaviour = party_behaviour::kWanderAroundPoint;
    p.defaultTargetPosition = p.targetPosition = {p.position[0], p.position[1]};
  }
  setupMapObjects();
  return game;
}

void BM_CrowdFirstFrame(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  buildMap();
  std::unique_ptr<Game> game;
  for (auto _ : state) {
    state.PauseTiming();
    gGame = nullptr;
    game.reset();
    gCampaignMap.collision->clearObjects();
    game = crowdGame(n);
    state.ResumeTiming();
    beginPartyPass();
    tickParties(*game, kMovingFrame);
    endPartyPass();
  }
  state.counters["per_party"] = benchmark::Counter(static_cast<double>(n),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
  gGame = nullptr;
  game.reset();
  gCampaignMap.release();
}
BENCHMARK(BM_CrowdFirstFrame)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMicrosecond);

// The floor: every party takes one step and finds the face under it.
void BM_StraightStep(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  buildMovingMap(n);
  auto game = movingGame(n);
  for (auto _ : state) {
    for (int f = 0; f < kMovingFrames; ++f) {
      for (int32_t id = game->parties.firstUsedId(); id < game->parties.nextNewId(); game->parties.nextUsedId(id)) {
        Party& p = *game->party(id);
        const float step = (f / 25) % 2 == 0 ? 0.05f : -0.05f;
        const Vector2 to{p.position[0] + step, p.position[1]};
        const int32_t face = findMapFace(to, p.currentFace);
        if (face >= 0) {
          p.position[0] = to.x;
          p.currentFace = face;
        }
      }
    }
  }
  gGame = nullptr;
  game.reset();
  gCampaignMap.release();
}
BENCHMARK(BM_StraightStep)->Arg(1000)->Unit(benchmark::kMillisecond);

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
  const double movingSmall = reporter.ns("BM_MovingTick/100");
  if (movingSmall > 0.0) {
    for (int n : {100, 1000, 3000}) {
      const std::string name = "BM_MovingTick/" + std::to_string(n);
      std::printf("moving tick per party and frame at %d parties: %.1f ns\n", n,
                  reporter.ns(name) / (static_cast<double>(n) * kMovingFrames));
    }
    bench_support::printGrowthRatio("moving tick growth ratio", reporter.ns("BM_MovingTick/3000") / (30.0 * movingSmall),
                                    1.5);
    const double straight = reporter.ns("BM_StraightStep/1000");
    if (straight > 0.0) {
      bench_support::printRatio("moving tick vs straight step ratio", reporter.ns("BM_MovingTick/1000") / straight, 20.0);
    }
  }
  const double crowdSmall = reporter.ns("BM_CrowdFirstFrame/100");
  if (crowdSmall > 0.0) {
    bench_support::printGrowthRatio("crowd frame growth ratio",
                                    reporter.ns("BM_CrowdFirstFrame/3000") / (30.0 * crowdSmall), 1.5);
  }
  benchmark::Shutdown();
  return 0;
}
