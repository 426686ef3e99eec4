// The script slots of the running mission's records: agents, the eight
// teams and scene prop instances. A team number outside 0..7 is refused
// without a message; a team's set keeps the low 32 bits of the value,
// sign-extended. Without a mission a team has no record: a set writes
// nothing and the tests fail.
#include "mission/id_checks.h"
#include "mission/mission.h"
#include "mission/ops/families.h"
#include "mission/team.h"
#include "script/opcodes.h"
#include "script/slot_operations.h"

namespace {

SlotVector* agentSlots(int32_t id) {
  return checkAgentId(id) && gMission != nullptr ? &gMission->agent(id).slots : nullptr;
}

SlotVector* teamSlots(int32_t id) {
  if (static_cast<uint32_t>(id) >= static_cast<uint32_t>(TeamInfo::kTeamCount) || gMission == nullptr) {
    return nullptr;
  }
  return &gMission->teamInfo(id).slots;
}

SlotVector* propInstanceSlots(int32_t id) {
  return checkPropInstanceId(id) && gMission != nullptr ? &gMission->missionObject(id).slots : nullptr;
}

constexpr OperationRow kMissionRecordSlotRows[] = {
    {op::agent_set_slot, opSetRecordSlot<agentSlots>},
    {op::team_set_slot, opSetRecordSlot<teamSlots, SlotWidth::k32>},
    {op::scene_prop_set_slot, opSetRecordSlot<propInstanceSlots>},
    {op::agent_get_slot, opGetRecordSlot<agentSlots>},
    {op::team_get_slot, opGetRecordSlot<teamSlots>},
    {op::scene_prop_get_slot, opGetRecordSlot<propInstanceSlots>},
    {op::agent_slot_eq, opRecordSlotEqual<agentSlots>},
    {op::team_slot_eq, opRecordSlotEqual<teamSlots>},
    {op::scene_prop_slot_eq, opRecordSlotEqual<propInstanceSlots>},
    {op::agent_slot_ge, opRecordSlotAtLeast<agentSlots>},
    {op::team_slot_ge, opRecordSlotAtLeast<teamSlots>},
    {op::scene_prop_slot_ge, opRecordSlotAtLeast<propInstanceSlots>},
    {op::team_slot_gt, opRecordSlotAbove<teamSlots>},
    {op::agent_slot_gt, opRecordSlotAbove<agentSlots>},
    {op::scene_prop_slot_gt, opRecordSlotAbove<propInstanceSlots>},
};

}  // namespace

void installMissionRecordSlotOperations() {
  installOperationFamily("mission record slots", kMissionRecordSlotRows);
}
