// Mission objects over time: frames and scale pushed to the entity, the
// prune deadline, movements with an optional turn about the frame's s axis,
// the object sounds, and the lookup of an object by its entity.
#include <cmath>
#include <numbers>

#include "base/position.h"
#include "base/rotation.h"
#include "campaign/game.h"
#include "mission/agent.h"
#include "mission/kind_lookups.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/mission_object.h"
#include "module/scene_prop_kind.h"
#include "scene/body_part.h"
#include "scene/scene_collision.h"
#include "scene/scene_object.h"
#include "script/registers.h"
#include "settings/config.h"

namespace {

constexpr int32_t kPropPlaySoundKind = 20;
// A scene prop kind's triggers with this interval run when one of its
// objects finishes a movement.
constexpr int32_t kMovementEndedEvent = -46;
// A finished movement is applied as this fraction.
constexpr float kMovementDoneFraction = 1.001f;
// Scene prop kind flag: standing agents follow the object's moves.
constexpr uint64_t kPropCarriesAgents = uint64_t{1} << 21;
// The agent's ground-contact word after the ground under it was re-queried.
constexpr int32_t kGroundContactRequeried = 5;

const ScenePropKind* motionPropKind(const MissionObject& o) {
  if (!o.isSceneProp()) return nullptr;
  const int32_t index = findScenePropKindById(o.kindId);
  if (index < 0 || static_cast<size_t>(index) >= gScenePropKinds.size()) return nullptr;
  return &gScenePropKinds[static_cast<size_t>(index)];
}

// The frame turned by the degrees about its own s axis.
Position turnedAboutS(const Position& p, float degrees) {
  Position turn = gIdentityFrame;
  turn.rot.rotateX(degrees * std::numbers::pi_v<float> / 180.0f);
  return p.toGlobal(turn);
}

}  // namespace

void MissionObject::refreshEntity() {
  if (entity != nullptr) entity->setFrameAndScale(frame, scale);
}

void MissionObject::setFrame(const Position& newFrame) {
  frame = newFrame;
  if (entity == nullptr) return;
  entity->setFrameAndScale(frame, scale);
  entity->physicsSync();
  const ScenePropKind* prop = motionPropKind(*this);
  Mission* m = gMission;
  if (prop == nullptr || (prop->flags & kPropCarriesAgents) == 0 || m == nullptr || m->sceneCollision == nullptr) {
    return;
  }
  for (int32_t i = m->agents.firstUsed(); i < m->agents.usedEnd(); m->agents.nextUsed(i)) {
    Agent& a = m->agent(i);
    if (a.groundEntity() != entity) continue;
    const GroundHit hit = m->sceneCollision->getGroundHeight(a.position);
    if (hit.face == nullptr) continue;
    a.groundFace = hit.face;
    a.groundContact = kGroundContactRequeried;
  }
}

void MissionObject::setScale(const Vector3& newScale) {
  scale = newScale;
  refreshEntity();
}

void MissionObject::setPruneTime(float seconds) {
  prunable = 1;
  pruneDeadline.resetWithDelay(seconds);
}

void MissionObject::updateMovement() {
  if (movementState == -1) return;
  const float elapsed = movementTimer.elapsedSeconds();
  float t = movementDuration > 0.0f ? elapsed / movementDuration : kMovementDoneFraction;
  bool ended = false;
  if (movementDuration > 0.0f && t <= 1.0f) {
    if (t != movementProgress) {
      Position from = startFrame;
      Position to = targetFrame;
      if (turning != 0) {
        const float angle = (baseAngle - turnedAngle) + turn * t;
        from = turnedAboutS(from, angle);
        to = turnedAboutS(to, angle);
        currentAngle = baseAngle + turn * t;
      }
      frame = Position::lerp(from, to, t);
      frame.rot.orthonormalize();
      refreshEntity();
      movementProgress = t;
    }
  } else {
    if (movementDuration <= 0.0f) t = kMovementDoneFraction;
    movementState = -1;
    Position to = targetFrame;
    if (turning != 0) {
      to = turnedAboutS(to, (baseAngle - turnedAngle) + turn);
      currentAngle = baseAngle + turn;
      turnedAngle += turn;
    }
    frame = to;
    frame.rot.orthonormalize();
    refreshEntity();
    movementProgress = t;
    ended = true;
  }
  if (!ended) return;
  if (const ScenePropKind* prop = motionPropKind(*this); prop != nullptr) {
    gTriggerParams[0] = id;
    const_cast<ScenePropKind*>(prop)->triggers.tick(kMovementEndedEvent);
  }
}

void MissionObject::startAnimation(const Position& target, float newTurn, float duration) {
  updateMovement();
  // A movement taken over halfway: the update above has set the angle
  // reached, which becomes the new base angle as it is (advancing it again
  // by the part done would count that part twice).
  if (newTurn == 0.0f) {
    baseAngle = 0.0f;
    turning = 0;
  } else {
    baseAngle = currentAngle;
    turning = 1;
  }
  startFrame = frame;
  targetFrame = target;
  movementState = 0;
  movementDuration = duration;
  movementProgress = 0.0f;
  movementTimer.reset();
  turn = newTurn;
}

void MissionObject::stopAnimation() {
  updateMovement();
  if (movementState == 0 && turning != 0 && movementDuration > 0.0f) {
    const float done = (movementTimer.elapsedSeconds() / movementDuration) * turn;
    currentAngle = baseAngle + done;
    turnedAngle += done;
  }
  startFrame = frame;
  targetFrame = frame;
  movementState = -1;
  movementProgress = 0.0f;
  movementTimer.reset();
}

void MissionObject::playSound(int32_t sound, int32_t flags) {
  if (!bCanObjectsMakeSound || entity == nullptr || sound == -1) return;
  MissionMessageFields message;
  message.kind = kPropPlaySoundKind;
  message.intCount = 3;
  message.ints[0] = id;
  message.ints[1] = sound;
  message.ints[2] = flags;
  queueMissionMessage(message);
}

void MissionObject::setBodiesActive(bool active) {
  if (entity == nullptr) return;
  // The resource part asks its physics entity to follow; the own part does not.
  if (BodyPart* resource = entity->physicsPart; resource != nullptr) {
    if (active) {
      resource->clearFlags(body_part_flag::kInactive, true);
    } else {
      resource->addFlags(body_part_flag::kInactive, true);
    }
  }
  if (BodyPart* own = entity->part; own != nullptr) {
    if (active) {
      own->clearFlags(body_part_flag::kInactive, false);
    } else {
      own->addFlags(body_part_flag::kInactive, false);
    }
  }
}

int32_t Mission::findObjectByEntity(const SceneObject* entity) const {
  if (entity == nullptr) return -1;
  for (int32_t i = missionObjects.firstUsed(); i < missionObjects.usedEnd(); missionObjects.nextUsed(i)) {
    if (missionObject(i).entity == entity) return i;
  }
  return -1;
}

namespace {

constexpr int32_t kPropUseReplyKind = 42;
// A scene prop kind can be used when it has a trigger for this event.
constexpr int32_t kPropUsableEvent = -44;
// The use-time byte of a scene prop kind's flags.
constexpr int32_t kPropUseTimeShift = 28;
constexpr uint64_t kPropUseTimeMask = 0xFF;
// The agent's speed factor that divides the use time.
constexpr size_t kUseSpeedFactor = 5;

// The kind's use-time byte divided by the agent's use speed factor; a
// factor not above 0 would make the time endless: no wait then.
float propUseSeconds(const ScenePropKind& prop, const Agent& a) {
  const float factor = a.speedFactors[kUseSpeedFactor];
  const float byte = static_cast<float>((prop.flags >> kPropUseTimeShift) & kPropUseTimeMask);
  return factor > 0.0f ? byte / factor : 0.0f;
}

}  // namespace

void Agent::startUsingProp(int32_t object, bool cancel) {
  Mission& m = *gMission;
  if (!m.isValidMissionObjectId(object) || !m.isValidAgentId(id) || !isAlive() || !isHuman()) return;
  MissionObject& o = m.missionObject(object);
  const ScenePropKind* prop = motionPropKind(o);
  if (prop == nullptr || !prop->triggers.hasEventTrigger(kPropUsableEvent)) return;
  if (cancel) {
    useTimer.reset();
    setUsedProp(-1);
    return;
  }
  if (o.useTimer.elapsedSeconds() < 0.0f || !canUseProp(object)) return;
  for (int32_t i = m.agents.firstUsed(); i < m.agents.usedEnd(); m.agents.nextUsed(i)) {
    if (m.agent(i).usedObject == object) return;
  }
  useTimer.resetWithDelay(propUseSeconds(*prop, *this));
  setUsedProp(object);
  if (id == m.playerAgentId) {
    beginPropUse(object);
    return;
  }
  MissionMessageFields message;
  message.kind = kPropUseReplyKind;
  message.audience = MissionAudience::kOneIfReady;
  message.slot = player;
  message.intCount = 1;
  message.ints[0] = object;
  queueMissionMessage(message);
}

void Agent::beginPropUse(int32_t object) {
  Mission& m = *gMission;
  if (gGame == nullptr || gGame->propUseValue == 0 || !m.isValidAgentId(m.playerAgentId) ||
      !m.isValidMissionObjectId(object)) {
    return;
  }
  Agent& own = m.agent(m.playerAgentId);
  own.setUsedProp(object);
  const ScenePropKind* prop = motionPropKind(m.missionObject(object));
  const float useSeconds = prop != nullptr ? propUseSeconds(*prop, own) : 0.0f;
  if (useSeconds > 0.0f) {
    gGame->propUseProgress = 0.0f;
    gGame->propUseTimer.resetWithDelay(useSeconds);
  }
  gGame->propUseValue = 0;
}
