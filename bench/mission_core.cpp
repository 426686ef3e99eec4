// The mission's core records on their hot paths: taking and freeing agents
// in the mission's paged pool against a plain vector free list, the agent
// grid's insert, move and query as the number of agents grows at a fixed
// density, and the resident memory of a mission by player limit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "mission/mission.h"
#include "settings/config.h"
#include "times_reporter.h"

namespace {

constexpr int32_t kBenchAgents = 1000;

void BM_MissionAgentAllocateRelease(benchmark::State& state) {
  auto mission = std::make_unique<Mission>();
  std::vector<int32_t> ids(kBenchAgents);
  for (auto _ : state) {
    for (int32_t k = 0; k < kBenchAgents; ++k) ids[static_cast<size_t>(k)] = mission->allocateAgent();
    for (int32_t k = 0; k < kBenchAgents; ++k) mission->releaseAgent(ids[static_cast<size_t>(k)]);
  }
  state.SetItemsProcessed(state.iterations() * kBenchAgents);
}
BENCHMARK(BM_MissionAgentAllocateRelease);

// The same work on agents kept in one vector with a vector of free indices.
void BM_VectorFreeListAllocateRelease(benchmark::State& state) {
  std::vector<Agent> agents(kBenchAgents);
  std::vector<int32_t> freeList;
  for (int32_t k = kBenchAgents - 1; k >= 0; --k) freeList.push_back(k);
  std::vector<int32_t> ids(kBenchAgents);
  for (auto _ : state) {
    for (int32_t k = 0; k < kBenchAgents; ++k) {
      const int32_t id = freeList.back();
      freeList.pop_back();
      agents[static_cast<size_t>(id)].state = PooledRecord::kUsed;
      agents[static_cast<size_t>(id)].initForSpawn();
      ids[static_cast<size_t>(k)] = id;
    }
    for (int32_t k = 0; k < kBenchAgents; ++k) {
      agents[static_cast<size_t>(ids[static_cast<size_t>(k)])].state = PooledRecord::kFree;
      freeList.push_back(ids[static_cast<size_t>(k)]);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBenchAgents);
}
BENCHMARK(BM_VectorFreeListAllocateRelease);

// Agents spread over a square whose area grows with their number (one agent
// per 9 square units); each step moves every agent a little and asks for its
// neighbours within 3 units, testing the true distance as every user does.
void BM_AgentGridMoveQuery(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const float side = 3.0f * std::sqrt(static_cast<float>(n));
  AgentGrid grid;
  std::vector<Vector3> positions;
  std::vector<AgentGridHandle> handles;
  uint32_t seed = 12345;
  const auto next = [&seed]() {
    seed = seed * 214013u + 2531011u;
    return static_cast<float>((seed >> 16) & 0x7FFF) / 32768.0f;
  };
  for (int32_t k = 0; k < n; ++k) {
    positions.push_back(Vector3{next() * side, next() * side, 0.0f});
    handles.push_back(grid.insert(k, positions.back()));
  }
  int64_t found = 0;
  float phase = 0.0f;
  for (auto _ : state) {
    phase += 0.1f;
    for (int32_t k = 0; k < n; ++k) {
      Vector3& p = positions[static_cast<size_t>(k)];
      p.x += 0.3f * std::sin(phase + static_cast<float>(k));
      p.y += 0.3f * std::cos(phase + static_cast<float>(k));
      grid.move(k, p, handles[static_cast<size_t>(k)]);
      AgentGridCursor cursor;
      for (int32_t a = grid.beginQuery(p, 3.0f, cursor); a != -1; a = grid.nextInQuery(cursor)) {
        if (positions[static_cast<size_t>(a)].subtract(p).lengthSquared() <= 9.0f) ++found;
      }
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AgentGridMoveQuery)->Arg(100)->Arg(300)->Arg(1000);

// A field of /proc/self/status in bytes; 0 when absent.
int64_t missionStatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// The resident bytes a new mission adds at a player limit.
int64_t missionResidentBytes(int32_t playerLimit) {
  const int32_t saved = iNumPlayersLimit;
  iNumPlayersLimit = playerLimit;
  const int64_t before = missionStatusBytes("VmRSS");
  auto mission = std::make_unique<Mission>();
  const int64_t after = missionStatusBytes("VmRSS");
  benchmark::DoNotOptimize(mission.get());
  mission.reset();
  iNumPlayersLimit = saved;
  return after - before;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const int64_t at250 = missionResidentBytes(250);
  const int64_t at1000 = missionResidentBytes(1000);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::printRatio("mission agent allocate+release vs vector free list",
                            reporter.itemRatio("BM_MissionAgentAllocateRelease", "BM_VectorFreeListAllocateRelease"),
                            2);
  bench_support::printGrowthRatio("grid",
                                  reporter.itemRatio("BM_AgentGridMoveQuery/1000", "BM_AgentGridMoveQuery/100"), 1.5);
  std::printf("mission resident bytes at 250 players: %lld\n", static_cast<long long>(at250));
  std::printf("mission resident bytes at 1000 players: %lld\n", static_cast<long long>(at1000));
  if (at250 > 0) {
    bench_support::printGrowthRatio("mission resident bytes 1000 vs 250 players",
                                    static_cast<double>(at1000) / static_cast<double>(at250), 4);
  }
  benchmark::Shutdown();
  return 0;
}
