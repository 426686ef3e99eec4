// The script slots of the game's records and the module's party templates
// and item kinds: set, get, equal, at least and above for troops, parties,
// factions, scenes, party templates, quests and item kinds. The mission's
// records and the players have families of their own in their layers.
#include "campaign/game.h"
#include "campaign/id_checks.h"
#include "campaign/ops/families.h"
#include "module/id_checks.h"
#include "module/item_kind.h"
#include "module/party_template.h"
#include "script/opcodes.h"
#include "script/slot_operations.h"

namespace {

// The record's slots when the id check passes and the table holds the
// record (the checks read the same tables, so the second test only guards).
template <class T>
SlotVector* slotsInTable(std::vector<T>& table, int32_t id) {
  return static_cast<uint32_t>(id) < table.size() ? &table[static_cast<uint32_t>(id)].slots : nullptr;
}

SlotVector* troopSlots(int32_t id) { return checkTroopId(id) ? slotsInTable(gGame->troops, id) : nullptr; }

SlotVector* partySlots(int32_t id) {
  if (!checkPartyId(id)) return nullptr;
  Party* p = gGame->party(id);
  return p != nullptr ? &p->slots : nullptr;
}

SlotVector* factionSlots(int32_t id) {
  return checkFactionId(id) ? slotsInTable(gGame->factions, id) : nullptr;
}

SlotVector* sceneSlots(int32_t id) { return checkSceneId(id) ? slotsInTable(gGame->scenes, id) : nullptr; }

SlotVector* partyTemplateSlots(int32_t id) {
  return checkPartyTemplateId(id) ? slotsInTable(gPartyTemplates, id) : nullptr;
}

SlotVector* questSlots(int32_t id) { return checkQuestId(id) ? slotsInTable(gGame->quests, id) : nullptr; }

SlotVector* itemKindSlots(int32_t id) { return checkItemKindId(id) ? slotsInTable(gItemKinds, id) : nullptr; }

constexpr OperationRow kRecordSlotRows[] = {
    {op::troop_set_slot, opSetRecordSlot<troopSlots>},
    {op::party_set_slot, opSetRecordSlot<partySlots>},
    {op::faction_set_slot, opSetRecordSlot<factionSlots>},
    {op::scene_set_slot, opSetRecordSlot<sceneSlots>},
    {op::party_template_set_slot, opSetRecordSlot<partyTemplateSlots>},
    {op::quest_set_slot, opSetRecordSlot<questSlots>},
    {op::item_set_slot, opSetRecordSlot<itemKindSlots>},
    {op::troop_get_slot, opGetRecordSlot<troopSlots>},
    {op::party_get_slot, opGetRecordSlot<partySlots>},
    {op::faction_get_slot, opGetRecordSlot<factionSlots>},
    {op::scene_get_slot, opGetRecordSlot<sceneSlots>},
    {op::party_template_get_slot, opGetRecordSlot<partyTemplateSlots>},
    {op::quest_get_slot, opGetRecordSlot<questSlots>},
    {op::item_get_slot, opGetRecordSlot<itemKindSlots>},
    {op::troop_slot_eq, opRecordSlotEqual<troopSlots>},
    {op::party_slot_eq, opRecordSlotEqual<partySlots>},
    {op::faction_slot_eq, opRecordSlotEqual<factionSlots>},
    {op::scene_slot_eq, opRecordSlotEqual<sceneSlots>},
    {op::party_template_slot_eq, opRecordSlotEqual<partyTemplateSlots>},
    {op::quest_slot_eq, opRecordSlotEqual<questSlots>},
    {op::item_slot_eq, opRecordSlotEqual<itemKindSlots>},
    {op::troop_slot_ge, opRecordSlotAtLeast<troopSlots>},
    {op::party_slot_ge, opRecordSlotAtLeast<partySlots>},
    {op::faction_slot_ge, opRecordSlotAtLeast<factionSlots>},
    {op::scene_slot_ge, opRecordSlotAtLeast<sceneSlots>},
    {op::party_template_slot_ge, opRecordSlotAtLeast<partyTemplateSlots>},
    {op::quest_slot_ge, opRecordSlotAtLeast<questSlots>},
    {op::item_slot_ge, opRecordSlotAtLeast<itemKindSlots>},
    {op::item_slot_gt, opRecordSlotAbove<itemKindSlots>},
    {op::party_template_slot_gt, opRecordSlotAbove<partyTemplateSlots>},
    {op::troop_slot_gt, opRecordSlotAbove<troopSlots>},
    {op::faction_slot_gt, opRecordSlotAbove<factionSlots>},
    {op::quest_slot_gt, opRecordSlotAbove<questSlots>},
    {op::scene_slot_gt, opRecordSlotAbove<sceneSlots>},
    {op::party_slot_gt, opRecordSlotAbove<partySlots>},
};

}  // namespace

void installRecordSlotOperations() { installOperationFamily("record slots", kRecordSlotRows); }
