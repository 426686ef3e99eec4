// One agent sound told to 0, 64 and 250 ready players standing within
// hearing range, against a plain loop over the same listeners that only
// computes their distances; the cost per listener as the listeners grow;
// and the weapon choice of 1000 agents carrying a sword, a bow, arrows and
// a shield.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/mission_players.h"
#include "module/item_kind.h"
#include "module/mission_template.h"
#include "scene/scene_object.h"
#include "scene/sound_table.h"
#include "settings/config.h"
#include "bench_players.h"
#include "times_reporter.h"

namespace {

// Stays at namespace scope because the sink is a plain function without a state argument. It is
// not reset between worlds, so it keeps a running total across the runs.
int64_t gSoundBenchQueued = 0;
void countSoundBenchMessage(const MissionMessageFields&) { ++gSoundBenchQueued; }

// Slot 0 is the server; slots 1..n listen on a ring 10 units round the
// sound.
std::vector<Vector3> soundBenchViews(int32_t listeners) {
  // One more view than listeners, because slot 0 also needs an entry.
  std::vector<Vector3> views(static_cast<size_t>(listeners) + 1);
  for (size_t k = 0; k < views.size(); ++k) {
    // x cycles from 100 to 109.5 while y stays at 110. Seen from the speaker at (100, 100), the
    // squared distances run from 100 to 190.25, below the 900 tested in BM_ListenerDistancesOnly.
    views[k] = Vector3{100.0f + static_cast<float>(k % 20) * 0.5f, 110.0f, 0.0f};
  }
  return views;
}

// Installs its own players, message sink and mission in the globals and puts the previous ones
// back on destruction. Copying is deleted because those globals and the speaker point into this
// object's members.
struct SoundBenchWorld {
  explicit SoundBenchWorld(int32_t listeners) : players(soundBenchViews(listeners)), visual(nullptr, 0) {
    if (gMissionTemplates.empty()) std::vector<MissionTemplate>(1).swap(gMissionTemplates);
    resetSoundTable();
    // The limit counts slot 0 as well, so 250 listeners give 251. It is set before the Mission is
    // constructed.
    iNumPlayersLimit = listeners + 1;
    previousPlayers = setMissionPlayers(&players);
    previousSink = setMissionMessageSink(countSoundBenchMessage);
    previousMission = gMission;
    mission = std::make_unique<Mission>();
    gMission = mission.get();
    speaker = &mission->agent(mission->allocateAgent());
    speaker->lifeState = Agent::kAlive;
    visual.frame.o.set(100.0f, 100.0f, 0.0f);
    // The agent borrows the visual, which remains a member of this struct.
    speaker->visual = &visual;
  }
  ~SoundBenchWorld() {
    // Detached before mission.reset(), so the teardown of the agent cannot reach a SceneObject it
    // does not own.
    speaker->visual = nullptr;
    // The global is redirected before the mission is destroyed, so it does not dangle. The bench
    // players and the sink stay installed until the mission is gone.
    gMission = previousMission;
    mission.reset();
    setMissionPlayers(previousPlayers);
    setMissionMessageSink(previousSink);
  }
  SoundBenchWorld(const SoundBenchWorld&) = delete;
  SoundBenchWorld& operator=(const SoundBenchWorld&) = delete;

  BenchPlayers players;
  SceneObject visual;
  std::unique_ptr<Mission> mission;
  Agent* speaker = nullptr;
  Mission* previousMission = nullptr;
  MissionPlayers* previousPlayers = nullptr;
  MissionMessageSink previousSink = nullptr;
};

void BM_AgentSoundBroadcast(benchmark::State& state) {
  const auto listeners = static_cast<int32_t>(state.range(0));
  SoundBenchWorld world(listeners);
  for (auto _ : state) {
    world.speaker->playSound(true, 1, false);
  }
  benchmark::DoNotOptimize(gSoundBenchQueued);
  // With 0 listeners one item is counted per iteration, so that row gives the cost of a whole
  // playSound call instead of dividing by zero.
  state.SetItemsProcessed(state.iterations() * std::max(listeners, 1));
}
BENCHMARK(BM_AgentSoundBroadcast)->Arg(0)->Arg(64)->Arg(250);

// The floor: the same listeners' readiness and squared distances, nothing
// built or queued.
void BM_ListenerDistancesOnly(benchmark::State& state) {
  const auto listeners = static_cast<int32_t>(state.range(0));
  SoundBenchWorld world(listeners);
  const Vector3 at{100.0f, 100.0f, 0.0f};
  for (auto _ : state) {
    int32_t heard = 0;
    // Fetched inside the timed loop, so the lookup is part of the measured floor.
    MissionPlayers* players = missionPlayers();
    for (int32_t slot = 1; slot < players->slotCount(); ++slot) {
      if (!players->isActive(slot) || !players->isReady(slot)) continue;
      const Vector3 gap = players->viewPosition(slot).subtract(at);
      // Compares squares, 900 being 30 times 30, and so needs no square root.
      if (gap.dot(gap) <= 900.0f) ++heard;
    }
    benchmark::DoNotOptimize(heard);
  }
  state.SetItemsProcessed(state.iterations() * std::max(listeners, 1));
}
BENCHMARK(BM_ListenerDistancesOnly)->Arg(0)->Arg(64)->Arg(250);

// The type is merged into the flags word, and one damage value serves both swing and thrust.
ItemKind soundBenchKind(uint64_t type, uint64_t flags, int32_t damage, int32_t maxAmmo, int32_t hitPoints) {
  ItemKind kind;
  kind.flags = type | flags;
  kind.swingDamageWord = damage;
  kind.thrustDamageWord = damage;
  kind.maxAmmo = maxAmmo;
  kind.hitPoints = hitPoints;
  kind.speedRating = 100;
  return kind;
}

void BM_ChooseWeapon1000Agents(benchmark::State& state) {
  constexpr int32_t kAgents = 1000;
  SoundBenchWorld world(0);
  std::vector<ItemKind> saved;
  // Swapping with an empty vector sets the present kinds aside and leaves an empty table. The push
  // order below then fixes the kind numbers: entry 0 is a filler, and entries 1 to 4 are what the
  // agents' item slots refer to.
  saved.swap(gItemKinds);
  gItemKinds.push_back(soundBenchKind(11, 0, 0, 0, 0));
  gItemKinds.push_back(soundBenchKind(2, item_kind_flag::kHeldInRightHand, 30, 0, 0));
  gItemKinds.push_back(soundBenchKind(8, item_kind_flag::kHeldInRightHand, 20, 0, 0));
  gItemKinds.push_back(soundBenchKind(5, 0, 0, 30, 0));
  gItemKinds.push_back(soundBenchKind(7, 0, 0, 0, 60));
  std::vector<Agent*> agents;
  // Starts at 1 because the world's speaker is the thousandth agent. The pointers are kept across
  // further allocations, so this relies on agents not moving in memory.
  for (int32_t k = 1; k < kAgents; ++k) agents.push_back(&world.mission->agent(world.mission->allocateAgent()));
  agents.push_back(world.speaker);
  for (size_t k = 0; k < agents.size(); ++k) {
    Agent& a = *agents[k];
    a.lifeState = Agent::kAlive;
    a.position.set(static_cast<float>(k % 100) * 3.0f, static_cast<float>(k / 100) * 3.0f, 0.0f);
    a.items[0].reset(1);
    a.items[1].reset(2);
    a.items[2].reset(3);
    a.items[3].reset(4);
    // Each agent targets the one seven places on, wrapping at the end: k = 995 gives (995 + 7) %
    // 1000 = 2. With 1000 agents nobody targets itself.
    a.ai.scriptedTarget = agents[(k + 7) % agents.size()]->id;
  }
  for (auto _ : state) {
    for (Agent* a : agents) a->chooseWeapon();
  }
  state.SetItemsProcessed(state.iterations() * kAgents);
  gItemKinds.swap(saved);
}
BENCHMARK(BM_ChooseWeapon1000Agents);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::printRatio("sound broadcast vs distances, 64 listeners",
                            reporter.ratio("BM_AgentSoundBroadcast/64", "BM_ListenerDistancesOnly/64"), 3);
  bench_support::printRatio("sound broadcast vs distances, 250 listeners",
                            reporter.ratio("BM_AgentSoundBroadcast/250", "BM_ListenerDistancesOnly/250"), 3);
  bench_support::printRatio("sound broadcast vs distances, 0 listeners",
                            reporter.ratio("BM_AgentSoundBroadcast/0", "BM_ListenerDistancesOnly/0"), 3);
  // Compares the cost per listener, not per call, so a broadcast that grows in step with its
  // listeners gives a ratio near 1.
  bench_support::printGrowthRatio(
      "sound growth ratio", reporter.itemRatio("BM_AgentSoundBroadcast/250", "BM_AgentSoundBroadcast/64"), 1.5);
  const double perAgent = reporter.nsPerItem("BM_ChooseWeapon1000Agents");
  // A command-line filter can leave this benchmark out, so the line is printed only for a positive
  // time.
  if (perAgent > 0.0) std::printf("chooseWeapon: %.1f ns per agent\n", perAgent);
  benchmark::Shutdown();
  return 0;
}
