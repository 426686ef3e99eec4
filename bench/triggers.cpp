// Trigger list ticks as the campaign tick and the mission's event handlers
// make them, and the text lookup scripts use for their string operands.
#include <benchmark/benchmark.h>

#include "base/clocks.h"
#include "module/strings.h"
#include "script/operation.h"
#include "script/trigger.h"

namespace {

// A list of n timed triggers whose checks are not due: the common case of
// a campaign frame.
void BM_TriggerTickNotDue(benchmark::State& state) {
  TriggerList list;
  list.setClock(kCampaignClock);
  for (int64_t i = 0; i < state.range(0); ++i) {
    Trigger t;
    t.setClock(kCampaignClock);
    t.checkInterval = 24.0f + static_cast<float>(i);
    list.add(t);
  }
  for (auto _ : state) list.tick(1);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TriggerTickNotDue)->Arg(16)->Arg(256);

// A mission-template list of event triggers ticked with an event none of
// them waits for.
void BM_TriggerTickEventMiss(benchmark::State& state) {
  TriggerList list;
  for (int64_t i = 0; i < state.range(0); ++i) {
    Trigger t;
    t.checkInterval = -20.0f - static_cast<float>(i % 30);
    list.add(t);
  }
  for (auto _ : state) list.tick(-100);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TriggerTickEventMiss)->Arg(16)->Arg(256);

// Simple triggers that run every tick (empty bodies): the cost of the run
// itself.
void BM_SimpleTriggerTickDue(benchmark::State& state) {
  SimpleTriggerList list;
  for (int64_t i = 0; i < state.range(0); ++i) {
    SimpleTrigger t;
    t.interval = 0.0f;
    list.add(t);
  }
  for (auto _ : state) list.tick(1);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SimpleTriggerTickDue)->Arg(16)->Arg(256);

void BM_GetTextById(benchmark::State& state) {
  gStrings.clear();
  for (int32_t i = 0; i < 64; ++i) gStrings.add("str_some_text", "Some module text");
  int32_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(getTextById(n, kTagString).size());
    n = (n + 1) & 63;
  }
  gStrings.clear();
}
BENCHMARK(BM_GetTextById);

}  // namespace

BENCHMARK_MAIN();
