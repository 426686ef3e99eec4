// The loop over the parties in use: no iteration while the game has no
// party; otherwise the ids in use in the pool's slot order, a freed one
// skipped and its slot taken by a later id.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "campaign/campaign_fixture.h"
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

class CampaignRecordLoopsWithParties : public campaign_test::CampaignTest {};

TEST_F(CampaignRecordLoopsWithParties, VisitsPartiesInSlotOrder) {
  for (int i = 0; i < 4; ++i) newParty();
  game_.parties.remove(1);
  newParty();  // id 4 takes the freed slot of id 1
  std::vector<int64_t> bySlot = {0, 2, 3, 4};
  std::sort(bySlot.begin(), bySlot.end(), [&](int64_t a, int64_t b) {
    return game_.parties.indexOf(static_cast<int32_t>(a)) < game_.parties.indexOf(static_cast<int32_t>(b));
  });
  H h;
  installCampaignRecordLoops();
  H::trace().clear();
  EXPECT_TRUE(h.runText(H::text(
      {{op::try_for_parties, H::reg(1)}, {H::kTraceOpcode, H::reg(1)}, {op::try_end}})));
  EXPECT_EQ(H::trace(), bySlot);
}

}  // namespace
