// Counting and finding mission objects by kind, and the kind replacements
// of the scene-prop operations. Each walks the used objects in pool order.
#include "mission/kind_lookups.h"
#include "mission/mission.h"
#include "module/scene_prop_kind.h"
#include "scene/body_part.h"
#include "scene/scene_collision.h"
#include "scene/scene_object.h"

namespace {

// Entity type of a mission object's scene entity.
constexpr int32_t kMissionObjectEntity = 12;

// Match is a template parameter, so each caller's capturing lambda is passed and called directly.
// With no match the result is 0.
template <class Match>
int32_t countMissionObjects(const Mission& m, Match match) {
  int32_t n = 0;
  for (int32_t i = m.firstMissionObjectIndex(); i < m.missionObjects.usedEnd(); i = m.nextMissionObjectIndex(i)) {
    if (match(m.missionObject(i))) ++n;
  }
  return n;
}

// n counts matches from 0, not pool indices. With matches at 4, 7 and 9, n = 1 returns 7 and n = 3
// returns -1.
template <class Match>
int32_t findMissionObject(const Mission& m, int32_t n, Match match) {
  if (n < 0) return -1;
  for (int32_t i = m.firstMissionObjectIndex(); i < m.missionObjects.usedEnd(); i = m.nextMissionObjectIndex(i)) {
    // The && keeps n unchanged for objects that do not match, and the post-decrement compares the
    // value before it drops.
    if (match(m.missionObject(i)) && n-- == 0) return i;
  }
  return -1;
}

}  // namespace

int32_t Mission::countPropInstances(int32_t propKind) const {
  return countMissionObjects(*this, [propKind](const MissionObject& o) { return o.isSceneProp() && o.kindId == propKind; });
}
// Uses the same test as countPropInstances, so n from 0 to that count minus 1 finds an object as
// long as the pool is unchanged.
int32_t Mission::findPropInstance(int32_t propKind, int32_t n) const {
  return findMissionObject(*this, n, [propKind](const MissionObject& o) { return o.isSceneProp() && o.kindId == propKind; });
}
// kindId is compared only together with kind, since objects of different kinds can hold the same
// kindId.
int32_t Mission::countKind2Objects(int32_t item) const {
  return countMissionObjects(*this, [item](const MissionObject& o) { return o.kind == 2 && o.kindId == item; });
}
int32_t Mission::findKind2Object(int32_t item, int32_t n) const {
  return findMissionObject(*this, n, [item](const MissionObject& o) { return o.kind == 2 && o.kindId == item; });
}
int32_t Mission::countItemObjects(int32_t item) const {
  return countMissionObjects(*this, [item](const MissionObject& o) { return o.kind == 6 && o.kindId == item; });
}
int32_t Mission::findItemObject(int32_t item, int32_t n) const {
  return findMissionObject(*this, n, [item](const MissionObject& o) { return o.kind == 6 && o.kindId == item; });
}

// Both ids are resolved before the walk, so an unknown one leaves every object as it was.
void Mission::replacePropKind(int32_t propKindA, int32_t propKindB) {
  const int32_t a = findScenePropKindById(propKindA);
  const int32_t b = findScenePropKindById(propKindB);
  if (a < 0 || b < 0) return;
  // Refers to the kind table's string, not to an object's, so overwriting o.name in the loop
  // cannot change what later objects are compared with.
  const EngineString& nameA = gScenePropKinds[static_cast<size_t>(a)].id;
  for (int32_t i = firstMissionObjectIndex(); i < missionObjects.usedEnd(); i = nextMissionObjectIndex(i)) {
    MissionObject& o = missionObject(i);
    if (o.isSceneProp() && o.name == nameA) {
      o.kindId = propKindB;
      o.name = gScenePropKinds[static_cast<size_t>(b)].id;
    }
  }
}

// itemA is not looked up; an id that no object holds simply matches nothing. Here kind changes
// along with kindId and name, because the object moves to another category.
void Mission::replaceKind2ObjectsWithProp(int32_t itemA, int32_t propKindB) {
  const int32_t b = findScenePropKindById(propKindB);
  if (b < 0) return;
  for (int32_t i = firstMissionObjectIndex(); i < missionObjects.usedEnd(); i = nextMissionObjectIndex(i)) {
    MissionObject& o = missionObject(i);
    if (o.kind == 2 && o.kindId == itemA) {
      o.kind = mission_object_kind::kSceneProp;
      o.kindId = propKindB;
      o.name = gScenePropKinds[static_cast<size_t>(b)].id;
    }
  }
}

// Relies on the ground face already stored on the agent and makes no new ground query.
bool Mission::isAgentOnProp(int32_t object, int32_t agentId) const {
  if (sceneCollision == nullptr || !isValidAgentId(agentId) || !agent(agentId).isAlive()) return false;
  const FaceBodyPart* face = agent(agentId).groundFace;
  if (face == nullptr) return false;
  const SceneObject* owner = sceneCollision->findObject(face->ownerIndex);
  // The two ownerIndex fields differ: the face's leads to a scene object, and that object's is the
  // mission object id. The entity type is tested because another type could carry the same number.
  return owner != nullptr && owner->kind == kMissionObjectEntity && owner->ownerIndex == object;
}
