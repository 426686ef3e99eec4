// The operations on one troop record of the game: experience and level,
// scene entries, names, skin, the hero and wounded tests, the automatic
// equipment flag, the script value, attribute, skill and proficiency
// points, faction, face age, hit points and the upgrade troops. A refused
// troop ends an operation true with nothing changed (the id check reports
// it); an attribute, skill or proficiency index out of range changes
// nothing, without a message.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "base/engine_string.h"
#include "campaign/campaign_books.h"
#include "campaign/game.h"
#include "campaign/id_checks.h"
#include "campaign/ops/families.h"
#include "module/ops/text_operand.h"
#include "module/record_counts.h"
#include "module/troop.h"
#include "script/opcodes.h"

namespace {

// The largest step of free weapon points one statement adds.
constexpr int32_t kMaxWeaponPointStep = 99;
constexpr int32_t kLastSkill = 41;
// Face ages are set in hundredths; 99 keeps the fraction below 1.
constexpr int32_t kMaxFaceAgeHundredths = 99;

// The troop named by operand k, or nullptr after the id check's message.
Troop* troopOperand(const OperationFrame& f, int32_t k) {
  const int32_t id = f.i(k);
  return checkTroopId(id) ? gGame->troop(id) : nullptr;
}

void opAddXpToTroop(OperationFrame& f) {
  if (checkTroopId(f.i(2))) gGame->addTroopXp(f.i(2), f.i(1));
}

void opAddGoldAsXp(OperationFrame& f) { addGoldAsXp(f.i(1)); }

void opAddXpAsReward(OperationFrame& f) { addXpAsReward(f.i(1)); }

void opSetSceneEntry(OperationFrame& f) {
  if (Troop* t = troopOperand(f, 1)) t->setSceneEntry(f.i(2), f.i(3));
}

void opClearSceneEntry(OperationFrame& f) {
  if (Troop* t = troopOperand(f, 1)) t->clearSceneEntry();
}

void opSetName(OperationFrame& f) {
  Troop* t = troopOperand(f, 1);
  EngineString text;
  if (t != nullptr && readTextOperand(f, 2, text)) t->rename(text);
}

void opSetPluralName(OperationFrame& f) {
  Troop* t = troopOperand(f, 1);
  EngineString text;
  if (t != nullptr && readTextOperand(f, 2, text)) t->renamePlural(text);
}

void opSetSkin(OperationFrame& f) {
  if (Troop* t = troopOperand(f, 1)) t->setSkin(std::clamp(f.i(2), 0, std::max(moduleSkinCount() - 1, 0)));
}

void opGetSkin(OperationFrame& f) {
  if (Troop* t = troopOperand(f, 2)) f.store(t->skin());
}

void opIsHero(OperationFrame& f) {
  if (Troop* t = troopOperand(f, 1)) f.condition = t->isHero();
}

void opIsWounded(OperationFrame& f) {
  if (checkTroopId(f.i(1))) f.condition = gGame->isTroopWounded(f.i(1));
}

void opSetAutoEquip(OperationFrame& f) {
  Troop* t = troopOperand(f, 1);
  if (t == nullptr) return;
  if (f.x(2) != 0) {
    t->flags &= ~troop_flag::kAutoEquipOff;
  } else {
    t->flags |= troop_flag::kAutoEquipOff;
  }
}

void opGetXp(OperationFrame& f) {
  if (Troop* t = troopOperand(f, 2)) f.store(t->experience);
}

void opGetScriptValue(OperationFrame& f) {
  if (Troop* t = troopOperand(f, 2)) f.store(t->scriptValue);
}

void opSetScriptValue(OperationFrame& f) {
  if (Troop* t = troopOperand(f, 1)) t->scriptValue = f.i(2);
}

bool indexBelow(int32_t i, int32_t count) { return i >= 0 && i < count; }

void opRaiseAttribute(OperationFrame& f) {
  Troop* t = troopOperand(f, 1);
  if (t != nullptr && f.i(3) != 0 && indexBelow(f.i(2), Troop::kAttributes)) t->addAttributePoints(f.i(2), f.i(3));
}

void opRaiseSkill(OperationFrame& f) {
  Troop* t = troopOperand(f, 1);
  if (t != nullptr && f.i(3) != 0 && indexBelow(f.i(2), kLastSkill + 1)) t->addSkillLevels(f.i(2), f.i(3));
}

void opRaiseProficiency(OperationFrame& f) {
  Troop* t = troopOperand(f, 1);
  if (t != nullptr && f.x(3) >= 0 && indexBelow(f.i(2), Troop::kProficiencies)) {
    t->raiseProficiency(f.i(2), static_cast<float>(f.x(3)));
  }
}

void opRaiseProficiencyLinear(OperationFrame& f) {
  Troop* t = troopOperand(f, 1);
  if (t != nullptr && f.i(3) != 0 && indexBelow(f.i(2), Troop::kProficiencies)) t->addProficiency(f.i(2), f.i(3));
}

// The points stop at the largest count: 3705 may have set them there.
void opAddProficiencyPoints(OperationFrame& f) {
  Troop* t = troopOperand(f, 1);
  if (t == nullptr || f.i(2) < 0) return;
  const int64_t points = int64_t{t->freeWeaponPoints} + std::min(f.i(2), kMaxWeaponPointStep);
  t->freeWeaponPoints = static_cast<int32_t>(std::min<int64_t>(points, INT32_MAX));
}

void opSetFaction(OperationFrame& f) {
  Troop* t = troopOperand(f, 1);
  if (t != nullptr && checkFactionId(f.i(2))) t->faction = f.i(2);
}

void opSetAge(OperationFrame& f) {
  if (Troop* t = troopOperand(f, 1)) {
    t->setFaceAge(static_cast<float>(std::clamp(f.i(2), 0, kMaxFaceAgeHundredths)) / 100.0f);
  }
}

// Absolute: the value itself; else a percentage of the maximum, the 32-bit
// product wrapping as the integer multiply of the game does (without
// overflowing a signed type here), then divided as a float and truncated.
void opSetHealth(OperationFrame& f) {
  Troop* t = troopOperand(f, 1);
  if (t == nullptr) return;
  const int32_t maximum = t->maxHitPoints();
  int64_t value = f.i(2);
  if (f.x(3) == 0) {
    const int32_t product =
        static_cast<int32_t>(static_cast<uint32_t>(maximum) * static_cast<uint32_t>(f.i(2)));
    value = static_cast<int64_t>(std::trunc(static_cast<float>(product) / 100.0f));
  }
  t->hitPoints = static_cast<float>(std::clamp<int64_t>(value, 0, std::max(maximum, 0)));
}

void opGetUpgradeTroop(OperationFrame& f) {
  Troop* t = troopOperand(f, 2);
  if (t == nullptr) return;
  if (f.i(3) == 0) f.store(t->upgrade1);
  if (f.i(3) == 1) f.store(t->upgrade2);
}

constexpr OperationRow kTroopRecordRows[] = {
    {op::add_xp_to_troop, opAddXpToTroop},
    {op::add_gold_as_xp, opAddGoldAsXp},
    {op::add_xp_as_reward, opAddXpAsReward},
    {op::troop_set_scene_entry, opSetSceneEntry},
    {op::troop_clear_scene_entry, opClearSceneEntry},
    {op::troop_set_name, opSetName},
    {op::troop_set_plural_name, opSetPluralName},
    {op::troop_set_type, opSetSkin},
    {op::troop_get_type, opGetSkin},
    {op::troop_is_hero, opIsHero},
    {op::troop_is_wounded, opIsWounded},
    {op::troop_set_auto_equip, opSetAutoEquip},
    {op::troop_get_xp, opGetXp},
    {op::troop_get_class, opGetScriptValue},
    {op::troop_set_class, opSetScriptValue},
    {op::troop_raise_attribute, opRaiseAttribute},
    {op::troop_raise_skill, opRaiseSkill},
    {op::troop_raise_proficiency, opRaiseProficiency},
    {op::troop_raise_proficiency_linear, opRaiseProficiencyLinear},
    {op::troop_add_proficiency_points, opAddProficiencyPoints},
    {op::troop_set_faction, opSetFaction},
    {op::troop_set_age, opSetAge},
    {op::troop_set_health, opSetHealth},
    {op::troop_get_upgrade_troop, opGetUpgradeTroop},
};

}  // namespace

void installTroopRecordOperations() { installOperationFamily("troop records", kTroopRecordRows); }
