/*
 * Gives a mission object its starting state and stands it on the ground. initByKind wipes the
 * object through reset, then fills in name, variation and frames by kind. settleOnGround sets the
 * hit points and, once an entity is attached, moves object and entity together. reset only clears
 * the entity pointer and destroys nothing.
 */
#include "mission/mission_object.h"

#include <algorithm>

#include "mission/kind_lookups.h"
#include "mission/mission.h"
#include "module/flora_kind.h"
#include "module/item_kind.h"
#include "module/scene_prop_kind.h"
#include "scene/scene_collision.h"
#include "scene/scene_object.h"

MissionObject::MissionObject() { reset(); }

void MissionObject::reset() {
  frame = gIdentityFrame;
  spawnFrame = gIdentityFrame;
  targetFrame = gIdentityFrame;
  startFrame = gIdentityFrame;
  scale = Vector3{1.0f, 1.0f, 1.0f};
  movementState = -1;
  movementDuration = 1.0f;
  movementProgress = 0.0f;
  turn = 0.0f;
  turnedAngle = 0.0f;
  turning = 0;
  currentAngle = 0.0f;
  baseAngle = 0.0f;
  kind = 0;
  kindId = 0;
  name.clear();
  variation = 0;
  secondVariation = 0;
  scriptWord = 0;
  words[0] = 0;
  words[1] = 0;
  entity = nullptr;
  resetWord = -1;
  byteValue = 0;
  prunable = 0;
  slots.clear();
}

void MissionObject::initByKind(int32_t newKind, int32_t newKindId, int32_t newVariation, const Position& at) {
  reset();
  if (newKind == 2 || (newKind >= 6 && newKind <= 9)) {
    // An unknown kind id leaves the name empty, as reset made it, while kind and id are still
    // stored below.
    const int32_t index = findItemKindById(newKindId);
    if (index >= 0 && static_cast<size_t>(index) < gItemKinds.size()) {
      name = gItemKinds[static_cast<size_t>(index)].name;
    }
    variation = newVariation;
  } else if (newKind == mission_object_kind::kFlora) {
    const int32_t index = findFloraKindById(newKindId);
    if (index >= 0 && static_cast<size_t>(index) < gFloraKinds.size()) {
      name = gFloraKinds[static_cast<size_t>(index)].id;
    }
    variation = newVariation;
  } else if (newKind == mission_object_kind::kSceneProp || newKind == mission_object_kind::kSpawnedProp) {
    const int32_t index = findScenePropKindById(newKindId);
    if (index >= 0) name = gScenePropKinds[static_cast<size_t>(index)].id;
  } else {
    // The remaining kinds hold the variation to 0..127: 200 becomes 127 and -5 becomes 0. Scene
    // props ignore the argument and keep 0.
    variation = std::clamp(newVariation, 0, kMaxPlainVariation);
  }
  frame = at;
  spawnFrame = at;
  kind = newKind;
  kindId = newKindId;
}

void MissionObject::settleOnGround(bool place) {
  hitPoints = initialHitPoints > 0.0f ? initialHitPoints : kDefaultHitPoints;
  if (!place || entity == nullptr || gMission == nullptr || gMission->sceneCollision == nullptr) return;
  // The query starts 1 above the origin, so ground that the origin has sunk slightly below can
  // still be found.
  Vector3 from = frame.o;
  from.z += 1.0f;
  const GroundHit hit = gMission->sceneCollision->getGroundHeight(from);
  if (hit.face == nullptr) return;
  // Ground at 5.0 puts the origin at 5.1; x, y and the rotation stay.
  frame.o.z = hit.height + 0.1f;
  entity->setFrameAndScale(frame, scale);
}
