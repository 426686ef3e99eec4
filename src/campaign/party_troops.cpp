// The troops of parties as the campaign's scripts change them: fitting and
// merging parties, template troops, group copies, adding, removing and
// counting troops, and the main party's individual soldier seeds.
#include <algorithm>

#include "base/math_utils.h"
#include "base/random.h"
#include "campaign/campaign_messages.h"
#include "campaign/game.h"
#include "module/party_template.h"
#include "platform/process.h"

namespace {

constexpr int32_t kSeedRows = 32;

int32_t clampSeedIndex(int32_t k) { return std::clamp(k, 0, kSeedRows - 1); }

int32_t& seedAt(Party::SeedTable& seeds, int32_t row, int32_t soldier) {
  return seeds[static_cast<size_t>(row * Party::kSeedRowLength + soldier)];
}

// Adds every stack with troops of the party and, depth first, of the parties
// attached to it to the target.
void addGroupStacks(const Game& g, int32_t id, Party& target, int32_t depth) {
  const Party* p = g.party(id);
  if (p == nullptr || depth >= 128) return;
  for (int32_t i = 0; i < p->stackCount; ++i) {
    const PartyStack& s = p->stack(i);
    if (s.count > 0) target.addTroops(s.troop, s.count, s.flags, s.wounded, false);
  }
  for (int32_t child : p->attached) {
    if (child != target.id) addGroupStacks(g, child, target, depth + 1);
  }
}

}  // namespace

bool Game::partyFitsInto(int32_t a, int32_t b, bool swap) const {
  const Party* pa = party(a);
  const Party* pb = party(b);
  if (pa == nullptr || pb == nullptr) return false;
  if ((pb->flags & party_flag::kLimitsApply) == 0) return true;
  int32_t members = pa->memberCount().first;
  int32_t prisoners = pa->prisonerCount();
  if (swap) std::swap(members, prisoners);
  return pb->memberCount().first + members <= pb->memberLimit() &&
         pb->prisonerCount() + prisoners <= pb->prisonerLimit();
}

void Game::mergePartyInto(int32_t source, int32_t target, bool flipPrisoner) {
  // A party merged into itself would double its troops and then vanish.
  if (source == target) return;
  Party* from = party(source);
  Party* to = party(target);
  if (from == nullptr || to == nullptr) return;
  for (int32_t i = 0; i < from->stackCount; ++i) {
    const PartyStack s = from->stack(i);
    const uint32_t stackFlags = flipPrisoner ? s.flags ^ PartyStack::kPrisoner : s.flags;
    int32_t index = 0;
    if (s.count > 0) index = to->addTroops(s.troop, s.count, stackFlags, 0, false);
    if (target != mainPartyId || index < 0 || index >= kSeedRows) continue;
    const int32_t k = std::max(0, to->stack(index).count - s.count);
    const int32_t n = std::min(s.count, Party::kSeedRowLength - std::min(k, Party::kSeedRowLength));
    for (int32_t j = 0; j < n; ++j) seedAt(mainPartySeeds, index, k + j) =
        static_cast<int32_t>(int64_t{s.troop} * 447 + 17883 + int64_t{source} * 31671 + j);
  }
  removeParty(source);
}

void Game::addTemplateTroops(int32_t partyId, int32_t templateId, bool asPrisoners) {
  Party* p = party(partyId);
  if (p == nullptr || templateId < 0 || templateId >= static_cast<int32_t>(gPartyTemplates.size())) return;
  for (const PartyTemplateStack& entry : gPartyTemplates[static_cast<size_t>(templateId)].stacks) {
    if (entry.troop < 0) continue;
    const float share = static_cast<float>(templateShareMin) +
                        randomUnitFloat() * static_cast<float>(templateShareMax - templateShareMin);
    const int32_t n = entry.minimum + roundToInt(static_cast<float>(entry.maximum - entry.minimum) * share * 0.01f);
    if (n <= 0) continue;
    const bool prisoner = ((entry.flags & PartyStack::kPrisoner) != 0) != asPrisoners;
    p->addTroops(entry.troop, n, prisoner ? PartyStack::kPrisoner : 0, 0, false);
  }
}

void Game::copyGroupTroopsInto(int32_t source, int32_t target) {
  Party* to = party(target);
  if (to == nullptr) return;
  to->setStackCount(0);
  to->changed = 1;
  queuePartyMessage(*to, PartyMessage::kClearMembers);
  addGroupStacks(*this, source, *to, 0);
  to->sortHeroesFirst();
}

int32_t Game::addTroopsToParty(int32_t partyId, int32_t troopId, int32_t count, bool asPrisoner) {
  Party* p = party(partyId);
  if (p == nullptr) return 0;
  const int32_t before = countTroopInParty(partyId, troopId, asPrisoner);
  int32_t index = 0;
  if (count > 0) index = p->addTroops(troopId, count, asPrisoner ? PartyStack::kPrisoner : 0, 0, false);
  if (partyId == mainPartyId && index >= 0 && index < kSeedRows && index < p->stackCount) {
    const int32_t n = p->stack(index).count;
    for (int32_t k = clampSeedIndex(n - count); k < clampSeedIndex(n); ++k) {
      seedAt(mainPartySeeds, index, k) = platform::cRand();
    }
  }
  return countTroopInParty(partyId, troopId, asPrisoner) - before;
}

int32_t Game::removeTroopsFromParty(int32_t partyId, int32_t troopId, int32_t count, bool asPrisoner,
                                    bool woundedFirst) {
  Party* p = party(partyId);
  if (p == nullptr || count <= 0) return 0;
  int32_t index = -1;
  for (int32_t i = p->stackCount - 1; i >= 0; --i) {
    if (p->stack(i).troop == troopId && p->stack(i).isPrisoner() == asPrisoner) {
      index = i;
      break;
    }
  }
  if (index < 0) return 0;
  const int32_t n = std::min(count, p->stack(index).count);
  p->removeTroopsFromStack(index, n, partyId == mainPartyId ? &mainPartySeeds : nullptr, woundedFirst);
  return n;
}

int32_t Game::countTroopInParty(int32_t partyId, int32_t troopId, bool prisoners) const {
  const Party* p = party(partyId);
  if (p == nullptr) return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < p->stackCount; ++i) {
    const PartyStack& s = p->stack(i);
    if (s.troop == troopId && s.isPrisoner() == prisoners) n += s.count;
  }
  return n;
}

int32_t Game::individualTroopSeed(int32_t partyId, int32_t stackIndex, int32_t soldier) const {
  int32_t troopTerm = -447;
  if (partyId >= 0) {
    const Party* p = party(partyId);
    const int32_t troopId = p != nullptr && stackIndex >= 0 && stackIndex < p->stackCount ? p->stack(stackIndex).troop : -1;
    troopTerm = troopId * 447;  // -447 for a stack the party does not have
  }
  // Wraps as 32-bit arithmetic does for large ids.
  return static_cast<int32_t>(static_cast<int64_t>(partyId) * 31671 + 17883 + soldier + troopTerm);
}
