/*
 * Expands opcodes.def into a constant table and searches it both ways, by number with a binary
 * search and by name with a scan.
 */
#include "script/opcodes.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr OpcodeInfo kOpcodes[] = {
#define OPCODE(number, name) {number, #name, false},
#define TEST_OPCODE(number, name) {number, #name, true},
#include "script/opcodes.def"
};

constexpr bool strictlyIncreasing() {
  for (size_t i = 1; i < std::size(kOpcodes); ++i) {
    if (kOpcodes[i - 1].number >= kOpcodes[i].number) return false;
  }
  return true;
}
// The name lookup searches by number: the list stays in number order, and
// one number has one name.
static_assert(strictlyIncreasing(), "opcodes.def must list each opcode once, in number order");

}  // namespace

std::span<const OpcodeInfo> allOpcodes() { return kOpcodes; }

std::string_view opcodeName(int32_t opcode) {
  const OpcodeInfo* end = std::end(kOpcodes);
  const OpcodeInfo* it = std::lower_bound(
      std::begin(kOpcodes), end, opcode,
      [](const OpcodeInfo& info, int32_t number) { return info.number < number; });
  // The search stops at the first number not below the opcode, so a gap lands on the next entry:
  // with entries 4 and 7, looking up 5 finds 7, and the equality test turns that into an empty
  // name.
  return it != end && it->number == opcode ? it->name : std::string_view();
}

int32_t findOpcode(std::string_view name) {
  // The table is ordered by number, not by name, so this lookup has to go through it entry by
  // entry.
  for (const OpcodeInfo& info : kOpcodes) {
    if (info.name == name) return info.number;
  }
  return -1;
}
