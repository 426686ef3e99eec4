// The troop stack list of a party: additions, removals, moves and the
// maintenance passes.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "campaign/campaign_messages.h"
#include "campaign/game.h"
#include "campaign/party.h"
#include "campaign/troop_rules.h"
#include "module/troop.h"

namespace {

int32_t saturatingAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(std::clamp(int64_t{a} + b, int64_t{INT32_MIN}, int64_t{INT32_MAX}));
}

bool isHeroTroop(int32_t troop) {
  return gGame != nullptr && troop >= 0 && troop < gGame->numTroops() &&
         gGame->troops[static_cast<size_t>(troop)].isHero();
}

}  // namespace

bool Party::heroStack(int32_t i) const { return isHeroTroop(stack(i).troop); }

void Party::resizeStackArray(size_t length) {
  stacks.resize(length);
}

int32_t Party::findStackForAdd(int32_t troop, uint32_t stackFlags, bool checkLimits) const {
  if ((flags & party_flag::kLimitsApply) != 0 && checkLimits) {
    // Only the count before the addition is tested: one addition may carry
    // the party past its limit.
    if ((stackFlags & PartyStack::kPrisoner) != 0) {
      if (prisonerCount() >= prisonerLimit()) return -1;
    } else if (memberCount().first >= memberLimit()) {
      return -1;
    }
  }
  for (int32_t i = 0; i < stackCount; ++i) {
    if (stack(i).troop == troop && stack(i).flags == stackFlags) return i;
  }
  return stackCount >= kMaxStacks ? -1 : stackCount.get();
}

int32_t Party::appendStack(int32_t troop, int32_t count, uint32_t stackFlags, int32_t wounded) {
  int32_t index = stackCount;
  setStackCount(index + 1);
  stack(index) = PartyStack{.troop = troop, .count = count, .wounded = wounded, .flags = stackFlags};
  if ((stackFlags & PartyStack::kPrisoner) != 0) return index;
  int32_t placed = index;
  while (placed > 0 && stack(placed - 1).isPrisoner()) --placed;
  moveStackBeforePrisoners(index);
  return placed;
}

int32_t Party::addTroops(int32_t troop, int32_t count, uint32_t stackFlags, int32_t wounded, bool ignoreLimits) {
  const int32_t index = findStackForAdd(troop, stackFlags, !ignoreLimits);
  if (index < 0) return -1;
  int32_t placed = index;
  if (index < stackCount) {
    // Counts from scripts are hostile: a stack saturates at the largest
    // count rather than wrapping, and the update carries what was added.
    PartyStack& s = stack(index);
    const int32_t before = s.count;
    s.count = saturatingAdd(s.count, count);
    s.wounded = std::min(saturatingAdd(s.wounded, wounded), s.count);
    count = s.count - before;
  } else {
    // The index where the new stack ends up, in front of the prisoners, so
    // that callers (the main party's soldier seeds) address that stack.
    placed = appendStack(troop, count, stackFlags, wounded);
  }
  changed = 1;
  // Sent only for an addition that took place, so that clients mirror the
  // server's stacks whether or not they test the limits themselves.
  queuePartyMessage(*this, PartyMessage::kAddMembers, troop, count, static_cast<int32_t>(stackFlags & PartyStack::kPrisoner), wounded);
  return placed;
}

void Party::moveStackBeforePrisoners(int32_t index) {
  if (index < 0 || index >= stackCount) return;
  if (!stack(index).isPrisoner()) {
    while (index > 0 && stack(index - 1).isPrisoner()) {
      PartyStack* const s = stacks.writable();
      std::swap(s[index], s[index - 1]);
      --index;
    }
  }
  changed = 1;
}

void Party::addUniqueStack(int32_t troop, int32_t count, uint32_t stackFlags, int32_t wounded) {
  // Each round either adds the stack, stops, or removes one whole stack of
  // a regular troop, so the loop ends.
  for (;;) {
    if (count == 0) return;
    for (int32_t i = 0; i < stackCount; ++i) {
      if (stack(i).troop == troop && stack(i).flags == stackFlags) return;
    }
    const bool prisoner = (stackFlags & PartyStack::kPrisoner) != 0;
    const int32_t n = prisoner ? prisonerStackCount() : memberStackCount();
    if (n < kMaxStacks) {
      appendStack(troop, count, stackFlags, wounded);
      queuePartyMessage(*this, PartyMessage::kAddMembers, troop, count, prisoner ? 1 : 0, wounded);
      changed = 1;
      return;
    }
    // The limit is met: the stacks count as changed whether or not a
    // regular stack makes room.
    changed = 1;
    if (!isHeroTroop(troop)) return;
    int32_t victim = -1;
    for (int32_t i = 0; i < stackCount; ++i) {
      if (stack(i).flags == stackFlags && !heroStack(i)) {
        victim = i;
        break;
      }
    }
    if (victim < 0 || gGame == nullptr) return;
    const PartyStack& v = stack(victim);
    gGame->removeTroopsFromParty(id, v.troop, v.count, v.isPrisoner(), false);
  }
}

void Party::insertFirstStack(int32_t troop, int32_t count) {
  const int32_t n = std::min(stackCount.get(), kMaxStacks - 1);
  setStackCount(n + 1);
  for (int32_t i = n; i > 0; --i) stack(i) = stack(i - 1);
  stack(0) = PartyStack{.troop = troop, .count = count};
  changed = 1;
  queuePartyMessage(*this, PartyMessage::kPrependStack, troop, count);
}

PartyStack Party::removeStack(int32_t index, SeedTable* seeds) {
  const PartyStack removed = stack(index);
  for (int32_t i = index; i + 1 < stackCount; ++i) stack(i) = stack(i + 1);
  stack(stackCount - 1) = PartyStack{};
  setStackCount(stackCount - 1);
  changed = 1;
  if (seeds != nullptr && index < 31) {
    for (int32_t row = index; row < 31 && row < stackCount; ++row) {
      std::copy_n(seeds->begin() + (row + 1) * kSeedRowLength, kSeedRowLength, seeds->begin() + row * kSeedRowLength);
    }
  }
  queuePartyMessage(*this, PartyMessage::kRemoveStack, index);
  return removed;
}

bool Party::removeTroopsFromStack(int32_t index, int32_t n, SeedTable* seeds, bool woundedFirst) {
  PartyStack& s = stack(index);
  s.count -= n;
  s.wounded = woundedFirst ? std::max(0, s.wounded - n) : std::min(s.wounded, s.count);
  s.readyToUpgrade = std::min(s.readyToUpgrade, s.count);
  changed = 1;
  if (s.count < 1) {
    removeStack(index, seeds);
    return true;
  }
  queuePartyMessage(*this, PartyMessage::kStackCount, index, s.count);
  queuePartyMessage(*this, PartyMessage::kStackWounded, index, s.wounded);
  return false;
}

void Party::moveStack(int32_t to, int32_t from) {
  if (from <= to) return;
  const PartyStack lifted = stack(from);
  for (int32_t i = from; i > to; --i) stack(i) = stack(i - 1);
  stack(to) = lifted;
}

void Party::sortHeroesFirst() {
  const int32_t members = memberStackCount();
  int32_t front = 0;
  for (int32_t i = 0; i < members; ++i) {
    if (heroStack(i)) moveStack(front++, i);
  }
  front = members;
  for (int32_t i = members; i < stackCount; ++i) {
    if (heroStack(i)) moveStack(front++, i);
  }
  changed = 1;
  queuePartyMessage(*this, PartyMessage::kReorderStacks);
}

void Party::clampReadyToUpgrade() {
  for (int32_t i = 0; i < stackCount; ++i) stack(i).readyToUpgrade = std::min(stack(i).readyToUpgrade, stack(i).count);
}

void Party::removeEmptyStacks(SeedTable* seeds) {
  for (int32_t i = stackCount - 1; i >= 0; --i) {
    if (stack(i).count < 1) removeStack(i, seeds);
  }
}

void Party::clampWoundedRegulars() {
  for (int32_t i = 0; i < stackCount; ++i) {
    PartyStack& s = stack(i);
    if (heroStack(i) || s.wounded <= s.count) continue;
    s.wounded = s.count;
    changed = 1;
    queuePartyMessage(*this, PartyMessage::kStackWounded, i, s.wounded);
  }
}

int32_t Party::addStackXp(int32_t index, int32_t xp) {
  PartyStack& s = stack(index);
  if (heroStack(index)) {
    // Experience from scripts is hostile: the hero's total saturates
    // rather than wrapping negative.
    int32_t& experience = gGame->troops[static_cast<size_t>(s.troop)].experience;
    experience = saturatingAdd(experience, xp);
    return xp;
  }
  if (gGame == nullptr || s.troop < 0 || s.troop >= gGame->numTroops() ||
      gGame->troops[static_cast<size_t>(s.troop)].upgrade1 == 0) {
    return 0;
  }
  s.xp += static_cast<float>(xp);
  const float cost = static_cast<float>(upgradeXpCost(s.troop));
  while (s.xp >= cost && s.readyToUpgrade < s.count) {
    s.xp -= cost;
    ++s.readyToUpgrade;
  }
  if (s.readyToUpgrade >= s.count) s.xp = 0.0f;
  return s.readyToUpgrade;
}
