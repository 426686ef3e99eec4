// Conditions over the player's party, other parties, troops and quests:
// room in the main party for members and prisoners, whether one party fits
// into another, whether a party waits for another, what the main party and
// the player troop hold, a troop's equipment and guarantee flags, a quest's
// status. 108 is the one that acts: it ends the map event a party is in.
//
// The limits come from Party::memberLimit and prisonerLimit, which ask the
// module's hook scripts first, so these conditions may run a script.
#include <cstdint>

#include "base/base_settings.h"
#include "campaign/game.h"
#include "campaign/game_queries.h"
#include "campaign/id_checks.h"
#include "campaign/ops/families.h"
#include "module/troop.h"
#include "script/dispatch.h"
#include "script/opcodes.h"

namespace {

// The equipment slot that holds the troop's horse.
constexpr int32_t kHorseEquipmentSlot = 8;

// Room for n more members (prisoners) in the main party, summed in 64 bits
// so that a count near the 32-bit limit never wraps into "room".
bool mainPartyHasRoomFor(int64_t n, bool prisoners) {
  if (n <= 0) return true;
  if (gGame == nullptr) return false;
  const Party* main = gGame->mainParty();
  if (main == nullptr) return false;
  const int64_t held = prisoners ? main->prisonerCount() : main->memberCount().first;
  const int64_t limit = prisoners ? main->prisonerLimit() : main->memberLimit();
  return held + n <= limit;
}

// 101 and 102: other valid parties always have room; the main party has
// room for one more.
void heroCanJoin(OperationFrame& f, bool prisoner) {
  if (!checkPartyId(f.i(1)) || f.i(1) != gGame->mainPartyId) return;
  f.condition = mainPartyHasRoomFor(1, prisoner);
}

void opHeroCanJoin(OperationFrame& f) { heroCanJoin(f, false); }
void opHeroCanJoinAsPrisoner(OperationFrame& f) { heroCanJoin(f, true); }

// 103 and 104: the party of the conversation into the main party.
void conversationPartyCanJoin(OperationFrame& f, bool swap) {
  if (gConversationPartyId < 0 || gGame == nullptr) {
    f.condition = false;
    return;
  }
  f.condition = gGame->partyFitsInto(gConversationPartyId, gGame->mainPartyId, swap);
}

void opPartyCanJoin(OperationFrame& f) { conversationPartyCanJoin(f, false); }
void opPartyCanJoinAsPrisoner(OperationFrame& f) { conversationPartyCanJoin(f, true); }

void opTroopsCanJoin(OperationFrame& f) { f.condition = mainPartyHasRoomFor(f.i(1), false); }
void opTroopsCanJoinAsPrisoner(OperationFrame& f) { f.condition = mainPartyHasRoomFor(f.i(1), true); }

void opPartyCanJoinParty(OperationFrame& f) {
  if (!checkPartyId(f.i(1)) || !checkPartyId(f.i(2))) return;
  f.condition = gGame->partyFitsInto(f.i(1), f.i(2), f.x(3) != 0);
}

void opPartyEndBattle(OperationFrame& f) {
  if (!checkPartyId(f.i(1))) return;
  const Party& p = *gGame->party(f.i(1));
  if (!p.inMapEvent() || p.mapEvent >= gGame->mapEvents.slotCount()) return;
  MapEvent& e = gGame->mapEvents.recordAt(p.mapEvent);
  if (e.state == PooledRecord::kUsed) e.end();
}

void opMainPartyHasTroop(OperationFrame& f) {
  f.condition = false;
  const Party* main = gGame != nullptr ? gGame->mainParty() : nullptr;
  if (main == nullptr) return;
  for (int32_t s = 0; s < main->stackCount; ++s) {
    if (main->stack(s).troop == f.i(1)) {
      f.condition = true;
      return;
    }
  }
}

// 130 and 131: the party has arrived (behaviour 8), at the party i2 for 130.
void opPartyIsInTown(OperationFrame& f) {
  if (!checkPartyId(f.i(1))) return;
  const Party& p = *gGame->party(f.i(1));
  f.condition = p.behaviour == party_behaviour::kArrived && p.object == f.i(2);
}

void opPartyIsInAnyTown(OperationFrame& f) {
  if (!checkPartyId(f.i(1))) return;
  f.condition = gGame->party(f.i(1))->behaviour == party_behaviour::kArrived;
}

void opPartyIsActive(OperationFrame& f) {
  if (gGame == nullptr || !gGame->partyExists(f.i(1))) {
    f.condition = false;
    return;
  }
  constexpr uint64_t kAsleep = party_flag::kDisabled | party_flag::kInactive | party_flag::kUnseen;
  f.condition = (gGame->party(f.i(1))->flags & kAsleep) == 0;
}

bool holdsKind(const ItemSlot* slots, int32_t n, int32_t kind) {
  for (int32_t i = 0; i < n; ++i) {
    if (slots[i].kindId >= 0 && slots[i].kindId == kind) return true;
  }
  return false;
}

void opPlayerHasItem(OperationFrame& f) {
  f.condition = false;
  const Troop* player = gGame != nullptr ? gGame->playerTroopRecord() : nullptr;
  if (player != nullptr) f.condition = holdsKind(player->inventory.data(), player->inventoryCapacity(), f.i(1));
}

// The troop of operand 1 for 151-154, which fail on a refused id.
const Troop* conditionTroop(OperationFrame& f) {
  f.condition = false;
  return checkTroopId(f.i(1)) ? gGame->troop(f.i(1)) : nullptr;
}

void opTroopHasItemEquipped(OperationFrame& f) {
  if (const Troop* t = conditionTroop(f)) {
    f.condition = holdsKind(t->equipment.data(), Troop::kEquipmentSlots, f.i(2));
  }
}

void opTroopIsMounted(OperationFrame& f) {
  if (const Troop* t = conditionTroop(f)) f.condition = t->equipment[kHorseEquipmentSlot].kindId >= 0;
}

void opTroopIsGuaranteeRanged(OperationFrame& f) {
  if (const Troop* t = conditionTroop(f)) f.condition = (t->flags & troop_flag::kGuaranteeRanged) != 0;
}

void opTroopIsGuaranteeHorse(OperationFrame& f) {
  if (const Troop* t = conditionTroop(f)) f.condition = (t->flags & troop_flag::kGuaranteeHorse) != 0;
}

void questStatus(OperationFrame& f, uint32_t bit) {
  if (checkQuestId(f.i(1))) f.condition = (gGame->quest(f.i(1))->status & bit) != 0;
}

void opCheckQuestActive(OperationFrame& f) { questStatus(f, Quest::kActive); }
void opCheckQuestFinished(OperationFrame& f) { questStatus(f, Quest::kCompleted); }
void opCheckQuestSucceeded(OperationFrame& f) { questStatus(f, Quest::kSucceeded); }
void opCheckQuestFailed(OperationFrame& f) { questStatus(f, Quest::kFailed); }
void opCheckQuestConcluded(OperationFrame& f) { questStatus(f, Quest::kConcluded); }

void opIsTrialVersion(OperationFrame& f) { f.condition = false; }

void opIsEditModeEnabled(OperationFrame& f) { f.condition = bEditMode; }

constexpr OperationRow kPartyTroopConditionRows[] = {
    {op::hero_can_join, opHeroCanJoin},
    {op::hero_can_join_as_prisoner, opHeroCanJoinAsPrisoner},
    {op::party_can_join, opPartyCanJoin},
    {op::party_can_join_as_prisoner, opPartyCanJoinAsPrisoner},
    {op::troops_can_join, opTroopsCanJoin},
    {op::troops_can_join_as_prisoner, opTroopsCanJoinAsPrisoner},
    {op::party_can_join_party, opPartyCanJoinParty},
    {op::party_end_battle, opPartyEndBattle},
    {op::main_party_has_troop, opMainPartyHasTroop},
    {op::party_is_in_town, opPartyIsInTown},
    {op::party_is_in_any_town, opPartyIsInAnyTown},
    {op::party_is_active, opPartyIsActive},
    {op::player_has_item, opPlayerHasItem},
    {op::troop_has_item_equipped, opTroopHasItemEquipped},
    {op::troop_is_mounted, opTroopIsMounted},
    {op::troop_is_guarantee_ranged, opTroopIsGuaranteeRanged},
    {op::troop_is_guarantee_horse, opTroopIsGuaranteeHorse},
    {op::check_quest_active, opCheckQuestActive},
    {op::check_quest_finished, opCheckQuestFinished},
    {op::check_quest_succeeded, opCheckQuestSucceeded},
    {op::check_quest_failed, opCheckQuestFailed},
    {op::check_quest_concluded, opCheckQuestConcluded},
    {op::is_trial_version, opIsTrialVersion},
    {op::is_edit_mode_enabled, opIsEditModeEnabled},
};

}  // namespace

void installPartyTroopConditionOperations() {
  installOperationFamily("party, troop and quest conditions", kPartyTroopConditionRows);
}
