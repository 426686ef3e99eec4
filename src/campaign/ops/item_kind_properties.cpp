// Read-only access to the fields of an item kind: price, weight, armour,
// hit points, speeds, length, ammunition, damage and damage types, and tests
// of its flags, capabilities, allowed modifiers and factions. Several fields
// have two getters (weapon and armour scripts name them their own way); both
// read the same field. A refused kind stores nothing and the operation stays
// true. The family lives with the campaign because 2726 checks a faction id
// against the game's factions.
#include <cstdint>

#include "base/math_utils.h"
#include "campaign/id_checks.h"
#include "campaign/ops/families.h"
#include "module/id_checks.h"
#include "module/item_kind.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/registers.h"

namespace {

// The kind named by operand k, or nullptr after the id check's message.
const ItemKind* propertyKind(const OperationFrame& f, int32_t k) {
  return checkItemKindId(f.i(k)) ? &gItemKinds[static_cast<uint32_t>(f.i(k))] : nullptr;
}

// A getter of one integer field of the kind of operand 2.
template <int64_t (*Field)(const ItemKind&)>
void opStoreItemField(OperationFrame& f) {
  if (const ItemKind* k = propertyKind(f, 2)) f.store(Field(*k));
}

int64_t priceOf(const ItemKind& k) { return k.price; }
int64_t difficultyOf(const ItemKind& k) { return k.difficulty; }
int64_t headArmorOf(const ItemKind& k) { return k.headArmor; }
int64_t bodyArmorOf(const ItemKind& k) { return k.bodyArmor; }
int64_t legArmorOf(const ItemKind& k) { return k.legArmor; }
int64_t hitPointsOf(const ItemKind& k) { return k.hitPoints; }
int64_t weaponLengthOf(const ItemKind& k) { return k.weaponLength; }
int64_t speedRatingOf(const ItemKind& k) { return k.speedRating; }
int64_t missileSpeedOf(const ItemKind& k) { return k.missileSpeed; }
int64_t maxAmmoOf(const ItemKind& k) { return k.maxAmmo; }
int64_t countValueOf(const ItemKind& k) { return k.countValue; }
int64_t thrustDamageOf(const ItemKind& k) { return k.damage(true); }
int64_t thrustDamageTypeOf(const ItemKind& k) { return k.damageType(true); }
int64_t swingDamageOf(const ItemKind& k) { return k.damage(false); }
int64_t swingDamageTypeOf(const ItemKind& k) { return k.damageType(false); }
int64_t chargeDamageOf(const ItemKind& k) { return k.thrustDamage(); }

// The fixed-point getters multiply in single precision, then cut toward
// zero (values beyond the target width give the most negative integer).
float multiplierAsFloat() { return static_cast<float>(gFixedPointMultiplier); }
int64_t weightInFixedPoint(const ItemKind& k) { return truncToInt32(k.weight * multiplierAsFloat()); }
int64_t missileSpeedInFixedPoint(const ItemKind& k) {
  return truncToInt64(k.missileSpeedFactor() * multiplierAsFloat());
}
int64_t lengthInFixedPoint(const ItemKind& k) { return truncToInt64(k.weaponLengthScale() * multiplierAsFloat()); }

// Tests: operand 1 the kind; a refused kind leaves the condition true.
void opItemHasProperty(OperationFrame& f) {
  if (const ItemKind* k = propertyKind(f, 1)) f.condition = (k->flags & static_cast<uint64_t>(f.x(2))) != 0;
}

void opItemHasCapability(OperationFrame& f) {
  if (const ItemKind* k = propertyKind(f, 1)) {
    f.condition = (k->capabilities & static_cast<uint64_t>(f.x(2))) != 0;
  }
}

// Only the low 8 bits of the modifier number count; 64 and above name no bit.
void opItemHasModifier(OperationFrame& f) {
  const ItemKind* k = propertyKind(f, 1);
  if (k == nullptr) return;
  const uint32_t bit = static_cast<uint32_t>(f.i(2)) & 0xFFu;
  f.condition = bit < 64 && (k->modifierMask & (uint64_t{1} << bit)) != 0;
}

void opItemHasFaction(OperationFrame& f) {
  const ItemKind* k = propertyKind(f, 1);
  if (k != nullptr && checkFactionId(f.i(2))) f.condition = k->isAvailableToFaction(f.i(2));
}

constexpr OperationRow kItemKindPropertyRows[] = {
    {op::store_item_value, opStoreItemField<priceOf>},
    {op::item_get_weight, opStoreItemField<weightInFixedPoint>},
    {op::item_get_value, opStoreItemField<priceOf>},
    {op::item_get_difficulty, opStoreItemField<difficultyOf>},
    {op::item_get_head_armor, opStoreItemField<headArmorOf>},
    {op::item_get_body_armor, opStoreItemField<bodyArmorOf>},
    {op::item_get_leg_armor, opStoreItemField<legArmorOf>},
    {op::item_get_hit_points, opStoreItemField<hitPointsOf>},
    {op::item_get_weapon_length, opStoreItemField<weaponLengthOf>},
    {op::item_get_speed_rating, opStoreItemField<speedRatingOf>},
    {op::item_get_missile_speed, opStoreItemField<missileSpeedOf>},
    {op::item_get_max_ammo, opStoreItemField<maxAmmoOf>},
    {op::item_get_accuracy, opStoreItemField<legArmorOf>},
    {op::item_get_shield_height, opStoreItemField<missileSpeedInFixedPoint>},
    {op::item_get_horse_scale, opStoreItemField<lengthInFixedPoint>},
    {op::item_get_horse_speed, opStoreItemField<missileSpeedOf>},
    {op::item_get_horse_maneuver, opStoreItemField<speedRatingOf>},
    {op::item_get_food_quality, opStoreItemField<headArmorOf>},
    {op::item_get_abundance, opStoreItemField<countValueOf>},
    {op::item_get_thrust_damage, opStoreItemField<thrustDamageOf>},
    {op::item_get_thrust_damage_type, opStoreItemField<thrustDamageTypeOf>},
    {op::item_get_swing_damage, opStoreItemField<swingDamageOf>},
    {op::item_get_swing_damage_type, opStoreItemField<swingDamageTypeOf>},
    {op::item_get_horse_charge_damage, opStoreItemField<chargeDamageOf>},
    {op::item_has_property, opItemHasProperty},
    {op::item_has_capability, opItemHasCapability},
    {op::item_has_modifier, opItemHasModifier},
    {op::item_has_faction, opItemHasFaction},
};

}  // namespace

void installItemKindPropertyOperations() {
  installOperationFamily("item kind properties", kItemKindPropertyRows);
}
