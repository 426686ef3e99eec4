// An agent's place on the ground, its body frame and collision capsule, its
// animation channels, the movement action and the lock timer.
#include <algorithm>
#include <cmath>

#include "base/clocks.h"
#include "base/random.h"
#include "campaign/troop_rules.h"
#include "mission/agent.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/mission_players.h"
#include "module/action.h"
#include "module/item_kind.h"
#include "module/mission_template.h"
#include "module/troop.h"
#include "scene/body_part.h"
#include "scene/scene_collision.h"
#include "scene/scene_object.h"
#include "script/registers.h"
#include "script/text_registers.h"
#include "settings/config.h"

namespace {

// Keeps what depends on an agent's position and yaw in step with them, and decides which actions
// its two animation channels may play. Placement settles the position first, then rebuilds the
// frames, which in turn rebuild the collision capsule, and only then updates the grid and the
// physics proxy. Movement picks a lower-body action and submits it to the same priority test as
// other requests. Both capsule builders pass their result through the mission's triggers, which
// share the global position registers and can replace the radius and both points.
constexpr int32_t kPlacementTries = 100;
constexpr int32_t kPlacementResetTryA = 30;
constexpr int32_t kPlacementResetTryB = 60;
constexpr float kDefaultFaceHeight = 10.0f;
constexpr float kMinDeadUpZ = 0.65f;
constexpr int32_t kLowerBodyField = 4;
constexpr int32_t kUpperBodyField = 5;
constexpr int32_t kHorseCopyAction = 141;
constexpr int32_t kShieldSkill = 26;
constexpr int32_t kLockMessageKind = 59;
constexpr int32_t kLockVoice = 7;
constexpr int64_t kTicksPerLockSecond = 100000;
// Bits 8-11 of a crossbow slot's packed word: the reload phase.
constexpr uint32_t kReloadPhaseBits = 0xF00;
constexpr uint32_t kReloadPhaseOne = 1u << 8;
constexpr uint32_t kReloadPhaseTwo = 1u << 9;

// A random step of at most 0.005 either way.
float placementJitter() { return (randomUnitFloat() - 0.5f) / 100.0f; }

// The flags word of an action code: the row's priority-and-flags word, or
// -code for no action.
uint32_t motionActionFlags(const std::vector<Action>& table, int32_t code) {
  // Widening before the negation keeps the lowest int32 code from overflowing. A code past the end
  // of the table is not caught here; setAnimation rejects it before calling.
  if (code < 0) return static_cast<uint32_t>(-static_cast<int64_t>(code));
  return table[static_cast<size_t>(code)].secondFlags;
}

bool motionActionIsFullBody(int32_t code) {
  // This reads the shared gActions even when the agent plays from its own table, so a code already
  // checked against that other table still needs this bound.
  return code >= 0 && static_cast<size_t>(code) < gActions.size() &&
         (gActions[static_cast<size_t>(code)].flags & action_flag::kFullBody) != 0;
}

bool usesAttackSpeedFactor(int32_t code) {
  switch (code) {
    case 184: case 185: case 196: case 199: case 473: case 474: case 475: case 483: return true;
    default: return false;
  }
}

// The wire form of a stop: -(2 x priority + 1 when bit 29 is set).
int32_t stopCode(uint32_t flags) {
  // Doubling the priority leaves the lowest bit free for the flag: priority 3 gives -6, or -7 with
  // the bit set.
  return -static_cast<int32_t>(2 * (flags & action_flag::kPriorityMask) + ((flags & action_flag::kStopBit) != 0 ? 1 : 0));
}

// Rounds as the fixed-point parameters do: the whole part, plus 1 when the
// fraction is above 0.5.
int64_t roundFixedPoint(float v) {
  // Floor rather than truncation keeps the fraction non-negative for negative input: -1.25 has
  // whole -2 and fraction 0.75, giving -1. An exact half goes down, so 2.5 gives 2.
  const double whole = std::floor(static_cast<double>(v));
  return static_cast<int64_t>(whole) + (static_cast<double>(v) - whole > 0.5 ? 1 : 0);
}

// Runs the template's triggers for a capsule event: the agent and the
// radius in parameters 1 and 2, the points in position registers 0 and 1.
// True when a trigger left a result of 0 or more (capsule then updated).
bool runCapsuleEvent(int32_t event, int32_t agentId, AgentCapsule& capsule) {
  const MissionTemplate* t = gMission != nullptr ? gMission->currentMissionTemplate() : nullptr;
  // Leaving here when no trigger listens also leaves position registers 0 and 1 untouched.
  if (t == nullptr || !t->triggers.hasEventTrigger(event)) return false;
  // The multiplier is read once, before the triggers run, so the result is scaled back by the same
  // factor even if a trigger changes the global. With 100, a radius of 0.25 is passed as 25 and a
  // result of 40 becomes 0.4.
  const int32_t multiplier = gFixedPointMultiplier;
  gPositionRegisters[0].o = capsule.a;
  gPositionRegisters[1].o = capsule.b;
  const int64_t result = gMission->raiseEventWithPreset(
      -1, event, agentId, roundFixedPoint(capsule.radius * static_cast<float>(multiplier)));
  if (result < 0) return false;
  capsule.radius = static_cast<float>(result) / static_cast<float>(multiplier);
  capsule.a = gPositionRegisters[0].o;
  capsule.b = gPositionRegisters[1].o;
  return true;
}

Vector3 midpoint(const Vector3& p, const Vector3& q) { return p.add(q).scale(0.5f); }

Vector3 placedBy(const Position& frame, const Vector3& p) {
  return frame.o.add(frame.rot.s.scale(p.x)).add(frame.rot.f.scale(p.y)).add(frame.rot.u.scale(p.z));
}

}  // namespace

// Finds the walkable face under the agent and then refreshes what is derived from the position.
// With placeOnDefaultFace set the position is left as it is; otherwise z comes from the ground
// hit, and x and y may have shifted slightly in the search.
void Agent::placeOnGround(bool randomise) {
  groundFace = nullptr;
  const Vector3 remembered = position;
  SceneCollision* scene = gMission != nullptr ? gMission->sceneCollision : nullptr;
  // The default face is a search over the whole scene: asked only when used.
  const auto defaultFace = [scene]() { return scene != nullptr ? scene->findWalkableFace() : nullptr; };
  if (placeOnDefaultFace != 0) {
    groundFace = defaultFace();
  } else {
    bool found = false;
    for (int32_t attempt = 1; attempt <= kPlacementTries && !found; ++attempt) {
      // Jitter accumulates from try to try, so these two resets bound the drift: tries 1 to 29 add
      // at most 0.145 per axis, and the last lookup is at most 40 steps, or 0.2, from the start.
      if (attempt == kPlacementResetTryA || attempt == kPlacementResetTryB) {
        position.x = remembered.x;
        position.y = remembered.y;
      }
      const GroundHit hit = scene != nullptr ? scene->getGroundHeight(position) : GroundHit{};
      if (hit.face != nullptr) {
        position.z = hit.height;
        groundFace = hit.face;
        found = true;
        break;
      }
      position.x += placementJitter();
      position.y += placementJitter();
    }
    if (!found) {
      // After a failed search the face can still be null, which updateFrame treats as level
      // ground. x and y keep their last jittered values.
      groundFace = defaultFace();
      position.z = kDefaultFaceHeight;
    }
  }
  if (randomise) {
    for (int32_t k = 0; k < 3; ++k) ai.formationOffsets[static_cast<size_t>(k)] = (randomUnitFloat() - 0.5f) * 2.0f;
    ai.formationOffsets[3] = (randomUnitFloat() - 0.5f) * 2.0f;
    if (isHuman()) placementPair = {skin == 0 ? 1 : 0, 74};
  }
  previousPositions[0] = position;
  updateFrame();
  if (gMission != nullptr) {
    // A node means the agent is already linked in the grid. Inserting it again would leave a
    // second entry for the same agent, so it is moved instead.
    if (gridEntry.node != nullptr) {
      gMission->agentGrid.move(id, position, gridEntry);
    } else {
      gridEntry = gMission->agentGrid.insert(id, position);
    }
  }
  placePhysicsProxy();
}

// Builds the frame from the heading, forward being +y at angle 0. It must run after a change of
// position, yaw, offsets or scale, since the visual and the collision capsule are refreshed from
// here.
void Agent::updateFrame() {
  const float a = yaw + yawOffset;
  Position& frame = frames[0];
  frame.rot.f = Vector3{-std::sin(a), std::cos(a), 0.0f};
  frame.rot.u = Vector3{0.0f, 0.0f, 1.0f};
  frame.rot.s = frame.rot.f.cross(frame.rot.u);
  if (!isAlive()) {
    // Each call for a dead agent tilts the body one hundredth further from upright towards the
    // ground normal, so from 0 it takes about 100 calls to lie along the slope.
    groundBlend = std::clamp(groundBlend + 0.01f, 0.0f, 1.0f);
    const Vector3 normal = groundFace != nullptr ? static_cast<Vector3>(groundFace->normal) : Vector3{0.0f, 0.0f, 1.0f};
    Vector3 up = Vector3{0.0f, 0.0f, 1.0f}.scale(1.0f - groundBlend).add(normal.scale(groundBlend));
    // Limits the tilt on steep faces. At full blend a normal of (0.8, 0, 0.6) has z raised to 0.65
    // and normalizes to about (0.78, 0, 0.63).
    up.z = std::max(up.z, kMinDeadUpZ);
    up.normalize();
    frame.rot.u = up;
    frame.rot.recomputeS();
    frame.rot.f = frame.rot.u.cross(frame.rot.s);
  }
  frame.rot.orthonormalize();
  frame.o = position.add(positionOffset).add(secondOffset);
  // frames[0] keeps unit axes; frames[1] carries the scale in its axes and shares the origin. The
  // visual and the bone placement in computeHitCapsule use the scaled one.
  frames[1] = frame;
  frames[1].rot.s = frame.rot.s.scale(scale);
  frames[1].rot.f = frame.rot.f.scale(scale);
  frames[1].rot.u = frame.rot.u.scale(scale);
  if (visual != nullptr) {
    visual->frame = frames[1];
    visual->changed = 1;
  }
  updateCollisionCapsule();
}

void Agent::updateCollisionCapsule() {
  const float s = scale;
  AgentCapsule c;
  if (isHuman()) {
    const float h = hasHorse() ? 1.5f : 0.95f;
    // The points are local to the visual's frame, whose origin already includes secondOffset, so
    // it is taken off again. On foot, at scale 1 and with no offset, they lie at heights 0.75 and
    // 1.45.
    c.a = Vector3{-secondOffset.x, -secondOffset.y, h - secondOffset.z - 0.2f * s};
    c.b = Vector3{-secondOffset.x, -secondOffset.y, h - secondOffset.z + 0.5f * s};
    c.radius = 0.37f;
    Position hip;
    Position hipOther;
    Position chest;
    // The bones replace the points only when all three frames are available; otherwise the fixed
    // points above stand. The radius stays 0.37 either way.
    if ((channels[0].priorityWord & action_flag::kBoneCapsule) != 0 && visual != nullptr &&
        skeletonBoneFrame(*visual, 2, false, hip) && skeletonBoneFrame(*visual, 5, false, hipOther) &&
        skeletonBoneFrame(*visual, 9, false, chest)) {
      c.a = midpoint(hip.o, hipOther.o);
      c.b = chest.o;
    }
  } else {
    c.a = Vector3{0.0f, -0.3f * s, 1.05f * s};
    c.b = Vector3{0.0f, 0.67f * s, 1.15f * s};
    c.radius = 0.4f;
  }
  if (stunned != 0) c.radius = 0.25f;
  if ((isHuman() && ragdollState != 2) || (!isHuman() && !isAlive())) {
    c.a.z = -1000.0f;
    c.b.z = -1001.0f;
    c.radius = 0.0f;
  }
  // This comes after the stun and burial adjustments, so a trigger sees their result and has the
  // last word on the stored capsule.
  runCapsuleEvent(kEventCollisionCapsule, id, c);
  collisionCapsule = c;
  // The type check is what makes the cast below valid. The part's box is rebuilt last because it
  // depends on the new points and radius.
  if (visual != nullptr && visual->part != nullptr && visual->part->typeId() == 1) {
    auto* part = static_cast<CapsuleBodyPart*>(visual->part);
    part->localA = c.a;
    part->localB = c.b;
    part->radius = c.radius;
    part->updateBox();
  }
}

// Requests an action on channel 0 (lower body) or 1 (upper body); a negative code is a stop whose
// negated value serves as its flags word. Returns false, with the channel unchanged, for a bad
// channel, a code outside the table or too low a priority.
bool Agent::setAnimation(int32_t channel, int32_t code) {
  if (channel < 0 || channel > 1) return false;
  // An agent with its own action table plays its rows' data.
  const std::vector<Action>& table = actionTable();
  if (code >= 0 && static_cast<size_t>(code) >= table.size()) return false;
  const int32_t action = code < 0 ? -1 : code;
  const uint32_t flags = motionActionFlags(table, code);
  AgentActionChannel& ch = channels[static_cast<size_t>(channel)];
  const uint32_t newFlags = code < 0 ? 0 : flags;
  // Compared before the channel is overwritten. A repeat still refreshes the speed and may restart
  // the time, but does not write the agent field again.
  const bool repeat = ch.currentAction == action && ch.actionFlags == newFlags;
  // Equal priority replaces the running action; only a lower one is refused, and an idle channel
  // with no current or previous action accepts any priority.
  if ((flags & action_flag::kPriorityMask) < ch.priority() && (ch.previousAction != -1 || ch.currentAction != -1)) {
    return false;
  }
  ch.currentAction = action;
  ch.actionFlags = newFlags;
  ch.priorityWord = newFlags;
  if (channel == 1) noteUpperBodyClass(action);

  // Phased reload: the crossbow's reload phase follows the upper body.
  if (bUsePhasedReload && reloadState == 5 && (channel == 1 || motionActionIsFullBody(code))) {
    // For a full-body action on channel 0 this is still the upper action in progress, as the upper
    // channel is cleared only at the end of the method.
    const int32_t upper = channels[1].currentAction;
    const int32_t slot = wieldedSlots[0];
    if ((upper == 196 || upper == 473 || upper == 474) && slot >= 0 && slot < kItemSlotCount) {
      ItemSlot& held = items[static_cast<size_t>(slot)];
      const ItemKind* kind = held.isValid() ? held.kindRecord() : nullptr;
      if (kind != nullptr && kind->type() == 9) {
        const float p = channels[1].progress;
        int32_t phase = 0;
        if (upper == 196 && p > 0.5f) phase = 1;
        if (upper == 474 && p > 0.7f) phase = 2;
        // Action 473 spans both phases: progress 0.5 gives phase 1 and 0.9 gives phase 2. Phase 0
        // writes nothing, so bits set earlier stay.
        if (upper == 473) phase = p > 0.8f ? 2 : (p > 0.33f ? 1 : 0);
        if (phase == 1) held.packed = (held.packed & ~kReloadPhaseBits) | kReloadPhaseOne;
        if (phase == 2) held.packed = (held.packed & ~kReloadPhaseBits) | kReloadPhaseTwo;
      }
    }
  }

  if (gMission != nullptr && gMission->playerAgentId == id) gMission->recordPlayerAction(channel, code);

  float base = 1.0f;
  if ((flags & action_flag::kRightAttackSpeed) != 0) {
    base = attackSpeedFactor(0);
  } else if ((flags & action_flag::kLeftAttackSpeed) != 0) {
    const ItemSlot left = wieldedItem(1);
    const ItemKind* kind = left.isValid() ? left.kindRecord() : nullptr;
    // An empty or blocked left hand, or a shield in it, falls back to the right hand's speed.
    const bool leftCounts = handBlocked == 0 && kind != nullptr && (kind->flags & item_kind_flag::kOneHandedShield) == 0;
    base = attackSpeedFactor(leftCounts ? 1 : 0);
  }
  base *= speedFactors[usesAttackSpeedFactor(code) ? kListedActionSpeedFactor : kAnimationSpeedFactor];
  // The finite test comes first because clamp would let a NaN through.
  ch.speedFactor = std::isfinite(base) ? std::clamp(base, 0.1f, 10.0f) : 1.0f;

  if (code == kHorseCopyAction && hasHorse()) {
    const Agent& mount = horseRecord();
    // Both parts of the heading are copied, since updateFrame adds yaw and yawOffset.
    setYawDirect(mount.yaw);
    yawOffset = mount.yawOffset;
  }

  const int32_t field = channel == 0 ? kLowerBodyField : kUpperBodyField;
  if (!repeat) {
    const int32_t value = code < 0 ? stopCode(flags) : code;
    const bool mark = (flags & action_flag::kUnmarkedField) == 0 && code != -1;
    writeAgentField(id, field, value, mark);
  }
  if (visual != nullptr && (flags & action_flag::kRestartTime) != 0) resetSkeletonChannelTime(*visual, channel);

  if (channel == 0 && code >= 0 && motionActionIsFullBody(code) &&
      (flags & action_flag::kPriorityMask) > channels[1].priority()) {
    AgentActionChannel& upper = channels[1];
    const bool busy = upper.currentAction != -1;
    // Saved before the word is zeroed, because the stop written below encodes the priority of the
    // action being cut off.
    const uint32_t upperFlags = upper.priorityWord;
    upper.previousAction = -1;
    upper.actionFlags = 0;
    upper.priorityWord = 0;
    noteUpperBodyClass(-1);
    if (busy) writeAgentField(id, kUpperBodyField, stopCode(upperFlags), true);
  }
  return true;
}

void Agent::noteUpperBodyClass(int32_t action) {
  attackState = action >= 0 && getAttackActionPhaseAndDirection(action).phase >= 0 ? 1 : 0;
  defendState = action >= 0 && getDefendActionPhaseAndDirection(action).phase >= 0 ? 1 : 0;
}

// Speed of the item in the given hand, with 1 as neutral; an empty hand returns 1 without the
// combat speed setting. Rating 90, type 4, proficiency 200, mounted and iCombatSpeed 2 give 0.9 x
// 1.07 - 0.15 = 0.813, times 1.
float Agent::attackSpeedFactor(int32_t hand) const {
  const ItemSlot held = wieldedItem(hand);
  const ItemKind* kind = held.isValid() ? held.kindRecord() : nullptr;
  if (kind == nullptr) return 1.0f;
  float s = static_cast<float>(kind->speedRating) * 0.01f;
  const uint8_t type = kind->type();
  const bool leftHolds = wieldedItem(1).isValid();
  const Troop* t = troopRecord();
  switch (type) {
    case 2: case 3: case 4: case 8: case 9: case 10: case 16: case 17: {
      // Proficiency 100 is neutral. For type 8, 0 gives 0.89 and 200 gives 1.11; the other types
      // here range from 0.93 to 1.07 over the same span. Without a troop record it counts as 0.
      const float k = type == 8 ? 0.11f : 0.07f;
      const int32_t index = kind->proficiencyIndex(!leftHolds ? false : true);
      const float p = t != nullptr ? std::trunc(t->proficiency(index)) : 0.0f;
      s *= 1.0f - k + k * p / 100.0f;
      break;
    }
    default: break;
  }
  if ((type == 3 || type == 4) && (leftHolds || hasHorse())) {
    s -= 0.15f;
    if ((kind->flags & item_kind_flag::kNoShield) != 0) s -= 0.05f;
  }
  if (type == 7) s *= 1.0f + 0.03f * static_cast<float>(troopSkillLevel(troop, kShieldSkill, true));
  return s * (0.94f + 0.03f * static_cast<float>(iCombatSpeed));
}

bool Agent::pickMovementAnimation() {
  const float a = movementSpeeds[0];
  const float b = movementSpeeds[1];
  float s = std::sqrt(a * a + b * b);
  // Positive speed on the second axis counts half again: speeds (0, 2) give 3 and action 22, while
  // (2, 0) stays at 2 and gives action 23.
  if (b > 0.3f) s += 0.5f * b;
  const int32_t previous = channels[1].previousAction;
  if (previous >= 0 && (getAttackActionPhaseAndDirection(previous).phase >= 0 ||
                        getDefendActionPhaseAndDirection(previous).phase >= 0)) {
    return setAnimation(0, 20);
  }
  int32_t code = 24;
  if (s > 3.5f) {
    code = 21;
  } else if (s > 2.3f) {
    code = 22;
  } else if (s > 1.1f) {
    code = 23;
  }
  return setAnimation(0, code);
}

// Lengthens the lock but does not shorten it: with 1.2 seconds left, a request for 0.5 keeps the
// deadline and one for 2 moves it to 200000 ticks from now. An expired lock has a negative
// remainder, so even a short request renews it.
void Agent::extendLockTimer(float seconds) {
  const int64_t now = gameClockNow(kMissionClock);
  const float remaining = static_cast<float>(static_cast<double>(lockDeadline.stamp - now) / kTicksPerLockSecond);
  if (seconds > remaining) {
    lockDeadline.stamp = now + static_cast<int64_t>(static_cast<double>(seconds) * kTicksPerLockSecond);
  }
  MissionPlayers* players = missionPlayers();
  if (player > 0 && players != nullptr && player < players->slotCount() && players->isActive(player) &&
      players->isReady(player)) {
    MissionMessageFields message;
    message.kind = kLockMessageKind;
    message.audience = MissionAudience::kOneIfReady;
    message.slot = player;
    message.floatCount = 1;
    // The message carries the requested seconds, not the time left, and is sent even when the
    // deadline did not move.
    message.floats[0] = seconds;
    queueMissionMessage(message);
  }
  if (gMission != nullptr && gMission->playerAgentId == id && seconds > 0.5f) playVoice(false, kLockVoice);
}

// Unlike the collision capsule, this one is in world coordinates. The result is returned whether
// or not a body part is given to receive it.
AgentCapsule Agent::computeHitCapsule(CapsuleBodyPart* capsule) {
  AgentCapsule c;
  const Vector3 at = position;
  if (!isHuman()) {
    c.a = Vector3{at.x, at.y - 0.3f, at.z + 0.8f};
    c.b = Vector3{at.x, at.y + 0.8f, at.z + 0.85f};
    c.radius = 0.6f;
  } else {
    Position left;
    Position right;
    Position chest;
    if (visual != nullptr && skeletonBoneFrame(*visual, 3, false, left) && skeletonBoneFrame(*visual, 6, false, right) &&
        skeletonBoneFrame(*visual, 9, false, chest)) {
      // Bone frames are relative to the skeleton, so frames[1] carries them into the world with
      // the scale applied. It must be current, which means updateFrame has run since the agent
      // last moved.
      c.a = placedBy(frames[1], midpoint(left.o, right.o));
      c.b = placedBy(frames[1], chest.o);
      c.radius = 0.38f * scale;
    } else {
      const bool mounted = hasHorse();
      // Without bones, an upright capsule axis of length 1 stands in: 0.3 to 1.3 above the
      // position on foot, 1.0 to 2.0 when mounted.
      const Vector3 centre{at.x, at.y, at.z + (mounted ? 1.5f : 0.8f)};
      c.a = centre.subtract(Vector3{0.0f, 0.0f, 0.5f});
      c.b = centre.add(Vector3{0.0f, 0.0f, 0.5f});
      c.radius = 0.4f;
    }
  }
  runCapsuleEvent(kEventHitCapsule, id, c);
  if (capsule != nullptr) {
    capsule->a = c.a;
    capsule->b = c.b;
    capsule->radius = c.radius;
    capsule->updateBox();
  }
  return c;
}
