// What a party counts: its troops by kind, its limits, its best skill and
// how far it can be seen.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "campaign/game.h"
#include "campaign/party.h"
#include "campaign/troop_rules.h"
#include "module/skill.h"
#include "module/troop.h"
#include "script/hook_scripts.h"
#include "script/registers.h"
#include "settings/config.h"

namespace {

constexpr int32_t kHookMemberLimit = 21;
constexpr int32_t kHookPrisonerLimit = 22;
constexpr int32_t kSkillLeadership = 1;
constexpr int32_t kSkillPrisonerManagement = 2;

// Returns nullptr before the game exists and for an id outside the troop table, so callers test
// the result before reading it.
const Troop* troopOf(int32_t troop) {
  if (gGame == nullptr || troop < 0 || troop >= gGame->numTroops()) return nullptr;
  return &gGame->troops[static_cast<size_t>(troop)];
}

bool isCountedHero(int32_t troop) {
  const Troop* t = troopOf(troop);
  return t != nullptr && t->isHero();
}

bool isWoundedTroop(int32_t troop) { return gGame != nullptr && gGame->isTroopWounded(troop); }

int32_t playerTroop() { return gGame != nullptr ? gGame->playerTroop : -1; }

// The leader's skill with modifiers, or 0 for a party without stacks: such a
// party has no leader to take a skill from.
int32_t leaderSkill(const Party& party, int32_t skill) {
  return party.stackCount > 0 ? troopSkillLevel(party.stack(0).troop, skill, true) : 0;
}

// Party totals saturate at the largest 32-bit count: stacks filled by
// scripts to that count never make a total wrap negative.
int32_t saturatedTotal(int64_t total) { return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)); }

}  // namespace

std::pair<int32_t, int32_t> Party::memberCount() const {
  int64_t troops = 0;
  int32_t n = 0;
  // Stops at the first prisoner stack, so the result relies on member stacks lying before
  // prisoners. n is then both the number of member stacks and the index of the first prisoner
  // stack.
  for (; n < stackCount && !stack(n).isPrisoner(); ++n) troops += stack(n).count;
  return {saturatedTotal(troops), n};
}

int32_t Party::prisonerCount() const {
  int64_t troops = 0;
  for (int32_t i = 0; i < stackCount; ++i) {
    if (stack(i).isPrisoner()) troops += stack(i).count;
  }
  return saturatedTotal(troops);
}

int32_t Party::memberStackCount() const { return memberCount().second; }
// Takes whatever follows the leading member stacks, so it depends on the same stack order, while
// prisonerCount tests each stack's own flag.
int32_t Party::prisonerStackCount() const { return stackCount - memberStackCount(); }

int32_t Party::totalTroopCount() const {
  int64_t troops = 0;
  for (int32_t i = 0; i < stackCount; ++i) troops += stack(i).count;
  return saturatedTotal(troops);
}

// Each filter bit can only exclude the stack, so a filter of 0 gives its whole count. A hero's
// wounded state comes from the troop, not from the stack's wounded number, so kHealthyOnly leaves
// hero stacks alone. A regular stack of 10 with 3 wounded gives 7.
int32_t Party::countStackTroops(int32_t index, int32_t filter) const {
  const PartyStack& s = stack(index);
  const bool hero = isCountedHero(s.troop);
  if ((filter & troop_filter::kFirstStackHero) != 0 && index == 0 && hero) return 0;
  if ((filter & troop_filter::kHeroes) != 0 && hero) return 0;
  if ((filter & troop_filter::kWoundedHeroes) != 0 && hero && isWoundedTroop(s.troop)) return 0;
  if ((filter & troop_filter::kRegulars) != 0 && !hero) return 0;
  if ((filter & troop_filter::kPrisoners) != 0 && s.isPrisoner()) return 0;
  if ((filter & troop_filter::kPlayerTroop) != 0 && s.troop == playerTroop()) return 0;
  int32_t v = s.count;
  if ((filter & troop_filter::kHealthyOnly) != 0 && !hero) v = s.count - s.wounded;
  return std::max(0, v);
}

int32_t Party::countTroops(int32_t filter) const {
  int64_t troops = 0;
  for (int32_t i = 0; i < stackCount; ++i) troops += countStackTroops(i, filter);
  return saturatedTotal(troops);
}

namespace {

// The healthy soldiers of a stack for a casualty roll: none of the player
// troop or of prisoners, a hero whole unless wounded, else the unwounded.
// The troop table and the player troop come in read once per party.
struct HealthyRule {
  // Without a game troopCount is 0, so the range test in the call operator fails before the null
  // table is indexed. The table pointer is borrowed, so a rule lives only for one pass over the
  // stacks.
  HealthyRule()
      : troops(gGame != nullptr ? gGame->troops.data() : nullptr),
        troopCount(gGame != nullptr ? gGame->numTroops() : 0),
        player(playerTroop()) {}
  int32_t operator()(const PartyStack& s) const {
    if (s.troop == player || s.isPrisoner()) return 0;
    if (s.troop >= 0 && s.troop < troopCount && troops[s.troop].isHero()) {
      return isWoundedTroop(s.troop) ? 0 : std::max(0, s.count);
    }
    // Troop ids outside the table also end here and count as regulars.
    return std::max(0, s.count - s.wounded);
  }
  const Troop* troops;
  int32_t troopCount;
  int32_t player;
};

}  // namespace

// n counts from 0. With 3, 0 and 5 healthy soldiers in three stacks, n = 2 gives stack 0, n = 3
// gives stack 2, and n = 8 gives -1.
int32_t Party::stackOfNthHealthyTroop(int32_t n) const {
  const HealthyRule healthy;
  int64_t sum = 0;
  for (int32_t i = 0; i < stackCount; ++i) {
    const int32_t h = healthy(stack(i));
    // Keeps a negative n from picking a stack that has nobody healthy.
    if (h == 0) continue;
    sum += h;
    if (sum > n) return i;
  }
  return -1;
}

// out needs room for stackCount entries. The sums stay 64-bit and unsaturated; healthy counts 3,
// 0, 5 give 3, 3, 8, and for n of 0 or more the first sum above n marks the stack
// stackOfNthHealthyTroop returns.
void Party::healthyStackSums(int64_t* out) const {
  const HealthyRule healthy;
  int64_t sum = 0;
  for (int32_t i = 0; i < stackCount; ++i) {
    sum += healthy(stack(i));
    out[i] = sum;
  }
}

int32_t Party::memberLimit() const {
  // Cleared first, so a hook that runs without setting a result yields 0 and not the value an
  // earlier script left.
  gTriggerResult = 0;
  if (runHookScript(kHookMemberLimit, id, 0)) return static_cast<int32_t>(gTriggerResult);
  const Troop* leader = stackCount > 0 ? troopOf(stack(0).troop) : nullptr;
  const int32_t charisma = leader != nullptr ? leader->attribute(3) : 0;
  return leaderSkill(*this, kSkillLeadership) * iLeadershipSkillBonus + iBaseCompanionLimit + charisma;
}

int32_t Party::prisonerLimit() const {
  gTriggerResult = 0;
  if (runHookScript(kHookPrisonerLimit, id, 0)) return static_cast<int32_t>(gTriggerResult);
  // There is no base amount here: without a hook result, a party with no stacks or an unskilled
  // leader has a limit of 0.
  return leaderSkill(*this, kSkillPrisonerManagement) * iPrisonerManagementSkillBonus;
}

int32_t Party::bestSkillLevel(int32_t skill) const {
  int32_t best = 0;
  int32_t lead = 0;
  const int32_t player = playerTroop();
  // A wounded leader leaves lead at 0, so the party loses both the leader's own level and the
  // bonus below.
  if (stackCount > 0 && !isWoundedTroop(stack(0).troop)) {
    const int32_t leader = stack(0).troop;
    // Modifiers are applied for the player troop only, unlike in leaderSkill, which always asks
    // for them.
    lead = best = troopSkillLevel(leader, skill, leader == player);
  }
  for (int32_t i = 1; i < stackCount; ++i) {
    const PartyStack& s = stack(i);
    if (!isCountedHero(s.troop) || s.isPrisoner() || isWoundedTroop(s.troop)) continue;
    best = std::max(best, troopSkillLevel(s.troop, skill, s.troop == player));
  }
  const bool leaderSkillKind = skill >= 0 && skill < kSkillCount && (gSkills[static_cast<size_t>(skill)].flags & Skill::kLeaderBonus) != 0;
  if (!leaderSkillKind) return best;
  // The bonus follows the leader's level, not the best one: a leader at 5 with a companion at 7
  // gives 7 + 2 = 9, and a leader at 10 gives 14.
  return best + (lead >= 2 ? 1 : 0) + (lead >= 5 ? 1 : 0) + (lead >= 8 ? 1 : 0) + (lead >= 10 ? 1 : 0);
}

float Party::visibility() const {
  if (inMapEvent()) return 1.0f;
  // Full stacks may hold the largest 32-bit count each: 64-bit sums.
  int64_t heavy = 0;
  int64_t light = 0;
  for (int32_t i = 0; i < stackCount; ++i) {
    const PartyStack& s = stack(i);
    const Troop* t = troopOf(s.troop);
    if (t != nullptr && t->isHero()) {
      // A hero stack weighs as one troop whatever its count says.
      ++heavy;
    } else if (t != nullptr && (t->flags & troop_flag::kMounted) != 0) {
      heavy += s.count;
    } else {
      light += s.count;
    }
  }
  // Heroes and mounted troops weigh three times as much as others, with wounded and prisoners
  // included. One hero, 5 mounted and 10 other troops give 28 * 0.02 + 0.4 = 0.96; an empty party
  // gives 0.4, and a weight of 30 reaches the cap.
  const float v = static_cast<float>(3 * heavy + light) * 0.02f + 0.4f;
  return std::clamp(v, 0.0f, 1.0f);
}
