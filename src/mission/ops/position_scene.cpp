// The position register operations that reach beyond script state: the
// game's spawn frame and the running mission's scene (line of sight and
// ground heights). Without a game, or without a scene collision in the
// mission, they answer as an empty world does: 702 changes nothing, 707 is
// true without a test, 791 changes nothing, 792 and 793 measure against
// height 0.
#include "base/math_utils.h"
#include "base/position.h"
#include "campaign/game.h"
#include "mission/mission.h"
#include "mission/ops/families.h"
#include "scene/scene_collision.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/registers.h"
#include "script/text_registers.h"
#include "script/validators.h"

namespace {

// The longest segment a line-of-sight test follows.
constexpr float kLineOfSightLength = 100000.0f;

Position* registerOf(const OperationFrame& f, int32_t k) {
  const int32_t id = f.i(k);
  return checkRegisterId(id) ? &gPositionRegisters[id] : nullptr;
}

const SceneCollision* missionScene() {
  return gMission != nullptr ? gMission->sceneCollision : nullptr;
}

// The origin's height above h, in fixed point.
int64_t heightAbove(const Position& p, float h) {
  return roundToInt64(static_cast<float>(gFixedPointMultiplier) * (p.o.z - h));
}

void opGetSpawnPosition(OperationFrame& f) {
  Position* p = registerOf(f, 1);
  if (p != nullptr && gGame != nullptr) *p = gGame->sceneFrame.frame;
}

// True when the segment between the two origins is clear.
void opLineOfSight(OperationFrame& f) {
  const Position* from = registerOf(f, 1);
  if (from == nullptr) return;
  const Position* to = registerOf(f, 2);
  if (to == nullptr) return;
  const SceneCollision* scene = missionScene();
  if (scene == nullptr) return;
  f.condition = scene->castRay(from->o, to->o, nullptr, kLineOfSightLength);
}

// Puts the origin on the ground when it lies inside the scene.
void opSetZToGround(OperationFrame& f) {
  Position* p = registerOf(f, 1);
  if (p == nullptr) return;
  const SceneCollision* scene = missionScene();
  if (scene == nullptr || !gMission->isInsideSceneBounds(p->o)) return;
  p->o.z = scene->getGroundHeightAt(p->o);
}

// The height above the mission's ground grid.
void opDistanceToTerrain(OperationFrame& f) {
  const Position* p = registerOf(f, 2);
  if (p == nullptr) return;
  const float h = gMission != nullptr ? gMission->groundQueryAt(p->o) : 0.0f;
  f.store(heightAbove(*p, h));
}

// The height above the scene's ground.
void opDistanceToGround(OperationFrame& f) {
  const Position* p = registerOf(f, 2);
  if (p == nullptr) return;
  const SceneCollision* scene = missionScene();
  f.store(heightAbove(*p, scene != nullptr ? scene->getGroundHeightAt(p->o) : 0.0f));
}

constexpr OperationRow kPositionSceneRows[] = {
    {op::get_spawn_position, opGetSpawnPosition},
    {op::position_has_line_of_sight_to, opLineOfSight},
    {op::position_set_z_to_ground_level, opSetZToGround},
    {op::position_get_distance_to_terrain, opDistanceToTerrain},
    {op::position_get_distance_to_ground_level, opDistanceToGround},
};

}  // namespace

void installPositionSceneOperations() {
  installOperationFamily("position registers and the scene", kPositionSceneRows);
}
