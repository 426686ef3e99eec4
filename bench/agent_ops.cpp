// Agent operations in the loops module scripts run over every agent each
// frame: a try_for_agents loop over 250 and 1,000 agents spawned on the flat
// test scene, whose body tests that the agent is alive, reads its health,
// its position into a register, its damage factor and the number of enemies
// chasing it, against the same loop with as many plain assignments. At the end the program prints the time
// per statement against the assignment (aim 3) and the growth of the
// per-agent cost from 250 to 1,000 agents (aim 1.3: linear). The mission
// holds at most 1,024 agents, so the growth is measured up to 1,000.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/position.h"
#include "campaign/game.h"
#include "core/operation_families.h"
#include "mission/mission.h"
#include "mission/test_seam.h"
#include "module/item_kind.h"
#include "module/mission_template.h"
#include "module/troop.h"
#include "script/opcodes.h"
#include "script/operation.h"
#include "script/registers.h"
#include "script/statement_block.h"
#include "script_bench_support.h"
#include "times_reporter.h"

namespace {

using bench_support::blockFromText;
using bench_support::statement;

constexpr double kAgentOpsStatementAim = 3.0;
constexpr double kAgentOpsGrowthAim = 1.3;

// A module of one troop, a game and the flat scene with the agents spawned
// in rows on it, every second one on the other team.
struct AgentOpsWorld {
  explicit AgentOpsWorld(int32_t agents) {
    std::vector<MissionTemplate>(1).swap(gMissionTemplates);
    savedItems.swap(gItemKinds);
    gItemKinds.resize(1);
    previousGame = gGame;
    game = std::make_unique<Game>();
    gGame = game.get();
    Troop t;
    t.flags = troop_flag::kHero | troop_flag::kAutoEquipOff;
    t.hitPoints = 40.0f;
    game->troops.assign(1, t);
    previousMission = gMission;
    mission = std::make_unique<Mission>();
    gMission = mission.get();
    setUpFlatTestScene(0);
    for (int32_t k = 0; k < agents; ++k) {
      Position at = gIdentityFrame;
      at.o.set(10.0f + static_cast<float>(k % 100) * 3.0f, 10.0f + static_cast<float>(k / 100) * 3.0f, 0.0f);
      gGame->setSceneFrame(at);
      const int32_t id = mission->spawnTroopAgent(0);
      if (id < 0) break;
      mission->agent(id).setTeam(k % 2);
      ++spawned;
    }
  }
  ~AgentOpsWorld() {
    gMission = previousMission;
    mission.reset();
    gGame = previousGame;
    game.reset();
    gItemKinds.swap(savedItems);
    gMissionTemplates.clear();
  }
  AgentOpsWorld(const AgentOpsWorld&) = delete;
  AgentOpsWorld& operator=(const AgentOpsWorld&) = delete;

  std::vector<ItemKind> savedItems;
  std::unique_ptr<Game> game;
  std::unique_ptr<Mission> mission;
  Game* previousGame = nullptr;
  Mission* previousMission = nullptr;
  int32_t spawned = 0;
};

std::string agentOpsRegister(int32_t k) { return std::to_string(makeOperand(kTagRegister, k)); }

// try_for_agents over register 1 with five statements on the agent.
StatementBlock agentLoopBlock(bool agentRows) {
  const std::string agent = agentOpsRegister(1);
  std::string text = "7" + statement(op::try_for_agents, {agent});
  if (agentRows) {
    text += statement(op::agent_is_alive, {agent});
    text += statement(op::store_agent_health, {agentOpsRegister(4), agent});
    text += statement(op::agent_get_position, {"1", agent});
    text += statement(op::agent_get_damage_factor, {agentOpsRegister(2), agent});
    text += statement(op::agent_count_enemies_targeting, {agentOpsRegister(3), agent});
  } else {
    for (int32_t k = 2; k <= 6; ++k) text += statement(op::assign, {agentOpsRegister(k), agent});
  }
  text += statement(op::try_end, {});
  return blockFromText(text, agentRows ? "Agent Rows" : "Assignments");
}

void runAgentLoop(benchmark::State& state, bool agentRows) {
  AgentOpsWorld world(static_cast<int32_t>(state.range(0)));
  if (world.spawned != state.range(0)) {
    state.SkipWithError("agents not spawned");
    return;
  }
  StatementBlock block = agentLoopBlock(agentRows);
  for (auto _ : state) block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
  if (agentRows && gRegisters[2] != 100) state.SkipWithError("wrong damage factor");
  state.SetItemsProcessed(state.iterations() * world.spawned);
}

void BM_AgentRowsLoop(benchmark::State& state) { runAgentLoop(state, true); }
void BM_AssignLoop(benchmark::State& state) { runAgentLoop(state, false); }

BENCHMARK(BM_AssignLoop)->Arg(250)->Arg(1000);
BENCHMARK(BM_AgentRowsLoop)->Arg(250)->Arg(1000);

}  // namespace

int main(int argc, char** argv) {
  bench_support::pinToStartingProcessor();
  installOperationFamilies();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  bench_support::printRatio("agent rows vs assign per statement in try_for_agents, 1,000 agents",
                            reporter.ratio("BM_AgentRowsLoop/1000", "BM_AssignLoop/1000"), kAgentOpsStatementAim);
  bench_support::printGrowthRatio("agent rows per agent, 1,000 over 250 agents",
                                  reporter.itemRatio("BM_AgentRowsLoop/1000", "BM_AgentRowsLoop/250"),
                                  kAgentOpsGrowthAim);
  return 0;
}
