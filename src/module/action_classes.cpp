// The fixed action numbers of attack and defence steps.
#include <algorithm>
#include <iterator>

#include "module/action.h"

namespace {

// 128 stands in both step lists, so both tests accept it. From the second entry up to 309, each
// number is one above its counterpart in kAttackStep4; the last three are one below.
constexpr int32_t kAttackStep5[] = {128, 224, 229, 234, 239, 244, 254, 259, 264, 269, 274,
                                    279, 284, 289, 294, 299, 304, 309, 481, 487, 492};
constexpr int32_t kAttackStep4[] = {128, 223, 228, 233, 238, 243, 253, 258, 263, 268, 273,
                                    278, 283, 288, 293, 298, 303, 308, 482, 488, 493};

struct PhaseRow {
  int32_t action;
  int32_t phase;
  int32_t direction;
};

// Each ready number n has its release at n + 1 with the same direction, as with 215 and 216. A new
// pair needs both rows.
constexpr PhaseRow kAttackRows[] = {
    {215, 0, 0}, {230, 0, 0}, {240, 0, 0}, {245, 0, 0}, {250, 0, 0}, {295, 0, 0}, {489, 0, 0},
    {216, 1, 0}, {231, 1, 0}, {241, 1, 0}, {246, 1, 0}, {251, 1, 0}, {296, 1, 0}, {490, 1, 0},
    {200, 0, 1}, {220, 0, 1}, {255, 0, 1}, {270, 0, 1}, {280, 0, 1}, {305, 0, 1},
    {201, 1, 1}, {221, 1, 1}, {256, 1, 1}, {271, 1, 1}, {281, 1, 1}, {306, 1, 1},
    {205, 0, 2}, {225, 0, 2}, {260, 0, 2}, {275, 0, 2}, {285, 0, 2}, {300, 0, 2},
    {206, 1, 2}, {226, 1, 2}, {261, 1, 2}, {276, 1, 2}, {286, 1, 2}, {301, 1, 2},
    {210, 0, 3}, {235, 0, 3}, {265, 0, 3}, {290, 0, 3}, {478, 0, 3}, {484, 0, 3},
    {211, 1, 3}, {236, 1, 3}, {266, 1, 3}, {291, 1, 3}, {479, 1, 3}, {485, 1, 3},
};

// Numbers come in runs of three for phases 0, 1 and 2, as with 324, 325 and 326. No row has
// direction 4.
constexpr PhaseRow kDefendRows[] = {
    {324, 0, 0}, {344, 0, 0}, {364, 0, 0}, {325, 1, 0}, {345, 1, 0}, {365, 1, 0},
    {326, 2, 0}, {346, 2, 0}, {366, 2, 0},
    {334, 0, 1}, {354, 0, 1}, {374, 0, 1}, {335, 1, 1}, {355, 1, 1}, {375, 1, 1},
    {336, 2, 1}, {356, 2, 1}, {376, 2, 1},
    {339, 0, 2}, {359, 0, 2}, {379, 0, 2}, {340, 1, 2}, {360, 1, 2}, {380, 1, 2},
    {341, 2, 2}, {361, 2, 2}, {381, 2, 2},
    {329, 0, 3}, {349, 0, 3}, {369, 0, 3}, {330, 1, 3}, {350, 1, 3}, {370, 1, 3},
    {331, 2, 3}, {351, 2, 3}, {371, 2, 3},
    {310, 0, 5}, {319, 0, 5}, {311, 1, 5}, {320, 1, 5}, {312, 2, 5}, {321, 2, 5},
};

template <size_t N>
bool contains(const int32_t (&list)[N], int32_t action) {
  return std::find(std::begin(list), std::end(list), action) != std::end(list);
}

// Scans the rows in order and returns the first match. The caller supplies the result for a miss,
// because attack and defence report it differently.
template <size_t N>
ActionPhase lookUp(const PhaseRow (&rows)[N], int32_t action, ActionPhase none) {
  for (const PhaseRow& row : rows) {
    if (row.action == action) return {row.phase, row.direction};
  }
  return none;
}

}  // namespace

bool isAttackActionStep5(int32_t action) { return contains(kAttackStep5, action); }
bool isAttackActionStep4(int32_t action) { return contains(kAttackStep4, action); }

// 216 gives {1, 0}, while 128 has no row and gives {-1, 0}. Direction 0 is also a real direction,
// so only the phase tells a miss.
ActionPhase getAttackActionPhaseAndDirection(int32_t action) { return lookUp(kAttackRows, action, {-1, 0}); }

// 320 gives {1, 5}; a miss is -1 in both fields.
ActionPhase getDefendActionPhaseAndDirection(int32_t action) { return lookUp(kDefendRows, action, {-1, -1}); }
