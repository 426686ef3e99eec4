// Blows: classification, armour, queueing, the friendly-fire rules and the
// reaction and death action tables.
#include "mission/blow.h"

#include <cstddef>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "base/language_strings.h"
#include "base/random.h"
#include "base/vector.h"
#include "mission/agent.h"
#include "mission/mission.h"
#include "mission/mission_object.h"
#include "mission/mission_players.h"
#include "module/item_kind.h"
#include "scene/body_part.h"
#include "scene/collision.h"
#include "scene/scene_object.h"
#include "settings/config.h"

namespace {

// The upper-body actions of a couched lance.
constexpr int32_t kBlowCouchActions[] = {132, 133, 476};
// A shield on the back counts with at least this many hit points.
constexpr int32_t kBlowMinBackShieldHitPoints = 11;
// The bone that back attachments sit on: the upper torso (hit part 7).
constexpr int32_t kBlowBackBone = 7;
// A shield on the back that a blow's path crosses adds its body armour and
// this much.
constexpr int32_t kBlowBackShieldExtraArmour = 10;
// The body a carried shield is tested with: a kind-9 shield's.
constexpr float kBlowBackShieldRadius = 0.08f;
// The blow's path runs this far either way of the impact point.
constexpr float kBlowPathHalfLength = 4.0f;

float blowDot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The same part number means different things: part 9 is a human's head, while part 7 is a horse's
// head but a human's upper torso.
bool blowHeadshotPart(const Agent& victim, int32_t part) {
  return victim.isHuman() ? part == Blow::kHumanHead : part == Blow::kHorseHead;
}

// Reads only bits 12-19 of the capability word: 0x30000 shifts down to 0x30, the axe. A value
// outside the four names gives 0, and classifyWeapon may still replace that with a custom icon.
int32_t thrownClass(uint64_t capabilities) {
  switch ((capabilities >> blow_thrown_class::kShift) & blow_thrown_class::kMask) {
    case blow_thrown_class::kStone: return Blow::kClassStoneThrow;
    case blow_thrown_class::kKnife: return Blow::kClassKnifeThrow;
    case blow_thrown_class::kAxe: return Blow::kClassAxeThrow;
    case blow_thrown_class::kJavelin: return Blow::kClassJavelin;
    default: return 0;
  }
}

// Part groups of the reaction table: head, torso, legs, other.
int32_t reactionPartGroup(int32_t part) {
  // Parts 8 and 10 upwards, and negative ones, fall through to the last group, so each part number
  // finds a row in the table.
  if (part == Blow::kHumanHead) return 0;
  if (part == 0 || part == 7) return 1;
  if (part >= 1 && part <= 6) return 2;
  return 3;
}

// [direction: behind, side-plus, side-minus, front][part group][mode].
constexpr int32_t kBlowReactionActions[4][4][3] = {
    {{387, 403, 419}, {395, 411, 426}, {399, 415, 426}, {391, 407, 426}},
    {{385, 401, 417}, {393, 409, 424}, {397, 413, 424}, {389, 405, 421}},
    {{384, 400, 416}, {392, 408, 423}, {396, 412, 423}, {388, 404, 420}},
    {{386, 402, 418}, {394, 410, 425}, {398, 414, 425}, {390, 406, 422}},
};

// Lets the direction tests run without a valid attacker, for example id -1: they then measure
// towards the world origin.
Vector3 agentPositionOrOrigin(int32_t id) {
  if (gMission != nullptr && gMission->isValidAgentId(id)) return gMission->agent(id).position;
  return Vector3{0.0f, 0.0f, 0.0f};
}

// Raw capped, then stored when stronger (the common tail of every path
// that lands a blow).
void capAndQueue(Agent& target, const Blow& blow) {
  // Works on a copy, so the caller's blow keeps its uncapped raw damage. It queues unprepared
  // because the damage has already been scaled by a friendly-fire ratio, and preparing it again
  // would overwrite that share.
  Blow capped = blow;
  capped.rawDamage = std::min(capped.rawDamage, Blow::kMaxRawDamage);
  target.queueBlow(capped, false);
}

// The armour a shield carried on the victim's back adds to a ranged blow
// (0 when none counts). The shield counts when its kind has a carry
// position on the back; it is placed by the carry placement on the back
// bone (the body frame without a skeleton). "Against the bone's forward
// axis" is read as against the forward axis of that placed frame, which
// faces out of the back: a blow from behind travels against it. The blow's
// path then has to pass within the kind's size / 100 of the shield's body.
int32_t backShieldArmour(const Agent& victim, const Blow& b) {
  const ItemSlot shield = victim.backShieldSlot();
  const ItemKind* kind = shield.isValid() ? shield.kindRecord() : nullptr;
  if (kind == nullptr || kind->carryCode() == 0) return 0;
  Position carry;
  int32_t highPart = -1;
  int32_t attachment = 0;
  kind->carryPlacement(carry, highPart, attachment);
  if (!isBackAttachment(attachment)) return 0;
  // Starts from the body frame and moves to the bone only when the skeleton yields one, so a
  // victim without a visual can still be tested.
  Position bone = victim.frames[1];
  Position local;
  if (victim.visual != nullptr && skeletonBoneFrame(*victim.visual, kBlowBackBone, true, local)) {
    bone = victim.frames[1].toGlobal(local);
  }
  const Position placed = bone.toGlobal(carry);
  Vector3 forward = placed.rot.f;
  forward.normalize();
  // For unit vectors -0.5 means within 60 degrees of straight into the back. A blow whose impact
  // direction was left at zero gives a dot product of 0 and so gets no shield armour.
  if (!(blowDot(b.impactDirection, forward) < -0.5f)) return 0;
  const std::unique_ptr<CompositeBodyPart> body = buildShieldBody(*kind, 1.0f, kBlowBackShieldRadius);
  body->transform(placed);
  const Vector3 reach = static_cast<Vector3>(b.impactDirection).scale(kBlowPathHalfLength);
  const Vector3 from = static_cast<Vector3>(b.impactPoint).subtract(reach);
  const Vector3 to = static_cast<Vector3>(b.impactPoint).add(reach);
  // Starting from infinity means that a body without parts counts as a miss.
  float nearest = std::numeric_limits<float>::infinity();
  for (const std::unique_ptr<BodyPart>& part : body->parts) {
    // The cast is unchecked, so the parts that buildShieldBody makes have to be capsules.
    const auto& capsule = static_cast<const CapsuleBodyPart&>(*part);
    Vector3 onPath;
    Vector3 onShield;
    closestPointsSegmentSegment(from, to, capsule.a, capsule.b, onPath, onShield);
    // Distance between the two centre lines less the capsule's radius, held at 0 when the path
    // runs through the capsule.
    nearest = std::min(nearest, std::max(onPath.subtract(onShield).length() - capsule.radius, 0.0f));
  }
  // A kind of size 60 lets the path pass up to 0.6 units from the shield body and still count.
  if (!(nearest < static_cast<float>(kind->weaponLength) / 100.0f)) return 0;
  if (gMission != nullptr && gMission->playerAgentId == victim.id) {
    findLanguageString(EngineString("ui_hit_shield_on_back"));
  }
  return kind->bodyArmor + kBlowBackShieldExtraArmour;
}

}  // namespace

bool isRangedWeaponType(int32_t type) {
  return type == item_type::kBow || type == item_type::kCrossbow || type == item_type::kThrown ||
         type == item_type::kPistol || type == item_type::kMusket;
}

// Picks a class from the item type and lets the more specific rules override it: a ranged headshot
// beats a custom icon, and a custom icon beats the type's own class. The blow's weapon, hit part
// and attacker have to be set before the call. The kind becomes punch or melee only, with ranged
// weapons counted as melee.
void Blow::classifyWeapon(const Agent& victim) {
  killFeedClass = 0;
  const ItemKind* k = weapon.isValid() ? weapon.kindRecord() : nullptr;
  if (k == nullptr) {
    killFeedClass = kClassPunch;
    kind = kPunch;
    return;
  }
  kind = kMelee;
  const bool headshot = blowHeadshotPart(victim, hitPart);
  int32_t cls = 0;
  switch (k->type()) {
    case item_type::kBow: cls = kClassBow; break;
    case item_type::kCrossbow: cls = kClassCrossbow; break;
    case item_type::kThrown: cls = thrownClass(k->capabilities); break;
    case item_type::kPistol: cls = kClassPistol; break;
    case item_type::kMusket: cls = kClassMusket; break;
    case item_type::kOneHanded: {
      const int32_t t = k->damageType(false);
      // One-handed blunt and piercing weapons share one icon; the two-handed case below keeps them
      // apart.
      if (t == kBlunt || t == kPierce) {
        cls = kClassBlunt;
      } else {
        cls = (k->flags & blow_item_flag::kAxeIcon) != 0 ? kClassAxeOne : kClassSwordOne;
      }
      break;
    }
    case item_type::kTwoHanded: {
      const int32_t t = k->damageType(false);
      if (t == kBlunt) {
        cls = kClassMaul;
      } else if (t == kPierce) {
        cls = kClassMorningStar;
      } else {
        cls = (k->flags & blow_item_flag::kAxeIcon) != 0 ? kClassAxeTwo : kClassSwordTwo;
      }
      break;
    }
    case item_type::kPolearm: {
      // The attacker must be a valid agent, mounted and in a couch action; otherwise a polearm
      // shows as a spear.
      const bool couched = gMission != nullptr && gMission->isValidAgentId(attacker) &&
                           gMission->agent(attacker).hasHorse() && gMission->agent(attacker).isCouching();
      cls = couched ? kClassCouchedLance : kClassSpear;
      break;
    }
    default: break;
  }
  // Returns before the custom icon is read, so a weapon with its own icon still shows a headshot.
  if (isRangedWeaponType(k->type()) && headshot) {
    killFeedClass = kClassHeadshot;
    return;
  }
  // Zero means no custom icon, so the first custom class is 20, just above the maul's 19. A field
  // value of 3 gives 22.
  const auto custom = static_cast<int32_t>((k->flags >> blow_item_flag::kCustomIconShift) & blow_item_flag::kCustomIconMask);
  if (custom != 0) cls = kClassCustomBase + custom;
  killFeedClass = cls;
}

bool Agent::isCouching() const {
  const int32_t upper = channels[1].currentAction;
  return std::find(std::begin(kBlowCouchActions), std::end(kBlowCouchActions), upper) != std::end(kBlowCouchActions);
}

// Keeps the stronger of the stored and the new blow, judged by prepared damage. On a tie the newer
// one wins: 20 replaces a pending 20, but 19 does not. With prepare false the caller must already
// have filled in damage. The work is done on a copy, so a caller that needs the prepared values
// has to call preprocessBlow itself.
void Agent::queueBlow(const Blow& b, bool prepare) {
  Blow incoming = b;
  incoming.rawDamage = std::min(incoming.rawDamage, Blow::kMaxRawDamage);
  if (prepare) preprocessBlow(incoming);
  if (pendingBlow == 0 || !(blow.damage > incoming.damage)) {
    blow = incoming;
    pendingBlow = 1;
  }
}

// Searches from the last weapon slot down and returns a copy of the first shield that counts, or
// an empty slot. Changing the result does not change the agent's item.
ItemSlot Agent::backShieldSlot() const {
  for (int32_t slot = kWeaponSlotCount - 1; slot >= 0; --slot) {
    // A shield in the left-hand slot is skipped only while the hand is free to hold it. When a
    // two-handed item blocks the hand, that shield counts as carried on the back.
    if (slot == wieldedSlots[1] && handBlocked == 0) continue;
    const ItemSlot& item = items[static_cast<size_t>(slot)];
    if (!item.isValid() || item.kindRecord() == nullptr || !item.isShield()) continue;
    if (item.hitPoints() < kBlowMinBackShieldHitPoints) continue;
    return item;
  }
  return ItemSlot();
}

// Turns rawDamage into absorbed and damage and leaves rawDamage alone. Each call draws new random
// numbers, so preparing the same blow twice gives different results; deliverBlow therefore
// prepares once and queues without preparing.
void Agent::preprocessBlow(Blow& b) const {
  // 1. Armour by hit part.
  float armourValue = 0.0f;
  // For a horse armour[1] covers the whole body; for a human it also serves part 0 and the parts
  // above 6 other than the head.
  if (!isHuman() || b.hitPart < 1) {
    armourValue = static_cast<float>(armour[1]);
  } else if (b.hitPart <= 6) {
    armourValue = static_cast<float>(armour[2]);
  } else if (b.hitPart == Blow::kHumanHead) {
    armourValue = static_cast<float>(armour[0]);
  } else {
    armourValue = static_cast<float>(armour[1]);
  }
  // 2. A shield on the back that the path of a ranged blow crosses.
  if (isHuman() && b.isRanged()) armourValue += static_cast<float>(backShieldArmour(*this, b));

  // 3. Soak and reduction by damage type.
  float soak = 0.0f;
  float reduce = 0.0f;
  // Soak is taken off as a flat amount, while reduction feeds the exponential below. An unknown
  // damage type leaves both at 0, so armour has no effect on it.
  switch (b.damageType) {
    case Blow::kCut: soak = fCutSoakFactor * armourValue; reduce = fCutReduceFactor * armourValue; break;
    case Blow::kPierce: soak = fPierceSoakFactor * armourValue; reduce = fPierceReduceFactor * armourValue; break;
    case Blow::kBlunt: soak = fBluntSoakFactor * armourValue; reduce = fBluntReduceFactor * armourValue; break;
    default: break;
  }
  const ItemKind* weaponKind = b.weapon.isValid() ? b.weapon.kindRecord() : nullptr;
  if (weaponKind != nullptr && (weaponKind->flags & blow_item_flag::kExtraArmourFactors) != 0) {
    soak *= fExtraSoakFactor;
    reduce *= fExtraReduceFactor;
  }
  // 4-5. Randomness.
  const float raw = b.rawDamage * (0.9f + 0.1f * randomUnitFloat());
  float s = 0.0f;
  float r = 0.0f;
  // Both settings centre on 0.725 for draws from 0 to 1, but the first spans 0.70 to 0.75 and the
  // second 0.45 to 1.0. Soak and reduction get separate draws.
  if (bReduceDamageRandomness) {
    s = 0.7f + 0.05f * randomUnitFloat();
    r = 0.7f + 0.05f * randomUnitFloat();
  } else {
    s = 0.45f + 0.55f * randomUnitFloat();
    r = 0.45f + 0.55f * randomUnitFloat();
  }
  const float soaked = s * soak;
  const float k = r * reduce * 0.014f;
  // 6-7. Absorbed, rounded half up.
  float absorbed = soaked;
  // With raw 50, soaked 10 and k 0.5, the share is about 0.39 of the remaining 40, so about 25.7
  // is absorbed, stored as 26, and 24 gets through. The max stops the reduction going negative
  // when soak exceeds raw; the final clamp then turns the negative damage into 0.
  if (reduce >= 0.0001f) absorbed = (1.0f - 1.0f / std::exp(k)) * std::max(raw - soaked, 0.0f) + soaked;
  b.absorbed = static_cast<int32_t>(std::floor(absorbed + 0.5f));
  float damage = raw - static_cast<float>(b.absorbed);
  // 8. Head and leg multipliers.
  const bool ranged = weaponKind != nullptr && isRangedWeaponType(weaponKind->type());
  // The multipliers come after armour, so 24 becomes 28.8 on the head, 50.4 there from a ranged
  // weapon, and 21.6 on a human leg.
  if ((!isHuman() && b.hitPart == Blow::kHorseHead) || (isHuman() && b.hitPart == Blow::kHumanHead)) {
    damage *= 1.2f;
    if (ranged) damage *= 1.75f;
  } else if (isHuman() && b.hitPart >= 1 && b.hitPart <= 6) {
    damage *= 0.9f;
  }
  // 9. Clamp.
  b.damage = std::clamp(damage, 0.0f, Blow::kMaxDamage);
}

// Reads the stored blow, so one must have been queued first. A frontal head hit in mode 1 picks
// row 3, group 0, column 1: action 402.
int32_t Agent::hitReactionAction(int32_t mode) const {
  const Vector3 attackerPos = agentPositionOrOrigin(blow.attacker);
  const Vector3 toAttacker{attackerPos.x - position.x, attackerPos.y - position.y, attackerPos.z - position.z};
  const Vector3 side = frames[0].rot.s;
  int32_t direction = 3;
  // An attacker exactly to the side gives 0 and counts as behind. The two side rows are reached
  // only when the attacker is in front.
  if (blowDot(movementDirection, toAttacker) <= 0.0f) {
    direction = 0;
  } else if (blowDot(side, blow.blowDirection) > 0.5f) {
    direction = 1;
  } else if (-blowDot(side, blow.blowDirection) > 0.5f) {
    direction = 2;
  }
  const int32_t m = std::clamp(mode, 0, 2);
  return kBlowReactionActions[direction][reactionPartGroup(blow.hitPart)][m];
}

// The order of the tests sets the priority: mounted, then struck from behind, then the hit part.
// Like hitReactionAction it depends on the stored blow.
int32_t Agent::deathAction(int32_t killer) const {
  if (horse != -1) return 434 + randomInt(3);
  const Vector3 killerPos = agentPositionOrOrigin(killer);
  const Vector3 toKiller{killerPos.x - position.x, killerPos.y - position.y, killerPos.z - position.z};
  if (blowDot(movementDirection, toKiller) <= 0.0f) return 433;
  const int32_t part = blow.hitPart;
  // A ranged head hit takes 428 without a random draw; other head hits take it when the draw is
  // below 0.7.
  if (part == Blow::kHumanHead) return (blow.isRanged() || randomUnitFloat() < 0.7f) ? 428 : 431;
  if (part == 0 || part == 7) return 430;
  if (blow.isRanged()) return 429;
  return blowDot(frames[0].rot.s, blow.blowDirection) > 0.3f ? 432 : 429;
}

// Prepares and queues a blow without applying it, and returns the damage meant for the victim.
// Enemies, and strikers without a valid id, hit in full; neutrals do nothing unless the flag lets
// them hit horses; allies go through the friendly-fire ratios. The caller's blow is modified on
// the way.
float Mission::deliverBlow(int32_t attackerId, int32_t victimId, Blow& b) {
  Agent& victim = agent(victimId);
  const bool validAttacker = isValidAgentId(attackerId);
  const int32_t relation = validAttacker ? agentRelation(attackerId, victimId) : -1;
  if (relation == -1 || (relation == 0 && (flags & kFlagNeutralHitsHorses) != 0 && !victim.isHuman())) {
    b.rawDamage = std::min(b.rawDamage, Blow::kMaxRawDamage);
    victim.preprocessBlow(b);
    victim.queueBlow(b, false);
    return b.damage;
  }
  if (relation == 0) return 0.0f;
  Agent& attacker = agent(attackerId);
  if ((bNoFriendlyFireForBots && attacker.isAiControlled()) || blowRules().friendlyFire == 0 || noTeamDamage != 0) {
    return 0.0f;
  }
  // Armour and randomness are worked out once, so the victim's share and the attacker's share come
  // from the same damage d.
  victim.preprocessBlow(b);
  const float d = b.damage;
  float result = 0.0f;
  const int32_t p = blowRules().friendRatio;
  if (p > 0) {
    // A ratio of 40 turns 50 damage into 20; 100 or more passes it on whole.
    if (p < 100) b.damage = std::clamp(static_cast<float>(p) / 100.0f, 0.0f, Blow::kMaxDamage) * d;
    capAndQueue(victim, b);
    result = b.damage;
  }
  const int32_t q = blowRules().selfRatio;
  // Undoes the victim's scaling, so the attacker's ratio applies to the full d and not to the
  // share.
  b.damage = d;
  if (q > 0) {
    // The returned blow lands on part 0 whatever the victim's hit part was, and it keeps the
    // damage left by the victim's armour.
    b.hitPart = 0;
    if (q < 100) b.damage = std::clamp(static_cast<float>(q) / 100.0f, 0.0f, Blow::kMaxDamage) * d;
    Agent* target = &attacker;
    // Damage to an ally's horse returns to the attacker's own horse. An attacker on foot takes a
    // tenth: 50 damage at ratio 50 gives 25, then 2.5.
    if (!victim.isHuman()) {
      if (attacker.hasHorse()) {
        target = &attacker.horseRecord();
      } else {
        b.damage *= 0.1f;
      }
    }
    capAndQueue(*target, b);
  }
  // Only the victim's share is reported, so the result is 0 when the friend ratio is 0 even if the
  // attacker was hurt.
  return result;
}

// Call after deliverBlow. Besides the victim, it settles the attacker and the attacker's horse,
// since a returned blow may be waiting on either; an agent with nothing pending returns at once.
void Mission::applyDeliveredBlows(int32_t attackerId, int32_t victimId) {
  agent(victimId).applyPendingBlow();
  if (!isValidAgentId(attackerId)) return;
  Agent& attacker = agent(attackerId);
  attacker.applyPendingBlow();
  if (attacker.hasHorse()) attacker.horseRecord().applyPendingBlow();
}

FriendlyFireRules Mission::blowRules() {
  const MissionPlayers* players = missionPlayers();
  return players != nullptr ? players->friendlyFireRules() : FriendlyFireRules{};
}
