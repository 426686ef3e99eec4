// The loop over the parties in use runs no iteration while the game has no
// party.
#include <gtest/gtest.h>

#include <vector>

#include "campaign/record_loops.h"
#include "script/script_harness.h"

namespace {

using H = ScriptHarness;

TEST(CampaignRecordLoops, NoPartyNoIteration) {
  H h;
  installCampaignRecordLoops();
  H::trace().clear();
  EXPECT_TRUE(h.runText(H::text(
      {{op::try_for_parties, H::reg(1)}, {H::kTraceOpcode, H::reg(1)}, {op::try_end}})));
  EXPECT_EQ(H::trace(), std::vector<int64_t>{});
}

}  // namespace
