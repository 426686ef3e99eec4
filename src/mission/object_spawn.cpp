// Mission object spawning and removal, and a player's request to pick up an
// item lying in the scene. Spawning needs the mission's scene collision
// world, which only the test seam builds in this server.
#include "campaign/game.h"
#include "mission/kind_lookups.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/mission_object.h"
#include "mission/prop_messages.h"
#include "module/item_kind.h"
#include "platform/script_memory.h"
#include "scene/scene_collision.h"
#include "scene/scene_object.h"
#include "script/registers.h"

namespace {

constexpr int32_t kObjectSpawnedKind = 7;
constexpr int32_t kObjectRemovedKind = 17;
constexpr int32_t kObjectPickUpEvent = -53;
// Squared reach, 3.5 x 3.5, compared with a squared length so that no square root is needed.
constexpr float kPickUpReachSquared = 12.25f;
// Number markers (kind 1) count from 0 up to this.
constexpr int32_t kMarkerNumberLimit = 128;

// For these kinds pickUpItemObject treats kindId as an index into gItemKinds.
bool isPickableObjectKind(int32_t kind) {
  return kind == mission_object_kind::kItem || kind == mission_object_kind::kItemKind7 ||
         kind == mission_object_kind::kItemKind8;
}

}  // namespace

// Makes the record only and returns its id, or -1 when none could be allocated. The prune deadline
// and the message to players are added by spawnMissionObject.
int32_t Mission::addMissionObject(int32_t kind, int32_t kindId, uint32_t variation, const Position& frame) {
  // A record and everything that names it are made whole or not at all:
  // refused at once when the script memory account is full, never half-way.
  const WholeUpdateScope whole;
  const int32_t id = allocateMissionObject();
  if (id < 0) return -1;
  MissionObject& o = missionObject(id);
  o.initByKind(kind, kindId, static_cast<int32_t>(variation), frame);
  // The range test depends on the numeric order of the kind constants, so a kind placed between
  // these two becomes dynamic too.
  o.dynamic = kind >= mission_object_kind::kItem && kind <= mission_object_kind::kSpawnedProp ? 1 : 0;
  if (kind == mission_object_kind::kKind1) {
    // The smallest number that no earlier marker holds.
    std::array<bool, kMarkerNumberLimit> held{};
    for (int32_t i = missionObjects.firstUsed(); i < id; missionObjects.nextUsed(i)) {
      const MissionObject& other = missionObject(i);
      // The bounds test protects the index into held, as variation can be any value a caller
      // passed in.
      if (other.kind == mission_object_kind::kKind1 && other.variation >= 0 &&
          other.variation < kMarkerNumberLimit) {
        held[static_cast<size_t>(other.variation)] = true;
      }
    }
    // With 0, 1 and 3 held the marker gets 2. When all 128 are held, variation keeps what
    // initByKind gave it.
    for (int32_t n = 0; n < kMarkerNumberLimit; ++n) {
      if (!held[static_cast<size_t>(n)]) {
        o.variation = n;
        break;
      }
    }
  }
  // Comes last, once kind, dynamic and the marker number are settled.
  o.setUpBodies();
  return id;
}

// The deadline is set before the message is written, because writeSpawnMessage reads prunable. A
// pruneSeconds of 0 or less sets no deadline.
int32_t Mission::spawnMissionObject(int32_t kind, int32_t kindId, uint32_t variation, const Position& frame,
                                    float pruneSeconds) {
  if (sceneCollision == nullptr) return -1;
  const int32_t id = addMissionObject(kind, kindId, variation, frame);
  if (id < 0) return -1;
  MissionObject& o = missionObject(id);
  if (pruneSeconds > 0.0f) {
    o.prunable = 1;
    o.pruneDeadline.resetWithDelay(pruneSeconds);
  }
  int32_t parent = -1;
  if (o.entity != nullptr && o.entity->followed() != nullptr) {
    const int32_t owner = o.entity->followed()->ownerIndex;
    // An ownerIndex alone does not prove that the followed entity is a mission object's, so the
    // record it names must point back to that same entity. Otherwise parent stays -1.
    if (isValidMissionObjectId(owner) && missionObject(owner).entity == o.entity->followed()) parent = owner;
  }
  MissionMessageFields message;
  o.writeSpawnMessage(message, id, parent);
  queueMissionMessage(message);
  return id;
}

// Only fills the message from the record; the caller queues it and supplies the id and parent,
// which are not taken from the record.
void MissionObject::writeSpawnMessage(MissionMessageFields& message, int32_t objectId, int32_t parent) const {
  message.kind = kObjectSpawnedKind;
  message.audience = MissionAudience::kAll;
  message.intCount = 6;
  message.ints[0] = objectId;
  message.ints[1] = parent;
  message.ints[2] = kind;
  message.ints[3] = kindId;
  message.ints[4] = variation;
  message.ints[5] = prunable != 0 ? 1 : 0;
  putFrameFloats(message, frame);
  message.floatCount = kFrameFloatCount;
}

int32_t Mission::spawnPropAtSpawnPosition(int32_t propKind, int32_t variation) {
  // A prop kind the module does not have makes no object.
  if (gGame == nullptr || findScenePropKindById(propKind) < 0) return -1;
  return spawnMissionObject(mission_object_kind::kSpawnedProp, propKind, static_cast<uint32_t>(variation),
                            gGame->sceneFrame.frame, 0.0f);
}

// The slot's packed word travels as the object's variation, and pickUpItemObject turns it back
// into packed. A prune time under one second means no deadline: 0.5 becomes 0, while 1.0 is kept.
int32_t Mission::spawnItemAtSpawnPosition(const ItemSlot& item, float pruneSeconds) {
  if (gGame == nullptr || item.kindRecord() == nullptr) return -1;
  return spawnMissionObject(mission_object_kind::kItem, item.kindId, item.packed, gGame->sceneFrame.frame,
                            pruneSeconds < 1.0f ? 0.0f : pruneSeconds);
}

void Mission::removeMissionObject(int32_t id, bool tellPlayers) {
  if (!isValidMissionObjectId(id)) return;
  MissionObject& o = missionObject(id);
  if (o.entity != nullptr) {
    // The entity is removed only if the collision world still finds this very entity under its id,
    // so a different object holding that id is left alone.
    if (sceneCollision != nullptr && sceneCollision->findObject(o.entity->id) == o.entity) {
      sceneCollision->removeObject(o.entity->id);
    }
    o.entity = nullptr;
  }
  if (tellPlayers) {
    MissionMessageFields message;
    message.kind = kObjectRemovedKind;
    message.intCount = 1;
    message.ints[0] = id;
    queueMissionMessage(message);
  }
  // Released last, since o refers to this record and the steps above still use it.
  releaseMissionObject(id);
}

bool Mission::pickUpItemObject(int32_t agentId, int32_t objectId) {
  if (!isValidMissionObjectId(objectId) || !isValidAgentId(agentId)) return false;
  MissionObject& o = missionObject(objectId);
  // Checks kindId against the table size before it is used to build an item slot.
  if (!isPickableObjectKind(o.kind) || o.kindId < 0 || static_cast<size_t>(o.kindId) >= gItemKinds.size()) return false;
  Agent& a = agent(agentId);
  if (!a.isAlive() || !a.isHuman()) return false;
  Vector3 eye = a.position;
  eye.z += a.eyeHeight();
  // The entity's frame gives the position when there is an entity; the record's own frame is the
  // fallback.
  const Vector3 at = o.entity != nullptr ? static_cast<Vector3>(o.entity->frame.o) : static_cast<Vector3>(o.frame.o);
  // Measured from the eye, height included. An offset of (3, 1, 1) gives 11 and is in reach;
  // exactly 3.5 away gives 12.25 and is refused.
  if (eye.subtract(at).lengthSquared() >= kPickUpReachSquared) return false;
  ItemSlot item(o.kindId);
  item.packed = static_cast<uint32_t>(o.variation);
  // The object stays in the scene when the agent does not take the item.
  if (!a.pickUpItem(item)) return false;
  // Raised before the removal, while objectId still names a live record and o.kindId can be read.
  raiseEvent(kObjectPickUpEvent, agentId, o.kindId, objectId);
  removeMissionObject(objectId, true);
  return true;
}
