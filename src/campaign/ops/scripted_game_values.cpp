// Values that scripts keep in the game object and nothing else reads: the
// five small text slots with their change flag, a flag, an int, a mark, a
// pair of ints and three float triples given in fixed point. Without a game
// they change nothing.
#include <array>
#include <cstdint>

#include "base/engine_string.h"
#include "campaign/game.h"
#include "campaign/ops/families.h"
#include "module/ops/text_operand.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/registers.h"

namespace {

void opGameSetScriptFlag(OperationFrame& f) {
  if (gGame != nullptr) gGame->scriptFlagA = f.i(1) != 0 ? 1 : 0;
}

void opGameSetScriptInt(OperationFrame& f) {
  if (gGame != nullptr) gGame->scriptInt = f.i(1);
}

// A slot outside 0..4 changes nothing and says nothing; a refused text
// reports itself and changes nothing.
void opGameSetStringSlot(OperationFrame& f) {
  const int32_t slot = f.i(1);
  if (gGame == nullptr || slot < 0 || slot >= Game::kSmallStrings) return;
  EngineString text;
  if (!readTextOperand(f, 2, text)) return;
  gGame->setStringSlot(slot, text);
  gGame->stringSlotsChanged = 1;
}

void opGameSetScriptMark(OperationFrame&) {
  if (gGame != nullptr) gGame->scriptMark = 1;
}

// Operand 2 goes to the first value, operand 1 to the second.
void opGameSetScriptPair(OperationFrame& f) {
  if (gGame == nullptr) return;
  gGame->scriptPairA = f.i(2);
  gGame->scriptPairB = f.i(1);
}

std::array<float, 3> gameFixedPointTriple(const OperationFrame& f) {
  const float m = static_cast<float>(gFixedPointMultiplier);
  return {static_cast<float>(f.x(1)) / m, static_cast<float>(f.x(2)) / m, static_cast<float>(f.x(3)) / m};
}

void opGameSetScriptVectorA(OperationFrame& f) {
  if (gGame != nullptr) gGame->scriptVectorA = gameFixedPointTriple(f);
}

void opGameSetScriptVectorB(OperationFrame& f) {
  if (gGame != nullptr) gGame->scriptVectorB = gameFixedPointTriple(f);
}

void opGameSetScriptVectorC(OperationFrame& f) {
  if (gGame != nullptr) gGame->scriptVectorC = gameFixedPointTriple(f);
}

constexpr OperationRow kScriptedGameValueRows[] = {
    {op::game_set_script_flag, opGameSetScriptFlag},
    {op::game_set_script_int, opGameSetScriptInt},
    {op::game_set_string_slot, opGameSetStringSlot},
    {op::game_set_script_mark, opGameSetScriptMark},
    {op::game_set_script_pair, opGameSetScriptPair},
    {op::game_set_script_vector_a, opGameSetScriptVectorA},
    {op::game_set_script_vector_b, opGameSetScriptVectorB},
    {op::game_set_script_vector_c, opGameSetScriptVectorC},
};

}  // namespace

void installScriptedGameValueOperations() {
  installOperationFamily("scripted game values", kScriptedGameValueRows);
}
