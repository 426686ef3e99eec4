// Blows among 100, 300 and 1000 agents with 0, 64 and 250 ready players
// standing near the hits: nanoseconds, messages and bytes queued per blow
// (each message built as the network layer builds it); and every agent of
// a pool of 100, 300 and 1000 killed. Both costs should stay flat as the
// pool grows (cost grows with listeners only).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "mission/agent.h"
#include "mission/blow.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/mission_players.h"
#include "module/mission_template.h"
#include "net/mission_messages.h"
#include "net/net_message.h"
#include "scene/scene_object.h"
#include "settings/config.h"
#include "bench_players.h"
#include "times_reporter.h"

namespace {

// Each benchmark builds a BlowBenchWorld, which installs its own mission, player list and message
// sink in global state and puts the previous ones back when it is destroyed. Messages sent during
// blows reach countBlowBenchMessage through that sink and add to the two totals here. BM_Blows
// clears the totals, runs its loop and divides them by the number of blows, while BM_KillAll uses
// a fresh world for each iteration. main then turns the reporter's per-item times into growth
// ratios.
int64_t gBlowBenchMessages = 0;
int64_t gBlowBenchBytes = 0;
void countBlowBenchMessage(const MissionMessageFields& fields) {
  ++gBlowBenchMessages;
  NetMessage message;
  // Bits round up to whole bytes: 9 bits count as (9 + 7) / 8 = 2. A message that fails to build
  // still counts as a message but adds no bytes.
  if (buildMissionMessage(fields, message)) gBlowBenchBytes += (message.bitLength + 7) / 8;
}

// Slot 0 is the server; slots 1..n stand among the agents.
std::vector<Vector3> blowBenchViews(int32_t listeners) {
  std::vector<Vector3> views(static_cast<size_t>(listeners) + 1);
  // The x coordinates repeat every eight slots, from 100 to 107, so larger player counts share
  // positions and stay close to the hits.
  for (size_t k = 0; k < views.size(); ++k) views[k] = Vector3{100.0f + static_cast<float>(k % 8), 100.0f, 0.0f};
  return views;
}

// Agents on a 2-unit grid round (100, 100) on teams 0 and 1, each with a
// visual, ready to take many blows.
struct BlowBenchWorld {
  BlowBenchWorld(int32_t agents, int32_t listeners) : players(blowBenchViews(listeners)) {
    if (gMissionTemplates.empty()) std::vector<MissionTemplate>(1).swap(gMissionTemplates);
    iNumPlayersLimit = listeners + 1;
    bLogKills = false;
    // Both setters return what was installed before, which the destructor needs to restore it.
    previousPlayers = setMissionPlayers(&players);
    previousSink = setMissionMessageSink(countBlowBenchMessage);
    previousMission = gMission;
    mission = std::make_unique<Mission>();
    gMission = mission.get();
    mission->teams[0].relations = {1, -1, 0, 0, 0, 0, 0, 0};
    mission->teams[1].relations = {-1, 1, 0, 0, 0, 0, 0, 0};
    visuals.reserve(static_cast<size_t>(agents));
    for (int32_t k = 0; k < agents; ++k) {
      const int32_t id = mission->allocateAgent();
      Agent& a = mission->agent(id);
      a.lifeState = Agent::kAlive;
      a.teamNumber = k % 2;
      // There are only 100 grid places: agent 37 stands at (104, 96), and so does agent 137. With
      // 1000 agents, ten share each place.
      a.position.set(90.0f + static_cast<float>(k % 10) * 2.0f, 90.0f + static_cast<float>((k / 10) % 10) * 2.0f, 0.0f);
      // At 20 raw damage a blow, this health covers 50 million full blows, so victims stay alive
      // through the run.
      a.maxHealth = 1.0e9f;
      a.health = a.maxHealth;
      visuals.push_back(std::make_unique<SceneObject>(nullptr, 0));
      a.visual = visuals.back().get();
      ids.push_back(id);
    }
  }
  ~BlowBenchWorld() {
    // The visuals belong to this world, so the agents let go of them before the mission is
    // destroyed. gMission is switched back first and so never points at a destroyed mission.
    for (int32_t id : ids) mission->agent(id).visual = nullptr;
    gMission = previousMission;
    mission.reset();
    setMissionPlayers(previousPlayers);
    setMissionMessageSink(previousSink);
  }
  BlowBenchWorld(const BlowBenchWorld&) = delete;
  BlowBenchWorld& operator=(const BlowBenchWorld&) = delete;

  BenchPlayers players;
  std::unique_ptr<Mission> mission;
  std::vector<std::unique_ptr<SceneObject>> visuals;
  std::vector<int32_t> ids;
  Mission* previousMission = nullptr;
  MissionPlayers* previousPlayers = nullptr;
  MissionMessageSink previousSink = nullptr;
};

constexpr int32_t kBlowsPerIteration = 10000;

void BM_Blows(benchmark::State& state) {
  const auto agents = static_cast<int32_t>(state.range(0));
  const auto listeners = static_cast<int32_t>(state.range(1));
  BlowBenchWorld world(agents, listeners);
  gBlowBenchMessages = 0;
  gBlowBenchBytes = 0;
  for (auto _ : state) {
    for (int32_t k = 0; k < kBlowsPerIteration; ++k) {
      // Neighbouring indices are on opposite teams, and as the pool sizes are even this also holds
      // at the wrap: agent 99 is hit by agent 0.
      Agent& victim = world.mission->agent(world.ids[static_cast<size_t>(k % agents)]);
      const int32_t attacker = world.ids[static_cast<size_t>((k + 1) % agents)];
      Blow b;
      b.attacker = attacker;
      b.rawDamage = 20.0f;
      b.damageType = Blow::kCut;
      // The pool sizes are multiples of ten, so an agent is hit on the same part each time: agent
      // 37 on part 7.
      b.hitPart = k % 10;
      b.hitPosition = victim.position;
      b.flags = Blow::kSilent;
      b.classifyWeapon(victim);
      victim.queueBlow(b, true);
      victim.applyPendingBlow();
    }
  }
  // The totals were cleared at the start of this call, so they match this run's iterations only.
  const double blows = static_cast<double>(state.iterations()) * kBlowsPerIteration;
  state.counters["messages_per_blow"] = static_cast<double>(gBlowBenchMessages) / blows;
  state.counters["bytes_per_blow"] = static_cast<double>(gBlowBenchBytes) / blows;
  state.SetItemsProcessed(state.iterations() * kBlowsPerIteration);
}
BENCHMARK(BM_Blows)->ArgsProduct({{100, 300, 1000}, {0, 64, 250}});

void BM_KillAll(benchmark::State& state) {
  const auto agents = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<BlowBenchWorld>(agents, 0);
    // Every second agent holds a third link to its neighbour.
    for (size_t k = 0; k + 1 < world->ids.size(); k += 2) world->mission->setThirdLink(world->ids[k], world->ids[k + 1]);
    state.ResumeTiming();
    for (int32_t id : world->ids) world->mission->agent(id).die(-1, 0, {-10000, -10000, -10000});
    state.PauseTiming();
    // Destroying the world here keeps its teardown out of the timing and restores the globals
    // before the next iteration builds another.
    world.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * agents);
}
BENCHMARK(BM_KillAll)->Arg(100)->Arg(300)->Arg(1000);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : {"BM_Blows/100/0", "BM_Blows/300/64", "BM_Blows/1000/250"}) {
    const double ns = reporter.nsPerItem(name);
    if (ns > 0.0) std::printf("%s: %.1f ns per blow\n", name, ns);
  }
  // Listeners stay at 64 while the pool grows tenfold, so a cost proportional to the pool would
  // give a ratio near 10.
  bench_support::printGrowthRatio("blow growth ratio", reporter.itemRatio("BM_Blows/1000/64", "BM_Blows/100/64"), 1.5);
  bench_support::printGrowthRatio("death growth ratio", reporter.itemRatio("BM_KillAll/1000", "BM_KillAll/100"), 1.5);
  benchmark::Shutdown();
  return 0;
}
