// The reset of a mission team's relations.
#include <gtest/gtest.h>

#include <array>

#include "mission/team.h"

namespace {

// Fills the relations with 1 before each reset so an untouched entry would show: the default kind
// gives -1 throughout, kind 7 gives zeros.
TEST(TeamInfo, ResetRelationsMakesEnemiesOrNeutralsOfKindSeven) {
  TeamInfo team;
  team.relations.fill(1);
  team.resetRelations();
  EXPECT_EQ(team.relations, (std::array<int32_t, 8>{-1, -1, -1, -1, -1, -1, -1, -1}));
  team.kind = 7;
  team.relations.fill(1);
  team.resetRelations();
  EXPECT_EQ(team.relations, (std::array<int32_t, 8>{}));
}

}  // namespace
