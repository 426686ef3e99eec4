// Items an agent takes from the scene or drops into it, its reach, and the
// scene prop it uses.
#include <algorithm>
#include <cmath>

#include "base/language_strings.h"
#include "mission/mission.h"
#include "module/item_kind.h"
#include "mission/kind_lookups.h"
#include "module/scene_prop_kind.h"
#include "module/troop.h"
#include "scene/body_part.h"
#include "scene/scene_collision.h"
#include "scene/scene_object.h"
#include "script/registers.h"
#include "settings/config.h"

namespace {

namespace pickup_type {
constexpr uint8_t kArrows = 5;
constexpr uint8_t kBolts = 6;
constexpr uint8_t kShield = 7;
constexpr uint8_t kBow = 8;
constexpr uint8_t kCrossbow = 9;
constexpr uint8_t kThrown = 10;
constexpr uint8_t kPistol = 16;
constexpr uint8_t kMusket = 17;
constexpr uint8_t kBullets = 18;
}  // namespace pickup_type

// Items no agent may carry.
constexpr uint64_t kPickUpRefused = 1ull << 37;
constexpr int32_t kPickUpShieldAction = 170;
constexpr int32_t kPickUpLargeModifier = 42;
// Bits 8-11 of a crossbow's packed word: its reload phase.
constexpr uint32_t kPickUpReloadBits = 0xF00;
constexpr float kPickUpPropReach = 2.7f;
// A body part that takes no part in use checks.
constexpr uint32_t kPickUpInactiveBody = 0x2;
constexpr uint32_t kPropSightMask = 0x1208110;
constexpr int32_t kPropUseEvent = -47;
constexpr int32_t kPropLeaveEvent = -48;
constexpr uint64_t kPropTypeAlwaysUsable = 11;
// The prop type: the low byte of the kind's flags.
constexpr uint64_t kPropTypeMask = 0xFF;

uint8_t pickUpTypeOf(const ItemSlot& s) {
  const ItemKind* k = s.isValid() ? s.kindRecord() : nullptr;
  return k != nullptr ? k->type() : 0;
}

bool isCountedPickUp(uint8_t t) {
  return t == pickup_type::kArrows || t == pickup_type::kBolts || t == pickup_type::kThrown ||
         t == pickup_type::kBullets;
}

// Whether a launcher of type l pickUpShoots ammunition of type a.
bool pickUpShoots(uint8_t l, uint8_t a) {
  return (a == pickup_type::kArrows && l == pickup_type::kBow) ||
         (a == pickup_type::kBolts && l == pickup_type::kCrossbow) ||
         (a == pickup_type::kBullets && (l == pickup_type::kPistol || l == pickup_type::kMusket));
}

bool pickUpWieldsRight(uint8_t t) {
  return t == 2 || t == 3 || t == 4 || t == pickup_type::kBow || t == pickup_type::kCrossbow ||
         t == pickup_type::kThrown || t == pickup_type::kPistol || t == pickup_type::kMusket;
}

// The capacity of the kind, raised for the large-bag modifier.
int32_t pickUpCapacity(const ItemSlot& s) {
  const ItemKind* k = s.isValid() ? s.kindRecord() : nullptr;
  const int32_t maximum = k != nullptr ? k->maxAmmo : 0;
  if (s.modifier() != kPickUpLargeModifier) return maximum;
  // A fraction above one half rounds up.
  const float raised = 0.13f * static_cast<float>(maximum);
  const float whole = std::floor(raised);
  const int32_t rounded = static_cast<int32_t>(raised - whole > 0.5f ? whole + 1.0f : whole);
  return maximum + std::max(1, rounded);
}

int32_t pickUpSpent(const ItemSlot& s) { return s.amount(); }

// The scene prop kind of a prop object; null for other objects.
ScenePropKind* usedPropKindOf(const MissionObject& o) {
  if (!o.isSceneProp()) return nullptr;
  const int32_t index = findScenePropKindById(o.kindId);
  if (index < 0 || static_cast<size_t>(index) >= gScenePropKinds.size()) return nullptr;
  return &gScenePropKinds[static_cast<size_t>(index)];
}

}  // namespace

float Agent::eyeHeight() const {
  // The skeletons of this server carry no head height, so the reach of
  // every agent is the mounted or standing one.
  return scale * (hasHorse() ? 2.4f : 1.5f);
}

bool Agent::canUseItem(const ItemSlot& item) const {
  const ItemKind* k = item.isValid() ? item.kindRecord() : nullptr;
  if (k == nullptr) return false;
  if ((k->flags & kPickUpRefused) != 0) return false;
  const Troop* t = troopRecord();
  if (t != nullptr && !t->meetsItemRequirement(item)) return false;
  const uint8_t type = k->type();
  if (type == pickup_type::kArrows || type == pickup_type::kBolts || type == pickup_type::kBullets) {
    for (int32_t s = 0; s < kWeaponSlotCount; ++s) {
      if (pickUpShoots(pickUpTypeOf(items[static_cast<size_t>(s)]), type)) return true;
    }
    return false;
  }
  return true;
}

bool Agent::pickUpItem(const ItemSlot& item) {
  if (!canUseItem(item)) return false;
  const uint8_t type = pickUpTypeOf(item);
  const bool counted = isCountedPickUp(type);
  const int32_t remaining = item.maxAmmo() - pickUpSpent(item);
  const auto matches = [&](const ItemSlot& s) {
    if (!s.isValid()) return false;
    if (s.kindId == item.kindId) return true;
    return (type == pickup_type::kArrows || type == pickup_type::kBolts) && pickUpTypeOf(s) == type;
  };
  int32_t chosen = -1;
  bool merge = false;
  // 2. A matching slot with room for every remaining round.
  if (counted) {
    for (int32_t s = 0; s < kWeaponSlotCount; ++s) {
      const ItemSlot& w = items[static_cast<size_t>(s)];
      if (matches(w) && pickUpSpent(w) >= remaining) {
        chosen = s;
        merge = true;
      }
    }
  }
  // 3. An empty weapon slot, else a used-up one.
  if (chosen < 0) {
    for (int32_t s = 0; s < kWeaponSlotCount && chosen < 0; ++s) {
      if (!items[static_cast<size_t>(s)].isValid()) chosen = s;
    }
    if (chosen < 0) {
      for (int32_t s = 0; s < kWeaponSlotCount; ++s) {
        const ItemSlot& w = items[static_cast<size_t>(s)];
        const uint8_t wt = pickUpTypeOf(w);
        if ((isCountedPickUp(wt) && w.ammoLeft() <= 0) || (wt == pickup_type::kShield && w.hitPoints() == 0)) chosen = s;
      }
    }
  }
  // 4. A matching slot with anything spent.
  if (chosen < 0 && counted) {
    for (int32_t s = 0; s < kWeaponSlotCount; ++s) {
      const ItemSlot& w = items[static_cast<size_t>(s)];
      if (matches(w) && pickUpSpent(w) > 0) {
        chosen = s;
        merge = true;
      }
    }
  }
  // 5. A shield into the left hand's slot.
  if (chosen < 0 && type == pickup_type::kShield && wieldedSlots[1] >= 0 && handBlocked == 0) chosen = wieldedSlots[1];
  // 6. The right hand's slot.
  if (chosen < 0 && wieldedSlots[0] >= 0) {
    const int32_t right = wieldedSlots[0];
    const uint8_t rightType = pickUpTypeOf(items[static_cast<size_t>(right)]);
    if (counted && pickUpCapacity(item) - pickUpSpent(item) < 2) return false;
    if (pickUpShoots(rightType, type)) {
      bool another = false;
      for (int32_t s = 0; s < kWeaponSlotCount; ++s) {
        if (s != right && pickUpShoots(pickUpTypeOf(items[static_cast<size_t>(s)]), type)) another = true;
      }
      if (!another) return false;
    }
    chosen = right;
  }
  // 7. Nowhere to put it.
  if (chosen < 0) {
    if (gMission != nullptr && id == gMission->playerAgentId) findLanguageString(EngineString("ui_unable_to_take"));
    return false;
  }
  ItemSlot& slot = items[static_cast<size_t>(chosen)];
  // 8. What the slot held goes to the ground.
  if (slot.isValid() && !merge) dropItemSlot(chosen, type);
  if (merge) {
    // 9. Both remainders together, up to the capacity.
    const int32_t spent = std::max(0, pickUpSpent(slot) + pickUpSpent(item) - pickUpCapacity(item));
    slot.packed = (slot.packed & ~0xFFu) | static_cast<uint32_t>(std::min(spent, 0xFF));
  }
  // 10. The pick-up notice is only resolved.
  if (gMission != nullptr && id == gMission->playerAgentId) findLanguageString(EngineString("ui_picking_up"));
  if (!merge) {
    // 11. A new slot.
    slot = item;
    alternateMode[static_cast<size_t>(chosen)] = 0;
    if (pickUpWieldsRight(type)) {
      setWieldedSlot(0, chosen);
    } else if (type == pickup_type::kShield) {
      setWieldedSlot(1, chosen);
    }
    if (type == pickup_type::kCrossbow && bUsePhasedReload) slot.packed &= ~kPickUpReloadBits;
    const ItemKind* k = slot.kindRecord();
    const bool notMounted = hasHorse() && k != nullptr && (k->flags & item_kind_flag::kNotOnHorse) != 0;
    if (notMounted || (type == pickup_type::kThrown && slot.ammoLeft() <= 0)) {
      const int32_t hand = wieldedSlots[0] == chosen ? 0 : (wieldedSlots[1] == chosen ? 1 : -1);
      if (hand >= 0) setWieldedSlot(hand, -1);
      refreshWieldedItems();
      if (type == pickup_type::kShield) setAnimation(1, kPickUpShieldAction);
    }
  }
  // 12.
  if (visual != nullptr) computeAgentArmor(visual, creatureKind, horseItem, armour, items);
  carriedWeight = computeCarriedWeight();
  if (wieldedSlots[0] == chosen || wieldedSlots[1] == chosen) refreshWieldedItems();
  return true;
}

void Agent::dropWieldedItem(int32_t hand) {
  if (!isAlive() || !isHuman()) return;
  int32_t slot = -1;
  if (hand == 0 || hand == 1) {
    slot = wieldedSlots[static_cast<size_t>(hand)];
  } else if (hand == -1) {
    slot = wieldedSlots[0] >= 0 ? wieldedSlots[0] : wieldedSlots[1];
  }
  if (slot < 0) return;
  dropItemSlot(slot, -1);
  refreshEquipment();
}

bool Agent::canUseProp(int32_t object) const {
  Mission& m = *gMission;
  if (!m.isValidMissionObjectId(object) || visual == nullptr) return false;
  const MissionObject& o = m.missionObject(object);
  if (o.entity == nullptr || o.entity->part == nullptr) return false;
  const BodyPart& body = *o.entity->part;
  if ((body.flags & kPickUpInactiveBody) != 0) return false;
  Vector3 eye = position;
  eye.z += eyeHeight();
  // The sphere touches the body's box.
  const float r = scale * kPickUpPropReach;
  const Vector3 lo = o.entity->boxMin;
  const Vector3 hi = o.entity->boxMax;
  const Vector3 nearest{std::clamp(eye.x, lo.x, hi.x), std::clamp(eye.y, lo.y, hi.y), std::clamp(eye.z, lo.z, hi.z)};
  if (eye.subtract(nearest).lengthSquared() > r * r) return false;
  for (int32_t i = m.agents.firstUsed(); i < m.agents.usedEnd(); m.agents.nextUsed(i)) {
    const Agent& a = m.agent(i);
    if (a.isAlive() && a.groundEntity() == o.entity) return false;
  }
  const ScenePropKind* prop = usedPropKindOf(o);
  if ((prop != nullptr && (prop->flags & kPropTypeMask) == kPropTypeAlwaysUsable) || id != m.playerAgentId) {
    return true;
  }
  if (m.sceneCollision == nullptr) return true;
  // The sight line to the body's centre: clear, or blocked only by the
  // prop itself.
  const Vector3 centre = lo.add(hi).scale(0.5f);
  BodyPart* hit = nullptr;
  if (m.sceneCollision->castRay(eye, centre, &hit, centre.subtract(eye).length())) return true;
  return hit == &body || (hit != nullptr && (hit->flags & kPropSightMask) != 0);
}

void Agent::setUsedProp(int32_t object) {
  Mission& m = *gMission;
  if (object == usedObject) return;
  const auto runPropEvent = [&](int32_t which, int32_t event) {
    ScenePropKind* prop = usedPropKindOf(m.missionObject(which));
    if (prop == nullptr) return false;
    gTriggerParams[0] = id;
    gTriggerParams[1] = which;
    prop->triggers.tick(event);
    return true;
  };
  if (m.isValidMissionObjectId(usedObject)) runPropEvent(usedObject, kPropLeaveEvent);
  if (m.isValidMissionObjectId(object)) runPropEvent(object, kPropUseEvent);
  usedObject = object;
}
