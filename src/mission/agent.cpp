/*
 * Answers queries about one agent record and changes its state together with the data that depends
 * on it. Queries turn stored ids into troop, team, group and division records, with fallbacks for
 * values out of range. Setters keep paired values in step: yaw with its direction vector, health
 * with its rounded copy, chase target and division with counts held by the mission and the group.
 * Relation overrides and timed marks sit in parallel lists matched by index. Team, group and
 * relation lookups use the global mission directly, so one must exist before they are called.
 */
#include "mission/agent.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/clocks.h"
#include "campaign/game.h"
#include "mission/mission.h"
#include "module/action.h"
#include "module/item_kind.h"
#include "module/troop.h"
#include "scene/body_part.h"
#include "scene/scene_collision.h"
#include "settings/config.h"

namespace {

constexpr float kAgentPi = 3.14159265358979f;
constexpr float kAgentTwoPi = 2.0f * kAgentPi;
constexpr float kMaxLookZ = 0.999f;
constexpr float kMaxClientYaw = 314.15927f;

// a wrapped into -pi..pi by whole turns.
float wrapAgentAngle(float a) {
  if (!std::isfinite(a)) return 0.0f;
  while (a > kAgentPi) a -= kAgentTwoPi;
  while (a < -kAgentPi) a += kAgentTwoPi;
  return a;
}

// Rescales the horizontal part of the look vector to sqrt(1 - z^2).
void fitLookVector(PaddedVector3& look) {
  // The limit keeps the horizontal part at about 0.045 or more, so the heading survives even a
  // nearly vertical look.
  look.z = std::clamp(look.z, -kMaxLookZ, kMaxLookZ);
  const float want = std::sqrt(1.0f - look.z * look.z);
  const float have = std::sqrt(look.x * look.x + look.y * look.y);
  if (std::fabs(have - want) <= 1e-7f) return;
  // With no usable heading to scale, the look falls back to +y, which is yaw 0.
  if (have < 1e-9f) {
    look.x = 0.0f;
    look.y = want;
    return;
  }
  // For example, z = 0.6 wants 0.8; a horizontal part (0.3, 0.4) has 0.5, so the factor 1.6 gives
  // (0.48, 0.64).
  look.x *= want / have;
  look.y *= want / have;
}

}  // namespace

bool AgentContactCollector::addCdPoint(int32_t otherLayer, uint32_t partFlags, const Point& point,
                                       float maxDistance) {
  // Layers 4..17 are the scene's and the agents' own bodies; the rest never
  // meet an agent's collector.
  if (otherLayer < 4 || otherLayer > 17) return false;
  if ((partFlags & kIgnoredByAgents) != 0) return false;
  // The negated test also drops a point whose distance is NaN.
  if (!(point.distance <= maxDistance)) return false;
  // A full collector keeps its first 8 points, even when the new one is nearer.
  if (pointCount() >= kMaxPoints) return false;
  points_.push_back(point);
  return true;
}

bool IntVector::contains(int32_t v) const { return std::find(values_.begin(), values_.end(), v) != values_.end(); }

Agent::Agent() = default;
Agent::~Agent() = default;

void Agent::initForSpawn() {
  // A reused slot starts from fresh values whole; the pool fields stay.
  const int32_t keepState = state;
  const int32_t keepId = id;
  // Rebuilding in place releases what the record owned, such as its action table, and gives each
  // field its header initialiser. That also resets state and id, hence the copies taken above.
  this->~Agent();
  new (this) Agent();
  state = keepState;
  id = keepId;
  lifeState = 0;
  droppedItemPruneTime = fDroppedItemPruneTime;
  missileItemPruneTime = fMissileItemPruneTime;
}

const std::vector<Action>& Agent::actionTable() const {
  return hasOwnActionRows != 0 && ownActions != nullptr ? *ownActions : gActions;
}

bool Agent::hasHorse() const { return gMission != nullptr && gMission->isValidAgentId(horse); }
bool Agent::hasRider() const { return gMission != nullptr && gMission->isValidAgentId(rider); }
// Indexes the pool without a check: call hasHorse() first, as with hasRider() for the rider.
Agent& Agent::horseRecord() const { return gMission->agent(horse); }
Agent& Agent::riderRecord() const { return gMission->agent(rider); }

const Troop* Agent::troopRecord() const {
  if (gGame == nullptr || troop < 0 || static_cast<size_t>(troop) >= gGame->troops.size()) return nullptr;
  return &gGame->troops[static_cast<size_t>(troop)];
}

int32_t Agent::team() const {
  // The cast turns a negative team into a huge unsigned value, so one comparison catches both ends
  // of the range.
  return static_cast<uint32_t>(teamNumber) > 7u ? TeamInfo::kTeamCount - 1 : teamNumber;
}

TeamInfo& Agent::teamInfo() const { return gMission->teamInfo(team()); }

int32_t Agent::groupIndex() const {
  const int32_t count = gMission->groupCount();
  return group < 0 || group >= count ? count - 1 : group;
}

Group& Agent::groupEntry() const { return gMission->groupAt(groupIndex()); }

int32_t Agent::division() const {
  if (divisionNumber >= 0) return divisionNumber;
  const Troop* t = troopRecord();
  if (t == nullptr) return 0;
  return std::clamp(t->classValue, 0, Division::kCount - 1);
}

// divisionNumber is a public field, so a value written past setDivision() is capped here before it
// indexes the group.
Division& Agent::divisionRecord() const { return groupEntry().division(std::min(division(), Division::kCount - 1)); }

Division& Agent::formationDivision() const {
  Group& g = groupEntry();
  // The group maps the agent's division to the number of the one whose formation it uses, which
  // may differ from its own.
  return g.division(g.formationDivision(std::min(division(), Division::kCount - 1)));
}

int32_t Agent::defaultClass() const {
  const Troop* t = troopRecord();
  if (t == nullptr) return 0;
  // A horse outranks the troop flag, but without a troop record the class is 0 even when mounted.
  if (hasHorse()) return 2;
  return (t->flags & troop_flag::kDivisionOne) != 0 ? 1 : 0;
}

bool Agent::isAllyOf(int32_t other) const { return gMission->agentRelation(id, other) == 1; }
bool Agent::isEnemyOf(int32_t other) const { return gMission->agentRelation(id, other) == -1; }

bool Agent::canBeHit() const { return isAlive() || (bRagdollSoak && ragdollState == kRagdollFallen); }

ItemSlot Agent::wieldedItem(int32_t hand) const {
  if (hand < 0 || hand > 1) return ItemSlot();
  const int32_t slot = wieldedSlots[static_cast<size_t>(hand)];
  if (slot < 0 || slot >= kItemSlotCount) return ItemSlot();
  if (hand == 1 && handBlocked != 0) return ItemSlot();
  ItemSlot held = items[static_cast<size_t>(slot)];
  if (!held.isValid()) return ItemSlot();
  const ItemKind* kind = held.kindRecord();
  if (slot < kWeaponSlotCount && alternateMode[static_cast<size_t>(slot)] != 0 && kind != nullptr &&
      (kind->flags & item_kind_flag::kAlternateModeNext) != 0) {
    // Only the returned copy changes: a held kind 40 in alternate mode reads as 41, while the slot
    // still stores 40.
    held.kindId += 1;
  }
  return held;
}

bool Agent::hasIntactShield() const {
  for (int32_t s = 0; s < kWeaponSlotCount; ++s) {
    const ItemSlot& slot = items[static_cast<size_t>(s)];
    const ItemKind* kind = slot.isValid() ? slot.kindRecord() : nullptr;
    if (kind != nullptr && kind->isShield() && slot.packed != 0) return true;
  }
  return false;
}

SceneObject* Agent::groundEntity() const {
  if (groundFace == nullptr || gMission == nullptr || gMission->sceneCollision == nullptr) return nullptr;
  return gMission->sceneCollision->findObject(groundFace->ownerIndex);
}

int32_t Agent::countEnemiesTargetingMe() const {
  int32_t count = 0;
  const Mission& m = *gMission;
  // The mission's count of chasing agents spares the walk over the pool when nobody chases; it
  // relies on chaseTarget being written through setChaseTarget().
  if (m.chasingAgents == 0) return 0;
  for (int32_t other = m.agents.firstUsed(); other < m.agents.usedEnd(); m.agents.nextUsed(other)) {
    const Agent& a = m.agent(other);
    if (!a.isHuman() || a.chaseTarget != id || m.agentRelation(id, other) != -1) continue;
    count += a.hasHorse() ? 2 : 1;
  }
  return count;
}

void Agent::setChaseTarget(int32_t target) {
  // The count moves only when a target appears or disappears: -1 to 5 adds one, 5 to 9 changes
  // nothing, 9 to -1 takes one off.
  if (gMission != nullptr && (chaseTarget >= 0) != (target >= 0)) gMission->chasingAgents += target >= 0 ? 1 : -1;
  chaseTarget = target;
}

void Agent::setHealth(float f) {
  health = f;
  const float up = std::ceil(f);
  // Rounds up, so 0.2 health still shows as 1. The upper bound is the largest float below 2^31,
  // which keeps the cast in range; NaN and infinities give 0.
  roundedHealth = std::isfinite(up) ? static_cast<int32_t>(std::clamp(up, -2147483648.0f, 2147483520.0f)) : 0;
}

void Agent::setTeam(int32_t t) {
  if (t < -1 || t > 7) return;
  teamNumber = t;
  // Only the record that really sits in the pool under its id is reported, after the new team is
  // stored.
  if (gMission != nullptr && gMission->isValidAgentId(id) && &gMission->agent(id) == this) {
    gMission->noteAgentAliveState(*this);
  }
}

bool Agent::setDivision(int32_t d) {
  if (d < -1 || d >= Division::kCount) return false;
  // countInDivision() reads divisionNumber, so the old division must be left before the field
  // changes and the new one joined after.
  countInDivision(-1);
  divisionNumber = d;
  countInDivision(1);
  divisionChangeDeadline.stamp = gameClockNow(kMissionClock) + kDivisionHoldTicks;
  return true;
}

void Agent::countInDivision(int32_t delta) {
  if (divisionNumber >= 0 && divisionNumber < Division::kCount) groupEntry().division(divisionNumber).memberCount += delta;
}

void Agent::setDirection(const Vector3& v) {
  Vector3 flat{v.x, v.y, 0.0f};
  const float length = flat.length();
  if (length > 1e-10f) {
    flat = flat.scale(1.0f / length);
  } else {
    flat = Vector3{0.0f, 1.0f, 0.0f};
  }
  movementDirection = flat;
  // Yaw 0 faces +y and grows towards -x: the direction (-1, 0) gives pi / 2. setYawDirect() uses
  // the inverse formula, so the two must change together.
  yaw = std::atan2(-flat.x, flat.y);
}

void Agent::setYawDirect(float a) {
  a = wrapAgentAngle(a);
  yaw = a;
  movementDirection = Vector3{-std::sin(a), std::cos(a), 0.0f};
}

void Agent::setLookPitch(float s) {
  lookDirection.z = std::isfinite(s) ? s : 0.0f;
  fitLookVector(lookDirection);
}

void Agent::setYaw(float a) {
  if (!std::isfinite(a)) return;
  // The bound is 100 pi, so the wrap below needs only about fifty steps.
  a = std::clamp(a, -kMaxClientYaw, kMaxClientYaw);
  // The turning measure: decays over time, grows with the turn.
  const float d = std::fabs(bodyYaw - a);
  const float e = lastTurnTimer.elapsedSeconds();
  // The old measure fades to nothing after half a second. For example, 0.5 after 0.25 s with a
  // turn of 1 radian becomes 0.5 * 0.5 + 0.01 = 0.26.
  turning = std::min(1.0f, std::max(0.0f, 1.0f - 2.0f * e) * turning + 0.01f * d);
  lastTurnTimer.reset();
  bodyYaw = wrapAgentAngle(a);
  bodyDirection = Vector2{-std::sin(bodyYaw), std::cos(bodyYaw)};
  fitLookVector(lookDirection);
}

void Agent::setAnimationProgress(int32_t channel, float p) {
  if (channel == 0 || channel == 1) channels[static_cast<size_t>(channel)].progressOverride = p;
}

void Agent::setWieldedSlot(int32_t hand, int32_t slot) {
  if (hand < 0 || hand > 1) return;
  int32_t& held = wieldedSlots[static_cast<size_t>(hand)];
  if (held == slot) return;
  const auto itemIn = [this](int32_t s) {
    return s >= 0 && s < kItemSlotCount ? items[static_cast<size_t>(s)].kindId : -1;
  };
  // The unwield event goes out while the hand still holds the old slot, the wield event once it
  // holds the new one. Empty slots raise neither.
  if (itemIn(held) >= 0 && gMission != nullptr) {
    gMission->raiseEvent(kEventItemUnwielded, id, itemIn(held), held);
  }
  held = slot;
  if (itemIn(slot) >= 0 && gMission != nullptr) gMission->raiseEvent(kEventItemWielded, id, itemIn(slot), slot);
}

void Agent::clearRelationOverrides() {
  overrideAgents.clear();
  overrideRelations.clear();
  relationOverridesActive = 0;
}

bool Agent::setRelationOverride(int32_t other, int32_t relation) {
  // An id's index here is also its relation's index, so both lists must grow together.
  const auto it = std::find(overrideAgents.begin(), overrideAgents.end(), other);
  if (it != overrideAgents.end()) {
    overrideRelations[static_cast<size_t>(it - overrideAgents.begin())] = relation;
  } else {
    if (overrideAgents.size() >= kMaxScriptListEntries) return false;
    overrideAgents.push_back(other);
    overrideRelations.push_back(relation);
  }
  relationOverridesActive = 1;
  return true;
}

float Agent::nowSeconds() { return static_cast<float>(static_cast<double>(gameClockNow(kMissionClock)) / kTicksPerSecond); }

bool Agent::addTimedMark(int32_t markId, float lifetime) {
  const float now = nowSeconds();
  // Lifetime 0 stands for the longest one: at second 50 the mark expires at 100050.
  const float expiry = now + (lifetime == 0.0f ? kLongestMark : lifetime);
  // A known id is refreshed before any expired entry is reused, otherwise it could end up in the
  // list twice. The new expiry replaces the old one even when it is earlier.
  for (size_t k = 0; k < timedMarkIds.size(); ++k) {
    if (timedMarkIds[k] == markId) {
      timedMarkExpiries[k] = expiry;
      return true;
    }
  }
  // Taking over an expired entry keeps the lists from growing, and works even when they are full.
  for (size_t k = 0; k < timedMarkIds.size(); ++k) {
    if (now > timedMarkExpiries[k]) {
      timedMarkIds[k] = markId;
      timedMarkExpiries[k] = std::max(timedMarkExpiries[k], expiry);
      return true;
    }
  }
  if (timedMarkIds.size() >= kMaxScriptListEntries) return false;
  timedMarkIds.push_back(markId);
  timedMarkExpiries.push_back(expiry);
  return true;
}

bool Agent::hasTimedMark(int32_t markId) const {
  const float now = nowSeconds();
  for (size_t k = 0; k < timedMarkIds.size(); ++k) {
    // A mark still counts at the exact moment of its expiry, matching the strict test that lets
    // addTimedMark() reuse an entry.
    if (timedMarkIds[k] == markId && !(timedMarkExpiries[k] < now)) return true;
  }
  return false;
}

