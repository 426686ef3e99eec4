// The team strength rows (team 1, team 0, own side, other side, a team by
// number) run as one script block on a mission of 100 and 1000 agents
// spawned through the test seam, against a plain loop that counts the alive
// agents of each team and scales the allied sums the same way. The mission
// keeps its per-team alive counts, so the rows cost the same at any number
// of agents; the loop walks them all. (Agent ids stop at 1023, so a mission
// holds at most 1024 agents.)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/position.h"
#include "campaign/game.h"
#include "core/operation_families.h"
#include "mission/agent.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/test_seam.h"
#include "module/face.h"
#include "module/mission_template.h"
#include "module/skin.h"
#include "script/opcodes.h"
#include "script/operation.h"
#include "script/registers.h"
#include "script/statement_block.h"
#include "script_bench_support.h"
#include "settings/config.h"
#include "times_reporter.h"

namespace {

void dropStrengthBenchMessage(const MissionMessageFields&) {}

// A game and a mission on the flat test scene with the agents spread over
// four teams (0 and 2 against 1 and 3), the first one the player's.
struct StrengthBenchWorld {
  explicit StrengthBenchWorld(int32_t agents) {
    std::vector<MissionTemplate>(1).swap(gMissionTemplates);
    gFace.skins.assign(1, Skin());
    gFace.skins[0].scale = 1.0f;
    previousSink = setMissionMessageSink(dropStrengthBenchMessage);
    previousGame = gGame;
    game = std::make_unique<Game>();
    gGame = game.get();
    previousMission = gMission;
    mission = std::make_unique<Mission>();
    gMission = mission.get();
    setUpFlatTestScene(0);
    mission->teamInfo(0).relations = {1, -1, 1, -1, 0, 0, 0, 0};
    mission->teamInfo(1).relations = {-1, 1, -1, 1, 0, 0, 0, 0};
    mission->teamInfo(2).relations = {1, -1, 1, -1, 0, 0, 0, 0};
    mission->teamInfo(3).relations = {-1, 1, -1, 1, 0, 0, 0, 0};
    std::array<int32_t, Agent::kItemSlotCount> overrides;
    overrides.fill(-1);
    for (int32_t k = 0; k < agents; ++k) {
      Position frame = gIdentityFrame;
      frame.o.set(5.0f + static_cast<float>(k % 60) * 6.5f, 5.0f + static_cast<float>(k / 60) * 6.5f, 0.0f);
      ItemSlot horseOut;
      const int32_t id = mission->spawnAgent(frame, -1, k % 4, 0, k, 0, overrides, horseOut, ItemSlot(), -1);
      if (id < 0) break;
      if (mission->playerAgentId < 0) mission->playerAgentId = id;
    }
    mission->sideWords[0] = 5;
  }
  ~StrengthBenchWorld() {
    gMission = previousMission;
    mission.reset();
    gGame = previousGame;
    game.reset();
    setMissionMessageSink(previousSink);
  }
  StrengthBenchWorld(const StrengthBenchWorld&) = delete;
  StrengthBenchWorld& operator=(const StrengthBenchWorld&) = delete;

  std::unique_ptr<Game> game;
  std::unique_ptr<Mission> mission;
  Game* previousGame = nullptr;
  Mission* previousMission = nullptr;
  MissionMessageSink previousSink = nullptr;
};

StatementBlock strengthBlock() {
  const std::string r0 = std::to_string(makeOperand(kTagRegister, 0));
  const std::string r1 = std::to_string(makeOperand(kTagRegister, 1));
  const std::string r2 = std::to_string(makeOperand(kTagRegister, 2));
  const std::string r3 = std::to_string(makeOperand(kTagRegister, 3));
  const std::string r4 = std::to_string(makeOperand(kTagRegister, 4));
  std::string text = "5";
  text += bench_support::statement(op::store_strength_of_team_1, {r0});
  text += bench_support::statement(op::store_strength_of_team_0, {r1});
  text += bench_support::statement(op::store_strength_of_own_side, {r2});
  text += bench_support::statement(op::store_strength_of_other_side, {r3});
  text += bench_support::statement(op::store_strength_of_team, {r4, "2"});
  return bench_support::blockFromText(text, "team strength");
}

void BM_TeamStrengthRows(benchmark::State& state) {
  const auto agents = static_cast<int32_t>(state.range(0));
  StrengthBenchWorld world(agents);
  StatementBlock block = strengthBlock();
  for (auto _ : state) {
    block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
    benchmark::DoNotOptimize(gRegisters[4]);
  }
}
BENCHMARK(BM_TeamStrengthRows)->Arg(100)->Arg(1000);

// The same five values from one walk over the agents.
int32_t scaledFromCounts(const Mission& m, const std::array<int32_t, TeamInfo::kTeamCount>& alive, int32_t team) {
  int64_t n = 0;
  for (int32_t k = 0; k < TeamInfo::kTeamCount; ++k) {
    if (m.teamRelation(team, k) >= 1) n += alive[static_cast<size_t>(k)];
  }
  if (n == 0) return 0;
  const float scaled = static_cast<float>(n) / ((fBattleSize * 4.0f + 1.25f) * 1.0f);
  return std::max(1, static_cast<int32_t>(std::floor(scaled + 0.5f)));
}

void BM_TeamStrengthLoop(benchmark::State& state) {
  const auto agents = static_cast<int32_t>(state.range(0));
  StrengthBenchWorld world(agents);
  const Mission& m = *world.mission;
  for (auto _ : state) {
    std::array<int32_t, TeamInfo::kTeamCount> alive{};
    for (int32_t id = m.agents.firstUsed(); id < m.agents.usedEnd(); m.agents.nextUsed(id)) {
      const Agent& a = m.agent(id);
      if (a.isAlive() && a.teamNumber >= 0 && a.teamNumber < TeamInfo::kTeamCount) {
        ++alive[static_cast<size_t>(a.teamNumber)];
      }
    }
    gRegisters[0] = scaledFromCounts(m, alive, 1);
    gRegisters[1] = scaledFromCounts(m, alive, 0);
    gRegisters[2] = scaledFromCounts(m, alive, 1);
    gRegisters[3] = scaledFromCounts(m, alive, 0);
    gRegisters[4] = scaledFromCounts(m, alive, 2);
    benchmark::DoNotOptimize(gRegisters[4]);
  }
}
BENCHMARK(BM_TeamStrengthLoop)->Arg(100)->Arg(1000);

}  // namespace

int main(int argc, char** argv) {
  bench_support::pinToStartingProcessor();
  installOperationFamilies();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::printRatio("team strength rows vs a loop over 1000 agents",
                            reporter.ratio("BM_TeamStrengthRows/1000", "BM_TeamStrengthLoop/1000"), 2);
  bench_support::printGrowthRatio("team strength rows from 100 to 1000 agents",
                                  reporter.ratio("BM_TeamStrengthRows/1000", "BM_TeamStrengthRows/100"), 1.5);
  benchmark::Shutdown();
  return 0;
}
