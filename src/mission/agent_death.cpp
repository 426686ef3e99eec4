// Death: killed or wounded, the kill trigger, message 13, a dying horse's
// rider, the death animation and the kill line of the server log.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>

#include "base/engine_string.h"
#include "base/logger.h"
#include "base/random.h"
#include "base/vector.h"
#include "campaign/game.h"
#include "campaign/party.h"
#include "mission/agent.h"
#include "mission/agent_physics.h"
#include "mission/blow.h"
#include "mission/kill_line.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/mission_players.h"
#include "module/action.h"
#include "module/item_kind.h"
#include "module/troop.h"
#include "scene/scene_object.h"
#include "settings/config.h"

namespace {

constexpr int32_t kDeathMessageKind = 13;
constexpr int32_t kDeathHorseFastAction = 569;
constexpr int32_t kDeathHorseSlowAction = 568;
constexpr int32_t kDeathRiderThrownAction = 438;
constexpr int32_t kDeathRiderDroppedAction = 437;
constexpr int32_t kSurviveLowerAction = 440;
constexpr int32_t kSurviveUpperAction = 441;
// The skill whose best level in the main party raises the wound chance.
constexpr int32_t kDeathSurgerySkill = 10;
// Death modes of message 13.
constexpr int32_t kDeathModeHorseSlow = 0;
constexpr int32_t kDeathModeHorseFast = 1;
constexpr int32_t kDeathModeHuman = 2;
constexpr int32_t kDeathModeHeadshot = 3;

Mission& deathMission() { return *gMission; }

// The duration in seconds of an action (the sum of its sequences' first:
// the first sequence's duration), 0 for a code outside the table.
float deathActionDuration(int32_t code) {
  if (code < 0 || static_cast<size_t>(code) >= gActions.size()) return 0.0f;
  const Action& a = gActions[static_cast<size_t>(code)];
  return a.sequences.empty() ? 0.0f : a.sequences.front().animation.duration;
}

}  // namespace

EngineString Agent::name(bool plain) const {
  if (player >= 0 && missionPlayers() != nullptr) return missionPlayers()->displayName(player, plain);
  if (const Troop* t = troopRecord()) return EngineString::copy(t->displayName());
  if (!isHuman()) return horseItem.displayName();
  return EngineString("unknown agent");
}

// Stands in for the death when die finds noDeath set. A human gets a hit reaction and the survived
// event; a horse only gets its health back.
void Agent::surviveFatalBlow(int32_t killer) {
  if (isHuman()) {
    if (horse == -1) {
      setAnimation(0, kSurviveLowerAction);
      setAnimation(1, kSurviveUpperAction);
      knockBackReady = 0;
      knockBackDeadline.resetWithDelay(0.6f);
      knockBackSource = -1;
      // Pushes the agent back against its movement direction: with a direction of (0, 1, 0), the
      // impulse's y drops by 0.6.
      accumulatedImpulse.x -= 0.6f * movementDirection.x;
      accumulatedImpulse.y -= 0.6f * movementDirection.y;
      accumulatedImpulse.z -= 0.6f * movementDirection.z;
    } else {
      // A rider reacts on channel 1 only, which leaves the animation on channel 0 running.
      setAnimation(1, hitReactionAction(0));
    }
    gMission->raiseEvent(kEventAgentSurvived, id, killer, 0);
  }
  setHealth(maxHealth);
}

// Settles the mode, the action and the clamped velocity first, because message 13 carries them and
// later steps reuse them. The links between horse and rider are cut only after the message has
// read them.
void Agent::die(int32_t killer, int32_t killFeedClass, const std::array<int32_t, 3>& cells) {
  Mission& m = deathMission();
  // 1. Credited killer: the rider of a horse killer.
  int32_t credited = killer;
  // If horse 12 carrying rider 7 kills someone, credited becomes 7 for the events and the kill
  // line, while the message and deathAction still get 12.
  if (m.isValidAgentId(killer) && !m.agent(killer).isHuman() && m.isValidAgentId(m.agent(killer).rider)) {
    credited = m.agent(killer).rider;
  }
  // 2.
  if (noDeath != 0) {
    surviveFatalBlow(credited);
    return;
  }
  // 3.
  deathStamp.reset();
  setUsedProp(-1);
  ai.fleeing = 0;
  // 4.
  int32_t mode = kDeathModeHuman;
  int32_t action = -1;
  if (isHuman()) {
    action = deathAction(killer);
  } else {
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
    // A horse moving at (3, 2, 0) has a speed of about 3.6 and gets the fast mode. Its action
    // stays -1 in the message.
    mode = speed > 3.5f ? kDeathModeHorseFast : kDeathModeHorseSlow;
  }
  // Replaces the mode chosen above for humans and horses alike. The message then carries the
  // headshot direction, and a horse takes the slow branch of step 8.
  if (bSyncRagdollEffects && headshotPart >= 0) mode = kDeathModeHeadshot;
  // 5.
  velocity.x = std::clamp(velocity.x, -50.0f, 50.0f);
  velocity.y = std::clamp(velocity.y, -50.0f, 50.0f);
  velocity.z = std::clamp(velocity.z, -50.0f, 50.0f);
  // 6. Message 13. ints: agent, killer, class, mode, detail, three cells,
  // death action, headshot part; floats: velocity (mode 1) or the
  // headshot direction (mode 3).
  MissionMessageFields msg;
  msg.kind = kDeathMessageKind;
  msg.audience = MissionAudience::kAll;
  const bool detail = !isHuman() && m.isValidAgentId(rider);
  msg.ints = {id, killer, killFeedClass, mode, detail ? 1 : 0, cells[0], cells[1], cells[2], action, headshotPart};
  msg.intCount = 10;
  const Vector3 shown = mode == kDeathModeHeadshot ? headshotDirection : velocity;
  msg.floats[0] = shown.x;
  msg.floats[1] = shown.y;
  msg.floats[2] = shown.z;
  msg.floatCount = 3;
  queueMissionMessage(msg);
  // 7.
  if (m.playerAgentId == id) {
    m.playerActionStart = 0;
    m.playerActionCount = 0;
  }
  if (!isHuman()) {
    // 8. A horse.
    health = 0.0f;
    roundedHealth = 0;
    lifeState = kKilled;
    m.noteAgentAliveState(*this);
    ragdollState = kRagdollFallen;
    ragdollStateTimer.reset();
    const bool hasValidRider = m.isValidAgentId(rider);
    if (mode == kDeathModeHorseFast) {
      setAnimation(0, kDeathHorseFastAction);
      playVoice(false, 0);
      knockBackDeadline.resetWithDelay(2.4f);
      if (hasValidRider) {
        Agent& r = m.agent(rider);
        // On a fast fall the rider flies on with the horse's velocity; the slow branch stops the
        // rider instead. Clearing the impulse keeps earlier pushes out of either fall.
        r.velocity = velocity;
        r.setAnimation(0, kDeathRiderThrownAction);
        r.accumulatedImpulse = Vector3{0.0f, 0.0f, 0.0f};
        r.knockBackDeadline.resetWithDelay(2.4f);
      }
      deathAnimationDeadline.resetWithDelay(1.0f);
    } else {
      setAnimation(0, kDeathHorseSlowAction);
      playVoice(false, 0);
      if (hasValidRider) {
        Agent& r = m.agent(rider);
        r.velocity = Vector3{0.0f, 0.0f, 0.0f};
        r.setAnimation(0, kDeathRiderDroppedAction);
        r.accumulatedImpulse = Vector3{0.0f, 0.0f, 0.0f};
        r.knockBackDeadline.resetWithDelay(2.4f);
      }
      deathAnimationDeadline.resetWithDelay(deathActionDuration(kDeathHorseSlowAction));
    }
    if (hasValidRider) {
      Agent& r = m.agent(rider);
      r.knockBackReady = 0;
      r.knockBackSource = -1;
      // A stun that is already running keeps its own deadline.
      if (r.stunned == 0) {
        r.stunDeadline.resetWithDelay(2.0f);
        r.stunned = 1;
      }
      // Raised while both links still stand, so a handler can still get from the rider to the
      // horse and back.
      m.raiseEvent(kEventRiderDismounted, r.id, id);
      r.horse = -1;
      if (agentPhysicsWorld() != nullptr) {
        if (r.physicsObject == nullptr) r.createPhysicsProxy();
        r.placePhysicsProxy();
      }
    }
    rider = -1;
    m.raiseEvent(kEventAgentKilled, id, credited, 0);
  } else {
    // 9. A human.
    m.clearThirdLinksTo(id);
    if (bLogKills) {
      // Built before the outcome is decided, so lifeState still holds its earlier value here.
      const std::string line = killLineFor(*this, credited, killFeedClass);
      gServerLog.write(line);
    }
    float woundChance = 0.0f;
    if (m.isValidAgentId(m.playerAgentId) && m.agentRelation(m.playerAgentId, id) == 1 && gGame != nullptr) {
      if (const Party* party = gGame->mainParty()) {
        // Skill level 5 gives 0.25 + 0.20 = 0.45. Agents without relation 1 to the player's agent
        // keep a chance of 0.
        woundChance = 0.25f + 0.04f * static_cast<float>(party->bestSkillLevel(kDeathSurgerySkill));
      }
    }
    int32_t state = kKilled;
    const Troop* t = troopRecord();
    if ((m.flags & Mission::kFlagWoundOnly) != 0) {
      state = kWounded;
    } else if (t != nullptr && (t->flags & troop_flag::kNeverWounded) == 0) {
      // The blow counts only while pendingBlow is set. Blunt damage or a hero wounds outright, and
      // the random number is drawn only when neither applies. Without the wound-only flag, an
      // agent with no troop record stays killed.
      const bool blunt = pendingBlow != 0 && blow.damageType == Blow::kBlunt;
      if (blunt || t->isHero() || randomUnitFloat() < woundChance) state = kWounded;
    }
    // A handler has the last word: result 1 forces killed, 2 forces wounded, and any other value,
    // including the preset 0, keeps the state computed above.
    const int64_t result = m.raiseEventWithPreset(0, kEventAgentKilled, id, credited, state == kWounded ? 1 : 0);
    if (result == 1) state = kKilled;
    if (result == 2) state = kWounded;
    lifeState = state;
    m.noteAgentAliveState(*this);
    health = 0.0f;
    roundedHealth = 0;
    ragdollState = kRagdollFallen;
    ragdollStateTimer.reset();
    lastHorse = horse;
    float duration = action >= 0 ? deathActionDuration(action) : 0.0f;
    // An action of -1 or one without sequences yields 0, which would end the animation at once;
    // half a second stands in.
    if (duration < 0.01f) duration = 0.5f;
    deathAnimationDeadline.resetWithDelay(duration);
    if (hasHorse()) {
      Agent& h = horseRecord();
      h.ai.state = 0;
      h.horseValue = 10.0f;
      h.horseValueTimer.reset();
      h.ai.fleeing = 1;
      h.ragdollStateTimer.reset();
    }
    if (!(pendingBlow != 0 && blow.isSilent())) playVoice(false, 0);
    setAnimation(0, action);
  }
  // 10.
  secondDeathStamp.reset();
  if (headshotPart >= 0 && visual != nullptr && visual->skeleton != nullptr) {
    Vector3 d = headshotDirection;
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A direction of almost no length cannot be normalised, so the y axis stands in.
    if (len <= 1e-10f) {
      d = Vector3{0.0f, 1.0f, 0.0f};
    } else {
      d = Vector3{d.x / len, d.y / len, d.z / len};
    }
    // Adds lift and limits the slope: z 0 becomes 0.2, a straight downward -1 becomes -0.1 and an
    // upward 1 becomes 0.5. The vector need not have unit length afterwards.
    d.z = std::clamp(d.z + 0.2f, -0.1f, 0.5f);
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
    const float along = movementDirection.x * headshotDirection.x + movementDirection.y * headshotDirection.y +
                        movementDirection.z * headshotDirection.z;
    // An agent moving into the hit is thrown harder: movement along (1, 0, 0) against a hit along
    // (-1, 0, 0) gives -1 and passes the test.
    if (speed > 1.0f && along < -0.5f) d = Vector3{d.x * 1.5f, d.y * 1.5f, d.z * 1.5f};
    ragdollHitDirection = d;
    ragdollHitPart = headshotPart;
    // Overrides the deadline set in step 8 or 9, so the animation gives way almost at once.
    // headshotPart is cleared last, since the message and this block need it.
    deathAnimationDeadline.resetWithDelay(0.001f);
    headshotPart = -1;
  }
}

namespace {

// Notes holder in target's reverse list once (a script that links the same
// pair again and again does not grow it).
void noteLinkHolder(std::vector<std::vector<int32_t>>& lists, int32_t holder, int32_t target) {
  if (target < 0) return;
  if (static_cast<size_t>(target) >= lists.size()) lists.resize(static_cast<size_t>(target) + 1);
  std::vector<int32_t>& holders = lists[static_cast<size_t>(target)];
  if (std::find(holders.begin(), holders.end(), holder) == holders.end()) holders.push_back(holder);
}

// The holders noted for target, taken out of the list (empty for an id
// nothing ever linked to).
std::vector<int32_t> takeLinkHolders(std::vector<std::vector<int32_t>>& lists, int32_t target) {
  if (target < 0 || static_cast<size_t>(target) >= lists.size()) return {};
  std::vector<int32_t> holders;
  holders.swap(lists[static_cast<size_t>(target)]);
  return holders;
}

}  // namespace

void Mission::setThirdLink(int32_t holder, int32_t target) {
  agent(holder).thirdLink = target;
  // The former target's list keeps its entry: after links from 3 to 5 and then to 8, both lists
  // name 3. Clearing therefore checks the field before resetting it.
  noteLinkHolder(thirdLinkHolders, holder, target);
}

void Mission::clearThirdLinksTo(int32_t agentId) {
  for (const int32_t holder : takeLinkHolders(thirdLinkHolders, agentId)) {
    if (isValidAgentId(holder) && agent(holder).thirdLink == agentId) agent(holder).thirdLink = -1;
  }
}

// Sets one side only; the other needs setRiderLink. Both directions share mountLinkHolders, which
// is why clearMountLinksTo tests the horse and the rider of each holder.
void Mission::setHorseLink(int32_t rider, int32_t horse) {
  agent(rider).horse = horse;
  noteLinkHolder(mountLinkHolders, rider, horse);
}

void Mission::setRiderLink(int32_t horse, int32_t rider) {
  agent(horse).rider = rider;
  noteLinkHolder(mountLinkHolders, horse, rider);
}

void Mission::clearMountLinksTo(int32_t agentId) {
  for (const int32_t holder : takeLinkHolders(mountLinkHolders, agentId)) {
    if (!isValidAgentId(holder)) continue;
    Agent& a = agent(holder);
    if (a.horse == agentId) a.horse = -1;
    if (a.rider == agentId) a.rider = -1;
  }
}
