// 500 scene props moved by their script operation (propPosition to every
// ready player) with 50 and 250 ready players, against the floor of the same
// number of message copies into a preallocated vector: the cost per queued
// message, and how it grows with the players (it should not).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "campaign/game.h"
#include "core/operation_families.h"
#include "mission/mission.h"
#include "mission/test_seam.h"
#include "module/mission_template.h"
#include "module/scene_prop_kind.h"
#include "net/mission_messages.h"
#include "net/net_message.h"
#include "net/net_player.h"
#include "net/network_services.h"
#include "net/test_players.h"
#include "script/opcodes.h"
#include "script/statement_block.h"
#include "script/text_registers.h"
#include "settings/config.h"
#include "times_reporter.h"

namespace {

constexpr int32_t kPropBenchProps = 500;
// The position register the moves read.
constexpr int32_t kPropBenchRegister = 3;

// A flat scene with the props, the players connected and ready, and one
// block that moves every prop (not silent).
struct PropBenchWorld {
  explicit PropBenchWorld(int32_t players) {
    std::vector<MissionTemplate>(1).swap(gMissionTemplates);
    std::vector<ScenePropKind>(1).swap(gScenePropKinds);
    gScenePropKinds[0].id.assignCString("spr_bench_crate");
    iNumPlayersLimit = players + 1;
    gNetServer.resetPlayers();
    installOperationFamilies();
    previousGame = gGame;
    game = std::make_unique<Game>();
    gGame = game.get();
    previousMission = gMission;
    mission = std::make_unique<Mission>();
    gMission = mission.get();
    if (!setUpFlatTestScene(0) || !connectTestPlayers(players)) std::abort();
    for (int32_t k = 0; k < kPropBenchProps; ++k) {
      game->sceneFrame.frame.o.set(10.0f + static_cast<float>(k % 50) * 7.0f, 10.0f + static_cast<float>(k / 50) * 30.0f,
                                   0.0f);
      const int32_t id = mission->spawnPropAtSpawnPosition(0, 0);
      if (id < 0) std::abort();
      block.append(static_cast<uint32_t>(op::prop_instance_set_position), {id, kPropBenchRegister, 0});
    }
    gPositionRegisters[kPropBenchRegister] = gIdentityFrame;
    gPositionRegisters[kPropBenchRegister].o.set(120.0f, 130.0f, 1.5f);
    clearQueues();
  }
  ~PropBenchWorld() {
    gMission = previousMission;
    mission.reset();
    gGame = previousGame;
    game.reset();
    gNetServer.resetPlayers();
  }
  PropBenchWorld(const PropBenchWorld&) = delete;
  PropBenchWorld& operator=(const PropBenchWorld&) = delete;

  // The queues keep their capacity: after the first round a queued message
  // costs what a copy into a preallocated vector does, plus its share of
  // the operation and of the one message build.
  void clearQueues() {
    for (NetPlayer& p : gNetServer.players) p.outgoingMessages.clear();
  }

  StatementBlock block;
  std::unique_ptr<Game> game;
  std::unique_ptr<Mission> mission;
  Game* previousGame = nullptr;
  Mission* previousMission = nullptr;
};

void BM_PropMovesQueued(benchmark::State& state) {
  const auto players = static_cast<int32_t>(state.range(0));
  PropBenchWorld world(players);
  // One warm-up round gives the queues their capacity.
  world.block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    world.clearQueues();
    state.ResumeTiming();
    world.block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
  }
  if (gNetServer.players[1].outgoingMessages.size() != static_cast<size_t>(kPropBenchProps)) std::abort();
  state.SetItemsProcessed(state.iterations() * kPropBenchProps * players);
}
BENCHMARK(BM_PropMovesQueued)->Arg(50)->Arg(250)->Unit(benchmark::kMicrosecond);

// The floor: the same number of built messages copied into a preallocated
// vector, nothing built, looked up or decided.
void BM_PayloadCopyFloor(benchmark::State& state) {
  const auto players = static_cast<int32_t>(state.range(0));
  const size_t count = static_cast<size_t>(kPropBenchProps) * static_cast<size_t>(players);
  NetMessage source;
  source.kind = 46;
  source.bitLength = 113;
  std::vector<NetMessage> copies(count);
  for (auto _ : state) {
    for (size_t k = 0; k < count; ++k) copies[k] = source;
    benchmark::DoNotOptimize(copies.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}
BENCHMARK(BM_PayloadCopyFloor)->Arg(50)->Arg(250)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::printRatio("prop move per queued message vs a payload copy, 250 players",
                            reporter.itemRatio("BM_PropMovesQueued/250", "BM_PayloadCopyFloor/250"), 4);
  bench_support::printRatio("prop move per queued message vs a payload copy, 50 players",
                            reporter.itemRatio("BM_PropMovesQueued/50", "BM_PayloadCopyFloor/50"), 4);
  bench_support::printGrowthRatio("prop move per queued message, 250 vs 50 players",
                                  reporter.itemRatio("BM_PropMovesQueued/250", "BM_PropMovesQueued/50"), 1.5);
  // The floor's own growth: 125,000 messages (70 MB) no longer fit in the
  // caches that 25,000 do.
  bench_support::printGrowthRatio("payload copy floor per message, 250 vs 50 players",
                                  reporter.itemRatio("BM_PayloadCopyFloor/250", "BM_PayloadCopyFloor/50"), 1.5);
  benchmark::Shutdown();
  return 0;
}
