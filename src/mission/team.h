// The mission's team records: one per team 0..7, a kind value, the team's
// relation towards each of the eight teams (-1 enemy, 0 neutral, 1 ally)
// and a list of values kept with the team.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "script/slot_vector.h"

struct TeamInfo {
  static constexpr int32_t kTeamCount = 8;
  // Teams of this kind are neutral towards everyone after a reset.
  static constexpr int32_t kNeutralKind = 7;

  int32_t kind = 0;
  std::array<int32_t, kTeamCount> relations{};
  std::vector<int32_t> values;
  // Script slots (stored 32-bit values, sign-extended).
  SlotVector slots;

  // Every relation -1, or 0 when the team's kind is 7.
  void resetRelations();
};
