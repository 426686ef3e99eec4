// The script loops over a mission's agents: every agent in pool order, the
// ones within a radius, and the agent grid's query (which wraps, so the
// loop's distance filter is the caller's).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "mission/mission.h"
#include "mission/record_loops.h"
#include "script/script_harness.h"
#include "script/text_registers.h"

namespace {

using H = ScriptHarness;

struct AgentLoopCase {
  const char* name;
  std::vector<int64_t> opener;
  bool sorted;  // the grid's order is its own: compare as sets
  std::vector<int64_t> want;
};

TEST(MissionAgentLoops, VisitTheAgentsInUse) {
  auto mission = std::make_unique<Mission>();
  Mission* previous = gMission;
  gMission = mission.get();
  // Five agents at x = 10, 20, 30, 40 and 10 + 384 (the grid's wrap); the
  // slot in the middle is freed.
  std::vector<int32_t> ids;
  const float xs[] = {10.0f, 20.0f, 30.0f, 40.0f, 394.0f};
  for (float x : xs) {
    const int32_t id = mission->allocateAgent();
    Agent& a = mission->agent(id);
    a.position = Vector3{x, 5.0f, 0.0f};
    a.gridEntry = mission->agentGrid.insert(id, a.position);
    ids.push_back(id);
  }
  mission->releaseAgent(ids[2]);
  const AgentLoopCase kAgentLoopRows[] = {
      {"every agent", {op::try_for_agents, H::reg(1)}, false, {ids[4], ids[3], ids[1], ids[0]}},
      {"within 12 of (15, 5)", {op::try_for_agents, H::reg(1), 3, 1200}, false, {ids[1], ids[0]}},
      {"grid near (15, 5)", {op::try_for_agents, H::reg(1), 3, 1200, 1}, true, {ids[0], ids[1], ids[4]}},
  };
  for (const AgentLoopCase& c : kAgentLoopRows) {
    H h;
    installMissionRecordLoops();
    gPositionRegisters[3] = gIdentityFrame;
    gPositionRegisters[3].o.set(15.0f, 5.0f, 0.0f);
    H::trace().clear();
    EXPECT_TRUE(h.runText(H::text({c.opener, {H::kTraceOpcode, H::reg(1)}, {op::try_end}}))) << c.name;
    std::vector<int64_t> got = H::trace();
    std::vector<int64_t> want = c.want;
    if (c.sorted) {
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
    }
    EXPECT_EQ(got, want) << c.name;
  }
  gMission = previous;
}

}  // namespace
