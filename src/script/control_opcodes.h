// The runner's own statements (opcodes 1 to 29).
#pragma once

#include <cstdint>

enum ControlOpcode : int32_t {
  kOpCallScript = 1,
  kOpTryEnd = 3,
  kOpTryBegin = 4,
  kOpElseTry = 5,
  kOpTryForRange = 6,
  kOpTryForRangeBackwards = 7,
  kOpBreakLoop = 8,
  kOpContinueLoop = 9,
  kOpTryForParties = 11,
  kOpTryForAgents = 12,
  kOpTryForPropInstances = 16,
  kOpTryForPlayers = 17,
  kOpTryForDictKeys = 18,
  kOpStoreScriptParam1 = 21,
  kOpStoreScriptParam2 = 22,
  kOpStoreScriptParam = 23,
  // Opcodes from here up are operations for the dispatcher.
  kFirstOperationOpcode = 30,
};

inline bool isLoopOpener(int32_t opcode) {
  switch (opcode) {
    case kOpTryBegin:
    case kOpTryForRange:
    case kOpTryForRangeBackwards:
    case kOpTryForParties:
    case kOpTryForAgents:
    case kOpTryForPropInstances:
    case kOpTryForPlayers:
    case kOpTryForDictKeys:
      return true;
    default:
      return false;
  }
}
