// Missiles: the record's items and damage, the precomputed flight, sticking
// in an agent, and the mission's launch with its item triggers, hook and
// announcement.
#include "mission/missile.h"

#include <algorithm>
#include <cmath>

#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "module/item_kind.h"
#include "platform/script_memory.h"
#include "scene/scene_object.h"
#include "script/hook_scripts.h"
#include "script/registers.h"
#include "script/text_registers.h"
#include "script/trigger.h"
#include "settings/config.h"

namespace {

// Taken off the vertical velocity once per flight step: at 0.02 s a step, 0.196 makes 9.8 per
// second. It has to change together with kPointStep.
constexpr float kMissileGravityStep = 0.196f;
constexpr float kMissileSpeedFloor = 1e-5f;
constexpr float kMissileUnitFloor = 1e-10f;
constexpr uint64_t kMissileNoFriction = 0x10000;
constexpr uint64_t kMissileNoGravity = 0x8000;
constexpr uint8_t kMissileBulletType = 18;
constexpr uint8_t kMissileBowType = 8;
constexpr uint8_t kMissileCrossbowType = 9;
constexpr uint8_t kMissileThrownType = 10;
// Property groups (bits 12-19 of the capability word) of items that never
// stick in a body.
constexpr uint64_t kMissilePropertyMask = 0xff000;
constexpr uint64_t kMissileBluntGroup = 0x10000;
constexpr uint64_t kMissileGroupB = 0x80000;
constexpr uint64_t kMissileGroupC = 0x70000;
constexpr int32_t kMissileLaunchEvent = -101;
constexpr int32_t kMissileLaunchHook = 51;
constexpr int32_t kMissileRightHandBone = 19;
constexpr int32_t kMissileLaunchedKind = 6;

// The vector normalised, (0, 1, 0) when its length is at most 1e-10; the
// length through len.
Vector3 unitOrUp(const Vector3& v, float& len) {
  len = v.length();
  return len > kMissileUnitFloor ? v.scale(1.0f / len) : Vector3{0.0f, 1.0f, 0.0f};
}

// One of the two moving points of the flight.
struct FlightPoint {
  Vector3 position;
  Vector3 direction;
  float speed;
};

// A missing kind gives 0, which equals none of the three non-sticking groups.
uint64_t propertyGroup(const ItemKind* k) { return k != nullptr ? (k->capabilities & kMissilePropertyMask) : 0; }

}  // namespace

// Leaves position, direction, speed and trajectory as they were; addMissile writes the launch
// values afterwards and init computes the flight from them.
void Missile::reset() {
  flags = kResetFlags;
  launcher = ItemSlot();
  ammunition = ItemSlot();
  resetWord = 0;
  markedForRemoval = 0;
}

void Missile::setItems(const ItemSlot& launcherItem, const ItemSlot& ammunitionItem) {
  launcher = launcherItem;
  ammunition = ammunitionItem;
  // An invalid launcher counts as 0 damage and type 0, so its ammunition adds damage only under
  // bApplyAllAmmoDamageModifiers. A bow of 20 with arrows of 5 gives 25; for a type outside the
  // two below, the same items give 20 unless that setting is on.
  damage = launcher.isValid() ? static_cast<float>(launcher.damage(true)) : 0.0f;
  const ItemKind* k = launcher.isValid() ? launcher.kindRecord() : nullptr;
  const uint8_t type = k != nullptr ? k->type() : 0;
  if ((type == kMissileBowType || type == kMissileCrossbowType || bApplyAllAmmoDamageModifiers) &&
      ammunition.isValid()) {
    damage += static_cast<float>(ammunition.damage(true));
  }
}

// Needs position, direction, speed, startPosition, velocity and the ammunition set beforehand,
// because the whole flight is computed from them here. Two points are stepped side by side, P from
// position and Q from startPosition, and their weighted mean fills the first 24 entries.
void Missile::init() {
  stuckState = kInFlight;
  flagByte = 0;
  firstId = -1;
  stuckAgent = -1;
  stuckBone = -1;
  scale = 1.0f;
  flagBytes.fill(0);
  currentPoint = 0;
  nextPoint = 1;

  FlightPoint p{position, direction, speed};
  float qSpeed = 0.0f;
  // After addMissile both points start at the same place with the same velocity, so the blend
  // changes nothing; the paths differ only if position, direction or speed were set apart from the
  // start values before init.
  const Vector3 qDirection = unitOrUp(velocity, qSpeed);
  FlightPoint q{startPosition, qDirection, qSpeed};

  bool friction = true;
  bool gravity = true;
  float coefficient = fAirFrictionArrow;
  const ItemKind* k = ammunition.isValid() ? ammunition.kindRecord() : nullptr;
  if (k != nullptr) {
    if ((k->flags & kMissileNoFriction) != 0) friction = false;
    if ((k->flags & kMissileNoGravity) != 0) gravity = false;
    if (k->type() == kMissileBulletType) coefficient = fAirFrictionBullet;
  }
  // Q only shapes the first points: from point 25 on the trajectory is P
  // alone, so Q stops moving there.
  const auto advance = [&](FlightPoint& pt) {
    Vector3 v = pt.direction.scale(pt.speed);
    // Gravity acts before the move, so each step already travels with the lowered velocity. The
    // velocity is returned for settle, which splits it into speed and direction for the next step.
    if (gravity) v.z -= kMissileGravityStep;
    pt.position = pt.position.add(v.scale(kPointStep));
    return v;
  };
  const auto settle = [&](FlightPoint& pt, const Vector3& v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    pt.speed = len;
    // Drag grows with the square of the speed: at speed 50 and a coefficient of 0.002, one step
    // takes off 50 * 50 * 0.002 * 0.02 = 0.1, leaving 49.9.
    if (friction) pt.speed -= len * len * coefficient * kPointStep;
    // A point slowed to the floor keeps its last direction.
    if (pt.speed > kMissileSpeedFloor) {
      pt.direction = len > kMissileUnitFloor ? v.scale(1.0f / len) : Vector3{0.0f, 1.0f, 0.0f};
    }
  };
  // Steps count from 1, so entry 0 is the place after 0.02 s, not the launch point, and entry 499
  // is the place after 10 s.
  for (int32_t step = 1; step <= kTrajectoryPoints; ++step) {
    const Vector3 vp = advance(p);
    if (step < kBlendPoints) {
      const Vector3 vq = advance(q);
      // The factor 0.04 is 1 / kBlendPoints and must follow it. At step 10 the entry is (10 P + 15
      // Q) / 25, at step 24 it is (24 P + Q) / 25, so the path reaches P at step 25 without a
      // jump.
      trajectory[static_cast<size_t>(step - 1)] = p.position.scale(static_cast<float>(step))
                                                      .add(q.position.scale(static_cast<float>(kBlendPoints - step)))
                                                      .scale(0.04f)
                                                      .toPadded();
      settle(q, vq);
    } else {
      trajectory[static_cast<size_t>(step - 1)] = p.position.toPadded();
    }
    settle(p, vp);
  }
}

Vector3 Missile::flightDirection() const {
  // The clamp keeps both cursors inside the trajectory; when both end up on the last point, the
  // difference is zero and (0, 1, 0) comes back.
  const int32_t c = std::clamp(currentPoint, 0, kTrajectoryPoints - 1);
  const int32_t n = std::clamp(nextPoint, 0, kTrajectoryPoints - 1);
  const Vector3 d = Vector3(trajectory[static_cast<size_t>(n)]).subtract(trajectory[static_cast<size_t>(c)]).scale(50.0f);
  float len = 0.0f;
  return unitOrUp(d, len);
}

void Missile::stickInAgent(int32_t agentId, int32_t bone, const Vector3& hit) {
  // The three stuck fields are written before the agent is checked, so for an invalid agent the
  // missile still reads as stuck while localFrame keeps its old value.
  stuckAgent = agentId;
  stuckBone = bone;
  stuckState = kStuckInAgent;
  if (gMission == nullptr || !gMission->isValidAgentId(agentId)) return;
  Agent& a = gMission->agent(agentId);
  const Position boneWorld = a.boneFrame(bone);

  Position frame = gIdentityFrame;
  frame.rot.f = flightDirection();
  // The side axis is the flight direction crossed with world up. A vertical flight makes that
  // product zero, so the X axis stands in. A flight along (0, 1, 0) gives side (1, 0, 0) and up
  // (0, 0, 1).
  Vector3 side = frame.rot.f.cross(Vector3{0.0f, 0.0f, 1.0f});
  float len = 0.0f;
  side = side.length() > kMissileUnitFloor ? unitOrUp(side, len) : Vector3{1.0f, 0.0f, 0.0f};
  frame.rot.s = side;
  frame.rot.u = side.cross(frame.rot.f);
  frame.o = hit.toPadded();

  const bool noLauncher = !launcher.isValid() || launcher.kindRecord() == nullptr;
  const ItemKind* launcherKind = noLauncher ? nullptr : launcher.kindRecord();
  // A thrown weapon is its own projectile, so the launcher slot names what hit. Without a launcher
  // the slot gives no kind and the group test below is skipped.
  const ItemSlot hitting =
      noLauncher || launcherKind->type() == kMissileThrownType ? launcher : ammunition;
  const ItemKind* hittingKind = hitting.isValid() ? hitting.kindRecord() : nullptr;
  if (hittingKind != nullptr) {
    const uint64_t lg = propertyGroup(launcherKind);
    if (lg == kMissileBluntGroup || lg == kMissileGroupB || lg == kMissileGroupC ||
        propertyGroup(hittingKind) == kMissileBluntGroup) {
      // A dropped missile leaves before localFrame is computed. The mark does not free it: its
      // slot and id stay in use until the next addMissile.
      stuckState = kDropped;
      markedForRemoval = 1;
      return;
    }
  }
  const ItemKind* ammoKind = ammunition.isValid() ? ammunition.kindRecord() : nullptr;
  const float length = ammoKind != nullptr ? static_cast<float>(ammoKind->weaponLength) / 100.0f : 0.8f;
  // The frame's origin is moved along the flight so that the tip sits slightly inside the body.
  // For a weapon length of 100 that is 0.08 - 1.0 = -0.92, thus backwards from the hit; on a
  // non-human agent 0.12 - 1.0 = -0.88.
  float depth = std::max(0.08f * length, 0.08f);
  if (!a.isHuman()) depth *= 1.5f;
  depth -= ammoKind != nullptr ? static_cast<float>(ammoKind->weaponLength) / 100.0f : 0.0f;
  frame.o = Vector3(frame.o).add(frame.rot.f.scale(depth)).toPadded();
  // Stored relative to the bone as it stands at the hit, so the missile can be placed again from
  // the bone's later frame.
  localFrame = boneWorld.toLocal(frame);
}

void Missile::writeSpawnMessage(MissionMessageFields& message, int32_t missileId) const {
  message.kind = kMissileLaunchedKind;
  message.audience = MissionAudience::kAll;
  message.intCount = 6;
  message.ints[0] = missileId;
  message.ints[1] = launcherAgent;
  message.ints[2] = ammunition.kindId;
  message.ints[3] = ammunition.packed;
  message.ints[4] = launcher.kindId;
  message.ints[5] = launcher.packed;
  message.floatCount = 7;
  message.floats[0] = position.x;
  message.floats[1] = position.y;
  message.floats[2] = position.z;
  message.floats[3] = direction.x;
  message.floats[4] = direction.y;
  message.floats[5] = direction.z;
  message.floats[6] = speed;
}

void Mission::releaseMarkedMissiles() {
  for (int32_t id = missiles.firstUsed(); id < missiles.usedEnd(); missiles.nextUsed(id)) {
    if (missiles.recordAt(id).markedForRemoval != 0) releaseMissile(id);
  }
}

int32_t Mission::addMissile(const Vector3& at, const Vector3& dir, const ItemSlot& weapon, const ItemSlot& ammo,
                            int32_t launcherId, float launchSpeed, float value) {
  // A record and everything that names it are made whole or not at all:
  // refused at once when the script memory account is full, never half-way.
  const WholeUpdateScope whole;
  // Runs before the allocation so that slots of dropped missiles can serve this launch. Ids of
  // marked missiles therefore do not outlive the next launch.
  releaseMarkedMissiles();
  const int32_t id = allocateMissile();
  if (id < 0) return -1;
  Missile& m = missile(id);
  m.reset();
  m.startPosition = at.toPadded();
  m.position = at.toPadded();
  m.previousPosition = at.toPadded();
  m.direction = dir.toPadded();
  m.velocity = dir.scale(launchSpeed).toPadded();
  m.speed = launchSpeed;
  m.launchValue = value;
  m.launcherAgent = launcherId;
  m.setItems(weapon, ammo);
  m.timer.reset();
  m.init();

  const ItemKind* ammoKind = ammo.isValid() ? ammo.kindRecord() : nullptr;
  if (ammoKind != nullptr && ammoKind->triggers != nullptr &&
      ammoKind->triggers->hasEventTrigger(kMissileLaunchEvent)) {
    // currentMissile names the new missile only while its launch trigger runs and returns to -1
    // afterwards. By then the record is complete, trajectory included, so the trigger can read it.
    currentMissile = id;
    const int64_t params[6] = {launcherId, weapon.kindId, weapon.modifier(), ammo.kindId, ammo.modifier(), id};
    for (int32_t i = 0; i < 6; ++i) gTriggerParams[i] = params[i];
    ammoKind->triggers->tick(kMissileLaunchEvent);
    currentMissile = -1;
  }
  if (isValidAgentId(launcherId)) {
    Agent& a = agent(launcherId);
    // Position register 1 is filled before the hook runs, so its script finds the launcher's
    // right-hand frame there, or the identity frame when the agent has no visual.
    gPositionRegisters[1] = a.visual != nullptr ? a.boneFrame(kMissileRightHandBone) : gIdentityFrame;
    runHookScript6(kMissileLaunchHook, launcherId, a.wieldedItem(0).kindId, weapon.kindId, ammo.kindId, 0, 0);
  }
  return id;
}

void Mission::announceMissile(int32_t id) {
  // addMissile sends nothing itself; the announcement is this separate call, which ignores an id
  // that is no longer in use.
  if (!isValidMissileId(id)) return;
  MissionMessageFields message;
  missile(id).writeSpawnMessage(message, id);
  queueMissionMessage(message);
}
