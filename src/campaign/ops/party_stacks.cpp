// The operations that add troops to parties and take them away, as members
// or prisoners, wound them, read stack contents, party sizes and soldier
// seeds, and merge the dialogue party into the main party. The stack
// routines themselves (and the updates clients mirror) are the party's and
// the game's; these rows check the operands and pick the routine.
//
// Counts come from scripts: a stack count never passes 2147483647 (the
// party's routines saturate), and register 0 holds what was really added.
#include <algorithm>
#include <cstdint>

#include "base/engine_string.h"
#include "base/screen_messages.h"
#include "campaign/campaign_messages.h"
#include "campaign/game.h"
#include "campaign/game_queries.h"
#include "campaign/id_checks.h"
#include "campaign/ops/families.h"
#include "campaign/party.h"
#include "module/troop.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/registers.h"
#include "script/script_error.h"

namespace {

// Valid skill indices run from 0 to 41; opPartyGetBestSkillLevel stores nothing for an index
// outside that range.
constexpr int32_t kStackSkillCount = 42;
// Seed reads accept stack indices 0 to 31. For the main party the index picks a row of
// mainPartySeeds, so this bound must not pass the number of rows that table holds.
constexpr int32_t kStackSeedRows = 32;

// The party of an id, looked up in place; a missing one goes to
// checkedParty for its report.
Party* stackPartyOf(int32_t id) {
  // Callers test the result for nullptr and, once they have a party, use gGame without a test of
  // their own.
  if (gGame != nullptr) {
    if (Party* p = gGame->party(id)) return p;
  }
  return checkedParty(id);
}

// k is the operand that holds the party id: 1 in the operations that change a party, 2 in those
// that store a value.
template <typename Frame>
Party* stackParty(const Frame& f, int32_t k) {
  return stackPartyOf(f.i(k));
}

// When no troop is found the name is empty and nothing is reported, so a message can still be
// built.
std::string_view stackTroopName(int32_t troop) {
  const Troop* t = gGame != nullptr ? gGame->troop(troop) : nullptr;
  return t != nullptr ? t->displayName().view() : std::string_view{};
}

// A troop that is not found counts as a regular, so opMainPartyReleaseRegularPrisoners lets such a
// stack go with the others.
bool isStackHero(int32_t troop) {
  const Troop* t = gGame != nullptr ? gGame->troop(troop) : nullptr;
  return t != nullptr && t->isHero();
}

// The key selects the text and the arguments fill it in, so no wording is held in this code.
void showStackMessage(std::string_view key, std::initializer_list<MessageArgument> arguments) {
  displayScreenMessage(formatLanguageMessage(key, arguments), kScreenMessageWhite);
}

// 1201 and 1202: the dialogue party into the main party. Merging a party
// into itself would double its troops and then remove it (the main party),
// so that is refused with a script error.
void joinMainParty(bool asPrisoners) {
  if (gGame == nullptr) return;
  const int32_t source = gConversationPartyId;
  if (source == gGame->mainPartyId) {
    reportScriptError("Cannot merge a party into itself");
    return;
  }
  if (!checkPartyId(source) || gGame->mainParty() == nullptr) return;
  // The message takes the name from the source party's own record, so it has to be built before
  // the merge, which takes that party away.
  showStackMessage(asPrisoners ? "ui_value_joined_party_as_prisoner" : "ui_value_joined_your_party",
              {gGame->party(source)->displayName().view()});
  gGame->mergePartyInto(source, gGame->mainPartyId, asPrisoners);
}

void opPartyJoinMainParty(OperationFrame&) { joinMainParty(false); }
void opPartyJoinMainPartyAsPrisoners(OperationFrame&) { joinMainParty(true); }

// Adds a single troop straight through the main party's addTroops. Unlike addToParty, it does not
// put the number added into register 0.
void troopJoins(const OperationFrame& f, bool prisoner) {
  if (!checkTroopId(f.i(1))) return;
  Party* main = gGame->mainParty();
  if (main == nullptr) return;
  showStackMessage(prisoner ? "ui_value_has_been_taken_prisoner" : "ui_value_has_joined_party", {stackTroopName(f.i(1))});
  main->addTroops(f.i(1), 1, prisoner ? PartyStack::kPrisoner : 0, 0, false);
}

void opTroopJoinMainParty(OperationFrame& f) { troopJoins(f, false); }
void opTroopJoinMainPartyAsPrisoner(OperationFrame& f) { troopJoins(f, true); }

void opPartyRemoveOneTroop(OperationFrame& f) {
  const int32_t troop = f.i(1);
  if (!checkTroopId(troop) || !checkPartyId(f.i(2))) return;
  // Operand 0 stands for the main party here, whatever id that party has. The existence test below
  // then runs on the id after this substitution, not on the raw operand.
  const int32_t id = f.i(2) == 0 ? gGame->mainPartyId : f.i(2);
  if (!gGame->partyExists(id)) return;
  // The fourth argument chooses prisoners or members. A prisoner is taken first, and a member only
  // when no prisoner was removed: with 2 prisoners and 5 members of the troop, one call leaves 1
  // and 5.
  if (gGame->removeTroopsFromParty(id, troop, 1, true, false) == 0) {
    gGame->removeTroopsFromParty(id, troop, 1, false, false);
  }
  if (id == gGame->mainPartyId) showStackMessage("ui_value_left_the_party", {stackTroopName(troop)});
}

void opMainPartyReleaseRegularPrisoners(OperationFrame&) {
  Party* main = gGame != nullptr ? gGame->mainParty() : nullptr;
  if (main == nullptr) return;
  // The walk goes from the last stack down because removeStack changes the list: dropping stack 5
  // leaves stacks 0 to 4, the ones still to visit, at their indices. A forward walk would have to
  // adjust i after each removal.
  for (int32_t i = main->stackCount - 1; i >= 0; --i) {
    const PartyStack s = main->stack(i);
    if (!s.isPrisoner() || isStackHero(s.troop)) continue;
    showStackMessage("ui_number_values_left_the_party", {int64_t{s.count}, stackTroopName(s.troop)});
    // The main party's seed rows are found by stack index, so the seed table is handed over
    // together with the index being removed.
    main->removeStack(i, &gGame->mainPartySeeds);
  }
}

// Shared by the member and prisoner rows for the main party. A count of zero or less ends here,
// before any removal or message.
void mainPartyRemoves(const OperationFrame& f, bool prisoners) {
  const int32_t troop = f.i(1);
  if (!checkTroopId(troop) || f.i(2) <= 0 || gGame->mainParty() == nullptr) return;
  // n is the number that really left, which can be below the request: asking for 10 of a regular
  // troop when 4 are held shows 4, and when none left no message appears.
  const int32_t n = gGame->removeTroopsFromParty(gGame->mainPartyId, troop, f.i(2), prisoners, false);
  if (isStackHero(troop)) {
    showStackMessage("ui_value_left_the_party", {stackTroopName(troop)});
  } else if (n > 0) {
    showStackMessage("ui_number_value_left_the_party", {int64_t{n}, stackTroopName(troop)});
  }
}

void opMainPartyRemoveMembers(OperationFrame& f) { mainPartyRemoves(f, false); }
void opMainPartyRemovePrisoners(OperationFrame& f) { mainPartyRemoves(f, true); }

void opPartyGetMemberCount(OperationFrame& f) {
  // The first part of memberCount is the total that opPartyGetFreeMemberRoom also subtracts from
  // the limit. With no party nothing is stored.
  if (const Party* p = stackParty(f, 2)) f.store(p->memberCount().first);
}

void opPartyGetPrisonerCount(OperationFrame& f) {
  if (const Party* p = stackParty(f, 2)) f.store(p->prisonerCount());
}

// A troop id in range, checked in place; any other goes to checkTroopId
// for its report.
bool stackTroopValid(int32_t troop) {
  // The unsigned casts fold both bounds into one comparison: -1 becomes 4294967295, which is not
  // below any troop count.
  return (gGame != nullptr && static_cast<uint32_t>(troop) < static_cast<uint32_t>(gGame->numTroops())) ||
         checkTroopId(troop);
}

// The adds and removes are written once for both frames (script/dispatch.h):
// scripts run 1610 and 1615 in loops over their parties. Each operand is
// read once.
template <typename Frame>
void addToParty(const Frame& f, bool prisoners) {
  // The checks run in operand order and the first refusal ends the call, with register 0 left as
  // it was. removeFromParty differs: it sets the register to 0 first.
  Party* p = stackParty(f, 1);
  if (p == nullptr) return;
  const int32_t troop = f.i(2);
  if (!stackTroopValid(troop)) return;
  const int32_t count = f.i(3);
  if (count <= 0) return;
  // Written only after the operands are in locals, so a statement whose count operand is register
  // 0 still adds the count it held before.
  gRegisters[0] = gGame->addTroopsToParty(*p, troop, count, prisoners);
}

// A template because kPartyStackDirectForms also needs it for DirectFrame and PlainFrame. The
// prisoner version has no direct form and takes OperationFrame alone.
template <typename Frame>
void opPartyAddMembers(Frame& f) { addToParty(f, false); }
void opPartyAddPrisoners(OperationFrame& f) { addToParty(f, true); }

void opPartyInsertFirstStack(OperationFrame& f) {
  Party* p = stackParty(f, 1);
  if (p == nullptr || !checkTroopId(f.i(2)) || f.i(1) == gGame->mainPartyId) return;
  // The main party has been turned away above. A count below 1 is raised, not refused: 0 and -3
  // both insert a stack of 1.
  p->insertFirstStack(f.i(2), std::max(f.i(3), 1));
}

// Calls the party's addUniqueStack directly instead of going through Game::addTroopsToParty, and
// does not write register 0 itself.
void addDistinct(const OperationFrame& f, bool prisoners) {
  Party* p = stackParty(f, 1);
  if (p == nullptr || !checkTroopId(f.i(2)) || f.i(3) <= 0) return;
  p->addUniqueStack(f.i(2), f.i(3), prisoners ? PartyStack::kPrisoner : 0, 0);
}

void opPartyAddDistinctMembers(OperationFrame& f) { addDistinct(f, false); }
void opPartyAddDistinctPrisoners(OperationFrame& f) { addDistinct(f, true); }

// The operands are read before register 0 is cleared: they may name it.
template <typename Frame>
void removeFromParty(const Frame& f, bool prisoners, bool woundedFirst) {
  const int32_t party = f.i(1);
  const int32_t troop = f.i(2);
  const int32_t count = f.i(3);
  // Cleared ahead of the checks so that a refused party, troop or count leaves 0, not the result
  // of an earlier call. If operand 3 names register 0 holding 5, count is already 5 at this point.
  gRegisters[0] = 0;
  Party* p = stackPartyOf(party);
  if (p == nullptr || !stackTroopValid(troop) || count <= 0) return;
  gRegisters[0] = gGame->removeTroopsFromParty(*p, troop, count, prisoners, woundedFirst);
}

template <typename Frame>
void opPartyRemoveMembers(Frame& f) { removeFromParty(f, false, false); }
void opPartyRemovePrisoners(OperationFrame& f) { removeFromParty(f, true, false); }
void opPartyRemoveMembersWoundedFirst(OperationFrame& f) { removeFromParty(f, false, true); }

void opPartyClearStacks(OperationFrame& f) {
  Party* p = stackParty(f, 1);
  if (p == nullptr) return;
  // The main party, and any party that is not AI controlled, keeps its first stack; other parties
  // are emptied.
  const bool keepsFirst = f.i(1) == gGame->mainPartyId || !p->isAiControlled();
  // The minimum matters for a party that is already empty: 7 stacks become 1, but 0 stays 0 and no
  // stack is made up.
  p->setStackCount(keepsFirst ? std::min(p->stackCount.get(), 1) : 0);
  p->changed = 1;
  queuePartyMessage(*p, PartyMessage::kClearMembers);
}

void opPartyWoundMembers(OperationFrame& f) {
  Party* p = stackParty(f, 1);
  if (p == nullptr) return;
  // Member stacks come before prisoner stacks, so stopping at this count keeps prisoners of the
  // same troop out of the search.
  const int32_t members = p->memberStackCount();
  for (int32_t i = 0; i < members; ++i) {
    PartyStack& s = p->stack(i);
    if (s.troop != f.i(2)) continue;
    // The operand is a change, not a new total, and may be negative. In a stack of 10 with 3
    // wounded, 20 gives 10 and -5 gives 0. The sum is taken in 64 bits so that a huge operand is
    // clamped instead of overflowing.
    s.wounded = static_cast<int32_t>(std::clamp(int64_t{s.wounded} + f.i(3), int64_t{0}, int64_t{s.count}));
    p->changed = 1;
    // The message carries the stack index and the new wounded total, not the change. The return
    // after it limits the operation to the first matching stack.
    queuePartyMessage(*p, PartyMessage::kStackWounded, i, s.wounded);
    return;
  }
}

void countTroop(OperationFrame& f, bool members, bool prisoners) {
  if (stackParty(f, 2) == nullptr || !checkTroopId(f.i(3))) return;
  // Members and prisoners are counted by separate calls, and each may be near the 32-bit limit, so
  // the sum is kept in 64 bits.
  int64_t n = 0;
  if (prisoners) n += gGame->countTroopInParty(f.i(2), f.i(3), true);
  if (members) n += gGame->countTroopInParty(f.i(2), f.i(3), false);
  f.store(n);
}

void opPartyCountTroop(OperationFrame& f) { countTroop(f, true, true); }
void opPartyCountTroopMembers(OperationFrame& f) { countTroop(f, true, false); }
void opPartyCountTroopPrisoners(OperationFrame& f) { countTroop(f, false, true); }

void opPartyGetFreeMemberRoom(OperationFrame& f) {
  if (const Party* p = stackParty(f, 2)) {
    // An overfull party has no room rather than negative room: a limit of 30 with 35 members
    // stores 0.
    f.store(std::max(int64_t{p->memberLimit()} - p->memberCount().first, int64_t{0}));
  }
}

void opPartyGetFreePrisonerRoom(OperationFrame& f) {
  // This difference is stored as it is: a limit of 10 with 14 prisoners stores -4.
  if (const Party* p = stackParty(f, 2)) f.store(int64_t{p->prisonerLimit()} - p->prisonerCount());
}

void opPartyGetMemberStackCount(OperationFrame& f) {
  if (const Party* p = stackParty(f, 2)) f.store(p->memberStackCount());
}

void opPartyGetPrisonerStackCount(OperationFrame& f) {
  if (const Party* p = stackParty(f, 2)) f.store(p->prisonerStackCount());
}

// The stack that operand 3 names (offset by the member stacks for the
// prisoner rows), or nullptr when it is out of range.
const PartyStack* namedStack(OperationFrame& f, bool prisonerRow, int32_t& index) {
  const Party* p = stackParty(f, 2);
  if (p == nullptr) return nullptr;
  // With 3 member stacks, operand 1 of a prisoner row means stack 4 of the party. The 64-bit sum
  // keeps a large operand from wrapping back into range.
  const int64_t i = int64_t{f.i(3)} + (prisonerRow ? p->memberStackCount() : 0);
  if (i < 0 || i >= p->stackCount) return nullptr;
  // index is set only on success; it is the position among all the party's stacks, which the seed
  // lookups need.
  index = static_cast<int32_t>(i);
  return &p->stack(index);
}

void opPartyStackGetTroop(OperationFrame& f) {
  int32_t i = 0;
  if (const PartyStack* s = namedStack(f, false, i)) f.store(s->troop);
}

void opPartyStackGetCount(OperationFrame& f) {
  int32_t i = 0;
  if (const PartyStack* s = namedStack(f, false, i)) f.store(s->count);
}

void opPartyStackGetWounded(OperationFrame& f) {
  int32_t i = 0;
  if (const PartyStack* s = namedStack(f, false, i)) f.store(s->wounded);
}

// Soldier 0's seed of stack i: the main party's seed table, else the seed
// the game derives from the troop, the party and the soldier.
void storeSoldierSeed(OperationFrame& f, int32_t i) {
  if (i < 0 || i >= kStackSeedRows) return;
  if (f.i(2) == gGame->mainPartyId) {
    // Each stack owns kSeedRowLength consecutive entries, so stack 3 starts at 3 * kSeedRowLength,
    // and that first entry belongs to soldier 0.
    f.store(gGame->mainPartySeeds[static_cast<size_t>(i * Party::kSeedRowLength)]);
  } else {
    f.store(gGame->individualTroopSeed(f.i(2), i, 0));
  }
}

void opPartyStackGetSoldierSeed(OperationFrame& f) {
  if (stackParty(f, 2) == nullptr || f.i(3) < 0 || f.i(3) >= kStackSeedRows) return;
  storeSoldierSeed(f, f.i(3));
}

void opPartyPrisonerStackGetTroop(OperationFrame& f) {
  int32_t i = 0;
  if (const PartyStack* s = namedStack(f, true, i)) f.store(s->troop);
}

void opPartyPrisonerStackGetCount(OperationFrame& f) {
  int32_t i = 0;
  if (const PartyStack* s = namedStack(f, true, i)) f.store(s->count);
}

void opPartyPrisonerStackGetSoldierSeed(OperationFrame& f) {
  int32_t i = 0;
  if (namedStack(f, true, i) == nullptr) return;
  // Only the main party reads the 32-row table, so only it goes through the range check in
  // storeSoldierSeed. In another party a prisoner stack at index 40 still gets its derived seed.
  if (f.i(2) == gGame->mainPartyId) {
    storeSoldierSeed(f, i);
  } else {
    f.store(gGame->individualTroopSeed(f.i(2), i, 0));
  }
}

void opPartyGetBestSkillLevel(OperationFrame& f) {
  const Party* p = stackParty(f, 2);
  if (p != nullptr && f.i(3) >= 0 && f.i(3) < kStackSkillCount) f.store(p->bestSkillLevel(f.i(3)));
}

// The two templated handlers appear here with OperationFrame. Their opcodes also have direct forms
// below, so a change to either handler must hold for all three frames.
constexpr OperationRow kPartyStackRows[] = {
    {op::party_join_main_party, opPartyJoinMainParty},
    {op::party_join_main_party_as_prisoners, opPartyJoinMainPartyAsPrisoners},
    {op::troop_join_main_party, opTroopJoinMainParty},
    {op::troop_join_main_party_as_prisoner, opTroopJoinMainPartyAsPrisoner},
    {op::party_remove_one_troop, opPartyRemoveOneTroop},
    {op::main_party_release_regular_prisoners, opMainPartyReleaseRegularPrisoners},
    {op::main_party_remove_members, opMainPartyRemoveMembers},
    {op::main_party_remove_prisoners, opMainPartyRemovePrisoners},
    {op::party_get_member_count, opPartyGetMemberCount},
    {op::party_get_prisoner_count, opPartyGetPrisonerCount},
    {op::party_add_members, opPartyAddMembers<OperationFrame>},
    {op::party_add_prisoners, opPartyAddPrisoners},
    {op::party_insert_first_stack, opPartyInsertFirstStack},
    {op::party_add_distinct_members, opPartyAddDistinctMembers},
    {op::party_add_distinct_prisoners, opPartyAddDistinctPrisoners},
    {op::party_remove_members, opPartyRemoveMembers<OperationFrame>},
    {op::party_remove_prisoners, opPartyRemovePrisoners},
    {op::party_clear_stacks, opPartyClearStacks},
    {op::party_wound_members, opPartyWoundMembers},
    {op::party_remove_members_wounded_first, opPartyRemoveMembersWoundedFirst},
    {op::party_count_troop, opPartyCountTroop},
    {op::party_count_troop_members, opPartyCountTroopMembers},
    {op::party_count_troop_prisoners, opPartyCountTroopPrisoners},
    {op::party_get_free_member_room, opPartyGetFreeMemberRoom},
    {op::party_get_free_prisoner_room, opPartyGetFreePrisonerRoom},
    {op::party_get_member_stack_count, opPartyGetMemberStackCount},
    {op::party_get_prisoner_stack_count, opPartyGetPrisonerStackCount},
    {op::party_stack_get_troop, opPartyStackGetTroop},
    {op::party_stack_get_count, opPartyStackGetCount},
    {op::party_stack_get_wounded, opPartyStackGetWounded},
    {op::party_stack_get_soldier_seed, opPartyStackGetSoldierSeed},
    {op::party_prisoner_stack_get_troop, opPartyPrisonerStackGetTroop},
    {op::party_prisoner_stack_get_count, opPartyPrisonerStackGetCount},
    {op::party_prisoner_stack_get_soldier_seed, opPartyPrisonerStackGetSoldierSeed},
    {op::party_get_best_skill_level, opPartyGetBestSkillLevel},
};

// Scripts mostly name the party, the troop and the count by number: those
// statements take the plain forms.
constexpr DirectRow kPartyStackDirectForms[] = {
    {op::party_add_members, directForm<opPartyAddMembers<DirectFrame>>, 3,
     plainForm<opPartyAddMembers<PlainFrame>>},
    {op::party_remove_members, directForm<opPartyRemoveMembers<DirectFrame>>, 3,
     plainForm<opPartyRemoveMembers<PlainFrame>>},
};

}  // namespace

// Both tables have static storage, so they outlive this call. party_add_members and
// party_remove_members are installed twice, as ordinary rows and as direct forms.
void installPartyStackOperations() {
  installOperationFamily("party stacks", kPartyStackRows);
  installDirectForms(kPartyStackDirectForms);
}
