// The script slots of the network server's players. A set keeps the low 32
// bits of the value, sign-extended.
#include "net/id_checks.h"
#include "net/network_services.h"
#include "net/ops/families.h"
#include "script/opcodes.h"
#include "script/slot_operations.h"

namespace {

SlotVector* playerSlots(int32_t id) {
  if (!checkPlayerId(id) || static_cast<uint32_t>(id) >= gNetServer.players.size()) return nullptr;
  return &gNetServer.players[static_cast<uint32_t>(id)].slots;
}

constexpr OperationRow kPlayerSlotRows[] = {
    {op::player_set_slot, opSetRecordSlot<playerSlots, SlotWidth::k32>},
    {op::player_get_slot, opGetRecordSlot<playerSlots>},
    {op::player_slot_eq, opRecordSlotEqual<playerSlots>},
    {op::player_slot_ge, opRecordSlotAtLeast<playerSlots>},
    {op::player_slot_gt, opRecordSlotAbove<playerSlots>},
};

}  // namespace

void installPlayerSlotOperations() { installOperationFamily("player slots", kPlayerSlotRows); }
