// What an AI party decides to do about the parties it sees: attack one, flee
// from one, or go back to its default behaviour. Also the strengths the
// decisions compare and the helpers shared by the movement files.
#include <algorithm>
#include <cmath>

#include "base/random.h"
#include "campaign/campaign_map.h"
#include "campaign/game.h"
#include "campaign/map_mesh.h"
#include "campaign/party_movement.h"
#include "module/faction.h"
#include "module/troop.h"
#include "script/hook_scripts.h"
#include "script/registers.h"
#include "settings/config.h"

namespace {

// A/E with no enemy in sight: a large finite ratio, so no score is NaN or
// infinite.
constexpr float kNoEnemyRatio = 1000.0f;
constexpr uint64_t kUnseenFlags = party_flag::kDisabled | party_flag::kInactive | party_flag::kUnseen;

// Step 6 of decideBehaviour() asks this of a default attack target: it must exist, stand on its
// own with no host, carry none of the flags above and not have arrived.
bool fitTarget(const Game& g, int32_t id) {
  const Party* p = g.party(id);
  return p != nullptr && p->host < 0 && (p->flags & kUnseenFlags) == 0 && p->behaviour != party_behaviour::kArrived;
}

struct DecisionCandidate {
  int32_t id = -1;
  const Party* party = nullptr;
  float rel = 0.0f;
  float strength = 0.0f;
  float opponentStrength = 0.0f;
  bool engageable = true;
  bool inEvent = false;
  int32_t eventAttacker = -1;
  int32_t eventDefender = -1;
};

}  // namespace

// A face outside the mesh, or no mesh at all, gives kind 0. The built index is preferred and the
// mesh's own record is the fallback, so the answer does not depend on the index being ready.
int32_t faceKind(int32_t face) {
  if (gCampaignMap.mesh == nullptr || face < 0 || face >= static_cast<int32_t>(gCampaignMap.mesh->faces.size())) return 0;
  const MapFaceIndex& index = gCampaignMap.faceIndex;
  if (gCampaignMap.faceIndexBuilt() && face < static_cast<int32_t>(index.faces.size())) {
    return index.faces[static_cast<size_t>(face)].kind;
  }
  return gCampaignMap.mesh->faces[static_cast<size_t>(face)].kind;
}

bool kindSuitsParty(const Party& p, int32_t kind) {
  if (p.isShip()) return isWaterKind(kind) || kind == kConnectorFaceKind;
  return isPassableLand(kind);
}

float distance2(const Party& a, const Party& b) {
  const float dx = a.position[0] - b.position[0];
  const float dy = a.position[1] - b.position[1];
  return std::sqrt(dx * dx + dy * dy);
}

float distance3(const Party& a, const Party& b) {
  const float dx = a.position[0] - b.position[0];
  const float dy = a.position[1] - b.position[1];
  const float dz = a.position[2] - b.position[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Counterclockwise for a positive angle in radians: (1, 0) turned by a quarter turn becomes (0,
// 1).
Vector2 rotated(Vector2 v, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// The register is set to 100 first, so a script that leaves it alone gives 1.0; a result of 150
// gives 1.5.
float hookSpeedMultiplier(int32_t partyId) {
  gTriggerResult = 100;
  runHookScript(kHookPartySpeedMultiplier, partyId, 0);
  return static_cast<float>(gTriggerResult) / 100.0f;
}

MapEvent* landingEvent(int32_t slot) {
  if (gGame == nullptr || slot < 0 || slot >= gGame->mapEvents.slotCount()) return nullptr;
  MapEvent& e = gGame->mapEvents.recordAt(slot);
  if (e.state != PooledRecord::kUsed || e.eventState != MapEvent::kShipLanding) return nullptr;
  return &e;
}

// The masked bits count eighths: 8 gives 1.0 and 12 gives 1.5. Zero bits read as 1.0, which also
// keeps decideBehaviour()'s 1 / confidence finite.
float Party::confidence() const {
  const uint32_t bits = aiTraits & party_trait::kConfidenceMask;
  return bits == 0 ? 1.0f : static_cast<float>(bits) * 0.125f;
}

float Party::plunders() const { return (aiTraits & party_trait::kPlunders) != 0 ? 1.0f : 0.0f; }

int32_t Party::aggressiveness() const {
  return static_cast<int32_t>((aiTraits >> party_trait::kAggressivenessShift) & party_trait::kAggressivenessMask);
}

namespace {

// Adds the strength of the party's own stacks to `strength`, stack by stack.
void addStackStrength(const Game& g, const Party& p, float& strength) {
  for (int32_t i = 0; i < p.stackCount; ++i) {
    const PartyStack& s = p.stack(i);
    if (s.isPrisoner() || s.troop < 0 || s.troop >= g.numTroops()) continue;
    const Troop& t = g.troops[static_cast<size_t>(s.troop)];
    // A level 8 troop weighs 20 * 20 * 0.01 = 4, so ten of them with three wounded add 28. A hero
    // counts once or, when wounded, not at all.
    const float weight = static_cast<float>((t.level + 12) * (t.level + 12)) * 0.01f;
    if (t.isHero()) {
      if (!g.isTroopWounded(s.troop)) strength += weight;
    } else {
      strength += static_cast<float>(s.count - s.wounded) * weight;
    }
  }
}

}  // namespace

float Game::partyStrength(int32_t id) const { return partyStrength(id, party(id)); }

float Game::partyStrength(int32_t id, const Party* p) const {
  if (p == nullptr) return 0.0f;
  // With nothing attached the party's own stacks are the whole answer, which saves collecting the
  // group.
  if (p->attached.empty()) {
    float strength = 0.0f;
    addStackStrength(*this, *p, strength);
    return strength;
  }
  int32_t group[128];
  const int32_t n = collectPartyGroup(id, group, 128);
  float strength = 0.0f;
  for (int32_t k = 0; k < n; ++k) {
    if (const Party* member = party(group[k])) addStackStrength(*this, *member, strength);
  }
  return strength;
}

// Weighs each visible party twice, once as prey and once as a threat, and keeps the single best
// score. A score over a slightly random threshold sets behaviour and object; otherwise the party
// returns to its defaults. Each path that changes the behaviour ends in updateMoveGoal(), after
// the fields it depends on are set.
void Party::decideBehaviour() {
  using namespace party_behaviour;
  Game* g = gGame;
  // The stacks, which the spotting skill and the strength read, lie in a
  // line of the record past those the frame reads: asked for together with
  // the line of the test below.
  __builtin_prefetch(&stackCount, 0, 3);
  if (g == nullptr || behaviour == kInEncounter || behaviour == kArrived || inMapEvent() || isStatic()) return;
  // 1
  int32_t visible[kMaxVisibleParties];
  int32_t visibleSlots[kMaxVisibleParties];
  int32_t n = collectVisibleParties(visible, visibleSlots);
  speedMultiplier = hookSpeedMultiplier(id);
  // No hook runs from here to the choice: the records found below hold
  // until then.
  const Party* self = g->party(id);
  const float s0 = g->partyStrength(id, self);
  // 2
  DecisionCandidate c[kMaxVisibleParties];
  // The party counts among its own allies; the 0.1 keeps the sum above zero even for a party with
  // no fit troops.
  float allies = s0 + 0.1f;
  float enemies = 0.0f;
  const Faction* ownFaction = g->faction(faction);
  // A party the speed hook removed is no longer there to be weighed: it
  // drops out of the parties seen.
  int32_t kept = 0;
  for (int32_t k = 0; k < n; ++k) {
    DecisionCandidate& dc = c[kept];
    dc.id = visible[k];
    dc.party = sightCandidateParty(*g, visibleSlots[k], dc.id);
    if (dc.party == nullptr) continue;
    ++kept;
    // The strengths below read each party's stacks, which lie apart from
    // its record: asked for all together first, so that the reads overlap.
    if (!dc.party->stacks.empty()) __builtin_prefetch(dc.party->stacks.data(), 0, 3);
  }
  n = kept;
  for (int32_t k = 0; k < n; ++k) {
    DecisionCandidate& dc = c[k];
    const Party& p = *dc.party;
    dc.rel = g->partyRelation(id, self, dc.id, dc.party);
    dc.strength = g->partyStrength(dc.id, dc.party);
    if (p.inMapEvent() && p.mapEvent < g->mapEvents.slotCount() &&
        g->mapEvents.recordAt(p.mapEvent).state == PooledRecord::kUsed) {
      const MapEvent& e = g->mapEvents.recordAt(p.mapEvent);
      dc.inEvent = true;
      dc.eventAttacker = e.attackerId;
      dc.eventDefender = e.defenderId;
      // The other side of the candidate's battle, whichever side the candidate is on.
      const int32_t opponent = e.attackerId == dc.id ? e.defenderId : e.attackerId;
      if (const Party* o = g->party(opponent)) {
        dc.opponentStrength = g->partyStrength(opponent, o);
        float factionRelation = 0.0f;
        if (ownFaction != nullptr && o->faction >= 0 && static_cast<size_t>(o->faction) < ownFaction->relations.size()) {
          factionRelation = ownFaction->relations[static_cast<size_t>(o->faction)];
        }
        // A candidate fighting someone our faction is hostile to is left alone: step 4 zeroes its
        // attack score. An unknown faction counts as relation 0, which still allows the attack.
        dc.engageable = factionRelation >= 0.0f;
      }
    } else {
      dc.inEvent = p.inMapEvent();
    }
    // Parties already in a battle weigh a tenth less in the local balance, on either side.
    const float share = dc.inEvent ? 0.9f : 1.0f;
    if (dc.rel > 0.01f) allies += dc.strength * share;
    if (dc.rel < -0.01f) enemies += dc.strength * share;
  }
  // 3
  const float ratio = (enemies > 0.0f ? allies / enemies : kNoEnemyRatio) * 0.8f;
  // 4
  const float own = speedMultiplier * baseSpeed;
  const float conf = confidence();
  const float aggr = static_cast<float>(aggressiveness());
  float bestScore = 0.0f;
  int32_t bestIndex = -1;
  int32_t bestChoice = kHold;
  for (int32_t k = 0; k < n; ++k) {
    const DecisionCandidate& dc = c[k];
    const Party& p = *dc.party;
    float score = 0.0f;
    int32_t choice = kHold;
    const float q = s0 / std::max(dc.strength, 1.0f);
    // Blends the duel (q) with the local balance (ratio). Equal strengths with a ratio of 0.8 and
    // confidence 1 give 1 * (0.2 + 0.8) * 1.05 = 1.05, just enough to pass the attack test below.
    float adv = std::pow(q, 0.25f) * (0.2f * q + ratio) * conf * 1.05f;
    adv = std::clamp(adv, 0.2f, 5.0f);
    // Applied after the clamp, so for a candidate in battle adv may leave the range 0.2 to 5.
    if (dc.inEvent) adv *= engagedFactor;
    const float d = distance2(*this, p);
    // Nearness factor: 1 at distance 3, 2 at 0.75 or closer, and 0.6 from about 8.3 outwards.
    // Distance 0 is handled apart to avoid the division.
    const float cd = d > 0.0f ? std::clamp(std::sqrt(3.0f / d), 0.6f, 2.0f) : 2.0f;
    const float v = std::clamp(own / ((p.baseSpeed + 0.01f) * p.speedMultiplier), 0.5f, 1.1f);
    // The minus sign turns a hostile (negative) relation into a positive score; a friendly one
    // gives zero or less and never beats the starting score of 0.
    float attack = cd * adv * dc.rel * v * (-0.125f * aggr);
    if (dc.rel < 0.0f) attack = std::max(attack, plunders() * v * cd * adv * p.attraction);
    // A target already outmatched more than three to one is worth less: strength 10 against 40
    // halves the score.
    if (dc.opponentStrength > 3.0f * dc.strength) attack = dc.strength / dc.opponentStrength * 2.0f * attack;
    if (aggression < 0.51f && !dc.inEvent) attack *= 0.1f;
    if ((p.flags & party_flag::kSpared) != 0 && (flags & party_flag::kSparing) != 0) attack = 0.0f;
    // The bar rises as confidence falls: at 1.0 adv must reach 1, at 0.5 it must reach 2.
    if (1.0f / conf > adv || !dc.engageable) {
      attack = 0.0f;
    } else if ((p.isPlayerControlled() || p.treatAsPlayer != 0) && p.ignorePlayerTimer.elapsedSeconds() < 0.0f) {
      attack = 0.0f;
    }
    if (p.speedMultiplier * p.baseSpeed > own + 0.05f && attack > 0.01f && !dc.inEvent && d > 0.0f) {
      const float ux = (p.position[0] - position[0]) / d;
      const float uy = (p.position[1] - position[1]) / d;
      // (-sin, cos) is the target's forward direction. A dot product over 0.8 means it heads
      // within about 37 degrees of straight away from us, and being faster it would hardly be
      // caught.
      if (-std::sin(p.heading) * ux + std::cos(p.heading) * uy > 0.8f) attack *= 0.1f;
    }
    // Set when the default object is a side of the battle or attached to one; the attack score
    // then skips the scaling by aggression.
    bool guardsDefault = false;
    if (dc.inEvent) {
      for (int32_t side : {dc.eventAttacker, dc.eventDefender}) {
        const Party* sp = g->party(side);
        if (side == defaultObject ||
            (sp != nullptr && std::find(sp->attached.begin(), sp->attached.end(), defaultObject) != sp->attached.end())) {
          guardsDefault = true;
        }
      }
    }
    if (!guardsDefault) {
      // With aggression 0.5 the factors are 0.5, about 0.71 and about 0.84 as adv falls through
      // the bands; a cautious party's score at 1.8 or less stays as it is.
      if (cautious == 0 || adv > 4.8f) {
        attack *= aggression;
      } else if (adv > 3.6f) {
        attack *= std::sqrt(aggression);
      } else if (adv > 1.8f) {
        attack *= std::pow(aggression, 0.25f);
      }
    }
    if (attack > score && s0 > 0.0f) {
      choice = kAttack;
      score = attack;
    }
    float flee = 0.0f;
    if (dc.rel < -0.01f && adv < 1.0f && p.aggressiveness() > 0 && !p.isStatic() && !dc.inEvent && p.host < 0) {
      // Grows quickly as adv drops: adv 0.5, relation -0.5 and cd 1 give 4 * 1.5 - 1 = 5. Near adv
      // 1 it can fall below zero, and then it loses to any score.
      flee = (1.0f / (adv * adv)) * (1.0f - dc.rel) * cd - 1.0f;
    }
    if (cautious == 0) flee *= aggression;
    if (flee > score && s0 > 0.0f) {
      choice = kFlee;
      score = flee;
    }
    // 5: the first candidate with the highest score.
    if (bestIndex < 0 || score > bestScore) {
      bestIndex = k;
      bestScore = score;
      bestChoice = choice;
    }
  }
  // The threshold lies between 0.15 and 0.2. The random number is drawn only when some party is
  // seen, and before the flag is tested, so reordering these conditions changes the sequence of
  // draws.
  if (n > 0 && bestScore >= 0.15f + 0.05f * randomUnitFloat() && (flags & party_flag::kIgnoresOthers) == 0) {
    behaviour = bestChoice;
    object = c[bestIndex].id;
    updateMoveGoal();
    return;
  }
  // 6
  if (defaultBehaviour == kAttack && !fitTarget(*g, defaultObject)) {
    // The default target is gone, so the best choice is taken even below the threshold, and it may
    // be kHold. With nobody in sight the party wanders around where it stands.
    if (n > 0) {
      behaviour = bestChoice;
      object = c[bestIndex].id;
    } else {
      behaviour = kWanderAroundPoint;
      targetPosition = position2();
    }
    updateMoveGoal();
    return;
  }
  // 7
  behaviour = defaultBehaviour;
  object = defaultObject;
  targetPosition = defaultTargetPosition;
  // One decision in four turns wandering into a pause; the default itself is not changed.
  if ((behaviour == kWanderAroundPoint || behaviour == kWanderAroundParty) && randomUnitFloat() < 0.25f) behaviour = kHold;
  updateMoveGoal();
}
