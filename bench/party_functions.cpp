// The party functions at the sizes a campaign reaches: 10,000 parties created
// from a template on a generated map and removed again (a removal visits
// every party for references to it, so the round grows with the square of
// the count; the table shows parties per second), and
// the group copy that a party's speed is computed from
// (Game::copyGroupTroopsInto) of a 32-stack party with 8 attached parties
// (4 stacks each, two of them troops of the root's stacks; heroes among the
// root's stacks, not in front) against a plain copy of the same stacks into
// one array: the group found the same way, the stacks copied without
// merging. At the end the program prints the ratio group copy / plain copy
// (aim 3 or less). BM_PlainStackCopy, the stacks copied from parties already
// at hand, shows the cost of finding the group.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "campaign/campaign_map.h"
#include "campaign/game.h"
#include "campaign/map_mesh.h"
#include "grid_map.h"
#include "module/party_template.h"
#include "module/troop.h"
#include "times_reporter.h"

namespace {

constexpr int kMapWidth = 100;
constexpr int kMapHeight = 100;
constexpr int kCreatedParties = 10000;
constexpr int kTroops = 64;
constexpr int kRootStacks = 32;
constexpr int kAttachedParties = 8;
constexpr int kAttachedStacks = 4;

int landAt(int, int) { return 2; }

std::unique_ptr<Game> newGame() {
  auto game = std::make_unique<Game>();
  gGame = game.get();
  game->troops.resize(kTroops);
  for (int t = 0; t < kTroops; ++t) {
    game->troops[static_cast<size_t>(t)].hitPoints = 50.0f;
    if (t % 8 == 0) game->troops[static_cast<size_t>(t)].flags = troop_flag::kHero;
  }
  gPartyTemplates.assign(2, PartyTemplate{});
  gPartyTemplates[1].id = "pt_band";
  gPartyTemplates[1].name = "Band";
  gPartyTemplates[1].stacks[0] = PartyTemplateStack{3, 5, 15, 0};
  gPartyTemplates[1].stacks[1] = PartyTemplateStack{5, 1, 4, 0};
  return game;
}

void BM_CreateAndRemoveParties(benchmark::State& state) {
  gCampaignMap.release();
  gCampaignMap.mesh = bench_support::makeGridMap(kMapWidth, kMapHeight, landAt);
  gCampaignMapSetUp = false;
  setupMapCollision();
  auto game = newGame();
  std::vector<int32_t> ids(kCreatedParties);
  const auto createAndRemove = [&] {
    for (int i = 0; i < kCreatedParties; ++i) {
      const Vector2 point{0.5f + static_cast<float>(i % 99), 0.5f + static_cast<float>((i / 99) % 99)};
      ids[static_cast<size_t>(i)] = game->createParty(point, 1);
    }
    for (int32_t id : ids) game->removeParty(id);
    game->purgeRemovedParties();
  };
  // The pool's pages are built once (some 200 MB of party records); the
  // measured rounds reuse their slots as a running campaign does.
  createAndRemove();
  for (auto _ : state) createAndRemove();
  state.SetItemsProcessed(state.iterations() * kCreatedParties);
  gGame = nullptr;
  game.reset();
  gPartyTemplates.clear();
  gCampaignMap.release();
}
BENCHMARK(BM_CreateAndRemoveParties)->Unit(benchmark::kMillisecond);

// The root party (32 stacks: 30 members, heroes among them, and 2 prisoner
// stacks) with 8 attached parties, and the party the group is copied into.
struct CopyGroup {
  std::unique_ptr<Game> game = newGame();
  int32_t root = -1;
  int32_t target = -1;
  std::vector<const Party*> members;

  CopyGroup() {
    root = newParty();
    Party& r = *game->party(root);
    for (int s = 0; s < kRootStacks; ++s) {
      const uint32_t flags = s >= kRootStacks - 2 ? PartyStack::kPrisoner : 0;
      r.addTroops(s, 10 + s, flags, s % 3, true);
    }
    for (int k = 0; k < kAttachedParties; ++k) {
      const int32_t id = newParty();
      Party& p = *game->party(id);
      for (int s = 0; s < kAttachedStacks; ++s) {
        // Two stacks of troops the root has, two of its own.
        const int troop = s < 2 ? 1 + k * 3 + s : kRootStacks + k * 2 + (s - 2);
        p.addTroops(troop, 5, 0, 1, true);
      }
      game->attachParty(id, root);
    }
    target = newParty();
    int32_t group[128];
    const int32_t n = game->collectPartyGroup(root, group, 128);
    for (int32_t i = 0; i < n; ++i) members.push_back(game->party(group[i]));
  }
  ~CopyGroup() {
    gGame = nullptr;
    gPartyTemplates.clear();
  }
  int32_t newParty() {
    const int32_t id = game->parties.allocate();
    game->party(id)->reset();
    return id;
  }
};

void BM_CopyGroupTroops(benchmark::State& state) {
  CopyGroup g;
  for (auto _ : state) {
    g.game->copyGroupTroopsInto(g.root, g.target);
    benchmark::DoNotOptimize(g.game->party(g.target)->stackCount);
  }
}
BENCHMARK(BM_CopyGroupTroops)->Unit(benchmark::kNanosecond);

// The plain copy of the same stacks: the group found as the group copy finds
// it (its ids, then each party), its stacks copied one after the other
// without merging.
void BM_PlainGroupCopy(benchmark::State& state) {
  CopyGroup g;
  std::vector<PartyStack> out(kRootStacks + kAttachedParties * kAttachedStacks);
  for (auto _ : state) {
    int32_t group[128];
    const int32_t n = g.game->collectPartyGroup(g.root, group, 128);
    PartyStack* next = out.data();
    for (int32_t k = 0; k < n; ++k) {
      const Party* p = g.game->party(group[k]);
      next = std::copy_n(p->stacks.data(), p->stackCount.get(), next);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainGroupCopy)->Unit(benchmark::kNanosecond);

// The stacks alone, the parties already at hand (for scale).
void BM_PlainStackCopy(benchmark::State& state) {
  CopyGroup g;
  std::vector<PartyStack> out(kRootStacks + kAttachedParties * kAttachedStacks);
  for (auto _ : state) {
    PartyStack* next = out.data();
    for (const Party* p : g.members) next = std::copy_n(p->stacks.data(), p->stackCount.get(), next);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainStackCopy)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::printRatio("group troop copy vs plain group stack copy",
                            reporter.ratio("BM_CopyGroupTroops", "BM_PlainGroupCopy"), 3);
  benchmark::Shutdown();
  return 0;
}
