// Party troop stacks from scripts against the game's own routines.
//
// 1. Operation pairs 1610/1615 (add five footmen to a party, take them away
//    again) in a script loop of 1,000,000 iterations (try_for_range) against
//    the same pair of direct Game::addTroopsToParty and removeTroopsFromParty
//    calls in a loop of 1,000,000: the rows add only the loop step, their
//    operand reads and id checks (ratio, aim 1.3).
// 2. Operation 1697 with a count of 1,000 on a group of 20 parties (one
//    host, 19 attached) of 500 soldiers each, against 1,000 draws over a
//    flat array of the same 10,000 soldiers (ratio, aim 3). The troops are
//    so tough that hardly anyone falls, so each run walks the same group.
// 3. The growth of 2 with twice the soldiers per party (stacks of the same
//    size, so twice the stacks): linear, aim 2.2 or less.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "base/random.h"
#include "campaign/game.h"
#include "campaign/party.h"
#include "core/operation_families.h"
#include "platform/process.h"
#include "script/opcodes.h"
#include "script/operation.h"
#include "script/registers.h"
#include "script/statement_block.h"
#include "times_reporter.h"

namespace {

constexpr int32_t kBenchTroop = 2;
constexpr int32_t kGroupParties = 20;
constexpr int32_t kStackSize = 100;
constexpr int32_t kCasualtyAttempts = 1000;
constexpr int64_t kPairLoops = 1000000;

struct StackWorld {
  StackWorld() {
    game.troops.resize(4);
    // Level 100000: a soldier falls only on a draw of 0 (3 / 75015 x 15817
    // is below 1), so the group stays as it is from run to run.
    for (Troop& t : game.troops) t.level = 100000;
    gGame = &game;
    installOperationFamilies();
    main = newParty();
    game.mainPartyId = main;
    target = newParty();
  }
  int32_t newParty() {
    const int32_t id = game.parties.allocate();
    game.party(id)->reset();
    return id;
  }
  // A host with kGroupParties - 1 attached parties, each of stacks x 100
  // soldiers of distinct troop kinds (one per stack).
  int32_t makeGroup(int32_t stacks) {
    if (game.numTroops() < stacks + 4) game.troops.resize(static_cast<size_t>(stacks + 4));
    for (Troop& t : game.troops) t.level = 100000;
    const int32_t host = newParty();
    for (int32_t k = 0; k < kGroupParties; ++k) {
      const int32_t id = k == 0 ? host : newParty();
      for (int32_t s = 0; s < stacks; ++s) game.party(id)->addTroops(4 + s, kStackSize, 0, 0, true);
      if (k > 0) game.attachParty(id, host);
    }
    return host;
  }
  Game game;
  int32_t main = -1;
  int32_t target = -1;
};

StackWorld& world() {
  static StackWorld w;
  return w;
}

void BM_AddRemovePairRows(benchmark::State& state) {
  StackWorld& w = world();
  StatementBlock block;
  block.append(static_cast<uint32_t>(op::try_for_range), {makeOperand(kTagLocal, 0), 0, kPairLoops});
  block.append(static_cast<uint32_t>(op::party_add_members), {w.target, kBenchTroop, 5});
  block.append(static_cast<uint32_t>(op::party_remove_members), {w.target, kBenchTroop, 5});
  block.append(static_cast<uint32_t>(op::try_end), {});
  for (auto _ : state) {
    gRegisters[0] = 0;
    block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
    benchmark::DoNotOptimize(gRegisters[0]);
  }
  if (gRegisters[0] != 5) state.SkipWithError("the pair did not take five away");
}
BENCHMARK(BM_AddRemovePairRows)->Unit(benchmark::kMillisecond);

void BM_AddRemovePairDirect(benchmark::State& state) {
  StackWorld& w = world();
  int32_t n = 0;
  for (auto _ : state) {
    for (int64_t i = 0; i < kPairLoops; ++i) {
      n = w.game.addTroopsToParty(w.target, kBenchTroop, 5, false);
      n += w.game.removeTroopsFromParty(w.target, kBenchTroop, 5, false, false);
      benchmark::DoNotOptimize(n);
    }
  }
  if (n != 10) state.SkipWithError("the direct pair did not move ten");
}
BENCHMARK(BM_AddRemovePairDirect)->Unit(benchmark::kMillisecond);

void casualtyRow(benchmark::State& state, int32_t stacks) {
  StackWorld& w = world();
  const int32_t host = w.makeGroup(stacks);
  StatementBlock block;
  const int64_t operands[] = {host, kCasualtyAttempts, w.target};
  block.append(static_cast<uint32_t>(op::party_inflict_group_casualties), operands, 3);
  int64_t locals[kLocalCount] = {};
  platform::cSrand(11);
  for (auto _ : state) benchmark::DoNotOptimize(block.operation(0).execute(locals, kEventIdNoTrigger, false));
}

void BM_CasualtiesRow(benchmark::State& state) { casualtyRow(state, 5); }
BENCHMARK(BM_CasualtiesRow)->Unit(benchmark::kMicrosecond);

void BM_CasualtiesRowTwiceTheSoldiers(benchmark::State& state) { casualtyRow(state, 10); }
BENCHMARK(BM_CasualtiesRowTwiceTheSoldiers)->Unit(benchmark::kMicrosecond);

// The least a casualty pass can do: per attempt a draw of the soldier, a
// look-up in a flat array, and the draw that decides whether he falls.
void BM_CasualtiesFlatArray(benchmark::State& state) {
  std::vector<int32_t> soldiers(static_cast<size_t>(kGroupParties * 5 * kStackSize));
  for (size_t i = 0; i < soldiers.size(); ++i) soldiers[i] = static_cast<int32_t>(i / kStackSize);
  const int32_t h = static_cast<int32_t>(soldiers.size());
  platform::cSrand(11);
  for (auto _ : state) {
    int32_t fell = 0;
    for (int32_t k = 0; k < kCasualtyAttempts; ++k) {
      const int32_t s = soldiers[static_cast<size_t>(randomInt(h))];
      if (randomUnitFloat() * 75015.0f < 3.0f) fell += s;
    }
    benchmark::DoNotOptimize(fell);
  }
}
BENCHMARK(BM_CasualtiesFlatArray)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::printRatio("1610/1615 pair vs direct add/remove calls",
                            reporter.ratio("BM_AddRemovePairRows", "BM_AddRemovePairDirect"), 1.3);
  bench_support::printRatio("1697 count 1000 on 20 x 500 soldiers vs flat array draws",
                            reporter.ratio("BM_CasualtiesRow", "BM_CasualtiesFlatArray"), 3);
  bench_support::printGrowthRatio("1697 with twice the soldiers",
                                  reporter.ratio("BM_CasualtiesRowTwiceTheSoldiers", "BM_CasualtiesRow"), 2.2);
  benchmark::Shutdown();
  return 0;
}
