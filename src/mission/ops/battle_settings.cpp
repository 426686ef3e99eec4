// The extension band of battle settings, missiles and mission queries: a few
// [Battle] settings changed by name, the frames of missiles along their
// flight, the running mission's template and scene values, the campaign
// pause, a ray cast against agents, moving navigation faces and stepping an
// entry point's spawn place.
//
// A setting changed by name takes its new value, and its [Battle] entry of
// the engine configuration document is marked as belonging to no file (the
// entry is created when missing); the entry's text stays as it was, so the
// configuration files keep what they hold.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/math_utils.h"
#include "base/position.h"
#include "base/vector.h"
#include "campaign/game.h"
#include "mission/agent.h"
#include "mission/agent_grid.h"
#include "mission/id_checks.h"
#include "mission/missile.h"
#include "mission/mission.h"
#include "mission/mission_object.h"
#include "mission/ops/families.h"
#include "scene/body_part.h"
#include "scene/collision.h"
#include "scene/navigation_graph.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/registers.h"
#include "script/text_registers.h"
#include "script/validators.h"
#include "settings/config.h"
#include "settings/config_store.h"

namespace {

constexpr int32_t kLastMissilePathPoint = Missile::kTrajectoryPoints - 1;
// Path points are 1/50 s apart: a step between two of them times 50 is a
// velocity.
constexpr float kMissilePointsPerSecond = 50.0f;
// The run context in which 3611 acts.
constexpr int32_t kShooterMissilesEvent = -52;
// Missile states 3611 turns into the dropped state.
constexpr int32_t kMissileStateTwo = 2;
constexpr int32_t kMissileStateFour = 4;
// The ray against agents: its length without one given, its radius, the
// margin around it in which agents are gathered and the most kept.
constexpr float kAgentRayDefaultLength = 10000.0f;
constexpr float kAgentRayRadius = 0.0001f;
constexpr float kAgentRayMargin = 5.0f;
constexpr int32_t kAgentRayMaxCandidates = 1024;
constexpr int32_t kAgentRayContacts = 4;
constexpr int32_t kBattleLastEntryPoint = Mission::kEntryCount - 1;

bool isProgressPercent(int32_t v) { return v >= 0 && v <= 100; }

Position* battleRegister(const OperationFrame& f, int32_t k) {
  const int32_t id = f.i(k);
  return checkRegisterId(id) ? &gPositionRegisters[id] : nullptr;
}

void markBattleKey(const char* key) { markSettingFileless("Battle", key); }

void setBattleFloat(float& setting, const char* key, int32_t percent) {
  setting = static_cast<float>(percent) / 100.0f;
  markBattleKey(key);
}

void setBattleBool(bool& setting, const char* key, int32_t flag) {
  setting = flag != 0;
  markBattleKey(key);
}

// A missile's frame: forward along the velocity (unit y when it has almost
// no length), up as near (0, 1, 0) as that allows, at the origin.
void setMissileFrame(Position& p, const Vector3& velocity, const Vector3& origin) {
  p.rot.f = velocity;
  p.rot.u = Vector3{0.0f, 1.0f, 0.0f};
  p.rot.orthonormalize();
  p.o = origin;
}

void opBattleStoreCurrentMissionTemplate(OperationFrame& f) {
  f.store(gMission != nullptr ? gMission->missionTemplate : -1);
}

void opBattleSetAllyCollisionProgress(OperationFrame& f) {
  if (!isProgressPercent(f.i(1)) || !isProgressPercent(f.i(2))) return;
  setBattleFloat(fMinActionProgressForAllyCollision, "fMinActionProgressForAllyCollision", f.i(1));
  setBattleFloat(fMaxActionProgressForAllyCollision, "fMaxActionProgressForAllyCollision", f.i(2));
}

void opBattleStoreMinusOne(OperationFrame& f) { f.store(-1); }

void opBattlePropInstanceChangeVariation(OperationFrame& f) {
  if (checkPropInstanceId(f.i(1))) gMission->missionObject(f.i(1)).variation = f.i(2);
}

void opBattlePropInstanceChangeSecondVariation(OperationFrame& f) {
  if (checkPropInstanceId(f.i(1))) gMission->missionObject(f.i(1)).secondVariation = f.i(2);
}

// While set, the campaign frame does nothing.
void opBattleSetCampaignPaused(OperationFrame& f) {
  if (gGame != nullptr) gGame->paused = f.i(1) != 0 ? 1 : 0;
}

// Path point k's frame: forward from point k - 1 to point k (the launch
// velocity at point 0).
void opBattleMissileGetPathPointFrame(OperationFrame& f) {
  Position* p = battleRegister(f, 1);
  const int32_t k = f.i(2);
  if (p == nullptr || k < 0 || k > kLastMissilePathPoint || !checkMissileId(f.i(3))) return;
  const Missile& m = gMission->missile(f.i(3));
  const Vector3 point = m.trajectory[static_cast<size_t>(k)];
  const Vector3 velocity =
      k == 0 ? static_cast<Vector3>(m.velocity)
             : point.subtract(m.trajectory[static_cast<size_t>(k - 1)]).scale(kMissilePointsPerSecond);
  setMissileFrame(*p, velocity, point);
}

void opBattleStoreMissionSceneValue(OperationFrame& f) {
  const float value = gMission != nullptr ? gMission->sceneFloat : 0.0f;
  f.store(roundToInt64(static_cast<float>(gFixedPointMultiplier) * value));
}

// Inside the event of a shooter's missiles: the shooter's missiles in state
// 2 or 4 are dropped.
void opBattleDropTriggeringShooterMissiles(OperationFrame& f) {
  if (f.eventId != kShooterMissilesEvent || gMission == nullptr) return;
  Mission& mission = *gMission;
  const int64_t shooter = gTriggerParams[0];
  for (int32_t i = mission.missiles.firstUsed(); i < mission.missiles.usedEnd(); mission.missiles.nextUsed(i)) {
    Missile& m = mission.missile(i);
    if (m.launcherAgent != shooter) continue;
    if (m.stuckState == kMissileStateTwo || m.stuckState == kMissileStateFour) m.stuckState = Missile::kDropped;
  }
}

// A silent test.
void opBattleMissileIsValid(OperationFrame& f) {
  f.condition = gMission != nullptr && gMission->isValidMissileId(f.i(1));
}

// The current frame: forward from the previous position to the current one
// (the launch velocity before the missile has moved).
void opBattleMissileGetFrame(OperationFrame& f) {
  Position* p = battleRegister(f, 1);
  if (p == nullptr || !checkMissileId(f.i(2))) return;
  const Missile& m = gMission->missile(f.i(2));
  const Vector3 velocity =
      m.currentPoint == 0
          ? static_cast<Vector3>(m.velocity)
          : Vector3(m.position).subtract(m.previousPosition).scale(kMissilePointsPerSecond);
  setMissileFrame(*p, velocity, m.position);
}

struct PropCollisionKeys {
  float* minimum;
  const char* minimumKey;
  float* maximum;
  const char* maximumKey;
};

// Thrust, swing right, swing left, overswing.
const std::array<PropCollisionKeys, 4> kPropCollisionKeys = {{
    {&fMinActionProgressForPropCollisionThrust, "fMinActionProgressForPropCollisionThrust",
     &fMaxActionProgressForPropCollisionThrust, "fMaxActionProgressForPropCollisionThrust"},
    {&fMinActionProgressForPropCollisionSwingRight, "fMinActionProgressForPropCollisionSwingRight",
     &fMaxActionProgressForPropCollisionSwingRight, "fMaxActionProgressForPropCollisionSwingRight"},
    {&fMinActionProgressForPropCollisionSwingLeft, "fMinActionProgressForPropCollisionSwingLeft",
     &fMaxActionProgressForPropCollisionSwingLeft, "fMaxActionProgressForPropCollisionSwingLeft"},
    {&fMinActionProgressForPropCollisionOverswing, "fMinActionProgressForPropCollisionOverswing",
     &fMaxActionProgressForPropCollisionOverswing, "fMaxActionProgressForPropCollisionOverswing"},
}};

void opBattleSetPropCollisionProgress(OperationFrame& f) {
  const int32_t kind = f.i(1);
  if (kind < 0 || kind > 3 || !isProgressPercent(f.i(2)) || !isProgressPercent(f.i(3))) return;
  const PropCollisionKeys& keys = kPropCollisionKeys[static_cast<size_t>(kind)];
  setBattleFloat(*keys.minimum, keys.minimumKey, f.i(2));
  setBattleFloat(*keys.maximum, keys.maximumKey, f.i(3));
}

void opBattleStoreMissionSceneFrame(OperationFrame& f) {
  Position* p = battleRegister(f, 1);
  if (p != nullptr && gMission != nullptr) *p = gMission->sceneFrame;
}

void opBattleSetHorseFriendlyFire(OperationFrame& f) { setBattleBool(bHorseFriendlyFire, "bHorseFriendlyFire", f.i(1)); }

void opBattleSetShowCrosshair(OperationFrame& f) { setBattleBool(bShowCrosshair, "bShowCrosshair", f.i(1)); }

// One agent gathered around the ray's start.
struct AgentRayCandidate {
  int32_t agent;
  float distanceSquared;
  bool horse;
};

// The first agent, nearest the ray's start first (a horse before a human at
// the same distance), whose bones the ray touches; -1 when none. On a hit,
// register 0 = the bone and hitFrame = the hit point facing along the hit
// direction.
int32_t castRayAgainstAgents(Mission& mission, const Vector3& a, const Vector3& b, float length, Position& hitFrame) {
  const float reach = length + kAgentRayMargin;
  std::array<AgentRayCandidate, kAgentRayMaxCandidates> candidates;
  int32_t count = 0;
  AgentGridCursor cursor;
  for (int32_t id = mission.agentGrid.beginQuery(a, reach, cursor); id >= 0 && count < kAgentRayMaxCandidates;
       id = mission.agentGrid.nextInQuery(cursor)) {
    if (!mission.isValidAgentId(id)) continue;
    const Agent& agent = mission.agent(id);
    if (!agent.canBeHit()) continue;
    const float d2 = Vector3(agent.position).subtract(a).lengthSquared();
    if (!(d2 < reach * reach)) continue;
    candidates[static_cast<size_t>(count++)] = AgentRayCandidate{id, d2, agent.creatureKind == Agent::kHorse};
  }
  std::stable_sort(candidates.begin(), candidates.begin() + count,
                   [](const AgentRayCandidate& x, const AgentRayCandidate& y) {
                     if (x.distanceSquared != y.distanceSquared) return x.distanceSquared < y.distanceSquared;
                     return x.horse && !y.horse;
                   });
  const DynamicCapsuleBodyPart ray(a, b, kAgentRayRadius);
  for (int32_t c = 0; c < count; ++c) {
    Agent& agent = mission.agent(candidates[static_cast<size_t>(c)].agent);
    if (agent.visual == nullptr) continue;
    CapsuleBodyPart body;
    agent.computeHitCapsule(&body);
    Contact contacts[kAgentRayContacts];
    if (collideBodyPartsFlag(body, ray, kAgentRayContacts, contacts, false) <= 0) continue;
    Vector3 entry{0.0f, 0.0f, 0.0f};
    Vector3 exit{0.0f, 0.0f, 0.0f};
    Vector3 direction{0.0f, 0.0f, 0.0f};
    int32_t bone = -1;
    if (!agent.findBoneContact(ray, entry, exit, direction, bone)) continue;
    gRegisters[0] = bone;
    hitFrame.o = entry;
    hitFrame.rot.f = direction;
    hitFrame.rot.u = Vector3{0.0f, 0.0f, 1.0f};
    hitFrame.rot.orthonormalize();
    return agent.id;
  }
  return -1;
}

// Operands: the lvalue, the register that receives the hit frame, the
// register whose origin and forward row give the ray, and the length in
// fixed point (0: 10000 units). True on a hit.
void opBattleCastRayAgainstAgents(OperationFrame& f) {
  Position* hitFrame = battleRegister(f, 2);
  if (hitFrame == nullptr) return;
  const Position* rayFrame = battleRegister(f, 3);
  if (rayFrame == nullptr) return;
  f.condition = false;
  const float length = f.x(4) != 0 ? static_cast<float>(f.x(4)) / static_cast<float>(gFixedPointMultiplier)
                                   : kAgentRayDefaultLength;
  const Vector3 a = rayFrame->o;
  const Vector3 b = a.add(Vector3(rayFrame->rot.f).scale(length));
  int32_t hit = -1;
  if (gMission != nullptr) {
    // The hit frame is built apart, so that a miss leaves the register as
    // it was (the ray's register may be the same one).
    Position found = *hitFrame;
    hit = castRayAgainstAgents(*gMission, a, b, length, found);
    if (hit >= 0) *hitFrame = found;
  }
  f.condition = hit >= 0;
  f.store(hit);
}

// Moves every navigation face with the id by the register's origin: each of
// its corners once (a corner shared by two such faces moves once), and its
// centre once per corner.
void opBattleNavFacesMoveById(OperationFrame& f) {
  const Position* p = battleRegister(f, 2);
  if (p == nullptr || gMission == nullptr) return;
  const Vector3 v = p->o;
  const int32_t faceId = f.i(1);
  NavigationGraph& graph = gMission->navigationGraph;
  const auto cornersOf = [](NavFace& face) { return std::min(std::max(face.cornerCount, 0), 4); };
  for (NavFace* face = graph.firstFace(); face != nullptr; face = face->nextInGraph) {
    for (int32_t i = 0; i < cornersOf(*face); ++i) {
      if (face->corners[i] != nullptr) face->corners[i]->moved = 0;
    }
  }
  for (NavFace* face = graph.firstFace(); face != nullptr; face = face->nextInGraph) {
    if (face->faceId != faceId) continue;
    for (int32_t i = 0; i < cornersOf(*face); ++i) {
      NavCorner* corner = face->corners[i];
      if (corner != nullptr && corner->moved == 0) {
        corner->position = corner->position.add(v);
        corner->moved = 1;
      }
      face->centre = face->centre.add(v);
    }
  }
}

void opBattleEntryPointAdvance(OperationFrame& f) {
  const int32_t entry = f.i(1);
  if (gMission == nullptr || entry < 0 || entry > kBattleLastEntryPoint) return;
  gMission->advanceEntryPosition(entry);
}

void opBattleMissileSetDropped(OperationFrame& f) {
  if (checkMissileId(f.i(1))) gMission->missile(f.i(1)).stuckState = Missile::kDropped;
}

constexpr OperationRow kBattleSettingRows[] = {
    {op::store_current_mission_template, opBattleStoreCurrentMissionTemplate},
    {op::no_effect_3601, operationDoesNothing},
    {op::set_ally_collision_progress, opBattleSetAllyCollisionProgress},
    {op::no_effect_3603, operationDoesNothing},
    {op::store_minus_one_3604, opBattleStoreMinusOne},
    {op::no_effect_3605, operationDoesNothing},
    {op::prop_instance_change_variation, opBattlePropInstanceChangeVariation},
    {op::prop_instance_change_second_variation, opBattlePropInstanceChangeSecondVariation},
    {op::set_campaign_paused, opBattleSetCampaignPaused},
    {op::missile_get_path_point_frame, opBattleMissileGetPathPointFrame},
    {op::store_mission_scene_value, opBattleStoreMissionSceneValue},
    {op::drop_triggering_shooter_missiles, opBattleDropTriggeringShooterMissiles},
    {op::missile_is_valid, opBattleMissileIsValid},
    {op::missile_get_frame, opBattleMissileGetFrame},
    {op::set_prop_collision_progress, opBattleSetPropCollisionProgress},
    {op::store_mission_scene_frame, opBattleStoreMissionSceneFrame},
    {op::no_effect_3616, operationDoesNothing},
    {op::no_effect_3617, operationDoesNothing},
    {op::no_effect_3618, operationDoesNothing},
    {op::set_horse_friendly_fire, opBattleSetHorseFriendlyFire},
    {op::cast_ray_against_agents, opBattleCastRayAgainstAgents},
    {op::nav_faces_move_by_id, opBattleNavFacesMoveById},
    {op::set_show_crosshair, opBattleSetShowCrosshair},
    {op::entry_point_advance, opBattleEntryPointAdvance},
    {op::missile_set_dropped, opBattleMissileSetDropped},
};

}  // namespace

void installBattleSettingOperations() {
  installOperationFamily("battle settings, missiles and mission queries", kBattleSettingRows);
}
