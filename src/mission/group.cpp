/*
 * Gives the group records their starting state, comparison and merge-link lookup. Resetting a
 * group resets its divisions by assigning a default-constructed Division, so the header's
 * initialisers decide the values.
 */
#include "mission/group.h"

#include "base/clocks.h"

Division::Division()
    : fireNowTimers{GameTimer(kMissionClock), GameTimer(kMissionClock), GameTimer(kMissionClock),
                    GameTimer(kMissionClock)} {}

void Division::reset() { *this = Division(); }

bool Division::operator==(const Division& o) const {
  // Timers, facing, hold face and fall-back anchor take no part in equality.
  return leader == o.leader && movementOrder == o.movementOrder && ridingOrder == o.ridingOrder &&
         weaponUsageOrder == o.weaponUsageOrder && fireFlag == o.fireFlag && firingOrder == o.firingOrder &&
         lastLeader == o.lastLeader && holdPosition.x == o.holdPosition.x &&
         holdPosition.y == o.holdPosition.y && holdPosition.z == o.holdPosition.z &&
         memberCount == o.memberCount && spacing == o.spacing && rows == o.rows && mergeLink == o.mergeLink;
}

void Group::reset(int32_t player) {
  playerNumber = player;
  divisions.clear();
  divisions.resize(Division::kCount);
  for (Division& d : divisions) d.reset();
}

int32_t Group::formationDivision(int32_t i) const {
  // With links 3 to 5 and 5 to -1, a start at 3 returns 5.
  for (int32_t steps = 0; steps < Division::kCount; ++steps) {
    const int32_t next = division(i).mergeLink;
    if (next < 0 || next >= Division::kCount) break;
    i = next;
  }
  return i;
}
