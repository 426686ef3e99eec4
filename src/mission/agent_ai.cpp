// The AI of an agent: its choice of state and target, its movement target
// and path, its retreat, and the test seam's per-frame step that walks it.
#include <algorithm>
#include <cmath>

#include "base/random.h"
#include "campaign/troop_rules.h"
#include "mission/agent.h"
#include "mission/mission.h"
#include "module/action.h"
#include "module/item_kind.h"
#include "module/troop.h"
#include "scene/body_part.h"
#include "scene/collision.h"
#include "scene/scene_collision.h"
#include "scene/scene_object.h"
#include "settings/config.h"

namespace {

// Compared with a squared distance, so no root is needed: the limit is 300 units.
constexpr float kSightRangeSquared = 90000.0f;
constexpr float kRayLength = 400.0f;
// A cosine between the look and the direction to the other agent: -0.3 admits about 107 degrees to
// either side.
constexpr float kViewDotLimit = -0.3f;
// Nearer than this the view angle is not tested, so an agent close behind can still be seen.
constexpr float kNearSightDistance = 2.0f;
// The radius of the sight line tested against a body part in the way.
constexpr float kSightLineRadius = 0.01f;
constexpr int32_t kMoveTargetTries = 32;
constexpr int32_t kFormationTries = 8;
constexpr int32_t kPathSearchDepth = 1024;
constexpr float kRetreatSpeedFactor = 1.333f;
constexpr int32_t kHeadBone = 9;
// The nearest-enemies walk gives up for the full scan past this many cells
// per agent of the pool.
constexpr int32_t kGridWalkCellsPerAgent = 4;
// Skills read by the AI.
constexpr int32_t kRidingSkill = 24;
constexpr int32_t kHorseArcherySkill = 23;
constexpr int32_t kPowerDrawSkill = 33;
constexpr int32_t kPowerThrowSkill = 34;

// One state's bid in think(). The point and the agent travel with the score because the winner's
// are copied into the agent's target fields.
struct StateScore {
  float value = 0.0f;
  Vector3 point{0.0f, 0.0f, 0.0f};
  int32_t agent = -1;
};

// The candidates of the nearest-enemies walk, kept between calls.
std::vector<std::pair<float, int32_t>>& nearestScratch() {
  // One list serves all agents and keeps its capacity between calls. The caller must clear it
  // first, and two walks must not run at the same time.
  static std::vector<std::pair<float, int32_t>> scratch;
  return scratch;
}

bool isMeleeState(int32_t s) { return s == 4 || s == 7 || s == 8; }
bool isRangedState(int32_t s) { return s == 5 || s == 6; }
// Group 0 holds the states that are neither melee nor ranged. setAiState() compares groups to
// decide on a path reset and a weapon choice.
int32_t stateGroup(int32_t s) { return isMeleeState(s) ? 1 : (isRangedState(s) ? 2 : 0); }

// The base of a state's thinking period in seconds. setAiState() scales it by 0.75 to 1.25, so
// state 8 decides again after 1.5 to 2.5 seconds and state 4 after 6 to 10.
float decisionBase(int32_t s) {
  switch (s) {
    case 4: return 8.0f;
    case 5: case 6: case 11: case 13: case 14: return 10.0f;
    case 7: return 9.0f;
    case 8: return 2.0f;
    default: return 5.0f;
  }
}

float distance2D(const Vector3& a, const Vector3& b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

bool isRangedItemKind(int32_t kindId) {
  const ItemSlot slot(kindId);
  const ItemKind* kind = slot.isValid() ? slot.kindRecord() : nullptr;
  return kind != nullptr && kind->isRangedWeapon();
}

// The drop term of the line-of-fire test for a direction u at distance d.
float missileDrop(float d, float uz, float v) {
  const float v2 = v * v;
  float e = d * 5.1f / std::pow(v, 1.95f);
  float rise = uz / v2;
  // A level or downward direction counts a fifth as much as an upward one. It makes the term
  // negative or zero, and the clamp below stops the sum at 0.
  if (!(uz > 0.0f)) rise *= 0.2f;
  e += rise;
  return std::clamp(e, 0.0f, 1.0f);
}

// Where the segment from -> to crosses the edge p -> q in 2-D; when it
// does not, the point of the edge nearest to `to`.
Vector3 edgeCrossing(const Vector3& p, const Vector3& q, const Vector3& from, const Vector3& to) {
  const float ex = q.x - p.x;
  const float ey = q.y - p.y;
  const float dx = to.x - from.x;
  const float dy = to.y - from.y;
  const float denom = dx * ey - dy * ex;
  // The cross product is near zero when the lines are parallel, and dividing by it would give
  // useless values. Otherwise t runs along from -> to and u along p -> q. With the edge
  // (0,0)-(0,10) and the segment (-5,5)-(5,5) it is 100, and t and u are both 0.5: the crossing is
  // (0,5), its height taken from the edge.
  if (std::fabs(denom) > 1e-9f) {
    const float t = ((p.x - from.x) * ey - (p.y - from.y) * ex) / denom;
    const float u = ((p.x - from.x) * dy - (p.y - from.y) * dx) / denom;
    if (t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f) return Vector3{from.x + t * dx, from.y + t * dy, p.z + u * (q.z - p.z)};
  }
  const float len2 = ex * ex + ey * ey;
  float u = len2 > 0.0f ? ((to.x - p.x) * ex + (to.y - p.y) * ey) / len2 : 0.0f;
  // The fallback point stays 5 percent of the edge away from both corners. An edge without length
  // gives its own corner whatever u is.
  u = std::clamp(u, 0.05f, 0.95f);
  return Vector3{p.x + u * ex, p.y + u * ey, p.z + u * (q.z - p.z)};
}

// Reads the links of the first face alone. A null face counts as not adjacent, so in
// updateNavFace() stepping on or off the mesh asks for a new path.
bool navFacesAdjacent(const NavFace* a, const NavFace* b) {
  if (a == nullptr || b == nullptr) return false;
  for (int32_t k = 0; k < a->cornerCount; ++k) {
    if (a->neighbours[k] == b) return true;
  }
  return false;
}

// Goes from cheap to costly: the hint itself, a search near the hint, then the general search. An
// inactive hint is not returned by the first test but still serves as the start of the near
// search. The result can be null, and callers must allow for that.
NavFace* navFaceFor(const Vector3& point, NavFace* hint) {
  SceneCollision* scene = gMission->sceneCollision;
  if (hint != nullptr && hint->active != 0 && pointInNavFace(*hint, point)) return hint;
  if (scene == nullptr) return nullptr;
  NavFace* face = hint != nullptr ? scene->findNavFaceNear(point, hint) : nullptr;
  return face != nullptr ? face : scene->findNavFace(point);
}

}  // namespace

void Agent::startThinking() {
  // think() does not change the state of a retreating agent, so the state is set first to let the
  // decision take effect. It is also the old state that think() compares with when it resets the
  // elapsed time.
  ai.state = AgentAi::kMelee;
  think();
}

void Agent::setAiState(int32_t newState) {
  const int32_t old = ai.state;
  ai.state = newState;
  // With the path reset flag a change between the melee and the ranged
  // group drops the path: the next movement searches a new one.
  const int32_t oldGroup = stateGroup(old);
  const int32_t newGroup = stateGroup(newState);
  // Both groups must be nonzero: going from melee to a state of group 0 leaves the path alone
  // here.
  if (pathResetFlag != 0 && oldGroup != 0 && newGroup != 0 && oldGroup != newGroup) {
    ai.waypoints.clear();
    ai.pathValid = 0;
    ai.pathNeeded = 1;
  }
  // A pending request to choose again is cleared only once a choice is allowed, so until then it
  // waits for a later state change or decision.
  if (ai.weaponChoiceAllowed != 0 && (oldGroup != newGroup || ai.rechooseWeapon != 0)) {
    chooseWeapon();
    ai.rechooseWeapon = 0;
  }
  // The random factor spreads the decisions, so agents that enter a state together do not all
  // think again in the same frame.
  ai.decisionPeriod = (0.75f + 0.5f * randomUnitFloat()) * decisionBase(newState);
}

// Keeps a fixed array sorted by distance through insertion, in one pass over the pool. It is the
// reference for collectNearestEnemies(), which must give the same list.
void Agent::collectNearestEnemiesByScan() {
  ai.nearestCount = 0;
  const Mission& m = *gMission;
  for (int32_t other = m.agents.firstUsed(); other < m.agents.usedEnd(); m.agents.nextUsed(other)) {
    if (other == id) continue;
    const Agent& e = m.agent(other);
    if (!e.isAlive() || !e.isHuman() || m.agentRelation(id, other) != -1) continue;
    const Vector3 rel = e.position.subtract(position);
    const float d2 = rel.dot(rel);
    int32_t at = 0;
    while (at < ai.nearestCount && ai.nearest[static_cast<size_t>(at)].distanceSquared < d2) ++at;
    // The list is full and all its entries are nearer, so this enemy is dropped.
    if (at >= AgentAi::kMaxNearestEnemies) continue;
    // With 3 entries and an insertion at 1, entries 2 and 1 move to 3 and 2. In a full list the
    // last entry is overwritten and so falls out.
    const int32_t last = std::min(ai.nearestCount, AgentAi::kMaxNearestEnemies - 1);
    for (int32_t k = last; k > at; --k) ai.nearest[static_cast<size_t>(k)] = ai.nearest[static_cast<size_t>(k - 1)];
    NearestEnemy& entry = ai.nearest[static_cast<size_t>(at)];
    // Clears what the slot's former enemy left behind, such as its view dot.
    entry = NearestEnemy{};
    entry.agent = other;
    entry.distanceSquared = d2;
    entry.relative = rel;
    ai.nearestCount = std::min(ai.nearestCount + 1, AgentAi::kMaxNearestEnemies);
  }
}

void Agent::collectNearestEnemies() {
  // The grid walk visits rings of cells outward from the agent's own. Every
  // agent outside rings 0..k lies further than 1.5 k (each cell is at least
  // 1.5 wide), so once 16 enemies are nearer than that the list is certain.
  // The list equals the full scan's, whose insertion puts a later id before
  // an equally near earlier one. When the enemies are so far off that the
  // walk would cost more than a scan of the pool, the scan is taken instead.
  const Mission& m = *gMission;
  const AgentGrid& grid = m.agentGrid;
  std::vector<std::pair<float, int32_t>>& found = nearestScratch();
  found.clear();
  const int32_t cx = AgentGrid::axisCellUnwrapped(position.x);
  const int32_t cy = AgentGrid::axisCellUnwrapped(position.y);
  // Rings 0 to k hold (2k + 1) squared cells. With 100 ids the budget is 400: ring 9 brings the
  // count to 361, ring 10 to 441, and the scan takes over if the list is still uncertain.
  const int64_t budget = static_cast<int64_t>(kGridWalkCellsPerAgent) * std::max(1, m.agents.usedEnd());
  int64_t visited = 0;
  const auto visitCell = [&](int32_t x, int32_t y) {
    for (const AgentGridNode* node = grid.cellHead(x, y); node != nullptr; node = node->next) {
      const int32_t other = node->agent;
      if (other == id || !m.isValidAgentId(other)) continue;
      const Agent& e = m.agent(other);
      // The same conditions as in the full scan. A change to one must be made in the other, or the
      // two lists differ.
      if (!e.isAlive() || !e.isHuman() || m.agentRelation(id, other) != -1) continue;
      const Vector3 rel = e.position.subtract(position);
      found.emplace_back(rel.dot(rel), other);
    }
  };
  const auto nearer = [](const std::pair<float, int32_t>& a, const std::pair<float, int32_t>& b) {
    // The larger id goes first at equal distance, as the scan's insertion leaves it.
    return a.first < b.first || (a.first == b.first && a.second > b.second);
  };
  constexpr size_t kListSize = AgentAi::kMaxNearestEnemies;
  bool certain = false;
  for (int32_t k = 0; k <= AgentGrid::kCellsPerAxis / 2 && !certain; ++k) {
    if (k == 0) {
      visitCell(cx, cy);
      visited += 1;
    } else {
      for (int32_t x = cx - k; x <= cx + k; ++x) {
        visitCell(x, cy - k);
        visitCell(x, cy + k);
      }
      // The two rows above already covered the corners, so the columns leave them out. That makes
      // 8 k cells in the ring and visits no corner twice.
      for (int32_t y = cy - k + 1; y <= cy + k - 1; ++y) {
        visitCell(cx - k, y);
        visitCell(cx + k, y);
      }
      visited += 8 * k;
    }
    if (k == AgentGrid::kCellsPerAxis / 2) {
      certain = true;  // every cell has been visited
    } else if (found.size() >= kListSize) {
      // Puts the last enemy that fits the list at its sorted place without sorting the rest. The
      // order is not final, since later rings may still add candidates.
      std::nth_element(found.begin(), found.begin() + (kListSize - 1), found.end(), nearer);
      const float bound = AgentGrid::kCellSide * static_cast<float>(k);
      // Cells not yet visited are at least this bound away on the ground, and height can only add
      // to the distance. Both sides are squared, so no root is needed.
      certain = found[kListSize - 1].first < bound * bound;
    }
    // Tested after the certainty check, so a finished walk is never thrown away. The scan starts
    // its own count at 0, and the partial candidates are simply dropped.
    if (!certain && visited > budget) {
      collectNearestEnemiesByScan();
      return;
    }
  }
  // Agents 384 units apart share a cell: a wrapped ring can meet one twice.
  std::sort(found.begin(), found.end(), nearer);
  found.erase(std::unique(found.begin(), found.end()), found.end());
  ai.nearestCount = 0;
  for (const auto& [d2, other] : found) {
    if (ai.nearestCount >= AgentAi::kMaxNearestEnemies) break;
    NearestEnemy& entry = ai.nearest[static_cast<size_t>(ai.nearestCount++)];
    entry = NearestEnemy{};
    entry.agent = other;
    entry.distanceSquared = d2;
    entry.relative = m.agent(other).position.subtract(position);
  }
}

namespace {

// The nearest living human the agent is hostile to, over the whole pool: the
// targets' fallback when no listed enemy qualifies. -1 when none.
int32_t nearestHumanEnemy(const Mission& m, const Agent& self) {
  int32_t best = -1;
  float nearest = 1e9f;
  for (int32_t other = m.agents.firstUsed(); other < m.agents.usedEnd(); m.agents.nextUsed(other)) {
    if (other == self.id) continue;
    const Agent& e = m.agent(other);
    if (!e.isAlive() || !e.isHuman() || m.agentRelation(self.id, other) != -1) continue;
    const Vector3 rel = e.position.subtract(self.position);
    const float d2 = rel.dot(rel);
    // With a strict comparison the lowest id wins among equally near enemies.
    if (d2 < nearest) {
      nearest = d2;
      best = other;
    }
  }
  return best;
}

}  // namespace

// Scores the listed enemies by nearness, weapon, mount and pursuers and returns the best, or else
// the nearest enemy of the whole pool, or -1. collectNearestEnemies() must have run first. Entries
// whose agent has since died are skipped.
int32_t Agent::chooseTarget() {
  const Mission& m = *gMission;
  const bool riding = hasHorse();
  int32_t best = -1;
  float bestScore = -100.0f;
  for (int32_t k = 0; k < ai.nearestCount; ++k) {
    const NearestEnemy& entry = ai.nearest[static_cast<size_t>(k)];
    if (!m.isValidAgentId(entry.agent)) continue;
    const Agent& e = m.agent(entry.agent);
    if (!e.isAlive()) continue;
    const float d = std::sqrt(entry.distanceSquared);
    // On foot the score falls steeply: 50 at 1.5 units and 10 at 9.5. Mounted it is much flatter,
    // 4 at 5 units and 2 at 30, so distance matters less to a rider.
    float base = std::min(100.0f, riding ? 100.0f / (d + 20.0f) : 100.0f / (d + 0.5f));
    if (isRangedItemKind(e.wieldedItem(0).kindId)) base *= 1.5f;
    if (e.horse >= 0) base *= 0.85f;
    const float p = static_cast<float>(e.pursuerCount);
    float score = 0.0f;
    if (e.isAiControlled() && e.ai.state == AgentAi::kRetreat) {
      // A retreating enemy loses appeal faster with each pursuer: the divisor is 5 with none, 8
      // with one and 20 with three. Unless both sides ride, the next line leaves a twentieth of
      // that.
      score = base / ((p + 1.0f) * (p + 1.0f) + 4.0f);
      if (!(riding && e.hasHorse())) score *= 0.05f;
    } else {
      // Pursuers spread the agents over the enemies: four of them halve the score, from a quarter
      // of the base to an eighth.
      score = base / (p + 4.0f);
    }
    score *= 1.0f + 0.2f * randomUnitFloat();
    if (score > bestScore) {
      bestScore = score;
      best = entry.agent;
    }
  }
  if (best >= 0) return best;
  return nearestHumanEnemy(m, *this);
}

namespace {

// A mounted agent whose look lies outside the attack sector of its
// upper-body action cannot shoot that way.
bool outsideAttackSector(const Agent& a) {
  if (!a.hasHorse() || a.channels[1].currentAction < 0) return false;
  // The sector index is packed into the action flags. One beyond the table means no restriction.
  const size_t sector = (a.channels[1].actionFlags >> action_flag::kSectorShift) & action_flag::kSectorMask;
  if (sector >= a.attackSectors.size()) return false;
  // Both angles are 0 along +y and grow towards -x. Just their difference matters, and it is
  // brought back into half a turn either way: a look at 170 degrees with a facing of -170 gives
  // 340, then -20.
  const float facing = std::atan2(-a.movementDirection.x, a.movementDirection.y);
  const float look = std::atan2(-a.lookDirection.x, a.lookDirection.y);
  float angle = look - facing;
  while (angle > 3.14159265f) angle -= 6.2831853f;
  while (angle < -3.14159265f) angle += 6.2831853f;
  return angle < a.attackSectors[sector][0] || angle > a.attackSectors[sector][1];
}

}  // namespace

// Orders the listed enemies by falling score and returns the first that can be shot at. The sight
// test runs lazily in that order, so it usually touches few of them.
int32_t Agent::chooseShootingTarget() {
  const Mission& m = *gMission;
  std::vector<std::pair<float, int32_t>> candidates;
  for (int32_t k = 0; k < ai.nearestCount; ++k) {
    const NearestEnemy& entry = ai.nearest[static_cast<size_t>(k)];
    if (!m.isValidAgentId(entry.agent) || !m.agent(entry.agent).isAlive()) continue;
    const float d = std::sqrt(entry.distanceSquared);
    const float p = static_cast<float>(m.agent(entry.agent).pursuerCount);
    // Pursuers weigh less than in chooseTarget(): four of them leave 7/11 of the score, not half.
    float score = std::min(100.0f, 100.0f / (d + 0.5f)) / (p + 7.0f) * (1.0f + 0.2f * randomUnitFloat());
    // The bonus exceeds the random spread of 1.2, so the scripted target beats a rival at the same
    // distance with as many pursuers.
    if (entry.agent == ai.scriptedTarget) score *= 1.35f;
    // An equal score goes before the earlier candidates.
    auto at = std::find_if(candidates.begin(), candidates.end(), [score](const auto& c) { return c.first <= score; });
    candidates.insert(at, {score, entry.agent});
  }
  // The first candidate whose line of fire is not 0. Allies in the way (2)
  // do not make it 0, so the ally pass, a walk over the whole pool, is not
  // needed to decide.
  for (const auto& candidate : candidates) {
    // The sector test does not depend on the candidate: when it holds, the top score is returned
    // without a sight test.
    if (outsideAttackSector(*this) || canSeeAgent(candidate.second)) return candidate.second;
  }
  // No listed enemy can be seen: the nearest one is still returned, seen or not, so the agent
  // keeps a target.
  return nearestHumanEnemy(m, *this);
}

// Returns 0 for an invalid or unseen target, 1 for a clear line, 2 for allies in the way and 3 for
// a look outside the attack sector. The sector is tested before sight, so 3 says nothing about
// whether the target is visible.
int32_t Agent::checkLineOfFire(int32_t target) {
  Mission& m = *gMission;
  if (!m.isValidAgentId(target)) return 0;
  if (outsideAttackSector(*this)) return 3;
  if (!canSeeAgent(target)) return 0;
  return alliesInLineOfFire(target);
}

// The target must be a valid id, which checkLineOfFire() ensures. Each ally gets a weight by how
// near it stands to the line of aim, and the weights are summed.
int32_t Agent::alliesInLineOfFire(int32_t target) const {
  const Mission& m = *gMission;
  Vector3 u = m.agent(target).position.subtract(position);
  const float d = u.normalize();
  const float v = missileLaunchSpeed();
  const float e = missileDrop(d, u.z, v);
  // Height and drop count a tenth here, which keeps the aim nearly level.
  Vector3 aim{u.x, u.y, (e + u.z) * 0.1f};
  aim.normalize();
  // Every term that counts is above 0.7, so the sum only grows: once it is
  // above 0.9 the answer is settled whatever the remaining allies add.
  float sum = 0.0f;
  for (int32_t other = m.agents.firstUsed(); other < m.agents.usedEnd(); m.agents.nextUsed(other)) {
    if (other == id) continue;
    const Agent& ally = m.agent(other);
    if (!ally.isAlive() || !ally.isHuman() || m.agentRelation(id, other) != 1) continue;
    Vector3 w = ally.position.subtract(position);
    const float dist = w.normalize();
    const float allyAimZ = missileDrop(dist, w.z, v);
    const float dot = aim.dot(Vector3{w.x, w.y, allyAimZ});
    // Drops allies behind the agent or far to the side before the costlier terms.
    if (!(dot > 0.2f)) continue;
    const float speed = ally.velocity.length();
    // The root is the sine of the angle off the aim; the max is needed because the ally's vector
    // is not unit length and the dot can pass 1. The ally's width and movement are then taken off,
    // shrinking with distance: a standing ally at 9.8 units gets 0.04.
    float k = std::sqrt(std::max(0.0f, 1.0f - dot * dot)) - (0.4f * speed + 0.4f) / (dist + 0.2f);
    k = std::max(k, 0.0f);
    // An ally beyond the target matters less the further behind it stands: at 25 units past it k
    // is multiplied by 2.6.
    if (dist > d) k *= (dist - d + 25.0f) * 1.3f / 25.0f;
    float q = (0.3f - k) / 0.3f;
    if (q < 0.01f) q = 0.0f;
    // The cube makes the weight fall sharply: k = 0.03 gives 0.9 cubed, 0.729, which counts, while
    // k = 0.04 gives about 0.65, which does not. One ally at 0.729 does not block the line; two of
    // them do.
    q = q * q * q;
    if (q > 0.7f) sum += q;
    if (sum > 0.9f) return 2;
  }
  return 1;
}

// Tests range, the optional body part, view angle and scene, in that order. It also writes to the
// nearest-enemies list, so it is not a pure query.
bool Agent::canSeeAgent(int32_t other, const BodyPart* part) {
  Mission& m = *gMission;
  if (!m.isValidAgentId(other)) return false;
  Agent& o = m.agent(other);
  const Vector3 gap = o.position.subtract(position);
  if (gap.dot(gap) > kSightRangeSquared || visual == nullptr || o.visual == nullptr) return false;
  Vector3 eye;
  Vector3 look;
  Vector3 otherEye;
  Vector3 otherLook;
  if (!eyePoint(eye, look) || !o.eyePoint(otherEye, otherLook)) return false;
  otherEye.z += 0.2f;
  Vector3 dir = otherEye.subtract(eye);
  const float dist = dir.normalize();
  const float viewDot = look.dot(dir);
  // Stored before the remaining tests, so the entry is refreshed even when the answer turns out to
  // be false.
  for (int32_t k = 0; k < ai.nearestCount; ++k) {
    if (ai.nearest[static_cast<size_t>(k)].agent == other) ai.nearest[static_cast<size_t>(k)].viewDot = viewDot;
  }
  if (part != nullptr) {
    const CapsuleBodyPart sightLine(eye, otherEye, kSightLineRadius);
    if (collideBodyPartsFlag(sightLine, *part, 0, nullptr, false) != 0) return false;
  }
  if (!(viewDot > kViewDotLimit) && dist >= kNearSightDistance) return false;
  // Without scene collision nothing can block the line.
  if (m.sceneCollision == nullptr) return true;
  return m.sceneCollision->castRay(eye, otherEye, nullptr, std::min(dist, kRayLength));
}

// Without a visual or a bone frame the agent's own frame is returned, so callers always get a
// usable position.
Position Agent::boneFrame(int32_t bone) {
  Position local;
  if (visual == nullptr || !skeletonBoneFrame(*visual, bone, true, local)) return frames[1];
  return frames[1].toGlobal(local);
}

bool Agent::eyePoint(Vector3& eye, Vector3& look) {
  Position head;
  if (visual == nullptr || !skeletonBoneFrame(*visual, kHeadBone, true, head)) return false;
  const Position& frame = visual->frame;
  // Moves the point 0.2 along the head's forward axis; the next line carries it into the world
  // through the visual's frame. The look comes from the agent's look direction, not from the bone.
  const Vector3 local = head.o.add(head.rot.f.scale(0.2f));
  eye = frame.o.add(frame.rot.s.scale(local.x)).add(frame.rot.f.scale(local.y)).add(frame.rot.u.scale(local.z));
  look = lookDirection;
  return true;
}

Vector3 Agent::aimPoint() const { return frames[1].o; }

float Agent::missileLaunchSpeed() const {
  const ItemSlot held = wieldedItem(0);
  const ItemKind* kind = held.isValid() ? held.kindRecord() : nullptr;
  // Without a valid item the speed is 12, which keeps missileDrop() from dividing by zero.
  if (kind == nullptr) return 10.0f * 1.2f;
  const float s = static_cast<float>(kind->missileSpeed);
  float f = 1.0f;
  const auto skill = [this](int32_t k) { return static_cast<float>(troopSkillLevel(troop, k, true)); };
  const bool slowMissiles = gMission->modeWord == Mission::kModeSlowMissiles;
  switch (kind->type()) {
    case 8:
      // The skill counts up to four above the item's difficulty: difficulty 2 and skill 8 count as
      // 6, so f is 1.72.
      f = 1.0f + 0.12f * std::min(static_cast<float>(held.difficulty() + 4), skill(kPowerDrawSkill));
      // Riding costs a fifth at skill 0, and each level wins back 0.019: at level 10 the factor is
      // 0.99.
      if (hasHorse()) f *= 0.8f + 0.019f * skill(kHorseArcherySkill);
      if (slowMissiles) f *= 0.9f;
      break;
    case 9:
      f = slowMissiles ? 0.75f : 1.0f;
      break;
    case 10:
      f = 1.0f + 0.1f * skill(kPowerThrowSkill);
      if (hasHorse()) f *= 0.8f + 0.019f * skill(kHorseArcherySkill);
      break;
    default: break;
  }
  // The bonuses enter through a square root, so f = 1.44 makes the missile 1.2 times as fast. The
  // max keeps a negative factor from giving NaN.
  return s * 1.2f * std::sqrt(std::max(f, 0.0f));
}

Vector3 Agent::formationPosition() const {
  const Division& d = formationDivision();
  float s = 0.7f;
  if (d.spacing == 4) s = 1.0f;
  if (d.spacing == 5) s = 1.65f;
  if (d.spacing == 6) s = 2.5f;
  if (horse >= 0) s *= 1.6f;
  const float fx = d.facing.x;
  const float fy = d.facing.y;
  const auto& o = ai.formationOffsets;
  // Offset 1 runs along the facing and offset 0 to its right; 2 and 3 are small shifts along the
  // world axes. With a facing of (0,1), s = 1 and offsets 2, -3, 0, 0 the place is two units right
  // of the hold position and three behind it.
  Vector3 p{d.holdPosition.x + fx * o[1] * s + fy * o[0] * s + 0.1f * s * o[2],
            d.holdPosition.y + fy * o[1] * s - fx * o[0] * s + 0.1f * s * o[3], 0.0f};
  p.z = gMission->groundQueryAt(p);
  return p;
}

void Agent::setMoveTarget(const Vector3& point, float jitter) {
  const Mission& m = *gMission;
  Vector3 candidate = point;
  // Each try outside the bounds shrinks the jitter by a tenth and so draws the candidate towards
  // the point. After the last try the candidate is taken even if it lies outside.
  for (int32_t attempt = 0; attempt < kMoveTargetTries; ++attempt) {
    candidate = point;
    candidate.x += 2.0f * jitter * (randomUnitFloat() - 0.5f);
    candidate.y += 2.0f * jitter * (randomUnitFloat() - 0.5f);
    if (!m.hasSceneBounds || m.outerBounds.contains(candidate.x, candidate.y)) break;
    jitter *= 0.9f;
  }
  const Vector3 gap = candidate.subtract(ai.moveTarget);
  // The target moved less than a thousandth of a unit: its face is still right, and a new path
  // search is all that is asked for.
  if (gap.dot(gap) < 1e-6f) {
    ai.pathNeeded = 1;
    return;
  }
  // The old target's face is reused if the point lies in it and within 1.5 of its plane in height.
  // Otherwise navFaceFor() is asked, with the old face as its hint.
  NavFace* face = ai.moveTargetFace;
  if (face == nullptr || !pointInNavFace(*face, candidate) ||
      !(std::fabs(face->planeHeight(candidate.x, candidate.y) - candidate.z) < 1.5f)) {
    face = navFaceFor(candidate, face);
  }
  setPathTarget(candidate, face);
}

void Agent::setPathTarget(const Vector3& point, NavFace* face) {
  NavFace* own = updateNavFace();
  // The old path still leads to the right face if the target stays in it and the agent has not
  // arrived there. This must be worked out before moveTargetFace is overwritten below.
  const bool keepPath = ai.pathValid != 0 && own != face && face == ai.moveTargetFace;
  if (!keepPath) ai.pathValid = 0;
  setChaseTarget(-1);
  ai.moveTarget = point;
  ai.moveTargetFace = face;
  ai.pathNeeded = 1;
}

// Retries until the target's face is the required one or is connected to it. Without a required
// face the first try stands; after the last try the latest target stays.
void Agent::moveToFormation(const Vector3& point, NavFace* face) {
  Vector3 at = point;
  for (int32_t attempt = 0; attempt < kFormationTries; ++attempt) {
    setMoveTarget(at, 0.0f);
    if (face == nullptr || ai.moveTargetFace == face ||
        gMission->navigationGraph.findPath(face, ai.moveTargetFace, kPathSearchDepth)) {
      return;
    }
    // A point inside the required face instead.
    Vector3 inside{0.0f, 0.0f, 0.0f};
    float total = 0.0f;
    for (int32_t k = 0; k < face->cornerCount; ++k) {
      // Nearly equal random weights give a point near the middle of the face, a different one on
      // each try.
      const float w = 0.7f + 0.1f * randomUnitFloat();
      inside.addInPlace(face->corners[k]->position.scale(w));
      total += w;
    }
    if (total > 0.0f) at = inside.scale(1.0f / total);
  }
}

NavFace* Agent::updateNavFace() {
  if (ai.navFace != nullptr && ai.navFace->active == 0) ai.navFace = nullptr;
  const Vector3 moved = position.subtract(ai.lastNavCheck);
  // The face is looked up again only after the agent has moved, so repeated calls in a frame cost
  // little.
  if (moved.dot(moved) > 1e-13f) {
    ai.lastNavCheck = position;
    NavFace* old = ai.navFace;
    ai.navFace = navFaceFor(position, old);
    // Entering a neighbouring face is normal progress along a path. Any other change means the
    // agent has left its route, and the path is searched again.
    if (ai.pathValid != 0 && ai.navFace != old && !navFacesAdjacent(old, ai.navFace)) ai.pathNeeded = 1;
  }
  return ai.navFace;
}

void Agent::startRetreat(const Vector3& point) {
  const Mission& m = *gMission;
  // A zero point asks the agent to choose its own way out; any other point is taken as it is.
  if (point.x != 0.0f || point.y != 0.0f || point.z != 0.0f) {
    ai.state = AgentAi::kRetreat;
    ai.fleeing = 1;
    ai.retreatTarget = point;
  } else {
    // The player's agent does not choose a retreat this way. An agent already retreating returns
    // here, which keeps its speeds from being raised again.
    if (m.playerAgentId == id || ai.state == AgentAi::kRetreat) return;
    ai.state = AgentAi::kRetreat;
    ai.fleeing = 1;
    float low = 0.0f;
    float high = 0.0f;
    const bool riding = hasHorse();
    for (int32_t other = m.agents.firstUsed(); other < m.agents.usedEnd(); m.agents.nextUsed(other)) {
      if (other == id) continue;
      const Agent& e = m.agent(other);
      if (!e.isAlive() || !e.isHuman() || m.agentRelation(id, other) != -1) continue;
      const float dx = e.position.x - position.x;
      const float dy = e.position.y - position.y;
      float d = std::sqrt(dx * dx + dy * dy);
      // Enemy riders count as twice as near, and the agent's own horse makes all enemies count as
      // twice as far.
      if (e.hasHorse()) d *= 0.5f;
      if (riding) d *= 2.0f;
      if (!(d < 80.0f)) continue;
      const float w = d <= 40.0f ? 1.0f : 1.0f - (d - 40.0f) / 40.0f;
      const bool larger = std::fabs(dy) > std::fabs(dx) ? e.position.x > position.x : e.position.y > position.y;
      float& counter = larger ? high : low;
      // The counter stays whole: from -1 a weight of 0.5 gives -1.5, cut back to -1. So it is the
      // enemies of full weight, within 40 scaled units, that lower it.
      counter = std::trunc(counter - w);
    }
    const SceneRectangle& r = m.outerBounds;
    const float width = r.maxX - r.minX;
    const float height = r.maxY - r.minY;
    const auto whole = [](float v) { return static_cast<int32_t>(std::trunc(v)); };
    // A nearer border scores higher. With a height of 200 and the agent 50 units from minY, south
    // gets 150 * 0.04 = 6 and north 50 * 0.04 = 2. The counters, never above 0, reduce west and
    // east.
    const int32_t south = whole((height - (position.y - r.minY)) * 0.04f);
    const int32_t north = whole((height - (r.maxY - position.y)) * 0.04f);
    const int32_t west = whole((width - (position.x - r.minX)) * 0.04f + low);
    const int32_t east = whole((width - (r.maxX - position.x)) * 0.04f + high);
    Vector3 target{position.x, r.minY, 0.0f};
    if (south >= north && south >= west && south >= east) {
      target = Vector3{position.x, r.minY, 0.0f};
    } else if (north < west || north < east) {
      target = Vector3{west < east ? r.maxX : r.minX, position.y, 0.0f};
    } else {
      target = Vector3{position.x, r.maxY, 0.0f};
    }
    target.z = m.groundQueryAt(target);
    ai.retreatTarget = target;
  }
  setMoveTarget(ai.retreatTarget, 0.0f);
  ai.stateFlags |= AgentAi::kMovingToTarget;
  ai.retreating = 1;
  movementSpeeds[0] *= kRetreatSpeedFactor;
  movementSpeeds[1] *= kRetreatSpeedFactor;
}

// Compares teams rather than agents and does not ask for humans. It stops at the first living
// member of a hostile team.
bool Agent::hostileTeamAlive() const {
  const Mission& m = *gMission;
  for (int32_t other = m.agents.firstUsed(); other < m.agents.usedEnd(); m.agents.nextUsed(other)) {
    const Agent& a = m.agent(other);
    if (a.isAlive() && m.teamRelation(teamNumber, a.teamNumber) == -1) return true;
  }
  return false;
}

// Fills a table of scores, one per state, shakes them slightly, and takes the highest as the new
// state with its target. A retreating agent still refreshes its enemy list but keeps its state and
// target.
void Agent::think() {
  Mission& m = *gMission;
  ai.movementSpeedFactor = 1.5f;
  const int32_t attacker = ai.lastAttacker;
  // Cleared at once, so an attack influences a single decision.
  ai.lastAttacker = -1;
  std::array<StateScore, AgentAi::kStateCount> scores{};
  const auto score = [&scores](int32_t s) -> StateScore& { return scores[static_cast<size_t>(s)]; };
  const int32_t oldState = ai.state;
  Division& division = divisionRecord();
  // The leader of a following division does not count as a follower, or it would be sent after
  // itself.
  const bool holdOrFollow =
      division.movementOrder == 1 || (division.movementOrder == 2 && division.lastLeader != id);
  const bool standGround = division.movementOrder == 3;
  bool ordersApply = false;

  if (!isHuman()) {
    // The value of 10000 makes the choice certain, whatever the random factor below does.
    if (ai.hasScriptedDestination()) {
      score(1) = StateScore{10000.0f, ai.scriptedDestination, -1};
    } else if (ai.fleeing == 0) {
      if (bHorsesTryRunningAway && !hasRider() && ai.decisionTimer.elapsedSeconds() > 60.0f + 60.0f * randomUnitFloat()) {
        score(14).value = 10000.0f;
        ai.fleeing = 1;
      } else {
        score(13).value = 10000.0f;
      }
    } else {
      score(14).value = 10000.0f;
    }
  } else if ((ai.stateFlags & AgentAi::kAlarmed) == 0) {
    if (ai.hasScriptedDestination()) score(1) = StateScore{10.0f, ai.scriptedDestination, -1};
    score(11) = StateScore{0.3f + 0.15f * randomUnitFloat(), position, -1};
  } else {
    ordersApply = true;
    collectNearestEnemies();
    const int32_t target = chooseTarget();
    const bool haveTarget = m.isValidAgentId(target);
    const Vector3 targetAt = haveTarget ? static_cast<Vector3>(m.agent(target).position) : Vector3{0.0f, 0.0f, 0.0f};
    // Without a target the distance is 1000, so the order rules below that ask for a distant enemy
    // apply.
    const float d = haveTarget ? targetAt.subtract(position).length() : 1000.0f;
    if (ai.hasScriptedDestination()) score(1) = StateScore{10.0f, ai.scriptedDestination, -1};
    if (ai.nearestCount == 0) {
      if ((m.flags & Mission::kFlagSeekEnemies) != 0 && m.enemySeek != 0 && hostileTeamAlive()) {
        // Outweighs the scripted destination and the orders, which stay at 50 or less.
        score(AgentAi::kSeekEnemies).value = 1000.0f;
      }
    } else {
      const bool melee = hasUsableWeapon(1) || hasUsableWeapon(3);
      // The score is 5 up to 1.4 units, 1 at 7 and 0.5 at 14. For a plain troop on foot, state 5
      // overtakes it beyond about 13 units; for one that is guaranteed ranged, beyond about 7.
      score(4) = StateScore{std::clamp(7.0f / d, 0.0f, 5.0f) * (melee ? 1.0f : 0.1f), targetAt, target};
      if (hasUsableWeapon(2)) {
        const Troop* t = troopRecord();
        const bool archer = t != nullptr && (t->flags & troop_flag::kGuaranteeRanged) != 0;
        score(5) = StateScore{15.0f / (d + 15.0f) * (archer ? 1.5f : 1.0f), targetAt, target};
        score(6) = StateScore{1.5f * 10.0f / (d + 10.0f) * (archer ? 2.5f : 1.0f), targetAt, target};
        if (hasHorse()) {
          if (ai.chosenWeaponKind == 2) {
            score(6).value *= 3.5f + 2.0f * randomUnitFloat();
          } else if (ai.rangedPreference < -0.5f) {
            score(6).value *= 6.0f + 5.5f * randomUnitFloat();
          }
        } else {
          // State 6 is left to riders; on foot state 5 is the ranged choice.
          score(6).value = 0.0f;
          if (m.isValidAgentId(attacker)) {
            const Agent& a = m.agent(attacker);
            if (!a.hasHorse() && !isRangedItemKind(a.wieldedItem(0).kindId) &&
                a.position.subtract(position).length() <= 5.0f) {
              // An attacker on foot without a ranged weapon within 5 units makes shooting a poor
              // choice, so melee normally wins.
              score(5).value *= 0.2f;
            }
          }
          // Favours the weapon already chosen, so the agent does not switch back and forth at each
          // decision.
          if (ai.chosenWeaponKind == 2) score(5).value *= 1.2f + randomUnitFloat();
          if (haveTarget && m.agent(target).hasHorse() && isRangedItemKind(wieldedItem(0).kindId)) score(5).value *= 2.5f;
        }
      }
      if (hasHorse()) {
        score(5).value *= 0.2f;
        // A rider fights hand to hand through state 7, scored per enemy below.
        score(4).value = 0.0f;
        if (melee) {
          const Vector3 facing = movementDirection;
          for (int32_t k = 0; k < ai.nearestCount; ++k) {
            const NearestEnemy& entry = ai.nearest[static_cast<size_t>(k)];
            const Agent& e = m.agent(entry.agent);
            const float dist = std::sqrt(entry.distanceSquared);
            float v = std::min(1.0f, 15.0f / (dist + 5.0f)) / (static_cast<float>(std::max(0, e.pursuerCount)) + 1.0f);
            Vector3 dir = entry.relative;
            dir.normalize();
            const float ahead = facing.dot(dir);
            if (ahead > 0.0f) {
              float c = ahead * ahead;
              // An oncoming rider keeps the full bonus, while one riding the same way keeps a
              // tenth.
              if (e.hasHorse()) c *= std::max(0.1f, -facing.dot(e.movementDirection));
              // Squaring favours enemies straight ahead: one dead ahead on foot gets 21 times the
              // score, one at 60 degrees 6 times.
              v *= 1.0f + 20.0f * c;
            }
            v *= 0.125f + 0.5f * randomUnitFloat();
            if ((e.weaponStanceBits & kStanceReadyBits) != 0) v *= 1.5f;
            if (v > score(7).value) score(7) = StateScore{v, e.position, entry.agent};
          }
        }
      }
    }
    if (ordersApply) {
      if (holdOrFollow) {
        // Troops that hold or follow do not charge enemies more than 10 units off.
        if (d > 10.0f) score(7).value = 0.0f;
        const Vector3 place = formationPosition();
        if (division.movementOrder == 2 && m.isValidAgentId(division.leader)) {
          const Vector3 leaderAt = m.agent(division.leader).position;
          score(9) = StateScore{1.0f + std::clamp(0.25f * place.subtract(position).length(), 0.15f, 4.0f), leaderAt,
                                division.leader};
        } else {
          // The pull grows with the distance from the place: 1.15 when standing on it, 3 at 8
          // units, 5 from 16 on. An agent in place therefore turns to melee when an enemy comes
          // within about 6 units.
          score(1) = StateScore{1.0f + std::clamp(0.25f * place.subtract(position).length(), 0.15f, 4.0f), place, -1};
        }
      } else if (standGround) {
        score(1) = StateScore{1.5f, position, -1};
      }
      const Troop* t = troopRecord();
      if (division.ridingOrder == 1 && !hasHorse() && t != nullptr &&
          (t->flags & (troop_flag::kHero | troop_flag::kGuaranteeHorse)) != 0) {
        const int32_t riding = troopSkillLevel(troop, kRidingSkill, true);
        int32_t bestHorse = -1;
        float bestDistance = 60.0f;
        for (int32_t other = m.agents.firstUsed(); other < m.agents.usedEnd(); m.agents.nextUsed(other)) {
          const Agent& h = m.agent(other);
          if (h.isHuman() || !h.isAlive() || h.hasRider() || h.ragdollState != 2) continue;
          // A horse too difficult for the troop's riding skill is passed over.
          if (h.horseItem.difficulty() > riding) continue;
          const float dist = h.position.subtract(position).length();
          if (dist <= bestDistance) {
            bestDistance = dist;
            bestHorse = other;
          }
        }
        if (bestHorse >= 0) score(2) = StateScore{2.2f, m.agent(bestHorse).position, bestHorse};
      } else if (division.ridingOrder == 2 && hasHorse() && d > 5.0f) {
        // High enough to beat the combat scores above even after the random factor; seeking
        // enemies, at 1000, still wins.
        score(3).value = 50.0f;
      }
    }
  }

  // Close scores can change places, but 2.2 cannot fall below 1.5. A score of 0 stays 0, so a
  // state that was not offered is never picked over one that was.
  for (StateScore& s : scores) s.value *= 0.9f + 0.2f * randomUnitFloat();

  if (ai.state != AgentAi::kRetreat) {
    int32_t winner = 0;
    for (int32_t s = 1; s < AgentAi::kStateCount; ++s) {
      if (scores[static_cast<size_t>(s)].value > scores[static_cast<size_t>(winner)].value) winner = s;
    }
    setAiState(winner);
    aiDecisionWord = winner;
    const StateScore& w = scores[static_cast<size_t>(winner)];
    ai.targetPosition = w.point;
    ai.targetAgent = w.agent;
    // Cleared before the movement calls below, which set pathNeeded again; the other way round
    // their request would be lost.
    ai.pathNeeded = 0;
    ai.pathValid = 0;
    if (winner == AgentAi::kMoveToPosition) {
      if (ordersApply && holdOrFollow) {
        moveToFormation(w.point, division.holdFace);
        positionOffset = division.holdOffset;
      } else if (ordersApply && standGround && !ai.hasScriptedDestination()) {
        const Vector3 forward = visual != nullptr ? static_cast<Vector3>(visual->frame.rot.f)
                                                  : static_cast<Vector3>(frames[0].rot.f);
        // The target is one unit ahead, so the agent stays about where it is and keeps its
        // direction.
        setPathTarget(position.add(forward), updateNavFace());
      } else {
        setMoveTarget(w.point, 0.0f);
      }
      ai.stateFlags |= AgentAi::kMovingToTarget;
      // frameStep() covers twice this factor per second: 6 units mounted, 2 on foot, and 3.5 on
      // foot with another scripted mode.
      ai.movementSpeedFactor = (hasHorse() || !isHuman()) ? 3.0f : (ai.scriptedDestinationMode == 0 ? 1.0f : 1.75f);
    } else if (winner == AgentAi::kRanged || winner == AgentAi::kRangedSecond) {
      // The general target may be out of sight, so it is replaced by one to shoot at. If there is
      // none, the first choice stays.
      const int32_t shot = chooseShootingTarget();
      if (shot >= 0) {
        ai.targetAgent = shot;
        ai.targetPosition = m.agent(shot).position;
      }
    }
  }
  if (ai.state != oldState) ai.stateElapsed = 0;
}

// Decides when the period is over, rebuilds the path if asked, then takes one step towards the
// goal. States other than the movement and melee ones leave the agent where it is.
void Agent::frameStep(float dt) {
  if (!isAlive()) {
    updateFrame();
    return;
  }
  if (!isAiControlled() || gMission == nullptr) return;
  Mission& m = *gMission;
  if (ai.decisionTimer.elapsedSeconds() >= ai.decisionPeriod) {
    think();
    ai.decisionTimer.reset();
  }
  Vector3 goal = position;
  float stopWithin = 0.5f;
  const int32_t s = ai.state;
  if (s == AgentAi::kMoveToPosition || s == AgentAi::kFollowLeader || s == AgentAi::kRetreat) {
    if (ai.pathNeeded != 0) {
      ai.waypoints.clear();
      NavFace* from = updateNavFace();
      // Without a graph, a known face or a route, the path is the target alone and the agent walks
      // straight at it.
      if (m.navigationGraph.faceCount() > 1 && from != nullptr && ai.moveTargetFace != nullptr &&
          from != ai.moveTargetFace && m.navigationGraph.findPath(from, ai.moveTargetFace, kPathSearchDepth)) {
        // Parent links lead from the target face back to this one: each
        // step crosses the edge the two faces share.
        std::vector<Vector3> reversed;
        for (NavFace* f = ai.moveTargetFace; f != nullptr && f != from && reversed.size() < AgentAi::kMaxWaypoints;
             f = f->parent) {
          NavFace* p = f->parent;
          if (p == nullptr) break;
          for (int32_t k = 0; k < p->cornerCount; ++k) {
            if (p->neighbours[k] != f) continue;
            const Vector3& a = p->corners[k]->position;
            // Edge k joins corner k and the next, wrapping at the end: in a face of four corners
            // edge 3 joins corners 3 and 0.
            const Vector3& b = p->corners[(k + 1) % p->cornerCount]->position;
            reversed.push_back(edgeCrossing(a, b, position, ai.moveTarget));
          }
        }
        ai.waypoints.assign(reversed.rbegin(), reversed.rend());
      }
      // The target always closes the list, so a rebuilt path is never empty.
      ai.waypoints.push_back(ai.moveTarget);
      ai.pathNeeded = 0;
      ai.pathValid = 1;
    }
    if (!ai.waypoints.empty()) goal = ai.waypoints.front();
  } else if (isMeleeState(s) && m.isValidAgentId(ai.targetAgent)) {
    // Melee states head straight for the target's current position, without waypoints, and stop
    // 1.5 units short.
    goal = m.agent(ai.targetAgent).position;
    stopWithin = 1.5f;
  } else {
    return;
  }
  const float gap = distance2D(goal, position);
  if (gap <= stopWithin) {
    // The last waypoint is kept, so the agent rests there.
    if (!ai.waypoints.empty() && !isMeleeState(s) && ai.waypoints.size() > 1) ai.waypoints.erase(ai.waypoints.begin());
    return;
  }
  // The step never passes the goal. At 2 units from a melee target at most 0.5 is left to walk.
  const float step = std::min(2.0f * ai.movementSpeedFactor * dt, gap - (isMeleeState(s) ? stopWithin : 0.0f));
  if (!(step > 0.0f)) return;
  const Vector3 dir{(goal.x - position.x) / gap, (goal.y - position.y) / gap, 0.0f};
  setDirection(dir);
  position.x += dir.x * step;
  position.y += dir.y * step;
  placeOnGround(false);
}
