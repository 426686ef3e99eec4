// Division orders and mission-wide effects: an order to all nine divisions
// of a group among 100, 300 and 1000 agents (ns per agent, and its growth
// from 100 to 1000 agents), the choice of a spawn entry among 100, 300 and
// 1000 agents, clearing 1000 agents and 1000 objects, and the resident
// bytes of the groups at 250 and 1000 player slots.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "campaign/game.h"
#include "mission/group.h"
#include "mission/mission.h"
#include "mission/test_seam.h"
#include "module/mission_template.h"
#include "settings/config.h"
#include "times_reporter.h"

namespace {

// A game, a mission on the flat test scene, and the agents spread over the
// nine divisions of group 1 and two teams.
struct OrderBenchWorld {
  explicit OrderBenchWorld(int32_t agents) {
    std::vector<MissionTemplate>(1).swap(gMissionTemplates);
    previousGame = gGame;
    game = std::make_unique<Game>();
    gGame = game.get();
    previousMission = gMission;
    mission = std::make_unique<Mission>();
    gMission = mission.get();
    setUpFlatTestScene(0);
    for (int32_t e = 0; e < Mission::kEntryCount; ++e) {
      mission->entrySpawnRecords[static_cast<size_t>(e)].liveFrame.o.set(
          20.0f + static_cast<float>(e % 16) * 20.0f, 20.0f + static_cast<float>(e / 16) * 20.0f, 0.0f);
    }
    fill(agents);
  }
  ~OrderBenchWorld() {
    gMission = previousMission;
    mission.reset();
    gGame = previousGame;
    game.reset();
  }
  OrderBenchWorld(const OrderBenchWorld&) = delete;
  OrderBenchWorld& operator=(const OrderBenchWorld&) = delete;

  void fill(int32_t agents) {
    for (int32_t k = 0; k < agents; ++k) {
      const int32_t id = mission->allocateAgent();
      if (id < 0) break;
      Agent& a = mission->agent(id);
      a.lifeState = Agent::kAlive;
      a.controller = Agent::kAiController;
      a.group = 1;
      a.divisionNumber = k % Division::kCount;
      a.teamNumber = k % 2;
      a.position.set(5.0f + static_cast<float>(k % 60) * 6.5f, 5.0f + static_cast<float>(k / 60) * 6.5f, 0.0f);
    }
  }

  std::unique_ptr<Game> game;
  std::unique_ptr<Mission> mission;
  Game* previousGame = nullptr;
  Mission* previousMission = nullptr;
};

// Fire at will to every division: each walks the agents and resets its
// members' weapon choice.
void BM_OrderAllDivisions(benchmark::State& state) {
  const auto agents = static_cast<int32_t>(state.range(0));
  OrderBenchWorld world(agents);
  for (auto _ : state) {
    for (int32_t d = 0; d < Division::kCount; ++d) world.mission->dispatchGroupOrder(1, d, 13);
  }
  state.SetItemsProcessed(state.iterations() * agents);
}
BENCHMARK(BM_OrderAllDivisions)->Arg(100)->Arg(300)->Arg(1000);

void BM_ChooseSpawnPoint(benchmark::State& state) {
  const auto agents = static_cast<int32_t>(state.range(0));
  OrderBenchWorld world(agents);
  for (auto _ : state) benchmark::DoNotOptimize(world.mission->chooseSpawnPoint(0, 0x800));
  state.SetItemsProcessed(state.iterations() * agents);
}
BENCHMARK(BM_ChooseSpawnPoint)->Arg(100)->Arg(300)->Arg(1000);

// 1000 agents and 1000 objects (every second one prunable), cleared.
void BM_ClearDynamicContent(benchmark::State& state) {
  OrderBenchWorld world(0);
  for (auto _ : state) {
    state.PauseTiming();
    world.fill(1000);
    for (int32_t k = 0; k < 1000; ++k) {
      const int32_t id = world.mission->allocateMissionObject();
      if (id >= 0) world.mission->missionObject(id).prunable = static_cast<uint8_t>(k % 2);
    }
    state.ResumeTiming();
    world.mission->clearDynamicContent();
  }
}
BENCHMARK(BM_ClearDynamicContent);

int64_t orderBenchStatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// The resident bytes of the groups of a mission at the player limit.
int64_t groupsResidentBytes(int32_t playerLimit) {
  const int64_t before = orderBenchStatusBytes("VmRSS");
  std::vector<Group> groups(static_cast<size_t>(playerLimit) + 1);
  for (size_t g = 0; g < groups.size(); ++g) groups[g].reset(static_cast<int32_t>(g));
  const int64_t after = orderBenchStatusBytes("VmRSS");
  benchmark::DoNotOptimize(groups.data());
  return after - before;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const int64_t groups250 = groupsResidentBytes(250);
  const int64_t groups1000 = groupsResidentBytes(1000);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::printGrowthRatio("order",
                                  reporter.itemRatio("BM_OrderAllDivisions/1000", "BM_OrderAllDivisions/100"), 1.5);
  bench_support::printGrowthRatio("spawn point",
                                  reporter.itemRatio("BM_ChooseSpawnPoint/1000", "BM_ChooseSpawnPoint/100"), 1.5);
  std::printf("groups resident bytes at 250 players: %lld (%zu bytes a group)\n",
              static_cast<long long>(groups250), sizeof(Group) + Division::kCount * sizeof(Division));
  std::printf("groups resident bytes at 1000 players: %lld\n", static_cast<long long>(groups1000));
  benchmark::Shutdown();
  return 0;
}
