// Applying a pending blow: the hit trigger, health, sounds, missiles that
// stick, blood, rearing, death, reactions, knock-back, experience and the
// tallies; and the blood effect sent to the players near the hit.
#include <cstddef>
#include <algorithm>
#include <array>
#include <cmath>

#include "base/position.h"
#include "base/random.h"
#include "base/vector.h"
#include "campaign/game.h"
#include "mission/agent.h"
#include "mission/blow.h"
#include "mission/missile.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/mission_players.h"
#include "module/item_kind.h"
#include "module/troop.h"
#include "script/registers.h"
#include "script/text_registers.h"
#include "settings/config.h"

namespace {

constexpr int32_t kApplyImpulseKind = 22;
constexpr int32_t kApplyBloodKind = 28;
constexpr int32_t kApplyBlowLandedKind = 49;
constexpr int32_t kApplyHorseRearAction = 559;
constexpr int32_t kApplyFallLower = 440;
constexpr int32_t kApplyFallUpper = 441;
// Hit sounds.
constexpr int32_t kApplyPunchSound = 101;
constexpr int32_t kApplyRangedSound = 100;
constexpr int32_t kApplyRangedOwnSound = 102;
constexpr int32_t kApplyFirearmSound = 128;
constexpr int32_t kApplyFirearmOwnSound = 129;
// The variants are added to this base: 1 for high damage, 2 for high armour and 4 for a heavy or
// blunt weapon, which gives sounds 117 to 124.
constexpr int32_t kApplyMeleeSoundBase = 117;
// A missile kind whose capability words are exactly this (the high word 0)
// never sticks.
constexpr uint64_t kApplyNonStickingCapabilities = 0x10000;
// Fills the grid cells handed to die when there is no rider whose cells could be used.
constexpr int32_t kApplyNoCell = -10000;

float applyDot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 applyScale(const Vector3& v, float k) { return Vector3{v.x * k, v.y * k, v.z * k}; }
Vector3 applyAdd(const Vector3& a, const Vector3& b) { return Vector3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 applySub(const Vector3& a, const Vector3& b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }
bool applyNonZero(const Vector3& v) { return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f; }
float applyRoundHalfUp(float v) { return std::floor(v + 0.5f); }

// A null vector sends a message with no floats, as for the blow-landed notice; the impulse message
// passes its three components.
void applyQueueToPlayer(int32_t kind, int32_t slot, MissionAudience audience, const Vector3* vector) {
  MissionMessageFields f;
  f.kind = kind;
  f.audience = audience;
  f.slot = slot;
  if (vector != nullptr) {
    f.floats[0] = vector->x;
    f.floats[1] = vector->y;
    f.floats[2] = vector->z;
    f.floatCount = 3;
  }
  queueMissionMessage(f);
}

// The offset of an agent's position from the hit point when within 4 units;
// an agent farther away is sent as -1.
int32_t bloodSide(const Mission& m, int32_t agentId, const Vector3& point, Vector3& offset) {
  offset = Vector3{0.0f, 0.0f, 0.0f};
  // An id without a valid agent or a visual goes out unchanged with a zero offset. The -1 is kept
  // for agents that are too far away.
  if (!m.isValidAgentId(agentId) || m.agent(agentId).visual == nullptr) return agentId;
  const Vector3 d = applySub(point, m.agent(agentId).position);
  if (applyDot(d, d) > 16.0f) return -1;
  offset = d;
  return agentId;
}

}  // namespace

// Works out both sides once, then queues one message per player who is active, ready and close
// enough. Does nothing without mission players.
void Mission::broadcastBloodEffect(int32_t attackerId, int32_t victimId, const Vector3& point,
                                   const Vector3& push, float damage, int32_t damageType) {
  const MissionPlayers* players = missionPlayers();
  if (players == nullptr) return;
  Vector3 attackerOffset{};
  Vector3 victimOffset{};
  const int32_t sentAttacker = bloodSide(*this, attackerId, point, attackerOffset);
  const int32_t sentVictim = bloodSide(*this, victimId, point, victimOffset);
  // The loop starts at slot 1, so slot 0 gets no message, and it stops at the smaller of the slot
  // count and the player limit.
  const int32_t last = std::min(players->slotCount(), iNumPlayersLimit);
  for (int32_t slot = 1; slot < last; ++slot) {
    if (!players->isActive(slot) || !players->isReady(slot)) continue;
    const Vector3 d = applySub(players->viewPosition(slot), point);
    // The limit is a squared distance: 70 is about 8.4 units from the player's view position.
    if (applyDot(d, d) >= 70.0f) continue;
    MissionMessageFields f;
    f.kind = kApplyBloodKind;
    f.audience = MissionAudience::kOne;
    f.slot = slot;
    f.ints = {sentAttacker, sentVictim, damageType};
    f.intCount = 3;
    // Ten floats in a fixed order: attacker offset, victim offset, push, damage. The count below
    // must match.
    f.floats = {attackerOffset.x, attackerOffset.y, attackerOffset.z, victimOffset.x, victimOffset.y, victimOffset.z,
                push.x,           push.y,           push.z,           damage};
    f.floatCount = 10;
    queueMissionMessage(f);
  }
}

// Consumes the agent's stored blow. The order matters: the hit trigger may change the damage, and
// health, sound, missile, blood and death all use the changed value. Past the opening tests each
// way out clears pendingBlow, so one blow is applied once. gMission must be set.
void Agent::applyPendingBlow() {
  Mission& m = *gMission;
  // 1.
  if (pendingBlow == 0) return;
  // With the setting on, a body that is no longer alive still takes blows while its ragdoll is
  // fallen, or for the first 3 seconds of state 4. Such a blow gives sound, blood and missile
  // handling but no health loss.
  const bool soaks = bRagdollSoak && (ragdollState == kRagdollFallen ||
                                      (ragdollState == 4 && ragdollStateTimer.elapsedSeconds() < 3.0f));
  if (!isAlive() && !soaks) return;
  Blow& b = blow;
  // 2.
  float d = b.damage;
  const bool validAttacker = m.isValidAgentId(b.attacker);
  if (validAttacker && m.agent(b.attacker).isHuman()) lastHumanAttacker = b.attacker;
  // 3. Killer.
  int32_t killer = b.attacker;
  // A horse that strikes passes the credit to its rider, or to nobody when it has none. This
  // killer is used for experience only; die and the tallies below use the striking agent.
  if (validAttacker && !m.agent(b.attacker).isHuman()) {
    killer = m.isValidAgentId(m.agent(b.attacker).rider) ? m.agent(b.attacker).rider : -1;
  } else if (isAlive() && !isHuman() && !hasRider()) {
    // A living horse without a rider bolts when struck by anything other than a valid horse agent.
    ai.fleeing = 1;
    ai.state = AgentAi::kHorseRunningAway;
    if (bHorsesTryRunningAway) {
      for (int32_t other = m.agents.firstUsed(); other < m.agents.usedEnd(); m.agents.nextUsed(other)) {
        if (other == id) continue;
        Agent& o = m.agent(other);
        if (!o.isAlive() || o.isHuman() || o.hasRider()) continue;
        const Vector3 dd = applySub(o.position, position);
        // Squared distance: other living, riderless horses within 2 units bolt too.
        if (applyDot(dd, dd) < 4.0f) {
          o.ai.fleeing = 1;
          o.ai.state = AgentAi::kHorseRunningAway;
        }
      }
    }
  }
  const Troop* killerTroop = m.isValidAgentId(killer) ? m.agent(killer).troopRecord() : nullptr;
  const ItemKind* weaponKind = b.weapon.isValid() ? b.weapon.kindRecord() : nullptr;
  const bool rangedWeapon = weaponKind != nullptr && isRangedWeaponType(weaponKind->type());
  // 4. The hit trigger and health.
  if (isAlive()) {
    const ItemSlot missileItem = b.missile != nullptr ? b.missile->ammunition : ItemSlot();
    // Everything the trigger reads has to be in place before the event is raised. An absent
    // missile or weapon is passed as -1.
    gTriggerParams[4] = missileItem.isValid() ? missileItem.kindId : -1;
    gTriggerParams[5] = static_cast<int64_t>(b.rawDamage);
    gTriggerParams[6] = b.weapon.isValid() ? b.weapon.modifier() : -1;
    gTriggerParams[7] = missileItem.isValid() ? missileItem.modifier() : -1;
    gTriggerParams[8] = b.damageType;
    gRegisters[0] = b.weapon.isValid() ? b.weapon.kindId : -1;
    Position& frame = gPositionRegisters[0];
    frame.o = b.hitPosition;
    // The frame looks along the blow with world up as a first guess; orthonormalize then makes the
    // axes perpendicular.
    frame.rot.f = b.blowDirection;
    frame.rot.u.set(0.0f, 0.0f, 1.0f);
    frame.rot.orthonormalize();
    const int64_t result =
        m.raiseEventWithPreset(-1, kEventAgentHit, id, b.attacker, static_cast<int64_t>(d), b.hitPart);
    // A negative result keeps the prepared damage with its fraction; 0 or more replaces it. For
    // 24.6 the trigger is passed 24: a result of -1 leaves 24.6, 10 gives 10, and 0 cancels the
    // damage. The stored blow.damage is not updated, so later steps must use d.
    if (result >= 0) d = static_cast<float>(result);
    health -= d;
    // Rounded up, so 54.2 is kept as 55. The life and death tests below use the exact health.
    roundedHealth = static_cast<int32_t>(std::ceil(health));
    // Tells a remote shooter that the shot landed, if the damage rounds to at least 1, meaning 0.5
    // or more. The mission's own player agent gets no message.
    if (b.isRanged() && applyRoundHalfUp(d) > 0.0f && validAttacker) {
      const Agent& a = m.agent(b.attacker);
      if (a.player >= 0 && a.id != m.playerAgentId) {
        applyQueueToPlayer(kApplyBlowLandedKind, a.player, MissionAudience::kOneIfReady, nullptr);
      }
    }
  }
  // 5. Hit sound.
  if (!b.isSilent()) {
    if (weaponKind == nullptr) {
      playHitSound(kApplyPunchSound, kApplyPunchSound, 0.15f);
    } else if (rangedWeapon) {
      const bool firearm = weaponKind->type() == item_type::kCrossbow && bUseCrossbowAsFirearm;
      playHitSound(firearm ? kApplyFirearmSound : kApplyRangedSound,
                   firearm ? kApplyFirearmOwnSound : kApplyRangedOwnSound, 0.1f);
    } else {
      const bool heavy = (weaponKind->flags & blow_item_flag::kHeavyHitSound) != 0 || b.damageType == Blow::kBlunt;
      // A blunt hit with high damage and high absorption gives 117 + 4 + 1 + 2 = 124.
      int32_t sound = kApplyMeleeSoundBase + (heavy ? 4 : 0);
      if (d >= fMinInflictedDamageForHighDamageHit) sound += 1;
      if (b.absorbed >= iMinSoakedDamageForHighArmorHit) sound += 2;
      playHitSound(sound, sound, 0.15f);
    }
  }
  // 6. A missile sticks or is dropped.
  if (b.missile != nullptr) {
    Missile& missile = *b.missile;
    const ItemKind* mk = missile.ammunition.isValid() ? missile.ammunition.kindRecord() : nullptr;
    // More than 7 damage is needed to stick. A hit on part 9 that leaves the victim with 1 health
    // or more needs over 75, so a survivor rarely keeps a missile in the head.
    const bool sticks = d > 7.0f && mk != nullptr &&
                        mk->capabilities != kApplyNonStickingCapabilities &&
                        (m.flags & Mission::kFlagWoundOnly) == 0 &&
                        (health < 1.0f || b.hitPart != Blow::kHumanHead || d > 75.0f);
    if (sticks) {
      missile.stickInAgent(id, b.hitPart, b.hitPosition);
    } else {
      // Marked missiles are released before the next launch takes a slot.
      missile.stuckState = Missile::kDropped;
      missile.markedForRemoval = 1;
    }
  }
  // 7. Blood.
  const bool bleeds = (b.damageType != Blow::kBlunt && d > 1.0f) ||
                      (b.damageType == Blow::kBlunt && d > 30.0f && randomUnitFloat() < 0.5f);
  // Cuts and pierces bleed above 1 damage; blunt hits need more than 30 and then win only half of
  // the draws. The mission flag and the setting can each turn blood off.
  if (bleeds && (m.flags & Mission::kFlagNoBlood) == 0 && bBlood) {
    m.broadcastBloodEffect(b.attacker, id, b.hitPosition, b.pushDirection, d, b.damageType);
  }
  // 8. A victim that is not alive: the impulse would go to its ragdoll; no
  // ragdoll is ever simulated in this server.
  if (!isAlive()) {
    pendingBlow = 0;
    return;
  }
  // 9. A horse.
  if (!isHuman()) {
    if (health >= 1.0f) {
      const bool polearm = weaponKind != nullptr && weaponKind->type() == item_type::kPolearm;
      const float speed = std::sqrt(applyDot(velocity, velocity));
      const bool onFootAttacker = validAttacker && !m.agent(b.attacker).hasHorse();
      // The order of the tests protects the later ones: polearm implies a weapon kind, and
      // onFootAttacker implies a valid attacker, before either is used. The dot product is
      // negative when the horse moves towards the attacker, and a channel priority of 74 or more
      // keeps the current action from being interrupted.
      if (bHorsesRearWithAttack && polearm && d >= fLancePikeEffectMinDamage &&
          static_cast<float>(weaponKind->weaponLength) / 100.0f > fLancePikeEffectMinLength &&
          b.damageType == Blow::kPierce && b.canMakeHorseRear != 0 && speed > fLancePikeEffectSpeed && onFootAttacker &&
          applyDot(velocity, applySub(position, m.agent(b.attacker).position)) < -0.5f &&
          channels[0].priority() < 74) {
        playVoice(true, 0);
        setAnimation(0, kApplyHorseRearAction);
      }
    } else {
      std::array<int32_t, 3> cells{kApplyNoCell, kApplyNoCell, kApplyNoCell};
      // The rider's cells are read before die is called and handed to it along with the horse's
      // death.
      if (hasRider()) cells = riderRecord().gridCell;
      die(b.attacker, 0, cells);
    }
    pendingBlow = 0;
    return;
  }
  // 10. A human below 1 health dies.
  int32_t newState = kAlive;
  if (health < 1.0f) {
    const bool firearm = weaponKind != nullptr && weaponKind->isCrossbowOrFirearm();
    const int32_t part = b.hitPart;
    const bool excludedPart = part == 3 || part == 6 || part == 12 || part == 13 || part == 17 || part == 18;
    // No ragdoll is ever simulated here, so none counts against the limit.
    constexpr int32_t kApplyRagdollsInUse = 0;
    // Direction and part are stored before die is called, so they are already set when death is
    // handled. The shot must not come steeply from above, and a victim on foot must be hit roughly
    // along its movement direction, forwards or backwards.
    if (bRagdollHeadshots && kApplyRagdollsInUse < iMaxNumRagdolls && firearm && d > 10.0f &&
        b.impactDirection.z > -0.2f && !excludedPart &&
        (horse != -1 || std::fabs(applyDot(movementDirection, b.impactDirection)) > 0.5f)) {
      headshotDirection = b.impactDirection;
      headshotPart = part;
    }
    die(b.attacker, b.killFeedClass, {kApplyNoCell, kApplyNoCell, kApplyNoCell});
    // The outcome is read back after die, since the steps below treat killed and wounded
    // differently.
    newState = lifeState;
  }
  // 11. Shrug-off.
  bool shrugged = false;
  // A zero impulse means no knock-back, and -1 means no animation on that channel. A victim that
  // just died keeps these defaults and skips the reaction.
  Vector3 impulse{0.0f, 0.0f, 0.0f};
  int32_t lower = -1;
  int32_t upper = -1;
  if (newState == kAlive) {
    const Troop* t = troopRecord();
    if (t != nullptr && validAttacker && m.agent(b.attacker).isHuman() && (b.flags & Blow::kNoShrugOff) == 0) {
      // A shrugged blow still costs health but brings no reaction, voice or push. With attribute
      // 15 the second test compares raw damage with 30 * 0.2 = 6 at the lowest draw and nearly 12
      // at the highest, and it applies only when d is below 1.
      shrugged = d < fInterruptThresholdMultiplayer ||
                 (d < 1.0f && static_cast<float>(t->attribute(0) + 15) * (randomUnitFloat() + 1.0f) * 0.2f > b.rawDamage);
    }
    // 12. Reaction.
    if (!shrugged) {
      const float raw = b.rawDamage;
      const int32_t type = weaponKind != nullptr ? weaponKind->type() : -1;
      const bool canKnockDown = weaponKind != nullptr && (weaponKind->flags & blow_item_flag::kCanKnockDown) != 0;
      if (horse != -1) {
        // A rider reacts with the upper body only and gets no impulse.
        upper = hitReactionAction(0);
      } else if (rangedWeapon || (type == item_type::kPolearm && !canKnockDown) || (b.flags & Blow::kForceKnockDown) != 0) {
        bool knockDown = (b.flags & Blow::kForceKnockDown) != 0;
        // A polearm without the knock-down flag staggers on half of the draws, if raw damage is
        // above 15 and the setting allows it.
        if (!knockDown && type == item_type::kPolearm) knockDown = randomUnitFloat() < 0.5f && raw > 15.0f && bPolearmStagger;
        if (!knockDown) {
          const bool legs = b.hitPart >= 1 && b.hitPart <= 6;
          // With adjusted stagger a leg hit is more likely to stagger: a thrown weapon needs a
          // draw below 0.5 and over 20 damage there, against 0.4 and 25 elsewhere. The adjusted
          // rules judge d, after armour; the plain ones judge raw damage.
          const float bonus = (bAdjustedStagger && legs) ? 0.1f : 0.0f;
          const float threshold = (bAdjustedStagger && legs) ? -5.0f : 0.0f;
          if (type == item_type::kThrown) {
            knockDown = bAdjustedStagger ? (randomUnitFloat() < bonus + 0.4f && d > threshold + 25.0f)
                                         : (randomUnitFloat() < 0.4f && raw > 15.0f);
          } else if (type == item_type::kBow || type == item_type::kCrossbow) {
            knockDown = bAdjustedStagger ? (randomUnitFloat() < bonus + 0.3f && d > threshold + 20.0f)
                                         : (randomUnitFloat() < 0.3f && raw > 25.0f);
          }
        }
        if (knockDown) {
          // Mode 2 is the strongest column of the table and is the only one in this branch that
          // comes with a push.
          lower = hitReactionAction(2);
          impulse = applyScale(b.pushDirection, 2.1f + 0.2f * randomUnitFloat());
        } else if (bAdjustedStagger) {
          upper = hitReactionAction(1);
        } else {
          lower = hitReactionAction(1);
        }
      } else {
        bool tryFall = false;
        const bool strong = (b.flags & Blow::kStrongPush) != 0;
        if (strong && raw > 10.0f) {
          tryFall = true;
        } else if (bAdjustedKnockdown) {
          const bool legsOrHead = (b.hitPart >= 1 && b.hitPart <= 6) || b.hitPart == Blow::kHumanHead;
          const float w = weaponKind != nullptr ? std::clamp(weaponKind->weight * 0.33f, 1.0f, 2.0f) : 1.0f;
          // The lower bound keeps a small chance for weak hits. Raw 90 to the head with weight 5
          // gives k capped at 15, w 1.65 and p about 0.37; raw 40 with a light weapon still gives
          // k 5 and p 0.075.
          const float k = std::clamp((raw - 40.0f) * (legsOrHead ? 0.5f : 0.2f), weaponKind != nullptr ? 5.0f : 2.5f, 15.0f);
          const float p = k * w * 0.015f;
          tryFall = p > randomUnitFloat() + (legsOrHead ? 0.0f : 0.05f) && b.damageType == Blow::kBlunt;
        } else {
          const float w = weaponKind != nullptr ? std::min(weaponKind->weight * 0.33f, 2.0f) : 1.0f;
          // There is no lower bound here, so raw damage of 20 or less gives p of 0 or below and
          // cannot fell anyone. Raw 40 reaches the cap of 10.
          const float k = std::min((raw - 20.0f) * 0.5f, 10.0f);
          const float p = k * w * 0.015f;
          tryFall = p > randomUnitFloat() && b.damageType == Blow::kBlunt;
        }
        // A fall needs a weapon with the knock-down flag or no weapon at all, and it is refused
        // when the lower body's previous action was already the fall.
        const bool blocked = (b.flags & Blow::kNeverFall) != 0 ||
                             (bAdjustedKnockdown && (b.flags & Blow::kNeverFallAdjusted) != 0) ||
                             (weaponKind != nullptr && !canKnockDown) || channels[0].previousAction == kApplyFallLower;
        if (tryFall && !blocked) {
          lower = kApplyFallLower;
          upper = kApplyFallUpper;
          // The victim is pushed back against its movement direction; a strong push adds to this
          // along the blow.
          impulse = applyScale(movementDirection, -0.6f);
          if (strong) impulse = applyAdd(impulse, applyScale(b.pushDirection, 1.5f + 0.4f * randomUnitFloat()));
        } else {
          upper = hitReactionAction(1);
          if (strong || (raw > 15.0f && randomUnitFloat() < 0.3f)) {
            const Vector3 side = frames[0].rot.s;
            // Drawn in separate statements so that the order of the two random numbers is fixed.
            const float u1 = randomUnitFloat();
            const float u2 = randomUnitFloat();
            // A small sideways sway of up to a quarter unit plus the push: raw 50 with u2 at 0.4
            // gives 1.0 * 80 * 0.02 = 1.6.
            impulse = applyAdd(applyScale(side, (u1 - 0.5f) * 0.5f),
                               applyScale(b.pushDirection, (u2 + 0.6f) * (raw + 30.0f) * 0.02f));
          }
        }
      }
    }
    // 13. Knock-back.
    if (stunned == 0 && horse == -1 && applyNonZero(impulse) && !shrugged &&
        (knockBackReady != 0 || knockBackDeadline.elapsedSeconds() >= 0.0f)) {
      // Starts a pause of 0.6 seconds in which further pushes are dropped, so quick hits do not
      // add up. An existing impulse is needed to get here.
      knockBackReady = 0;
      knockBackDeadline.resetWithDelay(0.6f);
      knockBackSource = b.attacker;
      // A striking horse lifts its victim straight up, whatever impulse the reaction chose.
      if (validAttacker && !m.agent(b.attacker).isHuman()) impulse = Vector3{0.0f, 0.0f, 1.0f};
      accumulatedImpulse = applyAdd(accumulatedImpulse, impulse);
      // A client-controlled agent's player is sent the impulse as well as having it added here.
      if (controller == kClientController && player >= 0) {
        applyQueueToPlayer(kApplyImpulseKind, player, MissionAudience::kOneIfReady, &impulse);
      }
    }
  }
  // 14. Experience.
  const Troop* victimTroop = troopRecord();
  const bool fell = newState == kKilled || newState == kWounded;
  if (killerTroop != nullptr && victimTroop != nullptr && m.agentRelation(killer, id) == -1 && d > 0.01f && fell) {
    // A victim of level 20 is worth 30 * 30 * 0.1 = 90, and one of level 5 gives 22.5, cut to 22.
    // In a wound-only mission the 90 becomes 9.
    float xpValue = std::trunc(static_cast<float>((victimTroop->level + 10) * (victimTroop->level + 10)) * 0.1f);
    if ((m.flags & Mission::kFlagWoundOnly) != 0) xpValue *= 0.1f;
    const auto xp = static_cast<int32_t>(xpValue);
    if (xp != 0) {
      // A hero's experience goes to the troop record in the game; other troops collect it on the
      // agent's own counter.
      if (killerTroop->isHero()) {
        const int32_t troopId = m.agent(killer).troop;
        const bool playerTroop = gGame != nullptr && troopId == gGame->playerTroop;
        const float factor = playerTroop ? fPlayerExperienceMultiplier : fHeroExperienceMultiplier;
        if (gGame != nullptr) gGame->addTroopXp(troopId, static_cast<int32_t>(static_cast<float>(xp) * factor));
      } else {
        m.agent(killer).experienceCounter += static_cast<int32_t>(static_cast<float>(xp) * fRegularExperienceMultiplier);
      }
    }
  }
  // 15. Tallies: the Game counts what the mission's own player agent felled
  // (killed, of them allies, wounded, of them allies).
  if (fell && validAttacker) {
    if (b.attacker == m.playerAgentId && gGame != nullptr) {
      // Counters 0 and 1 hold killed and allies among them, 2 and 3 the same for wounded, so an
      // ally raises two counters.
      const size_t first = newState == kKilled ? 0 : 2;
      gGame->playerBattleCounters[first] += 1;
      if (m.agentRelation(b.attacker, id) == 1) gGame->playerBattleCounters[first + 1] += 1;
    }
    // The tally goes to the agent that struck, so a horse's charge counts for the horse and not
    // for its rider.
    Agent& a = m.agent(b.attacker);
    if (newState == kKilled) {
      a.killCounter += 1;
    } else {
      a.woundCounter += 1;
    }
  }
  // 16. Voice and animations.
  if (newState == kAlive && !shrugged) {
    // A silent blow suppresses the voice, but the animations still play.
    if (!b.isSilent()) playVoice(true, 1);
    if (lower >= 0) setAnimation(0, lower);
    if (upper >= 0) setAnimation(1, upper);
  }
  // 17.
  pendingBlow = 0;
}
