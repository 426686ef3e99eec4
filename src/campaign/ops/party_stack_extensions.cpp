// The extension band's party operations: a stack's experience and ready to
// upgrade count, the party's flags test, healing the wounded of one troop,
// swapping two stacks, upgrading soldiers of one stack, the extra map icons
// and who controls the party. A stack index outside the party's stacks ends
// an operation silently.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "campaign/campaign_messages.h"
#include "campaign/game.h"
#include "campaign/id_checks.h"
#include "campaign/ops/families.h"
#include "campaign/party.h"
#include "module/troop.h"
#include "platform/process.h"
#include "script/dispatch.h"
#include "script/opcodes.h"

namespace {

constexpr int32_t kExtensionSeedRows = 32;

Party* extensionParty(const OperationFrame& f, int32_t k) {
  return checkPartyId(f.i(k)) ? gGame->party(f.i(k)) : nullptr;
}

bool stackInRange(const Party& p, int64_t i) { return i >= 0 && i < p.stackCount; }

int32_t& mainSeed(int32_t row, int32_t soldier) {
  return gGame->mainPartySeeds[static_cast<size_t>(row * Party::kSeedRowLength + soldier)];
}

void opPartyStackGetXp(OperationFrame& f) {
  const Party* p = extensionParty(f, 2);
  if (p == nullptr || !stackInRange(*p, f.x(3))) return;
  // Nearest whole number, an exact half rounding down.
  const double xp = p->stack(f.i(3)).xp;
  f.store(static_cast<int64_t>(std::ceil(xp - 0.5)));
}

void opPartyStackGetReadyToUpgrade(OperationFrame& f) {
  const Party* p = extensionParty(f, 2);
  if (p != nullptr && stackInRange(*p, f.x(3))) f.store(p->stack(f.i(3)).readyToUpgrade);
}

void opPartyHasFlags(OperationFrame& f) {
  if (const Party* p = extensionParty(f, 1)) f.condition = (p->flags & static_cast<uint64_t>(f.x(2))) != 0;
}

void opPartyHealTroopWounded(OperationFrame& f) {
  Party* p = extensionParty(f, 1);
  if (p == nullptr || !checkTroopId(f.i(2))) return;
  int64_t remaining = f.i(3);
  for (int32_t i = 0; i < p->stackCount && remaining > 0; ++i) {
    PartyStack& s = p->stack(i);
    if (s.troop != f.i(2) || s.wounded <= 0) continue;
    if (s.wounded > remaining) {
      s.wounded -= static_cast<int32_t>(remaining);
      queuePartyMessage(*p, PartyMessage::kStackWounded, i, s.wounded);
      return;
    }
    remaining -= s.wounded;
    s.wounded = 0;
    queuePartyMessage(*p, PartyMessage::kStackWounded, i, 0);
  }
}

void opPartySwapStacks(OperationFrame& f) {
  Party* p = extensionParty(f, 1);
  if (p == nullptr || !stackInRange(*p, f.x(2)) || !stackInRange(*p, f.x(3))) return;
  const int32_t a = f.i(2);
  const int32_t b = f.i(3);
  std::swap(p->stack(a), p->stack(b));
  if (f.i(1) == gGame->mainPartyId && a < kExtensionSeedRows && b < kExtensionSeedRows) {
    for (int32_t k = 0; k < Party::kSeedRowLength; ++k) std::swap(mainSeed(a, k), mainSeed(b, k));
  }
  // Sent even when a equals b: clients apply the same swap.
  queuePartyMessage(*p, PartyMessage::kSwapStacks, a, b);
}

// Upgrades up to i3 soldiers of stack k that are ready, one by one, into
// the member stack of the upgrade troop; a whole stack with no such stack
// to join becomes the upgrade troop in place. The soldier keeps its seed.
void opPartyStackUpgrade(OperationFrame& f) {
  Party* p = extensionParty(f, 1);
  if (p == nullptr || !stackInRange(*p, f.x(2)) || f.i(3) <= 0) return;
  const bool isMain = f.i(1) == gGame->mainPartyId;
  int32_t k = f.i(2);
  const Troop* from = gGame->troop(p->stack(k).troop);
  if (from == nullptr) return;
  const int32_t target = f.i(4) != 0 ? from->upgrade2 : from->upgrade1;
  if (target <= 0 || target >= gGame->numTroops() || target == p->stack(k).troop) return;
  const int64_t n = std::min<int64_t>(f.i(3), p->stack(k).readyToUpgrade);
  if (n <= 0) return;
  bool found = false;
  for (int32_t i = 0; i < p->memberStackCount(); ++i) found = found || p->stack(i).troop == target;
  PartyStack& whole = p->stack(k);
  if (!found && !whole.isPrisoner() && n >= whole.count) {
    whole.xp = 0.0f;
    whole.troop = target;
    whole.readyToUpgrade = 0;
    return;
  }
  // A ready count above the soldiers (set by 3906) ends the repetitions
  // when the stack is gone; they never reach another stack.
  for (int64_t r = 0; r < n; ++r) {
    PartyStack& s = p->stack(k);
    if (s.readyToUpgrade <= 0 || s.count <= 0) break;
    s.readyToUpgrade -= 1;
    const int32_t w0 = s.wounded;
    int32_t seed = platform::cRand();
    if (k < kExtensionSeedRows && s.count < Party::kSeedRowLength) seed = mainSeed(k, s.count);
    const bool wasOne = s.count == 1;
    s.count -= 1;
    s.wounded = std::min(s.wounded, s.count);
    s.readyToUpgrade = std::min(s.readyToUpgrade, s.count);
    const int32_t woundedAfter = s.wounded;
    const bool gone = s.count == 0;
    if (gone) {
      p->removeStack(k, isMain ? &gGame->mainPartySeeds : nullptr);
    } else {
      queuePartyMessage(*p, PartyMessage::kStackCount, k, s.count);
      queuePartyMessage(*p, PartyMessage::kStackWounded, k, s.wounded);
    }
    p->changed = 1;
    const bool wounded = (wasOne && w0 > 0) || woundedAfter < w0;
    const int32_t before = p->stackCount;
    const int32_t idx = p->addTroops(target, 1, 0, 0, true);
    if (idx < 0) break;
    // A new member stack goes before the prisoners: a prisoner stack k
    // moves one place back.
    if (!gone && p->stackCount > before && idx <= k) ++k;
    PartyStack& joined = p->stack(idx);
    if (wounded) {
      joined.wounded += 1;
      queuePartyMessage(*p, PartyMessage::kStackWounded, idx, joined.wounded);
    }
    if (idx < kExtensionSeedRows && joined.count < Party::kSeedRowLength) mainSeed(idx, joined.count) = seed;
    if (gone) break;
  }
}

void opPartyStackSetReadyToUpgrade(OperationFrame& f) {
  Party* p = extensionParty(f, 1);
  if (p != nullptr && stackInRange(*p, f.x(2))) p->stack(f.i(2)).readyToUpgrade = f.i(3);
}

void opPartyGetSecondIcon(OperationFrame& f) {
  if (const Party* p = extensionParty(f, 2)) f.store(p->extraInt);
}

void opPartyGetThirdIcon(OperationFrame& f) {
  if (const Party* p = extensionParty(f, 2)) f.store(p->extraParamInt);
}

void opPartyGetOwnerPlayer(OperationFrame& f) {
  if (const Party* p = extensionParty(f, 2)) f.store(p->ownerPlayer);
}

void opPartyIsNotPlayerControlled(OperationFrame& f) {
  if (const Party* p = extensionParty(f, 1)) f.condition = p->controlMode == 1;
}

constexpr OperationRow kPartyStackExtensionRows[] = {
    {op::party_stack_get_xp, opPartyStackGetXp},
    {op::party_stack_get_ready_to_upgrade, opPartyStackGetReadyToUpgrade},
    {op::party_has_flags, opPartyHasFlags},
    {op::party_heal_troop_wounded, opPartyHealTroopWounded},
    {op::party_swap_stacks, opPartySwapStacks},
    {op::party_stack_upgrade, opPartyStackUpgrade},
    {op::party_stack_set_ready_to_upgrade, opPartyStackSetReadyToUpgrade},
    {op::party_get_second_icon, opPartyGetSecondIcon},
    {op::party_get_third_icon, opPartyGetThirdIcon},
    {op::party_get_owner_player, opPartyGetOwnerPlayer},
    {op::party_is_not_player_controlled, opPartyIsNotPlayerControlled},
};

}  // namespace

void installPartyStackExtensionOperations() {
  installOperationFamily("party stack extensions", kPartyStackExtensionRows);
}
