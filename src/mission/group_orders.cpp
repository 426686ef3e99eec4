// Orders of divisions: what each order code does to a division, the two
// orders that also reach the members, the readers of the operations,
// leadership, and the announcement of an order to the player who gave it.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/engine_string.h"
#include "base/language_strings.h"
#include "base/log.h"
#include "base/random.h"
#include "base/vector.h"
#include "campaign/game.h"
#include "mission/agent.h"
#include "mission/group.h"
#include "mission/group_orders.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/mission_players.h"
#include "scene/scene_collision.h"
#include "settings/config.h"

namespace {

constexpr int32_t kOrderAnnouncedKind = 40;
constexpr int32_t kOrderDivisionAgentKind = 57;
constexpr int32_t kLastOrderCode = 26;
// Movement states of a division.
constexpr int32_t kMoveCharge = 0;
constexpr int32_t kMoveHold = 1;
constexpr int32_t kMoveFollow = 2;
constexpr int32_t kMoveStandGround = 3;
constexpr int32_t kMoveRetreat = 4;
// Advance and fall back move the hold position this far along the facing.
constexpr float kOrderStep = 7.0f;
// A timer set this many clock units back lets its agent decide at once.
constexpr float kLongAgoSeconds = 1000000000.0f / 100000.0f;

float orderUniformRandom() { return randomUnitFloat(); }

// Indexed by order code, so the sequence must match the cases of dispatchGroupOrder: entry 0 is
// hold, 14 is retreat and 22 to 26 are the row counts.
constexpr const char* kOrderPhraseKeys[kLastOrderCode + 1] = {
    "ui_hold_this_position_e_", "ui_follow_me_e_",       "ui_charge_e_",
    "ui_mount_horses_e_",       "ui_dismount_e_",        "ui_advance_e_",
    "ui_fall_back_e_",          "ui_stand_closer_e_",    "ui_spread_out_e_",
    "ui_use_blunt_weapons_e_",  "ui_use_any_weapon_e_",  "ui_stand_ground_e_",
    "ui_hold_fire_e_",          "ui_fire_at_will_e_",    "ui_retreat_e_",
    "ui_use_melee_weapons_e_",  "ui_use_ranged_weapons_e_", "ui_fire_at_my_command_e_",
    "ui_all_fire_now_e_",       "ui_left_fire_now_e_",   "ui_middle_fire_now_e_",
    "ui_right_fire_now_e_",     "ui_form_1_row_e_",      "ui_form_2_row_e_",
    "ui_form_3_row_e_",         "ui_form_4_row_e_",      "ui_form_5_row_e_",
};

// A group out of range goes to the last, shared group instead of the nearest one: with five groups
// both -1 and 7 give 4.
int32_t clampedGroup(const Mission& m, int32_t group) {
  const int32_t count = m.groupCount();
  return group < 0 || group >= count ? count - 1 : group;
}

// Unlike a group, a division goes to the nearest valid index: -1 becomes 0 and 12 becomes 8.
int32_t clampedDivision(int32_t division) { return std::clamp(division, 0, Division::kCount - 1); }

// Fills the text's "%s" slots with the arguments in turn ("%%" is one '%');
// a slot beyond the arguments stays empty and any other '%' is kept, so a
// translated text can never read an argument that is not there.
std::string fillTextSlots(const char* text, std::initializer_list<const char*> args) {
  std::string out;
  auto next = args.begin();
  // Inserted arguments are not scanned again, so a '%' inside a name stays as it is. At a final
  // lone '%' the look-ahead reads the terminator and stays inside the string.
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      if (next != args.end()) out += *next++;
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

const char* languageText(const char* id) { return lookupLanguageString(EngineString(id)).c_str(); }

// Message 57 to the group's player when it is active and ready.
void tellDivisionLeader(const Group& g, int32_t division, int32_t leader) {
  const MissionPlayers* players = missionPlayers();
  // The callers have already changed the leader when they get here, so an early return drops the
  // notice and leaves the change in place.
  if (players == nullptr || g.playerNumber < 0 || g.playerNumber >= players->slotCount()) return;
  if (!players->isReady(g.playerNumber)) return;
  MissionMessageFields message;
  message.kind = kOrderDivisionAgentKind;
  message.audience = MissionAudience::kOneIfReady;
  message.slot = g.playerNumber;
  message.intCount = 2;
  message.ints[0] = division;
  message.ints[1] = leader;
  queueMissionMessage(message);
}

// The agents an order reaches: alive, AI-controlled, not the mission's
// player agent, in the group (clamped) and the division.
template <class F>
void forEachOrderMember(int32_t group, int32_t division, F&& f) {
  Mission& m = *gMission;
  for (int32_t i = m.agents.firstUsed(); i < m.agents.usedEnd(); m.agents.nextUsed(i)) {
    Agent& a = m.agent(i);
    if (!a.isAlive() || !a.isAiControlled() || i == m.playerAgentId) continue;
    // Both indices are compared as given, so callers must clamp them first; a raw -1 would not be
    // turned into the group or division it stands for elsewhere.
    if (a.groupIndex() != group || a.division() != division) continue;
    f(a);
  }
}

void resetWeaponChoice(Agent& a) {
  a.ai.chosenWeaponKind = -1;
  a.ai.rechooseWeapon = 1;
  a.ai.decisionPeriod = 0.0f;
}

// The constant works out at 10000 seconds, far beyond the 1 to 2 second periods that
// dispatchGroupOrder hands out.
void decideAtOnce(Agent& a) { a.ai.decisionTimer.resetWithElapsed(kLongAgoSeconds); }

NavFace* navFaceAt(const Mission& m, const Vector3& p) {
  // Without a scene the result is null, and callers store it directly in holdFace, so a hold
  // position can exist without a face.
  return m.sceneCollision != nullptr ? m.sceneCollision->findNavFace(p) : nullptr;
}

}  // namespace

const char* orderPhraseKey(int32_t code) {
  // The null for an unknown code makes buildOrderPhrase return an empty text, which in turn stops
  // the announcement.
  return code >= 0 && code <= kLastOrderCode ? kOrderPhraseKeys[code] : nullptr;
}

// --- Group ----------------------------------------------------------------

const PaddedVector3& Group::divisionHoldPosition(int32_t i) const {
  if (i < 0 || i >= Division::kCount) i = 0;
  return division(i).holdPosition;
}

void Group::setDivisionLeader(int32_t d, int32_t agent) {
  Division& div = division(d);
  if (div.leader == agent) return;
  div.leader = agent;
  // Clearing the post with -1 keeps lastLeader, so the division still records who led it before.
  // removeLeader has the same effect because it writes only the leader field.
  if (agent != -1) div.lastLeader = agent;
  tellDivisionLeader(*this, d, agent);
}

void Group::removeLeader(int32_t agent) {
  // Leaderless divisions hold -1 themselves, so without this test they would all match and each
  // would send a needless message.
  if (agent == -1) return;
  // Bounded by the vector's own size, since a group that has not been reset yet has no divisions
  // to index.
  for (int32_t d = 0; d < static_cast<int32_t>(divisions.size()); ++d) {
    if (division(d).leader != agent) continue;
    division(d).leader = -1;
    tellDivisionLeader(*this, d, -1);
  }
}

void Group::offerLeadership(int32_t agent) {
  for (int32_t d = 0; d < 3; ++d) {
    // Each division is compared on its own, so one agent can win several. Where it already leads,
    // setDivisionLeader returns without a message.
    if (gMission->compareAgentPriority(division(d).leader, agent)) setDivisionLeader(d, agent);
  }
}

void Group::setAgentLeadership(int32_t agent, int32_t d, bool keepOtherPosts) {
  if (d < 0) {
    removeLeader(agent);
    return;
  }
  if (d >= Division::kCount) {
    offerLeadership(agent);
    return;
  }
  // Removal comes before the comparison. If the agent already led this division it now competes
  // against -1, and if it loses the comparison its former posts are gone all the same.
  if (!keepOtherPosts) removeLeader(agent);
  if (gMission->compareAgentPriority(division(d).leader, agent)) setDivisionLeader(d, agent);
}

// --- The orders that reach the members --------------------------------------

void setDivisionFiringOrder(int32_t group, int32_t division, int32_t code) {
  Mission& m = *gMission;
  group = clampedGroup(m, group);
  division = clampedDivision(division);
  Division& d = m.groupAt(group).division(division);
  // The two modes keep their state in different fields: advanced formation uses fireFlag and
  // leaves firingOrder alone, the other mode does the reverse. divisionFiringOrder has to pick its
  // field by the same switch.
  if (bUseAdvancedFormation) {
    if (code == 0) {
      d.fireFlag = 1;
    } else if (code == 2) {
      d.fireFlag = 0;
    } else if (code == 1) {
      d.fireFlag = 0;
      // The random draw is made once per member, so the volley timers are spread instead of
      // running in step. A draw of 0.5 stamps an elapsed time of -0.2, a draw of 0.1 stamps 0.2.
      forEachOrderMember(group, division,
                         [](Agent& a) { a.ai.volleyTimer.resetWithElapsed(0.3f - orderUniformRandom()); });
    }
    return;
  }
  d.firingOrder = code;
  // Members already suited to the order only have their decision brought forward, while the rest
  // choose a weapon again. For code 1 that means being in a ranged state; for code 0 it means
  // being outside one with a usable weapon for argument 2. Any other code makes every reached
  // member choose again.
  forEachOrderMember(group, division, [code](Agent& a) {
    const bool ranged = a.ai.state == AgentAi::kRanged || a.ai.state == AgentAi::kRangedSecond;
    if (code == 1) {
      if (ranged) {
        decideAtOnce(a);
      } else {
        resetWeaponChoice(a);
      }
    } else if (code == 0) {
      if (!ranged && a.hasUsableWeapon(2)) {
        decideAtOnce(a);
      } else {
        resetWeaponChoice(a);
      }
    } else {
      resetWeaponChoice(a);
    }
  });
}

void setDivisionWeaponUsageOrder(int32_t group, int32_t division, int32_t code) {
  Mission& m = *gMission;
  group = clampedGroup(m, group);
  division = clampedDivision(division);
  // Stored without a range check; divisionWeaponUsageOrder reports a value outside 0 to 3 as -1.
  m.groupAt(group).division(division).weaponUsageOrder = code;
  forEachOrderMember(group, division, resetWeaponChoice);
}

// --- Mission ----------------------------------------------------------------

Vector3 Mission::clampToSceneBounds(const Vector3& point) const {
  if (!hasSceneBounds) return point;
  constexpr float kInset = 15.0f;
  Vector3 p = point;
  // With bounds 0 to 100, an x of 200 becomes 85 and an x of 3 becomes 15. The outer max wins when
  // the area is narrower than 30: bounds 0 to 20 give 15. Height is left as it came.
  p.x = std::max(innerBounds.minX + kInset, std::min(p.x, innerBounds.maxX - kInset));
  p.y = std::max(innerBounds.minY + kInset, std::min(p.y, innerBounds.maxY - kInset));
  return p;
}

void Mission::dispatchGroupOrder(int32_t group, int32_t division, int32_t code) {
  if (code < 0 || code > kLastOrderCode) fatalError("invalid order type %d", code);
  group = clampedGroup(*this, group);
  division = clampedDivision(division);
  Group& g = groupAt(group);
  Division& d = g.division(division);
  // Follows merge links, so a merged division takes its facing, and for an advance its starting
  // point, from the division it is merged into. The results are still written to d. Without a link
  // both names refer to the same record, so a target must be computed before holdAt writes.
  const Division& formation = g.division(g.formationDivision(division));
  // The face is a parameter because order 0 uses the leader's own face while the moves look one up
  // at the target. The offset is cleared since it belonged to the previous position.
  const auto holdAt = [&d, this](const Vector3& p, NavFace* face) {
    d.holdPosition = p;
    d.holdFace = face;
    d.holdOffset = Vector3{0.0f, 0.0f, 0.0f};
    d.movementOrder = kMoveHold;
    (void)this;
  };
  // The facing is not normalised here, so the step is 7 long only for a unit facing. The reset
  // facing (0, 0.001, 0) moves the position by just 0.007.
  const Vector3 step{formation.facing.x * kOrderStep, formation.facing.y * kOrderStep,
                     formation.facing.z * kOrderStep};
  switch (code) {
    case 0:
      if (isValidAgentId(d.leader)) {
        Agent& leader = agent(d.leader);
        NavFace* face = leader.updateNavFace();
        holdAt(clampToSceneBounds(leader.position), face);
      } else {
        // With no valid leader there is no new place to take, so the division holds at whatever
        // position it had before.
        d.movementOrder = kMoveHold;
      }
      break;
    case 1: d.movementOrder = kMoveFollow; break;
    case 2: d.movementOrder = kMoveCharge; break;
    case 3: d.ridingOrder = 1; break;
    case 4: d.ridingOrder = 2; break;
    case 5: {
      // A charging division ignores an advance, but the break leaves only the switch: the decision
      // timers below are still restarted.
      if (d.movementOrder == kMoveCharge) break;
      const PaddedVector3& from = formation.holdPosition;
      const Vector3 p = clampToSceneBounds(Vector3{from.x + step.x, from.y + step.y, from.z + step.z});
      // A target outside the scene bounds leaves position and movement order unchanged. Otherwise
      // the advance also turns the division to holding, even if it was following.
      if (isInsideSceneBounds(p)) holdAt(p, navFaceAt(*this, p));
      break;
    }
    case 6: {
      // A charging division first takes the anchor as its starting point, if that lies inside the
      // bounds. This must precede the step, which is subtracted from d's own hold position and not
      // from the formation's as in an advance. The anchor remains as hold position even when the
      // resulting target is rejected.
      if (d.movementOrder == kMoveCharge && isInsideSceneBounds(d.fallBackAnchor)) d.holdPosition = d.fallBackAnchor;
      const PaddedVector3& from = d.holdPosition;
      const Vector3 p = clampToSceneBounds(Vector3{from.x - step.x, from.y - step.y, from.z - step.z});
      if (isInsideSceneBounds(p)) holdAt(p, navFaceAt(*this, p));
      break;
    }
    case 7: addClampedCounter(d.spacing, -1); break;
    case 8: addClampedCounter(d.spacing, 1); break;
    case 9: setDivisionWeaponUsageOrder(group, division, 1); break;
    case 10: setDivisionWeaponUsageOrder(group, division, 0); break;
    case 11: d.movementOrder = kMoveStandGround; break;
    case 12: setDivisionFiringOrder(group, division, 1); break;
    case 13: setDivisionFiringOrder(group, division, 0); break;
    case 14: d.movementOrder = kMoveRetreat; break;
    case 15: setDivisionWeaponUsageOrder(group, division, 2); break;
    case 16: setDivisionWeaponUsageOrder(group, division, 3); break;
    case 17: setDivisionFiringOrder(group, division, 2); break;
    case 18:
    case 19:
    case 20:
    case 21:
      // Code 18 stamps timer 0 for all, and 20 stamps timer 2 for the middle. The firing order
      // that follows is the same one that code 12 gives.
      d.fireNowTimers[static_cast<size_t>(code - 18)].reset();
      setDivisionFiringOrder(group, division, 1);
      break;
    // The range check above lets only 22 to 26 arrive here, giving 1 to 5 rows; 24 gives 3. A new
    // order code needs its own case or it would be taken as a row count.
    default: d.rows = code - 21; break;
  }
  for (int32_t i = agents.firstUsed(); i < agents.usedEnd(); agents.nextUsed(i)) {
    Agent& a = agent(i);
    if (a.groupIndex() != group || a.division() != division) continue;
    // Runs after the switch, so these values replace the timer and period that firing and weapon
    // orders have just set on the same agents. The random part keeps the members from all deciding
    // at the same moment.
    a.ai.decisionTimer.reset();
    a.ai.decisionPeriod = 1.0f + orderUniformRandom();
  }
}

int32_t Mission::divisionFiringOrder(int32_t group, int32_t division) const {
  const Division& d = groupAt(clampedGroup(*this, group)).division(clampedDivision(division));
  // Firing codes 1 and 2 both clear the flag, so in this mode they read back alike as 1. In the
  // other mode code 2 reads back as -1.
  if (bUseAdvancedFormation) return d.fireFlag == 0 ? 1 : 0;
  return d.firingOrder == 0 || d.firingOrder == 1 ? d.firingOrder : -1;
}

int32_t Mission::divisionMovementOrder(int32_t group, int32_t division) const {
  const Division& d = groupAt(clampedGroup(*this, group)).division(clampedDivision(division));
  // Translates the stored state into the order code that produces it, so stand ground, stored as
  // 3, reads as 11.
  switch (d.movementOrder) {
    case kMoveCharge: return 2;
    case kMoveHold: return 0;
    case kMoveFollow: return 1;
    case kMoveStandGround: return 11;
    case kMoveRetreat: return 14;
    default: return -1;
  }
}

int32_t Mission::divisionRidingOrder(int32_t group, int32_t division) const {
  const int32_t v = groupAt(clampedGroup(*this, group)).division(clampedDivision(division)).ridingOrder;
  // Returns the stored state, not an order code: mounting reads as 1 although it is ordered with
  // 3.
  return v >= 0 && v <= 2 ? v : -1;
}

int32_t Mission::divisionWeaponUsageOrder(int32_t group, int32_t division) const {
  const int32_t v = groupAt(clampedGroup(*this, group)).division(clampedDivision(division)).weaponUsageOrder;
  return v >= 0 && v <= 3 ? v : -1;
}

void Mission::announceGroupOrder(int32_t group, int32_t division, int32_t agentId, int32_t code) {
  OrderAnnouncement a;
  a.agent = agentId;
  const MissionPlayers* players = missionPlayers();
  if (isValidAgentId(agentId)) {
    const int32_t player = agent(agentId).player;
    if (players != nullptr && player >= 0 && player < players->slotCount() && players->isActive(player)) {
      a.player = player;
    }
  }
  a.kind = OrderAnnouncement::kOrder;
  // The code must be the first entry, because buildOrderPhrase reads it there and
  // buildOrderAddressees starts after it.
  a.add(code);
  if (division < 0) {
    a.addLedDivisions(group, agentId);
  } else if (division >= Division::kCount) {
    a.add(OrderAnnouncement::kEveryone);
  } else {
    a.add(division);
  }
  announceOrder(a);
}

void Mission::orderHoldForLeader(int32_t agentId) {
  if (!isValidAgentId(agentId)) return;
  Agent& leader = agent(agentId);
  leader.regroupFollowers();
  const int32_t group = leader.groupIndex();
  for (int32_t d = 0; d < Division::kCount; ++d) {
    if (groupAt(group).division(d).leader == agentId) dispatchGroupOrder(group, d, 0);
  }
  // One announcement covers all the holds given above. If the agent leads none of divisions 0 to
  // 2, no addressee is added, the phrase stays empty and nothing is sent.
  announceGroupOrder(group, -1, agentId, 0);
}

void Agent::orderHoldAtPosition(const Vector3& point) {
  Mission& m = *gMission;
  const Vector3 p = m.clampToSceneBounds(point);
  NavFace* face = navFaceAt(m, p);
  // Must come before the loop: it makes the led divisions hold at the leader's own position, and
  // the loop then replaces that with the requested point. In the opposite order the point would be
  // lost.
  m.orderHoldForLeader(id);
  Group& g = groupEntry();
  for (int32_t d = 0; d < Division::kCount; ++d) {
    Division& div = g.division(d);
    if (div.leader != id) continue;
    div.holdPosition = p;
    div.holdFace = face;
    div.holdOffset = Vector3{0.0f, 0.0f, 0.0f};
  }
}

// --- Announcements ------------------------------------------------------------

void OrderAnnouncement::add(int32_t entry) {
  // Entries beyond the capacity are dropped silently, which keeps count within the array.
  if (count < kMaxEntries) entries[static_cast<size_t>(count++)] = entry;
}

void OrderAnnouncement::addLedDivisions(int32_t group, int32_t agentId) {
  const Mission& m = *gMission;
  const Group& g = m.groupAt(clampedGroup(m, group));
  const bool leads[3] = {g.division(0).leader == agentId, g.division(1).leader == agentId,
                         g.division(2).leader == agentId};
  // Leading all three is announced as everyone, without separate names; leading 0 and 2 adds just
  // those two entries.
  if (leads[0] && leads[1] && leads[2]) {
    add(kEveryone);
    return;
  }
  for (int32_t d = 0; d < 3; ++d) {
    if (leads[d]) add(d);
  }
}

EngineString buildOrderAddressees(const OrderAnnouncement& a) {
  const int32_t first = a.kind == OrderAnnouncement::kOrder ? 1 : 0;
  const int32_t count = std::min(a.count, OrderAnnouncement::kMaxEntries);
  std::string text;
  for (int32_t i = first; i < count; ++i) {
    const int32_t entry = a.entries[static_cast<size_t>(i)];
    std::string name;
    if (entry < 0) {
      name = languageText("ui_everyone");
    } else if (entry < Division::kCount) {
      name = gGame != nullptr ? gGame->partyGroupNames[static_cast<size_t>(entry)].c_str() : "";
    } else {
      name = languageText("ui_everyone_around_me");
    }
    if (i == first) {
      text = name;
    } else {
      // The list grows from the left. For A, B and C the text starts as A, the comma text joins B,
      // and the last pass puts that result and C into the closing text.
      const char* joiner = languageText(i == count - 1 ? "ui_str_and_str" : "ui_str_comma_str");
      text = fillTextSlots(joiner, {text.c_str(), name.c_str()});
    }
  }
  return EngineString(text.c_str());
}

EngineString buildOrderPhrase(const OrderAnnouncement& a) {
  const char* key = nullptr;
  if (a.kind == OrderAnnouncement::kOrder) {
    key = a.count > 0 ? orderPhraseKey(a.entries[0]) : nullptr;
  } else if (a.kind == OrderAnnouncement::kCallForAttention) {
    key = "ui_str_hear_me";
  }
  if (key == nullptr) return EngineString();
  const EngineString addressees = buildOrderAddressees(a);
  // A phrase without addressees is dropped whole, and announceOrder takes the empty text as a sign
  // to send nothing.
  if (addressees.c_str()[0] == '\0') return EngineString();
  const std::string phrase = fillTextSlots(languageText(key), {addressees.c_str()});
  const MissionPlayers* players = missionPlayers();
  EngineString name;
  if (players != nullptr && a.player >= 0 && a.player < players->slotCount()) name = players->displayName(a.player, false);
  return EngineString(fillTextSlots("[%s]: %s", {name.c_str(), phrase.c_str()}).c_str());
}

void announceOrder(const OrderAnnouncement& a) {
  const EngineString phrase = buildOrderPhrase(a);
  // The phrase serves only as a test here; the message carries the numbers, not the text. Player 0
  // is left out along with negative ones.
  if (phrase.c_str()[0] == '\0' || a.player < 1) return;
  const MissionPlayers* players = missionPlayers();
  if (players == nullptr || a.player >= players->slotCount() || !players->isReady(a.player)) return;
  MissionMessageFields message;
  message.kind = kOrderAnnouncedKind;
  message.audience = MissionAudience::kOneIfReady;
  message.slot = a.player;
  // Three leading values precede the entries. Player 4 ordering division 2 to hold sends 4, the
  // kind, 2, 0, 2, so intCount is 5.
  message.intCount = 3 + a.count;
  message.ints[0] = a.player;
  message.ints[1] = a.kind;
  message.ints[2] = a.count;
  for (int32_t i = 0; i < a.count; ++i) message.ints[static_cast<size_t>(3 + i)] = a.entries[static_cast<size_t>(i)];
  queueMissionMessage(message);
}
