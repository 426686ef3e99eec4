// The seam's agent frames: two hostile, alarmed teams at a fixed density
// (one agent per 9 square units) on the flat scene, 100 frames of 0.1 s,
// as the number of agents grows; and one decision of every agent, whose
// nearest-enemies list walks the agent grid, against the same list built
// by a scan of the whole pool. The teams stand mixed, as in a melee; the
// lists are measured again with the teams in two blocks 10 units apart,
// where most agents' enemies lie beyond the walk's budget and the walk
// gives way to the scan. The ally pass of the line of fire (every agent
// shooting at its nearest enemy, teams in blocks) still walks the pool:
// its cost per shot grows with the agents. The decisions are measured
// twice: without sight (agents without a body, as the seam's Heartland
// skeleton has no head bone) and with rays: archers with a bow and arrows
// and a body whose skeleton has a head, so that the ranged states look for
// a shooting target, candidates tested by the sight ray until one is seen
// (mixed teams: in two blocks the nearest-enemies walk gives way to
// the scan, whose cost the block benchmarks above show).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "mission/mission.h"
#include "mission/test_seam.h"
#include "module/item_kind.h"
#include "module/mission_template.h"
#include "platform/process.h"
#include "scene/scene_object.h"
#include "scene/skeleton.h"
#include "scene/skeleton_instance.h"
#include "times_reporter.h"

namespace {

constexpr int32_t kFrameBenchFrames = 100;
constexpr float kFrameBenchSeconds = 0.1f;

// A new mission on the flat scene with n alarmed AI agents, half in each
// of two hostile teams: on a checkerboard 3 units apart, or in two blocks
// facing each other.
std::unique_ptr<Mission> frameBenchMission(int32_t n, bool blocks = false) {
  if (gMissionTemplates.empty()) std::vector<MissionTemplate>(1).swap(gMissionTemplates);
  gMission = nullptr;
  auto mission = std::make_unique<Mission>();
  gMission = mission.get();
  setUpFlatTestScene(0);
  mission->teams[0].relations = {1, -1};
  mission->teams[1].relations = {-1, 1};
  platform::cSrand(3);
  const auto perRow = static_cast<int32_t>(std::ceil(std::sqrt(static_cast<float>(n) / (blocks ? 2.0f : 1.0f))));
  for (int32_t k = 0; k < n; ++k) {
    const int32_t slot = blocks ? k / 2 : k;
    const int32_t column = slot % perRow;
    const int32_t row = slot / perRow;
    const int32_t team = blocks ? k % 2 : (column + row) % 2;
    Agent& a = mission->agent(mission->allocateAgent());
    a.lifeState = Agent::kAlive;
    a.controller = Agent::kAiController;
    a.setTeam(team);
    a.ai.stateFlags |= AgentAi::kAlarmed;
    float y = 50.0f + 3.0f * static_cast<float>(row);
    if (blocks && team == 1) y += 3.0f * static_cast<float>(perRow) + 10.0f;
    a.position.set(50.0f + 3.0f * static_cast<float>(column), y, 0.0f);
    a.placeOnGround(true);
  }
  return mission;
}

// Archers with bodies for the decisions with rays: item kinds 1 (a bow held
// in the right hand) and 2 (arrows), and a skeleton of ten bones standing
// upright, its head bone 9 at eye height.
struct SightedCrowd {
  std::unique_ptr<Mission> mission;
  std::unique_ptr<SkeletonModel> model;
  std::vector<std::unique_ptr<SceneObject>> bodies;
  ~SightedCrowd() {
    for (int32_t id = mission->agents.firstUsed(); id < mission->agents.usedEnd(); mission->agents.nextUsed(id)) {
      mission->agent(id).visual = nullptr;
    }
    gMission = nullptr;
  }
};

std::unique_ptr<SightedCrowd> sightedCrowd(int32_t n) {
  gItemKinds.clear();
  gItemKinds.emplace_back();
  ItemKind bow;
  bow.flags = 8 | item_kind_flag::kHeldInRightHand;
  bow.missileSpeed = 50;
  bow.speedRating = 100;
  bow.thrustDamageWord = 20;
  gItemKinds.push_back(std::move(bow));
  ItemKind arrows;
  arrows.flags = 5;
  arrows.maxAmmo = 30;
  gItemKinds.push_back(std::move(arrows));
  auto crowd = std::make_unique<SightedCrowd>();
  crowd->mission = frameBenchMission(n);
  crowd->model = std::make_unique<SkeletonModel>();
  crowd->model->bones.resize(10);
  for (SkeletonModelBone& bone : crowd->model->bones) {
    bone.parent = -1;
    bone.localFrame = gIdentityFrame;
    bone.localFrame.o = Vector3{0.0f, 0.0f, 1.6f};
  }
  Mission& m = *crowd->mission;
  for (int32_t id = m.agents.firstUsed(); id < m.agents.usedEnd(); m.agents.nextUsed(id)) {
    Agent& a = m.agent(id);
    auto body = std::make_unique<SceneObject>(nullptr, id);
    body->skeleton = new SkeletonInstance();
    body->skeleton->resetChannels();
    body->skeleton->setModel(crowd->model.get());
    body->skeleton->staticPose = true;
    a.visual = body.get();
    crowd->bodies.push_back(std::move(body));
    a.items[0].kindId = 1;
    a.items[1].kindId = 2;
    a.setWieldedSlot(0, 0);
    // Team 0 looks along +y, team 1 along -y.
    a.setYawDirect(a.teamNumber == 0 ? 0.0f : 3.14159265f);
    a.lookDirection = a.teamNumber == 0 ? Vector3{0.0f, 1.0f, 0.0f} : Vector3{0.0f, -1.0f, 0.0f};
    a.updateFrame();
  }
  return crowd;
}

void BM_MissionFrames(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<Mission> mission = frameBenchMission(n);
    state.ResumeTiming();
    for (int32_t f = 0; f < kFrameBenchFrames; ++f) runMissionTestFrame(kFrameBenchSeconds);
    state.PauseTiming();
    gMission = nullptr;
    mission.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n * kFrameBenchFrames);
}
BENCHMARK(BM_MissionFrames)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

// One decision of every agent.
void BM_ThinkAll(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  std::unique_ptr<Mission> mission = frameBenchMission(n);
  for (auto _ : state) {
    for (int32_t id = mission->agents.firstUsed(); id < mission->agents.usedEnd(); mission->agents.nextUsed(id)) {
      mission->agent(id).think();
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
  gMission = nullptr;
}
BENCHMARK(BM_ThinkAll)->Arg(100)->Arg(1000);

// One decision of every archer, with the sight rays of the shooting target.
void BM_ThinkAllRays(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  std::unique_ptr<SightedCrowd> crowd = sightedCrowd(n);
  Mission& m = *crowd->mission;
  for (auto _ : state) {
    for (int32_t id = m.agents.firstUsed(); id < m.agents.usedEnd(); m.agents.nextUsed(id)) m.agent(id).think();
  }
  state.SetItemsProcessed(state.iterations() * n);
  crowd.reset();
  gItemKinds.clear();
}
BENCHMARK(BM_ThinkAllRays)->Arg(100)->Arg(1000);

// The nearest-enemies lists of every agent by the grid walk and by the full
// scan that it replaces.
void BM_NearestEnemiesGrid(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  std::unique_ptr<Mission> mission = frameBenchMission(n);
  for (auto _ : state) {
    for (int32_t id = mission->agents.firstUsed(); id < mission->agents.usedEnd(); mission->agents.nextUsed(id)) {
      mission->agent(id).collectNearestEnemies();
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
  gMission = nullptr;
}
BENCHMARK(BM_NearestEnemiesGrid)->Arg(100)->Arg(1000);

void BM_NearestEnemiesScan(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  std::unique_ptr<Mission> mission = frameBenchMission(n);
  for (auto _ : state) {
    for (int32_t id = mission->agents.firstUsed(); id < mission->agents.usedEnd(); mission->agents.nextUsed(id)) {
      mission->agent(id).collectNearestEnemiesByScan();
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
  gMission = nullptr;
}
BENCHMARK(BM_NearestEnemiesScan)->Arg(100)->Arg(1000);

void BM_NearestEnemiesGridBlocks(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  std::unique_ptr<Mission> mission = frameBenchMission(n, true);
  for (auto _ : state) {
    for (int32_t id = mission->agents.firstUsed(); id < mission->agents.usedEnd(); mission->agents.nextUsed(id)) {
      mission->agent(id).collectNearestEnemies();
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
  gMission = nullptr;
}
BENCHMARK(BM_NearestEnemiesGridBlocks)->Arg(1000);

void BM_NearestEnemiesScanBlocks(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  std::unique_ptr<Mission> mission = frameBenchMission(n, true);
  for (auto _ : state) {
    for (int32_t id = mission->agents.firstUsed(); id < mission->agents.usedEnd(); mission->agents.nextUsed(id)) {
      mission->agent(id).collectNearestEnemiesByScan();
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
  gMission = nullptr;
}
BENCHMARK(BM_NearestEnemiesScanBlocks)->Arg(1000);

// The ally pass of every agent's shot at its nearest enemy, teams in two
// blocks: the front rows shoot clear, the rear rows over their own allies.
void BM_LineOfFireAllies(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  std::unique_ptr<Mission> mission = frameBenchMission(n, true);
  std::vector<std::pair<int32_t, int32_t>> shots;
  for (int32_t id = mission->agents.firstUsed(); id < mission->agents.usedEnd(); mission->agents.nextUsed(id)) {
    Agent& a = mission->agent(id);
    a.collectNearestEnemies();
    if (a.ai.nearestCount > 0) shots.emplace_back(id, a.ai.nearest[0].agent);
  }
  int32_t inTheWay = 0;
  for (auto _ : state) {
    for (const auto& [shooter, target] : shots) inTheWay += mission->agent(shooter).alliesInLineOfFire(target) == 2;
  }
  benchmark::DoNotOptimize(inTheWay);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(shots.size()));
  gMission = nullptr;
}
BENCHMARK(BM_LineOfFireAllies)->Arg(100)->Arg(1000);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::printGrowthRatio("frame", reporter.itemRatio("BM_MissionFrames/1000", "BM_MissionFrames/100"),
                                  1.5);
  bench_support::printRatio("nearest enemies scan vs grid at 1000 agents",
                            reporter.itemRatio("BM_NearestEnemiesScan/1000", "BM_NearestEnemiesGrid/1000"), 2);
  bench_support::printGrowthRatio(
      "nearest enemies grid", reporter.itemRatio("BM_NearestEnemiesGrid/1000", "BM_NearestEnemiesGrid/100"), 1.5);
  bench_support::printRatio(
      "nearest enemies scan vs grid at 1000 agents in two blocks",
      reporter.itemRatio("BM_NearestEnemiesScanBlocks/1000", "BM_NearestEnemiesGridBlocks/1000"), 1);
  bench_support::printGrowthRatio("think", reporter.itemRatio("BM_ThinkAll/1000", "BM_ThinkAll/100"), 1.5);
  bench_support::printGrowthRatio("think with rays",
                                  reporter.itemRatio("BM_ThinkAllRays/1000", "BM_ThinkAllRays/100"), 1.5);
  bench_support::printGrowthRatio(
      "line of fire allies", reporter.itemRatio("BM_LineOfFireAllies/1000", "BM_LineOfFireAllies/100"), 1.5);
  return 0;
}
