// A party's frame on the campaign map: the timed AI passes, the step toward
// its move target at its speed, the faces it may stand on, contact with the
// party it attacks, approaches or the landing it boards, its tracks and its
// map object. Also the speed its troops give it.
#include <algorithm>
#include <cmath>

#include "base/random.h"
#include "base/vector.h"
#include "campaign/campaign_map.h"
#include "campaign/campaign_messages.h"
#include "campaign/game.h"
#include "campaign/map_mesh.h"
#include "campaign/party_movement.h"
#include "module/item_kind.h"
#include "module/troop.h"
#include "scene/scene_object.h"
#include "script/hook_scripts.h"
#include "script/registers.h"
#include "script/text_registers.h"
#include "settings/config.h"

namespace {

constexpr float kTickPi = 3.14159265f;
constexpr float kTickTwoPi = 2.0f * kTickPi;
constexpr float kShipSpeed = 15.0f;
constexpr float kRoughTerrainFactor = 0.7f;
constexpr float kNightFactor = 0.6f;
constexpr float kPathInterval = 0.05f;
constexpr float kLandingInterval = 0.05f;
constexpr float kFollowGap = 1.2f;
constexpr float kEscortSpeedRange = 1.6f;
// The network mode of a client, which moves nothing itself.
constexpr int32_t kNetworkClient = 4;
constexpr int32_t kNetworkServer = 5;
constexpr uint8_t kGoodsItemType = 11;
constexpr uint8_t kHorseItemType = 1;
constexpr int32_t kPathFindingSkill = 14;
constexpr float kNoSlowest = 100000.0f;

float wrapAngle(float a) {
  a = std::fmod(a, kTickTwoPi);
  if (a < 0.0f) a += kTickTwoPi;
  return a;
}

void hideEntity(Party& p) {
  if (p.mapEntity != nullptr) p.mapEntity->visible = 0;
}

}  // namespace

bool Party::isPlayerControlled() const {
  return controlMode != 1 || (gGame != nullptr && id == gGame->mainPartyId);
}

float Party::speed() const {
  if (isShip()) return speedMultiplier * kShipSpeed;
  float v = speedMultiplier * baseSpeed;
  if (isRoughTerrain(terrain)) v *= kRoughTerrainFactor;
  if (gGame != nullptr && !gGame->isDay()) v *= kNightFactor;
  return v;
}

float Party::computeBaseSpeed() const {
  if (gGame == nullptr) return 0.0f;
  // The troops of the party's whole group count as one band.
  int32_t group[128];
  const int32_t n = gGame->collectPartyGroup(id, group, 128);
  float weight = static_cast<float>((flags >> party_flag::kCargoShift) & party_flag::kCargoMask) * 50.0f;
  // Full stacks may hold the largest 32-bit count each: the counts sum in
  // 64 bits.
  int64_t horses = 0, members = 0, prisoners = 0, total = 0;
  float sum = 0.0f;
  float slowest = kNoSlowest;
  std::vector<int32_t> heroesSeen;
  for (int32_t k = 0; k < n; ++k) {
    const Party* p = gGame->party(group[k]);
    if (p == nullptr) continue;
    for (int32_t i = 0; i < p->stackCount; ++i) {
      const PartyStack& s = p->stack(i);
      const Troop* t = gGame->troop(s.troop);
      if (t == nullptr || s.count <= 0) continue;
      const float ts = t->mapSpeed();
      (s.isPrisoner() ? prisoners : members) += s.count;
      total += s.count;
      sum += static_cast<float>(s.count) * ts;
      slowest = std::min(slowest, ts);
      if (!t->isHero() || std::find(heroesSeen.begin(), heroesSeen.end(), s.troop) != heroesSeen.end()) continue;
      heroesSeen.push_back(s.troop);
      for (const ItemSlot& item : t->inventory) {
        const ItemKind* kind = item.isValid() ? item.kindRecord() : nullptr;
        if (kind == nullptr) continue;
        if (kind->type() == kGoodsItemType) weight += kind->weight;
        if (kind->type() == kHorseItemType) ++horses;
      }
    }
  }
  if (slowest > 10000.0f) slowest = 0.0f;
  if (sum == 0.0f || total == 0) return 0.0f;
  const float pathFinding = static_cast<float>(bestSkillLevel(kPathFindingSkill));
  const float crowd = static_cast<float>(members + horses / 2 + prisoners / 2 + 16);
  return (sum / static_cast<float>(total) * 0.8f + slowest * 0.2f) *
         (1.0f / (1.0f + 0.007f * weight / static_cast<float>(total + 3 + 4 * horses))) * (1.0f + 0.03f * pathFinding) *
         2.6f * (1.0f + 0.05f * (morale - 0.5f)) / std::log(crowd);
}

void Party::tick(float dt) {
  if (gGame != nullptr) tick(dt, gGame->parties.indexOf(id));
}

void Party::tick(float dt, int32_t slot) {
  Game* g = gGame;
  if (g == nullptr) return;
  using namespace party_behaviour;
  if (isDisabled() || (id == g->mainPartyId && g->restsHidden()) || host >= 0) {
    hideEntity(*this);
    return;
  }
  // What the frame reads after the AI passes is asked for before them, while
  // their work hides the misses: the walk line of the party's face and the
  // path's next step (the path walk), and the first three lines of the
  // party it attacks, approaches or follows (the walk's follow test and the
  // contact). The passes may change the path or the target; a line asked
  // for in vain costs a read.
  if (pathValid != 0 && currentFace >= 0) {
    if (const MapMesh* mesh = gCampaignMap.mesh.get();
        mesh != nullptr && static_cast<size_t>(currentFace) < mesh->walkFaces.size()) {
      __builtin_prefetch(&mesh->walkFaces[static_cast<size_t>(currentFace)]);
    }
    if (pathCursor + 1 < pathLength) __builtin_prefetch(&pathSteps[static_cast<size_t>(pathCursor + 1)]);
  }
  {
    const int32_t other = behaviour == kAttack || behaviour == kGoTo ? object
                          : goalKind == party_goal::kFollow          ? goalParty
                                                                     : -1;
    if (other >= 0 && other < g->parties.nextNewId()) {
      if (const int32_t at = g->parties.indexOf(other); at >= 0) {
        const char* line = reinterpret_cast<const char*>(&g->parties.recordAt(at));
        __builtin_prefetch(line);
        __builtin_prefetch(line + 64);
        __builtin_prefetch(line + 128);
      }
    }
  }
  // 2: the timed AI passes.
  if (gNetworkMode != kNetworkClient && !isStatic()) {
    if (!isPlayerControlled() && decisionTimer.elapsedSeconds() >= decisionInterval) {
      pathTried = 0;
      decideBehaviour();
      decisionTimer.reset();
      decisionInterval = 0.25f + 0.15f * randomUnitFloat();
      if (behaviour == kFleeOften) decisionInterval *= 0.1f;
      steerInterval = 0.0f;
    }
    if (steerTimer.elapsedSeconds() > steerInterval) {
      steer();
      pathTimer.resetWithElapsed(0.1f);
      steerTimer.reset();
      steerInterval = 0.1f + 0.1f * randomUnitFloat();
    }
    if (isPlayerControlled() || pathTimer.elapsedSeconds() > kPathInterval) {
      updatePath();
      pathTimer.reset();
    }
    if (pathValid == 0 && goalKind == party_goal::kFollow) {
      if (const Party* followed = g->party(goalParty)) moveTarget = followed->position2();
    }
  }
  // 3
  if (behaviour == kArrived) {
    hideEntity(*this);
    return;
  }
  if (mapEntity != nullptr) mapEntity->visible = 1;
  // 4
  if (changed != 0) {
    baseSpeed = computeBaseSpeed();
    speedMultiplier = hookSpeedMultiplier(id);
    changed = 0;
  }
  // 5
  float v = speed();
  if (behaviour == kEscort && isPlayerControlled()) {
    if (const Party* escorted = g->party(object); escorted != nullptr && distance3(*this, *escorted) < kEscortSpeedRange) {
      v = std::min(v, escorted->speed());
    }
  }
  // 6
  const Vector2 to{moveTarget.x - position[0], moveTarget.y - position[1]};
  const float d = std::sqrt(to.x * to.x + to.y * to.y);
  const Vector2 dir = d > 0.0f ? Vector2{to.x / d, to.y / d} : Vector2{0.0f, 1.0f};
  float step = v * dt;
  float remaining = d;
  if (pathValid == 0 && goalKind == party_goal::kFollow) {
    remaining = d - radius * kFollowGap;
    if (step > remaining) step = std::max(remaining, 0.0f);
  } else {
    step = std::min(step, d);
  }
  // 7
  if (remaining > 0.0f) {
    moveDirection = dir;
    Vector2 n{dir.x - 0.1f, dir.y};
    n.normalize();
    const float a = wrapAngle(std::atan2(-n.x, n.y));
    heading = wrapAngle(heading);
    float diff = a - heading;
    if (diff > kTickPi) {
      diff -= kTickTwoPi;
    } else if (diff < -kTickPi) {
      diff += kTickTwoPi;
    }
    heading += std::min(50.0f * dt, 1.0f) * diff;
  }
  if (gNetworkMode != kNetworkClient) {
    // 8: the step onto the face under the new point. The face index's
    // record of the party's own face comes from its copy in the dense
    // table: a party that stays on its face reads nothing else of the map.
    // Without one (no index) the map's look-ups answer from the mesh.
    const Vector2 p{position[0] + moveDirection.x * step, position[1] + moveDirection.y * step};
    const MapFaceIndex::Face* here = g->partyFaces.record(slot, currentFace);
    // The hint is what `here` has just answered for: the look-up goes
    // straight to the point's cell.
    const int32_t face = here != nullptr && MapFaceIndex::holds(*here, p.x, p.y)
                             ? currentFace
                             : findMapFace(p, here != nullptr ? -1 : currentFace);
    if (face >= 0) {
      // The index record of a face (the copy for the party's own), or
      // nullptr without an index.
      auto recordOf = [&](int32_t f) -> const MapFaceIndex::Face* {
        if (here == nullptr || f == currentFace) return here;
        const LargePageVector<MapFaceIndex::Face>& faces = gCampaignMap.faceIndex.faces;
        return static_cast<size_t>(f) < faces.size() ? &faces[static_cast<size_t>(f)] : nullptr;
      };
      const MapFaceIndex::Face* onto = recordOf(face);
      const int32_t kind = onto != nullptr ? onto->kind : faceKind(face);
      bool refused = false;
      if (isShip()) {
        if (!isWaterKind(kind) && kind != kConnectorFaceKind && kind != kShallowsFaceKind && isPlayerControlled() &&
            g->landingTimer.elapsedSeconds() > kLandingInterval) {
          gPositionRegisters[0].o = Vector3{p.x, p.y, 0.0f};
          runHookScript(kHookDisembark, 0, 0);
          g->landingTimer.reset();
          stopMoving();
          // The script may have moved the party or changed the tables.
          here = g->partyFaces.record(slot, currentFace);
          onto = recordOf(face);
        }
      } else if (isWaterKind(kind)) {
        refused = true;
      }
      if (!refused && (onto != nullptr && here != nullptr ? MapFaceIndex::shareRegion(*onto, *here)
                                                          : mapFacesCompatible(face, currentFace))) {
        position[0] = p.x;
        position[1] = p.y;
        position[2] = onto != nullptr ? MapFaceIndex::heightAt(*onto, p.x, p.y) : mapFaceHeightAt(face, p.x, p.y);
        if (face != currentFace) {
          currentFace = face;
          // The new face's record has just been read: the copy is taken now.
          g->partyFaces.record(slot, face);
        }
        terrain = kind;
        notePartyStep(*this);
      } else if (pathTried == 0) {
        repathNeeded = 1;
      }
    }
    // 9: contact.
    if (behaviour == kAttack && dt > 0.0f) {
      Party* target = g->party(object);
      if (target != nullptr && !target->isDisabled() && target->behaviour != kArrived &&
          distance2(*this, *target) < radius + target->radius) {
        int32_t attacker = id;
        int32_t defender = object;
        if (isPlayerControlled() && !target->isStatic() && !target->inMapEvent() && target->behaviour == kAttack &&
            target->object == id) {
          std::swap(attacker, defender);
        }
        const int32_t other = object;
        g->startEncounter(attacker, defender);
        stopMoving();
        if (Party* o = g->party(other)) o->stopMoving();
      }
    } else if (behaviour == kBoardShip) {
      MapEvent* landing = landingEvent(object);
      if (landing != nullptr) {
        const float dx = landing->landingPosition.x - position[0];
        const float dy = landing->landingPosition.y - position[1];
        if (std::sqrt(dx * dx + dy * dy) < landing->entityScale + radius) {
          position[0] = landing->position.x;
          position[1] = landing->position.y;
          position[2] = landing->groundHeight;
          flags |= party_flag::kShip;
          currentFace = landing->face;
          notePartyStep(*this);
          landing->end();
          behaviour = kHold;
          stopMoving();
          if (gNetworkMode == kNetworkServer) {
            queuePartyMessage(*this, PartyMessage::kFlags, static_cast<int32_t>(static_cast<uint32_t>(flags)),
                              static_cast<int32_t>(flags >> 32));
          }
        }
      }
    } else if (behaviour == kGoTo) {
      if (const Party* target = g->party(object); target != nullptr && distance2(*this, *target) < radius + target->radius) {
        behaviour = kArrived;
        stopMoving();
      }
    }
    // 10: tracks.
    if (!isShip() && terrain != kConnectorFaceKind) {
      const float tx = position[0] - lastTrackPoint[0];
      const float ty = position[1] - lastTrackPoint[1];
      const float tz = position[2] - lastTrackPoint[2];
      if (std::sqrt(tx * tx + ty * ty + tz * tz) > trackSpacing) {
        const Vector3 mid{(position[0] + lastTrackPoint[0]) * 0.5f, (position[1] + lastTrackPoint[1]) * 0.5f,
                          (position[2] + lastTrackPoint[2]) * 0.5f};
        addPartyTrack(id, mid, std::atan2(-tx, ty));
        lastTrackPoint = position;
        trackSpacing = 0.5f + 1.4f * randomUnitFloat();
      }
    }
  }
  // 11: the map object's frame.
  if (mapEntity != nullptr) {
    Position frame = gIdentityFrame;
    const float c = std::cos(heading);
    const float s = std::sin(heading);
    frame.rot.s = Vector3{c, s, 0.0f};
    frame.rot.f = Vector3{-s, c, 0.0f};
    frame.o = Vector3{position[0], position[1], position[2]};
    mapEntity->frame = frame;
    mapEntity->changed = 1;
  }
}

void prefetchPartyPosition(const Game& g, int32_t slot) {
  if (slot < 0 || slot >= g.parties.slotCount()) return;
  __builtin_prefetch(&g.parties.recordAt(slot).position, 0, 3);
}

int32_t tickParties(Game& g, float gameHours) {
  int32_t leaving = -1;
  // The pass goes from each party to the next used slot after the one its
  // id maps to (IdPool::nextUsedId). While the party's record is still in
  // use under its id in the slot the pass found it in, that slot is where
  // its id maps to, and the walk goes on from it without looking the id up;
  // otherwise (a frame that removed the party or moved the pool) the pool
  // answers.
  int32_t id = g.parties.firstUsedId();
  int32_t slot = id < g.parties.nextNewId() ? g.parties.indexOf(id) : -1;
  while (id < g.parties.nextNewId()) {
    Party& p = g.parties.recordAt(slot);
    p.tick(gameHours, slot);
    if (p.behaviour == 8 && (p.flags & party_flag::kRemoveWhenIdle) != 0) leaving = id;
    if (slot < g.parties.slotCount()) {
      if (const Party& q = g.parties.recordAt(slot); q.state == PooledRecord::kUsed && q.id == id) {
        slot = g.parties.usedSlotFrom(slot + 1);
        id = slot < g.parties.slotCount() ? g.parties.recordAt(slot).id : g.parties.nextNewId();
        continue;
      }
    }
    g.parties.nextUsedId(id);
    slot = id < g.parties.nextNewId() ? g.parties.indexOf(id) : -1;
  }
  return leaving;
}
