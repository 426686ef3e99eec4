/*
 * Works out an item's current numbers from its kind record and the modifier byte of the packed
 * word. Accessors go through kindRecord(), which gives null for an id outside gItemKinds, and then
 * add a column of effectOf(). Writers replace just their own bits of the packed word. Because
 * maximum hit points depend on the modifier, setModifier() stores it first and then refills the
 * slot through normalize(); pickRandomModifier() ends in setModifier() when its draw lands on a
 * modifier.
 */
#include "module/item_slot.h"

#include <algorithm>
#include <cmath>

#include "base/random.h"
#include "module/item_kind.h"
#include "module/item_modifier.h"

namespace {

// What each modifier adds to a kind value that is not 0, per column.
struct ModifierEffect {
  int16_t hitPoints;
  int8_t armor;
  int8_t damage;
  int8_t horseDifficulty;
  int8_t otherDifficulty;
};

// Modifiers without a case change none of these columns; 42 is among them and acts in maxAmmo()
// instead.
constexpr ModifierEffect effectOf(int32_t modifier) {
  switch (modifier) {
    case 1: return {-56, -4, -5, 0, 0};
    case 2: return {0, -3, -3, 0, 0};
    case 3: return {0, 0, -3, 0, 0};
    case 4: return {0, 0, -1, 0, 0};
    case 5: return {-26, -2, 0, 0, 0};
    case 7: return {0, -1, -2, 0, 0};
    case 10: return {0, 0, 1, 0, 0};
    case 13: return {0, 0, 3, 0, 0};
    case 14: return {0, 0, 4, 0, 0};
    case 17: return {0, 0, 5, 0, 4};
    case 18: return {10, 3, 2, 0, 1};
    case 19: return {0, 0, 3, 0, 2};
    case 21: return {0, -3, 0, 0, 0};
    case 22: return {0, -2, 0, 0, 0};
    case 24: return {0, 1, 0, 0, 0};
    case 25: return {47, 2, 0, 0, 0};
    case 26: return {0, 3, 0, 0, 0};
    case 27: return {83, 4, 0, 0, 0};
    case 29: return {155, 6, 0, 0, 0};
    case 32: return {5, 0, 0, 1, 0};
    case 33: return {0, 0, 0, -1, 0};
    case 36: return {0, 0, 0, 2, 0};
    default: return {0, 0, 0, 0, 0};
  }
}

constexpr int32_t kAmmoModifier = 42;

// floor(x), plus 1 when the fraction of x is above 0.5.
int32_t slotRoundHalfDown(float x) {
  // 2.5 gives 2, while 3.9 gives 4.
  const float f = std::floor(x);
  return static_cast<int32_t>(f) + (x - f > 0.5f ? 1 : 0);
}

// A part the kind does not protect stays at 0 whatever the modifier. Otherwise the sum stops at 0:
// armor 2 with modifier 1 (-4) gives 0, not -2.
int32_t armorWith(int32_t value, int32_t modifier) {
  if (value == 0) return 0;
  return std::max(0, value + effectOf(modifier).armor);
}

bool isAmmoType(uint8_t type) {
  return type == 5 || type == 6 || type == 9 || type == 10 || type == 16 || type == 17 || type == 18;
}

bool isHitPointType(uint8_t type) { return type == 1 || type == 7 || type == 19; }

// The quality distance of a value, with the penalty for lying on the other
// side of the neutral band.
float qualityDistance(float q, float v) {
  const float d = std::fabs(q - v);
  // A value of 1.0 lies on the other side for both good and poor qualities: q 1.5 against v 1.0
  // gives 5 * 0.5 + 3 = 5.5. A q within 0.999 to 1.001 gets no penalty.
  if ((q > 1.001f && v < 1.001f) || (q < 0.999f && v > 0.999f)) return 5.0f * d + 3.0f;
  return d;
}

constexpr uint32_t kModifierMask = 0xFF000000u;

}  // namespace

const ItemKind* ItemSlot::kindRecord() const {
  if (kindId < 0 || kindId >= static_cast<int32_t>(gItemKinds.size())) return nullptr;
  return &gItemKinds[static_cast<size_t>(kindId)];
}

void ItemSlot::reset(int32_t kind) {
  kindId = kind;
  packed = 0;
  normalize();
}

void ItemSlot::normalize() {
  const ItemKind* k = kindRecord();
  if (k == nullptr || kindId == 0 || (k->flags & item_kind_flag::kNeverRefilled) != 0) return;
  if (isAmmoType(k->type())) {
    packed &= ~0xFFu;
  } else if (isHitPointType(k->type())) {
    // The cap at 0xFFFF keeps a large maximum from spilling into the bits above the hit points.
    packed = (packed & ~0xFFFFu) | static_cast<uint32_t>(std::min(maxHitPoints(), 0xFFFF));
  }
}

void ItemSlot::setModifier(int32_t modifier) {
  // The modifier must be in place before normalize(), which reads it through maxHitPoints(). A
  // change of modifier therefore also resets spent shots and restores hit points.
  packed = (packed & ~kModifierMask) | (static_cast<uint32_t>(modifier & 0xFF) << 24);
  normalize();
}

int32_t ItemSlot::maxHitPoints() const {
  const ItemKind* k = kindRecord();
  if (k == nullptr) return 1;
  int32_t base = k->hitPoints;
  // A horse without hit points in its record counts as 100, so modifier 1 makes it 44. Other kinds
  // with 0 return before the modifier or the minimum of 1 can apply.
  if (base == 0) {
    if (k->type() != item_type::kHorse) return 0;
    base = 100;
  }
  return std::max(1, base + effectOf(modifier()).hitPoints);
}

void ItemSlot::setHitPoints(int32_t v) {
  const int32_t value = v < 0 ? 0 : std::min({v, maxHitPoints(), 0xFFFF});
  packed = (packed & ~0xFFFFu) | static_cast<uint32_t>(value);
}

int32_t ItemSlot::maxAmmo() const {
  const ItemKind* k = kindRecord();
  if (k == nullptr) return 0;
  const int32_t m = k->maxAmmo;
  if (modifier() != kAmmoModifier || m <= 0) return m;
  // The bonus is 13 percent but at least one shot: 30 gives 3.9, rounded to 4, so 34; 3 gives
  // 0.39, rounded to 0 and raised to 1, so 4.
  return m + std::max(1, slotRoundHalfDown(0.13f * static_cast<float>(m)));
}

void ItemSlot::setAmount(int32_t v) { packed = (packed & ~0xFFu) | (static_cast<uint32_t>(v) & 0xFFu); }

void ItemSlot::setAmmoLeft(int32_t n) {
  const int32_t m = maxAmmo();
  // The byte stores shots spent, not shots left: with a maximum of 30, n = 12 stores 18.
  setAmount(m - std::clamp(n, 0, std::max(m, 0)));
}

// Spending stops at the maximum, so firing an empty weapon does not push the count past it.
void ItemSlot::useOneAmmo() { setAmount(std::min(amount() + 1, maxAmmo())); }

void ItemSlot::replenish(int32_t n) {
  const ItemKind* k = kindRecord();
  if (k == nullptr || kindId == 0) return;
  if (isAmmoType(k->type())) {
    // Giving shots back lowers the spent count, which stops at 0: 5 spent with n = 8 leaves 0
    // spent, a full slot.
    setAmount(n == 0 ? 0 : std::max(0, amount() - n));
  } else if (isHitPointType(k->type())) {
    setHitPoints(maxHitPoints());
  }
}

int32_t ItemSlot::difficulty() const {
  const ItemKind* k = kindRecord();
  // A kind without a requirement keeps none, even under a modifier that raises difficulty.
  if (k == nullptr || k->difficulty == 0) return 0;
  const ModifierEffect e = effectOf(modifier());
  return k->difficulty + (k->type() == item_type::kHorse ? e.horseDifficulty : e.otherDifficulty);
}

int32_t ItemSlot::headArmor() const {
  const ItemKind* k = kindRecord();
  return k == nullptr ? 0 : armorWith(k->headArmor, modifier());
}

int32_t ItemSlot::bodyArmor() const {
  const ItemKind* k = kindRecord();
  return k == nullptr ? 0 : armorWith(k->bodyArmor, modifier());
}

int32_t ItemSlot::legArmor() const {
  const ItemKind* k = kindRecord();
  return k == nullptr ? 0 : armorWith(k->legArmor, modifier());
}

int32_t ItemSlot::damage(bool thrust) const {
  const ItemKind* k = kindRecord();
  if (k == nullptr) return 0;
  const int32_t amount = k->damage(thrust);
  // An attack the kind lacks stays at 0, so a modifier cannot create one.
  return amount == 0 ? 0 : amount + effectOf(modifier()).damage;
}

bool ItemSlot::hasAmmoCount() const {
  const ItemKind* k = kindRecord();
  return k != nullptr && isAmmoType(k->type());
}

bool ItemSlot::hasHitPoints() const {
  const ItemKind* k = kindRecord();
  return k != nullptr && isHitPointType(k->type());
}

bool ItemSlot::isShield() const {
  const ItemKind* k = kindRecord();
  return k != nullptr && k->type() == item_type::kShield;
}

bool ItemSlot::hasKindFlag14() const {
  const ItemKind* k = kindRecord();
  return k != nullptr && (k->flags & item_kind_flag::kOneHandedShield) != 0;
}

EngineString ItemSlot::displayName() const {
  const ItemKind* k = kindRecord();
  if (k == nullptr) return EngineString("ERROR: INVALID ITEM");
  EngineString name = EngineString::copy(k->displayName());
  for (int32_t i = 0; i < name.length(); ++i) {
    // Done before the modifier's text is added, so underscores in that text are not touched here.
    if (name.data()[i] == '_') name.data()[i] = ' ';
  }
  const uint8_t m = modifier();
  // The byte can hold up to 255, so the bound keeps the index inside the table.
  if (m == 0 || m >= kItemModifierCount) return name;
  return applyModifierName(gItemModifiers[m].displayText(), name);
}

void ItemSlot::pickRandomModifier(float quality) {
  const ItemKind* k = kindRecord();
  if (k == nullptr) return;
  // A draw below 0.1 ends the choice at once and leaves the present modifier in place.
  if (0.1f > randomUnitFloat()) return;
  // The weight of changing nothing, rated as if it were a modifier with price factor 1.0 and
  // rarity 1.
  const float base = 1.0f / (qualityDistance(quality, 1.0f) + 1.0f);
  float weights[kItemModifierCount] = {};
  float total = base;
  for (int32_t i = 0; i < kItemModifierCount; ++i) {
    if ((k->modifierMask & (1ull << i)) == 0) continue;
    const ItemModifier& m = gItemModifiers[static_cast<size_t>(i)];
    // A modifier whose price factor equals the quality keeps its full rarity as weight; distance
    // shrinks it.
    weights[i] = m.rarity / (qualityDistance(quality, m.priceFactor) + 1.0f);
    total += weights[i];
  }
  const float t = randomUnitFloat() * total;
  if (t <= base) return;
  // Walks the same modifiers in the same order as the weighting loop, so the partial sums match
  // the total. With base 0.2, weights 1.0 and 0.8 and t = 1.5, the sums are 1.2 and then 2.0, and
  // the second is chosen.
  float sum = base;
  for (int32_t i = 0; i < kItemModifierCount; ++i) {
    if ((k->modifierMask & (1ull << i)) == 0) continue;
    sum += weights[i];
    // The strict comparison passes over a modifier of weight 0, since it leaves the sum where it
    // was.
    if (sum > t) {
      setModifier(i);
      return;
    }
  }
}
