// The troops of parties as the campaign's scripts change them: fitting and
// merging parties, template troops, group copies, adding, removing and
// counting troops, and the main party's individual soldier seeds.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <vector>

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

// The stacks of a group copy as they are gathered: one entry per troop and
// flags word, in the order the troops first appear, each with its place
// class (0 member hero, 1 member, 2 prisoner hero, 3 prisoner); an index by
// troop id (stamped per copy, so that it is never cleared) and, for a troop
// with stacks of several flags words, a chain through its entries. The
// campaign runs on one thread: one scratch serves every copy.
struct GroupCopyScratch {
  static constexpr int32_t kClasses = 4;
  std::array<PartyStack, Party::kMaxStacks> stacks;
  std::array<int16_t, Party::kMaxStacks> nextOfTroop;
  std::array<uint8_t, Party::kMaxStacks> placeClass;
  std::vector<uint32_t> troopStamps;
  std::vector<int16_t> firstOfTroop;
  uint32_t stamp = 0;

  // A new stamp; the index covers troop ids below troops.
  void start(int32_t troops) {
    if (troopStamps.size() < static_cast<size_t>(troops)) {
      troopStamps.resize(static_cast<size_t>(troops), 0);
      firstOfTroop.resize(static_cast<size_t>(troops), -1);
    }
    if (++stamp == 0) {
      std::fill(troopStamps.begin(), troopStamps.end(), 0);
      stamp = 1;
    }
  }
};

GroupCopyScratch gGroupCopy;

// The troop's soldiers in the party, members or prisoners. Several stacks of
// one troop (1612 inserts one whatever the party holds) may each be full:
// the total saturates rather than wrapping.
int32_t troopCountOf(const Party& p, int32_t troopId, bool prisoners) {
  int64_t n = 0;
  for (int32_t i = 0; i < p.stackCount; ++i) {
    const PartyStack& s = p.stack(i);
    if (s.troop == troopId && s.isPrisoner() == prisoners) n += s.count;
  }
  return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
}

// The parties of the group as collectPartyGroup walks it (the party, then
// depth first every party attached to it; at most 128).
void collectGroupParties(const Game& g, const Party* p, const Party** out, int32_t& n, int32_t depth) {
  if (p == nullptr || n >= 128) return;
  out[n++] = p;
  if (depth >= 128) return;
  for (int32_t child : p->attached) collectGroupParties(g, g.party(child), out, n, depth + 1);
}

// The group copy as Party::addTroops would build it stack by stack (a stack
// of a troop and flags word already there takes the counts; a new member
// stack goes after the members, a new prisoner stack at the end; at most
// kMaxStacks stacks) followed by Party::sortHeroesFirst, built in one pass:
// the entries are gathered, then placed heroes first within the members and
// within the prisoners. The campaign messages are those of the additions
// and the reordering. The campaign tick copies every group this way each
// frame: the loop keeps to locals.
void copyGroupStacks(const Game& g, const Party* const* group, int32_t n, Party& target) {
  GroupCopyScratch& scratch = gGroupCopy;
  scratch.start(g.numTroops());
  PartyStack* const stacks = scratch.stacks.data();
  int16_t* const nextOfTroop = scratch.nextOfTroop.data();
  uint8_t* const placeClass = scratch.placeClass.data();
  uint32_t* const stamps = scratch.troopStamps.data();
  int16_t* const firstOfTroop = scratch.firstOfTroop.data();
  const uint32_t stamp = scratch.stamp;
  const auto indexed = static_cast<uint32_t>(scratch.troopStamps.size());
  const Troop* const troops = g.troops.data();
  const auto troopCount = static_cast<uint32_t>(g.numTroops());
  const bool messages = partyMessagesGo(target);
  int32_t count = 0;
  // Whether the entries came in their final order already, and which place
  // classes occur.
  bool inOrder = true;
  uint8_t lastClass = 0;
  uint32_t classesSeen = 0;
  for (int32_t k = 0; k < n; ++k) {
    const Party& p = *group[k];
    const PartyStack* source = p.stacks.data();
    for (int32_t i = 0; i < p.stackCount; ++i) {
      const PartyStack& s = source[i];
      if (s.count <= 0) continue;
      const auto troop = static_cast<uint32_t>(s.troop);
      int32_t e = -1;
      if (troop < indexed) {
        if (stamps[troop] == stamp) {
          for (e = firstOfTroop[troop]; e >= 0 && stacks[e].flags != s.flags; e = nextOfTroop[e]) {
          }
        }
      } else {
        // A troop outside the table: a plain search.
        for (int32_t j = 0; j < count && e < 0; ++j) {
          if (stacks[j].troop == s.troop && stacks[j].flags == s.flags) e = j;
        }
      }
      if (e >= 0) {
        stacks[e].count += s.count;
        stacks[e].wounded += s.wounded;
      } else if (count < Party::kMaxStacks) {
        e = count++;
        stacks[e] = PartyStack{.troop = s.troop, .count = s.count, .wounded = s.wounded, .flags = s.flags};
        nextOfTroop[e] = -1;
        const bool hero = troop < troopCount && troops[troop].isHero();
        const auto c = static_cast<uint8_t>((s.isPrisoner() ? 2 : 0) + (hero ? 0 : 1));
        placeClass[e] = c;
        inOrder = inOrder && c >= lastClass;
        lastClass = c;
        classesSeen |= 1u << c;
        if (troop < indexed) {
          if (stamps[troop] != stamp) {
            stamps[troop] = stamp;
            firstOfTroop[troop] = static_cast<int16_t>(e);
          } else {
            int32_t last = firstOfTroop[troop];
            while (nextOfTroop[last] >= 0) last = nextOfTroop[last];
            nextOfTroop[last] = static_cast<int16_t>(e);
          }
        }
      } else {
        continue;
      }
      if (messages) {
        queuePartyMessage(target, PartyMessage::kAddMembers, s.troop, s.count,
                          static_cast<int32_t>(s.flags & PartyStack::kPrisoner), s.wounded);
      }
    }
  }
  target.setStackCount(count);
  PartyStack* out = target.stacks.writable();
  if (inOrder) {
    std::copy_n(stacks, count, out);
  } else {
    for (uint8_t c = 0; c < GroupCopyScratch::kClasses; ++c) {
      if ((classesSeen & (1u << c)) == 0) continue;
      for (int32_t e = 0; e < count; ++e) {
        if (placeClass[e] == c) *out++ = stacks[e];
      }
    }
  }
  target.changed = 1;
  queuePartyMessage(target, PartyMessage::kReorderStacks);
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
  const Party* group[128];
  int32_t n = 0;
  collectGroupParties(*this, party(source), group, n, 0);
  if ((to->flags & party_flag::kLimitsApply) == 0) {
    copyGroupStacks(*this, group, n, *to);
    return;
  }
  // A target with limits takes the stacks one by one, each addition
  // checked against the limits as it stands. A target inside the group
  // counts as the empty party it now is, as in the copy above.
  for (int32_t k = 0; k < n; ++k) {
    if (group[k] == to) continue;
    for (int32_t i = 0; i < group[k]->stackCount; ++i) {
      const PartyStack& s = group[k]->stack(i);
      if (s.count > 0) to->addTroops(s.troop, s.count, s.flags, s.wounded, false);
    }
  }
  to->sortHeroesFirst();
}

int32_t Game::addTroopsToParty(int32_t partyId, int32_t troopId, int32_t count, bool asPrisoner) {
  Party* p = party(partyId);
  return p != nullptr ? addTroopsToParty(*p, troopId, count, asPrisoner) : 0;
}

int32_t Game::addTroopsToParty(Party& p, int32_t troopId, int32_t count, bool asPrisoner) {
  const int32_t before = troopCountOf(p, troopId, asPrisoner);
  int32_t index = 0;
  if (count > 0) index = p.addTroops(troopId, count, asPrisoner ? PartyStack::kPrisoner : 0, 0, false);
  // What was really added: a stack saturates at the largest count.
  const int32_t added = troopCountOf(p, troopId, asPrisoner) - before;
  if (p.id == mainPartyId && index >= 0 && index < kSeedRows && index < p.stackCount) {
    const int32_t n = p.stack(index).count;
    for (int32_t k = clampSeedIndex(n - added); k < clampSeedIndex(n); ++k) {
      seedAt(mainPartySeeds, index, k) = platform::cRand();
    }
  }
  return added;
}

int32_t Game::removeTroopsFromParty(int32_t partyId, int32_t troopId, int32_t count, bool asPrisoner,
                                    bool woundedFirst) {
  Party* p = party(partyId);
  return p != nullptr ? removeTroopsFromParty(*p, troopId, count, asPrisoner, woundedFirst) : 0;
}

int32_t Game::removeTroopsFromParty(Party& p, int32_t troopId, int32_t count, bool asPrisoner, bool woundedFirst) {
  if (count <= 0) return 0;
  int32_t index = -1;
  for (int32_t i = p.stackCount - 1; i >= 0; --i) {
    if (p.stack(i).troop == troopId && p.stack(i).isPrisoner() == asPrisoner) {
      index = i;
      break;
    }
  }
  if (index < 0) return 0;
  const int32_t n = std::min(count, p.stack(index).count);
  p.removeTroopsFromStack(index, n, p.id == mainPartyId ? &mainPartySeeds : nullptr, woundedFirst);
  return n;
}

int32_t Game::countTroopInParty(int32_t partyId, int32_t troopId, bool prisoners) const {
  const Party* p = party(partyId);
  return p != nullptr ? troopCountOf(*p, troopId, prisoners) : 0;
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
