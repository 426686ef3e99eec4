// The land search of the placement operations at its worst: operation 1628
// from the middle of a sea on a generated map of 100,000 faces (500 x 200
// unit quads, land only in the first column), radius 5, so that all 50,000
// tries fail; against a plain loop of the same findMapFace calls (the points
// of the search's 50,000 tries that lie within the radius), walked with the
// previous face as the hint as the search does. At the end the program
// prints the ratio search / plain loop (aim 1.3 or less): the search adds
// only its two random draws per try and the terrain test.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/position.h"
#include "base/random.h"
#include "campaign/campaign_map.h"
#include "campaign/game.h"
#include "campaign/map_mesh.h"
#include "core/operation_families.h"
#include "grid_map.h"
#include "platform/process.h"
#include "script/opcodes.h"
#include "script/operation.h"
#include "script/registers.h"
#include "script/statement_block.h"
#include "script/text_registers.h"
#include "times_reporter.h"

namespace {

constexpr int kSeaWidth = 500;
constexpr int kSeaHeight = 200;
constexpr int kSearchTries = 50000;
constexpr float kSearchRadius = 5.0f;
constexpr Vector2 kSeaCentre{250.5f, 100.5f};

int seaAt(int i, int) { return i == 0 ? 2 : 0; }

struct Sea {
  Sea() {
    gCampaignMap.release();
    gCampaignMap.mesh = bench_support::makeGridMap(kSeaWidth, kSeaHeight, seaAt);
    gCampaignMapSetUp = false;
    setupMapCollision();
    installOperationFamilies();
  }
};

Sea& sea() {
  static Sea s;
  return s;
}

void BM_LandSearchAtSea(benchmark::State& state) {
  sea();
  gPositionRegisters[2] = gIdentityFrame;
  gPositionRegisters[2].o = Vector3{kSeaCentre.x, kSeaCentre.y, 0.0f};
  StatementBlock block;
  const int64_t operands[] = {1, 2, static_cast<int64_t>(kSearchRadius)};
  block.append(static_cast<uint32_t>(op::map_get_land_position_around_position), operands, 3);
  int64_t locals[kLocalCount] = {};
  platform::cSrand(7);
  bool found = true;
  for (auto _ : state) {
    found = block.operation(0).execute(locals, kEventIdNoTrigger, false);
    benchmark::DoNotOptimize(found);
  }
  if (found) state.SkipWithError("the search found land at sea");
}
BENCHMARK(BM_LandSearchAtSea)->Unit(benchmark::kMillisecond);

void BM_PlainFaceLookups(benchmark::State& state) {
  sea();
  // The very points the search looks up: its 50,000 tries drawn from the
  // same seed, those within the radius kept (about 39,300; a draw outside
  // the circle costs the search no lookup). Points in a regular pattern (a
  // spiral) would let the processor predict the face tests' branches and
  // make the plain loop about twice as fast as over random points.
  std::vector<Vector2> points;
  points.reserve(kSearchTries);
  platform::cSrand(7);
  for (int k = 0; k < kSearchTries; ++k) {
    const float dx = (2.0f * randomUnitFloat() - 1.0f) * kSearchRadius;
    const float dy = (2.0f * randomUnitFloat() - 1.0f) * kSearchRadius;
    if (dx * dx + dy * dy > kSearchRadius * kSearchRadius) continue;
    points.push_back({kSeaCentre.x + dx, kSeaCentre.y + dy});
  }
  for (auto _ : state) {
    int32_t face = -1;
    int32_t water = 0;
    for (const Vector2& p : points) {
      face = findMapFace(p, face);
      water += face >= 0 ? 1 : 0;
    }
    benchmark::DoNotOptimize(water);
  }
}
BENCHMARK(BM_PlainFaceLookups)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::printRatio("1628 at sea vs plain findMapFace loop",
                            reporter.ratio("BM_LandSearchAtSea", "BM_PlainFaceLookups"), 1.3);
  benchmark::Shutdown();
  return 0;
}
