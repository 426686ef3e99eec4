// A mission object's scene entity and collision body, by kind.
#include <algorithm>
#include <memory>

#include "base/log.h"
#include "mission/kind_lookups.h"
#include "mission/mission.h"
#include "module/flora_kind.h"
#include "module/item_kind.h"
#include "module/scene_prop_kind.h"
#include "scene/body_part.h"
#include "scene/resource.h"
#include "scene/resource_manager.h"
#include "scene/scene_collision.h"
#include "scene/scene_object.h"
#include "script/registers.h"
#include "settings/config.h"

namespace {

constexpr int32_t kPropEntityType = 12;
constexpr int32_t kEventPropInit = -40;
constexpr int32_t kEventItemInit = -50;
constexpr int32_t kEventPropUse = -44;
constexpr int32_t kEventPropHit = -42;
constexpr int32_t kEventProp100 = -100;
constexpr uint32_t kPassageBodyFlags = 0xC;
constexpr uint32_t kKind9BodyFlags = 0x60000;
// The shield bodies: a kind-9 object's capsules, and an item lying in the
// scene (wider, thicker capsules).
constexpr float kKind9ShieldRadius = 0.08f;
constexpr float kItemShieldWidthFactor = 1.1f;
constexpr float kItemShieldRadius = 0.1f;

// The named body, or the first registered body with a warning (once per
// name) when the name is not "0" and not found; null for "0".
const Body* namedSetUpBody(const char* name) {
  if (EngineString(name) == "0") return nullptr;
  if (const Body* body = gResourceManager.findBody(EngineString(name))) return body;
  logWarningOnce("Failed to get body %s", name);
  return gResourceManager.bodies.empty() ? nullptr : gResourceManager.bodies.front().get();
}

// The generic body of an item lying in the scene, by item type; null for
// types without one.
std::unique_ptr<BodyPart> itemSetUpBody(const ItemKind& kind) {
  const uint8_t type = kind.type();
  if (type == item_type::kHorse) {
    return std::make_unique<DynamicCapsuleBodyPart>(Vector3{0.0f, -0.3f, 1.05f}, Vector3{0.0f, 0.67f, 1.15f}, 0.4f);
  }
  if (type == item_type::kGoods || kind.isMissileAmmo()) {
    return std::make_unique<SphereBodyPart>(Vector3{0.0f, 0.0f, 0.0f}, 0.3f);
  }
  if (type == item_type::kShield) return buildShieldBody(kind, kItemShieldWidthFactor, kItemShieldRadius);
  if (type == item_type::kBow) {
    return std::make_unique<DynamicCapsuleBodyPart>(Vector3{0.0f, -0.6f, 0.0f}, Vector3{0.0f, 0.6f, 0.0f}, 0.25f);
  }
  if (kind.isWeapon()) {
    const float length = kind.weaponLength > 0 ? 0.95f * static_cast<float>(kind.weaponLength) / 100.0f : 0.45f;
    const float start = type == item_type::kPolearm ? 0.45f : 0.15f;
    return std::make_unique<DynamicCapsuleBodyPart>(Vector3{0.0f, start, 0.0f}, Vector3{0.0f, length, 0.0f}, 0.16f);
  }
  return nullptr;
}

}  // namespace

// How the two capsules are read from the set-up's description: with
// P = (0.14142272, 0.14142272, -0.009128) and P' its mirror through the
// shield's x = 0 plane (-0.14142272, 0.14142272, -0.009128), the first
// capsule runs from P - a to P + a, a = (ww x 0.70711356, -ww x 0.70711356,
// ww x 0.078563), and the second from P' - b to P' + b,
// b = (hh x -0.70711356, 0, hh x 0.04564), where ww = w / 2 and
// hh = h - 0.2. The composite is placed by the identity.
std::unique_ptr<CompositeBodyPart> buildShieldBody(const ItemKind& kind, float widthFactor, float radius) {
  const float w = static_cast<float>(kind.weaponLength) / 100.0f * widthFactor;
  const float h = std::max(static_cast<float>(kind.missileSpeed) / 100.0f, w);
  const float ww = w / 2.0f;
  const float hh = h - 0.2f;
  const Vector3 p{0.14142272f, 0.14142272f, -0.009128f};
  const Vector3 mirrored{-p.x, p.y, p.z};
  const Vector3 a{ww * 0.70711356f, -ww * 0.70711356f, ww * 0.078563f};
  const Vector3 b{hh * -0.70711356f, 0.0f, hh * 0.04564f};
  auto body = std::make_unique<CompositeBodyPart>();
  body->parts.push_back(std::make_unique<DynamicCapsuleBodyPart>(p.subtract(a), p.add(a), radius));
  body->parts.push_back(std::make_unique<DynamicCapsuleBodyPart>(mirrored.subtract(b), mirrored.add(b), radius));
  body->transform(gIdentityFrame);
  return body;
}

bool MissionObject::setUpBodies() {
  if (gMission == nullptr || gMission->sceneCollision == nullptr) return false;
  SceneCollision& scene = *gMission->sceneCollision;
  const bool placeOnGround = kind == 6 || kind == 8 || kind == 9;
  frame = spawnFrame;

  const Body* body = nullptr;
  std::unique_ptr<BodyPart> built;
  uint32_t bodyFlags = 0x8;
  const ItemKind* item = nullptr;
  if (isItemObject()) {
    const int32_t index = findItemKindById(kindId);
    if (index >= 0 && static_cast<size_t>(index) < gItemKinds.size()) item = &gItemKinds[static_cast<size_t>(index)];
  }
  if (kind == mission_object_kind::kFlora) {
    const int32_t index = findFloraKindById(kindId);
    if (static_cast<size_t>(index) < gFloraKinds.size()) {
      const FloraKind& flora = gFloraKinds[static_cast<size_t>(index)];
      if (flora.meshCount > 0 && !flora.meshes.empty()) {
        const int32_t variants = static_cast<int32_t>(flora.meshes.size());
        variation = ((variation % variants) + variants) % variants;
        body = flora.meshes[static_cast<size_t>(variation)].body;
      }
    }
  } else if (kind == mission_object_kind::kItemKind9) {
    if (item != nullptr && item->isShield()) {
      built = buildShieldBody(*item, 1.0f, kKind9ShieldRadius);
    } else {
      body = namedSetUpBody("boshield");
    }
    bodyFlags = kKind9BodyFlags;
  } else if (kind == mission_object_kind::kPassage) {
    body = namedSetUpBody("bo_mesh_passage");
    bodyFlags = kPassageBodyFlags;
  } else if (isSceneProp()) {
    const int32_t index = findScenePropKindById(kindId);
    if (index >= 0) {
      const ScenePropKind& prop = gScenePropKinds[static_cast<size_t>(index)];
      body = prop.body;
      bodyFlags = scenePropBodyFlags(prop.flags);
    }
  } else if (item != nullptr && kind != mission_object_kind::kKind1) {
    built = itemSetUpBody(*item);
  }

  SceneObject* object = scene.createObject();
  std::unique_ptr<BodyPart> part;
  if (body != nullptr && body->root != nullptr) {
    part = body->root->clone();
  } else if (built != nullptr) {
    part = std::move(built);
  }
  const ScenePropKind* prop = nullptr;
  if (isSceneProp()) {
    const int32_t index = findScenePropKindById(kindId);
    if (index >= 0) prop = &gScenePropKinds[static_cast<size_t>(index)];
  }
  if (part != nullptr) {
    part->setFlags(bodyFlags, false);
    part->scale(scale);
    part->transform(frame);
    // Passages, prop types 5 and 10 and props with use (-44), hit (-42) or
    // -100 triggers keep a second copy as the entity's own part.
    const uint64_t propType = prop != nullptr ? (prop->flags & scene_prop_flag::kTypeMask) : 0;
    const bool ownPart = kind == mission_object_kind::kPassage ||
                         (prop != nullptr && (propType == 5 || propType == 10 ||
                                              prop->triggers.hasEventTrigger(kEventPropUse) ||
                                              prop->triggers.hasEventTrigger(kEventPropHit) ||
                                              prop->triggers.hasEventTrigger(kEventProp100)));
    if (ownPart) object->part = part->clone().release();
    const bool moveable = bAllBodiesAreMoveable ||
                          (prop != nullptr && (prop->flags & scene_prop_flag::kMoveableBody) != 0) ||
                          (part->flags & body_part_flag::kMoveableBody) != 0;
    object->attachPropBody(part.release(), frame, moveable);
  }
  Position scaled = frame;
  scaled.rot.s = frame.rot.s.scale(scale.x);
  scaled.rot.f = frame.rot.f.scale(scale.y);
  scaled.rot.u = frame.rot.u.scale(scale.z);
  object->frame = scaled;
  object->kind = kPropEntityType;
  object->ownerIndex = id;
  entity = object;

  if (prop != nullptr) {
    if (prop->triggers.hasEventTrigger(kEventPropInit)) {
      gTriggerParams[0] = id;
      gScenePropKinds[static_cast<size_t>(findScenePropKindById(kindId))].triggers.tick(kEventPropInit);
    }
  } else if (item != nullptr && item->triggers != nullptr) {
    gTriggerParams[0] = -1;
    gTriggerParams[1] = -1;
    gTriggerParams[2] = variation >> 24;
    gTriggerParams[3] = 0;
    item->triggers->tick(kEventItemInit);
  }
  settleOnGround(placeOnGround);
  return true;
}
