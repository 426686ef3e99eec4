// The campaign's battles: encounters that open a map event, the casualties a
// group takes, troops shared out over a group, and the advantage of one side.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/math_utils.h"
#include "base/random.h"
#include "campaign/campaign_messages.h"
#include "campaign/game.h"
#include "module/troop.h"
#include "platform/process.h"
#include "script/hook_scripts.h"
#include "script/script_error.h"
#include "settings/config.h"

namespace {

constexpr int32_t kMaxBattleGroup = 128;
constexpr int32_t kSkillTactics = 15;
// Filters of Party::countTroops: healthy troops other than the player troop
// and prisoners (and wounded heroes), and members that are not prisoners.
constexpr int32_t kHealthyFighters = troop_filter::kHealthyOnly | troop_filter::kPlayerTroop |
                                     troop_filter::kPrisoners | troop_filter::kWoundedHeroes;
constexpr int32_t kShareWeightFilter = troop_filter::kHealthyOnly;
constexpr int32_t kAdvantageFilter = troop_filter::kHealthyOnly | troop_filter::kPrisoners;
constexpr int32_t kBehaviourInBattle = 7;
// Troops from scripts are hostile: a distribution draws for at most this
// many soldiers (a party of full stacks would otherwise take minutes).
constexpr int32_t kMaxDistributedSoldiers = 1000000;

int32_t healthyOf(const Game& g, int32_t id) {
  int32_t members = 0, wounded = 0, prisoners = 0, heroes = 0;
  g.groupTroopTotals(id, members, wounded, prisoners, heroes);
  return members - wounded;
}

// The index of the first of the n rising sums that is above r, or n. The
// halving is without branches (a data-dependent branch here is a guess the
// processor loses about half the time, and a roll makes one per attempt).
int32_t firstSumAbove(const int64_t* sums, int32_t n, int64_t r) {
  if (n <= 0) return 0;
  const int64_t* base = sums;
  int32_t len = n;
  while (len > 1) {
    const int32_t half = len / 2;
    base += static_cast<ptrdiff_t>(base[half - 1] <= r) * half;
    len -= half;
  }
  return static_cast<int32_t>(base - sums) + static_cast<int32_t>(*base <= r);
}

Vector2 midpoint(const Party& a, const Party& b) {
  return {(a.position[0] + b.position[0]) * 0.5f, (a.position[1] + b.position[1]) * 0.5f};
}

}  // namespace

void Game::inflictGroupCasualties(int32_t partyId, int32_t rolls, int32_t casualtyParty) {
  if (!partyExists(partyId)) return;
  int32_t group[kMaxBattleGroup];
  const int32_t n = collectPartyGroup(partyId, group, kMaxBattleGroup);
  int32_t healthy = healthyOf(*this, partyId);
  if (partyId == mainPartyId && !isTroopWounded(playerTroop)) healthy -= 1;
  Party* casualties = party(casualtyParty);
  if (casualties != nullptr) {
    casualties->setStackCount(0);
    casualties->changed = 1;
    queuePartyMessage(*casualties, PartyMessage::kClearMembers);
  }
  // The group's parties and their healthy soldiers, gathered once: each
  // attempt finds its party, then its stack, by halving running sums of
  // their counts, never soldier by soldier. A fall takes one healthy
  // soldier from the party hit; a collector inside the group is counted
  // again when it takes one.
  Party* members[kMaxBattleGroup];
  int32_t healthyIn[kMaxBattleGroup];
  int32_t collectorAt = -1;
  for (int32_t k = 0; k < n; ++k) {
    members[k] = party(group[k]);
    healthyIn[k] = members[k] != nullptr ? members[k]->countTroops(kHealthyFighters) : 0;
    if (members[k] != nullptr && members[k] == casualties) collectorAt = k;
  }
  // upTo[k + 1] is the number of healthy soldiers in parties 0..k: counts
  // are never negative, so the sums rise. They are summed again after a fall.
  int64_t upTo[kMaxBattleGroup + 1];
  const auto sumCounts = [&] {
    upTo[0] = 0;
    for (int32_t k = 0; k < n; ++k) upTo[k + 1] = upTo[k] + healthyIn[k];
  };
  sumCounts();
  // Each party's running sums over its stacks, party after party from
  // sumsAt[k]. A fall changes the sums of the party hit, and a hero's fall
  // those of every party (his wound counts wherever his troop stands). No
  // party gains or loses stacks during the rolls but a collector inside the
  // group: its stacks are counted afresh at each attempt that hits it.
  int32_t sumsAt[kMaxBattleGroup + 1];
  sumsAt[0] = 0;
  for (int32_t k = 0; k < n; ++k) {
    sumsAt[k + 1] = sumsAt[k] + (members[k] != nullptr && k != collectorAt ? members[k]->stackCount.get() : 0);
  }
  std::vector<int64_t> stackSums(static_cast<size_t>(sumsAt[n]));
  const auto sumStacks = [&](int32_t k) {
    if (sumsAt[k + 1] > sumsAt[k]) members[k]->healthyStackSums(stackSums.data() + sumsAt[k]);
  };
  for (int32_t k = 0; k < n; ++k) sumStacks(k);
  for (int32_t roll = 0; roll < rolls && healthy > 0; ++roll) {
    const int32_t r = healthy < 2 ? 0 : randomInt(healthy);
    // The first party whose running sum passes r; a party without healthy
    // soldiers (or a removed one, counted 0) adds nothing and is never hit.
    const int32_t hitAt = firstSumAbove(upTo + 1, n, r);
    if (hitAt >= n) break;
    Party* hit = members[hitAt];
    const int64_t nth = r - upTo[hitAt];
    int32_t index = -1;
    if (hitAt == collectorAt) {
      index = hit->stackOfNthHealthyTroop(static_cast<int32_t>(nth));
    } else {
      const int32_t stacks = sumsAt[hitAt + 1] - sumsAt[hitAt];
      const int32_t at = firstSumAbove(stackSums.data() + sumsAt[hitAt], stacks, nth);
      if (at < stacks) index = at;
    }
    if (index < 0) break;
    PartyStack& s = hit->stack(index);
    Troop* t = troop(s.troop);
    if (t == nullptr) break;
    const bool hero = t->isHero();
    const float toughness = static_cast<float>(t->level) * 0.75f + 15.0f + (hero ? 10.0f : 0.0f);
    if (!(randomUnitFloat() * toughness < 3.0f)) continue;
    if (hero) {
      t->hitPoints = std::max(0.0f, std::min(t->hitPoints, fHeroWoundedThreshold) - 15.0f);
      if (casualties != nullptr) casualties->addTroops(s.troop, 1, 0, 1, false);
    } else if (randomUnitFloat() >= 0.65f && (t->flags & troop_flag::kNeverWounded) == 0) {
      s.wounded += 1;
      hit->changed = 1;
      queuePartyMessage(*hit, PartyMessage::kStackWounded, index, s.wounded);
      if (casualties != nullptr) casualties->addTroops(s.troop, 1, 0, 1, false);
    } else {
      s.count -= 1;
      hit->changed = 1;
      queuePartyMessage(*hit, PartyMessage::kStackCount, index, s.count);
      if (casualties != nullptr) casualties->addTroops(s.troop, 1, 0, 0, false);
    }
    healthy -= 1;
    healthyIn[hitAt] = hit->countTroops(kHealthyFighters);
    if (collectorAt >= 0) healthyIn[collectorAt] = casualties->countTroops(kHealthyFighters);
    sumCounts();
    if (hero) {
      for (int32_t k = 0; k < n; ++k) sumStacks(k);
    } else {
      sumStacks(hitAt);
    }
  }
}

void Game::distributeTroopsToGroup(int32_t source, int32_t groupRoot) {
  const Party* from = party(source);
  if (from == nullptr) return;
  int32_t group[kMaxBattleGroup];
  int32_t weights[kMaxBattleGroup];
  const int32_t n = collectPartyGroup(groupRoot, group, kMaxBattleGroup);
  // Full parties may make the total pass the largest 32-bit count.
  int64_t total = 0;
  for (int32_t k = 0; k < n; ++k) {
    weights[k] = party(group[k])->countTroops(kShareWeightFilter);
    total += weights[k];
  }
  if (total == 0) return;
  // The source's own stacks as they are now: a source in the group gains
  // troops while they are shared out.
  const std::vector<PartyStack> stacks(from->stacks.begin(), from->stacks.begin() + from->stackCount);
  // Each soldier is drawn for on its own, but a party takes the soldiers of
  // one stack at once: one addition and one update per party and stack,
  // whatever the stack's count. A party whose limits apply takes them one
  // by one, since its limit is tested before each addition.
  int64_t taken[kMaxBattleGroup];
  int64_t drawn = 0;
  for (const PartyStack& s : stacks) {
    const Troop* t = troop(s.troop);
    if (t == nullptr || t->isHero()) continue;
    std::fill_n(taken, n, 0);
    const int64_t soldiers = std::min<int64_t>(s.count, kMaxDistributedSoldiers - drawn);
    for (int64_t i = 0; i < soldiers; ++i) {
      const int64_t r = total <= 1 ? 0 : platform::cRand() % total;
      int64_t running = 0;
      for (int32_t k = 0; k < n; ++k) {
        running += weights[k];
        if (running > r) {
          ++taken[k];
          break;
        }
      }
    }
    drawn += std::max<int64_t>(soldiers, 0);
    for (int32_t k = 0; k < n; ++k) {
      if (taken[k] == 0) continue;
      Party* to = party(group[k]);
      if ((to->flags & party_flag::kLimitsApply) == 0) {
        to->addTroops(s.troop, static_cast<int32_t>(taken[k]), s.flags, 0, false);
        continue;
      }
      for (int64_t j = 0; j < taken[k]; ++j) {
        if (to->addTroops(s.troop, 1, s.flags, 0, false) < 0) break;
      }
    }
    if (s.count > soldiers) {
      reportScriptError("Too many troops to distribute: at most %d", kMaxDistributedSoldiers);
      return;
    }
  }
}

int32_t Game::battleAdvantage(int32_t a, int32_t b, int32_t c) const {
  const float sideB = partyExists(b) ? static_cast<float>(healthyOf(*this, b)) : 0.0f;
  float sideA = 0.0f;
  if (const Party* pa = party(a)) sideA = static_cast<float>(pa->countTroops(kAdvantageFilter));
  if (partyExists(c)) sideA += static_cast<float>(healthyOf(*this, c));
  // Without troops on side B the ratio has no value: the full advantage
  // when side A has troops, else none. Without troops on side A it is the
  // full disadvantage whatever the tactics.
  if (sideB <= 0.0f) return sideA > 0.0f ? 20 : 0;
  if (sideA <= 0.0f) return -20;
  const float ratio = sideA / sideB;
  const float adv = ratio >= 1.0f ? ratio - 1.0f : 1.0f - 1.0f / ratio;
  const float size = std::clamp((sideA + sideB) / 50.0f, 0.5f, 1.0f);
  int32_t result = roundToInt(std::clamp(size * adv, -1000.0f, 1000.0f));
  if (const Party* pa = party(a)) result += pa->bestSkillLevel(kSkillTactics) / 2;
  if (const Party* pb = party(b)) result -= pb->bestSkillLevel(kSkillTactics) / 2;
  return std::clamp(result, -20, 20);
}

void Game::startEncounter(int32_t a, int32_t b) {
  Party* pa = party(a);
  const int32_t rootB = rootParty(b);
  Party* pb = party(rootB);
  if (pa == nullptr || pb == nullptr) return;
  const bool aiA = a != mainPartyId && pa->isAiControlled();
  if (pb->inMapEvent() && pb->mapEvent < mapEvents.slotCount() &&
      mapEvents.recordAt(pb->mapEvent).state == PooledRecord::kUsed) {
    MapEvent& e = mapEvents.recordAt(pb->mapEvent);
    if (aiA) {
      const int32_t opponent = e.defenderId == rootB ? e.attackerId : e.defenderId;
      if (partyRelation(opponent, a) >= -0.01f) {
        attachParty(a, opponent);
        pa->joinedEncounter = 1;
      }
      return;
    }
    encounterPartyIds = {e.defenderId, e.attackerId};
    encounterFlag = 0;
    pa->mapEvent = pb->mapEvent;
    if (gNetworkMode == 5) {
      e.attachedParties.push_back(a);
      pa->behaviour = kBehaviourInBattle;
      queueCampaignEventMessage(CampaignEventMessage::kPartyJoinedEvent, a, pb->mapEvent);
      if (gHookScripts[kHookPartyEncounter] >= 0) {
        runScript3(encounterPartyIds[0], encounterPartyIds[1], a, gHookScripts[kHookPartyEncounter]);
      }
    }
    return;
  }
  const Party* pbOriginal = party(b);
  const bool aiB = pbOriginal != nullptr && b != mainPartyId && pbOriginal->isAiControlled();
  if (aiA && aiB) {
    createMapEvent(midpoint(*pb, *pa), a, rootB);
    return;
  }
  if (aiA) {
    // Nothing while the main party rests hidden.
    if (restsHidden()) return;
    const int32_t rootA = rootParty(a);
    Party* pra = party(rootA);
    encounterPartyIds = {rootA, -100000};
    encounterFlag = 1;
    createMapEvent(midpoint(*pra, *pbOriginal), b, rootA);
    if (gNetworkMode == 5 && gHookScripts[kHookPartyEncounter] >= 0) {
      runScript3(rootA, -100000, b, gHookScripts[kHookPartyEncounter]);
    }
    return;
  }
  encounterPartyIds = {rootB, -100000};
  encounterFlag = 0;
  createMapEvent(midpoint(*pb, *pa), a, rootB);
  if (gNetworkMode == 5 && gHookScripts[kHookPartyEncounter] >= 0) {
    runScript3(rootB, -100000, a, gHookScripts[kHookPartyEncounter]);
  }
}
