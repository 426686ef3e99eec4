// Counting and picking parties of a template over pools of 100, 1,000 and
// 10,000 parties (every fourth party of the template asked for):
// store_num_parties_of_template and store_random_party_of_template, each run
// as a one-statement block, against a plain C++ loop that counts the same
// template over the same pool. At the end the program prints, at 10,000
// parties, the ratio of each operation to the plain loop (aim 1.5) and each
// operation's growth t(10,000) / (100 x t(100)) (aim 1.5: linear).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "campaign/game.h"
#include "core/operation_families.h"
#include "script/opcodes.h"
#include "script/operation.h"
#include "script/registers.h"
#include "script/statement_block.h"
#include "script_bench_support.h"
#include "times_reporter.h"

namespace {

using bench_support::blockFromText;
using bench_support::statement;

constexpr int32_t kTemplateKinds = 4;
constexpr int32_t kAskedTemplate = 2;
constexpr double kTemplateQueryAim = 1.5;
constexpr double kTemplateGrowthAim = 1.5;

std::unique_ptr<Game> sQueryGame;
int64_t sQueryGameParties = -1;

// The game with n parties, template i % 4 for party i; built again only
// when the size changes.
Game& gameWithParties(int64_t n) {
  if (sQueryGameParties != n) {
    gGame = nullptr;
    sQueryGame = std::make_unique<Game>();
    for (int64_t i = 0; i < n; ++i) {
      const int32_t id = sQueryGame->parties.allocate();
      Party& p = *sQueryGame->party(id);
      p.reset();
      p.templateId = static_cast<int32_t>(i % kTemplateKinds);
    }
    sQueryGameParties = n;
  }
  gGame = sQueryGame.get();
  return *sQueryGame;
}

StatementBlock templateQueryBlock(int32_t opcode) {
  return blockFromText(
      "1" + statement(opcode, {std::to_string(makeOperand(kTagRegister, 1)), std::to_string(kAskedTemplate)}),
      "Template Query");
}

void BM_CountPartiesOfTemplate(benchmark::State& state) {
  gameWithParties(state.range(0));
  StatementBlock block = templateQueryBlock(op::store_num_parties_of_template);
  for (auto _ : state) block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
  if (gRegisters[1] != state.range(0) / kTemplateKinds) state.SkipWithError("wrong count");
}

void BM_RandomPartyOfTemplate(benchmark::State& state) {
  gameWithParties(state.range(0));
  StatementBlock block = templateQueryBlock(op::store_random_party_of_template);
  for (auto _ : state) block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
  if (gRegisters[1] % kTemplateKinds != kAskedTemplate) state.SkipWithError("wrong party");
}

void BM_PlainTemplateCount(benchmark::State& state) {
  const Game& g = gameWithParties(state.range(0));
  int32_t n = 0;
  for (auto _ : state) {
    n = 0;
    for (int32_t id = g.parties.firstUsedId(); id < g.parties.nextNewId(); g.parties.nextUsedId(id)) {
      if (g.party(id)->templateId == kAskedTemplate) ++n;
    }
    benchmark::DoNotOptimize(n);
  }
  if (n != state.range(0) / kTemplateKinds) state.SkipWithError("wrong count");
}

BENCHMARK(BM_PlainTemplateCount)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_CountPartiesOfTemplate)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_RandomPartyOfTemplate)->Arg(100)->Arg(1000)->Arg(10000);

double growthOf(const bench_support::TimesReporter& reporter, const std::string& name) {
  const double small = reporter.ns(name + "/100");
  const double large = reporter.ns(name + "/10000");
  return small > 0.0 && large > 0.0 ? large / (100.0 * small) : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::pinToStartingProcessor();
  installOperationFamilies();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  bench_support::printRatio("store_num_parties_of_template vs plain loop, 10,000 parties",
                            reporter.ratio("BM_CountPartiesOfTemplate/10000", "BM_PlainTemplateCount/10000"),
                            kTemplateQueryAim);
  bench_support::printRatio("store_random_party_of_template vs plain loop, 10,000 parties",
                            reporter.ratio("BM_RandomPartyOfTemplate/10000", "BM_PlainTemplateCount/10000"),
                            kTemplateQueryAim);
  bench_support::printGrowthRatio("store_num_parties_of_template t(10,000) / (100 x t(100))",
                                  growthOf(reporter, "BM_CountPartiesOfTemplate"), kTemplateGrowthAim);
  bench_support::printGrowthRatio("store_random_party_of_template t(10,000) / (100 x t(100))",
                                  growthOf(reporter, "BM_RandomPartyOfTemplate"), kTemplateGrowthAim);
  gGame = nullptr;
  sQueryGame.reset();
  return 0;
}
