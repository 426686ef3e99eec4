// The operations that grant experience to party stacks and upgrade regular
// troops, share experience within a party, fill a party from a party
// template, copy a party group's troops into a party, inflict casualties on
// a party group and spread a party's regular troops over a group. Each is
// one call of the game's routine; these rows check the operands.
#include <algorithm>
#include <cstdint>

#include "campaign/game.h"
#include "campaign/id_checks.h"
#include "campaign/ops/families.h"
#include "campaign/party.h"
#include "module/id_checks.h"
#include "script/dispatch.h"
#include "script/opcodes.h"

namespace {

// A count of casualty attempts from a script is clamped: each attempt is a
// walk over the group, and more than this many never change the outcome of
// a group that size would allow.
constexpr int64_t kMaxCasualtyAttempts = 1000000;

bool experienceParty(const OperationFrame& f, int32_t k) { return checkPartyId(f.i(k)); }

void opPartyCopyGroupTroops(OperationFrame& f) {
  if (!experienceParty(f, 1) || !experienceParty(f, 2)) return;
  gGame->copyGroupTroopsInto(f.i(1), f.i(2));
}

void opPartyStackAddXp(OperationFrame& f) {
  if (!experienceParty(f, 1)) return;
  Party* p = gGame->party(f.i(1));
  if (f.i(2) < 0 || f.i(2) >= p->stackCount || f.i(3) <= 0) return;
  p->addStackXp(f.i(2), f.i(3));
}

void opPartyUpgradeTroops(OperationFrame& f) {
  if (!experienceParty(f, 1) || f.i(2) <= 0 || f.i(3) < 0 || f.i(3) > 2) return;
  gGame->upgradePartyTroops(f.i(1), f.i(3), f.i(2));
}

void opPartyShareXp(OperationFrame& f) {
  if (!experienceParty(f, 1) || f.i(2) <= 0) return;
  gGame->sharePartyXp(f.i(1), static_cast<float>(f.i(2)));
}

void opPartyAddTemplateTroops(OperationFrame& f) {
  if (!experienceParty(f, 1) || !checkPartyTemplateId(f.i(2))) return;
  gGame->addTemplateTroops(f.i(1), f.i(2), f.i(3) != 0);
}

// The collector is none for the main party, and for an id the check
// refuses (its message is still reported): the casualties fall all the same.
void opPartyInflictGroupCasualties(OperationFrame& f) {
  if (!experienceParty(f, 1)) return;
  int32_t collector = f.i(3);
  if (collector == gGame->mainPartyId || !checkPartyId(collector)) collector = -1;
  const int64_t attempts = std::clamp(int64_t{f.i(2)}, int64_t{0}, kMaxCasualtyAttempts);
  gGame->inflictGroupCasualties(f.i(1), static_cast<int32_t>(attempts), collector);
}

void opPartyDistributeTroopsToGroup(OperationFrame& f) {
  if (!experienceParty(f, 1) || !experienceParty(f, 2)) return;
  gGame->distributeTroopsToGroup(f.i(2), f.i(1));
}

constexpr OperationRow kPartyExperienceRows[] = {
    {op::party_copy_group_troops, opPartyCopyGroupTroops},
    {op::party_stack_add_xp, opPartyStackAddXp},
    {op::party_upgrade_troops, opPartyUpgradeTroops},
    {op::party_share_xp, opPartyShareXp},
    {op::party_add_template_troops, opPartyAddTemplateTroops},
    {op::party_inflict_group_casualties, opPartyInflictGroupCasualties},
    {op::party_distribute_troops_to_group, opPartyDistributeTroopsToGroup},
};

}  // namespace

void installPartyExperienceOperations() {
  installOperationFamily("party experience and casualties", kPartyExperienceRows);
}
