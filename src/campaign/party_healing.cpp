// The hourly update of a party: wounded troops heal, faster with a good
// surgeon and while the main party rests hidden, not at all during a
// battle; and the main party's lame horses may recover.
#include <algorithm>
#include <cstdint>

#include "base/random.h"
#include "campaign/campaign_messages.h"
#include "campaign/game.h"
#include "module/item_kind.h"
#include "module/troop.h"
#include "settings/config.h"

namespace {

constexpr int32_t kWoundTreatmentSkill = 11;
constexpr uint8_t kHealingHorseType = 1;
// The horse modifier that a little rest may take away.
constexpr uint8_t kLameModifier = 30;
// Counts from scripts and savegames are hostile: a stack draws for at most
// this many of its wounded an hour (a stack of the largest 32-bit count
// would otherwise take minutes), and the others heal in the share that the
// draws gave.
constexpr int32_t kMaxHealingDraws = 100000;

// How many of a stack's wounded, more than the draws' bound, heal this
// hour: the share of the draws that healed, taken of all of them.
int32_t healedOfMany(int32_t wounded, float chance) {
  RandomRun draws;
  int64_t healed = 0;
  for (int32_t k = 0; k < kMaxHealingDraws; ++k) healed += draws.unitFloat() < chance ? 1 : 0;
  return static_cast<int32_t>(healed * wounded / kMaxHealingDraws);
}

bool partyInEvent(const Game& g, const Party& p) {
  if (p.inMapEvent()) return true;
  const Party* h = g.party(p.host);
  return h != nullptr && h->inMapEvent();
}

}  // namespace

void Party::hourlyUpdate() {
  Game* g = gGame;
  if (g == nullptr) return;
  const bool isMain = id == g->mainPartyId;
  const bool player = isPlayerControlled();
  // 1
  const int32_t treatment = bestSkillLevel(kWoundTreatmentSkill);
  float m = 1.0f + 0.2f * static_cast<float>(treatment);
  if (isMain && g->restsHidden()) {
    m *= 2.0f;
  } else if (partyInEvent(*g, *this)) {
    m = 0.0f;
  }
  // 2: full stacks may hold the largest 32-bit count each; their sums take
  // 64 bits.
  int64_t members = 0;
  int64_t wounded = 0;
  for (int32_t i = 0; i < stackCount; ++i) {
    const PartyStack& s = stack(i);
    if (s.isPrisoner()) continue;
    members += s.count;
    wounded += s.wounded;
  }
  const float f = 1.0f - (members > 0 ? static_cast<float>(wounded) / static_cast<float>(members) : 0.0f) * 0.75f;
  // 3
  for (int32_t i = 0; i < stackCount; ++i) {
    PartyStack& s = stack(i);
    Troop* t = g->troop(s.troop);
    if (t == nullptr) continue;
    if (!t->isHero()) {
      const float h = player ? fMainPartyRegularHealingFactor : fRegularHealingFactor;
      const float chance = m * 0.02f * h * f;
      if (s.wounded > kMaxHealingDraws) {
        s.wounded -= healedOfMany(s.wounded, chance);
        queuePartyMessage(*this, PartyMessage::kStackWounded, i, s.wounded);
        continue;
      }
      for (int32_t k = s.wounded; k > 0; --k) {
        if (randomUnitFloat() < chance) {
          --s.wounded;
          queuePartyMessage(*this, PartyMessage::kStackWounded, i, s.wounded);
        }
      }
      continue;
    }
    // The troop's first attribute + 35 + twice its capped level of skill
    // 36, summed without overflow whatever values a savegame gave them.
    const float full = static_cast<float>(t->maxHitPoints());
    if (t->hitPoints < full) {
      float h = fHeroHealingFactor;
      if (s.troop == g->playerTroop) {
        h = fPlayerHealingFactor;
      } else if (player) {
        h = fMainPartyHeroHealingFactor;
      }
      t->hitPoints = std::min(t->hitPoints + h * (0.33f + 0.165f * randomUnitFloat()) * m, full);
    }
  }
  // 4
  if (!isMain) return;
  float q = 0.001f * static_cast<float>(treatment);
  if (g->waitHours <= 0.0f) q *= 1.5f;
  Troop* playerTroop = g->playerTroopRecord();
  if (playerTroop == nullptr) return;
  for (ItemSlot& item : playerTroop->inventory) {
    const ItemKind* kind = item.isValid() ? item.kindRecord() : nullptr;
    if (kind == nullptr || kind->type() != kHealingHorseType || item.modifier() != kLameModifier) continue;
    if (randomUnitFloat() < q) item.setModifier(0);
  }
}
