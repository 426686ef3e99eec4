// The agent operations on what an agent carries and wields: the wielded
// items, ammunition counts and refills, equipping and unequipping, blows of
// a chosen damage and weapon dealt by a script, and missile launches.
//
// Every row checks its agent with checkAgentId first; a rejected agent or an
// index out of range ends the row with nothing changed and the condition
// true. The mission's own routines (wielding, slots, the blow pipeline, the
// missile pool) do the work; the rows only build their arguments.
#include <algorithm>
#include <cstdint>

#include "base/math_utils.h"
#include "base/position.h"
#include "mission/agent.h"
#include "mission/blow.h"
#include "mission/id_checks.h"
#include "mission/mission.h"
#include "mission/ops/families.h"
#include "module/id_checks.h"
#include "module/item_kind.h"
#include "module/item_slot.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/registers.h"
#include "script/text_registers.h"
#include "script/validators.h"

namespace {

// The largest damage a script's blow may ask for.
constexpr int64_t kScriptBlowMaxDamage = 1000;
// Modifiers below this are set on launched and equipped items.
constexpr int32_t kEquipModifierLimit = 43;
// Armour types 12-15 go into slots 4-7.
constexpr int32_t kFirstArmourSlot = 4;

Agent* equipAgentOperand(const OperationFrame& f, int32_t k) {
  const int32_t id = f.i(k);
  return checkAgentId(id) ? &gMission->agent(id) : nullptr;
}

// Operand k as an index lo..hi (low 32 bits), or -1 out of range.
int32_t equipIndexOperand(const OperationFrame& f, int32_t k, int32_t lo, int32_t hi) {
  const int32_t v = f.i(k);
  return v >= lo && v <= hi ? v : -1;
}

void opEqGetWieldedItem(OperationFrame& f) {
  const Agent* a = equipAgentOperand(f, 2);
  if (a == nullptr) return;
  const int32_t hand = equipIndexOperand(f, 3, 0, 1);
  if (hand < 0) return;
  f.store(a->wieldedItem(hand).kindId);
}

// x3 != 0: the rounds left for the right hand's weapon; else every
// ammunition item's rounds in the weapon slots.
void opEqGetAmmo(OperationFrame& f) {
  const Agent* a = equipAgentOperand(f, 2);
  if (a == nullptr) return;
  f.store(f.x(3) != 0 ? a->ammoOfSlot(-1) : a->totalAmmo());
}

void opEqRefillAmmo(OperationFrame& f) {
  if (Agent* a = equipAgentOperand(f, 1)) a->refillAmmo();
}

// Any of the ten slots; a rejected agent or kind leaves the condition true.
void opEqHasItemEquipped(OperationFrame& f) {
  const Agent* a = equipAgentOperand(f, 1);
  if (a == nullptr || !checkItemKindId(f.i(2))) return;
  const int32_t kind = f.i(2);
  f.condition = std::any_of(a->items.begin(), a->items.end(), [kind](const ItemSlot& s) { return s.kindId == kind; });
}

// -1 puts both hands' items away (when either hand holds one); a kind
// wields the first weapon slot that holds it.
void opEqSetWieldedItem(OperationFrame& f) {
  Agent* a = equipAgentOperand(f, 1);
  if (a == nullptr) return;
  const int32_t kind = f.i(2);
  if (kind != -1 && !checkItemKindId(kind)) return;
  if (kind == -1) {
    if (a->wieldedSlots[0] < 0 && a->wieldedSlots[1] < 0) return;
    a->inputFlags |= Agent::kInputSheathRight | Agent::kInputSheathLeft;
    a->setWieldedSlot(0, -1);
    a->setWieldedSlot(1, -1);
    a->refreshWieldedItems();
    a->scriptWieldSlot = -1;
    return;
  }
  for (int32_t slot = 0; slot < Agent::kWeaponSlotCount; ++slot) {
    if (a->items[static_cast<size_t>(slot)].kindId != kind) continue;
    a->wieldItemSlot(slot);
    a->scriptWieldSlot = slot;
    return;
  }
}

// The named weapon slot alone when it holds the kind; otherwise every slot
// that holds it.
void opEqUnequipItem(OperationFrame& f) {
  Agent* a = equipAgentOperand(f, 1);
  if (a == nullptr) return;
  const int32_t kind = f.i(2);
  const int32_t named = f.i(3) - 1;
  if (named >= 0 && named < Agent::kWeaponSlotCount && a->items[static_cast<size_t>(named)].kindId == kind) {
    a->setItemSlot(named, -1);
    return;
  }
  for (int32_t slot = 0; slot < Agent::kItemSlotCount; ++slot) {
    if (a->items[static_cast<size_t>(slot)].kindId == kind) a->setItemSlot(slot, -1);
  }
}

void opEqSetAmmo(OperationFrame& f) {
  Agent* a = equipAgentOperand(f, 1);
  if (a == nullptr || f.i(3) < 0) return;
  a->setAmmoOfItem(f.i(2), f.i(3));
}

// Armour into its slot by type; weapons, shields and ammunition into the
// named weapon slot when it is empty, else the first empty one.
void opEqEquipItem(OperationFrame& f) {
  Agent* a = equipAgentOperand(f, 1);
  if (a == nullptr || !checkItemKindId(f.i(2))) return;
  const int32_t kind = f.i(2);
  const ItemKind* record = ItemSlot(kind).kindRecord();
  if (record == nullptr) return;
  if (record->isArmor()) {
    a->setItemSlot(kFirstArmourSlot + record->type() - item_type::kHeadArmor, kind);
    return;
  }
  if (!record->isWeapon() && !record->isShield() && !record->isAmmunition()) return;
  const auto empty = [a](int32_t s) { return !a->items[static_cast<size_t>(s)].isValid(); };
  int32_t slot = f.i(3) - 1;
  if (slot < 0 || slot >= Agent::kWeaponSlotCount || !empty(slot)) {
    slot = -1;
    for (int32_t s = 0; s < Agent::kWeaponSlotCount && slot < 0; ++s) {
      if (empty(s)) slot = s;
    }
  }
  if (slot < 0) return;
  a->setItemSlot(slot, kind);
  a->resetItemSlotCondition(slot);
  ItemSlot& item = a->items[static_cast<size_t>(slot)];
  if (f.i(4) < kEquipModifierLimit) item.setModifier(f.i(4));
  item.replenish(0);
  if (record->isShield() && a->isHuman()) a->refreshEquipment();
}

void opEqGetItemSlot(OperationFrame& f) {
  const Agent* a = equipAgentOperand(f, 2);
  if (a == nullptr) return;
  const int32_t slot = equipIndexOperand(f, 3, 0, 7);
  if (slot >= 0) f.store(a->items[static_cast<size_t>(slot)].kindId);
}

void opEqGetSlotAmmo(OperationFrame& f) {
  const Agent* a = equipAgentOperand(f, 2);
  if (a == nullptr) return;
  const int32_t slot = equipIndexOperand(f, 3, 0, Agent::kItemSlotCount - 1);
  if (slot >= 0) f.store(a->items[static_cast<size_t>(slot)].ammoLeft());
}

// Fills a freshly constructed blow for a script, from operand `first` on
// (attacker, victim, damage, weapon); false, with nothing built, when an
// operand is rejected or the victim is not alive.
bool buildEqScriptBlow(const OperationFrame& f, int32_t first, Blow& b, int32_t& attackerId, int32_t& victimId) {
  attackerId = f.i(first);
  victimId = f.i(first + 1);
  const int32_t weapon = f.i(first + 3);
  if (!checkAgentId(attackerId) || !checkAgentId(victimId) || !checkItemKindId(weapon)) return false;
  Agent& victim = gMission->agent(victimId);
  if (!victim.isAlive()) return false;
  const Agent& attacker = gMission->agent(attackerId);
  b.flags |= Blow::kSilent;
  b.attacker = attackerId;
  b.hitPart = 0;
  b.hitPosition = victim.position;
  const int64_t asked = f.x(first + 2);
  int64_t damage = 0;
  if (asked > 0) {
    damage = std::min(asked, kScriptBlowMaxDamage);
  } else {
    for (int32_t hand = 0; hand < 2; ++hand) {
      const ItemSlot held = attacker.wieldedItem(hand);
      damage = std::max<int64_t>({damage, held.damage(true), held.damage(false)});
    }
  }
  if (weapon > 0) b.weapon.reset(weapon);
  b.classifyWeapon(victim);
  b.rawDamage = static_cast<float>(damage) * attacker.damageFactor;
  return true;
}

void opEqDeliverDamage(OperationFrame& f) {
  Blow b;
  int32_t attacker = -1;
  int32_t victim = -1;
  if (!buildEqScriptBlow(f, 1, b, attacker, victim)) return;
  Agent& v = gMission->agent(victim);
  v.queueBlow(b, true);
  v.applyPendingBlow();
}

// Under the friendly-fire rules; stores the damage as queued.
void opEqDeliverDamageAdvanced(OperationFrame& f) {
  Blow b;
  int32_t attacker = -1;
  int32_t victim = -1;
  if (!buildEqScriptBlow(f, 2, b, attacker, victim)) return;
  const float r = gMission->deliverBlow(attacker, victim, b);
  f.store(truncToInt64(r));
  gMission->applyDeliveredBlows(attacker, victim);
}

ItemSlot eqLaunchItemSlot(int32_t kind, int32_t modifier) {
  ItemSlot slot(kind);
  if (modifier < kEquipModifierLimit) slot.setModifier(modifier);
  return slot;
}

// From the register's origin along its forward row; operands missing from
// the statement read 0.
void opEqAddMissile(OperationFrame& f) {
  const int32_t shooter = f.i(1);
  if (!checkAgentId(shooter) || !checkRegisterId(f.i(2)) || !checkItemKindId(f.i(4)) || !checkItemKindId(f.i(6))) {
    return;
  }
  const Position& p = gPositionRegisters[f.i(2)];
  const float speed = static_cast<float>(f.x(3)) / static_cast<float>(gFixedPointMultiplier);
  const int32_t id = gMission->addMissile(p.o, p.rot.f, eqLaunchItemSlot(f.i(4), f.i(5)),
                                          eqLaunchItemSlot(f.i(6), f.i(7)), shooter, speed, speed);
  if (id >= 0) gMission->announceMissile(id);
}

constexpr OperationRow kAgentEquipmentBlowRows[] = {
    {op::agent_deliver_damage_to_agent, opEqDeliverDamage},
    {op::agent_get_wielded_item, opEqGetWieldedItem},
    {op::agent_get_ammo, opEqGetAmmo},
    {op::agent_refill_ammo, opEqRefillAmmo},
    {op::agent_has_item_equipped, opEqHasItemEquipped},
    {op::agent_set_wielded_item, opEqSetWieldedItem},
    {op::agent_unequip_item, opEqUnequipItem},
    {op::agent_set_ammo, opEqSetAmmo},
    {op::agent_equip_item, opEqEquipItem},
    {op::agent_get_item_slot, opEqGetItemSlot},
    {op::agent_get_ammo_for_slot, opEqGetSlotAmmo},
    {op::agent_deliver_damage_to_agent_advanced, opEqDeliverDamageAdvanced},
    {op::add_missile, opEqAddMissile},
    {op::agent_get_item_slot_ammo, opEqGetSlotAmmo},
};

}  // namespace

void installAgentEquipmentBlowOperations() {
  installOperationFamily("agent equipment and blows", kAgentEquipmentBlowRows);
}
