// Agent equipment operations in a script loop: a try_for_agents over 1,000
// agents whose body is one query (the wielded item 1726, an item slot 1804,
// a slot's ammunition 1825, a wielded slot 3308, the speed 3331) against the
// same loop whose body is one assignment (aim 3 each); and a script's blow
// (1722) against the same blow built and applied by direct calls to
// Agent::queueBlow and Agent::applyPendingBlow (aim 1.5). Best of runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "campaign/game.h"
#include "core/operation_families.h"
#include "mission/agent.h"
#include "mission/blow.h"
#include "mission/mission.h"
#include "module/item_kind.h"
#include "module/mission_template.h"
#include "module/records.h"
#include "script/opcodes.h"
#include "script/operation.h"
#include "script/registers.h"
#include "script/statement_block.h"
#include "script_bench_support.h"
#include "times_reporter.h"

namespace {

using bench_support::blockFromText;
using bench_support::secondsSince;
using bench_support::statement;

// Both the number of agents allocated and the divisor that turns a loop's time into a time per
// iteration, so the two can't drift apart.
constexpr int32_t kEquipBenchAgents = 1000;
// Runs of the agent loop per timing.
constexpr int32_t kEquipBenchLoopRuns = 200;
// Shared by the script blow and the direct blow, as loop count and as divisor, so that both
// figures are per blow.
constexpr int64_t kEquipBenchBlows = 200000;
constexpr double kEquipQueryAim = 3.0;
constexpr double kEquipBlowAim = 1.5;

// Packs tag and value into one operand number and writes it in decimal, the form the statement
// text is built from.
std::string equipOperand(int32_t tag, int64_t value) { return std::to_string(makeOperand(tag, value)); }

// A mission of 1,000 living agents on two teams, each with a sword wielded
// in slot 0, health enough for every blow.
struct EquipBenchWorld {
  // Fills the module globals first, then points gGame and gMission at this world, keeping the
  // earlier pointers for the destructor to put back.
  EquipBenchWorld() {
    gItemKinds.clear();
    ItemKind goods;
    goods.flags = item_type::kGoods;
    // Takes index 0, so that the sword pushed next gets index 1, the kind that ItemSlot(1) names
    // below.
    gItemKinds.push_back(std::move(goods));
    ItemKind sword;
    sword.flags = item_type::kOneHanded | item_kind_flag::kHeldInRightHand;
    sword.swingDamageWord = 30;
    gItemKinds.push_back(std::move(sword));
    // Swapping with a fresh vector drops whatever templates were there and leaves exactly one, the
    // index 0 that missionTemplate is set to.
    std::vector<MissionTemplate>(1).swap(gMissionTemplates);
    previousGame = gGame;
    gGame = &game;
    game.troops.resize(1);
    previousMission = gMission;
    mission = std::make_unique<Mission>();
    mission->missionTemplate = 0;
    gMission = mission.get();
    // Each of the two teams is 1 to itself, -1 to the other and 0 to the remaining six.
    mission->teams[0].relations = {1, -1, 0, 0, 0, 0, 0, 0};
    mission->teams[1].relations = {-1, 1, 0, 0, 0, 0, 0, 0};
    for (int32_t k = 0; k < kEquipBenchAgents; ++k) {
      const int32_t id = mission->allocateAgent();
      Agent& a = mission->agent(id);
      a.lifeState = Agent::kAlive;
      // Even positions go to team 0 and odd ones to team 1, so ids[0] and ids[1] are enemies; the
      // blow benchmarks pick their pair by this.
      a.teamNumber = k % 2;
      a.troop = 0;
      // At 1 point a blow, one iteration's 200,000 blows take at most 200,000 of 1e12, so the
      // victim outlives any realistic number of iterations.
      a.maxHealth = 1.0e12f;
      a.health = a.maxHealth;
      a.items[0] = ItemSlot(1);
      a.wieldedSlots = {0, -1};
      ids.push_back(id);
    }
  }
  // gMission is put back before the mission is destroyed, so it never points at a dead one. The
  // game is a member and goes only after this body, so it outlives the mission.
  ~EquipBenchWorld() {
    gMission = previousMission;
    mission.reset();
    gGame = previousGame;
    resetModuleData();
    gMissionTemplates.clear();
  }
  // gGame points at the member game and the destructor restores globals, so a copy would restore
  // them a second time.
  EquipBenchWorld(const EquipBenchWorld&) = delete;
  EquipBenchWorld& operator=(const EquipBenchWorld&) = delete;

  Game game;
  Game* previousGame = nullptr;
  std::unique_ptr<Mission> mission;
  Mission* previousMission = nullptr;
  std::vector<int32_t> ids;
};

// try_for_agents local 0; <body>; try_end
StatementBlock agentLoopOf(const std::string& body, const char* name) {
  // The leading 3 is the statement count: loop head, body and try_end. The body must therefore be
  // exactly one statement.
  return blockFromText("3" + statement(op::try_for_agents, {equipOperand(kTagLocal, 0)}) + body +
                           statement(op::try_end, {}),
                       name);
}

// Nanoseconds per loop iteration, best of the runs of one timing.
double timedAgentLoop(StatementBlock& block) {
  // One timing covers 200 runs over 1,000 agents, 200,000 iterations; a total of 0.002 s would
  // give 10 ns each.
  const auto start = std::chrono::steady_clock::now();
  for (int32_t k = 0; k < kEquipBenchLoopRuns; ++k) block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
  return secondsSince(start) * 1e9 / (static_cast<double>(kEquipBenchLoopRuns) * kEquipBenchAgents);
}

struct EquipQuery {
  const char* name;
  int32_t opcode;
  int64_t operand3;
  bool hasOperand3;
};
// The assignment must stay last: main takes the last entry as the reference and compares all those
// before it with it.
constexpr EquipQuery kEquipQueries[] = {
    {"agent_get_wielded_item", op::agent_get_wielded_item, 0, true},
    {"agent_get_item_slot", op::agent_get_item_slot, 0, true},
    {"agent_get_ammo_for_slot", op::agent_get_ammo_for_slot, 0, true},
    {"agent_get_wielded_item_slot", op::agent_get_wielded_item_slot, 0, true},
    {"agent_get_speed", op::agent_get_speed, 0, false},
    {"assign", op::assign, 0, false},
};
constexpr size_t kEquipQueryCount = sizeof(kEquipQueries) / sizeof(kEquipQueries[0]);
// Infinity marks a query that has not run, for instance one left out by a benchmark filter; main
// tests for it before printing.
std::vector<double> sBestQueryNs(kEquipQueryCount, std::numeric_limits<double>::infinity());

void BM_AgentLoopQuery(benchmark::State& state) {
  const auto index = static_cast<size_t>(state.range(0));
  const EquipQuery& q = kEquipQueries[index];
  EquipBenchWorld world;
  // The result goes to register 0, and the agent comes from local 0, the variable agentLoopOf
  // loops over.
  std::vector<std::string> operands = {equipOperand(kTagRegister, 0), equipOperand(kTagLocal, 0)};
  if (q.hasOperand3) operands.push_back(std::to_string(q.operand3));
  StatementBlock block = agentLoopOf(statement(q.opcode, operands), q.name);
  // The minimum is kept outside the function, so it carries over when the library calls the
  // benchmark again with another iteration count.
  for (auto _ : state) sBestQueryNs[index] = std::min(sBestQueryNs[index], timedAgentLoop(block));
  state.SetLabel(q.name);
  state.counters["ns_per_iteration"] = sBestQueryNs[index];
}
// DenseRange includes both ends, hence the count less one: arguments 0 to 5 for the six entries.
BENCHMARK(BM_AgentLoopQuery)->DenseRange(0, static_cast<int64_t>(kEquipQueryCount) - 1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

double sBestScriptBlowNs = std::numeric_limits<double>::infinity();
double sBestDirectBlowNs = std::numeric_limits<double>::infinity();

// try_for_range local 0 over the blows; agent_deliver_damage_to_agent from
// one agent to an enemy with damage 1 and no weapon.
void BM_ScriptBlow(benchmark::State& state) {
  EquipBenchWorld world;
  const int32_t attacker = world.ids[1];
  const int32_t victim = world.ids[0];
  StatementBlock block = blockFromText(
      "3" +
          statement(op::try_for_range, {equipOperand(kTagLocal, 0), "0", std::to_string(kEquipBenchBlows)}) +
          statement(op::agent_deliver_damage_to_agent,
                    {std::to_string(attacker), std::to_string(victim), "1", "0"}) +
          statement(op::try_end, {}),
      "Script Blows");
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
    sBestScriptBlowNs = std::min(sBestScriptBlowNs, secondsSince(start) * 1e9 / kEquipBenchBlows);
  }
  // Blows on a dead agent would not measure the same work, so a death turns the result into an
  // error.
  if (!world.mission->agent(victim).isAlive()) state.SkipWithError("the victim died");
  state.counters["ns_per_blow"] = sBestScriptBlowNs;
}
BENCHMARK(BM_ScriptBlow)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The same blow, built and applied by direct calls.
void BM_DirectBlow(benchmark::State& state) {
  EquipBenchWorld world;
  Agent& attacker = world.mission->agent(world.ids[1]);
  Agent& victim = world.mission->agent(world.ids[0]);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int64_t k = 0; k < kEquipBenchBlows; ++k) {
      // A new blow is built in every pass, so its construction and classification count in the
      // direct time too.
      Blow b;
      b.flags |= Blow::kSilent;
      b.attacker = attacker.id;
      b.hitPosition = victim.position;
      b.classifyWeapon(victim);
      b.rawDamage = attacker.damageFactor;
      victim.queueBlow(b, true);
      // Applied at once, so each blow is dealt with before the next one is queued.
      victim.applyPendingBlow();
    }
    sBestDirectBlowNs = std::min(sBestDirectBlowNs, secondsSince(start) * 1e9 / kEquipBenchBlows);
  }
  if (!victim.isAlive()) state.SkipWithError("the victim died");
  state.counters["ns_per_blow"] = sBestDirectBlowNs;
}
BENCHMARK(BM_DirectBlow)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  bench_support::pinToStartingProcessor();
  // Comes before the benchmarks, whose blocks run script operations.
  installOperationFamilies();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double assignNs = sBestQueryNs[kEquipQueryCount - 1];
  // Without a time for the assignment there is nothing to divide by, so no query ratio is printed.
  if (assignNs < std::numeric_limits<double>::infinity()) {
    // k + 1 stops the loop short of the assignment, which would only be compared with itself. A
    // query at 12 ns against an assignment at 5 ns prints 2.4, within the aim of 3.
    for (size_t k = 0; k + 1 < kEquipQueryCount; ++k) {
      if (!(sBestQueryNs[k] < std::numeric_limits<double>::infinity())) continue;
      const std::string name = std::string(kEquipQueries[k].name) + " vs assign in a 1,000-agent loop, best of runs";
      bench_support::printRatio(name.c_str(), sBestQueryNs[k] / assignNs, kEquipQueryAim);
    }
  }
  // Both sides must have run, since an infinite time on either would make the ratio meaningless.
  if (sBestScriptBlowNs < std::numeric_limits<double>::infinity() &&
      sBestDirectBlowNs < std::numeric_limits<double>::infinity()) {
    bench_support::printRatio("agent_deliver_damage_to_agent vs direct queueBlow and applyPendingBlow, best of runs",
                              sBestScriptBlowNs / sBestDirectBlowNs, kEquipBlowAim);
  }
  return 0;
}
