/*
 * Steps a script loop over the connected slots of gNetServer.players: first and next both search
 * through connectedFrom, and iNumPlayersLimit doubles as the end value that makes continues false.
 */
#include "net/player_loop.h"

#include <algorithm>

#include "net/network_services.h"
#include "script/loop_stack.h"
#include "script/opcodes.h"
#include "script/operation.h"
#include "settings/config.h"

namespace {

// The first connected slot at or after slot, or iNumPlayersLimit.
int32_t connectedFrom(int32_t slot) {
  // Taking the smaller bound keeps the index inside players when the limit is larger than the
  // array.
  const auto slots = std::min(static_cast<int32_t>(gNetServer.players.size()), iNumPlayersLimit);
  for (slot = std::max(slot, 0); slot < slots; ++slot) {
    if (gNetServer.players[static_cast<size_t>(slot)].state == NetPlayer::kConnected) return slot;
  }
  return iNumPlayersLimit;
}

void first(const Operation& op, int64_t* locals, LoopFrame& frame) {
  int32_t tag;
  const bool skipServer = op.operandCount >= 2 && op.evaluateOperand(locals, 1, tag) != 0;
  frame.value = connectedFrom(skipServer ? 1 : 0);
}
void next(const Operation&, int64_t*, LoopFrame& frame) {
  // A finished value stays at the end, even when the limit has dropped below it since the last
  // step.
  frame.value = frame.value >= iNumPlayersLimit ? iNumPlayersLimit : connectedFrom(frame.value + 1);
}
bool continues(const Operation&, int64_t*, const LoopFrame& frame) {
  return frame.value < iNumPlayersLimit;
}

constexpr RecordLoop kLoop{first, next, continues, nullptr, true};

}  // namespace

void installPlayerLoop() { setRecordLoop(op::try_for_players, &kLoop); }
