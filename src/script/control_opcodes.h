// The runner's own statements: opcodes below kFirstOperationOpcode (their
// names are in opcodes.def).
#pragma once

#include <cstdint>

#include "script/opcodes.h"

// Opcodes from here up are operations for the dispatcher.
inline constexpr int32_t kFirstOperationOpcode = op::ge;

inline bool isLoopOpener(int32_t opcode) {
  switch (opcode) {
    case op::try_begin:
    case op::try_for_range:
    case op::try_for_range_backwards:
    case op::try_for_parties:
    case op::try_for_agents:
    case op::try_for_prop_instances:
    case op::try_for_players:
    case op::try_for_dict_keys:
      return true;
    default:
      return false;
  }
}
