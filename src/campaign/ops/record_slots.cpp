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
#include "module/record_counts.h"
#include "script/opcodes.h"
#include "script/slot_operations.h"

namespace {

// The record's slots when the id check passes and the table holds the
// record (the checks read the same tables, so the second test only guards).
// The id's byte offset is compared with the table's bytes: no division by
// the record's size on the way.
template <class T>
SlotVector* slotsInTable(std::vector<T>& table, int32_t id) {
  // The cast to 32 bits comes before the widening, so a negative id turns into a large offset, not
  // a small one: -1 becomes 4294967295 times the record size. With 100-byte records, id 3 gives
  // offset 300.
  const size_t offset = size_t{static_cast<uint32_t>(id)} * sizeof(T);
  char* const first = reinterpret_cast<char*>(table.data());
  // This equals the record count times the record size. An empty table gives 0 bytes, so no id
  // passes the test below.
  const size_t bytes = static_cast<size_t>(reinterpret_cast<char*>(table.data() + table.size()) - first);
  // The offset is a whole multiple of the record size, so being below the byte count means the
  // whole record lies inside: 3 records of 100 bytes give 300, which admits id 2 at 200 and
  // refuses id 3 at 300. The pointer leads into the vector's storage and is invalid once the
  // vector reallocates.
  return offset < bytes ? &reinterpret_cast<T*>(first + offset)->slots : nullptr;
}

// gGame is read without a test of its own, so the id check has to come first; a refused id never
// reaches the table.
SlotVector* troopSlots(int32_t id) { return checkTroopId(id) ? slotsInTable(gGame->troops, id) : nullptr; }

// The Peek of each kind (see script/slot_operations.h): the slots that Find
// gives for the id when its check accepts the id, without a report.
template <class T, std::vector<T> Game::*Table>
SlotVector* peekGameTable(int32_t id) {
  // The table is a template argument, so one body serves troops, factions and quests. For these
  // kinds the bounds test in slotsInTable is the whole check of the id.
  return gGame != nullptr ? slotsInTable(gGame->*Table, id) : nullptr;
}

// Scenes are tested against numScenes as well as the table, so an id must lie below both. The
// unsigned casts also refuse negative ids.
SlotVector* peekScene(int32_t id) {
  return gGame != nullptr && static_cast<uint32_t>(id) < static_cast<uint32_t>(gGame->numScenes())
             ? slotsInTable(gGame->scenes, id)
             : nullptr;
}

// Party templates belong to the module, not to the game, so this works without a gGame test. The
// limit is the module's count, with the table's own size tested after it.
SlotVector* peekPartyTemplate(int32_t id) {
  return static_cast<uint32_t>(id) < static_cast<uint32_t>(modulePartyTemplateCount())
             ? slotsInTable(gPartyTemplates, id)
             : nullptr;
}

// Follows the same pattern as peekPartyTemplate: the module's count first, then the bounds of
// gItemKinds, with no need for a running game.
SlotVector* peekItemKind(int32_t id) {
  return static_cast<uint32_t>(id) < static_cast<uint32_t>(moduleItemKindCount()) ? slotsInTable(gItemKinds, id)
                                                                                    : nullptr;
}

// Parties are looked up through Game::party, which can return nullptr, so the byte offset method
// of the other kinds is not used for them.
SlotVector* peekParty(int32_t id) {
  Party* p = gGame != nullptr ? gGame->party(id) : nullptr;
  return p != nullptr ? &p->slots : nullptr;
}

// Differs from peekParty in going through checkPartyId first. The pointer is still tested
// afterwards, so a failed lookup gives nullptr and is not dereferenced.
SlotVector* partySlots(int32_t id) {
  if (!checkPartyId(id)) return nullptr;
  Party* p = gGame->party(id);
  return p != nullptr ? &p->slots : nullptr;
}

SlotVector* factionSlots(int32_t id) {
  return checkFactionId(id) ? slotsInTable(gGame->factions, id) : nullptr;
}

SlotVector* sceneSlots(int32_t id) { return checkSceneId(id) ? slotsInTable(gGame->scenes, id) : nullptr; }

// Reads the module's table, so gGame is not touched here, unlike in the troop, faction, scene and
// quest versions.
SlotVector* partyTemplateSlots(int32_t id) {
  return checkPartyTemplateId(id) ? slotsInTable(gPartyTemplates, id) : nullptr;
}

SlotVector* questSlots(int32_t id) { return checkQuestId(id) ? slotsInTable(gGame->quests, id) : nullptr; }

SlotVector* itemKindSlots(int32_t id) { return checkItemKindId(id) ? slotsInTable(gItemKinds, id) : nullptr; }

// Seven kinds with five operations each make 35 rows. The template argument is the version that
// goes through the id check, and a new kind needs its own row in each of the five groups.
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

// Pairs the checking lookup with its quiet Peek; both must lead to the same slots for an accepted
// id. The opcodes are matched by position, in the order set, get, equal, at least, above, so
// swapping two would tie an opcode to the wrong operation.
constexpr auto kTroopSlotForms = recordSlotDirectRows<troopSlots, peekGameTable<Troop, &Game::troops>>(op::troop_set_slot, op::troop_get_slot,
                                                                   op::troop_slot_eq, op::troop_slot_ge,
                                                                   op::troop_slot_gt);
// Parties need their own Peek because peekGameTable works only on a vector member of Game.
constexpr auto kPartySlotForms = recordSlotDirectRows<partySlots, peekParty>(op::party_set_slot, op::party_get_slot,
                                                                   op::party_slot_eq, op::party_slot_ge,
                                                                   op::party_slot_gt);
constexpr auto kFactionSlotForms = recordSlotDirectRows<factionSlots, peekGameTable<Faction, &Game::factions>>(
    op::faction_set_slot, op::faction_get_slot, op::faction_slot_eq, op::faction_slot_ge, op::faction_slot_gt);
constexpr auto kSceneSlotForms = recordSlotDirectRows<sceneSlots, peekScene>(op::scene_set_slot, op::scene_get_slot,
                                                                   op::scene_slot_eq, op::scene_slot_ge,
                                                                   op::scene_slot_gt);
// Both lookups given here read gPartyTemplates, and their id tests have to accept the same ids.
constexpr auto kPartyTemplateSlotForms = recordSlotDirectRows<partyTemplateSlots, peekPartyTemplate>(
    op::party_template_set_slot, op::party_template_get_slot, op::party_template_slot_eq,
    op::party_template_slot_ge, op::party_template_slot_gt);
constexpr auto kQuestSlotForms = recordSlotDirectRows<questSlots, peekGameTable<Quest, &Game::quests>>(op::quest_set_slot, op::quest_get_slot,
                                                                   op::quest_slot_eq, op::quest_slot_ge,
                                                                   op::quest_slot_gt);
constexpr auto kItemKindSlotForms = recordSlotDirectRows<itemKindSlots, peekItemKind>(
    op::item_set_slot, op::item_get_slot, op::item_slot_eq, op::item_slot_ge, op::item_slot_gt);

}  // namespace

void installRecordSlotOperations() {
  installOperationFamily("record slots", kRecordSlotRows);
  // The braced list needs one common type, so all seven form arrays must have the same type and
  // length. Listing their addresses avoids copying them.
  for (const auto* forms : {&kTroopSlotForms, &kPartySlotForms, &kFactionSlotForms, &kSceneSlotForms,
                            &kPartyTemplateSlotForms, &kQuestSlotForms, &kItemKindSlotForms}) {
    // A kind left out of the list above would still have its ordinary rows, but its direct forms
    // would not be installed.
    installDirectForms(*forms);
  }
}
