// Gold, money and date texts, wages, join costs, rewards, item kind weights
// and the random troop and item picks.
#include "campaign/campaign_books.h"

#include <algorithm>
#include <string>

#include "base/language_strings.h"
#include "base/math_utils.h"
#include "base/random.h"
#include "campaign/game.h"
#include "module/item_kind.h"
#include "module/troop.h"
#include "script/hook_scripts.h"
#include "script/registers.h"
#include "script/text_registers.h"

namespace {

constexpr int32_t kHookTroopWage = 11;
constexpr int32_t kHookJoinCost = 13;
constexpr int32_t kHookMoneyText = 20;
constexpr int32_t kItemDraws = 100000;
// Below these an armour or weapon kind is never picked.
constexpr int32_t kLeastArmour = 5;
constexpr int32_t kLeastDamage = 11;

// A negative script number means that no script is bound to the hook.
bool hookBound(int32_t hook) { return gHookScripts[hook] >= 0; }

Troop* troopRecord(int32_t troop) { return gGame != nullptr ? gGame->troop(troop) : nullptr; }

// Without a game or a player troop record the level counts as 1, so the picks below still have a
// level to work from.
int32_t playerLevel() {
  const Troop* player = gGame != nullptr ? gGame->troop(gGame->playerTroop) : nullptr;
  return player != nullptr ? player->level : 1;
}

// Gold never goes below 0; the player's notice of the change has no output
// here beyond the money text it computes.
void changeGold(int32_t troop, int64_t delta, int32_t amount) {
  Troop* t = troopRecord(troop);
  if (t == nullptr) return;
  // The sum is taken in 64 bits before clamping: 2000000000 + 500000000 stops at 2147483647
  // instead of wrapping, and 30 - 50 stops at 0.
  t->gold = static_cast<int32_t>(std::clamp<int64_t>(t->gold + delta, 0, INT32_MAX));
  // The returned text is dropped, but the call still runs a bound money hook and overwrites the
  // result text register.
  if (troop == gGame->playerTroop && gGame->showNotifications != 0 && amount != 0) (void)moneyText(amount);
}

// The text with its first "%d" replaced by the number ("%%" gives "%"); the
// text is never used as a printf format.
EngineString withNumber(const EngineString& text, int32_t n) {
  std::string out;
  const std::string_view in = text.view();
  bool done = false;
  for (size_t i = 0; i < in.size(); ++i) {
    // The pair "%%" is tested before "%d", so "%%d" comes out as a literal "%d". With 5, "%d of
    // 100%% %d" becomes "5 of 100% %d": the second "%d" is copied as it stands.
    if (in[i] == '%' && i + 1 < in.size() && in[i + 1] == '%') {
      out.push_back('%');
      ++i;
    } else if (!done && in[i] == '%' && i + 1 < in.size() && in[i + 1] == 'd') {
      out += std::to_string(n);
      done = true;
      ++i;
    } else {
      out.push_back(in[i]);
    }
  }
  return EngineString(out.c_str());
}

// The best single value decides: one armour part of 5 is enough, as is 11 in either damage mode.
// Kinds that are neither armour nor weapon pass.
bool worthCarrying(const ItemKind& kind) {
  if (kind.isArmor()) return std::max({kind.headArmor, kind.bodyArmor, kind.legArmor}) >= kLeastArmour;
  if (kind.isWeapon()) return std::max(kind.damage(true), kind.damage(false)) >= kLeastDamage;
  return true;
}

}  // namespace

void addGoldToTroop(int32_t amount, int32_t troop) { changeGold(troop, amount, amount); }

// The amount is widened before it is negated, since the lowest 32-bit value has no 32-bit
// negative.
void removeGoldFromTroop(int32_t amount, int32_t troop) { changeGold(troop, -int64_t{amount}, amount); }

EngineString moneyText(int32_t amount) {
  // Cleared first, so that a hook script which sets no text does not leave an earlier result to be
  // returned.
  gTriggerResultString.clear();
  if (hookBound(kHookMoneyText)) {
    runHookScript(kHookMoneyText, amount, 0);
  } else {
    gTriggerResultString = withNumber(lookupLanguageString(EngineString("ui_value_denars")), amount);
  }
  return gTriggerResultString;
}

int32_t randomTroopOfUpgradeChain(int32_t troop, int32_t) {
  if (gGame == nullptr || troopRecord(troop) == nullptr) return troop;
  // At level 10, k is 10 / 3 + 1 = 4 and r is 0 to 3, so the loop tries one to four upgrades.
  const int32_t k = playerLevel() / 3 + 1;
  const int32_t r = k >= 2 ? randomInt(k) : 0;
  // Entry r + 1 of the chain, or its last entry when it is shorter. A chain
  // that loops back is walked at most once per troop of the table.
  int32_t current = troop;
  for (int32_t step = 0; step < r + 1 && step < gGame->numTroops(); ++step) {
    const Troop* t = troopRecord(current);
    // An upgrade of 0 means none, so troop 0 is never reached as an upgrade.
    if (t == nullptr || t->upgrade1 == 0 || troopRecord(t->upgrade1) == nullptr) break;
    current = t->upgrade1;
  }
  return current;
}

int32_t randomItemForPlayerLevel(int32_t t1, int32_t t2, int32_t t3, int32_t t4) {
  const int32_t kinds = static_cast<int32_t>(gItemKinds.size());
  if (kinds == 0) return -1;
  const float reach = static_cast<float>(playerLevel() * 30 + 200);
  for (int32_t draw = 0; draw < kItemDraws; ++draw) {
    const int32_t k = kinds <= 1 ? 0 : randomInt(kinds);
    const ItemKind& kind = gItemKinds[static_cast<size_t>(k)];
    const int32_t type = kind.type();
    const bool merchandise = (kind.flags & item_kind_flag::kMerchandise) != 0 && (kind.flags & item_kind_flag::kUnique) == 0;
    if (!((merchandise && type == t1) || type == t2 || type == t3 || type == t4)) continue;
    // At level 10 the reach is 500: a price of 300 gives a chance of 1, a price of 800 gives 0.5.
    const float chance = reach / static_cast<float>(kind.price + 200);
    // The random number is drawn before the worth test; swapping the two would change how many
    // numbers a weak item uses up. A rejected item still costs one of the draws.
    if (randomUnitFloat() < chance && worthCarrying(kind)) return k;
  }
  return -1;
}

int32_t troopWage(int32_t troop) {
  // Zeroed before the hook, so a script that sets no result does not return one left by an earlier
  // script.
  gTriggerResult = 0;
  if (hookBound(kHookTroopWage)) {
    runHookScript(kHookTroopWage, troop, gGame != nullptr ? gGame->mainPartyId : 0);
    return static_cast<int32_t>(gTriggerResult);
  }
  const Troop* t = troopRecord(troop);
  if (t == nullptr || t->isHero()) return 0;
  // The division is whole: level 4 gives 25 + 16 / 20 = 25, level 10 gives 25 + 5 = 30.
  return 25 + t->level * t->level / 20;
}

int32_t troopJoinCost(int32_t troop) {
  if (troop < 0) return 0;
  gTriggerResult = 0;
  if (hookBound(kHookJoinCost)) {
    runHookScript(kHookJoinCost, troop, gGame != nullptr ? gGame->mainPartyId : 0);
    return static_cast<int32_t>(gTriggerResult);
  }
  // The wage may itself come from the wage hook, so a scripted wage changes this cost too. Without
  // hooks, a level 10 regular costs 30 * 5 + 2 = 152 and a hero 2.
  return troopWage(troop) * 5 + 2;
}

void resetItemKindWeights() {
  for (ItemKind& kind : gItemKinds) kind.firstFactor = 1.0f;
}

void setItemKindWeightForType(int32_t type, float w) {
  for (ItemKind& kind : gItemKinds) {
    if (kind.type() == type) kind.firstFactor = w;
  }
}

void addGoldAsXp(int32_t gold) {
  if (gGame == nullptr) return;
  gGame->addTroopXp(gGame->playerTroop, truncToInt32(static_cast<float>(gold) * (1.0f + 0.5f * randomUnitFloat())));
}

void addXpAsReward(int32_t xp) {
  if (gGame == nullptr) return;
  Game& g = *gGame;
  g.addTroopXp(g.playerTroop, xp);
  const Party* main = g.party(g.mainPartyId);
  if (main == nullptr) return;
  const int32_t heroes = main->countTroops(troop_filter::kRegulars);
  // This also guards the division by heroes below.
  if (heroes < 1) return;
  const int32_t members = main->memberStackCount();
  for (int32_t i = 1; i < members; ++i) {
    const int32_t troop = main->stack(i).troop;
    const Troop* t = g.troop(troop);
    // Whole division drops the remainder: 100 xp among 3 heroes is 33 each.
    if (t != nullptr && t->isHero()) g.addTroopXp(troop, xp / heroes);
  }
}
