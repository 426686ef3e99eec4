// Experience: a troop's own (levels and the points each level brings), a
// party's share of a reward, and the upgrades of its regular troops.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "base/math_utils.h"
#include "base/random.h"
#include "base/screen_messages.h"
#include "campaign/campaign_messages.h"
#include "campaign/game.h"
#include "module/troop.h"
#include "settings/config.h"

namespace {

constexpr int32_t kMaxXpGain = 29999;
// Experience shares of a hero stack: the player troop's and another hero's.
constexpr float kPlayerXpShare = 10.0f;
constexpr float kHeroXpShare = 3.0f;

bool heroTroop(const Game& g, int32_t troop) {
  return troop >= 0 && troop < g.numTroops() && g.troops[static_cast<size_t>(troop)].isHero();
}

// The points a level brings for a per-level setting f: nearest(f) from 1 up;
// below 1 one point every nearest(1 / f) levels.
int32_t pointsForLevel(float f, int32_t levelBefore) {
  if (f >= 1.0f) return roundToInt(f);
  if (f <= 0.0f) return 0;
  const int32_t every = roundToInt(1.0f / f);
  return every > 0 && levelBefore % every == 0 ? 1 : 0;
}

// The experience at which the level ends (the table holds where each level
// starts).
int64_t levelEnd(int32_t level) {
  const int32_t next = level + 1;
  if (next < 0 || next >= static_cast<int32_t>(gTroopLevelXp.size())) return -1;
  return roundToInt64(static_cast<float>(gTroopLevelXp[static_cast<size_t>(next)]) * fLevelBoundaryMultiplier);
}

// A troop's count plus an amount, kept within the 32-bit range: experience
// and free points that scripts drove to the largest count stay there.
int32_t troopCountPlus(int32_t count, int64_t amount) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{count} + amount, INT32_MIN, INT32_MAX));
}

// A random factor in 0.75 .. 1.25.
float xpSpread() { return 0.75f + 0.5f * randomUnitFloat(); }

}  // namespace

void Game::addTroopXp(int32_t troopId, int32_t xp) {
  Troop* t = troop(troopId);
  if (t == nullptr) return;
  t->experience = troopCountPlus(t->experience, std::clamp(xp, 0, kMaxXpGain));
  for (;;) {
    const int64_t end = levelEnd(t->level);
    if (end < 0 || t->experience < end) break;
    t->freeWeaponPoints = troopCountPlus(t->freeWeaponPoints, pointsForLevel(fWeaponPointsPerLevel, t->level));
    t->freeSkillPoints = troopCountPlus(t->freeSkillPoints, pointsForLevel(fSkillPointsPerLevel, t->level));
    t->freeAttributePoints = troopCountPlus(t->freeAttributePoints, pointsForLevel(fAttributePointsPerLevel, t->level));
    t->level += 1;
    // Each level reached is shown: to the player as their own, else with
    // the troop's name.
    if (troopId == playerTroop) {
      displayScreenMessage(formatLanguageMessage("ui_you_have_advanced_to_level_number", {int64_t{t->level}}),
                           kScreenMessageWhite);
    } else {
      displayScreenMessage(formatLanguageMessage("ui_value_has_advanced_to_level_number",
                                                 {t->displayName().view(), int64_t{t->level}}),
                           kScreenMessageWhite);
    }
  }
}

void Game::sharePartyXp(int32_t partyId, float xp) {
  Party* p = party(partyId);
  if (p == nullptr) return;
  const int32_t members = p->memberStackCount();
  float weight = 0.0f;
  for (int32_t i = 0; i < members; ++i) {
    const PartyStack& s = p->stack(i);
    if (s.troop == playerTroop) {
      weight += kPlayerXpShare;
    } else if (heroTroop(*this, s.troop)) {
      weight += kHeroXpShare;
    } else {
      weight += static_cast<float>(s.count);
    }
  }
  const float unit = weight != 0.0f ? xp / weight : 0.0f;
  for (int32_t i = 0; i < members; ++i) {
    const PartyStack& s = p->stack(i);
    if (!heroTroop(*this, s.troop)) {
      p->addStackXp(i, truncToInt32(static_cast<float>(s.count) * unit * xpSpread()));
    } else {
      const float share = i == 0 ? kPlayerXpShare : kHeroXpShare;
      addTroopXp(s.troop, truncToInt32(unit * share * xpSpread()));
    }
  }
}

void Game::upgradePartyTroops(int32_t partyId, int32_t path, int32_t xp) {
  Party* p = party(partyId);
  if (p == nullptr) return;
  const int32_t which = path == 1 || path == 2 ? path - 1 : randomInt(2);
  sharePartyXp(partyId, static_cast<float>(xp));
  for (int32_t i = 0; i < p->memberStackCount(); ++i) {
    PartyStack& s = p->stack(i);
    // A stack never upgrades more troops than it holds (a savegame or a
    // script may have set more ready).
    const int32_t r = std::min(s.readyToUpgrade, s.count);
    if (heroTroop(*this, s.troop) || r < 1 || s.troop < 0 || s.troop >= numTroops()) continue;
    const Troop& from = troops[static_cast<size_t>(s.troop)];
    const int32_t to = which == 1 && from.upgrade2 != 0 ? from.upgrade2 : from.upgrade1;
    if (to <= 0 || to >= numTroops()) continue;
    const int32_t extraWounded = std::max(0, s.wounded + r - s.count);
    int32_t j = -1;
    for (int32_t k = 0; k < p->memberStackCount(); ++k) {
      if (p->stack(k).troop == to) {
        j = k;
        break;
      }
    }
    if (j >= 0) {
      PartyStack& target = p->stack(j);
      target.count += r;
      target.wounded += extraWounded;
      queuePartyMessage(*p, PartyMessage::kStackCount, j, target.count);
      queuePartyMessage(*p, PartyMessage::kStackWounded, j, target.wounded);
      PartyStack& source = p->stack(i);
      if (r == source.count) {
        p->removeStack(i, nullptr);
        --i;  // the stack that moved into place is next
        continue;
      }
    } else {
      if (r == s.count) {
        s.troop = to;
        s.xp = 0.0f;
        s.readyToUpgrade = 0;
        continue;
      }
      // A party at its limit or its stack count takes no new stack; the
      // troops then stay as they are rather than being lost.
      if (p->addTroops(to, r, 0, extraWounded, false) < 0) continue;
    }
    PartyStack& source = p->stack(i);
    source.count -= r;
    source.readyToUpgrade = 0;
    source.wounded = std::min(source.wounded, source.count);
    p->changed = 1;
    queuePartyMessage(*p, PartyMessage::kStackCount, i, source.count);
    queuePartyMessage(*p, PartyMessage::kStackWounded, i, source.wounded);
  }
}
