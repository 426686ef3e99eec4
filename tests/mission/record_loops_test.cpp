// The loops over the mission's agents and mission objects run no iteration
// while the mission holds none, whatever their filters.
#include <gtest/gtest.h>

#include <vector>

#include "mission/record_loops.h"
#include "script/script_harness.h"

namespace {

using H = ScriptHarness;

TEST(MissionRecordLoops, NoIterationInAnEmptyMission) {
  const std::vector<std::vector<int64_t>> openers = {
      {op::try_for_agents, H::reg(1)},
      {op::try_for_agents, H::reg(1), 3, 500},
      {op::try_for_agents, H::reg(1), 3, 500, 1},
      {op::try_for_agents, H::reg(1), 200, 500},
      {op::try_for_prop_instances, H::reg(1)},
      {op::try_for_prop_instances, H::reg(1), 0, 1},
  };
  for (const std::vector<int64_t>& opener : openers) {
    H h;
    installMissionRecordLoops();
    H::trace().clear();
    EXPECT_TRUE(h.runText(H::text({opener, {H::kTraceOpcode, H::reg(1)}, {op::try_end}})));
    EXPECT_EQ(H::trace(), std::vector<int64_t>{}) << opener.size();
  }
}

}  // namespace
