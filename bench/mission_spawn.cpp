// Spawning and removing 100, 300 and 1000 agents on the flat test scene with
// 0 and 64 ready players (ns per spawn, bytes queued per spawn, and the
// growth of the per-spawn cost from 100 to 1000 agents); a missile's flight
// precomputation against the same 500-step arithmetic written plainly; the
// resident bytes of 1000 missiles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "campaign/game.h"
#include "mission/mission.h"
#include "mission/test_seam.h"
#include "module/item_kind.h"
#include "module/mission_template.h"
#include "module/troop.h"
#include "net/network_services.h"
#include "net/test_players.h"
#include "settings/config.h"
#include "times_reporter.h"

namespace {

// Used both for the benchmark arguments and for the player limit, so the two stay in step.
constexpr int32_t kSpawnBenchPlayers = 64;

// A module of one troop and one sword, a game, a flat scene and the
// players' slots.
struct SpawnBenchWorld {
  explicit SpawnBenchWorld(int32_t players) {
    std::vector<MissionTemplate>(1).swap(gMissionTemplates);
    // savedItems starts empty, so the swap stores the previous kinds and leaves an empty table to
    // fill. The destructor swaps them back.
    savedItems.swap(gItemKinds);
    // Entry 0 keeps its defaults. The sword is entry 1, the number that the troop's equipment and
    // the missiles pass to ItemSlot.
    gItemKinds.resize(2);
    gItemKinds[1].flags = 2;
    // The same limit of 66 applies whether 0 or 64 players connect, so the rows differ in
    // connected players and not in this setting.
    iNumPlayersLimit = kSpawnBenchPlayers + 2;
    previousGame = gGame;
    game = std::make_unique<Game>();
    gGame = game.get();
    Troop t;
    t.flags = troop_flag::kHero | troop_flag::kAutoEquipOff;
    t.hitPoints = 40.0f;
    t.equipment[0] = ItemSlot(1);
    // The single troop gets number 0, the one runSpawnBench spawns.
    game->troops.assign(1, t);
    previousMission = gMission;
    mission = std::make_unique<Mission>();
    gMission = mission.get();
    setUpFlatTestScene(0);
    // Clears the slots before connecting, so a world with 0 players does not inherit those of an
    // earlier run.
    gNetServer.resetPlayers();
    if (players > 0) connectTestPlayers(players);
    // drainQueuedBytes walks slots 1 to playerCount, so this must match the number of players
    // connected above.
    playerCount = players;
  }
  ~SpawnBenchWorld() {
    // Each global is pointed back before the object it referred to is destroyed, the mission first
    // and then the game. The item kinds are swapped back after both are gone.
    gMission = previousMission;
    mission.reset();
    gGame = previousGame;
    game.reset();
    gItemKinds.swap(savedItems);
    resetNetworkState();
  }
  SpawnBenchWorld(const SpawnBenchWorld&) = delete;
  SpawnBenchWorld& operator=(const SpawnBenchWorld&) = delete;

  // The payload bytes queued for the players; the queues are emptied.
  int64_t drainQueuedBytes() {
    int64_t bytes = 0;
    for (int32_t slot = 1; slot <= playerCount; ++slot) {
      auto& queue = gNetServer.players[static_cast<size_t>(slot)].outgoingMessages;
      // Rounds each message up to whole bytes: 13 bits give (13 + 7) / 8 = 2.
      for (const NetMessage& m : queue) bytes += (m.bitLength + 7) / 8;
      // Without the clear, the messages would pile up over the iterations and be counted again by
      // the next drain.
      queue.clear();
    }
    return bytes;
  }

  std::vector<ItemKind> savedItems;
  std::unique_ptr<Game> game;
  std::unique_ptr<Mission> mission;
  Game* previousGame = nullptr;
  Mission* previousMission = nullptr;
  int32_t playerCount = 0;
};

// Spawns the agents, then removes them; with timedRemoval false the
// removal is left out of the time.
void runSpawnBench(benchmark::State& state, bool timedRemoval) {
  const auto agents = static_cast<int32_t>(state.range(0));
  const auto players = static_cast<int32_t>(state.range(1));
  SpawnBenchWorld world(players);
  std::vector<int32_t> ids(static_cast<size_t>(agents));
  const auto spawnAll = [&] {
    for (int32_t k = 0; k < agents; ++k) {
      Position at = gIdentityFrame;
      at.o.set(10.0f + static_cast<float>(k % 100) * 3.0f, 10.0f + static_cast<float>(k / 100) * 3.0f, 0.0f);
      // The position is not an argument of spawnTroopAgent; the scene frame is set anew before
      // each spawn. The grid has 100 agents to a row, so k = 999 stands at (307, 37).
      gGame->setSceneFrame(at);
      ids[static_cast<size_t>(k)] = world.mission->spawnTroopAgent(0);
    }
  };
  // One untimed round first: the pools, the players' queues and the
  // replication table reach their size once, as in a running server, so a
  // row of one slow iteration does not time the first touch of their memory.
  spawnAll();
  for (const int32_t id : ids) world.mission->removeAgent(id);
  // The result is dropped on purpose: messages of the warm-up round must not enter the average.
  world.drainQueuedBytes();
  int64_t bytes = 0;
  for (auto _ : state) {
    spawnAll();
    // Exactly one of the two pauses runs per iteration, matched by the single ResumeTiming below.
    // With timedRemoval false it covers removal and draining; with true, draining alone.
    if (!timedRemoval) state.PauseTiming();
    for (const int32_t id : ids) world.mission->removeAgent(id);
    if (timedRemoval) state.PauseTiming();
    // Drained after the removal, so the total also holds whatever the removals queued, in both
    // modes.
    bytes += world.drainQueuedBytes();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * agents);
  // A sum over all the players, not a figure per player. The lower bound of 1 keeps the divisor
  // from being zero.
  state.counters["bytes_per_spawn"] =
      static_cast<double>(bytes) / static_cast<double>(std::max<int64_t>(1, state.iterations() * agents));
}

void BM_Spawn(benchmark::State& state) { runSpawnBench(state, false); }
void BM_SpawnAndRemove(benchmark::State& state) { runSpawnBench(state, true); }

void spawnBenchArgs(benchmark::internal::Benchmark* b) {
  for (const int64_t players : {0, kSpawnBenchPlayers}) {
    // The order is agents, then players, which runSpawnBench reads as range(0) and range(1). It
    // also forms the row names that main looks up, such as BM_Spawn/1000/64.
    for (const int64_t agents : {100, 300, 1000}) b->Args({agents, players});
  }
}
BENCHMARK(BM_Spawn)->Apply(spawnBenchArgs);
BENCHMARK(BM_SpawnAndRemove)->Apply(spawnBenchArgs);

void BM_MissileInit(benchmark::State& state) {
  Missile missile;
  missile.position = PaddedVector3{{0.0f, 0.0f, 1.5f}, 0.0f};
  missile.startPosition = missile.position;
  missile.direction = PaddedVector3{{0.0f, 0.8f, 0.6f}, 0.0f};
  missile.speed = 45.0f;
  // Agrees with the direction and speed above: 0.8 * 45 = 36 and 0.6 * 45 = 27.
  missile.velocity = PaddedVector3{{0.0f, 36.0f, 27.0f}, 0.0f};
  for (auto _ : state) {
    missile.init();
    benchmark::DoNotOptimize(missile.trajectory.data());
  }
}
BENCHMARK(BM_MissileInit);

// The same two points, 500 steps, written plainly.
void BM_PlainFlight(benchmark::State& state) {
  // Four floats per point, of which the loop writes the first three; the fourth stays 0.
  std::vector<float> out(Missile::kTrajectoryPoints * 4);
  const float friction = fAirFrictionArrow;
  for (auto _ : state) {
    float p[3] = {0.0f, 0.0f, 1.5f};
    float pd[3] = {0.0f, 0.8f, 0.6f};
    float ps = 45.0f;
    float q[3] = {0.0f, 0.0f, 1.5f};
    float qd[3] = {0.0f, 0.8f, 0.6f};
    float qs = 45.0f;
    for (int32_t k = 1; k <= Missile::kTrajectoryPoints; ++k) {
      // In the first step vp is (0, 36, 26.804), which moves p from (0, 0, 1.5) to about (0, 0.72,
      // 2.036). The positions advance before the drag is applied.
      float vp[3] = {pd[0] * ps, pd[1] * ps, pd[2] * ps - 0.196f};
      float vq[3] = {qd[0] * qs, qd[1] * qs, qd[2] * qs - 0.196f};
      for (int32_t i = 0; i < 3; ++i) {
        p[i] += vp[i] * 0.02f;
        q[i] += vq[i] * 0.02f;
      }
      float* o = &out[static_cast<size_t>(k - 1) * 4];
      for (int32_t i = 0; i < 3; ++i) {
        // Up to step 24 the output blends the two points with weights that sum to 1: at k = 10 it
        // is 0.4 p + 0.6 q. From step 25 on it is p alone. Both points start equal and take the
        // same steps, so the blend adds work but hardly changes the result.
        o[i] = k < 25 ? (static_cast<float>(k) * p[i] + static_cast<float>(25 - k) * q[i]) * 0.04f : p[i];
      }
      // The tuples hold pointers, so the loop updates the direction and speed of both points in
      // place for the next step.
      for (auto [v, d, s] : {std::tuple<float*, float*, float*>{vp, pd, &ps}, {vq, qd, &qs}}) {
        const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        *s = len - len * len * friction * 0.02f;
        // When the speed has dropped to almost nothing the old direction is kept, which also
        // avoids dividing by a length near zero.
        if (*s > 1e-5f && len > 1e-10f) {
          for (int32_t i = 0; i < 3; ++i) d[i] = v[i] / len;
        }
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PlainFlight);

int64_t spawnBenchStatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Including the colon in the comparison keeps a longer field name from matching. stoll skips
    // the blanks and stops at the unit, so "VmRSS:   1234 kB" gives 1234 * 1024 = 1263616.
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// The resident bytes 1000 launched missiles add.
int64_t missilesResidentBytes() {
  SpawnBenchWorld world(0);
  // Read after the world is built, so its own memory is not charged to the missiles.
  const int64_t before = spawnBenchStatusBytes("VmRSS");
  for (int32_t k = 0; k < 1000; ++k) {
    world.mission->addMissile(Vector3{100.0f, 100.0f, 1.5f}, Vector3{0.0f, 1.0f, 0.0f}, ItemSlot(1), ItemSlot(),
                              -1, 40.0f, 0.0f);
  }
  // Evaluated before the world's destructor runs, while the missiles still exist.
  return spawnBenchStatusBytes("VmRSS") - before;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Measured before the benchmarks, since memory they had freed could be reused by the missiles
  // and hide part of the growth.
  const int64_t missileBytes = missilesResidentBytes();
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::printGrowthRatio("spawn growth ratio", reporter.itemRatio("BM_Spawn/1000/0", "BM_Spawn/100/0"),
                                  1.5);
  bench_support::printGrowthRatio("spawn growth ratio, 64 players",
                                  reporter.itemRatio("BM_Spawn/1000/64", "BM_Spawn/100/64"), 1.5);
  bench_support::printGrowthRatio("spawn and remove growth ratio",
                                  reporter.itemRatio("BM_SpawnAndRemove/1000/0", "BM_SpawnAndRemove/100/0"), 1.5);
  for (const char* name : {"BM_Spawn/1000/0", "BM_Spawn/1000/64"}) {
    const double perSpawn = reporter.nsPerItem(name);
    if (perSpawn > 0.0) std::printf("%s: %.0f ns per spawn\n", name, perSpawn);
  }
  bench_support::printRatio("missile init vs plain flight", reporter.ratio("BM_MissileInit", "BM_PlainFlight"), 1.5);
  std::printf("resident bytes of 1000 missiles: %lld\n", static_cast<long long>(missileBytes));
  benchmark::Shutdown();
  return 0;
}
