// The extension operations that read and change troop and item kind records
// at run time: a troop's free skill, attribute and weapon points, a test of
// its flags, a skill, an attribute or a proficiency; an item kind's damage
// words, armour, speeds, spare word and skeleton model. Changes are made in
// memory only: they last until the module's data or a savegame are loaded.
//
// A refused troop or kind changes nothing (the id check reports it); a
// skill, attribute or proficiency index out of range touches no table, and
// a negative free point count changes nothing, both without a message.
#include <algorithm>
#include <cstdint>

#include "base/engine_string.h"
#include "campaign/game.h"
#include "campaign/id_checks.h"
#include "campaign/ops/families.h"
#include "module/id_checks.h"
#include "module/item_kind.h"
#include "module/ops/text_operand.h"
#include "module/troop.h"
#include "scene/resource_manager.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/script_error.h"

namespace {

constexpr int32_t kExtensionLastSkill = 41;
constexpr int32_t kMaxProficiencyValue = 1000;
// A damage word: bits 0-7 the amount, bits 8-9 the damage type.
constexpr int32_t kDamageAmountMask = 0xFF;
constexpr int32_t kDamageTypeShift = 8;
constexpr int32_t kDamageTypeMask = 3;

Troop* extensionTroop(const OperationFrame& f, int32_t k) {
  return checkTroopId(f.i(k)) ? gGame->troop(f.i(k)) : nullptr;
}

ItemKind* extensionKind(const OperationFrame& f) {
  return checkItemKindId(f.i(1)) ? &gItemKinds[static_cast<uint32_t>(f.i(1))] : nullptr;
}

// Getter and setter of one free point count; the setter takes 0 and more.
template <int32_t Troop::*Field>
void opGetFreePoints(OperationFrame& f) {
  if (const Troop* t = extensionTroop(f, 2)) f.store(t->*Field);
}

template <int32_t Troop::*Field>
void opSetFreePoints(OperationFrame& f) {
  Troop* t = extensionTroop(f, 1);
  if (t != nullptr && f.i(2) >= 0) t->*Field = f.i(2);
}

void opTroopHasFlag(OperationFrame& f) {
  if (const Troop* t = extensionTroop(f, 1)) f.condition = (t->flags & static_cast<uint64_t>(f.x(2))) != 0;
}

void opTroopSetSkill(OperationFrame& f) {
  Troop* t = extensionTroop(f, 1);
  if (t != nullptr && f.i(2) >= 0 && f.i(2) <= kExtensionLastSkill) t->setSkillLevel(f.i(2), f.i(3));
}

void opTroopSetAttribute(OperationFrame& f) {
  Troop* t = extensionTroop(f, 1);
  if (t != nullptr && f.i(2) >= 0 && f.i(2) < Troop::kAttributes) t->setAttributeUnlimited(f.i(2), f.i(3));
}

void opTroopSetProficiency(OperationFrame& f) {
  Troop* t = extensionTroop(f, 1);
  if (t == nullptr || f.i(2) < 0 || f.i(2) >= Troop::kProficiencies) return;
  t->proficiencies[static_cast<size_t>(f.i(2))] = static_cast<float>(std::clamp(f.i(3), 0, kMaxProficiencyValue));
}

// The amount: the low 8 bits of operand 2 into bits 0-7, the rest kept.
template <int32_t ItemKind::*Word>
void opSetDamageAmount(OperationFrame& f) {
  if (ItemKind* k = extensionKind(f)) {
    k->*Word = (k->*Word & ~kDamageAmountMask) | (static_cast<int32_t>(f.x(2)) & kDamageAmountMask);
  }
}

// The type: operand 2 and 3 into bits 8-9; bits 10-31 become 0, the amount
// stays.
template <int32_t ItemKind::*Word>
void opSetDamageType(OperationFrame& f) {
  if (ItemKind* k = extensionKind(f)) {
    k->*Word = (k->*Word & kDamageAmountMask) | ((static_cast<int32_t>(f.x(2)) & kDamageTypeMask) << kDamageTypeShift);
  }
}

template <int32_t ItemKind::*Field>
void opSetItemField(OperationFrame& f) {
  if (ItemKind* k = extensionKind(f)) k->*Field = f.i(2);
}

void opExtensionNoEffect(OperationFrame&) {}

void opSetSkeletonModel(OperationFrame& f) {
  ItemKind* k = extensionKind(f);
  EngineString name;
  if (k == nullptr || !readTextOperand(f, 2, name)) return;
  if (const SkeletonModel* model = gResourceManager.findSkeletonModel(name)) {
    k->skeleton = model;
  } else {
    reportScriptError("Failed to get skeleton model %s", name.c_str());
  }
}

constexpr OperationRow kTroopItemExtensionRows[] = {
    {op::troop_get_skill_points, opGetFreePoints<&Troop::freeSkillPoints>},
    {op::troop_set_skill_points, opSetFreePoints<&Troop::freeSkillPoints>},
    {op::troop_get_attribute_points, opGetFreePoints<&Troop::freeAttributePoints>},
    {op::troop_set_attribute_points, opSetFreePoints<&Troop::freeAttributePoints>},
    {op::troop_get_proficiency_points, opGetFreePoints<&Troop::freeWeaponPoints>},
    {op::troop_set_proficiency_points, opSetFreePoints<&Troop::freeWeaponPoints>},
    {op::troop_has_flag, opTroopHasFlag},
    {op::troop_set_skill, opTroopSetSkill},
    {op::troop_set_attribute, opTroopSetAttribute},
    {op::troop_set_proficiency, opTroopSetProficiency},
    {op::item_set_thrust_damage, opSetDamageAmount<&ItemKind::thrustDamageWord>},
    {op::item_set_thrust_damage_type, opSetDamageType<&ItemKind::thrustDamageWord>},
    {op::item_set_swing_damage, opSetDamageAmount<&ItemKind::swingDamageWord>},
    {op::item_set_swing_damage_type, opSetDamageType<&ItemKind::swingDamageWord>},
    {op::item_set_head_armor, opSetItemField<&ItemKind::headArmor>},
    {op::item_set_body_armor, opSetItemField<&ItemKind::bodyArmor>},
    {op::item_set_leg_armor, opSetItemField<&ItemKind::legArmor>},
    {op::item_set_speed_rating, opSetItemField<&ItemKind::speedRating>},
    {op::item_set_missile_speed, opSetItemField<&ItemKind::missileSpeed>},
    {op::no_effect_3809, opExtensionNoEffect},
    {op::item_set_spare_word, opSetItemField<&ItemKind::spareWord>},
    {op::no_effect_3811, opExtensionNoEffect},
    {op::no_effect_3812, opExtensionNoEffect},
    {op::item_set_skeleton_model, opSetSkeletonModel},
};

}  // namespace

void installTroopItemExtensionOperations() {
  installOperationFamily("troop and item kind extensions", kTroopItemExtensionRows);
}
